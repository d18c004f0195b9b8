// Vindicator display bus (pdrv186): frames heard on the bus go to the enabled read method of
// their type and address or to the catch-all block; the check byte, the start-byte filter and a
// quiet bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/cards/common/tests/list_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv186";

// Nine frame bytes and their check byte: the sum of both nibbles of bytes 1 to 8.
std::string Frame(const std::string& nine) {
    Bytes b = Hex(nine);
    unsigned sum = 0;
    for (size_t i = 1; i < b.size(); ++i) sum += (b[i] >> 4) + (b[i] & 0x0F);
    b.push_back(static_cast<uint8_t>(sum));
    return ToHex(b);
}

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        auto s = WordDwordFloat(first++, v);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

Method Item(const char* type, int station) { return Method().Station(station).Type(type).Buffer(10); }

Method Disabled(Method m) {
    m.m.enabled = 0;
    return m;
}

TEST(Vindicator, Frames) {
    const std::string example = "F5 78 56 01 02 03 04 05 06 2F";
    ASSERT_EQ(Frame("F5 78 56 01 02 03 04 05 06"), example);
    const std::string digits = Frame("F3 05 01 31 32 41 33 07 08");
    const std::string foreign = Frame("F5 34 12 09 08 07 06 05 04");
    const Case cases[] = {
        {"the item of the frame's type and address", Item("F5", 0x5678), {{"", {example}}}, PROTOCOL_OK,
         Cells(10, {1, 2, 3, 4, 5, 6})},
        {"digit frame: 7-bit address groups, characters as digits", Item("f3", 133), {{"", {digits}}}, PROTOCOL_OK,
         Cells(10, {1, 2, 0, 3, 7, 8})},
        {"F4 and F7 addresses are 7-bit groups too", Item("F7", 0x7F + 2 * 128),
         {{"", {Frame("F7 FF 02 01 02 03 04 05 06")}}}, PROTOCOL_OK, Cells(10, {1, 2, 3, 4, 5, 6})},
        {.name = "a frame in pieces",
         .call = Item("F5", 0x5678),
         .exchanges = {{"", {"F5 78 56", "01 02 03 04", "05 06 2F"}}},
         .stores = Cells(10, {1, 2, 3, 4, 5, 6}),
         .results = {2, 2, 2, 1}},
        {"no item: the catch-all block from 500", Item("F5", 1), {{"", {foreign}}}, PROTOCOL_OK,
         Cells(500, {0x1234, 9, 8, 7, 6, 5, 4})},
        {"a type text of no frame type takes nothing", Item("F1", 0x1234), {{"", {foreign}}}, PROTOCOL_OK,
         Cells(500, {0x1234, 9, 8, 7, 6, 5, 4})},
        {"a disabled item takes nothing", Disabled(Item("F5", 0x1234)), {{"", {foreign}}}, PROTOCOL_OK,
         Cells(500, {0x1234, 9, 8, 7, 6, 5, 4})},
        {"catch-all off: dropped", Item("F5", 1), {{"", {foreign}}}, PROTOCOL_OK, {}, "", "0"},
        {"catch-all at 800", Item("F5", 1), {{"", {foreign}}}, PROTOCOL_OK, Cells(800, {0x1234, 9, 8, 7, 6, 5, 4}),
         "", "1,800"},
        {.name = "a first byte 10h is dropped, FEh opens a frame",
         .call = Item("F5", 1),
         .exchanges = {{"", {"10", Frame("FE 01 00 00 00 00 00 00 00")}}},
         .stores = Cells(500, {1, 0, 0, 0, 0, 0, 0}),
         .results = {2, 2, 1}},
        // A block at 65535 would run on into cell 0 if its cells were cut to 16 bits: past the
        // memory's end nothing is stored.
        {"a catch-all block past the memory's end stores nothing", Item("F5", 1), {{"", {foreign}}}, PROTOCOL_OK,
         {}, "", "1,-1"},
        {"a wrong check byte", Item("F5", 0x5678), {{"", {"F5 78 56 01 02 03 04 05 06 30"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received BCC Code Error. Need BCC = 2Fh, Read BCC = 30h"},
        {"a quiet bus is not counted", Item("F5", 0x5678), {{"", {}}}, PROTOCOL_NOT_COUNTED},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Vindicator, WritesSendNothing) {
    const Case cases[] = {
        {"word", WriteWord(1, 2, 3, "F5"), {}, PROTOCOL_OK},
        {"bit", WriteBit(1, 2, 1, "F5"), {}, PROTOCOL_OK},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Columns of 12, 15, 12, 12 and 50 units; the row's last cell 4 units in.
TEST(Vindicator, PresentsItself) {
    cards::test::ExpectListLook(kPlugin, {"Vindicator Display Bus Protocol", 7,
                                          {"Station,", "read type,", "start address,", "buf address,",
                                           "read Size(Vindicator Display Bus Protocol)"},
                                          51, 101, 55, 105});
}

}  // namespace
