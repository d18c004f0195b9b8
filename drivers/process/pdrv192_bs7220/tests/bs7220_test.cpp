// BS-7220 (pdrv192): frames heard without a request, leading noise dropped, the status code and
// the value stored (the value of unstable frames left out by option), the size and character
// checks, a quiet read answering 3, a frame split across two reads, and writes that send nothing.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv192";

// The status is stored as its character code, so 'S' is expected as 83 at `b`; the number follows
// in the next cell.
std::vector<StoreExpect> StatusAndValue(int32_t b, double status, double value) {
    auto s = WordDwordFloat(b, status);
    for (auto& e : WordDwordFloat(b + 1, value)) s.push_back(e);
    return s;
}

// Each exchange has an empty request, because the driver sends nothing and only collects. A frame
// that fails the size or character check expects no stores, not even the status.
TEST(Pdrv192, Listening) {
    const Method listen = Method().Buffer(10);
    // Twelve bytes: the value text is what remains after taking off five for the two CR LF pairs
    // and the status, here the seven characters "+012.34".
    const std::string stable = "0D 0A 'S+012.34' 0D 0A";
    // In "0D 0D 0A" the second CR cannot follow the first, so only the first is dropped. The long
    // value has 18 zeros before "1234"; cut to 19 characters it ends at the 1 and reads as 1. With
    // option 1 the status is still stored for 'U', but the value cell keeps its old content.
    const Case cases[] = {
        {.name = "noise, then a stable reading",
         .call = listen,
         .exchanges = {{"", {"'xyz'", stable}}},
         .result = PROTOCOL_OK,
         .stores = StatusAndValue(10, 'S', 12.34)},
        {"a CR in the second place starts the frame", listen, {{"", {"0D 0D 0A 'S-5' 0D 0A"}}}, PROTOCOL_OK,
         StatusAndValue(10, 'S', -5)},
        {"an unstable reading is stored without option", listen, {{"", {"0D 0A 'U7' 0D 0A"}}}, PROTOCOL_OK,
         StatusAndValue(10, 'U', 7)},
        {.name = "option 1: only the status of an unstable reading",
         .call = listen,
         .exchanges = {{"", {"0D 0A 'U7' 0D 0A"}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(10, 'U'),
         .option = "1"},
        {.name = "option 1: a stable reading whole",
         .call = listen,
         .exchanges = {{"", {stable}}},
         .result = PROTOCOL_OK,
         .stores = StatusAndValue(10, 'S', 12.34),
         .option = "1"},
        {"five bytes", listen, {{"", {"0D 0A 'S' 0D 0A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Size Too Short. Need Size > 6, Received Size = 5."},
        {"a control character", listen, {{"", {"0D 0A 'S1' 1B '2' 0D 0A"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Data Exist Unknown Control or Data Code. (ASCII 코드가 아닌 문자가 존재함)"},
        {"a value text past 19 characters is read from its first 19", listen,
         {{"", {"0D 0A 'S' '0000000000000000001234' 0D 0A"}}}, PROTOCOL_OK, StatusAndValue(10, 'S', 1)},
        // The stores take a 16-bit cell: the value would land on cell 0.
        {.name = "status at cell 65535: the value past the last cell is left out",
         .call = Method().Buffer(65535),
         .exchanges = {{"", {stable}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(65535, 'S'),
         .sizes = {.words = 70000, .floats = 70000, .dwords = 70000}},
        {"quiet", listen, {{""}}, PROTOCOL_NOT_COUNTED, {}},
        {"1024 bytes without a frame end", listen, {{"", {"0D 0A " + Repeat(0x31, 1022)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"a write sends nothing", WriteWord(1, 2, 3, "x"), {}, PROTOCOL_OK, {}},
        {"a bit write sends nothing", WriteBit(1, 2, 1, "x"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The first five bytes must survive a read that times out, since the rest of the frame arrives
// only for the next one. Clearing the receive area at the start of a read would break this.
TEST(Pdrv192, FrameSplitAcrossTwoReads) {
    KitPort port;
    const int m = port.AddMethod(Method().Buffer(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Feed(Hex("0D 0A 'S+0'"));
    // `back()` is the result of the last scan step; the steps before it only start and continue
    // the wait.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_NOT_COUNTED);
    // Half a frame must not store the status early.
    EXPECT_TRUE(port.Stores().empty());
    port.Device().Feed(Hex("'42.5' 0D 0A"));
    // Joined, the frame carries "+042.5": 11 bytes less 5 leaves six characters of value.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(4), 'S');
    EXPECT_FLOAT_EQ(port.Float(5), 42.5f);
    // The next frame starts afresh.
    port.Device().Feed(Hex("0D 0A 'S1' 0D 0A"));
    // Passes only if the read before emptied the receive area after its frame; leftovers would put
    // the old text ahead of this one.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_FLOAT_EQ(port.Float(5), 1.0f);
}

// The sum, 56 units, is where the fifth column begins after the first four widths.
TEST(Pdrv192, MethodRow) { proc::testing::ExpectColumnRow(kPlugin, "READ", 15 + 15 + 12 + 14); }

}  // namespace
