// LS PCU inverter reads through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <string>

#include "drivers/energy/common/tests/frame_pieces.h"
#include "drivers/energy/common/tests/passed_over.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;
using energy::test::Piece;

const char* kPlugin = "pdrv172";

// "'<text><sum>'": the text and its 16-bit byte sum as four hexadecimal digits (case as asked).
std::string Summed(const std::string& text, bool upper = false) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char digits[5];
    std::snprintf(digits, sizeof digits, upper ? "%04X" : "%04x", sum & 0xFFFF);
    return "'" + text + digits + "'";
}
std::string Request(const std::string& body) { return "05 " + Summed(body) + " 04"; }
std::string Reply(const std::string& body, bool upper = false) { return "06 " + Summed(body, upper) + " 04"; }

TEST(LsPcu, Reads) {
    const Case cases[] = {
        {"power (lower case) reads 0060h, 7 words", Method().Station(1).Type("power").Buffer(10),
         {{"05 '01R006007' '01e0' 04",
           {Reply("01R00600001000200030004000500060007")}}},
         PROTOCOL_OK, Values(0, 10, {1, 2, 3, 4, 5, 6, 7})},
        {.name = "no keyword: the method's address and size, reply in pieces",
         .call = Method().Station(10).Type("X").Start(0x1A).Size(2).Buffer(0).Data(2),
         .exchanges = {{Request("0aR001a02"), {Piece(Reply("0aR001aABCDffff"), 0, 5), Piece(Reply("0aR001aABCDffff"), 5, 99)}}},
         .stores = Values(2, 0, {0xABCD, 0xFFFF}),
         .results = {2, 2, 1},
         .lineEnds = "SR"},
        {"a wrong sum is accepted with the test off", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {"06 '01R008a0012' '0000' 04"}}}, PROTOCOL_OK, Values(0, 0, {0x12})},
        {"every word of the reply is stored, more than asked too", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {Reply("01R008a00120034")}}}, PROTOCOL_OK, Values(0, 0, {0x12, 0x34})},
        {"9 to 12 bytes store nothing", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {"06 '01R008a' 04"}}}, PROTOCOL_OK, {}},
        {"garbage before ACK is dropped", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {"FF " + Reply("01R008a0012")}}}, PROTOCOL_OK, Values(0, 0, {0x12})},
        {"an upper-case echo is another request's: passed over, time-out", Method().Station(10).Type("VOLT"),
         {{Request("0aR002002"), {Reply("0AR002000010002")}}}, PROTOCOL_TIMEOUT, {}},
        {"another address's reply passed over, then this one", Method().Station(1).Type("VOLT").Buffer(0),
         {{Request("01R002002"), {Reply("01R003000010002"), Reply("01R002000030004")}}}, PROTOCOL_OK,
         Values(0, 0, {3, 4})},
        {"ENQ first is no answer", Method().Station(1).Type("VOLT"),
         {{Request("01R002002"), {Request("01R002002")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Start ACK Read Error. Recv Code = 05h, Need Code = 06h"},
        {"silence", Method().Station(1).Type("INFO"), {{Request("01R01e003")}}, PROTOCOL_TIMEOUT, {}},
        {"read size past its two digits is refused unsent", Method().Station(1).Type("X").Size(256), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Read Size = 256, Limit = 255"},
        {"address past its four digits is refused unsent", Method().Station(1).Type("X").Start(0x10000).Size(1),
         {}, PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Start Address = 65536, Limit = 65535"},
        {"station 300 goes out as its low 8 bits, 2c", Method().Station(300).Type("VOLT").Buffer(0),
         {{Request("2cR002002"), {Reply("2cR002000010002")}}}, PROTOCOL_OK, Values(0, 0, {1, 2})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another request restarts the wait with a full time-out (3 s); such replies every
// 1.5 s end the read at four time-outs (12 s).
TEST(LsPcu, AReplyOfAnotherRequestRestartsTheWait) {
    const std::string other = Reply("01R003000010002"), answer = Reply("01R002000030004");
    const Case cases[] = {
        {"the reply at 4.5 s after another at 2.5 s", Method().Station(1).Type("VOLT").Buffer(0),
         {{Request("01R002002"), {After(2500, other), After(4500, answer)}}}, PROTOCOL_OK, Values(0, 0, {3, 4})},
        {.name = "other replies every 1.5 s: a time-out at 12 s",
         .call = Method().Station(1).Type("VOLT").Buffer(0),
         .exchanges = {{Request("01R002002"), energy::test::OtherFramesThen(other, answer)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(answer).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(LsPcu, SumCheckByOption) {
    std::string long63;
    std::vector<StoreExpect> values63;
    for (int i = 0; i < 63; ++i) {
        char word[5];
        std::snprintf(word, sizeof word, "%04x", 0xff00 + i);
        long63 += word;
        values63.push_back({DATA_TYPE_WORD, i, static_cast<double>(0xFF00 + i)});
    }
    const Case cases[] = {
        {"good sum, any case", Method().Station(1).Type("FAULT").Buffer(0),
         {{Request("01R000404"), {Reply("01R00040001000200030004", true)}}}, PROTOCOL_OK, Values(0, 0, {1, 2, 3, 4}),
         "", "1"},
        {"wrong sum refused", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {"06 '01R008a0012' '0000' 04"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Error. Recv BCC = 0000, Need CRC = 026F", "1"},
        // Read with capital digits only, 026f would be 0260 and a good reply refused.
        {"a good sum in lower-case digits", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {"06 '01R008a0012' '026f' 04"}}}, PROTOCOL_OK, Values(0, 0, {0x12}), "", "1"},
        // A sum taken as 0 past 256 bytes would refuse every reply of 63 words or more.
        {"a good sum over 63 words", Method().Station(1).Type("X").Start(0x100).Size(63).Buffer(0),
         {{Request("01R01003f"), {Reply("01R0100" + long63)}}}, PROTOCOL_OK, values63, "", "1"},
        {"option 0 leaves it off", Method().Station(1).Type("TEMP").Buffer(0),
         {{Request("01R008a01"), {"06 '01R008a0012' '0000' 04"}}}, PROTOCOL_OK, Values(0, 0, {0x12}), "", "0"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(LsPcu, ReceiveLimitAndWrites) {
    const Case cases[] = {
        {"no EOT in 1024 bytes", Method().Station(1).Type("TEMP"), {{Request("01R008a01"), {"06 " + Repeat('1', 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
        {"word write: nothing sent", WriteWord(1, 0x10, 5), {}, PROTOCOL_OK, {}},
        {"bit write: nothing sent", WriteBit(1, 0x10, 1), {}, PROTOCOL_OK, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(LsPcu, TitleVersionAndView) {
    KitPort port;
    port.AddMethod(Method().Station(1).Type("VOLT").Start(0x20, true).Buffer(3).Size(2));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "LS PCU Inverter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "read Command,");
    EXPECT_EQ(title.Calls()[4].text, "read Size(LS PCU Inverter)");
    // Cells counted in average character widths plus the leading: 10 + 2 = 12 here.
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.aveCharWidth = 10;
    RecordingDraw row(metrics);
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 20h");
    EXPECT_EQ(row.Calls()[3].rect.left, (12 + 15 + 12) * 12);
    EXPECT_EQ(row.Calls()[4].rect.left, (12 + 15 + 12 + 12 + 4) * 12);
    EXPECT_EQ(row.Calls()[4].format, VL_DT_LEFT);
}

}  // namespace
