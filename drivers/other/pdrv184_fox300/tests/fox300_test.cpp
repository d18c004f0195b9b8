// DaeSung Fox-300 through the real plug-in: reads by command, setting writes, the reply checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/cards/common/tests/list_look.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/strays.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv184";

// STX, the text, ETX and the XOR of every byte before the check (or the check given).
std::string Framed(const std::string& text, int check = -1) {
    std::string hex = "02 " + ToHex(Bytes(text.begin(), text.end())) + " 03";
    if (check < 0) return WithXor(hex);
    char b[16];
    std::snprintf(b, sizeof b, " %02X", check);
    return hex + b;
}

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Fox300, ReadsByTable) {
    const std::string ts1 = Framed("01RXTS1");
    const Case cases[] = {
        {"TS1 with one decimal", Method().Station(1).Type("TS1").Buffer(3), {{ts1, {Framed("01RDTS1FF381")}}},
         PROTOCOL_OK, WordDwordFloat(3, -20.0)},
        {"decimals past 2 count as none", Method().Station(1).Type("ts1").Buffer(3),
         {{ts1, {Framed("01RDTS1FF385")}}}, PROTOCOL_OK, WordDwordFloat(3, -200.0)},
        {"TP0 stores its two status digits", Method().Station(7).Type("TP0").Buffer(0),
         {{Framed("07RXTP0"), {Framed("07RDTP000FA2A1")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 2.5) + WordDwordFloat(1, 10) + WordDwordFloat(2, 1)},
        {"HP0", Method().Station(7).Type("HP0").Buffer(0), {{Framed("07RXHP0"), {Framed("07RDHP000322f0")}}},
         PROTOCOL_OK, WordDwordFloat(0, 0.5) + WordDwordFloat(1, 15) + WordDwordFloat(2, 0)},
        {"TSG and HSD", Method().Station(2).Type("hsd").Buffer(9), {{Framed("02RXHSD"), {Framed("02RDHSD00640")}}},
         PROTOCOL_OK, WordDwordFloat(9, 100)},
        {"TSG", Method().Station(2).Type("TSG").Buffer(9), {{Framed("02RXTSG"), {Framed("02RDTSG00640")}}},
         PROTOCOL_OK, WordDwordFloat(9, 100)},
        {"any other command is sent as TP0", Method().Station(1).Type("XYZ").Buffer(0),
         {{Framed("01RXTP0"), {Framed("01RDTP0000100")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 1) + WordDwordFloat(1, 0) + WordDwordFloat(2, 0)},
        {"HSE is no command: sent as TP0", Method().Station(1).Type("HSE").Buffer(0),
         {{Framed("01RXTP0"), {Framed("01RDTP0000100")}}}, PROTOCOL_OK,
         WordDwordFloat(0, 1) + WordDwordFloat(1, 0) + WordDwordFloat(2, 0)},
        {"station 107 is 07", Method().Station(107).Type("TS1").Buffer(3),
         {{Framed("07RXTS1"), {Framed("07RDTS100050")}}}, PROTOCOL_OK, WordDwordFloat(3, 5)},
        {"the station's digits read as a number", Method().Station(7).Type("TS1").Buffer(3),
         {{Framed("07RXTS1"), {Framed(" 7RDTS100050")}}}, PROTOCOL_OK, WordDwordFloat(3, 5)},
        {.name = "bytes before STX dropped, an early ETX does not end, reply in pieces",
         .call = Method().Station(1).Type("TS1").Buffer(3),
         .exchanges = {{ts1, {"41", "02 30 03", Framed("01RDTS100050").substr(0, 9)}}},
         .result = PROTOCOL_TIMEOUT,
         .stores = {}},
        {.name = "reply in pieces",
         .call = Method().Station(1).Type("TS1").Buffer(3),
         .exchanges = {{ts1, {"41", Framed("01RDTS100050").substr(0, 15), Framed("01RDTS100050").substr(15)}}},
         .result = PROTOCOL_OK,
         .stores = WordDwordFloat(3, 5),
         .lineEnds = "SR"},
        {"other station, direction and command are passed over", Method().Station(1).Type("TS1").Buffer(3),
         {{ts1, {Framed("02RDTS100010"), Framed("01WDTS100010"), Framed("01RDTS200010"), Framed("01RDTS100050")}}},
         PROTOCOL_OK, WordDwordFloat(3, 5)},
        {"short reply", Method().Station(1).Type("TS1").Buffer(3), {{ts1, {Framed("01RDTS1001")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Need Size >= 15, Received Size = 13"},
        {"bad check", Method().Station(1).Type("TS1").Buffer(3), {{ts1, {Framed("01RDTS100050", 0x55)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received BCC Data Error. Need BCC = 15, Received BCC = 55"},
        {"silence", Method().Station(1).Type("TS1"), {{ts1, {}}}, PROTOCOL_TIMEOUT, {}},
        {"receive area full", Method().Station(1).Type("TS1"), {{ts1, {"02 " + Repeat('1', 1023)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Fox300, WritesByTable) {
    const Case cases[] = {
        {"12.5 in tenths", WriteWord(1, 0, 12.5, "TS1", 1), {{Framed("01WXTS1007D1"), {Framed("01WDTS1")}}},
         PROTOCOL_OK, {}},
        {"12.5 whole", WriteWord(1, 0, 12.5, "TS1", 0), {{Framed("01WXTS1000C0"), {Framed("01WDTS1")}}}, PROTOCOL_OK,
         {}},
        {"negative values in two's complement", WriteWord(3, 0, -2, "hs2"), {{Framed("03WXHS2FFFE0"), {Framed("03WDHS2")}}},
         PROTOCOL_OK, {}},
        {"a value that is no number is refused unsent", WriteWord(1, 0, std::nan(""), "TS1", 1), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Write Value Error. Value = nan is not a finite number."},
        {"TSG", WriteWord(3, 0, 1, "TSG"), {{Framed("03WXTSG00010"), {Framed("03WDTSGxx")}}}, PROTOCOL_OK, {}},
        {"bit write", WriteBit(3, 0, 1, "TSF"), {{Framed("03WXTSF00010"), {Framed("03WDTSF")}}}, PROTOCOL_OK, {}},
        {"another station's answer is passed over", WriteWord(1, 0, 1, "TS1"),
         {{Framed("01WXTS100010"), {Framed("02WDTS1"), Framed("01WDTS1")}}}, PROTOCOL_OK, {}},
        {"TP0 is refused unsent", WriteWord(1, 0, 1, "TP0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Error. Command = TS0 ~ TSF, TSG, HS0 ~ HSD"},
        {"HP0 is refused unsent", WriteWord(1, 0, 1, "HP0"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Write Command Error. Command = TS0 ~ TSF, TSG, HS0 ~ HSD"},
        {"short answer", WriteWord(1, 0, 1, "TS1"), {{Framed("01WXTS100010"), {Framed("01WDTS")}}},
         PROTOCOL_REPLY_REJECTED, {}, "Received Data Size Too Short. Need Size >= 10, Received Size = 9"},
        {"silence", WriteWord(1, 0, 1, "TS1"), {{Framed("01WXTS100010"), {}}}, PROTOCOL_TIMEOUT, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// A reply of another station restarts the wait's time-out (3 s here), for reads and writes alike;
// such replies every half time-out still end the wait after four time-outs, leaving the right
// reply at 12.5 s unread.
TEST(Fox300, WaitRestartsOnAnotherStation) {
    const std::string ts1 = Framed("01RXTS1"), readOk = Framed("01RDTS100050"), readOther = Framed("02RDTS100010");
    const std::string write = Framed("01WXTS100010"), writeOk = Framed("01WDTS1"), writeOther = Framed("02WDTS1");
    const Method m = Method().Station(1).Type("TS1").Buffer(3);
    const Case cases[] = {
        {"read: the right reply 2 s after another station's", m, {{ts1, {After(2500, readOther), After(4500, readOk)}}},
         PROTOCOL_OK, WordDwordFloat(3, 5)},
        {.name = "read: another station every 1.5 s ends the read at 12 s",
         .call = m,
         .exchanges = {{ts1, other::test::StraysThenReply(readOther, readOk)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(readOk).size()},
        {"write: the right answer 2 s after another station's", WriteWord(1, 0, 1, "TS1"),
         {{write, {After(2500, writeOther), After(4500, writeOk)}}}, PROTOCOL_OK},
        {.name = "write: another station every 1.5 s ends the write at 12 s",
         .call = WriteWord(1, 0, 1, "TS1"),
         .exchanges = {{write, other::test::StraysThenReply(writeOther, writeOk)}},
         .result = PROTOCOL_TIMEOUT,
         .unread = Hex(writeOk).size()},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The captions in columns of 12, 15, 12 and 12 units and 50 from there; the row's last cell 4
// units further and 54 wide.
TEST(Fox300, PresentsItselfAndItsList) {
    cards::test::ExpectListLook(kPlugin, {"DaeSung Fox-300 Series", 7,
                                          {"Station,", "read Command,", "start address,", "buf address,",
                                           "read Size(DaeSung Fox-300 Series)"},
                                          51, 101, 55, 109});
}

}  // namespace
