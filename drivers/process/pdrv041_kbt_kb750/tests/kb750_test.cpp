// KBT KB-750 (pdrv041): parameter reads by mnemonic with their value layouts, the reply checks in
// their order with the device's error texts, the BCC option, and writes of every value form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/process/common/tests/row_look.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv041";

// STX, the text (' is a blank here too), ETX and, unless off, the XOR of them all.
std::string Frame(const std::string& text, bool bcc = true) {
    const std::string body = "02 '" + text + "' 03";
    return bcc ? WithXor(body) : body;
}
// A reply of station 01 with ACK: the command echo and the value field.
std::string Ack(const std::string& command, const std::string& value, bool bcc = true) {
    return Frame("01' 06 '" + command + value, bcc);
}
std::string Nak(char number) { return Frame(std::string("01' 15 '") + number); }

// The value as WORD, DWORD and FLOAT, then the field's characters as text.
std::vector<StoreExpect> Value(int32_t a, int32_t v, const std::string& field) {
    std::vector<StoreExpect> s = WordDwordFloat(a, v);
    s[0].number = static_cast<uint16_t>(v);
    s[1].number = static_cast<uint32_t>(v);
    s.push_back({DATA_TYPE_STRING, a, 0, field});
    return s;
}

TEST(Pdrv041, Reads) {
    const Method sv1 = Method().Station(1).Type("SV1").Buffer(10);
    const std::string request = Frame("01RSV1");
    const Case cases[] = {
        {.name = "SV1 at station 1: the request of the manual",
         .call = sv1,
         .exchanges = {{"02 '01RSV1' 03 66", {Ack("SV1", "00250")}}},
         .result = PROTOCOL_OK,
         .stores = Value(10, 250, "00250"),
         .lineEnds = "SR"},
        {"a text outside the table reads PV1", Method().Station(1).Type("XYZ").Buffer(2),
         {{Frame("01RPV1"), {Ack("PV1", "01234")}}}, PROTOCOL_OK, Value(2, 1234, "01234")},
        {"an empty type text reads PV1", Method().Station(1).Type(""), {{Frame("01RPV1"), {Ack("PV1", "00001")}}},
         PROTOCOL_OK, Value(0, 1, "00001")},
        {"a two-letter mnemonic after a blank", Method().Station(1).Type("dp"),
         {{Frame("01R DP"), {Ack(" DP", "00001")}}}, PROTOCOL_OK, Value(0, 1, "00001")},
        {"a negative value", sv1, {{request, {Ack("SV1", " -123")}}}, PROTOCOL_OK, Value(10, -123, " -123")},
        {"a low value reads 0", sv1, {{request, {Ack("SV1", "LLLLL")}}}, PROTOCOL_OK, Value(10, 0, "LLLLL")},
        {"a low value reads -1 by the option", sv1, {{request, {Ack("SV1", "LLLLL")}}}, PROTOCOL_OK,
         Value(10, -1, "LLLLL"), "", "1,1"},
        {"a program parameter's name: three blanks and DP", Method().Station(1).Type("PR3").Buffer(4),
         {{Frame("01RPR3"), {Ack("PR3", "   DP")}}}, PROTOCOL_OK, Value(4, 7, "   DP")},
        {"a program parameter of three letters", Method().Station(1).Type("PR9").Buffer(4),
         {{Frame("01RPR9"), {Ack("PR9", "  SV2")}}}, PROTOCOL_OK, Value(4, 57, "  SV2")},
        {"a program parameter set OFF", Method().Station(1).Type("PR3").Buffer(4),
         {{Frame("01RPR3"), {Ack("PR3", "  OFF")}}}, PROTOCOL_OK, Value(4, 0, "  OFF")},
        {"OM1 in hexadecimal", Method().Station(1).Type("OM1").Buffer(4), {{Frame("01ROM1"), {Ack("OM1", " 01FF")}}},
         PROTOCOL_OK, Value(4, 511, " 01FF")},
        {.name = "COM as four values",
         .call = Method().Station(1).Type("COM").Buffer(4),
         .exchanges = {{Frame("01RCOM"), {Ack("COM", " B8E1")}}},
         .result = PROTOCOL_OK,
         .stores = [] {
             std::vector<StoreExpect> s;
             for (auto [a, v] : {std::pair{4, 1}, {5, 8}, {6, 2}, {7, 1}})
                 for (auto& e : WordDwordFloat(a, v)) s.push_back(e);
             s.push_back({DATA_TYPE_STRING, 4, 0, " B8E1"});
             return s;
         }()},
        {"station modulo 100", Method().Station(101).Type("SV1").Buffer(10), {{request, {Ack("SV1", "00001")}}},
         PROTOCOL_OK, Value(10, 1, "00001")},
        {"without the BCC a reply ends at its ETX", sv1, {{Frame("01RSV1", false), {Ack("SV1", "00007", false)}}},
         PROTOCOL_OK, Value(10, 7, "00007"), "", "0"},
        {"bytes before STX are dropped", sv1, {{request, {"0A 41 " + Ack("SV1", "00002")}}}, PROTOCOL_OK,
         Value(10, 2, "00002")},
        {"a reply in pieces", sv1, {{request, {"02 '01' 06", "'SV100'", "'003' 03", "01"}}}, PROTOCOL_OK,
         Value(10, 3, "00003")},
        {"another station", sv1, {{request, {Frame("02' 06 'SV100001")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Station (ID) Error. Recv Station = 02, Need Station = 01"},
        {"NAK 5", sv1, {{request, {Nak('5')}}}, PROTOCOL_REPLY_REJECTED, {}, "BCC Error. Error No = 5"},
        {"NAK 0", sv1, {{request, {Nak('0')}}}, PROTOCOL_REPLY_REJECTED, {},
         "Memory Error or A/D Converter Error. Error No = 0"},
        {"NAK with a new error number", sv1, {{request, {Nak('A')}}}, PROTOCOL_REPLY_REJECTED, {},
         "Return Error Code = A(41h) - New Error : See Exception codes of manual."},
        {"neither ACK nor NAK", sv1, {{request, {Frame("01XSV100001")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received ACK Code Error. Received Code = 58(X)"},
        {"a read reply of another size", sv1, {{request, {Ack("SV1", "0001")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Read Size Mismatched. Recv Packet Size = 13, Need Packet Size = 14"},
        {"another command's reply", sv1, {{request, {Ack("SV2", "00001")}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received Command Error. Received Command = SV2, Needed Command = SV1"},
        {"a wrong BCC", sv1, {{request, {"02 '01' 06 'SV100001' 03 00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received BCC Error. Recv BCC = 00, Need BCC = 03"},
        {"with the BCC on, a reply without it runs into the time-out", sv1,
         {{request, {Ack("SV1", "00001", false)}}}, PROTOCOL_TIMEOUT, {}},
        {"silence", sv1, {{request}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without ETX", sv1, {{request, {"02 " + Repeat(0x41, 1023)}}}, PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv041, Writes) {
    const std::string ok = Frame("01' 06 '");
    const Case cases[] = {
        {"250 to SV1", WriteWord(1, 0, 250, "SV1"), {{"02 '01WSV100250' 03 54", {ok}}}, PROTOCOL_OK, {}},
        {"-1 is 65535", WriteWord(1, 0, -1, "sv1"), {{Frame("01WSV165535"), {ok}}}, PROTOCOL_OK, {}},
        {"a value that is no number is refused unsent", WriteWord(1, 0, std::nan(""), "SV1"), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Write Value Error. Value = nan is not a finite number."},
        {"+inf too", WriteWord(1, 0, HUGE_VAL, "SV1"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"a bit", WriteBit(1, 0, 1, "AT"), {{Frame("01W AT00001"), {ok}}}, PROTOCOL_OK, {}},
        {"a bit value other than 1 is sent as it is", WriteBit(1, 0, 5, "AT"), {{Frame("01W AT00005"), {ok}}},
         PROTOCOL_OK, {}},
        {"a write station its two digits cannot carry is refused unsent", WriteWord(101, 0, 250, "SV1"), {},
         PROTOCOL_BAD_STATION, {}, "Station Number Range Error. Station = 101, Need 0 ~ 99"},
        {"a program parameter's name", WriteWord(1, 0, 0, "PR2.dp"), {{Frame("01WPR2   DP"), {ok}}}, PROTOCOL_OK, {}},
        {"a program parameter of three letters", WriteWord(1, 0, 0, "PR2.sv2"), {{Frame("01WPR2  SV2"), {ok}}},
         PROTOCOL_OK, {}},
        {"a program parameter without a name is OFF", WriteWord(1, 0, 0, "PR2"), {{Frame("01WPR2  OFF"), {ok}}},
         PROTOCOL_OK, {}},
        {"a COM setting", WriteWord(1, 0, 0, "COM.b8n1"), {{Frame("01WCOM B8N1"), {ok}}}, PROTOCOL_OK, {}},
        {"COM alone is refused", WriteWord(1, 0, 0, "COM"), {}, PROTOCOL_REPLY_REJECTED, {},
         "COM Command Parameter Input Error. Command = COM.B8N1, COM.B8N2, ..."},
        {"a write-only command", WriteWord(1, 0, 1, "TST"), {{Frame("01WTST00001"), {ok}}}, PROTOCOL_OK, {}},
        {"an unknown command is sent as written", WriteWord(1, 0, 3, "XY"), {{Frame("01W XY00003"), {ok}}},
         PROTOCOL_OK, {}},
        {"a command of one character is refused", WriteWord(1, 0, 3, "X"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Error. Command = SV1,PR1~PR9,INP,PVG,PVS,PDF,DP,FU,LOC,SLH,SLL,MD,CNT,\n"
         "DIR,MV1,TUN,ATG,ATC,P1,I1,D1,T1,ARW,MH1,ML1,C1,CP1,MV2,P2,T2,MH2,ML2,PBB,C2,CP2,\n"
         "DB,E1F,E1H,E1L,E1C,E1T,E1B,E1P,CT1,E2F,E2H,E2L,E2C,E2T,E2B,E2P,CT2,DIF,DIP,SV2,COM,BPS,ADR,AWT,MOD,TMO,"
         "TMF,H/M,TSV,TIM,TST,AT,STR,..."},
        {"without the BCC", WriteWord(1, 0, 250, "SV1"), {{Frame("01WSV100250", false), {Frame("01' 06 '", false)}}},
         PROTOCOL_OK, {}, "", "0"},
        {"a write reply is not checked for size or command", WriteWord(1, 0, 250, "SV1"),
         {{Frame("01WSV100250"), {Ack("SV2", "1")}}}, PROTOCOL_OK, {}},
        {"NAK", WriteWord(1, 0, 250, "SV1"), {{Frame("01WSV100250"), {Nak('2')}}}, PROTOCOL_REPLY_REJECTED, {},
         "Read/Write Prohibited Command. Error No = 2"},
        {"silence", WriteWord(1, 0, 250, "SV1"), {{Frame("01WSV100250")}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv041, TheTypeTextIsKeptInCapitals) {
    KitPort port;
    int m = port.AddMethod(Method().Station(101).Type("sv1").Buffer(0));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    ScriptExchanges(port, {{"02 '01RSV1' 03 66", {Ack("SV1", "00250")}}});
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);
    EXPECT_STREQ(port.Record().readMethods[m].typeText, "SV1");
}

TEST(Pdrv041, TitleGenerationAndList) {
    cards::test::ExpectListLook(kPlugin, {"KBT KB-750 Series", 7,
                                          {"Station,", "read Command,", "start address,", "buf address,",
                                           "read Size(KBT KB-750 Series)"},
                                          51, 101, 55, 105});
    const auto row = proc::testing::RowOf(kPlugin, Method().Start(0x1F, true));
    ASSERT_EQ(row.calls.size(), 5u);
    EXPECT_EQ(row.calls[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
