// CHINO KP series (pdrv156): block reads with the station selection kept per port, the data
// reply's sum, letter replies with their texts, and setting and command writes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv156";

// The sum of the text and ETX as two characters, low nibble first.
std::string Sum(const std::string& text) {
    unsigned sum = 0x03;
    for (char c : text) sum += static_cast<unsigned char>(c);
    const char* digits = "0123456789ABCDEF";
    return std::string{digits[sum & 0x0F], digits[(sum >> 4) & 0x0F]};
}
// STX text ETX sum CR LF.
std::string Frame(const std::string& text) { return "02 '" + text + "' 03 '" + Sum(text) + "' 0D 0A"; }
std::string Select(const char* digits) { return std::string("05 '") + digits + "' 0D 0A"; }
std::string SelectAck(const char* digits) { return std::string("06 '") + digits + "' 0D 0A"; }
std::string Letter(char c) { return "'" + std::string(1, c) + "' 0D 0A"; }

std::vector<StoreExpect> Floats(int32_t first, std::initializer_list<double> v) {
    return Values(DATA_TYPE_FLOAT, first, v);
}

TEST(Pdrv156, Reads) {
    const std::string block12 = Frame("12,3,10.5,20,30,40");
    const Case cases[] = {
        {"block 5 at station 0 needs no selection", Method().Station(0).Type("5").Buffer(4).Data(DATA_TYPE_WORD),
         {{Frame(" 1, 5,"), {Frame("5,7")}}}, PROTOCOL_OK},
        {.name = "block 12 with sub-number 3 after the selection, in pieces",
         .call = Method().Station(4).Type("12").Start(3).Buffer(10).Data(DATA_TYPE_FLOAT),
         .exchanges = {{Select("04"), {SelectAck("04")}},
                       {Frame(" 1, 3,12,3,"), {block12.substr(0, 15) + "'", "'" + block12.substr(15)}}},
         .stores = Floats(10, {10.5, 20, 30, 40}),
         .results = {2, 2, 2, 1},
         .noErrorText = true},
        {"block 1 stores six values, missing ones as 0", Method().Station(0).Type("1").Data(DATA_TYPE_FLOAT),
         {{Frame(" 1, 1,"), {Frame("1,1,2,3,4")}}}, PROTOCOL_OK, Floats(0, {1, 2, 3, 4, 0, 0})},
        {"a block without values stores nothing", Method().Station(0).Type("7"), {{Frame(" 1, 7,"), {Frame("7,1")}}},
         PROTOCOL_OK},
        {"the letter A ends a read without stores", Method().Station(0).Type("5"),
         {{Frame(" 1, 5,"), {Letter('A')}}}, PROTOCOL_OK},
        {"a letter of the device", Method().Station(0).Type("5"), {{Frame(" 1, 5,"), {Letter('F')}}},
         PROTOCOL_DRIVER_ERROR, {}, "Chino-KP returend error - (F) Format error"},
        {"an unknown letter", Method().Station(0).Type("5"), {{Frame(" 1, 5,"), {Letter('X')}}}, PROTOCOL_DRIVER_ERROR,
         {}, "Chino-KP returend error - (X) Unknown error"},
        {"a letter without CR LF", Method().Station(0).Type("5"), {{Frame(" 1, 5,"), {"'AB' 0A"}}}, PROTOCOL_CODE_BAD},
        {"a wrong sum", Method().Station(0).Type("5"), {{Frame(" 1, 5,"), {"02 '5,7' 03 '00' 0D 0A"}}},
         PROTOCOL_CODE_BAD},
        {"a short reply", Method().Station(0).Type("5"), {{Frame(" 1, 5,"), {"'12345' 0A"}}}, PROTOCOL_CODE_BAD},
        {"a selection not acknowledged", Method().Station(4).Type("5"), {{Select("04"), {"15 '04' 0D 0A"}}},
         PROTOCOL_CODE_BAD},
        {"a selection answered by a letter", Method().Station(4).Type("5"), {{Select("04"), {Letter('N')}}},
         PROTOCOL_DRIVER_ERROR, {}, "Chino-KP returend error - (N) In case of communication error"},
        {"a selection answered by A waits for data that never comes", Method().Station(4).Type("5"),
         {{Select("04"), {Letter('A')}}}, PROTOCOL_TIMEOUT},
        {"after a selection answered by A a further line is read behind the letter and refused",
         Method().Station(4).Type("5"), {{Select("04"), {Letter('A'), Letter('A')}}}, PROTOCOL_CODE_BAD},
        {"silence", Method().Station(0).Type("5"), {{Frame(" 1, 5,")}}, PROTOCOL_TIMEOUT},
        {"no LF within the receive area", Method().Station(0).Type("5"), {{Frame(" 1, 5,"), {Repeat('1', 1024)}}},
         PROTOCOL_SIZE_TOO_BIG},
        // Fields wider than the frame carries would address another block or sub-number.
        {"a sub-number past one digit", Method().Station(0).Type("12").Start(12), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Request Too Long. Sub Number = 12, Limit = 9"},
        {"a block number past two digits", Method().Station(0).Type("100"), {}, PROTOCOL_SIZE_TOO_BIG},
        {"a station past two digits", Method().Station(100).Type("5"), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// One port: the selection goes out once while the station stays selected, and again after another.
TEST(Pdrv156, SelectionKeptPerPort) {
    KitPort port;
    const int s4 = port.AddMethod(Method().Station(4).Type("5"));
    const int s5 = port.AddMethod(Method().Station(5).Type("5"));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    auto read = [&](int method, std::vector<Exchange> script) {
        ScriptExchanges(port, script);
        EXPECT_EQ(driver.Read(method).back(), PROTOCOL_OK);
        EXPECT_TRUE(port.Device().Done());
    };
    read(s4, {{Select("04"), {SelectAck("04")}}, {Frame(" 1, 5,"), {Frame("5,1")}}});
    read(s4, {{Frame(" 1, 5,"), {Frame("5,1")}}});
    read(s5, {{Select("05"), {SelectAck("05")}}, {Frame(" 1, 5,"), {Frame("5,1")}}});
    read(s4, {{Select("04"), {SelectAck("04")}}, {Frame(" 1, 5,"), {Frame("5,1")}}});
    // A write to the station selected last needs no selection either.
    ScriptExchanges(port, {{Frame(" 2, 3,1,"), {Letter('A')}}});
    EXPECT_EQ(driver.WriteWord(4, 0, 1, "3"), PROTOCOL_OK);
    EXPECT_TRUE(port.Device().Done());
}

TEST(Pdrv156, Writes) {
    const Case cases[] = {
        {"block 12 member 1 at station 0", WriteWord(0, 2, 25.5, "12", 1),
         {{Frame("12,2, ,     25.50, , ,"), {Letter('A')}}}, PROTOCOL_OK},
        {"a one-value block after the selection", WriteWord(7, 0, 3.25, "16"),
         {{Select("07"), {SelectAck("07")}}, {Frame("16,      3.25,"), {Letter('A')}}}, PROTOCOL_OK},
        {"a whole-number setting", WriteWord(0, 0, 300, "30", 0), {{Frame("30,44, ,"), {Letter('A')}}}, PROTOCOL_OK},
        {"block 35 member 1 whole, sub-number of the address", WriteWord(0, 13, 5, "35", 1),
         {{Frame("35,3, , 5, ,"), {Letter('A')}}}, PROTOCOL_OK},
        {"command 1 member 2", WriteWord(0, 0, 9, "1", 2), {{Frame(" 2, 1, , , 9,"), {Letter('A')}}}, PROTOCOL_OK},
        {"command 2", WriteBit(0, 0, 1, "2"), {{Frame(" 2, 2,1,"), {Letter('A')}}}, PROTOCOL_OK},
        {"command 3 refused by the unit", WriteWord(0, 0, 1, "3"), {{Frame(" 2, 3,1,"), {Letter('L')}}},
         PROTOCOL_DRIVER_ERROR, {}, "Chino-KP returend error - (L) In case of DB unit is not locked"},
        {"command 6 has no argument", WriteWord(0, 0, 1, "6"), {{Frame(" 2, 6,"), {Letter('A')}}}, PROTOCOL_OK},
        {"a letter reply without CR LF", WriteWord(0, 0, 1, "6"), {{Frame(" 2, 6,"), {"'A' 0A 0D"}}},
         PROTOCOL_CODE_BAD},
        {"a selection refused", WriteWord(7, 0, 1, "6"), {{Select("07"), {"15 '07' 0D 0A"}}}, PROTOCOL_CODE_BAD},
        {"no answer", WriteWord(0, 0, 1, "6"), {{Frame(" 2, 6,")}}, PROTOCOL_TIMEOUT},
        {"a command argument past one digit", WriteWord(0, 0, 12, "4"), {}, PROTOCOL_DRIVER_ERROR, {},
         "Setting Value Error. Value = 12 does not fit its field of 1 characters."},
        {"a command number past two digits", WriteWord(0, 0, 1, "100"), {}, PROTOCOL_SIZE_TOO_BIG},
        // Every member blank would set nothing, and the unit would still answer 'A'.
        {"block 12 member 7 names no member: refused unsent", WriteWord(0, 2, 25.5, "12", 7), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Member Number = 7, Limit = 3"},
        {"block 12 member 4 names no member: refused unsent", WriteWord(0, 2, 25.5, "12", 4), {}, PROTOCOL_SIZE_TOO_BIG,
         {}, "Request Too Long. Member Number = 4, Limit = 3"},
        {"command 1 member 3 names no member: refused unsent, no selection", WriteWord(7, 0, 9, "1", 3), {},
         PROTOCOL_SIZE_TOO_BIG, {}, "Request Too Long. Member Number = 3, Limit = 2"},
        {"NaN in a decimal member is refused unsent", WriteWord(0, 2, std::nan(""), "12", 1), {}, PROTOCOL_DRIVER_ERROR,
         {}, "Setting Value Error. Value = nan does not fit its field of 10 characters."},
        {"infinity in a whole-number setting is refused unsent", WriteWord(0, 0, HUGE_VAL, "30", 0), {},
         PROTOCOL_DRIVER_ERROR, {}, "Setting Value Error. Value = inf does not fit its field of 2 characters."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv156, TitleAndList) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("12").Start(0x10, true).Buffer(20).Size(4));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "CHINO-KP");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "12", " 16", " 20", "  4"};
    const int units[] = {0, 4, 7, 11, 15};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    }
}

}  // namespace
