// BASO-2000 receiver through the real plug-in: frames the controller sends on its own.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv240";

std::string Ascii(const std::string& text) { return ToHex(Bytes(text.begin(), text.end())); }

// '$' and 71 fields: the first ones given, the rest "0000".
std::string Frame(const std::string& firstFields, int given) {
    std::string text = "$" + firstFields;
    for (int i = given; i < 71; ++i) text += "0000";
    return Ascii(text);
}

std::vector<StoreExpect> Zeros(int dataType, int32_t first, int count) { return SameValues(dataType, first, count, 0); }

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Baso2000, ReadsFramesByTable) {
    const std::string sixtyEight = std::string(68 * 4, '0');
    const Case cases[] = {
        {.name = "decimal fields by WORD, the 71st at buffer + 70",
         .call = Method().Buffer(10).Data(DATA_TYPE_WORD),
         .exchanges = {{"", {After(10, Ascii("$001212.5-003" + std::string(67 * 4, '0') + "0042"))}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_WORD, 10, {12, 12, 65533}) + Zeros(DATA_TYPE_WORD, 13, 67) +
                   Values(DATA_TYPE_WORD, 80, {42}),
         .results = {2, 1}},
        {"decimal field as FLOAT keeps its fraction", Method().Buffer(0).Data(DATA_TYPE_FLOAT),
         {{"", {After(10, Frame("12.5", 1))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {12.5}) + Zeros(DATA_TYPE_FLOAT, 1, 70)},
        {"decimal reading stops at a letter", Method().Buffer(0), {{"", {After(10, Frame("00FF", 1))}}}, PROTOCOL_OK,
         Zeros(DATA_TYPE_WORD, 0, 71)},
        {"a decimal field is no hexadecimal or infinite number", Method().Buffer(0).Data(DATA_TYPE_FLOAT),
         {{"", {After(10, Frame("0x1F-inf 1.5", 3))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 0, {0, 0, 1.5}) + Zeros(DATA_TYPE_FLOAT, 3, 68)},
        {"option 16 reads hexadecimal", Method().Buffer(0).Data(DATA_TYPE_DWORD), {{"", {After(10, Frame("00FFA0x1", 2))}}},
         PROTOCOL_OK, Values(DATA_TYPE_DWORD, 0, {255, 0xA001}) + Zeros(DATA_TYPE_DWORD, 2, 69), "", "16"},
        {"a second '$' restarts the frame", Method().Buffer(0),
         {{"", {After(10, Ascii("$1234")), After(20, Frame("0007", 1))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {7}) + Zeros(DATA_TYPE_WORD, 1, 70)},
        {"a frame in pieces", Method().Buffer(0),
         {{"", {After(10, Ascii("$0009")), After(20, Ascii(sixtyEight)), After(30, Ascii("00000001"))}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9}) + Zeros(DATA_TYPE_WORD, 1, 69) + Values(DATA_TYPE_WORD, 70, {1})},
        {"a stream without '$' is refused", Method().Buffer(0), {{"", {After(10, Ascii(std::string(285, '1')))}}},
         PROTOCOL_CODE_BAD, {}},
        {"a frame cut short stores nothing", Method().Buffer(0), {{"", {After(10, Ascii("$0001"))}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", Method().Buffer(0), {{"", {}}}, PROTOCOL_TIMEOUT, {}},
        {"writes do nothing", WriteWord(1, 2, 3.0, "X"), {}, PROTOCOL_OK, {}},
        {"bit writes do nothing", WriteBit(1, 2, 1, "X"), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Baso2000, RowPrintsEveryNumberInDecimal) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(2).Type("T").Start(0x1A, true).Buffer(10).Size(71));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    // At 0, 4, 7, 11 and 15 units (9 pixels each); the start address written in hexadecimal too.
    const char* const cells[] = {"  2", "T", " 26", " 10", " 71"};
    const int units[] = {0, 4, 7, 11, 15};
    ASSERT_EQ(row.Calls().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, cells[i]) << i;
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9) << i;
    }
}

}  // namespace
