// DONGA Hitech RPPS reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv205";

// STX, the body, the 8-bit sum of the body's bytes as two upper-case digits, ETX.
std::string Frame(const std::string& body) {
    unsigned sum = 0;
    for (uint8_t b : Hex(body)) sum += b;
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
    return "02 " + body + " '" + digits + "' 03";
}

// Status of station 3: bits 1013h in bytes 6-9, then the wider fields.
const std::string kStatusBody = "'0003A10130123004567000100020003000412345678'";
// Step 2 of station 3: the wide field 000100, then fields 0001 .. 0009.
const std::string kStep2 = Frame("'0003R0002000100000100020003000400050006000700080009'");
const std::string kAckOf3 = Frame("'0003' 06");

// Bytes [from, to) of a frame text.
std::string Slice(const std::string& frame, size_t from, size_t to) {
    Bytes b = Hex(frame);
    if (to > b.size()) to = b.size();
    return ToHex(Bytes(b.begin() + from, b.begin() + to));
}

std::vector<StoreExpect> Cells(int32_t first, std::initializer_list<double> values) {
    std::vector<StoreExpect> out;
    for (double v : values) {
        for (const StoreExpect& s : WordDwordFloat(first++, v)) out.push_back(s);
    }
    return out;
}

TEST(DongaRpps, ReadsByTable) {
    const Case cases[] = {
        {"status of station 3", Method().Station(3).Type("STS").Buffer(0), {{Frame("'0003A'"), {Frame(kStatusBody)}}},
         PROTOCOL_OK, Cells(0, {1, 0, 1, 3, 123, 4567, 1, 2, 3, 4, 12345678})},
        {"set in lower case reads the step of the start address", Method().Station(3).Type("set").Start(2).Buffer(10),
         {{Frame("'0003R0002'"), {kStep2}}}, PROTOCOL_OK, Cells(10, {100, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"an answer for another step", Method().Station(3).Type("SET").Start(4).Buffer(0),
         {{Frame("'0003R0004'"), {Frame("'0003R0005000100000100020003000400050006000700080009'")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Step No. Error. Need Step No. = 04, Received Step No. = 05"},
        {"another station", Method().Station(3).Buffer(0), {{Frame("'0003A'"), {Frame("'0004A1013'")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Station Error. Need Station = 03, Received station = 04"},
        {"a wrong sum", Method().Station(3).Buffer(0), {{Frame("'0003A'"), {"02 '0003A1013' '00' 03"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Code Error. Need BCC = C9, Received BCC = 00"},
        {"a NAK", Method().Station(3).Buffer(0), {{Frame("'0003A'"), {Frame("'0003' 15")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Velto RRPS Controller Send NAK Code. (15)"},
        {"a status answer too short for its fields", Method().Station(3).Buffer(0),
         {{Frame("'0003A'"), {Frame("'0003A1013'")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Recv Size = 13, Need Size >= 47"},
        {.name = "noise before STX, the answer in pieces",
         .call = Method().Station(3).Type("SET").Start(2).Buffer(0),
         .exchanges = {{Frame("'0003R0002'"), {"FF 03", Slice(kStep2, 0, 20), Slice(kStep2, 20, 99)}}},
         .stores = Cells(0, {100, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
         .results = {2, 2, 2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"silence", Method().Station(3), {{Frame("'0003A'")}}, PROTOCOL_TIMEOUT, {}},
        {"a station past four digits is refused unsent", Method().Station(12345), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Station = 12345, Limit = 9999"},
        {"the step is the start address's low byte: 258 reads step 2",
         Method().Station(3).Type("SET").Start(258).Buffer(10), {{Frame("'0003R0002'"), {kStep2}}}, PROTOCOL_OK,
         Cells(10, {100, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DongaRpps, WritesReadFirstByTable) {
    const std::string readStatus = Frame("'0003A'");
    const std::string readStep2 = Frame("'0003R0002'");
    const Case cases[] = {
        {"STATUS address 1 value 0 clears bit 1", WriteWord(3, 0x0001, 0, "STATUS"),
         {{readStatus, {Frame(kStatusBody)}}, {Frame("'0003S1011'"), {Frame("'0003S'")}}}, PROTOCOL_OK, {}},
        {"STATUS address 31 as a bit sets bit 13", WriteBit(3, 0x0031, 1, "status"),
         {{readStatus, {Frame(kStatusBody)}}, {Frame("'0003S3013'"), {Frame("'0003S'")}}}, PROTOCOL_OK, {}},
        {"STATUS address 10 value 5 sets bits 4-7", WriteWord(3, 0x0010, 5, "STATUS"),
         {{readStatus, {Frame(kStatusBody)}}, {Frame("'0003S1053'"), {Frame("'0003S'")}}}, PROTOCOL_OK, {}},
        {"STATUS address 10 value 12 sends the word unchanged", WriteWord(3, 0x0010, 12, "STATUS"),
         {{readStatus, {Frame(kStatusBody)}}, {Frame("'0003S1013'"), {Frame("'0003S'")}}}, PROTOCOL_OK, {}},
        // 4294967301 and -4294967291 are 5 in their low 32 bits; as written they are past 9.
        {"STATUS address 10 value 4294967301 sends the word unchanged, not field 5", WriteWord(3, 0x0010, 4294967301.0, "STATUS"),
         {{readStatus, {Frame(kStatusBody)}}, {Frame("'0003S1013'"), {Frame("'0003S'")}}}, PROTOCOL_OK, {}},
        {"STATUS address 10 value -4294967291 sends the word unchanged", WriteWord(3, 0x0010, -4294967291.0, "STATUS"),
         {{readStatus, {Frame(kStatusBody)}}, {Frame("'0003S1013'"), {Frame("'0003S'")}}}, PROTOCOL_OK, {}},
        {"STATUS address 10 NaN is refused before the status read", WriteWord(3, 0x0010, std::nan(""), "STATUS"), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"SET NaN is refused before the step read", WriteWord(3, 0x0003, std::nan(""), "SET", 2), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"SET address 0 of step 2 sends the whole step", WriteWord(3, 0, 654321, "SET", 2),
         {{readStep2, {kStep2}}, {Frame("'0003W0002654321000100020003000400050006000700080009'"), {kAckOf3}}},
         PROTOCOL_OK, {}},
        {"SET address 3 of step 2", WriteWord(3, 0x0003, 77, "SET", 2),
         {{readStep2, {kStep2}}, {Frame("'0003W0002000100000100020077000400050006000700080009'"), {kAckOf3}}},
         PROTOCOL_OK, {}},
        {"SET answered without ACK", WriteWord(3, 0x0003, 77, "SET", 2),
         {{readStep2, {kStep2}}, {Frame("'0003W0002000100000100020077000400050006000700080009'"), {Frame("'0003' 07")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Write Setting Data Receive Code Error.\nNeed Code = ACK(06h), Received Code = 07h"},
        {"a failed read sends no write frame", WriteWord(3, 0x0001, 0, "STATUS"), {{readStatus, {Frame("'0003' 15")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Velto RRPS Controller Send NAK Code. (15)"},
        {"the read unanswered", WriteWord(3, 0x0001, 0, "STATUS"), {{readStatus}}, PROTOCOL_TIMEOUT, {}},
        {"RUN", WriteWord(3, 0, 0, "RUN"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Input Error. Write Command = STATUS or SET"},
        {"STATUS address 3", WriteWord(3, 0x0003, 0, "STATUS"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Status Address Input Error. Address = 0, 1, 2, 10, 30, 31"},
        {"SET address 10", WriteWord(3, 0x0010, 0, "SET"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Setting Data Address Input Error. Address = 0 ~ 9"},
        {"SET step 10", WriteWord(3, 0, 0, "SET", 10), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Setting Data Step No. Input Error. Step No. = 0 ~ 9"},
        {"a tag with a letter is refused unsent", WriteWord(3, 0x001A, 0, "STATUS"), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"a STATUS tag above FFFFh is read whole: 10030 is no status address, not bit 12", WriteWord(3, 0x10030, 1, "STATUS"),
         {}, PROTOCOL_REPLY_REJECTED, {}, "Write Status Address Input Error. Address = 0, 1, 2, 10, 30, 31"},
        {"a seven-digit value is refused unsent", WriteWord(3, 0, 1234567, "SET", 2), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Setting Value = 1234567, Limit = 999999"},
        {"a five-digit field value is refused unsent", WriteWord(3, 0x0001, 10000, "SET", 2), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Setting Value = 10000, Limit = 9999"},
        // 4294967297 and -4294967295 are 1 in their low 32 bits, which the fields would carry as 000001 and 0001.
        {"a setting value past 32 bits is refused unsent as written", WriteWord(3, 0, 4294967297.0, "SET", 2), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Setting Value = 4294967297, Limit = 999999"},
        {"a negative setting value is refused unsent as written", WriteWord(3, 0x0001, -4294967295.0, "SET", 2), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Setting Value = -4294967295, Limit = 9999"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DongaRpps, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(3).Type("SET").Start(0x12, true).Buffer(0).Size(10));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "DONGA Hitech Velto RPPS");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[2].text, "Step Number,");
    EXPECT_EQ(title.Calls()[4].text, "read size(DONGA Hitech Velto RPPS)");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 12h");
    EXPECT_EQ(row.Calls()[4].text, " 10");
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);  // unit 9: 4 units into the cell
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
