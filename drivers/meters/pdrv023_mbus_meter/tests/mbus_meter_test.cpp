// M-Bus meters through the real plug-in and the kit's scripted stations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/meters/common/tests/cells.h"
#include "drivers/framework/testkit/stray_frames.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv023";

std::string Byte(int v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}
// 68 L L 68 C A CI data CS 16, L and CS worked out here.
std::string Long(int c, int a, int ci, const std::string& data) {
    Bytes body = Hex(Byte(c) + " " + Byte(a) + " " + Byte(ci) + " " + data);
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    return "68 " + Byte(static_cast<int>(body.size())) + " " + Byte(static_cast<int>(body.size())) + " 68 " +
           ToHex(body) + " " + Byte(static_cast<int>(sum)) + " 16";
}
std::string Short(int c, int a) { return "10 " + Byte(c) + " " + Byte(a) + " " + Byte(c + a) + " 16"; }

// The first request of a binding carries 7Bh, the next 5Bh.
const std::string kRequest = Short(0x7B, 5);

// Fixed structure: ident 12345678, access 1, status, medium 6 and units 5 / 3Eh, two counters.
std::string Fixed(int status, const std::string& counters = "21 43 65 87 78 56 00 00") {
    return Long(0x08, 5, 0x73, "78 56 34 12 01 " + Byte(status) + " 85 7E " + counters);
}
// Variable structure header: ident, manufacturer, version, medium 7, access, status, signature.
const std::string kHeader = "78 56 34 12 2D 2C 01 07 01 00 00 00 ";
std::string Variable(const std::string& records, int a = 5) { return Long(0x08, a, 0x72, kHeader + records); }

Method Read(int station = 5) { return Method().Station(station).Type("X").Buffer(10); }

TEST(MbusMeter, Reads) {
    const Case cases[] = {
        {"E5h: nothing stored", Read(), {{kRequest, {"E5"}}}, PROTOCOL_OK, {}},
        {.name = "fixed, BCD counters; unit 3Eh is counter 1's",
         .call = Read(),
         .exchanges = {{kRequest, {Fixed(0).substr(0, 12), Fixed(0).substr(12)}}},
         .stores = Cells(10, {0, 6, 5, 87654321, 5, 5678}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"fixed, binary counters", Read(), {{kRequest, {Fixed(1, "01 00 00 00 00 01 00 00")}}}, PROTOCOL_OK,
         Cells(10, {0, 6, 5, 1, 5, 256})},
        {"fixed of 26 bytes: nothing stored",
         Read(), {{kRequest, {Long(0x08, 5, 0x73, "78 56 34 12 01 00 85 7E 21 43 65 87 78 56 00 00 00")}}}, PROTOCOL_OK, {}},
        {"variable: time, BCD, date, real, a DIF chain, then 0Fh with the rest", Read(),
         {{kRequest,
           {Variable("04 6D 1E 0C 55 11 "
                     "0C 13 78 56 34 12 "
                     "02 6C 55 11 "
                     "05 2B 00 00 C0 3F "
                     "81 80 80 80 80 80 80 80 80 80 00 13 2A "
                     "0F 7F 01 02")}}},
         PROTOCOL_OK,
         Cells(10, {1, 7, 0x6D, 30, 12, 21, 1, 10, 0x13, 12345678, 0x6C, 21, 1, 10, 0x2B, 1.5, 0x13, 42, 0x7F, 1, 2})},
        {"variable: a DIF chain past ten extensions takes the eleventh as the VIF", Read(),
         {{kRequest, {Variable("81 80 80 80 80 80 80 80 80 80 80 80 05 2A")}}}, PROTOCOL_OK,
         Cells(10, {1, 7, 0, 42})},
        {"variable: a record running into the check byte is not stored", Read(),
         {{kRequest, {Variable("01 13 2A 04 13 01 02")}}}, PROTOCOL_OK, Cells(10, {1, 7, 0x13, 42})},
        {"variable: code 13 takes its length from its first byte", Read(),
         {{kRequest, {Variable("0D 13 03 41 42 43 01 13 2A")}}}, PROTOCOL_OK, Cells(10, {1, 7, 0x13, 0, 0x13, 42})},
        {"a short frame: nothing stored", Read(), {{kRequest, {Short(0x08, 5)}}}, PROTOCOL_OK, {}},
        {"garbage and unequal L fields are passed over", Read(),
         {{kRequest, {"00 FF 68 10 11 68 08 " + Fixed(0)}}}, PROTOCOL_OK, Cells(10, {0, 6, 5, 87654321, 5, 5678})},
        {"another station", Read(), {{kRequest, {Short(0x08, 6)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Station Error. Read Station = 06, Need Station = 05"},
        {"a bad sum", Read(), {{kRequest, {"10 08 05 0E 16"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Check Sum Error. Read Sum = 0E, Need Sum = 0D"},
        {"a bad end code", Read(), {{kRequest, {"10 08 05 0D 17"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received End Code Read Error. Read code = 17h, Need Code = 16h"},
        {"a bad second start byte", Read(), {{kRequest, {"68 03 03 67 08 05 72 7F 16"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received Header Code Error. Read Header = 67h, Need Station = 68h"},
        {"silence", Read(), {{kRequest}}, PROTOCOL_TIMEOUT, {}},
        {"station 256 has no A field: refused unsent", Read(256), {}, PROTOCOL_BAD_STATION, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MbusMeter, FrameCountBitBelongsToThePort) {
    KitPort port;
    const int a = port.AddMethod(Read(1));
    const int b = port.AddMethod(Read(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "M-BUS for Relay Etc");
    EXPECT_EQ(driver.MinorVersion(), 7);
    ScriptExchanges(port, {{Short(0x7B, 1), {"E5"}}, {Short(0x5B, 2), {"E5"}}, {Short(0x7B, 1), {"E5"}}});
    EXPECT_EQ(driver.Read(a).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(b).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(a).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Device().UnreadBytes(), 0u);

    RecordingDraw draw;
    driver.DrawTitle(draw);
    EXPECT_EQ(draw.Calls().back().text, "read size(M-BUS for Relay Etc)");
}

// SND_UD of station 5 after the read (7Bh), so with C 53h.
std::string SendUd(const std::string& data) { return Long(0x53, 5, 0x51, "01 7A 05 " + data); }
const std::string kIdent = "78 56 34 12 ";

TEST(MbusMeter, Writes) {
    const std::string three = Variable("05 2B 00 00 00 00 0C 13 00 00 00 00 02 FD 8A 01 00 00");
    std::string records78;
    for (int i = 0; i < 78; ++i) records78 += "01 13 2A ";
    const Case cases[] = {
        {"ADDRESS 9", WriteWord(5, 0, 9, "ADDRESS"),
         {{kRequest, {Variable("01 13 2A")}}, {"68 06 06 68 53 05 51 01 7A 09 2D 16", {"E5"}}}, PROTOCOL_OK, {}, "",
         "0"},
        {"fixed DATA to counter 2 in counter 1's BCD", WriteWord(5, 1, 5678, "data"),
         {{kRequest, {Fixed(0)}}, {SendUd("0C 79 " + kIdent + "85 7E 21 43 65 87 78 56 00 00"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        // -1e300 saturates to -2^63, whose magnitude's last eight digits are 54775808.
        {"fixed DATA -1e300 in BCD: the last digits of 2^63", WriteWord(5, 1, -1e300, "DATA"),
         {{kRequest, {Fixed(0)}}, {SendUd("0C 79 " + kIdent + "85 7E 21 43 65 87 08 58 77 54"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {"fixed MEDIUM 7 without an address check", WriteWord(5, 0x99, 7, "MEDIUM"),
         {{kRequest, {Fixed(1)}}, {SendUd("0C 79 " + kIdent + "C5 7E 21 43 65 87 78 56 00 00"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {"fixed UNIT of counter 1", WriteWord(5, 0, 0x41, "UNIT"),
         {{kRequest, {Fixed(0)}}, {SendUd("0C 79 " + kIdent + "81 7E 21 43 65 87 78 56 00 00"), {Short(0x08, 5)}}},
         PROTOCOL_OK, {}, "", "0"},
        {"fixed address 2", WriteWord(5, 2, 1, "DATA"), {{kRequest, {Fixed(0)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Data/Unit Address Error. Write Address  Range = 0 ~ 1"},
        {"fixed address 65537, the whole address, is no record", WriteWord(5, 0x65537, 1, "DATA"),
         {{kRequest, {Fixed(0)}}}, PROTOCOL_DRIVER_ERROR, {}, "Write Data/Unit Address Error. Write Address  Range = 0 ~ 1"},
        {"variable DATA of a real: 1.5", WriteWord(5, 0, 1.5, "DATA"),
         {{kRequest, {three}},
          {SendUd("07 79 " + kIdent + "2D 2C FF 07 05 2B 00 00 C0 3F 0C 13 00 00 00 00 02 FD 8A 01 00 00"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {"variable DATA of BCD: 5678", WriteWord(5, 1, 5678, "DATA"),
         {{kRequest, {three}},
          {SendUd("07 79 " + kIdent + "2D 2C FF 07 05 2B 00 00 00 00 0C 13 78 56 00 00 02 FD 8A 01 00 00"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        // An integer or BCD record has no NaN: the write is refused after the read, with nothing more sent.
        {"variable DATA NaN of BCD", WriteWord(5, 1, std::nan(""), "DATA"), {{kRequest, {three}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"UNIT +inf is refused unsent", WriteWord(5, 0, HUGE_VAL, "UNIT"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"ADDR -inf is refused unsent", WriteWord(5, 0, -HUGE_VAL, "ADDR"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"variable UNIT keeps the VIF extension", WriteBit(5, 0x25, 1, "UNIT"),
         {{kRequest, {three}},
          {SendUd("07 79 " + kIdent + "2D 2C FF 07 05 2B 00 00 00 00 0C 13 00 00 00 00 02 01 8A 01 00 00"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {"variable MEDIUM ends after the header", WriteWord(5, 0, 3, "MEDIUM"),
         {{kRequest, {three}}, {SendUd("07 79 " + kIdent + "2D 2C FF 03"), {"E5"}}}, PROTOCOL_OK, {}, "", "0"},
        {"variable DATA on code 13 and code 0 keeps their bytes", WriteWord(5, 1, 9, "DATA"),
         {{kRequest, {Variable("0D 13 02 41 42 00 13")}},
          {SendUd("07 79 " + kIdent + "2D 2C FF 07 0D 13 02 41 42 00 13"), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {"variable address 3 of 3 records", WriteWord(5, 3, 1, "DATA"), {{kRequest, {three}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Write Data/Unit Address Error. Write Address Range = 0  ~ 2"},
        {"E5h before the reply is passed over", WriteWord(5, 0, 9, "ADDR"),
         {{kRequest, {"E5", Variable("01 13 2A")}}, {"68 06 06 68 53 05 51 01 7A 09 2D 16", {"E5"}}}, PROTOCOL_OK, {},
         "", "0"},
        {"E5h at 2.5 s starts the read's wait again: the reply at 4.5 s, then the write", WriteWord(5, 0, 9, "ADDR"),
         {{kRequest, {After(2500, "E5"), After(4500, Variable("01 13 2A"))}},
          {"68 06 06 68 53 05 51 01 7A 09 2D 16", {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {.name = "E5h every 1.5 s: the read before the write times out after four time-outs",
         .call = WriteWord(5, 0, 9, "ADDR"),
         .exchanges = {{kRequest, FramesEvery(1500, 15000, "E5")}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 3},
        {"a rebuilt frame that just fits", WriteWord(5, 0, 9, "DATA"),
         {{kRequest, {Variable(records78)}}, {SendUd("07 79 " + kIdent + "2D 2C FF 07 01 13 09 " +
                                                     records78.substr(9)), {"E5"}}},
         PROTOCOL_OK, {}, "", "0"},
        {"a rebuilt frame past the transmit area is refused unsent", WriteWord(5, 0, 9, "DATA"),
         {{kRequest, {Variable(records78.substr(9) + "02 13 2A 2A")}}}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. User Data Length = 251, Limit = 250"},
        {"an unknown CI", WriteWord(5, 0, 9, "DATA"), {{kRequest, {Long(0x08, 5, 0x78, kHeader)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Unknown ( Received ) CI Code ( CI = 73/77 : Fixed Data, 72/76 : Variable Data )."},
        {"a fixed reply of 26 bytes", WriteWord(5, 0, 9, "DATA"),
         {{kRequest, {Long(0x08, 5, 0x73, "78 56 34 12 01 00 85 7E 21 43 65 87 78 56 00 00 00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Error. Fixed Data Size != 25 "},
        {"an answer of another station", WriteWord(5, 0, 9, "ADDR"),
         {{kRequest, {Variable("01 13 2A")}}, {"68 06 06 68 53 05 51 01 7A 09 2D 16", {Short(0x08, 7)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Station Error. Read Station = 07, Need Station = 05", "0"},
        {"no answer", WriteWord(5, 0, 9, "ADDR"),
         {{kRequest, {Variable("01 13 2A")}}, {"68 06 06 68 53 05 51 01 7A 09 2D 16"}}, PROTOCOL_TIMEOUT, {}, "", "0"},
        {"no reply to the read", WriteWord(5, 0, 9, "ADDR"), {{kRequest}}, PROTOCOL_TIMEOUT, {}},
        {"an unknown command", WriteWord(5, 0, 9, "SPEED"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Write Command =  DATA, UNIT, MEDIUM, ADDRESS."},
        {"address 000Ah: a digit A-F is refused unsent", WriteWord(5, 0x0A, 9, "DATA"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"UNIT at address 001Ah is refused unsent", WriteWord(5, 0x1A, 9, "UNIT"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"an unknown command with a letter in its address: the command text", WriteWord(5, 0x0A, 9, "SPEED"), {},
         PROTOCOL_DRIVER_ERROR, {}, "Write Command Error. Write Command =  DATA, UNIT, MEDIUM, ADDRESS."},
        // MEDIUM does not use the address; ADDR holds the digits before a letter against the records.
        {"MEDIUM at address 00ABh", WriteWord(5, 0xAB, 3, "MEDIUM"),
         {{kRequest, {three}}, {SendUd("07 79 " + kIdent + "2D 2C FF 03"), {"E5"}}}, PROTOCOL_OK, {}, "", "0"},
        {"ADDR at address 000Ah reads as record 0", WriteWord(5, 0x0A, 9, "ADDR"),
         {{kRequest, {Variable("01 13 2A")}}, {"68 06 06 68 53 05 51 01 7A 09 2D 16", {"E5"}}}, PROTOCOL_OK, {}, "",
         "0"},
        {"ADDR at address 1Ah reads as 1: past the one record", WriteWord(5, 0x1A, 9, "ADDR"),
         {{kRequest, {Variable("01 13 2A")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Write Data/Unit Address Error. Write Address Range = 0  ~ 0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The pause after a write's answer, on the test's clock: 0 to 2000 ms from the option, else 200.
TEST(MbusMeter, PauseAfterAWrite) {
    const struct {
        const char* option;
        uint32_t least, most;
    } kPauses[] = {{"", 200, 260}, {"5000", 200, 260}, {"-1", 200, 260}, {"0", 0, 60}, {"1500", 1500, 1560}};
    for (const auto& p : kPauses) {
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = p.option});
        ASSERT_TRUE(driver.Bound());
        ScriptExchanges(port, {{kRequest, {Variable("01 13 2A")}}, {"68 06 06 68 53 05 51 01 7A 09 2D 16", {"E5"}}});
        const uint32_t before = plat::TickCount();
        EXPECT_EQ(driver.WriteWord(5, 0, 9, "ADDR"), PROTOCOL_OK) << p.option;
        const uint32_t took = plat::TickCount() - before;
        EXPECT_GE(took, p.least) << p.option;
        EXPECT_LE(took, p.most) << p.option;
    }
}

}  // namespace
