/*
 * Checks the CRC-16 functions, the byte sums and the hex digit readers against known answers.
 * Modbus and Arc differ in their start value, 0xFFFF against 0, and the Swapped forms return the
 * same CRC with its two bytes exchanged. Which form fits depends on whether the caller sends the
 * low or the high byte first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/checksum.h"
#include "common/hex_text.h"

namespace {

// The usual CRC check input. The array also holds a terminator, so the calls pass 9 and not its
// size.
const char kCheck[] = "123456789";

// 0x4B37 becomes 0x374B; the cast drops the bits that the left shift moves above 16.
uint16_t ByteSwap(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }

TEST(Crc16, PublishedCheckValues) {
    EXPECT_EQ(Crc16Modbus(kCheck, 9), 0x4B37);
    EXPECT_EQ(Crc16Arc(kCheck, 9), 0xBB3D);
    EXPECT_EQ(Crc16ModbusSwapped(kCheck, 9), 0x374B);
    EXPECT_EQ(Crc16ArcSwapped(kCheck, 9), 0x3DBB);
}

TEST(Crc16, EmptyInputGivesStartValue) {
    EXPECT_EQ(Crc16Modbus(kCheck, 0), 0xFFFF);
    EXPECT_EQ(Crc16Arc(kCheck, 0), 0x0000);
    EXPECT_EQ(Crc16ModbusSwapped(kCheck, 0), 0xFFFF);
    EXPECT_EQ(Crc16ArcSwapped(kCheck, 0), 0x0000);
    // A negative length counts as empty, and the null pointer is then not read.
    EXPECT_EQ(Crc16Modbus(nullptr, -5), 0xFFFF);
}

TEST(Crc16, ModbusRtuReadRequestCarriesC5CD) {
    // Read 10 holding registers from station 1: the frame on the wire ends C5 CD, low byte first.
    const uint8_t frame[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    const uint16_t crc = Crc16Modbus(frame, sizeof frame);
    EXPECT_EQ(crc & 0xFF, 0xC5);
    // The value as a number is 0xCDC5, so sending its low byte first puts C5 CD on the wire.
    EXPECT_EQ(crc >> 8, 0xCD);
    EXPECT_EQ(Crc16ModbusSwapped(frame, sizeof frame), 0xC5CD);  // high byte is sent first
}

TEST(Crc16, TableEntriesMatchTheSerialLineGuide) {
    // TableA is the low byte and TableB the high byte of each entry.
    EXPECT_EQ(crc::kModbusTable[0], 0x0000);
    EXPECT_EQ(crc::kModbusTable[1], 0xC0C1);
    EXPECT_EQ(crc::kModbusTable[2], 0xC181);
    EXPECT_EQ(crc::kModbusTable[3], 0x0140);
    EXPECT_EQ(crc::kModbusTable[255], 0x4040);
}

TEST(Crc16, TableFormIsBitwiseFormSwappedForAnyData) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int length : {1, 2, 3, 17, 256, 1000}) {
        std::vector<uint8_t> data(static_cast<size_t>(length));
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        EXPECT_EQ(Crc16ModbusSwapped(data.data(), length), ByteSwap(Crc16Modbus(data.data(), length))) << length;
        EXPECT_EQ(Crc16ArcSwapped(data.data(), length), ByteSwap(Crc16Arc(data.data(), length))) << length;
    }
}

TEST(ByteSums, KnownAnswers) {
    const uint8_t twoBytes[] = {0xFF, 0x02};
    // 0xFF + 0x02 = 0x101, of which the low 8 bits remain.
    EXPECT_EQ(Checksum8(twoBytes, 2), 1);
    EXPECT_EQ(ByteSum8(twoBytes, 2), 1);
    const std::vector<uint8_t> ff(300, 0xFF);
    // 300 * 255 = 76500, less 65536 is 10964.
    EXPECT_EQ(Checksum16(ff.data(), 300), 10964);
    EXPECT_EQ(ByteSum16(ff.data(), 300), 10964);
    EXPECT_EQ(Checksum8(kCheck, 9), (0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39) & 0xFF);
    EXPECT_EQ(Checksum16(kCheck, 9), 0x01DD);
    // Bytes count unsigned, whatever the caller's char type.
    const char high[] = {'\x80', '\x80'};
    // Read as signed values the two bytes would add up to -256, which is 0xFF00 in 16 bits.
    EXPECT_EQ(Checksum16(high, 2), 0x100);
    EXPECT_EQ(Checksum8(kCheck, 0), 0);
    EXPECT_EQ(Checksum16(kCheck, -1), 0);
}

TEST(HexText, DigitsCountOnlyUpperCaseAndKeepTheirPlace) {
    // A character that is no digit counts 0 but still shifts the result: "7f" is 7 * 16 + 0 = 112
    // and "1 2" is 0x102. With nine digits the first is shifted out of the 32 bits, so "1FFFFFFFF"
    // gives -1 like eight F's.
    struct Case {
        const char* text;
        int n;
        int expected;
    } cases[] = {
        {"7F", 2, 127},      {"7f", 2, 112},      {"G1", 2, 1},       {"12AB", 4, 4779},
        {"FFFFFFFF", 8, -1}, {"1FFFFFFFF", 9, -1}, {"0000", 4, 0},    {"ab", 2, 0},
        {"1", 0, 0},         {"1 2", 3, 0x102},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text, c.n), c.expected) << c.text << " n=" << c.n;

    EXPECT_EQ(HexToByte("7F"), 127);
    EXPECT_EQ(HexToByte("7f"), 112);
    EXPECT_EQ(HexToWord("12AB"), 4779);
    // The word form is unsigned: four F's give 65535 and not -1.
    EXPECT_EQ(HexToWord("FFFF"), 0xFFFF);
    // The terminator counts 0 and takes its place: "1" read as two digits is 10h.
    EXPECT_EQ(HexToByte("1"), 0x10);
    EXPECT_EQ(HexToByteW(u"7F"), 127);
    EXPECT_EQ(HexToByteW(u"7f"), 112);
    EXPECT_EQ(HexToIntW(u"12AB", 4), 4779);
    EXPECT_EQ(HexToIntW(u"\uFF21\u0031", 2), 1);  // a full-width 'A' is not a digit
}

}  // namespace
