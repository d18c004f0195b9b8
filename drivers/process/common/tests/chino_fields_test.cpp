// The CHINO setting fields: numbers right-aligned in fixed widths with the decimal places they
// need, and the command prefix. A text longer than its field is refused, since it would move every
// later field of the command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "drivers/process/common/chino_link.h"

namespace {

TEST(ChinoFields, NumbersInTheirFields) {
    struct Case {
        float value;
        int width;
        const char* text;  // null: refused
    } cases[] = {
        {12.5f, 5, " 12.5,"},     {3.0f, 5, "    3,"},      {0.25f, 6, "  0.25,"},
        {2.5f, 3, "2.5,"},        {0.5f, 5, "  0.5,"},      {-12.5f, 5, "-12.5,"},
        {7.0f, 1, "7,"},          {7.9f, 1, "7,"},          {100.0f, 4, " 100,"},
        {999999.0f, 5, nullptr},  {-1234.5f, 5, nullptr},   {NAN, 5, nullptr},
        {INFINITY, 6, nullptr},
    };
    for (const Case& c : cases) {
        uint8_t frame[16];
        std::memset(frame, '#', sizeof frame);
        int32_t r = chino::FormatNumberField(frame, sizeof frame, 2, c.width, c.value);
        SCOPED_TRACE(std::to_string(c.value) + " in " + std::to_string(c.width));
        if (!c.text) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(frame[2], '#');  // nothing written
            continue;
        }
        ASSERT_EQ(r, c.width + 1);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(frame) + 2, static_cast<size_t>(r)), c.text);
        EXPECT_EQ(frame[2 + r], '#');  // no terminator written behind the field
    }
}

TEST(ChinoFields, DecimalPlacesAndTheRoomOfTheFrame) {
    EXPECT_EQ(chino::CountDecimalPlaces(0.25f), 2);
    EXPECT_EQ(chino::CountDecimalPlaces(-12.5f), 1);
    EXPECT_EQ(chino::CountDecimalPlaces(3.0f), 0);
    EXPECT_EQ(chino::CountDecimalPlaces(1.05f), 2);

    uint8_t frame[8];
    EXPECT_EQ(chino::FormatNumberField(frame, sizeof frame, 2, 5, 1.0f), 6);
    EXPECT_EQ(chino::FormatNumberField(frame, sizeof frame, 3, 5, 1.0f), -1);  // one byte past the room
}

TEST(ChinoFields, CommandPrefix) {
    uint8_t frame[16] = {};
    EXPECT_EQ(chino::FormatCommandPrefix(frame, sizeof frame, 1, {2, 4}), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame) + 1, 6), " 2, 4,");
    EXPECT_EQ(chino::FormatCommandPrefix(frame, sizeof frame, 1, {103, 8}), 7);  // command modulo 100
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame) + 1, 6), " 3, 8,");
    EXPECT_EQ(chino::FormatCommandPrefix(frame, sizeof frame, 1, {2, 123}), -1);
    EXPECT_EQ(chino::FormatCommandPrefix(frame, 6, 1, {2, 4}), -1);
}

}  // namespace
