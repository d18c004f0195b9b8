// MR-J4 servo amplifier link (pdrv123) through the real plug-in: the read commands and their reply
// forms, replies of other stations passed over, the error codes and checks, the write commands with
// their data and range refusals, stations the link cannot address.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-b/common/tests/wait_cases.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;
using plcb::test::FrameBytes;
using plcb::test::StrayEvery;

const char* kPlugin = "pdrv123";

std::string SumHex(const std::string& s) {
    unsigned sum = 0;
    for (unsigned char c : s) sum += c;
    char b[3];
    std::snprintf(b, sizeof b, "%02X", sum & 0xFF);
    return b;
}

// SOH station command STX data-number data ETX sum.
std::string Request(char station, const std::string& command, const std::string& number, const std::string& data = "") {
    const std::string summed = std::string(1, station) + command + "\x02" + number + data + "\x03";
    return "01 '" + std::string(1, station) + command + "' 02 '" + number + data + "' 03 '" + SumHex(summed) + "'";
}

// STX station code data ETX sum.
std::string Reply(char station, char code, const std::string& data, int sumDelta = 0) {
    const std::string summed = std::string(1, station) + code + data + "\x03";
    std::string sum = SumHex(summed);
    if (sumDelta) sum = sum == "00" ? "01" : "00";
    return "02 '" + std::string(1, station) + code + data + "' 03 '" + sum + "'";
}

Method Read(const char* type, int station, int start) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(1);
}

std::vector<StoreExpect> Four(int32_t cell, double v) {
    auto s = WordDwordFloat(cell, v);
    s.push_back({4, cell, v});
    return s;
}

TEST(MrJ4Servo, Reads) {
    const Case cases[] = {
        {.name = "CURR signed and scaled: -0.02, in pieces",
         .call = Read("CURR", 1, 0),
         .exchanges = {{"01 '115' 02 '00' 03 'FC'", {"02 '1A0003'", "'" + Reply('1', 'A', "0003FFFFFFFE").substr(10)}}},
         .stores = Four(10, -0.02),
         .results = {2, 2, 1}},
        {"CURR decimal digits padded with F, unsigned", Read("curr", 1, 2),
         {{Request('1', "15", "02"), {Reply('1', 'A', "0112FFF01234")}}}, PROTOCOL_OK, Four(10, 1234)},
        {"station 12 is C; G_PARA", Read("G_PARA", 12, 7), {{Request('C', "04", "01"), {Reply('C', 'A', "0005")}}},
         PROTOCOL_OK, Four(10, 5)},
        {"ALARM from 80h: scaled", Read("ALARM", 1, 0x80), {{Request('1', "01", "80"), {Reply('1', 'A', "0030000004D2")}}},
         PROTOCOL_OK, Four(10, 12.34)},
        {"ALARM below 80h: two texts", Read("ALARM", 1, 0x10),
         {{Request('1', "01", "10"), {Reply('1', 'A', "00AL.16OVERLOAD1")}}}, PROTOCOL_OK,
         {{3, 10, 0, "AL.16"}, {3, 11, 0, "OVERLOAD1"}}},
        {"type 8 is ABB", Read("8", 1, 3), {{Request('1', "08", "03"), {Reply('1', 'A', "ABCDEFGHIXYZ")}}}, PROTOCOL_OK,
         {{3, 10, 0, "ABCDEFGHI"}}},
        {"IO: two words", Read("IO", 1, 0), {{Request('1', "12", "00"), {Reply('1', 'A', "00010002")}}}, PROTOCOL_OK,
         [] {
             auto s = Four(10, 1);
             for (auto& v : Four(11, 2)) s.push_back(v);
             return s;
         }()},
        {"HIGH signed 32 bits", Read("HIGH", 1, 0), {{Request('1', "16", "00"), {Reply('1', 'A', "FFFFFFFE")}}},
         PROTOCOL_OK, {{0, 10, 0xFFFE}, {2, 10, 0xFFFFFFFE}, {1, 10, -2}, {4, 10, -2}}},
        {"H_ALM 20h: 32 bits", Read("H_ALM", 1, 0x20), {{Request('1', "33", "20"), {Reply('1', 'A', "00012345")}}},
         PROTOCOL_OK, Four(10, 0x12345)},
        {"bytes before STX are skipped", Read("WRITE", 1, 0), {{Request('1', "09", "00"), {"55 66 " + Reply('1', 'A', "0007")}}},
         PROTOCOL_OK, Four(10, 7)},
        {"another station's reply is passed over", Read("WRITE", 1, 0),
         {{Request('1', "09", "00"), {Reply('2', 'A', "0009") + " " + Reply('1', 'A', "0007")}}}, PROTOCOL_OK,
         Four(10, 7)},
        {"another station's reply restarts the response timer", Read("WRITE", 1, 0),
         {{Request('1', "09", "00"), {After(2500, Reply('2', 'A', "0009")), After(4500, Reply('1', 'A', "0007"))}}},
         PROTOCOL_OK, Four(10, 7)},
        {.name = "other stations' replies every half time-out: the read ends at four time-outs",
         .call = Read("WRITE", 1, 0),
         .exchanges = {{Request('1', "09", "00"), StrayEvery(1000, 1500, 10, Reply('2', 'A', "0009"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = 2 * FrameBytes(Reply('2', 'A', "0009"))},
        {"servo error code E", Read("WRITE", 1, 0), {{Request('1', "09", "00"), {Reply('1', 'E', "")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Command Error and Servo Normal Status. Received code = E"},
        {"servo error code b", Read("WRITE", 1, 0), {{Request('1', "09", "00"), {Reply('1', 'b', "")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Parity Error and Servo Alarm Status. Received code = b"},
        {"unknown error code", Read("WRITE", 1, 0), {{Request('1', "09", "00"), {Reply('1', 'Z', "")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Unknown error code Received. Received code = Z"},
        {"a bad sum", Read("WRITE", 1, 0), {{Request('1', "09", "00"), {Reply('1', 'A', "0007", 1)}}},
         PROTOCOL_REPLY_REJECTED},
        {"a reply of another length", Read("WRITE", 1, 0), {{Request('1', "09", "00"), {Reply('1', 'A', "000007")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Mismatched. Needed Size = 10, Received Size = 12"},
        {"silence", Read("WRITE", 1, 0), {{Request('1', "09", "00")}}, PROTOCOL_TIMEOUT},
        {"station 40 is refused unsent", Read("CURR", 40, 0), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(MrJ4Servo, Writes) {
    const std::string ok = Reply('1', 'A', "");
    const Case cases[] = {
        {"T_STO 2 sends CLR", WriteWord(1, 0, 2, "T_STO"), {{Request('1', "A0", "41", "CLR "), {ok}}}, PROTOCOL_OK},
        {"T_STO 3 is out of range", WriteWord(1, 0, 3, "T_STO"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write setting range Error. Range : 0 = stop, 1 = go, 2 = clear"},
        {"PARA -1.5, one decimal, to parameter 12", WriteWord(1, 0x12, -1.5, "PARA", 1),
         {{Request('1', "94", "0C", "0032FFFFFFF1"), {ok}}}, PROTOCOL_OK},
        {"PARAX is PARA; Extra2 15 gives 0 and no decimals", WriteWord(1, 0x12, 7, "parax", 15),
         {{Request('1', "94", "0C", "000000000007"), {ok}}}, PROTOCOL_OK},
        {"T_VELX is unknown", WriteWord(1, 0, 1, "T_VELX"), {}, PROTOCOL_DRIVER_ERROR},
        {"C_STS", WriteBit(1, 0, 1, "C_STS"), {{Request('1', "81", "00", "1EA5"), {ok}}}, PROTOCOL_OK},
        {"G_PARA 11", WriteWord(1, 0, 11, "G_PARA"), {{Request('1', "85", "00", "000B"), {ok}}}, PROTOCOL_OK},
        {"G_PARA 6 is out of range", WriteWord(1, 0, 6, "G_PARA"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write setting range Error. Range : 0 ~ 5 or 0Bh(11)"},
        {"IO_S -1", WriteWord(1, 0, -1, "IO_S"), {{Request('1', "92", "A0", "FFFFFFFF"), {ok}}}, PROTOCOL_OK},
        {"T_DIR 100h", WriteWord(1, 0, 256, "T_DIR"), {{Request('1', "A0", "21", "0100"), {ok}}}, PROTOCOL_OK},
        {"T_CON -1 is out of range", WriteWord(1, 0, -1, "T_CON"), {}, PROTOCOL_REPLY_REJECTED},
        {"a reply of another station is passed over", WriteWord(1, 0, 0, "MODE"),
         {{Request('1', "8B", "00", "0000"), {Reply('2', 'E', "") + " " + ok}}}, PROTOCOL_OK},
        {"an error code", WriteWord(1, 0, 0, "MODE"), {{Request('1', "8B", "00", "0000"), {Reply('1', 'f', "")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Data Number Error and Servo Alarm Status. Received code = f"},
        {"silence", WriteWord(1, 0, 0, "MODE"), {{Request('1', "8B", "00", "0000")}}, PROTOCOL_TIMEOUT},
        {"station 40 is refused unsent", WriteWord(40, 0, 0, "MODE"), {}, PROTOCOL_BAD_STATION},
        {"a data number past two digits is refused unsent", WriteWord(1, 0x300, 0, "PARA"), {}, PROTOCOL_BAD_ADDRESS},
        {"PARA at address 10012h: data number 10012 is refused unsent", WriteWord(1, 0x10012, 0, "PARA"), {},
         PROTOCOL_BAD_ADDRESS, {}, "Request Too Long. Data Number = 10012, Limit = 255"},
        {"C_STS does not read its address: one with A-F is not refused", WriteBit(1, 0x1A, 1, "C_STS"),
         {{Request('1', "81", "00", "1EA5"), {ok}}}, PROTOCOL_OK},
        {"block writes are refused", WriteBlock(1, 0, Hex("01 02"), 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Please input proper array type of array size for BLOCK Write. (block_size=2, block_type=1(byte))"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The ranges hold for the value as written: the low 16 or 32 bits the data column keeps would pass
// each of these as a setting inside the range, and the write would report success.
TEST(MrJ4Servo, ValuesPastTheirFieldAreRefusedUnsent) {
    struct Row {
        const char* command;
        double value;
        const char* range;
    };
    const Row rows[] = {
        {"G_PARA", 65547, "0 ~ 5 or 0Bh(11)"},         // low 16 bits 000B
        {"G_PARA", -65531, "0 ~ 5 or 0Bh(11)"},        // as unsigned, low 16 bits 0005
        {"MODE", 65540, "0 ~ 2 or 4"},                 // low 16 bits 0004
        {"T_VEL", 4294967301.0, "0 ~ 7FFFh(32767)"},   // as a 32-bit integer 5
        {"T_CON", 4294967301.0, "0 ~ 7FFFFFFFh"},      // as a 32-bit integer 5
        {"T_MOV", 2147483648.0, "0 ~ 7FFFFFFFh"},      // past the signed 32 bits
        {"T_DIR", 4294967297.0, "0 ~ 1, 100h or 101h"},
        {"T_STO", 4294967298.0, "0 = stop, 1 = go, 2 = clear"},
        // No finite number lies in a range: a NaN would have been taken as 0, which each holds.
        {"G_PARA", std::nan(""), "0 ~ 5 or 0Bh(11)"},
        {"MODE", std::nan(""), "0 ~ 2 or 4"},
        {"T_VEL", std::nan(""), "0 ~ 7FFFh(32767)"},
        {"T_DIR", std::nan(""), "0 ~ 1, 100h or 101h"},
        {"T_STO", std::nan(""), "0 = stop, 1 = go, 2 = clear"},
    };
    for (const Row& row : rows) {
        char name[48];
        std::snprintf(name, sizeof name, "%s %.0f", row.command, row.value);
        RunCase(kPlugin, {name, WriteWord(1, 0, row.value, row.command), {}, PROTOCOL_REPLY_REJECTED, {},
                          std::string("Write setting range Error. Range : ") + row.range});
    }
    const std::string ok = Reply('1', 'A', "");
    const Case edges[] = {
        {"G_PARA 5", WriteWord(1, 0, 5, "G_PARA"), {{Request('1', "85", "00", "0005"), {ok}}}, PROTOCOL_OK},
        {"MODE 4", WriteWord(1, 0, 4, "MODE"), {{Request('1', "8B", "00", "0004"), {ok}}}, PROTOCOL_OK},
        {"T_VEL 7FFFh", WriteWord(1, 0, 32767, "T_VEL"), {{Request('1', "A0", "10", "7FFF"), {ok}}}, PROTOCOL_OK},
        {"T_CON 7FFFFFFFh", WriteWord(1, 0, 2147483647.0, "T_CON"), {{Request('1', "A0", "11", "7FFFFFFF"), {ok}}},
         PROTOCOL_OK},
        {"T_DIR 101h", WriteWord(1, 0, 257, "T_DIR"), {{Request('1', "A0", "21", "0101"), {ok}}}, PROTOCOL_OK},
    };
    for (const Case& c : edges) RunCase(kPlugin, c);
    // PARA and the I/O words have no range of their own: NaN has no integer for their digits, and
    // PARA's scaled value past its eight digits is refused with the value it would have had.
    const Case unranged[] = {
        {"PARA NaN", WriteWord(1, 0x12, std::nan(""), "PARA", 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"PARA 1e20", WriteWord(1, 0x12, 1e20, "PARA"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. PARA Value = 9223372036854775807, Limit = 4294967295"},
        {"IO_I infinity", WriteWord(1, 0, HUGE_VAL, "IO_I"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : unranged) RunCase(kPlugin, c);
}

TEST(MrJ4Servo, TitleAndList) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Read("CURR", 1, 0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "MelSer I/O J4 Series");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw draw;
    driver.DrawTitle(draw);
    ASSERT_EQ(draw.Calls().size(), 5u);
    EXPECT_EQ(draw.Calls()[4].text, "Read Size(MelSer I/O J4 Series)");
    // Columns of 12, 15, 12, 12 and 50 units; the row in them, the read size from 51 to 101
    // units under its caption, not indented.
    EXPECT_EQ(draw.Calls()[4].rect.left, 51 * 9);
    EXPECT_EQ(RowOffsetsFromCaptions(driver, 0), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[4].text, "  1");
    EXPECT_EQ(row.Calls()[4].rect.left, 51 * 9);
    EXPECT_EQ(row.Calls()[4].rect.right, 101 * 9);
}

}  // namespace
