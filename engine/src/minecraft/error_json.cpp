// The JSON failure as an engine error; kept apart so error.cpp needs no JSON reader.
#include "engine/minecraft/error.hpp"
#include "engine/util/json.hpp"

namespace engine {

EngineError EngineError::json(const json::JsonError& error) {
    return json(error.message, error.line, error.column);
}

}  // namespace engine
