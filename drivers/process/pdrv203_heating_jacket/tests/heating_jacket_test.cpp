// Heating jacket controller (pdrv203): the eight-byte frame with its CRC-16/XMODEM, the read
// keywords and their decodings, resynchronisation on 02 16, the reply checks, and the writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"

namespace {

using namespace vl::testkit;

const char* kPlugin = "pdrv203";

// CRC-16/XMODEM computed plainly, bit by bit.
uint16_t Xmodem(const Bytes& bytes) {
    unsigned crc = 0;
    for (uint8_t b : bytes) {
        crc ^= unsigned{b} << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return static_cast<uint16_t>(crc);
}

// 02 16 code data-high data-low 03 and the CRC over code to ETX, high byte first.
std::string Frame(uint8_t code, uint16_t data, int crcDelta = 0) {
    const uint16_t crc = static_cast<uint16_t>(Xmodem({code, uint8_t(data >> 8), uint8_t(data), 0x03}) + crcDelta);
    char text[40];
    std::snprintf(text, sizeof text, "02 16 %02X %02X %02X 03 %02X %02X", code, data >> 8, data & 0xFF, crc >> 8,
                  crc & 0xFF);
    return text;
}

std::vector<StoreExpect> AllNumbers(int32_t address, double value) {
    std::vector<StoreExpect> out = WordDwordFloat(address, value);
    out.push_back({DATA_TYPE_DOUBLE, address, value});
    out.push_back({DATA_TYPE_INT64, address, static_cast<double>(static_cast<int64_t>(value))});
    return out;
}

std::vector<StoreExpect> Join(std::vector<StoreExpect> a, const std::vector<StoreExpect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Pdrv203, CrcKnownAnswer) { EXPECT_EQ(Xmodem(Hex("'123456789'")), 0x31C3); }

TEST(Pdrv203, Reads) {
    const Case cases[] = {
        {.name = "PV in tenths, into every numeric memory",
         .call = Method().Type("PV").Buffer(5),
         .exchanges = {{Frame(0x80, 0xFFFF), {Frame(0x80, 0x00FA)}}},
         .stores = AllNumbers(5, 25),
         .results = {2, 1},
         .noErrorText = true,
         .lineEnds = "SR"},
        {"a type text only has to begin with the keyword, in any case", Method().Type("pvx"),
         {{Frame(0x80, 0xFFFF), {Frame(0x80, 1)}}}, PROTOCOL_OK, AllNumbers(0, 0.1)},
        {"an unknown type text reads PV", Method().Type("XYZ"), {{Frame(0x80, 0xFFFF), {Frame(0x80, 100)}}},
         PROTOCOL_OK, AllNumbers(0, 10)},
        {"SV", Method().Type("SV"), {{Frame(0x81, 0xFFFF), {Frame(0x81, 305)}}}, PROTOCOL_OK, AllNumbers(0, 30.5)},
        {"AD on", Method().Type("AD"), {{Frame(0x82, 0xFFFF), {Frame(0x82, 0x5555)}}}, PROTOCOL_OK, AllNumbers(0, 1)},
        {"AD off", Method().Type("AD"), {{Frame(0x82, 0xFFFF), {Frame(0x82, 0xAAAA)}}}, PROTOCOL_OK,
         AllNumbers(0, 0)},
        {"AM: two bytes at two addresses", Method().Type("AM").Buffer(7), {{Frame(0x83, 0xFFFF), {Frame(0x83, 0x1234)}}},
         PROTOCOL_OK, Join(AllNumbers(7, 18), AllNumbers(8, 52))},
        {"AL whole", Method().Type("AL"), {{Frame(0x84, 0xFFFF), {Frame(0x84, 0xFFFE)}}}, PROTOCOL_OK,
         AllNumbers(0, 65534)},
        {"OUT", Method().Type("OUT"), {{Frame(0x85, 0xFFFF), {Frame(0x85, 1000)}}}, PROTOCOL_OK, AllNumbers(0, 100)},
        {"the answer's command byte is not compared", Method().Type("SV"), {{Frame(0x81, 0xFFFF), {Frame(0x80, 20)}}},
         PROTOCOL_OK, AllNumbers(0, 2)},
        {.name = "noise before 02 16 is dropped; a lone 02 after a wrong byte starts the frame",
         .call = Method().Type("PV"),
         .exchanges = {{Frame(0x80, 0xFFFF), {"55 16 02", "02 " + Frame(0x80, 20)}}},
         .stores = AllNumbers(0, 2),
         .results = {2, 2, 1}},
        {"a sixth byte that is not ETX: the frame goes on to the next ETX", Method().Type("PV"),
         {{Frame(0x80, 0xFFFF), {"02 16 80 00 14 04 03 00 00"}}}, PROTOCOL_REPLY_REJECTED, {},
         "Received crc error. Needed crc = " +
             [] {
                 char t[8];
                 std::snprintf(t, sizeof t, "%04X", Xmodem(Hex("80 00 14 04 03")));
                 return std::string(t);
             }() +
             ", Received crc = 0000"},
        {"a bad CRC", Method().Type("PV"), {{Frame(0x80, 0xFFFF), {Frame(0x80, 0, 1)}}}, PROTOCOL_REPLY_REJECTED, {},
         [] {
             const uint16_t need = Xmodem(Hex("80 00 00 03"));
             char t[80];
             std::snprintf(t, sizeof t, "Received crc error. Needed crc = %04X, Received crc = %04X", need,
                           static_cast<uint16_t>(need + 1));
             return std::string(t);
         }()},
        {"silence", Method().Type("PV"), {{Frame(0x80, 0xFFFF)}}, PROTOCOL_TIMEOUT, {}},
        {"a frame cut short", Method().Type("PV"), {{Frame(0x80, 0xFFFF), {"02 16 80 00"}}}, PROTOCOL_TIMEOUT, {}},
        {"1024 bytes without an end", Method().Type("PV"), {{Frame(0x80, 0xFFFF), {"02 16 " + Repeat(0x11, 1022)}}},
         PROTOCOL_SIZE_TOO_BIG, {}},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv203, Writes) {
    const Case cases[] = {
        {"SV in tenths", WriteWord(0, 0, 25.5, "SV"), {{Frame(0xA0, 0x00FF), {Frame(0xA0, 0)}}}, PROTOCOL_OK, {}},
        {"AD 1 switches on", WriteBit(0, 0, 1, "AD"), {{Frame(0xA1, 0x5555), {Frame(0xA1, 0)}}}, PROTOCOL_OK, {}},
        {"AL is the same switch; anything but 1 switches off", WriteWord(0, 0, 2, "al"),
         {{Frame(0xA1, 0xAAAA), {Frame(0xA1, 0)}}}, PROTOCOL_OK, {}},
        {"AM whole", WriteWord(0, 0, 300.9, "AM"), {{Frame(0xA2, 300), {Frame(0xA2, 0)}}}, PROTOCOL_OK, {}},
        {"SV of NaN is refused unsent", WriteWord(0, 0, std::nan(""), "SV"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = nan is not a finite number."},
        {"AM of +inf too", WriteWord(0, 0, HUGE_VAL, "AM"), {}, PROTOCOL_SIZE_TOO_BIG, {},
         "Write Value Error. Value = inf is not a finite number."},
        {"HHC carries no data", WriteWord(5, 9, 77, "HHC"), {{Frame(0xA3, 0), {Frame(0xA3, 0)}}}, PROTOCOL_OK, {}},
        {"LOCK 1", WriteBit(0, 0, 1, "LOCK"), {{Frame(0xA4, 0xAAAA), {Frame(0xA4, 0)}}}, PROTOCOL_OK, {}},
        {"LOCK 0", WriteBit(0, 0, 0, "LOCK"), {{Frame(0xA4, 0x5555), {Frame(0xA4, 0)}}}, PROTOCOL_OK, {}},
        {"the device's error code", WriteWord(0, 0, 1, "SV"), {{Frame(0xA0, 10), {Frame(0xA0, 1)}}},
         PROTOCOL_REPLY_REJECTED, {}, "Writing error code received. Error code = 0001"},
        {"a bad CRC", WriteWord(0, 0, 1, "SV"), {{Frame(0xA0, 10), {Frame(0xA0, 0, 1)}}}, PROTOCOL_REPLY_REJECTED, {}},
        {"silence", WriteWord(0, 0, 1, "SV"), {{Frame(0xA0, 10)}}, PROTOCOL_TIMEOUT, {}},
        {"an unknown command is refused unsent", WriteWord(0, 0, 1, "PV"), {}, PROTOCOL_REPLY_REJECTED, {},
         "Please input write command. Write command = SV, AL,AM, HHC, LOCK."},
        {"block writes are refused", WriteBlock(0, 0, Hex("01 02"), BLOCK_WRITE_FLOAT), {}, PROTOCOL_DRIVER_ERROR, {},
         "Block Write Array Type Input Error. Use Byte or String Array. \n(Input Array type = float)"},
    };
    for (const Case& c : cases) RunCase(kPlugin, c);
}

TEST(Pdrv203, LoadsAsTheNewestGenerationAndDrawsItsColumns) {
    KitPort port;
    const int m = port.AddMethod(Method().Station(1).Type("PV").Start(0x1F, true).Buffer(3));
    DriverUnderTest driver(kPlugin, port);
    ASSERT_TRUE(driver.Bound());
    EXPECT_EQ(driver.Title(), "Heating Jacket Controller");
    EXPECT_EQ(driver.MinorVersion(), 9);

    RecordingDraw title;  // unit 9
    driver.DrawTitle(title, 0, 0);
    ASSERT_EQ(title.Calls().size(), 5u);
    EXPECT_EQ(title.Calls()[1].text, "command,");
    EXPECT_EQ(title.Calls()[1].rect.left, 15 * 9);
    EXPECT_EQ(title.Calls()[4].text, "read Size(Heating Jacket Controller)");
    RecordingDraw row;
    driver.DrawMethod(row, m, 0, 0);
    ASSERT_EQ(row.Calls().size(), 5u);
    EXPECT_EQ(row.Calls()[1].rect.left, 15 * 9);
    EXPECT_EQ(row.Calls()[2].text, " 1Fh");  // written in hexadecimal
}

}  // namespace
