// HIVO devices (pdrv226): the three-byte request, the number and state letters of the reply,
// replies of other stations passed over, silence not counted, and writes that send nothing.
#include <gtest/gtest.h>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv226";

Stores Cells(std::initializer_list<double> values) { return Numbers(10, values, kWithDouble); }

TEST(Hivo, Reads) {
    const Method two = Method().Station(18).Buffer(10);  // 18 mod 16 = 2
    const Case cases[] = {
        {"number and state letters", two, {{"73 02 65", {"'s' 02 '42DOXe'"}}}, PROTOCOL_OK, Cells({42, 1, 1, 0})},
        {"in pieces, noise first, other letters give 2", two, {{"73 02 65", {"00 41 's' 02 '9 S'", "'QOe'"}}},
         PROTOCOL_OK, Cells({9, 0, 2, 1})},
        {"no digits give 0; a longer reply ends at its e", two, {{"73 02 65", {"'s' 02 ' 7DXXZZe'"}}}, PROTOCOL_OK,
         Cells({0, 1, 0, 0})},
        {"an e before the eighth byte does not end the reply", two, {{"73 02 65", {"'s' 02 '1e'", "'DOOe'"}}},
         PROTOCOL_OK, Cells({1, 1, 1, 1})},
        {"another station's reply is passed over", two, {{"73 02 65", {"'s' 03 '11DOOe'", "'s' 02 '22SXXe'"}}},
         PROTOCOL_OK, Cells({22, 0, 0, 0})},
        {"only another station answers: silence, not counted", two, {{"73 02 65", {"'s' 03 '11DOOe'"}}},
         PROTOCOL_NOT_COUNTED},
        {"silence", two, {{"73 02 65"}}, PROTOCOL_NOT_COUNTED},
        {"receive area full", two, {{"73 02 65", {"'s' " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another station restarts the response timer (3 s here); such replies every half
// time-out still end the read, not counted, after four time-outs, leaving the right reply at
// 12.5 s unread.
TEST(Hivo, ReadWaitRestartsOnAnotherStation) {
    const Method two = Method().Station(18).Buffer(10);
    const std::string mine = "'s' 02 '42DOXe'", other = "'s' 03 '11DOOe'";
    const std::vector<ReplyChunk> strays = other::test::StraysThenReply(other, mine);
    const Case cases[] = {
        {"the right reply 2 s after another station's", two, {{"73 02 65", {After(2500, other), After(4500, mine)}}},
         PROTOCOL_OK, Cells({42, 1, 1, 0})},
        {.name = "another station every 1.5 s ends the read at 12 s",
         .call = two,
         .exchanges = {{"73 02 65", strays}},
         .result = PROTOCOL_NOT_COUNTED,
         .unread = Hex(mine).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Hivo, WritesSendNothing) {
    const Case cases[] = {
        {"bit", WriteBit(1, 1, 1, ""), {}, PROTOCOL_OK},
        {"word", WriteWord(1, 1, 5, "X"), {}, PROTOCOL_OK},
        {"block", WriteBlock(1, 1, Hex("01 02"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Hivo, PresentsItselfAndItsList) {
    ExpectListLook(kPlugin, {"HIVO Protocol", 9,
                             {"Station,", "Command,", "Start Address,", "Buf address,", "Read Size(HIVO Protocol)"},
                             51, 101, 55, 105});
}

}  // namespace
