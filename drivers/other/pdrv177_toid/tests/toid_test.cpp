// PSDTech TOID system (pdrv177): record reads of the two modes with the status cell and the three
// nibble-coded values, the answer checks in their order, and the start, stop and record writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv177";

std::string Text(const std::string& s) { return ToHex(Bytes(s.begin(), s.end())); }
std::string Request(const char* body) { return Text(std::string("\x02") + body + "\x03"); }
// A data record: the 11-byte head, the values padded with blanks to 15 characters, ETX.
std::string Record(const char* head, std::string values) {
    values.resize(15, ' ');
    return Text(std::string("\x02") + head + values + "\x03");
}

using Stores = std::vector<StoreExpect>;
Stores Cells(std::initializer_list<std::pair<int32_t, double>> cells) {
    Stores out;
    for (const auto& [cell, v] : cells) {
        auto s = WordDwordFloat(cell, v);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

Method Item(int station, const char* type, int start) { return Method().Station(station).Type(type).Start(start).Buffer(10); }

TEST(Toid, Reads) {
    ASSERT_EQ(Request(" 03 ADR 1"), "02 20 30 33 20 41 44 52 20 31 03");
    const std::string autoRecord = Record(" 03 ADR 1 ", "12 1:0 ?");
    const Stores good = Cells({{10, 0}, {10, 1}, {11, 0x12}, {12, 416}, {13, 15}});
    const Case cases[] = {
        {"auto in lower case asks the automatic record", Item(3, "auto", 1), {{Request(" 03 ADR 1"), {autoRecord}}},
         PROTOCOL_OK, good},
        {"another text asks the manual record; channel 20 is 4", Item(3, "xyz", 20),
         {{Request(" 03 MDR 4"), {Record(" 03 MDR 4 ", "0 0 0")}}}, PROTOCOL_OK,
         Cells({{10, 0}, {10, 1}, {11, 0}, {12, 0}, {13, 0}})},
        {"nine characters give -1; a character past '?' counts 0", Item(3, "MANUAL", 0),
         {{Request(" 03 MDR 0"), {Record(" 03 MDR 0 ", "123456789 1A 2")}}}, PROTOCOL_OK,
         Cells({{10, 0}, {10, 1}, {11, -1}, {12, 16}, {13, 2}})},
        // The third value runs up to the ETX, which ends it: 12 is 18, where reading the ETX as a
        // value character (counting 0) would make it 120h.
        {"a value that ends at the ETX", Item(3, "AUTO", 1),
         {{Request(" 03 ADR 1"), {Record(" 03 ADR 1 ", "1234567 1234 12")}}}, PROTOCOL_OK,
         Cells({{10, 0}, {10, 1}, {11, 0x1234567}, {12, 0x1234}, {13, 0x12}})},
        {"an answer in pieces", Item(3, "AUTO", 1), {{Request(" 03 ADR 1"), {autoRecord.substr(0, 30), autoRecord.substr(30)}}},
         PROTOCOL_OK, good},
        // Two digits carry the station: 105 would ask station 05, whose every answer the station
        // check refuses; 300 would ask station 44.
        {"station 105 is refused unsent", Item(105, "AUTO", 1), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 105, Need 0 ~ 99"},
        {"station 300 is refused unsent", Item(300, "AUTO", 1), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 300, Need 0 ~ 99"},
        {"station 99 is the last the digits carry", Item(99, "AUTO", 1),
         {{Request(" 99 ADR 1"), {Record(" 99 ADR 1 ", "1 2 3")}}}, PROTOCOL_OK,
         Cells({{10, 0}, {10, 1}, {11, 1}, {12, 2}, {13, 3}})},
        {"no STX", Item(3, "AUTO", 1), {{Request(" 03 ADR 1"), {"41" + autoRecord.substr(2)}}}, PROTOCOL_DRIVER_ERROR,
         Cells({{10, 0}}), "Received STX Code Error. Need= STX(02h), Received= 41"},
        {"no ETX at the end", Item(3, "AUTO", 1), {{Request(" 03 ADR 1"), {autoRecord.substr(0, 78) + "20"}}},
         PROTOCOL_DRIVER_ERROR, Cells({{10, 0}}), "Received ETX Code Error. Need= ETX(03h), Received= 20"},
        {"silence", Item(3, "AUTO", 1), {{Request(" 03 ADR 1")}}, PROTOCOL_TIMEOUT, Cells({{10, 0}})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Toid, Writes) {
    const Case cases[] = {
        {"M_STOP sets its status cell without an answer", WriteWord(3, 0x2, 0, "M_STOP", 50), {{Request(" 03 MME 2")}},
         PROTOCOL_OK, Cells({{50, 0}, {50, 1}})},
        {"A_STOP", WriteBit(3, 0x2, 1, "a_stop", 50), {{Request(" 03 AME 2")}}, PROTOCOL_OK, Cells({{50, 0}, {50, 1}})},
        {"M_START awaits its 12 bytes", WriteWord(3, 0x1, 0, "M_START", 50),
         {{Request(" 03 MMS 1"), {Text("\x02 03 MMS 1 \x03")}}}, PROTOCOL_OK, Cells({{50, 0}, {50, 1}})},
        {"A_START; address 20 is channel 4", WriteWord(3, 0x20, 0, "A_START", 50),
         {{Request(" 03 AMS 4"), {Text("\x02 03 AMS 4 \x03")}}}, PROTOCOL_OK, Cells({{50, 0}, {50, 1}})},
        {"AUTO fetches a record after the status cell", WriteWord(3, 0x1, 0, "AUTO", 50),
         {{Request(" 03 ADR 1"), {Record(" 03 ADR 1 ", "1 2 3")}}}, PROTOCOL_OK,
         Cells({{50, 0}, {50, 1}, {51, 1}, {52, 2}, {53, 3}})},
        {"an answer of another station", WriteWord(3, 0x1, 0, "M_START", 50),
         {{Request(" 03 MMS 1"), {Text("\x02 04 MMS 1 \x03")}}}, PROTOCOL_DRIVER_ERROR, Cells({{50, 0}}),
         "Received Station Code Error. Need= 03, Received= 04"},
        {"silence", WriteWord(3, 0x1, 0, "A_START", 50), {{Request(" 03 AMS 1")}}, PROTOCOL_TIMEOUT, Cells({{50, 0}})},
        {"an unknown command is refused unsent", WriteWord(3, 0x1, 0, "STOP", 50), {}, PROTOCOL_DRIVER_ERROR, {},
         "Write Command error. Read Command = AUTO, MANUAL, \nWrite Command = M_START, M_STOP, A_START, A_STOP."},
        {"an address with a digit A-F is refused unsent", WriteWord(3, 0x1A, 0, "M_STOP", 50), {},
         PROTOCOL_BAD_ADDRESS},
        // M_STOP to station 105 would stop station 05.
        {"M_STOP to station 105 is refused unsent", WriteWord(105, 0x2, 0, "M_STOP", 50), {}, PROTOCOL_BAD_STATION, {},
         "Station Number Range Error. Station = 105, Need 0 ~ 99"},
        // All the address's digits: channel 10023, modulo 16 the digit 7.
        {"M_STOP to 10023h is channel 10023", WriteWord(3, 0x10023, 0, "M_STOP", 50), {{Request(" 03 MME 7")}},
         PROTOCOL_OK, Cells({{50, 0}, {50, 1}})},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// Start and stop commands hold the write for the option's pause (1000 ms when the option is empty),
// stop commands without awaiting an answer.
TEST(Toid, PauseAfterStartAndStop) {
    struct Step {
        const char* option;
        const char* command;
        uint32_t pause;
    };
    for (const Step& s : {Step{"", "M_STOP", 1000}, Step{"250", "A_STOP", 250}, Step{"250", "M_START", 250}}) {
        plat::ScopedFakeClock clock;
        KitPort port;
        DriverUnderTest driver(kPlugin, port, {.optionText = s.option});
        ASSERT_TRUE(driver.Bound());
        const bool start = std::string(s.command) == "M_START";
        const std::string request = Request(start ? " 03 MMS 1" : (s.command[0] == 'M' ? " 03 MME 1" : " 03 AME 1"));
        if (start) port.Device().Expect(Hex(request), std::vector<Bytes>{Hex(Text("\x02 03 MMS 1 \x03"))});
        else port.Device().Expect(Hex(request));
        const uint32_t before = clock->Tick();
        EXPECT_EQ(driver.WriteWord(3, 0x1, 0, s.command, 50), PROTOCOL_OK) << s.command;
        EXPECT_EQ(clock->Tick() - before, s.pause) << s.command;
        EXPECT_TRUE(port.Device().Done()) << s.command;
    }
}

TEST(Toid, PresentsItself) {
    const auto look = other::test::LookOf(kPlugin, Item(3, "AUTO", 1), "PSDTech TOID System", 7);
    ASSERT_EQ(look.title.size(), 1u);
    EXPECT_EQ(look.title[0].text,
              "station,        type,       address,    buf address, read size (PSDTech TOID System)");
    ASSERT_EQ(look.row.size(), 5u);
    EXPECT_EQ(look.row[1].text, "AUTO");
    // Station "%3d" at x, the others 10 units apart; a start address written in hexadecimal so.
    const auto hex = other::test::LookOf(kPlugin, Method().Station(3).Type("AUTO").Start(0x1F, true).Buffer(10).Size(3),
                                         "PSDTech TOID System", 7);
    ASSERT_EQ(hex.row.size(), 5u);
    const char* texts[] = {"  3", "AUTO", " 1Fh", " 10", "  3"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(hex.row[i].text, texts[i]) << i;
        EXPECT_EQ(hex.row[i].x, i * 10 * 9) << i;
    }
}

}  // namespace
