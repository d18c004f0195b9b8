// CIMON PLC serial driver through the real plug-in and the kit's scripted PLC.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv151";

// One frame as its bytes' text: lead, station, command, the body's length in two hexadecimal
// characters, body, the 8-bit sum of command to body as two characters, end. Worked out here,
// apart from the driver.
std::string Frame(uint8_t lead, const std::string& station, char command, const std::string& body, uint8_t end,
                  int sumDelta = 0) {
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(body.size()));
    std::string summed = std::string(1, command) + length + body;
    unsigned sum = 0;
    for (unsigned char c : summed) sum += c;
    char sumText[3];
    std::snprintf(sumText, sizeof sumText, "%02X", (sum + sumDelta) & 0xFF);
    char leadText[4], endText[4];
    std::snprintf(leadText, sizeof leadText, "%02X ", lead);
    std::snprintf(endText, sizeof endText, " %02X", end);
    return leadText + ("'" + station + summed + sumText + "'") + endText;
}
std::string Request(char command, const std::string& body, const std::string& station = "01") {
    return Frame(0x05, station, command, body, 0x04);
}
std::string Reply(char command, const std::string& data, const std::string& station = "01", int sumDelta = 0) {
    return Frame(0x02, station, command, data, 0x03, sumDelta);
}

// A reply text cut into chunks of the given sizes, the rest in a last chunk.
std::vector<ReplyChunk> Pieces(const std::string& text, std::initializer_list<size_t> sizes) {
    Bytes all = Hex(text);
    std::vector<ReplyChunk> chunks;
    size_t at = 0;
    for (size_t n : sizes) {
        chunks.emplace_back(ToHex(Bytes(all.begin() + at, all.begin() + at + n)));
        at += n;
    }
    chunks.emplace_back(ToHex(Bytes(all.begin() + at, all.end())));
    return chunks;
}

Method Read(const char* type, int32_t start, int size) {
    return Method().Station(1).Type(type).Start(start).Buffer(10).Size(size);
}

TEST(CimonSerial, FrameHelperMatchesTheWorkedExample) {
    EXPECT_EQ(Request('R', "D000010003"), "05 '01R0AD000010003BB' 04");
}

TEST(CimonSerial, ReadsByTable) {
    const Case cases[] = {
        {"D words", Read("D", 100, 3), {{"05 '01R0AD000010003BB' 04", {Reply('R', "00010002FFFF")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2, 0xFFFF})},
        {.name = "reply in pieces",
         .call = Read("D", 100, 1),
         .exchanges = {{Request('R', "D000010001"), Pieces(Reply('R', "0102"), {6, 4})}},
         .stores = Values(DATA_TYPE_WORD, 10, {0x102}),
         .results = {2, 2, 2, 1},
         .lineEnds = "SR"},
        {"lower-case type is read upper-cased", Read("z", 7, 1), {{Request('R', "Z000000701"), {Reply('R', "00AB")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {0xAB})},
        {"bit device word number then 0", Read("X", 12, 1), {{Request('R', "X0000120" "01"), {Reply('R', "8001")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {0x8001})},
        {"timer/counter word", Read("TC", 12, 1), {{Request('R', "TC000012" "01"), {Reply('R', "0010")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {0x10})},
        {"DD sent as the bit devices are", Read("DD", 3, 1), {{Request('R', "DD000030" "01"), {Reply('R', "0001")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {1})},
        {"timer points: ten bit characters each", Read("T", 5, 2),
         {{Request('r', "T0000050" "14"), {Reply('r', "1000000001" "0100000002")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {0x201, 0x002})},
        {"stored by the method's data type", Read("D", 0, 1).Data(DATA_TYPE_DWORD),
         {{Request('R', "D000000001"), {Reply('R', "FFFE")}}}, PROTOCOL_OK, Values(DATA_TYPE_DWORD, 10, {0xFFFE})},
        {"unknown type is read as M", Read("Q", 4, 1), {{Request('R', "M0000040" "01"), {Reply('R', "0003")}}},
         PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {3})},
        {"monitor frame", Read("MON", 3, 0), {{Request('Y', "3"), {Reply('Y', "3" "0001" "0002")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2})},
        {"monitor reply of another frame stores nothing", Read("MON_1", 3, 0),
         {{Request('Y', "3"), {Reply('Y', "4" "0001")}}}, PROTOCOL_OK, {}},
        {"station 0x105 goes as its low byte", Method().Station(0x105).Type("D").Start(1).Buffer(0).Size(1),
         {{Request('R', "D000000101", "05"), {Reply('R', "0009", "05")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 0, {9})},
        // The checks in their order.
        {"no STX", Read("D", 1, 1), {{Request('R', "D000000101"), {"06 '01R040009' 03"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv STX or ETX Code Error."},
        {"another station", Read("D", 1, 1), {{Request('R', "D000000101"), {Reply('R', "0009", "02")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Recv Station Error. Need Station 01, Recv Station 02."},
        {"bad sum", Read("D", 1, 1), {{Request('R', "D000000101"), {Reply('R', "0009", "01", 1)}}},
         PROTOCOL_DRIVER_ERROR, {}, "Sum Code Error. Recv Code = 80, Need Code = 7F."},
        {"device error code", Read("D", 1, 1), {{Request('R', "D000000101"), {Reply('E', "05")}}},
         PROTOCOL_DRIVER_ERROR, {}, "읽고자 하는 영역 초과. Error Code = 05."},
        {"write size error shows four digits", Read("D", 1, 1), {{Request('R', "D000000101"), {Reply('E', "0E")}}},
         PROTOCOL_DRIVER_ERROR, {}, "쓰고자하는 데이터 크기 오류. Error Code = 000E."},
        {"code 00 is a new error", Read("D", 1, 1), {{Request('R', "D000000101"), {Reply('E', "00")}}},
         PROTOCOL_DRIVER_ERROR, {}, "New Error. 사용설명서 참조. Error Code = 00."},
        {"code 11h is a new error", Read("D", 1, 1), {{Request('R', "D000000101"), {Reply('E', "11")}}},
         PROTOCOL_DRIVER_ERROR, {}, "New Error. 사용설명서 참조. Error Code = 11."},
        {"reply shorter than the words asked", Read("D", 1, 2), {{Request('R', "D000000102"), {Reply('R', "0009")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 4, Need Size = 8"},
        {"silence", Read("D", 1, 1), {{Request('R', "D000000101")}}, PROTOCOL_TIMEOUT, {}},
        {"receive limit", Read("D", 1, 1), {{Request('R', "D000000101"), {"02 " + Repeat('0', 2047)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        // Requests the one-byte count or the one-digit frame number cannot carry go nowhere.
        {"256 words", Read("D", 1, 256), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 256, Limit = 255"},
        {"26 timer points", Read("C", 1, 26), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Read Size = 26, Limit = 25"},
        {"monitor frame 16", Read("MON", 16, 1), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Monitor Frame No = 16, Limit = 15"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(CimonSerial, UnknownTypeBecomesMForGood) {
    KitPort port;
    int m = port.AddMethod(Read("q", 4, 1));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    port.Device().Expect(Hex(Request('R', "M000004001")), {Hex(Reply('R', "0003"))});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_STREQ(port.Record().readMethods[m].typeText, "M");
}

TEST(CimonSerial, WritesByTable) {
    const std::string ack = Reply('W', "");
    const Case cases[] = {
        {"word", WriteWord(1, 0x0250, 0x1234, "D"), {{Request('W', "D0000250" "01" "1234"), {ack}}}, PROTOCOL_OK, {}},
        {"lower-case keyword", WriteWord(1, 0x0250, 7, "d"), {{Request('W', "D0000250" "01" "0007"), {ack}}},
         PROTOCOL_OK, {}},
        {"word at address 100005h is word 100005", WriteWord(1, 0x100005, 7, "D"),
         {{Request('W', "D0100005" "01" "0007"), {ack}}}, PROTOCOL_OK, {}},
        {"double word: low word first", WriteWord(1, 0x10, 0x12345678, "D", 2),
         {{Request('W', "D0000010" "02" "5678" "1234"), {ack}}}, PROTOCOL_OK, {}},
        {"NaN to D is refused unsent", WriteWord(1, 0x0250, std::nan(""), "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"a monitor's frame number of infinity is refused unsent", WriteWord(1, 0x100, HUGE_VAL, "MON_D", 3), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = inf is not a finite number."},
        {"negative word", WriteWord(1, 0x10, -1, "D"), {{Request('W', "D0000010" "01" "FFFF"), {ack}}}, PROTOCOL_OK,
         {}},
        {"word keeps the low 16 bits", WriteWord(1, 0x10, 70000.7, "D"),
         {{Request('W', "D0000010" "01" "1170"), {ack}}}, PROTOCOL_OK, {}},
        {"bit device word", WriteWord(1, 0x12, 5, "M"), {{Request('W', "M0000120" "01" "0005"), {ack}}}, PROTOCOL_OK,
         {}},
        {"bit of M", WriteBit(1, 0x1235, 1, "M"), {{Request('w', "M0001235" "01" "1"), {Reply('w', "")}}},
         PROTOCOL_OK, {}},
        {"bit of M cleared", WriteBit(1, 0x0010, 0, "M"), {{Request('w', "M0000010" "01" "0"), {Reply('w', "")}}},
         PROTOCOL_OK, {}},
        {"bit of D: word read, bit set, word written", WriteBit(1, 0x1005, 1, "D"),
         {{Request('R', "D000010001"), {Reply('R', "0001")}}, {Request('W', "D0000100" "01" "0021"), {ack}}},
         PROTOCOL_OK, {}},
        {"bit of TS cleared", WriteBit(1, 0x0023, 0, "TS"),
         {{Request('R', "TS00000201"), {Reply('R', "FFFF")}}, {Request('W', "TS000002" "01" "FFF7"), {ack}}},
         PROTOCOL_OK, {}},
        {"bit pre-read silent", WriteBit(1, 0x1005, 1, "D"), {{Request('R', "D000010001")}}, PROTOCOL_TIMEOUT, {}},
        {"bit pre-read without its word", WriteBit(1, 0x1005, 1, "D"), {{Request('R', "D000010001"),
         {Reply('R', "")}}}, PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Error. Recv Size = 0, Need Size = 4"},
        {"bit pre-read refused", WriteBit(1, 0x1005, 1, "D"), {{Request('R', "D000010001"), {Reply('E', "06")}}},
         PROTOCOL_DRIVER_ERROR, {}, "잘못된 어드레스. Error Code = 06."},
        {"CPU mode run", WriteWord(1, 0, 1, "MODE"), {{Request('M', "0"), {Reply('M', "")}}}, PROTOCOL_OK, {}},
        {"CPU mode stop at address 0", WriteBit(1, 0, 0, "mode"), {{Request('M', "1"), {Reply('M', "")}}},
         PROTOCOL_OK, {}},
        {"CPU mode at another address", WriteWord(1, 3, 0, "MODE"), {{Request('M', "2"), {Reply('M', "")}}},
         PROTOCOL_OK, {}},
        {"monitor registration", WriteWord(1, 0x100, 19, "MON_D", 4),
         {{Request('X', "3" "D0" "000100" "04"), {Reply('X', "")}}}, PROTOCOL_OK, {}},
        {"monitor registration of bit words", WriteBit(1, 0x12, 1, "MON_M", 2),
         {{Request('X', "1" "M0" "000120" "02"), {Reply('X', "")}}}, PROTOCOL_OK, {}},
        {"device refuses a write", WriteWord(1, 0x10, 1, "D"), {{Request('W', "D0000010" "01" "0001"),
         {Reply('E', "0F")}}}, PROTOCOL_DRIVER_ERROR, {}, "쓰기 금지 상태임. Error Code = 0F."},
        {"write silence", WriteWord(1, 0x10, 1, "D"), {{Request('W', "D0000010" "01" "0001")}}, PROTOCOL_TIMEOUT, {}},
        {"write reply from another station", WriteWord(1, 0x10, 1, "D"),
         {{Request('W', "D0000010" "01" "0001"), {Reply('W', "", "02")}}}, PROTOCOL_DRIVER_ERROR, {},
         "Recv Station Error. Need Station 01, Recv Station 02."},
        // Refused before anything is sent.
        {"unknown keyword", WriteWord(1, 0x10, 1, "W"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = X, Y, M, L, K, F, T, C, S, D, TC, TS, CC, CS or MON_X etc."},
        {"unknown bit keyword", WriteBit(1, 0x10, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Error. Command = X, Y, M, L, K, F, T, C, S, D, TC, TS, CC, CS or MON_X etc."},
        {"monitor without a device", WriteWord(1, 0x10, 1, "MON"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Memory Monitor Command Error. Command = MON_X, MON_Y, ...MON_CC, MON_CS."},
        {"monitor of an unknown device", WriteWord(1, 0x10, 1, "MON_Q", 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "Memory Monitor Command Error. Command = MON_X, MON_Y, ...MON_CC, MON_CS."},
        {"monitor count past one byte", WriteWord(1, 0x10, 1, "MON_D", 256), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Monitor Count = 256, Limit = 255"},
        {"word address with a letter", WriteWord(1, 0x12A4, 1, "D"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 12A4h is not a decimal address"},
        {"bit address with a letter", WriteBit(1, 0x1A35, 1, "M"), {}, PROTOCOL_BAD_ADDRESS, {},
         "Write address 1A35h is not a decimal address"},
        {"word address past the field", WriteWord(1, 0x1234567, 1, "D"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Address = 1234567, Limit = 999999"},
        {"bit number past the field", WriteBit(1, 0x1000000, 1, "M"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Address = 100000, Limit = 99999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(CimonSerial, IsAVersion9DriverWithItsTitleAndNoBlockWrite) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CIMON PLC Serial(RS-232C...)");
    EXPECT_EQ(driver.MinorVersion(), 9);
    uint8_t block[4] = {};
    EXPECT_EQ(driver.WriteBlock(1, 0, block, 4, BLOCK_WRITE_BYTE), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(driver.ErrorText(), "This protocol is not supported BLOCK Write. (block_size=4, block_type=1(byte))");
}

TEST(CimonSerial, DrawsOneCaptionLineAndRowsInTenUnitSteps) {
    KitPort port;
    int plain = port.AddMethod(Method().Station(3).Type("D").Start(0x1F, true).Buffer(10).Size(2));
    Method extended = Method().Station(3).Type("extend1").Start(5).Buffer(11).Size(1);
    extended.m.extraParam[0] = 42;
    int ext = port.AddMethod(extended);
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());

    RecordingDraw title;
    driver.DrawTitle(title, 4, 8);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text,
              "station,           type,      address,   buf address,  read size, Extend Type (CIMON PLC Serial "
              "RS-232C ...)");

    RecordingDraw row;  // unit 9
    driver.DrawMethod(row, plain, 4, 8);
    const char* texts[] = {"  3", "D", " 1Fh", " 10", "  2"};
    ASSERT_EQ(row.Calls().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, 4 + i * 90);
    }
    RecordingDraw extendedRow;
    driver.DrawMethod(extendedRow, ext, 4, 8);
    ASSERT_EQ(extendedRow.Calls().size(), 6u);
    EXPECT_EQ(extendedRow.Calls()[5].text, " 42");
    EXPECT_EQ(extendedRow.Calls()[5].x, 4 + 450);
}

}  // namespace
