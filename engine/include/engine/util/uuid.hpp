#pragma once
// Random version 4 UUIDs from OpenSSL's generator. Thread-safe; no state of its own.
#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "engine/minecraft/error.hpp"

namespace engine {

// 16 bytes as a version 4, variant 1 UUID in hyphenated lower-case text.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// A fresh random version 4 UUID; EngineError::Message when no random bytes can be had.
std::expected<std::string, EngineError> random_uuid_v4();

}  // namespace engine
