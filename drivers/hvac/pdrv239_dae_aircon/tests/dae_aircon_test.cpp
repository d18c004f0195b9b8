// DAE air conditioner through the real plug-in: status reads and unanswered writes.
#include <gtest/gtest.h>

#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv239";

std::string Ascii(const std::string& text) { return ToHex(Bytes(text.begin(), text.end())); }

// Six numbers, five unused, twenty-three digits, the raw byte; its sum appended.
const std::string kBody = Ascii("025-05 12abc+7x100" "     " "0123456789X0123456789 9") + " C8";
const std::string kStatus = WithSum(kBody);

std::vector<StoreExpect> operator+(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<StoreExpect> kCells =
    Values(DATA_TYPE_WORD, 10, {25, 65531, 12, 0, 7, 100}) +
    Values(DATA_TYPE_WORD, 16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 9}) +
    Values(DATA_TYPE_WORD, 39, {0xC8});

const std::string kSettingText =
    "Setting Command Error.\n Extra1 Parameter = 2 : Set Temp, 3 : Declination Temp, 4 : Settting Humidity, "
    "5 : Declination Humidity.";

TEST(DaeAircon, ReadsByTable) {
    const std::string badSum = kBody + " 00";
    const Case cases[] = {
        {.name = "station 2 status into thirty cells, in pieces",
         .call = Method().Station(2).Type("X").Buffer(10).Size(30),
         .exchanges = {{"63 3F 31", {kStatus.substr(0, 60), kStatus.substr(60)}}},
         .result = PROTOCOL_OK,
         .stores = kCells,
         .lineEnds = "SR"},
        {"signed DWORD cells", Method().Station(0).Buffer(0).Size(30).Data(DATA_TYPE_DWORD), {{"61 3F 31", {kStatus}}}, PROTOCOL_OK,
         Values(DATA_TYPE_DWORD, 0, {25, 4294967291.0, 12, 0, 7, 100}) +
             Values(DATA_TYPE_DWORD, 6, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 9}) +
             Values(DATA_TYPE_DWORD, 29, {0xC8})},
        {"a wrong sum stores nothing", Method().Station(2).Buffer(10).Size(30), {{"63 3F 31", {badSum}}}, PROTOCOL_CODE_BAD, {}},
        {"a short block times out", Method().Station(2).Buffer(10).Size(30), {{"63 3F 31", {kStatus.substr(0, 90)}}},
         PROTOCOL_TIMEOUT, {}},
        {"silence", Method().Station(2).Buffer(10).Size(30), {{"63 3F 31"}}, PROTOCOL_TIMEOUT, {}},
        {"a station past the letter byte is refused unsent", Method().Station(159).Buffer(10).Size(30), {}, PROTOCOL_BAD_STATION,
         {}, "Station Number Range Error. Station = 159, Need 0 ~ 158"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DaeAircon, WritesByTable) {
    const Case cases[] = {
        {"ON with value 0 switches off", WriteBit(2, 0, 0, "ON"), {{"63 2F 31"}}, PROTOCOL_OK},
        {"off text with value 1 switches on", WriteBit(0, 7, 1, "off", 9), {{"61 5C 31"}}, PROTOCOL_OK},
        {"3 and 1 steps the temperature declination up", WriteWord(2, 0, 1, "3"), {{"63 2B 33"}}, PROTOCOL_OK},
        {"5 and 0 steps the humidity declination down", WriteWord(1, 0, 0, "5x"), {{"62 2D 35"}}, PROTOCOL_OK},
        {"65536 is 0 in 16 bits", WriteWord(1, 0, 65536, "2"), {{"62 2D 32"}}, PROTOCOL_OK},
        {"6 is refused unsent", WriteWord(1, 0, 1, "6"), {}, PROTOCOL_DRIVER_ERROR, {}, kSettingText},
        {"an empty command is refused unsent", WriteBit(1, 0, 1, ""), {}, PROTOCOL_DRIVER_ERROR, {}, kSettingText},
        {"a station past the letter byte is refused unsent", WriteWord(200, 0, 1, "ON"), {}, PROTOCOL_BAD_STATION},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(DaeAircon, TitleAndRow) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(3).Type("ST").Start(0x10, true).Buffer(20).Size(30));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "DAE AIR CON");
    EXPECT_EQ(driver.MinorVersion(), 7);
    RecordingDraw title;
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 1u);
    EXPECT_EQ(title.Calls()[0].text, "station, type, address, buf address, read size (DAE AIR CON)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    const char* texts[] = {"  3", "ST", " 16", " 20", " 30"};
    const int units[] = {0, 8, 15, 23, 33};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(row.Calls()[i].text, texts[i]);
        EXPECT_EQ(row.Calls()[i].x, units[i] * 9);
    }
}

}  // namespace
