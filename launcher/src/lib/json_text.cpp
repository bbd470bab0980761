#include "launcher/json_text.hpp"

#include "engine/util/json.hpp"
#include "engine/util/json_value.hpp"

namespace launcher {

// The engine's writer, so every text the system writes is escaped one way.
std::string json_string(std::string_view text) {
    return engine::json::to_compact_json(engine::json::Value(text));
}

}  // namespace launcher
