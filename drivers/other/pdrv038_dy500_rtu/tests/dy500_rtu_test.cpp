// DY-500 RTU data logger (pdrv038): the read commands and their fields, the frame checks, the
// writes with their ACK, the download period and the log download with its NAK and EOT.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"
#include "drivers/other/common/tests/plugin_look.h"
#include "platform/clock.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv038";

// STX, text, CRC-16/MODBUS of the text as four hexadecimal digits, ETX; as hex pairs.
std::string Rtu(const std::string& text) {
    unsigned crc = 0xFFFF;
    for (char c : text) {
        crc ^= static_cast<unsigned char>(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", crc);
    std::string hex = "02 ";
    for (char c : text + digits) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
        hex += pair;
    }
    return hex + "03";
}

Method Command(int command, int dataType = DATA_TYPE_WORD) { return Method().Start(command).Buffer(10).Data(dataType); }

TEST(Dy500Rtu, Reads) {
    const std::string clock = Rtu("02,2026/12/17-20:01:56");
    const Case cases[] = {
        {"clock in pieces after a stray byte", Command(2),
         {{Rtu("02"), {"41 " + clock.substr(0, 3 * 10), clock.substr(3 * 10)}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {2026, 12, 17, 20, 1, 56})},
        {"current value and status", Command(6, DATA_TYPE_FLOAT), {{Rtu("06"), {Rtu("06,2026/12/17-20:01:56,12.345 A5")}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 10, {12.345f, 165})},
        {"setting values", Command(7, DATA_TYPE_FLOAT), {{Rtu("07"), {Rtu("07,1234 00FF  12.500  -3.250")}}},
         PROTOCOL_OK, Values(DATA_TYPE_FLOAT, 10, {0x1234, 255, 12.5, -3.25})},
        {"level setting", Command(10, DATA_TYPE_FLOAT), {{Rtu("10"), {Rtu("10,  123.456")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_FLOAT, 10, {123.456f})},
        {"channel number", Command(17), {{Rtu("17"), {Rtu("17,03")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {3})},
        {"logging cycle", Command(18), {{Rtu("18"), {Rtu("18,0060")}}}, PROTOCOL_OK, Values(DATA_TYPE_WORD, 10, {60})},
        {"information block", Command(99), {{Rtu("99"), {Rtu("99,1,20260102030405,123,1,0--20261231")}}}, PROTOCOL_OK,
         Values(DATA_TYPE_WORD, 10, {1, 2026, 1, 2, 3, 4, 5, 123, 1, 0, 2026, 12, 31})},
        {"a reply of command 04 to command 6", Command(6), {{Rtu("06"), {Rtu("04,2026/12/17-20:01:56,12.345 A5")}}},
         PROTOCOL_CODE_BAD},
        {"a bad CRC", Command(17), {{Rtu("17"), {"02 '17,030000' 03"}}}, PROTOCOL_CODE_BAD},
        {"a frame of five bytes", Command(17), {{Rtu("17"), {"02 '1700' 03"}}}, PROTOCOL_CODE_BAD},
        {"a clock reply too short for its fields stores nothing", Command(2), {{Rtu("02"), {Rtu("02,2026/12")}}},
         PROTOCOL_CODE_BAD},
        {"command 5 is refused unsent", Command(5), {}, PROTOCOL_DRIVER_ERROR, {},
         "DY-500 RTU에는 없는 읽기 명령입니다. (command = 5)"},
        {"silence", Command(17), {{Rtu("17")}}, PROTOCOL_TIMEOUT},
        {"no ETX fills the area", Command(17), {{Rtu("17"), {"02 " + Repeat(0x31, 1023)}}}, PROTOCOL_SIZE_TOO_BIG},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Dy500Rtu, Writes) {
    const std::string ack7 = Rtu("07,ACK");
    const Case cases[] = {
        {"bit 1", WriteBit(0, 1, 1), {{Rtu("01,00"), {Rtu("01,ACK")}}}, PROTOCOL_OK},
        {"bit 25 sends code 19", WriteBit(0, 25, 1), {{Rtu("19,1"), {Rtu("19,ACK")}}}, PROTOCOL_OK},
        {"word 16 sends code 10", WriteWord(0, 16, 12.5), {{Rtu("10,   12.500"), {Rtu("10,ACK")}}}, PROTOCOL_OK},
        {"word 23 sends code 17", WriteWord(0, 23, 7), {{Rtu("17,07"), {Rtu("17,ACK")}}}, PROTOCOL_OK},
        {"word 24 sends code 18", WriteWord(0, 24, 60), {{Rtu("18,0060"), {Rtu("18,ACK")}}}, PROTOCOL_OK},
        {"a NAK answer", WriteWord(0, 24, 60), {{Rtu("18,0060"), {Rtu("18,NAK")}}}, PROTOCOL_CODE_BAD},
        {"an answer without its ACK text", WriteWord(0, 24, 60), {{Rtu("18,0060"), {Rtu("18,A")}}}, PROTOCOL_CODE_BAD},
        {"silence", WriteWord(0, 24, 60), {{Rtu("18,0060")}}, PROTOCOL_TIMEOUT},
        {"bit 98 sends EOT alone", WriteBit(0, 98, 1), {{Rtu("62,EOT")}}, PROTOCOL_OK},
        {"bit 16 is refused", WriteBit(0, 16, 1), {}, PROTOCOL_DRIVER_ERROR, {}, "DY-500 RTU에서는 없는 비트쓰기 명령"},
        {"word 99 is refused", WriteWord(0, 99, 1), {}, PROTOCOL_DRIVER_ERROR, {}, "DY-500 RTU에서는 없는 워드쓰기 명령"},
        {"word 8 with extra2 5 changes nothing", WriteWord(0, 8, 1, "", 5), {}, PROTOCOL_OK},
        {"word 7 without a FLOAT method of command 7", WriteWord(0, 7, 1), {}, PROTOCOL_DRIVER_ERROR, {},
         "DY-500 RTU에서 0007 명령어를 사용할 때는\nFLOAT메모리에 7번 명령어를 사용해서 읽어와야 합니다."},
        {"a value too long for the frame is refused unsent", WriteWord(0, 16, 1e300), {}, PROTOCOL_DRIVER_ERROR},
        // A value that is no number would go out as nan or as 65535: refused unsent.
        {"word 16 with NaN is refused unsent", WriteWord(0, 16, std::nan("")), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"word 23 with infinity is refused unsent", WriteWord(0, 23, HUGE_VAL), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

// The device is emptied before every request is judged: a refused read command, a refused write
// and a write that sends nothing have cleared it too.
TEST(Dy500Rtu, RefusalsClearTheDevice) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Command(5));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.ReadStep(m), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.Device().clears, 1);
    EXPECT_EQ(driver.WriteBit(0, 16, 1), PROTOCOL_DRIVER_ERROR);
    EXPECT_EQ(port.Device().clears, 2);
    EXPECT_EQ(driver.WriteWord(0, 8, 1, "", 5), PROTOCOL_OK);
    EXPECT_EQ(port.Device().clears, 3);
    EXPECT_TRUE(port.Device().Writes().empty());
}

// Word 7 takes the four settings from the FLOAT cells of the command-7 method; extra2 0..3
// replaces one of them, 4 sends them unchanged.
TEST(Dy500Rtu, SettingWrite) {
    struct Row {
        uint16_t extra2;
        double value;
        const char* frame;
    };
    const Row rows[] = {{4, 99, "07,0102 0003   1.500  -2.000"}, {2, 7.25, "07,0102 0003   7.250  -2.000"},
                        {0, 4660, "07,1234 0003   1.500  -2.000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.frame);
        plat::ScopedFakeClock clock;
        KitPort port;
        port.AddMethod(Command(2));
        port.AddMethod(Method().Start(7).Buffer(20).Data(DATA_TYPE_FLOAT));
        port.StoreFloat(20, 258);
        port.StoreFloat(21, 3);
        port.StoreFloat(22, 1.5f);
        port.StoreFloat(23, -2);
        ScriptExchanges(port, {{Rtu(row.frame), {Rtu("07,ACK")}}});
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(0, 7, row.value, "", row.extra2), PROTOCOL_OK);
        EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex(Rtu(row.frame))));
        EXPECT_EQ(port.Float(22), 1.5f);
    }
}

// A setting that is no number, or whose float is infinite, has no text in the frame (nan, inf)
// and no word: refused unsent.
TEST(Dy500Rtu, SettingWriteRefusesWhatNoFloatCarries) {
    struct Row {
        uint16_t extra2;
        double value;
        const char* text;
    };
    const Row rows[] = {{0, std::nan(""), "Write Value Error. Value = nan is not a finite number."},
                        {2, -HUGE_VAL, "Write Value Error. Value = -inf is not a finite number."},
                        {3, 1e300, "Write Value Error. Value = inf is not a finite number."}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        plat::ScopedFakeClock clock;
        KitPort port;
        port.AddMethod(Method().Start(7).Buffer(20).Data(DATA_TYPE_FLOAT));
        DriverUnderTest driver(kPlugin, port);
        ASSERT_TRUE(driver.Bound());
        EXPECT_EQ(driver.WriteWord(0, 7, row.value, "", row.extra2), PROTOCOL_SIZE_TOO_BIG);
        EXPECT_EQ(driver.ErrorText(), row.text);
        EXPECT_TRUE(port.Device().Writes().empty());
    }
}

const std::string kPeriod = "08,2026/12/01-00:00-2026/12/01-23:59";

void SetPeriod(DriverUnderTest& driver) {
    const std::pair<uint16_t, int> fields[] = {{0, 2026}, {1, 12}, {2, 1},  {3, 0},   {4, 0},
                                               {10, 2026}, {11, 12}, {12, 1}, {13, 23}, {14, 59}};
    for (const auto& [extra2, value] : fields) EXPECT_EQ(driver.WriteWord(0, 8, value, "", extra2), PROTOCOL_OK);
}

TEST(Dy500Rtu, DownloadAcknowledgesRecordsUntilBusy) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Command(17));
    ScriptExchanges(port, {{Rtu(kPeriod), {Rtu("08,2026/12/01-00:00,12.345")}},
                           {Rtu("60,ACK"), {"55 " + Rtu("08,BUSY")}},
                           {Rtu("17"), {Rtu("17,04")}}});
    DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = "log,0,0"});
    ASSERT_TRUE(driver.Bound());
    SetPeriod(driver);
    EXPECT_EQ(driver.WriteBit(0, 8, 1), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);  // the record, acknowledged
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);  // BUSY ends the download without an ACK
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);  // polling again
    EXPECT_EQ(port.Word(10), 4);
    EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex(Rtu(kPeriod) + " " + Rtu("60,ACK") + " " + Rtu("17"))));
}

// The period's year is a signed 16-bit field and its month and day signed bytes: a value past
// them goes out as the signed number the field keeps.
TEST(Dy500Rtu, DownloadPeriodFieldsAreSigned) {
    plat::ScopedFakeClock clock;
    KitPort port;
    port.AddMethod(Command(17));
    ScriptExchanges(port, {{Rtu("08,-001/-56/01-00:00-2026/12/01-23:59")}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    SetPeriod(driver);
    EXPECT_EQ(driver.WriteWord(0, 8, -1, "", 0), PROTOCOL_OK);
    EXPECT_EQ(driver.WriteWord(0, 8, 200, "", 1), PROTOCOL_OK);
    // A day that is no number leaves the day as it was.
    EXPECT_EQ(driver.WriteWord(0, 8, std::nan(""), "", 2), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.WriteBit(0, 8, 1), PROTOCOL_OK);
    EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex(Rtu("08,-001/-56/01-00:00-2026/12/01-23:59"))));
}

TEST(Dy500Rtu, DownloadSilenceSendsNakThenEot) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Command(17));
    ScriptExchanges(port, {{Rtu(kPeriod)}, {Rtu("61,NAK")}, {Rtu("62,EOT")}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    SetPeriod(driver);
    EXPECT_EQ(driver.WriteBit(0, 8, 1), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m, 100, 200).back(), PROTOCOL_TIMEOUT);
    EXPECT_EQ(ToHex(port.Device().Sent()), ToHex(Hex(Rtu(kPeriod) + " " + Rtu("61,NAK") + " " + Rtu("62,EOT"))));
}

TEST(Dy500Rtu, DownloadAreaOf200Bytes) {
    plat::ScopedFakeClock clock;
    KitPort port;
    const int m = port.AddMethod(Command(17));
    ScriptExchanges(port, {{Rtu(kPeriod), {"02 " + Repeat(0x31, 199), Rtu("08,EOT")}}});
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.WriteBit(0, 8, 1), PROTOCOL_OK);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_EQ(driver.Read(m).back(), PROTOCOL_OK);  // the next frame is whole again: EOT ends it
}

// With the clock check on, the 101st accepted current-value reply compares the RTU's clock with
// the panel's: 9 seconds apart leaves it, 10 seconds apart sets it.
TEST(Dy500Rtu, ClockCheckEvery101stReply) {
    for (const int rtuSecond : {56, 55}) {
        SCOPED_TRACE(rtuSecond);
        plat::ScopedFakeClock clock;
        clock->SetLocalTime(plat::LocalTime{2026, 12, 17, 20, 2, 5, 0, 4});
        KitPort port;
        const int m = port.AddMethod(Command(6, DATA_TYPE_FLOAT));
        char reply[64];
        std::snprintf(reply, sizeof reply, "06,2026/12/17-20:01:%02d,12.345 A5", rtuSecond);
        std::vector<Exchange> script(101, Exchange{Rtu("06"), {Rtu(reply)}});
        if (rtuSecond == 55) script.push_back({Rtu("02,2026/12/17-20:02:05"), {Rtu("02,ACK")}});
        ScriptExchanges(port, script);
        DriverUnderTest driver(kPlugin, port, BindOptions{.optionText = ",1"});
        ASSERT_TRUE(driver.Bound());
        for (int i = 0; i < 101; ++i) {
            ASSERT_EQ(driver.ReadStep(m), PROTOCOL_PENDING);
            ASSERT_EQ(driver.ReadStep(m), PROTOCOL_OK);
        }
        std::string sent;
        for (const Exchange& e : script) sent += ToHex(Hex(e.request)) + " ";
        sent.pop_back();
        EXPECT_EQ(ToHex(port.Device().Sent()), sent);
    }
}

// The row at its fixed steps of the half-height unit (9 on the kit's context); the command is
// drawn in decimal even when written in hexadecimal.
TEST(Dy500Rtu, PresentsItself) {
    const struct {
        int command;
        const char* caption;
    } rows[] = {{6, "Current Value & Bit Status"}, {0x10, "RTU Command(16)"}};
    for (const auto& r : rows) {
        const auto look = other::test::LookOf(
            kPlugin, Method().Station(3).Type("T").Start(r.command, true).Buffer(40).Size(2), "DY-500 RTU", 7);
        ASSERT_EQ(look.title.size(), 1u);
        EXPECT_EQ(look.title[0].text, "station, type, address, buf address, read size, [DY-500 RTU]");
        ASSERT_EQ(look.row.size(), 6u);
        char start[8];
        std::snprintf(start, sizeof start, "%3d", r.command);
        const std::pair<std::string, int> cells[] = {{"  3", 0},   {"T", 36},  {start, 63},
                                                     {" 40", 99}, {"  2", 135}, {r.caption, 180}};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(look.row[i].text, cells[i].first) << i;
            EXPECT_EQ(look.row[i].x, cells[i].second) << i;
        }
    }
}

}  // namespace
