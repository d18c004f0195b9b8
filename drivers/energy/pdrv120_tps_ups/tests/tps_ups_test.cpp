// TPS UPS inquiries and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv120";

// SOH, the body and its check (FFh minus the sum) with 01h, 04h and 10h escaped, EOT.
std::string Frame(const Bytes& body, int check = -1) {
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    Bytes all = body;
    all.push_back(static_cast<uint8_t>(check < 0 ? 0xFF - sum : check));
    Bytes out{0x01};
    for (uint8_t b : all) {
        if (b == 0x01 || b == 0x04 || b == 0x10) {
            out.push_back(0x10);
            out.push_back(static_cast<uint8_t>(b + 0x10));
        } else {
            out.push_back(b);
        }
    }
    out.push_back(0x04);
    return ToHex(out);
}
std::string Frame(const std::string& hex, int check = -1) { return Frame(Hex(hex), check); }

// An answer to inquiry `letter`: SOH is added by Frame; byte 1 'A', byte 2 the letter, the text
// "TPS-UPS-3.0AB" (13 characters) and the values.
std::string Answer(char letter, const std::string& values) {
    return Frame(std::string("41 ") + ToHex({static_cast<uint8_t>(letter)}) + " 'TPS-UPS-3.0AB' " + values);
}

std::vector<StoreExpect> TextAndValues(int at, const std::vector<double>& values) {
    std::vector<StoreExpect> out;
    CellValue text;
    text.dataType = DATA_TYPE_STRING;
    text.address = at;
    text.text = "TPS-UPS-3.0AB";
    out.push_back(text);
    for (size_t i = 0; i < values.size(); ++i) {
        auto one = Values(0, at + static_cast<int>(i), {values[i]});
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

TEST(TpsUps, Inquiries) {
    std::string dWords;
    std::vector<double> dValues;
    for (int i = 0; i < 25; ++i) {
        dWords += Registers({static_cast<uint16_t>(0x100 + i)}) + " ";
        dValues.push_back(0x100 + i);
    }
    dWords += "01 02 03 04 05 12 34";
    for (double v : {1, 2, 3, 4, 5, 0x1234}) dValues.push_back(v);
    std::string escaped01s;  // 1022 escaped 01h and a DLE: 1024 bytes held once the DLE is in
    for (int i = 0; i < 1022; ++i) escaped01s += "10 11 ";
    escaped01s += "10";
    const Case cases[] = {
        {"D: 01 52 44 69 04", Method().Type("D").Buffer(10), {{"01 52 44 69 04", {Answer('D', dWords)}}}, PROTOCOL_OK,
         TextAndValues(10, dValues)},
        {"I: two words and five bytes, an escaped 04 taken as data", Method().Type("i").Buffer(0),
         {{Frame("52 49"), {Answer('I', "00 04 10 00 01 04 10 FF 07")}}}, PROTOCOL_OK,
         TextAndValues(0, {4, 0x1000, 1, 4, 0x10, 0xFF, 7})},
        {"H: every byte up to the check", Method().Type("H").Buffer(0), {{Frame("52 48"), {Answer('H', "09 08")}}},
         PROTOCOL_OK, TextAndValues(0, {9, 8})},
        {"an unknown letter reads D", Method().Type("x").Buffer(0),
         {{Frame("52 44"), {Answer('D', dWords)}}}, PROTOCOL_OK, TextAndValues(0, dValues)},
        {"another inquiry's answer is passed over", Method().Type("C").Buffer(0),
         {{Frame("52 43"), {Answer('H', "01"), Answer('C', "02")}}}, PROTOCOL_OK, TextAndValues(0, {2})},
        {"only other answers: time-out", Method().Type("C").Buffer(0),
         {{Frame("52 43"), {Answer('H', "01"), After(2500, Answer('I', "01"))}}}, PROTOCOL_TIMEOUT, {}},
        {"bad check", Method().Type("H"), {{Frame("52 48"), {Frame("41 48 00", 0x00)}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received BCC Data Code Error. Need Bcc = 76h, Received Bcc = 00h"},
        {"D answer too short for its values", Method().Type("D"), {{Frame("52 44"), {Answer('D', "00 01")}}},
         PROTOCOL_DRIVER_ERROR, {}, "Received Data Size Too Short. Recv Size = 20, Need Size >= 75"},
        {"silence", Method().Type("D"), {{Frame("52 44")}}, PROTOCOL_TIMEOUT, {}},
        {"no EOT within 1024 bytes", Method().Type("D"), {{Frame("52 44"), {"01 " + Repeat(0x55, 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        // The area counts bytes with their escapes removed: SOH, 1022 escaped bytes and a DLE
        // fill it, though 2046 bytes came.
        {"no EOT within 1024 unescaped bytes", Method().Type("D"),
         {{Frame("52 44"), {"01 " + escaped01s}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        // An EOT after the first byte marks the end, which is taken at the fifth byte.
        {"an EOT before the fifth byte ends the frame at it", Method().Type("D"),
         {{Frame("52 44"), {"01 41 04 00 00"}}}, PROTOCOL_DRIVER_ERROR, {},
         "Received BCC Data Code Error. Need Bcc = BAh, Received Bcc = 00h"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A frame that answers another request restarts the wait with a full time-out (3 s), in a read and
// in a write's confirmation wait; such frames every 1.5 s end the wait at four time-outs (12 s).
TEST(TpsUps, AFrameOfAnotherRequestRestartsTheWait) {
    using energy::test::OtherFramesThen;
    const std::string other = Answer('H', "01"), answer = Answer('C', "02");
    const Case cases[] = {
        {.name = "read: the answer at 4.5 s after another at 2.5 s",
         .call = Method().Type("C").Buffer(0),
         .exchanges = {{Frame("52 43"), {After(2500, other), After(4500, answer)}}},
         .result = PROTOCOL_OK,
         .stores = TextAndValues(0, {2}),
         .lineEnds = "SRR"},
        {.name = "read: other answers every 1.5 s, a time-out at 12 s",
         .call = Method().Type("C").Buffer(0),
         .exchanges = {{Frame("52 43"), OtherFramesThen(other, answer)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(answer).size()},
        {"write: the confirmation at 4.5 s after another frame at 2.5 s", WriteWord(0, 0, 0x1234, "A", 0x0105),
         {{Frame("'SA' 12 34 05"), {After(2500, Frame("00 58")), After(4500, Frame("00 41"))}}}, PROTOCOL_OK, {}},
        {.name = "write: other frames every 1.5 s, a time-out at 12 s",
         .call = WriteWord(0, 0, 0x1234, "A", 0x0105),
         .exchanges = {{Frame("'SA' 12 34 05"), OtherFramesThen(Frame("00 58"), Frame("00 41"))}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(Frame("00 41")).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(TpsUps, Writes) {
    const Case cases[] = {
        {"S sends 13 serial characters and does not wait", WriteWord(0, 0, 0, "S.ABCDEFGHJKLMN"),
         {{Frame("'SS' 'ABCDEFGHJKLMN'")}}, PROTOCOL_OK, {}},
        {"C unescapes its text, 17 bytes", WriteWord(0, 0, 0, "C.AB\\x41"),
         {{Frame("'SC' 'ABA' " + Repeat(0, 14)), {Frame("00 43")}}}, PROTOCOL_OK, {}},
        {"C escapes", WriteWord(0, 0, 0, "C.\\\\\\n\\r\\t\\q\\x4"),
         {{Frame("'SC' 5C 0A 0D 09 'q' " + Repeat(0, 12)), {Frame("00 43")}}}, PROTOCOL_OK, {}},
        // Only capital letters are hexadecimal digits there; any other character counts as 0.
        {"C: \\x4a gives 40h, \\x4A 4Ah", WriteWord(0, 0, 0, "C.\\x4a\\x4A"),
         {{Frame("'SC' 40 4A " + Repeat(0, 15)), {Frame("00 43")}}}, PROTOCOL_OK, {}},
        {"A: value and extra2", WriteWord(0, 0, 0x1234, "A", 0x0105),
         {{Frame("'SA' 12 34 05"), {Frame("00 58"), Frame("00 41")}}}, PROTOCOL_OK, {}},
        {"A with NaN is refused unsent", WriteWord(0, 0, std::nan(""), "A", 0x0105), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"A with +inf is refused unsent", WriteWord(0, 0, HUGE_VAL, "A"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"T: the panel's clock", WriteBit(0, 0, 0, "t"),
         {{Frame("'ST' 07 E8 01 01 00 00 00"), {Frame("00 54")}}}, PROTOCOL_OK, {}},
        {"A confirmed by byte 2 classified as A, in either case", WriteWord(0, 0, 7, "a", 0),
         {{Frame("'SA' 00 07 00"), {Frame("00 61")}}}, PROTOCOL_OK, {}},
        {"cp confirmed by RP", WriteWord(0, 0, 0, "cp"), {{Frame("'CP'"), {Frame("52 50")}}}, PROTOCOL_OK, {}},
        {"CB confirmed by CB at bytes 2-3", WriteWord(0, 0, 0, "CB"), {{Frame("'CB'"), {Frame("00 43 42")}}},
         PROTOCOL_OK, {}},
        {"no confirmation: time-out", WriteWord(0, 0, 0, "CF"), {{Frame("'CF'"), {Frame("52 50")}}},
         PROTOCOL_TIMEOUT, {}},
        {"bad check on a write", WriteWord(0, 0, 0, "CD"), {{Frame("'CD'"), {Frame("52 44", 0)}}},
         PROTOCOL_DRIVER_ERROR, {}},
        {"S without parameter", WriteWord(0, 0, 0, "S"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Serial Number Write Command Parameter Input Error. Command = S.??..."},
        {"unknown command", WriteWord(0, 0, 0, "X"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command Input Error. Command = T, S, A, C, CP, CF, CM, CD, CB"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(TpsUps, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Type("D").Start(0x1F, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "TPS UPS V3.0");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[2].text, "read address,");
    EXPECT_EQ(title.Calls()[4].text, "read size(TPS UPS V3.0)");
    EXPECT_EQ(title.Calls()[4].format, VL_DT_LEFT);
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].text, "D");
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[3].rect.left, (15 + 15 + 12) * 9);  // unit 9 (height 16, leading 2)
    EXPECT_EQ(row.Calls()[4].rect.left, (15 + 15 + 12 + 14 + 4) * 9);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
