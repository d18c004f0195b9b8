// Yamatake DCP (pdrv025): CPL frames with and without their LRC, data reads and their end codes,
// the file read chained within one read item, the data and bit writes (the read-modify-write of
// DATA), the file transfers of writes and their side text files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/project_base.h"

namespace {

using namespace vl::testkit;
using proc::testing::ProjectBase;

const char* kPlugin = "pdrv025";
const auto* const kProject = proc::testing::UseProjectBase("vl-yamatake");

// STX, address and sub-address, text, ETX, [the LRC of STX to ETX as two hexadecimal digits], CR LF.
std::string Cpl(const std::string& address, const std::string& text, bool lrc, int lrcDelta = 0) {
    std::string out = "02 '" + address + text + "' 03";
    if (lrc) {
        unsigned sum = 0x02 + 0x03;
        for (unsigned char c : address + text) sum += c;
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", (0x100 - sum + lrcDelta) & 0xFF);
        out += std::string(" '") + digits + "'";
    }
    return out + " 0D 0A";
}
std::string Request(const std::string& text) {
    const bool lrc = text.rfind("XRS", 0) == 0 || text.rfind("XWS", 0) == 0;
    return Cpl("0000", text, lrc);
}
// A data reply (with the LRC) and a file reply (without) of station 0.
std::string Data(const std::string& text, int lrcDelta = 0) { return Cpl("0000", "X" + text, true, lrcDelta); }
std::string File(const std::string& endCode, const std::string& command, const std::string& rest = "") {
    return Cpl("0000", "X" + endCode + "," + command + rest, false);
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Pdrv025, DataReads) {
    const Method words = Method().Type("D").Start(100).Size(2).Buffer(5).Data(DATA_TYPE_FLOAT);
    const Case cases[] = {
        {.name = "station 0201h: address 01, sub-address 02",
         .call = Method().Station(0x0201).Type("D").Start(100).Size(2).Buffer(5).Data(DATA_TYPE_FLOAT),
         .exchanges = {{Cpl("0102", "XRS,100W,2", true), {Cpl("0102", "X00,100,-5", true)}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_FLOAT, 5, {100, -5}),
         .noErrorText = true,
         .lineEnds = "SR"},
        {"blanks inside a value are removed; an empty field ends the values", words,
         {{Request("XRS,100W,2"), {Data("00, 1 2.5,,7")}}}, PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 5, {12.5})},
        {"the controller's end code", words, {{Request("XRS,100W,2"), {Data("03,1")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Read error. Error no = 3."},
        {"at most 149 values", Method().Type("D").Size(150),
         {{Request("XRS,0W,150"), {Data("00" + [] {
               std::string v;
               for (int i = 0; i < 150; ++i) v += ",1";
               return v;
           }())}}},
         PROTOCOL_OK, SameValues(DATA_TYPE_WORD, 0, 149, 1)},
        {"a wrong LRC", words, {{Request("XRS,100W,2"), {Data("00,1", 1)}}}, PROTOCOL_CODE_BAD, {}},
        {"another station's echo", words, {{Request("XRS,100W,2"), {Cpl("0100", "X00,1", true)}}}, PROTOCOL_CODE_BAD,
         {}},
        {"no STX", words, {{Request("XRS,100W,2"), {"00 " + Data("00,1").substr(3)}}}, PROTOCOL_CODE_BAD, {}},
        {.name = "a reply in pieces",
         .call = words,
         .exchanges = {{Request("XRS,100W,2"), {"02 '0000X00,4'", Data("00,4").substr(15)}}},
         .stores = Values(DATA_TYPE_FLOAT, 5, {4}),
         .results = {2, 2, 1}},
        {"silence", words, {{Request("XRS,100W,2")}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without CR LF", words, {{Request("XRS,100W,2"), {Repeat('0', 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv025, FileReads) {
    const Method file = Method().Type("r_file").Start(105).Size(3).Buffer(10).Data(DATA_TYPE_DWORD);
    const std::string open = Request("XFO,05,R,0");
    const std::string segment = Request("XFR,05,3");
    const std::string close = Request("XFC,05");
    const Case cases[] = {
        {.name = "open answered 50, the segment's words, close: all within the read",
         .call = file,
         .exchanges = {{open, {File("50", "FO")}},
                       {segment, {File("00", "FR", ",01,05,0064FFFF12")}},
                       {close, {File("00", "FC")}}},
         .result = PROTOCOL_OK,
         .stores = Values(DATA_TYPE_DWORD, 10, {100, 65535}),
         .lineEnds = "SRSRSR"},
        {"a segment reply without its third field stores nothing", file,
         {{open, {File("00", "FO")}}, {segment, {File("01", "FR", ",01")}}, {close, {File("00", "FC")}}}, PROTOCOL_OK,
         {}},
        {"the open refused", file, {{open, {File("99", "FO")}}}, PROTOCOL_DRIVER_ERROR, {},
         "FILE is Not Exist or FILE Open Error. (Program NO : 105, SEG : 3)"},
        {"the open echoes another command", file, {{open, {File("00", "FR")}}}, PROTOCOL_DRIVER_ERROR, {}},
        {"the segment refused: closed, then reported", file,
         {{open, {File("00", "FO")}}, {segment, {File("02", "FR")}}, {close, {File("00", "FC")}}},
         PROTOCOL_DRIVER_ERROR, {}, "FILE Data Read Error. (Program NO : 105, SEG : 3)"},
        {"the close refused", file,
         {{open, {File("00", "FO")}}, {segment, {File("00", "FR", ",1,2,0001")}}, {close, {File("07", "FC")}}},
         PROTOCOL_CODE_BAD, Values(DATA_TYPE_DWORD, 10, {1})},
        {"a file reply without ETX before CR LF", file, {{open, {"02 '0000X00,FO' 04 0D 0A"}}}, PROTOCOL_CODE_BAD, {}},
        {"the segment never answered", file, {{open, {File("00", "FO")}}, {segment}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv025, DataWrites) {
    const std::string ok = Data("00");
    const Case cases[] = {
        {"RUN: one bit without LRC", WriteBit(0, 0x0100, 1, "RUN", 3), {{Request("XWB,100,3,1"), {ok}}}, PROTOCOL_OK, {}},
        {"a bit number past 15 is bit 0", WriteBit(0, 0x0100, 1, "run", 16), {{Request("XWB,100,0,1"), {ok}}},
         PROTOCOL_OK, {}},
        {"RUN sends the bit value as the host hands it", WriteBit(0, 0x0100, 2, "RUN", 3),
         {{Request("XWB,100,3,2"), {ok}}}, PROTOCOL_OK, {}},
        {"SET writes the mask", WriteBit(0, 0x0100, 1, "SET", 3), {{Request("XWS,100W,8"), {ok}}}, PROTOCOL_OK, {}},
        {"SET 0 writes 0", WriteBit(0, 0x0100, 0, "SET", 3), {{Request("XWS,100W,0"), {ok}}}, PROTOCOL_OK, {}},
        {"DATA sets one bit of the present word", WriteBit(0, 0x0100, 1, "DATA", 1),
         {{Request("XRS,100W,1"), {Data("00,5")}}, {Request("XWS,100W,7"), {ok}}}, PROTOCOL_OK, {}},
        {"DATA clears one", WriteBit(0, 0x0100, 0, "DATA", 2),
         {{Request("XRS,100W,1"), {Data("00,7")}}, {Request("XWS,100W,3"), {ok}}}, PROTOCOL_OK, {}},
        {"DATA without the present word writes nothing", WriteBit(0, 0x0100, 1, "DATA", 2),
         {{Request("XRS,100W,1"), {Data("00")}}}, PROTOCOL_DRIVER_ERROR, {}, "Read error. The reply carries no data word."},
        {"DATA: blanks inside the read's end code are removed", WriteBit(0, 0x0100, 1, "DATA", 2),
         {{Request("XRS,100W,1"), {Data("0 3,0")}}}, PROTOCOL_DRIVER_ERROR, {}, "Read error. Error no = 3."},
        {"DATA whose read fails", WriteBit(0, 0x0100, 1, "DATA", 2), {{Request("XRS,100W,1"), {Data("21,0")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Read error. Error no = 21."},
        {"a word write of DATA", WriteWord(0x0201, 0x0100, 1234.9, "DATA"), {{Cpl("0102", "XWS,100W,1234", true),
         {Cpl("0102", "X00", true)}}}, PROTOCOL_OK, {}},
        {"RUN as a word write writes the value", WriteWord(0, 0x0100, 7, "RUN"), {{Request("XWS,100W,7"), {ok}}},
         PROTOCOL_OK, {}},
        {"SET too", WriteWord(0, 0x0100, 7, "SET"), {{Request("XWS,100W,7"), {ok}}}, PROTOCOL_OK, {}},
        {"the controller's end code", WriteWord(0, 0x0100, 7, "DATA"), {{Request("XWS,100W,7"), {Data("12")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Write error. Error no = 12."},
        {"a reply that fails its LRC", WriteWord(0, 0x0100, 7, "DATA"), {{Request("XWS,100W,7"), {Data("00", 1)}}},
         PROTOCOL_CODE_BAD, {}},
        {"silence", WriteWord(0, 0x0100, 7, "DATA"), {{Request("XWS,100W,7")}}, PROTOCOL_TIMEOUT, {}},
        {"an unknown bit command", WriteBit(0, 0x0100, 1, "GO"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Bit Write Command Error. Command = DATA, R_FILE, W_FILE, D_FILE, RUN, SET."},
        {"an unknown word command", WriteWord(0, 0x0100, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Word Write Command Error. Command = DATA, R_FILE, W_FILE, D_FILE."},
        {"a device address with a digit A-F is refused unsent", WriteWord(0, 0x00A5, 1, "DATA"), {},
         PROTOCOL_BAD_ADDRESS, {}},
        {"a device address above FFFFh is read whole", WriteWord(0, 0x10005, 7, "DATA"),
         {{Request("XWS,10005W,7"), {ok}}}, PROTOCOL_OK, {}},
        {"a DATA word that is no number is refused unsent", WriteWord(0, 0x0100, std::nan(""), "DATA"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"a SET word of +inf too", WriteWord(0, 0x0100, HUGE_VAL, "SET"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"block writes are refused", WriteBlock(0, 0, Hex("01"), BLOCK_WRITE_BYTE), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = byte)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv025, FileWrites) {
    std::filesystem::remove(ProjectBase::Scan() / "file0012.txt");
    std::ofstream(ProjectBase::Scan() / "file0034.txt", std::ios::binary) << "  100\r\n65535\r\n";
    std::string words;
    for (int i = 0; i < 32; ++i) words += "7FFF";
    words += "0000000000000000000000007FFF";
    const Case cases[] = {
        {"R_FILE of a bit write: the words into WORD memory at the address as given",
         WriteBit(0, 0x0012, 1, "R_FILE", 107),
         {{Request("XFO,07,R,0"), {File("00", "FO")}},
          {Request("XFR,07,1"), {File("00", "FR", ",1,2,00020003")}},
          {Request("XFC,07"), {File("00", "FC")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 18, {2, 3})},
        {"W_FILE of segment 1: two words from the side file, then the defaults", WriteWord(0, 0x0034, 1, "W_FILE", 9),
         {{Request("XFO,09,W,0"), {File("51", "FO")}},
          {Request("XFW,09,1,0064FFFF" + words), {File("00", "FW")}},
          {Request("XFC,09"), {File("00", "FC")}}},
         PROTOCOL_OK, {}},
        {"W_FILE of segment 0: seven words", WriteWord(0, 0x0034, 0, "W_FILE", 9),
         {{Request("XFO,09,W,0"), {File("00", "FO")}},
          {Request("XFW,09,0,0064FFFF00000000000000000000"), {File("00", "FW")}},
          {Request("XFC,09"), {File("00", "FC")}}},
         PROTOCOL_OK, {}},
        {"W_FILE whose segment is refused", WriteWord(0, 0x0034, 0, "W_FILE", 9),
         {{Request("XFO,09,W,0"), {File("00", "FO")}},
          {Request("XFW,09,0,0064FFFF00000000000000000000"), {File("05", "FW")}},
          {Request("XFC,09"), {File("00", "FC")}}},
         PROTOCOL_DRIVER_ERROR, {}, "FILE data Write Error. (Program NO : 9, SEG : 0)"},
        {"W_FILE without its side file", WriteWord(0, 0x0012, 1, "W_FILE", 9), {}, PROTOCOL_DRIVER_ERROR, {},
         "\\Flash Disk\\Drovanique\\Project\\SCAN\\file0012.txt FILE DATA File Not Exist."},
        {"R_FILE of a segment that is no number is refused unsent", WriteWord(0, 0x0012, -HUGE_VAL, "R_FILE", 7), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = -inf is not a finite number."},
        {"D_FILE", WriteWord(0, 0, 0, "D_FILE", 207), {{Request("XFD,07"), {File("00", "FD")}}}, PROTOCOL_OK, {}},
        {"D_FILE names no address: one with a digit A-F is not looked at", WriteWord(0, 0x00A5, 0, "D_FILE", 207),
         {{Request("XFD,07"), {File("00", "FD")}}}, PROTOCOL_OK, {}},
        {"D_FILE refused", WriteWord(0, 0, 0, "D_FILE", 207), {{Request("XFD,07"), {File("00", "FO")}}},
         PROTOCOL_DRIVER_ERROR, {}, "FILE Delete Error. (Program NO : 207)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv025, FileReadIntoTheSideFile) {
    const auto path = ProjectBase::Scan() / "file0056.txt";
    std::filesystem::remove(path);
    RunCase(kPlugin, {"R_FILE2 of a word write", WriteWord(0, 0x0056, 2, "R_FILE2", 3),
                      {{Request("XFO,03,R,0"), {File("00", "FO")}},
                       {Request("XFR,03,2"), {File("00", "FR", ",1,2,0001FFFF")}},
                       {Request("XFC,03"), {File("00", "FC")}}},
                      PROTOCOL_OK, {}});
    EXPECT_EQ(ReadAll(path), "    1\r\n65535\r\n");
}

TEST(Pdrv025, LoadsAsTheNewestGenerationAndDrawsOneLine) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("D").Start(0x1F, true).Buffer(3).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "YAMATAKE DCP Series(550..)");
    EXPECT_EQ(driver.MinorVersion(), 9);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (YAMATAKE DCP Series(550..))");
    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 31");  // decimal even when written in hexadecimal
    const int units[] = {0, 8, 15, 23, 33};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
}

}  // namespace
