// SeaTech panel controller through the real plug-in: status reads, output byte and bit writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

// Plays status reads and output writes against a scripted panel and checks frames, results, stored
// cells and error texts. Framed wraps a command or answer in its control bytes, the kStation
// strings supply 12-character records for the answers, and Record, joined with +, spells out the
// cells those records must fill. Both tables pass their rows to RunCase. A bit write needs two
// exchanges in order, the status read and then the output request, while a word write needs just
// the second. The last test checks the title and list columns.
const char* kPlugin = "pdrv217";

// STX, the text, ETX, CR.
std::string Framed(const std::string& text) { return "02 " + ToHex(Bytes(text.begin(), text.end())) + " 03 0D"; }

// The cells one station record fills: four in a row from first, each expected as WORD, DWORD and
// FLOAT because the driver stores a value in all three. Record(14, ...) covers cells 14 to 17, so
// the next station starts at first + 4.
std::vector<StoreExpect> Record(int32_t first, double a, double output, double c, double d) {
    std::vector<StoreExpect> v;
    for (double x : {a, output, c, d}) {
        auto s = WordDwordFloat(first++, x);
        v.insert(v.end(), s.begin(), s.end());
    }
    return v;
}

// Joins the expectations of several stations in order. The left side is taken by value, so a chain
// of + extends its own copy and leaves the operands as they were.
std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string kStation1 = "1A41012300x5";  // 1Ah, output 41h, 123, 0 (reading stops at x)
// Input byte FFh, output byte 00h, then 9999 and 1234: the largest four-digit field next to an
// ordinary one.
const std::string kStation2 = "FF0099991234";
// The blank belongs to the third field, " 007", which must still read as 7. Without it the record
// would be 11 characters and no longer count as whole.
const std::string kStation3 = "0041 0070042";

TEST(SeaTech, ReadsByTable) {
    // The number of records comes from the answer's length, (count - 5) / 12, not from the read
    // size. With four characters of a second record the answer has 21 bytes, and 16 / 12 leaves
    // one record. In the lone CR row, two CRs stand before the record and shift it: the fields
    // become CR CR, "1A", "4101" and "2300", giving 0, 1Ah, 4101 and 2300, and the remaining "x5"
    // is dropped. A four-byte answer does end at ETX CR, and is then refused for its size instead
    // of running into a time-out.
    const Case cases[] = {
        {"two stations", Method().Size(2).Buffer(10), {{Framed("SR02"), {Framed("SQ" + kStation1 + kStation2)}}},
         PROTOCOL_OK, Record(10, 0x1A, 0x41, 123, 0) + Record(14, 0xFF, 0, 9999, 1234)},
        {"fewer records than asked store what came", Method().Size(5).Buffer(0),
         {{Framed("SR05"), {Framed("SQ" + kStation1 + kStation2 + kStation3)}}}, PROTOCOL_OK,
         Record(0, 0x1A, 0x41, 123, 0) + Record(4, 0xFF, 0, 9999, 1234) + Record(8, 0, 0x41, 7, 42)},
        {"a part record is left out", Method().Size(2).Buffer(0), {{Framed("SR02"), {Framed("sq" + kStation1 + "FF00")}}},
         PROTOCOL_OK, Record(0, 0x1A, 0x41, 123, 0)},
        {"read size 0 asks for 01", Method().Size(0).Buffer(0), {{Framed("SR01"), {Framed("SQ")}}}, PROTOCOL_OK, {}},
        {"read size 150 asks for 99", Method().Size(150).Buffer(0), {{Framed("SR99"), {Framed("SQ")}}}, PROTOCOL_OK, {}},
        {.name = "bytes before STX dropped, answer in pieces",
         .call = Method().Size(1).Buffer(0),
         .exchanges = {{Framed("SR01"), {"41", "02 53 51", ToHex(Bytes(kStation1.begin(), kStation1.end())), "03 0D"}}},
         .result = PROTOCOL_OK,
         .stores = Record(0, 0x1A, 0x41, 123, 0),
         .lineEnds = "SR"},
        {"ETX CR ends the answer, not a lone CR", Method().Size(1).Buffer(0),
         {{Framed("SR01"), {"02 53 51 0D 0D", Framed(kStation1).substr(3)}}}, PROTOCOL_OK,
         Record(0, 0, 0x1A, 4101, 2300)},
        {"answer too short", Method().Size(1), {{Framed("SR01"), {"02 53 03 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Packet Size is Too Short. Need Size >= 5, Received Size = 4"},
        {"wrong code", Method().Size(1), {{Framed("SR01"), {Framed("DS")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Code Error. Need Code = SQ Received Code = DS"},
        {"silence", Method().Size(1), {{Framed("SR01"), {}}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Size(1), {{Framed("SR01"), {"02 " + Repeat('1', 1023)}}}, PROTOCOL_SIZE_TOO_BIG,
         {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SeaTech, WritesByTable) {
    // A status answer for stations 1 to 3: 3 + 3 * 12 + 2 = 41 bytes, the least a bit write to
    // station 3 accepts. That station's output byte, 41h, is at offset 12 * 3 - 7 = 29.
    const std::string three = Framed("SQ" + kStation1 + kStation2 + kStation3);
    // A bit write must keep the station's other outputs: 41h with bit 2 set goes out as 45h, and
    // FFh with bit 7 cleared as 7Fh. A word write replaces the whole byte with the value's low 8
    // bits, so 300 (12Ch) sends 2C. Rows with no exchange are refused before the line is used.
    // Where the status answer fails, the script ends after that one exchange, since no output
    // request may follow a byte that was not read.
    const Case cases[] = {
        {"word write cut to 8 bits, command in lower case", WriteWord(1, 0, 300, "do"), {{Framed("DC012C"), {Framed("DS")}}},
         PROTOCOL_OK, {}},
        {"bit write sets a bit of the byte read", WriteBit(3, 2, 1, "DO"),
         {{Framed("SR03"), {three}}, {Framed("DC0345"), {Framed("DS")}}}, PROTOCOL_OK, {}},
        {"bit write clears bit 7", WriteBit(2, 7, 0, "DO"),
         {{Framed("SR02"), {Framed("SQ" + kStation1 + kStation2.substr(0, 2) + "FF" + kStation2.substr(4))}},
          {Framed("DC027F"), {Framed("DS")}}},
         PROTOCOL_OK, {}},
        {"station 21 refused unsent", WriteBit(21, 0, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Bit Station Input Error. Station = 1 ~ 20, Input Station = 21"},
        {"a word write of NaN refused unsent, not all outputs off", WriteWord(1, 0, std::nan(""), "DO"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"station 0 refused unsent", WriteWord(0, 0, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Bit Station Input Error. Station = 1 ~ 20, Input Station = 0"},
        {"command DX refused unsent", WriteBit(1, 0, 1, "DX"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Write Command = DO, Input Command = DX"},
        {"bit 8 refused unsent", WriteBit(1, 8, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Bit Write Address Input Error. Need Address = 0 ~ 7, Input Command = 0008"},
        // The whole address is the bit number: 10002h is no bit of the byte, not bit 2.
        {"bit address above FFFFh refused unsent", WriteBit(1, 0x10002, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Bit Write Address Input Error. Need Address = 0 ~ 7, Input Command = 10002"},
        // Station 257 is no station of the line, not station 1.
        {"station 257 refused unsent", WriteBit(257, 0, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Bit Station Input Error. Station = 1 ~ 20, Input Station = 257"},
        {"word write to station 258 refused unsent", WriteWord(258, 0, 1, "DO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Bit Station Input Error. Station = 1 ~ 20, Input Station = 258"},
        {"status too short for the station", WriteBit(3, 0, 1, "DO"), {{Framed("SR03"), {Framed("SQ" + kStation1)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Bit for Read Data Size Too Short. Need Size = 41, Receive Size = 17"},
        {"status of the wrong code", WriteBit(1, 0, 1, "DO"), {{Framed("SR01"), {Framed("DS")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Command Code Error. Need Code = SQ Received Code = DS"},
        {"output answer of the wrong code", WriteWord(1, 0, 1, "DO"), {{Framed("DC0101"), {Framed("SQ")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Command Code Error. Need Code = DS Received Code = SQ"},
        {"status silence", WriteBit(1, 0, 1, "DO"), {{Framed("SR01"), {}}}, PROTOCOL_TIMEOUT, {}},
        {"output silence", WriteWord(1, 0, 1, "DO"), {{Framed("DC0101"), {}}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Columns of 15, 15, 12, 14 and 50 units; the row's last cell 4 units in.
TEST(SeaTech, PresentsItselfAndItsList) {
    // 56 is the sum of the first four widths, 15 + 15 + 12 + 14, and 106 adds the last 50; 60 and
    // 110 are the same two with the 4 units of the row's last cell. A changed column width in the
    // driver changes these numbers too.
    cards::test::ExpectListLook(kPlugin, {"SeaTech Panel Controller", 7,
                                          {"Station,", "Command,", "Device,", "buf address,",
                                           "read size(SeaTech Controller)"},
                                          56, 106, 60, 110});
}

}  // namespace
