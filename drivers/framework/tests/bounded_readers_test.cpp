// The bounded readers of a port's own scan memory, linked against each framework generation in
// turn: every generation answers 0 for an index outside the memory and never reads another cell.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kCells = 70000;  // past 65535, so a reader that cut indexes to 16 bits would hit a cell

TEST(BoundedReaders, OutsideTheMemoryAnswersZeroInEveryGeneration) {
    std::vector<WordCell> words(kCells);
    std::vector<FloatCell> floats(kCells);
    std::vector<DwordCell> dwords(kCells);
    std::vector<StringCell> strings(kCells);
    for (int32_t i = 0; i < kCells; ++i) {
        words[i].value = static_cast<uint16_t>(i % 60000 + 1);
        floats[i].value = static_cast<float>(i + 1);
        dwords[i].value = static_cast<uint32_t>(i + 1);
        std::snprintf(strings[i].text, sizeof strings[i].text, "s%d", i);
    }
    LOCAL_PORT_STRUCT port{};
    port.wordMemory = words.data();
    port.floatMemory = floats.data();
    port.dwordMemory = dwords.data();
    port.stringMemory = strings.data();

    struct Case {
        const char* name;
        int32_t count;  // cells the port has
        int32_t index;
        bool inside;
    } cases[] = {
        {"first cell", 10, 0, true},
        {"last cell", 10, 9, true},
        {"index equal to the count", 10, 10, false},
        {"negative", 10, -1, false},
        {"negative that cuts to a cell", kCells, -65536 + 5, false},
        {"beyond 65535 inside the memory", kCells, 69999, true},
        {"beyond the memory, cut to 16 bits it would be cell 4464", 66000, 70000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.wordCount = port.floatCount = port.dwordCount = port.stringCount = c.count;
        char text[300] = "old";
        if (c.inside) {
            EXPECT_EQ(PeekWORD(&port, c.index), words[c.index].value);
            EXPECT_EQ(PeekFLOAT(&port, c.index), floats[c.index].value);
            EXPECT_EQ(PeekDWORD(&port, c.index), dwords[c.index].value);
            EXPECT_EQ(PeekSTRING(&port, c.index, text, sizeof text), 1);
            EXPECT_EQ(std::string(text), std::string(strings[c.index].text));
        } else {
            EXPECT_EQ(PeekWORD(&port, c.index), 0);
            EXPECT_EQ(PeekFLOAT(&port, c.index), 0.0f);
            EXPECT_EQ(PeekDWORD(&port, c.index), 0u);
            EXPECT_EQ(PeekSTRING(&port, c.index, text, sizeof text), 0);
            EXPECT_STREQ(text, "");
        }
    }
}

}  // namespace
