// The family's codecs without a plug-in: CRC forms, the letter dialects, the register-shape
// table and its layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "drivers/modbus/common/master_engine.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/register_shapes.h"
#include "drivers/modbus/common/reply_values.h"
#include "drivers/modbus/common/value_letters.h"

namespace {

using namespace mb;

std::string HexOf(const uint8_t* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

TEST(ModbusCrc, FormsAgreeWithTheirCheckValues) {
    const char* check = "123456789";
    EXPECT_EQ(Crc16ModbusBitwise(check, 9), 0x4B37);
    EXPECT_EQ(Crc16ZeroBitwise(check, 9), 0xBB3D);
    EXPECT_EQ(Crc16ModbusTable(check, 9), 0x374B);
    EXPECT_EQ(Crc16ZeroTable(check, 9), 0x3DBB);
    uint8_t frame[8] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(AppendCrc(frame, 6), 8);
    EXPECT_EQ(HexOf(frame, 8), "01 03 00 00 00 0A C5 CD");
    EXPECT_TRUE(CrcMatches(frame, 8));
    frame[7] ^= 1;
    EXPECT_FALSE(CrcMatches(frame, 8));
}

TEST(ModbusLetters, ReadAndWriteTypesByFirstLetter) {
    Letters all;
    Letters noDoubles;
    noDoubles.doubles = false;
    struct Case {
        const char* text;
        uint32_t read, readNoDoubles, write;
    } cases[] = {
        {"3", kRegister, kRegister, kRegister},
        {"3D", kLongLowFirst, kLongLowFirst, kLongLowFirst},
        {"16lD", kLongLowFirst, kLongLowFirst, kInt64LowFirst},
        {"16Lm", kMod10000High, kMod10000High, kMod10000x4High},
        {"1X", kCoils16, kCoils16, kCoils16},
        {"1Xb", kCoilsPacked, kCoilsPacked, kCoils16},
        {"1xB", kCoilsPacked, kCoilsPacked, kCoils16},
        {"3F2", kFloatDcba, kFloatDcba, kFloatDcba},
        {"3f2", kFloatBadc, kFloatBadc, kFloatBadc},
        {"3F", kFloatCdab, kFloatCdab, kFloatCdab},
        {"3q", kRegister, kRegister, kRegister},
        {"3U", kDoubleLowFirst, kRegister, kDoubleLowFirst},
        {"3u2", kDoubleHighFirst, kRegister, kDoubleHighFirst},
        {"16H_TIME", kMod10000Low, kMod10000Low, kLocalTime},  // the M of TIME
        {"16H", kRegister, kRegister, kRegister},
        {"3s", kText16, kText16, kText16},
        {"3W", kSwappedRegister, kSwappedRegister, kSwappedRegister},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseValueLetters(c.text, all, TextUse::Read), c.read) << c.text;
        EXPECT_EQ(ParseValueLetters(c.text, noDoubles, TextUse::Read), c.readNoDoubles) << c.text;
        EXPECT_EQ(ParseValueLetters(c.text, all, TextUse::Write), c.write) << c.text;
    }
    Letters noTime;
    noTime.localTime = false;
    EXPECT_EQ(ParseValueLetters("16H_TIME", noTime, TextUse::Write), kMod10000Low);
}

TEST(ModbusLetters, DialectsOfVisionTheAsciiDriversAndTheSmallRtuMaster) {
    struct Case {
        const char* text;
        uint32_t vision, ascii, plain;
    } cases[] = {
        {"F2", kFloatDcba, kFloatDcba, kFloatCdab},
        {"f2", kFloatBadc, kFloatAbcd, kFloatAbcd},
        {"FD", kFloatCdab, kDoubleHighFirst, kFloatCdab},
        {"3fD", kFloatAbcd, kDoubleHighFirst, kFloatAbcd},
        {"1Xb", kCoils16, kCoils16, kCoils16},
        {"3s", kText16, kRegister, kRegister},
        {"3W", kRegister, kRegister, kRegister},
        {"3U", kRegister, kRegister, kRegister},
        {"LD", kInt64LowFirst, kLongLowFirst, kLongLowFirst},  // writes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseValueLetters(c.text, kVisionLetters, TextUse::Write), c.vision) << c.text;
        EXPECT_EQ(ParseValueLetters(c.text, kAsciiLetters, TextUse::Write), c.ascii) << c.text;
        EXPECT_EQ(ParseValueLetters(c.text, kPlainLetters, TextUse::Write), c.plain) << c.text;
    }
    EXPECT_EQ(ParseValueLetters("LD", kVisionLetters, TextUse::Read), kLongLowFirst);
}

TEST(ModbusShapes, ReadShapes) {
    struct Case {
        uint32_t code, size;
        bool onePerValue;
        ByteReads bytes;
        uint32_t quantity;
        int32_t dataBytes;
    } cases[] = {
        {kRegister, 10, false, ByteReads::OneRegisterEach, 10, 20},
        {kLongLowFirst, 5, false, ByteReads::OneRegisterEach, 10, 20},
        {kLongLowFirst, 5, true, ByteReads::OneRegisterEach, 5, 20},
        {kCoils16, 2, true, ByteReads::OneRegisterEach, 32, 4},
        {kCoilsPacked, 20, false, ByteReads::OneRegisterEach, 20, 3},
        {kDoubleLowFirst, 2, false, ByteReads::OneRegisterEach, 8, 16},
        {kDoubleHighFirst, 2, true, ByteReads::TwoPerRegister, 2, 16},
        {kText16, 1, true, ByteReads::OneRegisterEach, 8, 16},
        {kOneByte, 3, false, ByteReads::OneRegisterEach, 3, 3},
        {kOneByte, 3, false, ByteReads::TwoPerRegister, 2, 4},
    };
    for (const Case& c : cases) {
        ReadShape s = ReadShapeOf(c.code, c.size, c.onePerValue, c.bytes);
        EXPECT_EQ(s.quantity, c.quantity) << c.code;
        EXPECT_EQ(s.dataBytes, c.dataBytes) << c.code;
    }
}

TEST(ModbusShapes, EveryWrittenValueCarriesTheBytesItsShapeAnnounces) {
    for (uint32_t code = 0; code <= kDoubleHighFirst; ++code) {
        for (uint32_t laid : {code, ElementCode(code)}) {
            uint8_t out[32] = {};
            int n = EncodeValue(laid, NumberOf(7), DigitGroups::Int32, out);
            EXPECT_EQ(n, WriteShapeOf(laid).byteCount) << code;
            EXPECT_EQ(WriteShapeOf(laid).byteCount, 2 * WriteShapeOf(laid).quantity + (laid == kOneByte ? -1 : 0))
                << code;
        }
    }
    EXPECT_EQ(ElementCode(kLocalTime), kRegister) << "a list or block generates no time";
    EXPECT_EQ(WriteShapeOf(kLocalTime).quantity, 6);
}

TEST(ModbusValues, RepliesDecodeByType) {
    struct Case {
        uint32_t code;
        std::vector<uint8_t> bytes;
        double value;
    } cases[] = {
        {kRegister, {0x12, 0x34}, 4660},
        {kRegister, {0xFF, 0xFE}, 65534},
        {kLongLowFirst, {0x00, 0x01, 0xFF, 0xFF}, -65535},
        {kLongHighFirst, {0x00, 0x01, 0xFF, 0xFF}, 131071},
        {kFloatCdab, {0x00, 0x00, 0x3F, 0x80}, 1.0},
        {kFloatAbcd, {0x3F, 0x80, 0x00, 0x00}, 1.0},
        {kFloatDcba, {0x00, 0x00, 0x80, 0x3F}, 1.0},
        {kFloatBadc, {0x80, 0x3F, 0x00, 0x00}, 1.0},
        {kMod10000Low, {0x00, 0x2A, 0x00, 0x07}, 70042},
        {kCoils16, {0x05, 0x80}, 0x8005},
        {kSwappedRegister, {0x34, 0x12}, 0x1234},
        {kDoubleHighFirst, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, 1.5},
        {kDoubleLowFirst, {0, 0, 0, 0, 0, 0, 0x3F, 0xF8}, 1.5},
    };
    for (const Case& c : cases) {
        Decoded d = DecodeValue(c.code, c.bytes.data());
        EXPECT_DOUBLE_EQ(d.isFloat ? d.real : static_cast<double>(d.integer), c.value) << c.code;
    }
    const char* digits = "0000000000000042";
    EXPECT_EQ(DecodeValue(kText16, reinterpret_cast<const uint8_t*>(digits)).integer, 42);
    EXPECT_EQ(BcdToDecimal(0x2A), 20);
    EXPECT_EQ(BcdToDecimal(0x99), 99);
}

TEST(ModbusValues, WritesLayValuesIntoRegisters) {
    struct Case {
        uint32_t code;
        double value;
        std::string bytes;
    } cases[] = {
        {kFloatCdab, 1.5, "00 00 3F C0"},
        {kFloatAbcd, 1.5, "3F C0 00 00"},
        {kFloatDcba, 1.5, "00 00 C0 3F"},
        {kFloatBadc, 1.5, "C0 3F 00 00"},
        {kInt64LowFirst, 1, "00 01 00 00 00 00 00 00"},
        {kInt64HighFirst, 4294967301.0, "00 00 00 01 00 00 00 05"},
        {kMod10000Low, 123456, "0D 80 00 0C"},
        {kMod10000High, 123456, "00 0C 0D 80"},
        {kMod10000x4Low, 1234567890123.0, "00 7B 1A 85 09 29 00 01"},
        {kLongLowFirst, 0x12345678, "56 78 12 34"},
        {kLongHighFirst, -2, "FF FF FF FE"},
        {kSwappedRegister, 0x1234, "34 12"},
        {kOneByte, 0x1FF, "FF"},
        {kRegister, 70000.9, "11 70"},
        {kDoubleHighFirst, 1.5, "3F F8 00 00 00 00 00 00"},
        {kDoubleLowFirst, 1.5, "00 00 00 00 00 00 3F F8"},
        {kText16, 42, "30 30 30 30 30 30 30 30 30 30 30 30 30 30 34 32"},
    };
    for (const Case& c : cases) {
        uint8_t out[32] = {};
        int n = EncodeValue(c.code, NumberOf(c.value), DigitGroups::Int32, out);
        ASSERT_GT(n, 0) << c.code;
        EXPECT_EQ(HexOf(out, n), c.bytes) << c.code;
    }
    uint8_t out[32];
    EXPECT_EQ(EncodeValue(kText16, NumberOf(1e17), DigitGroups::Int32, out), -18)
        << "18 digits do not fit the 16-character field: minus their count";
    EXPECT_EQ(EncodeValue(kInt64HighFirst, NumberOf(-2), DigitGroups::Int32, out), 8);
    EXPECT_EQ(HexOf(out, 8), "FF FF FF FF FF FF FF FE") << "64-bit forms take the two's complement";
}

TEST(ModbusValues, FourDigitGroupsByTheDriversRules) {
    struct Case {
        double value;
        DigitGroups groups;
        std::string low, high;  // M, m
    } cases[] = {
        {123456, DigitGroups::Int32, "0D 80 00 0C", "00 0C 0D 80"},
        {123456, DigitGroups::Int64, "0D 80 00 0C", "00 0C 0D 80"},
        {123456, DigitGroups::RealQuotient, "0D 80 00 0C", "00 0C 0D 80"},
        {123456789, DigitGroups::Int32, "1A 85 09 29", "09 29 1A 85"},         // 6789, 2345
        {123456789, DigitGroups::RealQuotient, "1A 85 30 39", "30 39 1A 85"},  // 6789, 12345
        {3000000000.0, DigitGroups::Int64, "00 00 00 00", "00 00 00 00"},
        {3000123456.0, DigitGroups::Int64, "0D 80 00 0C", "00 0C 0D 80"},
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        EncodeValue(kMod10000Low, NumberOf(c.value), c.groups, out);
        EXPECT_EQ(HexOf(out, 4), c.low) << c.value;
        EncodeValue(kMod10000High, NumberOf(c.value), c.groups, out);
        EXPECT_EQ(HexOf(out, 4), c.high) << c.value;
    }
}

TEST(ModbusEvents, KnownItemsHaveTheirSizes) {
    EXPECT_EQ(EventItemSize(1000, 1), 4);
    EXPECT_EQ(EventItemSize(1001, 6), 2);
    EXPECT_EQ(EventItemSize(2100, 76), 4);
    EXPECT_EQ(EventItemSize(8004, 1), 32);
    EXPECT_EQ(EventItemSize(8004, 0), 2);
    EXPECT_EQ(EventItemSize(1000, 0), 0);
    EXPECT_EQ(EventItemSize(9999, 0), 0);
}

}  // namespace
