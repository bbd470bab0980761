/*
 * Tests that UUIDs are printed as version 4, variant 1, both from fixed bytes and from the random
 * generator.
 */
#include "engine/util/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace engine {
namespace {

TEST(Uuid, FormatsVersionFourVariantOne) {
    struct Case {
        std::array<std::uint8_t, 16> bytes;
        const char* text;
    } cases[] = {
        {{}, "00000000-0000-4000-8000-000000000000"},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
          0xff},
         "ffffffff-ffff-4fff-bfff-ffffffffffff"},
        {{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde,
          0xf0},
         "12345678-9abc-4ef0-9234-56789abcdef0"},
    };
    // The version nibble is forced to 4 and the top two bits of byte 8 to 10, whatever the input;
    // in the third case byte 6, 0xde, prints as 4e and byte 8, 0x12, prints as 92.
    for (const Case& c : cases) EXPECT_EQ(format_uuid_v4(c.bytes), c.text) << c.text;
}

TEST(Uuid, RandomOnesAreFreshVersionFour) {
    // The pattern fixes the version digit at 4 and the variant digit at 8, 9, a or b.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto id = random_uuid_v4();
        ASSERT_TRUE(id);
        EXPECT_TRUE(std::regex_match(*id, shape)) << *id;
        seen.insert(*id);
    }
    // All 100 values must differ.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace engine
