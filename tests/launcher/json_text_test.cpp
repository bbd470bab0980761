// json_string against the engine's own JSON writer: the launcher writes every text one way.
#include "launcher/json_text.hpp"

#include <gtest/gtest.h>

#include "engine/util/json.hpp"
#include "engine/util/json_value.hpp"

namespace launcher {
namespace {

TEST(JsonText, EscapesAsTheEngineWriterDoes) {
    const auto engine_writes = [](const std::string& text) {
        return engine::json::to_compact_json(engine::json::Value(text));
    };
    for (int c = 0; c < 256; ++c) {
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(json_string(one), engine_writes(one)) << "byte " << c;
    }
    for (const std::string& text : {std::string(), std::string("[main] \"a\\b\"\t\r\n\x01 end"),
                                    std::string("\xD0\x9F\x00\x7F", 4), std::string(300, '"')})
        EXPECT_EQ(json_string(text), engine_writes(text)) << text;
}

}  // namespace
}  // namespace launcher
