// FREQROL 500 reads and writes through the real plug-in, bound by the real loader.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv118";

std::string Sum(const std::string& text) {
    unsigned sum = 0;
    for (unsigned char c : text) sum += c;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum & 0xFF);
    return digits;
}

// A request: ENQ, the text and its sum, the end code.
std::string Request(const std::string& text, const char* end = "0D") { return "05 '" + text + Sum(text) + "' " + end; }
// A data answer: STX, station and data, ETX, the sum, the end code.
std::string Data(const std::string& text, const char* end = "0D") {
    return "02 '" + text + "' 03 '" + Sum(text) + "' " + end;
}
const std::string kSwitchTo0 = Request("01FF100");  // the expansion value 0 written first
const std::string kAck = "06 '01' 0D";

TEST(Freqrol500, Reads) {
    const Case cases[] = {
        {.name = "code 81h sends 01, expansion 0 written first",
         .call = Method().Station(1).Start(0x81).Buffer(5),
         .exchanges = {{kSwitchTo0, {kAck}}, {Request("01011"), {Data("011234")}}},
         .result = PROTOCOL_OK,
         .stores = Values(0, 5, {0x1234}),
         .lineEnds = "SRSR"},
        {"code 80h is sent unchanged; two digits", Method().Station(1).Start(0x80).Buffer(5),
         {{kSwitchTo0, {kAck}}, {Request("01801"), {Data("01AB")}}}, PROTOCOL_OK, Values(0, 5, {0xAB})},
        {"six digits: 24 bits", Method().Station(1).Start(0x05).Buffer(5).Data(2),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {Data("01123456")}}}, PROTOCOL_OK, Values(2, 5, {0x123456})},
        {"type text 3 writes expansion 3", Method().Station(1).Type("3").Start(0x05).Buffer(5),
         {{Request("01FF103"), {kAck}}, {Request("01051"), {Data("011234")}}}, PROTOCOL_OK, Values(0, 5, {0x1234})},
        // -4294967291 is 5 in its low 32 bits; as written it is below 0.
        {"type text -4294967291 asks for expansion 0, not 5", Method().Station(1).Type("-4294967291").Start(0x05).Buffer(5),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {Data("011234")}}}, PROTOCOL_OK, Values(0, 5, {0x1234})},
        {"garbage first is dropped", Method().Station(1).Start(0x05).Buffer(5),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {"FF " + Data("011234")}}}, PROTOCOL_OK, Values(0, 5, {0x1234})},
        {"NAK 6: unknown error", Method().Station(1).Start(0x05),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {"15 '016' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Unknown (New) Error. Error Code =  6"},
        {"NAK B: instruction code", Method().Station(1).Start(0x05),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {"15 '01B' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Instruction Code Error. Error Code = 11"},
        {"station differs", Method().Station(1).Start(0x05),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {Data("021234")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station Code Error. Need= 01, Received= 02"},
        {"ACK to a read", Method().Station(1).Start(0x05), {{kSwitchTo0, {kAck}}, {Request("01051"), {kAck}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received STX Code Error. Need= STX(02h), Received= 06"},
        {"sum wrong", Method().Station(1).Start(0x05),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {"02 '011234' 03 '00' 0D"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Check Sum Error. Need = " + Sum("011234") + ", Received = 00"},
        {"one data digit is refused, not read into the ETX", Method().Station(1).Start(0x05),
         {{kSwitchTo0, {kAck}}, {Request("01051"), {Data("011")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Data Size Too Short. Need Size >= 9, Received= 08"},
        {"a refused switch sends no read", Method().Station(1).Start(0x05), {{kSwitchTo0, {"15 '01C' 0D"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Data Range Error. Error Code = 12"},
        {"silence", Method().Station(1).Start(0x05), {{kSwitchTo0, {kAck}}, {Request("01051")}}, PROTOCOL_TIMEOUT, {}},
        {"station past two digits refused unsent", Method().Station(256).Start(0x05), {}, PROTOCOL_BAD_STATION, {}},
        {"the instruction code is the start address's low 8 bits: 105h reads code 05h",
         Method().Station(1).Start(0x105).Buffer(5), {{kSwitchTo0, {kAck}}, {Request("01051"), {Data("011234")}}},
         PROTOCOL_OK, Values(0, 5, {0x1234})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Freqrol500, Options) {
    const Case cases[] = {
        {"0,2,0: no switch, CR LF, no waiting time", Method().Station(1).Start(0x05).Buffer(0),
         {{Request("0105", "0D 0A"), {Data("011234", "0D 0A")}}}, PROTOCOL_OK, Values(0, 0, {0x1234}), "", "0,2,0"},
        {"end code 0: lengths from the answer", Method().Station(1).Start(0x05).Buffer(0),
         {{Request("01051", ""), {Data("0112", ""), }}}, PROTOCOL_OK, Values(0, 0, {0x12}), "", "0,0"},
        {"end code 0: six digits", Method().Station(1).Start(0x05).Buffer(0).Data(2),
         {{Request("01051", ""), {Data("01123456", "")}}}, PROTOCOL_OK, Values(2, 0, {0x123456}), "", "0,0"},
        {"end code 7 is CR, waiting time 16 is 1", Method().Station(1).Start(0x05).Buffer(0),
         {{Request("01051"), {Data("011234")}}}, PROTOCOL_OK, Values(0, 0, {0x1234}), "", "0,7,1,16"},
        {"waiting time 15", Method().Station(1).Start(0x05).Buffer(0),
         {{Request("0105F"), {Data("011234")}}}, PROTOCOL_OK, Values(0, 0, {0x1234}), "", "0,1,1,15"},
        {"ACK after a good reply", Method().Station(1).Start(0x05).Buffer(0),
         {{Request("01051"), {Data("011234")}}, {"06 '01' 0D"}}, PROTOCOL_OK, Values(0, 0, {0x1234}), "", "0,1,1,1,1"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Freqrol500, Writes) {
    const Case cases[] = {
        {"address 0 sends code 80, four digits", WriteWord(1, 0, 0x1234), {{kSwitchTo0, {kAck}}, {Request("018011234"), {kAck}}},
         PROTOCOL_OK, {}},
        {"address 123 is code 7Bh, sent FBh; two digits", WriteWord(1, 0x123, 0x12, "", 1),
         {{kSwitchTo0, {kAck}}, {Request("01FB112"), {kAck}}}, PROTOCOL_OK, {}},
        {"six digits, expansion 9 by extra1", WriteBit(1, 0x5, 1, "9", 3),
         {{Request("01FF109"), {kAck}}, {Request("01851000001"), {kAck}}}, PROTOCOL_OK, {}},
        // 4294967301 is 5 in its low 32 bits; as written it is past 9.
        {"extra1 4294967301 asks for expansion 0, not 5", WriteWord(1, 0, 1, "4294967301"),
         {{kSwitchTo0, {kAck}}, {Request("018010001"), {kAck}}}, PROTOCOL_OK, {}},
        {"end code 0: ACK completes a write", WriteWord(1, 0, 1), {{Request("018010001", ""), {"06 '01'"}}},
         PROTOCOL_OK, {}, "", "0,0"},
        {"NAK", WriteWord(1, 0, 1), {{kSwitchTo0, {kAck}}, {Request("018010001"), {"15 '012' 0D"}}},
         PROTOCOL_REPLY_REJECTED, {}, "Sum Check Error. Error Code =  2"},
        {"no answer", WriteWord(1, 0, 1), {{kSwitchTo0, {kAck}}, {Request("018010001")}}, PROTOCOL_TIMEOUT, {}},
        {"value past two digits refused unsent", WriteWord(1, 0, 256, "", 1), {{kSwitchTo0, {kAck}}},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Write Value = 256, Limit = 255"},
        {"NaN refused before the link expansion is asked for", WriteWord(1, 0, std::nan("")), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"-inf refused unsent", WriteWord(1, 0, -HUGE_VAL, "", 3), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = -inf is not a finite number."},
        {"address with a digit A-F refused", WriteWord(1, 0x1A, 1), {}, PROTOCOL_BAD_ADDRESS, {}},
        {"an address above FFFFh is read whole: 10005 is no code, not code 5", WriteWord(1, 0x10005, 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Instruction Code = 10005, Limit = 255"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The expansion value accepted is kept for the port: a second read of the same value sends none.
TEST(Freqrol500, ExpansionKeptAcrossReads) {
    KitPort port;
    port.AddMethod(Method().Station(1).Start(0x05).Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{kSwitchTo0, {kAck}}, {Request("01051"), {Data("011234")}},
                           {Request("01051"), {Data("015678")}}});
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(0).back(), PROTOCOL_OK);
    EXPECT_EQ(port.Word(0), 0x5678);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Freqrol500, TitleVersionAndView) {
    KitPort port;
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "FREQROL 500 Series Inverter");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[4].text, "read size(MITSUBISHI FREQROL 500 Series Inverter)");
    port.AddMethod(Method().Station(1).Type("0").Start(0x1F, true).Buffer(7).Size(1));
    RecordingDraw row;
    driver.DrawMethod(row, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");
    EXPECT_EQ(row.Calls()[4].rect.left, 60 * 9);  // unit 9: the read size 4 units into its cell
}

}  // namespace
