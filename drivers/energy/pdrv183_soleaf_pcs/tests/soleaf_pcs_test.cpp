// Soleaf PCS polls through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/energy/common/tests/frame_pieces.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using energy::test::Piece;

const char* kPlugin = "pdrv183";

// The answer to packet `packet` with the given values text: ^D, packet digit, length, id "001",
// a comma, the values, the two check digits (computed here unless given).
std::string Answer(char packet, const std::string& values, int bcc = -1) {
    const std::string tail = std::string("001,") + values;
    char length[3];
    std::snprintf(length, sizeof length, "%02d", static_cast<int>(3 + 2 + tail.size() + 2 - 5));
    const std::string checked = std::string(1, packet) + length + tail;
    if (bcc < 0) {
        unsigned sum = 0;
        for (char c : checked) {
            if (c >= '0' && c <= '9') sum += c - '0';
            if (c >= 'A' && c <= 'Z') sum += c - 'A' + 10;
        }
        bcc = static_cast<int>((sum & 0xFF) % 100);
    }
    char digits[12];
    std::snprintf(digits, sizeof digits, "%02d", bcc);
    return "'^D" + checked + digits + "'";
}


// Fields "0" .. "9", "A" .. : values 0, 1, ... (a one-letter field counts A = 10 .. Z = 35).
std::string SingleCharacterFields(int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += std::string(i ? "," : "") + static_cast<char>(i < 10 ? '0' + i : 'A' + i - 10);
    return s;
}

std::vector<double> Range(int from, int count) {
    std::vector<double> v;
    for (int i = 0; i < count; ++i) v.push_back(from + i);
    return v;
}

std::vector<StoreExpect> Words(int first, const std::vector<double>& values) {
    std::vector<StoreExpect> out;
    for (size_t i = 0; i < values.size(); ++i) {
        auto one = Values(0, first + static_cast<int>(i), {values[i]});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(SoleafPcs, Reads) {
    const Case cases[] = {
        {"station 7 st3", Method().Station(7).Type("st3").Buffer(10), {{"'^P007ST3'", {Answer('3', "12,345,A,12A")}}},
         PROTOCOL_OK, Values(0, 10, {12, 345, 10, 12})},
        // The check digits end the text the values are read from, but are no value themselves:
        // after a comma they would be stored as one more value, else they would run into the
        // last value's digits (826 here).
        {"any other text asks for MOD; check digits after a comma are no value", Method().Station(7).Type("XYZ").Buffer(0),
         {{"'^P007MOD'", {Answer('0', "5,")}}}, PROTOCOL_OK, Values(0, 0, {5})},
        {"the check digits do not run into the last value", Method().Station(1).Type("ST1").Buffer(0),
         {{"'^P001ST1'", {"'^D109001,7,826'"}}}, PROTOCOL_OK, Values(0, 0, {7, 8})},
        {.name = "answer in pieces after noise",
         .call = Method().Station(1).Type("ST1").Buffer(0),
         .exchanges = {{"'^P001ST1'", {"31 32 " + Piece(Answer('1', "7,8"), 0, 3), Piece(Answer('1', "7,8"), 3, 99)}}},
         .stores = Values(0, 0, {7, 8}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"30 values store the first 21", Method().Station(1).Type("ST2").Buffer(0),
         {{"'^P001ST2'", {Answer('2', SingleCharacterFields(30))}}}, PROTOCOL_OK, Words(0, Range(0, 21))},
        {"another packet number", Method().Station(1).Type("ST3"), {{"'^P001ST3'", {Answer('4', "1")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Packet No Error. Need No = 3, Received No = 4"},
        {"no D", Method().Station(1).Type("ST3"), {{"'^P001ST3'", {"'^Q30500112'"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Start 'D' Code Receive Error. Need Code = D, Received Code = Q"},
        {"too short", Method().Station(1).Type("ST3"), {{"'^P001ST3'", {"'^D3040011'"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Need Size > 9, Received Size = 9"},
        {"a wrong check is not tested by default", Method().Station(1).Type("ST3").Buffer(0),
         {{"'^P001ST3'", {Answer('3', "9", 99)}}}, PROTOCOL_OK, Values(0, 0, {9})},
        {"silence", Method().Station(1).Type("ST3"), {{"'^P001ST3'"}}, PROTOCOL_TIMEOUT, {}},
        {"a length field that runs on: time-out", Method().Station(1).Type("ST3"), {{"'^P001ST3'", {"'^D399001,1,2'"}}},
         PROTOCOL_TIMEOUT, {}},
        {"station cut to 8 bits", Method().Station(0x107).Type("MOD").Buffer(0), {{"'^P007MOD'", {Answer('0', "1")}}},
         PROTOCOL_OK, Values(0, 0, {1})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SoleafPcs, CheckDigitsByOption) {
    const Case cases[] = {
        {"good check", Method().Station(1).Type("ST5").Buffer(0), {{"'^P001ST5'", {Answer('5', "1,B")}}}, PROTOCOL_OK,
         Values(0, 0, {1, 11}), "", "1"},
        {"wrong check", Method().Station(1).Type("ST5").Buffer(0), {{"'^P001ST5'", {Answer('5', "1,B", 0)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Data Error. Need BCC = 27, Received BCC = 00", "1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(SoleafPcs, WritesAndView) {
    RunCase(kPlugin, {"word write: nothing sent", WriteWord(1, 0x10, 5), {}, PROTOCOL_OK, {}});
    RunCase(kPlugin, {"bit write: nothing sent", WriteBit(1, 0x10, 1), {}, PROTOCOL_OK, {}});
    KitPort port;
    port.AddMethod(Method().Station(1).Type("ST1").Start(0x20, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Soleaf PCS(Dass Tech)");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read type,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(Soleaf PCS(Dass Tech))");
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 20h");
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 9);  // unit 9: 4 units into the cell
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
