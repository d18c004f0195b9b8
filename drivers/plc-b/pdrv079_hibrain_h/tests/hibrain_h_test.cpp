// Hibrain H series through the real plug-in and the kit's scripted PLC. Frames are built here
// with their own sum, apart from the driver.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

// The driver's helpers sit in an unnamed namespace, so the tests reach them through the plug-in
// named here and judge them by frames sent, words stored, results and error texts.
const char* kPlugin = "pdrv079";

// STX, the characters, their 8-bit sum as two hexadecimal digits, CR.
std::string Stx(const std::string& body) {
    // The sum covers the body alone. STX stays out because the driver also starts its sum at the
    // byte after the first one.
    unsigned sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    // Room for two digits and the terminating null.
    char digits[3];
    // The mask is needed because %02X sets only a minimum width. A sum of 4F6h would print three
    // digits and be cut to "4F", where the low byte "F6" is wanted. For the body "F0" the sum is
    // 46h + 30h = 76h, sent as "76".
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
    return "02 '" + body + digits + "' 0D";
}
// A poll carries no sum, so it is not built by Stx. The F is the driver's loopDigit of 15 as one
// hexadecimal digit.
std::string Poll(const std::string& station = "01") { return "05 'F" + station + "1' 0D"; }
// Two bytes are the shortest reply the driver accepts (kMinReply), and for these it acts on the
// first byte only.
const std::string kAck = "06 0D", kNak = "15 0D", kEot = "04 0D";

// The default lump equals the driver's initial four bytes FF FF 00 00. A case that sets all four
// through the option passes its own text.
std::string Link(const std::string& station = "01", const std::string& lump = "FFFF0000") {
    return Stx("F" + station + lump + "1601");
}
// The ten characters are device(2), address(6) and count(2), all hexadecimal: "0A00010004" is code
// 10 (WR), address 100h, 4 words. LUMP is fixed at its default here, so cases with other LUMP
// bytes build the command with Stx.
std::string ReadCommand(const std::string& codeAddressCount, const std::string& station = "01") {
    return Stx("F" + station + "FFFF000040" + codeAddressCount);
}
// A data frame: ten characters the driver does not examine (eight for station 256), the
// response code, two more, then the data.
std::string Data(const std::string& code, const std::string& data, bool station256 = false) {
    // With STX at index 0, ten filler characters put the response code at 11 and the data at 15,
    // where the driver reads them; eight put them at 9 and 13. An error detail is read from the
    // same place as the first data, so error cases pass it as data. The frame is 18 bytes plus the
    // data, or 16 for station 256: four words make 18 + 16 = 34.
    return Stx(std::string(station256 ? "F0000000" : "F010000000") + code + "41" + data);
}

// The buffer address is always 10, which is why expected stores and port.Word use 10. The size
// counts 16-bit words, for bit devices too.
Method Read(const char* type, int32_t start, int size, int station = 1) {
    return Method().Station(station).Type(type).Start(start).Buffer(10).Size(size);
}

// The exchanges of a read whose station acknowledges the link request at once.
std::vector<Exchange> FirstRead(const std::string& command, const std::string& dataFrame,
                                const std::string& station = "01") {
    // The three exchanges match read phases 0, 1 and 2. The station goes into the link request and
    // the poll only; the command arrives finished and must already carry the same station.
    return {{Link(station), {kAck}}, {command, {kAck}}, {Poll(station), {dataFrame}}};
}

// Several rows rest on the order of checks in JudgeDataFrame: sum, response code, length. The sum
// error row is also one byte short (21 of 22) yet reports the sum. Stx("F0") is 6 bytes with a
// right sum and no room for a code, so it ends at the length check. The size limits come from the
// count byte and the receive area: 16 words of T would be 256 points, and 252 words of WR would
// need 18 + 1008 = 1026 bytes.
TEST(HibrainH, ReadsByTable) {
    const std::string wr = ReadCommand("0A00010004");
    const std::string four = Data("00", "00010002000300FF");
    // The first row lists the result of each DriverRead call: 2 after sending the link request,
    // the read command and the poll, then 1 once the data frame is stored. The other rows give
    // only the final result. In the T row, 2 words become 20h points, and 0001h reversed is 8000h.
    const Case cases[] = {
        {.name = "link request, read command, data poll, data frame",
         .call = Read("WR", 0x100, 4),
         .exchanges = FirstRead(wr, four),
         .stores = Values(DATA_TYPE_WORD, 10, {1, 2, 3, 255}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SRSRSR"},
        {"lower-case keywords", Read("wr", 0x100, 4), FirstRead(wr, four), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 3, 255})},
        {"X reads as WX", Read("X", 5, 1), FirstRead(ReadCommand("0800000501"), Data("00", "1234")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0x1234})},
        {"station 256 sends no station digits; its frame is two shorter", Read("WR", 0x100, 4, 300),
         {{Stx("FFFFF00001601"), {kAck}}, {Stx("FFFFF0000400A00010004"), {kAck}},
          {"05 'F1' 0D", {Data("00", "00010002000300FF", true)}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1, 2, 3, 255})},
        {"a bit device counts 16 points a word and reverses the bits", Read("T", 7, 2),
         FirstRead(ReadCommand("0500000720"), Data("00", "00018000")), PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0x8000, 1})},
        {"the option's LUMP bytes", Read("WR", 0x100, 1),
         {{Link("01", "01020304"), {kAck}}, {Stx("F0101020304400A00010001"), {kAck}},
          {Poll(), {Data("00", "0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {9}), "", "1,2,3,4"},
        {"a short option keeps the default LUMP", Read("WR", 0x100, 1),
         FirstRead(ReadCommand("0A00010001"), Data("00", "0009")), PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {9}), "",
         "1,2"},
        {"EOT: one more poll", Read("WR", 0x100, 1),
         {{Link(), {kAck}}, {ReadCommand("0A00010001"), {kAck}}, {Poll(), {kEot}}, {Poll(), {Data("00", "0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {9})},
        {"NAK to the read command: sent again", Read("WR", 0x100, 1),
         {{Link(), {kAck}}, {ReadCommand("0A00010001"), {kNak}}, {ReadCommand("0A00010001"), {kAck}},
          {Poll(), {Data("00", "0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {9})},
        {"six refused link requests go on to phase 1", Read("WR", 0x100, 1),
         {{Link(), {kNak}}, {Link(), {kNak}}, {Link(), {kNak}}, {Link(), {kNak}}, {Link(), {kNak}}, {Link(), {kNak}},
          {Link(), {kAck}}, {Poll(), {Data("00", "0009")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {9})},
        {"an unknown first byte", Read("WR", 0x100, 1), {{Link(), {"41 0D"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Unknown Error."},
        {"sum error", Read("WR", 0x100, 1),
         {{Link(), {kAck}}, {ReadCommand("0A00010001"), {kAck}}, {Poll(), {"02 'F010000000004100090' 0D"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Return Code CRC Error."},
        {"response code 1 with its detail", Read("WR", 0x100, 1),
         FirstRead(ReadCommand("0A00010001"), Data("01", "05")), PROTOCOL_DRIVER_ERROR, {},
         "Memory Range Error(1). Out of Range, Error code = 5"},
        {"response code 8", Read("WR", 0x100, 1), FirstRead(ReadCommand("0A00010001"), Data("08", "10")),
         PROTOCOL_DRIVER_ERROR, {}, "LUMP Station Input Error(8). Error code = 16"},
        {"another response code", Read("WR", 0x100, 1), FirstRead(ReadCommand("0A00010001"), Data("11", "")),
         PROTOCOL_DRIVER_ERROR, {}, "Hibrain Plc Receive Error(17). Error Code = 0"},
        {"a word short", Read("WR", 0x100, 2), FirstRead(ReadCommand("0A00010002"), Data("00", "0009")),
         PROTOCOL_DRIVER_ERROR, {}, "Recv Size Mismatch. Recv = 22, Require = 26"},
        {"a frame too short for its response code", Read("WR", 0x100, 1), FirstRead(ReadCommand("0A00010001"), Stx("F0")),
         PROTOCOL_DRIVER_ERROR, {}, "Recv Size Mismatch. Recv = 6, Require = 22"},
        {"silence", Read("WR", 0x100, 1), {{Link()}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Read("WR", 0x100, 1), {{Link(), {Repeat('A', 1024)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
        {"a type the PLC does not have", Read("WZ", 1, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Scan.0의 READ 0번에 설정된 type [WZ]는 Hibrain 에 없는 디바이스입니다."},
        {"station 150 has no field: refused unsent", Read("WR", 1, 1, 150), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 150, Need 0 ~ 99 or 256"},
        // A write's station of -1 has no two digits either.
        {"a write to station -1: refused unsent", WriteWord(-1, 0x12, 5.0, "WR"), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = -1, Need 0 ~ 99 or 256"},
        {"16 words of a bit device do not fit the count: refused unsent", Read("T", 1, 16), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Read Size = 16, Limit = 15"},
        {"a reply past the receive area: refused unsent", Read("WR", 1, 252), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 252, Limit = 251"},
    };
    // A row with an empty exchange list expects the driver to refuse before it sends anything.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// One port and one driver serve all the reads here, because stationReady and readPhase live in the
// driver's state for the port. The order of the reads matters: each relies on what the one before
// left behind.
TEST(HibrainH, StationReadinessAndPhasesCarryOverReads) {
    plat::ScopedFakeClock clock;
    KitPort port(0);
    const int m = port.AddMethod(Read("WR", 0x100, 1));
    // The same address flagged as written in hexadecimal. It is used only for the drawing check
    // below.
    const int writtenInHex = port.AddMethod(Read("WR", 0x100, 1).Start(0x100, true));
    DriverUnderTest driver(kPlugin, port);
    // Everything below calls into the plug-in, so the test stops here if it did not bind.
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "HIBRAIN H Series");
    EXPECT_EQ(driver.MinorVersion(), 7);
    const std::string command = ReadCommand("0A00010001");

    ScriptExchanges(port, FirstRead(command, Data("00", "0009")));
    // Read returns the results of the whole sequence of calls; the last one is the outcome, after
    // the 2s of the frames sent.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    // The station is ready: no link request; response code 2 makes it unready again.
    ScriptExchanges(port, {{command, {kAck}}, {Poll(), {Data("02", "0008")}}});
    // Code 2 clears stationReady but is not an error: the frame still passes the length check, so
    // the read succeeds and its word 8 is stored.
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 8);
    // A time-out after the poll starts the next read from the link request.
    ScriptExchanges(port, {{Link(), {kAck}}, {command, {kAck}}, {Poll()}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_TIMEOUT);
    // The time-out set readPhase back to 0 but left stationReady at 1 from the acknowledged link
    // request, so this read opens with the read command. Had the phase stayed at 2, the driver
    // would only have listened and sent nothing.
    ScriptExchanges(port, {{command, {kAck}}, {Poll(), {Data("00", "0007")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(10), 7);
    // A scripted exchange left over would mean that a read sent fewer frames than expected.
    EXPECT_TRUE(port.Device().Done()) << ::testing::PrintToString(port.Device().Leftovers());

    RecordingDraw draw;
    driver.DrawTitle(draw);
    driver.DrawMethod(draw, writtenInHex, 100, 0);
    // One call for the title and five for the row's columns. The assertion guards the indexing
    // below; index 3 is the address, after title, station and type.
    ASSERT_EQ(draw.Calls().size(), 6u);
    EXPECT_EQ(draw.Calls()[0].text,
              "station, type, address, buf address, read size (HIBRAIN SAMSUNG/HITACHI H Series PLC)");
    EXPECT_EQ(draw.Calls()[3].text, "256");  // written as 100h, shown in decimal
}

// A write command: code, address, count, value.
std::string Write(const std::string& fields, const std::string& station = "01") {
    // The fields are code(2), address(6), count(2) and value, two digits for a bit and four for a
    // word: "0000100F01FF" is code 0, address 100Fh, count 1, value FFh.
    return Stx("F" + station + "FFFF000042" + fields);
}
// Response code 0 and no data make 18 bytes, exactly the length a write requires of its data
// frame.
const std::string kAccepted = Data("00", "");

// Addresses are worked out by device. For X, 1015h keeps 1000h and reads the low digits 15 as
// decimal, 0Fh, giving 100Fh. For TC, 15h is 15, plus 3 * 10000 for Extra2, so 30015 = 753Fh. T
// words go out reversed, 0005h as A000h, and 65536 + 258 wraps to 0102h.
TEST(HibrainH, WritesByTable) {
    // ACK, EOT and NAK share one retry count, which starts at 0 for each write. Four of them are
    // answered with another frame; the fifth finds the count at 4 and ends the write with "Plc
    // Write Error."
    const Case cases[] = {
        {"X bit 1015h: the low byte's digits in decimal", WriteBit(1, 0x1015, 1, "X"),
         {{Write("0000100F01FF"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"Extra2 2 adds 20000h", WriteBit(1, 0x1015, 0, "WX", 2),
         {{Write("0002100F0100"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"R bit: the address as it is", WriteBit(1, 0x1A, 1, "R", 1),
         {{Write("0201001A01FF"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"TC bit: the address in decimal, Extra2 ten thousands", WriteBit(1, 0x15, 1, "TC", 3),
         {{Write("0D00753F01FF"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"word 5 to T: count 10h and the bits reversed", WriteWord(1, 0x12, 5.0, "T"),
         {{Write("0500000C10A000"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"T bit at address 10005h: 10005 in decimal", WriteBit(1, 0x10005, 1, "T"),
         {{Write("0500271501FF"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"word to T at address 10005h: 10005 in decimal", WriteWord(1, 0x10005, 5.0, "T"),
         {{Write("05002715" "10" "A000"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"NaN to T is refused unsent", WriteWord(1, 0x12, std::nan(""), "T"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"infinity to M is refused unsent", WriteWord(1, 0x12, HUGE_VAL, "M"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"word to M as WM", WriteWord(1, 0x12, 65536 + 258, "M"), {{Write("0C000012010102"), {kEot}},
         {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"word to TC: plain value", WriteWord(1, 0x12, 5, "tc"), {{Write("0D00000C010005"), {kAck}},
         {Poll(), {kAccepted}}}, PROTOCOL_OK, {}},
        {"station 256", WriteWord(999, 1, 1, "WR"),
         {{Stx("FFFFF000042" "0A000001010001"), {kAck}}, {"05 'F1' 0D", {Data("00", "", true)}}}, PROTOCOL_OK, {}},
        {"NAK: the write command again", WriteWord(1, 1, 1, "WR"),
         {{Write("0A000001010001"), {kNak}}, {Write("0A000001010001"), {kAck}}, {Poll(), {kAccepted}}}, PROTOCOL_OK,
         {}},
        {"ACK five times: refused after the fourth poll", WriteWord(1, 1, 1, "WR"),
         {{Write("0A000001010001"), {kAck}}, {Poll(), {kAck}}, {Poll(), {kAck}}, {Poll(), {kAck}}, {Poll(), {kAck}}},
         PROTOCOL_DRIVER_ERROR, {}, "Plc Write Error."},
        {"an unexpected first byte", WriteWord(1, 1, 1, "WR"), {{Write("0A000001010001"), {"41 0D"}}},
         PROTOCOL_DRIVER_ERROR, {}, "Plc Write Error."},
        {"a refused write", WriteWord(1, 1, 1, "WR"), {{Write("0A000001010001"), {kAck}}, {Poll(), {Data("01", "03")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Memory Range Error(1). Out of Range, Error code = 3"},
        {"an accepted frame of the wrong length", WriteWord(1, 1, 1, "WR"),
         {{Write("0A000001010001"), {kAck}}, {Poll(), {Data("00", "0000")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Size Mismatch. Recv = 22, Require = 18"},
        {"silence", WriteWord(1, 1, 1, "WR"), {{Write("0A000001010001")}}, PROTOCOL_TIMEOUT, {}},
        {"a device the PLC does not have", WriteWord(1, 1, 1, "Q"), {}, PROTOCOL_DRIVER_ERROR, {},
         "type [Q]는 Hibrain 에 없는 디바이스입니다."},
        {"a decimal address with a letter is refused unsent", WriteBit(1, 0x101A, 1, "X"), {}, PROTOCOL_BAD_ADDRESS,
         {}, "Write Address Error. Address = 001A is not a decimal device number."},
        {"an address past six digits is refused unsent", WriteBit(1, 0xFFFF15, 1, "X", 9), {}, PROTOCOL_SIZE_TOO_BIG,
         {}},
        {"station 150 is refused unsent", WriteWord(150, 1, 1, "WR"), {}, PROTOCOL_BAD_STATION, {}},
    };
    // Expected stores are empty in these rows, since a write only judges the data frame and puts
    // no words into the port's buffer.
    for (const Case& c : cases) RunCase(kPlugin, c);
}

}  // namespace
