#pragma once
// Installer processors: programs an installer's version document asks to run once, after
// the libraries are in place. Blocking; each processor runs to its end on the calling
// thread. No shared state.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/minecraft/config.hpp"
#include "engine/minecraft/error.hpp"
#include "engine/minecraft/version_meta.hpp"

namespace engine {

// One processor argument as passed: "{KEY}" through the data's client value (itself a
// "[coordinate]" becomes its library path), "[coordinate]" as its library path, anything
// else unchanged. Never fails.
std::string resolve_processor_args(std::string_view argument,
                                   const std::unordered_map<std::string, Data>& data,
                                   const std::filesystem::path& libraries);

// The main class a jar manifest names: the first line that begins with "Main-Class:", the
// text after its last ":", trimmed. EngineError::NotFound "Main-Class of processor".
std::expected<std::string, EngineError> manifest_main_class(std::string_view manifest);

// Whether a processor is due: its sides absent or holding "client", and not yet succeeded.
bool processor_due(const Processor& processor);

// Runs one processor with the Java runtime of `component`; a non-zero exit fails with
// EngineError::OperationFailed "Processor failed: {standard error}".
std::expected<void, EngineError> run_processor(const EngineConfig& config,
                                               const Processor& processor,
                                               const std::unordered_map<std::string, Data>& data,
                                               std::string_view component);

// Runs every due processor in order, marking each success in `version`. Without
// processors nothing happens; processors without data fail with EngineError::NotFound
// "Forge Installer Data".
std::expected<void, EngineError> run_processors(const EngineConfig& config, VersionMeta& version,
                                                std::string_view component);

}  // namespace engine
