// SLR5100 UHF RFID reader (pdrv051): the FFh frames and their check, queries by keyword and by
// number, the tag list, status texts, setting refusals and the writes' layouts.
#include <gtest/gtest.h>

#include <cmath>

#include "drivers/cards/common/tests/cell_stores.h"
#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using namespace cards::test;

const char* kPlugin = "pdrv051";

// The frame with its check: every bit after FFh shifted into a register from FFFFh, XOR 1021h
// when the top bit falls out; high byte first.
std::string F(const std::string& hex) {
    const Bytes b = Hex(hex);
    unsigned reg = 0xFFFF;
    for (size_t i = 1; i < b.size(); ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const unsigned top = reg & 0x8000;
            reg = ((reg << 1) | ((b[i] >> bit) & 1)) & 0xFFFF;
            if (top) reg ^= 0x1021;
        }
    }
    Bytes out = b;
    out.push_back(static_cast<uint8_t>(reg >> 8));
    out.push_back(static_cast<uint8_t>(reg));
    return ToHex(out);
}

Stores N(int32_t cell, double v) { return Number(cell, v, kWithInt64); }
Stores Ns(int32_t first, std::initializer_list<double> values) { return Numbers(first, values, kWithInt64); }

TEST(Slr5100, TheFrameCheckOfTheReadersExamples) {
    EXPECT_EQ(F("FF 00 03"), "FF 00 03 1D 0C");
    EXPECT_EQ(F("FF 00 72"), "FF 00 72 1D 7D");
}

// One tag: three bytes, 24-, 32- and 16-bit values, a field of L bits, a field of M bits.
const std::string kTag = "01 02 03 000004 00000005 0006 0010 AABB 0040 0011 C1C2C3C4 EEEE";
const Stores kTagCells = Ns(2, {1, 2, 3, 4, 5, 6, 0xAABB}) + Text(8, "AABB") + N(9, 0x11) + N(10, 0xC1C2C3C4) +
                         Text(10, "C1C2C3C4");

TEST(Slr5100, Reads) {
    const Case cases[] = {
        {.name = "VER: five 32-bit values",
         .call = Method().Type("VER").Buffer(0),
         .exchanges = {{"FF 00 03 1D 0C", {F("FF 14 03 0000 00000001 00000002 00000003 00000004 FFFFFFFF")}}},
         .result = PROTOCOL_OK,
         .stores = Ns(0, {0, 1, 2, 3, 4, 4294967295.0}),
         .lineEnds = "SR"},
        {.name = "TEMP in pieces, bytes before FFh dropped",
         .call = Method().Type("temp").Buffer(3),
         .exchanges = {{"FF 00 72 1D 7D", {"00 12 FF 01", F("FF 01 72 0000 1E").substr(6)}}},
         .stores = Ns(3, {0, 30}),
         .results = {2, 2, 1},
         .noErrorText = true},
        {"a reply of another command is dropped within the time-out", Method().Type("TEMP").Buffer(3),
         {{"FF 00 72 1D 7D", {F("FF 01 03 0000 1E"), F("FF 01 72 0000 1F")}}}, PROTOCOL_OK, Ns(3, {0, 31})},
        {.name = "...which a dropped reply does not start again (time-out 3 s)",
         .call = Method().Type("TEMP").Buffer(3),
         .exchanges = {{"FF 00 72 1D 7D", {After(2500, F("FF 01 03 0000 1E")), After(4500, F("FF 01 72 0000 1F"))}}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(F("FF 01 72 0000 1F")).size()},
        {"ANT: a reply for another sub-option is dropped", Method().Type("ANT").Start(5).Buffer(0),
         {{F("FF 01 61 05"), {F("FF 03 61 0000 02 07 08"), F("FF 03 61 0000 05 07 08")}}}, PROTOCOL_OK,
         Ns(0, {0, 7, 8})},
        {"ANT sub-option 3: eight groups", Method().Type("ANT").Start(3).Buffer(0),
         {{F("FF 01 61 03"), {F("FF 29 61 0000 03 01 0002 0003 01 0002 0003 01 0002 0003"
                                " 01 0002 0003 01 0002 0003 01 0002 0003 01 0002 0003 09 0008 0007")}}},
         PROTOCOL_OK,
         Ns(0, {0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 9, 8, 7})},
        {"a group cut short stores none", Method().Type("ANT").Start(3).Buffer(0),
         {{F("FF 01 61 03"), {F("FF 28 61 0000 03 " + Repeat(0, 39))}}}, PROTOCOL_OK, N(0, 0)},
        {"a code as two hexadecimal digits: 22 is TAG_I", Method().Type("22").Buffer(0),
         {{F("FF 05 22 000000 0000"), {F("FF 04 22 0000 01 0203 04")}}}, PROTOCOL_OK, Ns(0, {0, 1, 0x203, 4})},
        {"a code as a decimal number: 145 is S_ANT, sub-option 0", Method().Type("145").Buffer(0),
         {{F("FF 03 91 00 00 00"), {F("FF 00 91 0000")}}}, PROTOCOL_OK, N(0, 0)},
        {"MODE without its byte stores the status only", Method().Type("MODE").Buffer(0),
         {{F("FF 00 0C"), {F("FF 00 0C 0000")}}}, PROTOCOL_OK, N(0, 0)},
        {"INV_T: the tags the frame holds", Method().Type("INV_T").Start(1).Buffer(0),
         {{F("FF 03 29 00 BF 01"), {F("FF 1E 29 0000 00BF 00 02 " + kTag)}}}, PROTOCOL_OK, N(0, 0) + N(1, 2) + kTagCells},
        {"INV_T: a tag whose field runs past the frame is not stored", Method().Type("INV_T").Buffer(0),
         {{F("FF 03 29 00 BF 00"), {F("FF 1E 29 0000 00BF 00 01 01 02 03 000004 00000005 0006 FFF0 " + Repeat(0, 12))}}},
         PROTOCOL_OK, N(0, 0) + N(1, 1)},
        {"status", Method().Type("VER").Buffer(0), {{"FF 00 03 1D 0C", {F("FF 00 03 0400")}}}, PROTOCOL_REPLY_REJECTED,
         N(0, 0x400), "Tag serching error(failure of read/write Lock, ...). Status code = 0400"},
        {"a status of a range", Method().Type("VER").Buffer(0), {{"FF 00 03 1D 0C", {F("FF 00 03 FF0C")}}},
         PROTOCOL_REPLY_REJECTED, N(0, 0xFF0C), "Failure of operation. Status code = FF0C"},
        {"an unknown status", Method().Type("VER").Buffer(0), {{"FF 00 03 1D 0C", {F("FF 00 03 1234")}}},
         PROTOCOL_REPLY_REJECTED, N(0, 0x1234), "Received unknown status data. Status code = 1234"},
        {"check", Method().Type("VER").Buffer(0), {{"FF 00 03 1D 0C", {"FF 00 03 00 00 12 34"}}}, PROTOCOL_REPLY_REJECTED,
         {}, "Received bcc error. Needed bcc = " + F("FF 00 03 00 00").substr(15, 2) +
                 F("FF 00 03 00 00").substr(18, 2) + ", Received bcc = 1234"},
        {"silence", Method().Type("VER").Buffer(0), {{"FF 00 03 1D 0C"}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Slr5100, Writes) {
    const Case cases[] = {
        {"BAUD 9600 as four bytes; the reply from the written cell", WriteWord(0, 0x12, 9600, "BAUD"),
         {{F("FF 04 06 00002580"), {F("FF 00 06 0000")}}}, PROTOCOL_OK, N(12, 0)},
        {"BAUD 4800 is refused unsent", WriteWord(0, 0x12, 4800, "baud"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Baud rate setting value error. setting value = 9600, 19200, 38400, 57600, 115200, ..."},
        {"FREQ 6", WriteWord(0, 0, 6, "FREQ"), {{F("FF 01 97 06"), {F("FF 00 97 0000")}}}, PROTOCOL_OK, N(0, 0)},
        {"FREQ 7 is refused unsent", WriteWord(0, 0, 7, "FREQ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Frequency setting value error. setting value = 1, 6, 8, 10."},
        // The settings are checked as written: their low 32 bits would pass 2^32 + 9600 as 9600 and
        // 2^32 + 6 or -(2^32) + 6 as 6.
        {"BAUD 4294976896 is refused unsent, not sent as 9600", WriteWord(0, 0x12, 4294976896.0, "BAUD"), {},
         PROTOCOL_DRIVER_ERROR, {},
         "Baud rate setting value error. setting value = 9600, 19200, 38400, 57600, 115200, ..."},
        {"FREQ 4294967302 is refused unsent, not sent as 6", WriteWord(0, 0, 4294967302.0, "FREQ"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Frequency setting value error. setting value = 1, 6, 8, 10."},
        {"FREQ -4294967290 is refused unsent, not sent as 6", WriteWord(0, 0, -4294967290.0, "FREQ"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Frequency setting value error. setting value = 1, 6, 8, 10."},
        {"S_ANT sub-option 2: three antennas from the station", WriteWord(3, 0, 0x112233, "S_ANT", 2),
         {{F("FF 07 91 02 11 11 22 22 33 33"), {F("FF 00 91 0000")}}}, PROTOCOL_OK, N(0, 0)},
        {"S_ANT sub-option 4 ends in 01h F4h", WriteWord(0x105, 0, 0x01020304, "S_ANT.500", 4),
         {{F("FF 08 91 04 05 01020304 01 F4"), {F("FF 00 91 0000")}}}, PROTOCOL_OK, N(0, 0)},
        {"TAG_I sends the value's low 16 bits", WriteWord(0, 0, 0x12345, "TAG_I"),
         {{F("FF 05 22 000000 2345"), {F("FF 04 22 0000 01 0203 04")}}}, PROTOCOL_OK, Ns(0, {0, 1, 0x203, 4})},
        // A value that is no number has no bits to send: refused unsent, where it went out as 0.
        {"TAG_I with NaN is refused unsent", WriteWord(0, 0, std::nan(""), "TAG_I"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"S_ANT with minus infinity is refused unsent", WriteWord(3, 0, -HUGE_VAL, "S_ANT", 2), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"a reply of another command is skipped", WriteWord(0, 0, 0, "BOOT"),
         {{F("FF 00 09"), {F("FF 00 03 0000"), F("FF 00 09 0000")}}}, PROTOCOL_OK, N(0, 0)},
        {"an unknown command", WriteWord(0, 0, 0, "XYZ"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write command input error. \nWrite command = TEMP, VER, ANT, OUT, MODE, INV_T, APP, BAUD, FREQ, S_ANT, "
         "BOOT, DEL, TAG_I."},
        {"an address with a letter names no cell", WriteWord(0, 0x1A, 0, "BOOT"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 001Ah is not a decimal address"},
        {"address 65536 does not fit the 16-bit cell field: refused unsent", WriteWord(0, 0x65536, 0, "BOOT"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Write Address = 65536, Limit = 65535"},
        {.name = "address 10005 is read whole: the reply from cell 10005",
         .call = WriteWord(0, 0x10005, 0, "BOOT"),
         .exchanges = {{F("FF 00 09"), {F("FF 00 09 0000")}}},
         .result = PROTOCOL_OK,
         .stores = N(10005, 0),
         .sizes = {.words = 20000, .floats = 20000, .dwords = 20000, .doubles = 20000, .int64s = 20000}},
        {"silence", WriteWord(0, 0, 0, "BOOT"), {{F("FF 00 09")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Slr5100, IsAVersion9DriverWithItsColumns) {
    ExpectListLook(kPlugin, {"SLR5100 RF Protocol", 9,
                             {"station,", "read Command,", "sub command,", "buf address,", "read Size(SLR5100 RF Protocol)"},
                             54, 104, 58, 112});
}

}  // namespace
