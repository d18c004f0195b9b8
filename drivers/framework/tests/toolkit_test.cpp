// Codecs, check codes, keyword tables, the write-address turnaround and text tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/testkit/kit.h"

namespace {

using vl::testkit::Bytes;
using vl::testkit::Hex;

TEST(Codec, MultiByteFieldsInEveryByteOrder) {
    const Bytes b = Hex("11 22 33 44 55 66 77 88");
    EXPECT_EQ(drv::GetBigEndianWord(b.data()), 0x1122);
    EXPECT_EQ(drv::GetLittleEndianWord(b.data()), 0x2211);
    struct Case {
        drv::ByteOrder order;
        uint32_t dword;
        uint64_t qword;
    } cases[] = {
        {drv::ByteOrder::BigEndian, 0x11223344u, 0x1122334455667788ull},
        {drv::ByteOrder::LittleEndian, 0x44332211u, 0x8877665544332211ull},
        {drv::ByteOrder::WordSwapped, 0x33441122u, 0x7788556633441122ull},
        {drv::ByteOrder::ByteSwapped, 0x22114433u, 0x2211443366558877ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drv::GetDword(b.data(), c.order), c.dword);
        EXPECT_EQ(drv::GetQword(b.data(), c.order), c.qword);
        uint8_t out[8] = {};
        drv::PutDword(out, c.dword, c.order);
        EXPECT_EQ(Bytes(out, out + 4), Bytes(b.begin(), b.begin() + 4));
        drv::PutQword(out, c.qword, c.order);
        EXPECT_EQ(Bytes(out, out + 8), b);
    }
    uint8_t f[4];
    drv::PutFloat(f, 1.5f, drv::ByteOrder::WordSwapped);
    EXPECT_EQ(Bytes(f, f + 4), Hex("00 00 3F C0"));
    EXPECT_EQ(drv::GetFloat(f, drv::ByteOrder::WordSwapped), 1.5f);
    uint8_t d[8];
    drv::PutDouble(d, -2.0, drv::ByteOrder::LittleEndian);
    EXPECT_EQ(drv::GetDouble(d, drv::ByteOrder::LittleEndian), -2.0);
}

TEST(Codec, BcdStrictAndPanelReadings) {
    uint8_t v = 0xEE;
    EXPECT_TRUE(drv::BcdToByte(0x59, v));
    EXPECT_EQ(v, 59);
    EXPECT_FALSE(drv::BcdToByte(0x5A, v));
    EXPECT_EQ(v, 59);  // untouched on failure
    // The panel's "%02X read back as decimal" stops at the first letter.
    EXPECT_EQ(drv::DecodeBcdByte(0x1A), 1);
    EXPECT_EQ(drv::DecodeBcdByte(0xA5), 0);
    EXPECT_EQ(drv::DecodeBcdByte(0x99), 99);
    EXPECT_EQ(drv::ByteToBcd(47), 0x47);
    EXPECT_EQ(drv::ByteToBcd(147), 0x47);
    uint32_t n = 0;
    EXPECT_TRUE(drv::BcdToValue(Hex("12 34 56 78").data(), 4, n));
    EXPECT_EQ(n, 12345678u);
    EXPECT_FALSE(drv::BcdToValue(Hex("12 3F").data(), 2, n));
    EXPECT_FALSE(drv::BcdToValue(Hex("01 02 03 04 05").data(), 5, n));
    uint8_t out[3];
    drv::ValueToBcd(1234567, out, 3);
    EXPECT_EQ(Bytes(out, out + 3), Hex("23 45 67"));
}

TEST(Codec, HexReadersKeepTheUpperCaseRuleApart) {
    uint32_t v = 0;
    EXPECT_TRUE(drv::ParseHexUpper("1F", 2, v));
    EXPECT_EQ(v, 0x1Fu);
    EXPECT_FALSE(drv::ParseHexUpper("1f", 2, v));  // an upper-case-only device never sends this
    EXPECT_TRUE(drv::ParseHexAnyCase("1f", 2, v));
    EXPECT_EQ(v, 0x1Fu);
    EXPECT_FALSE(drv::ParseHexAnyCase("1G", 2, v));
    EXPECT_FALSE(drv::ParseHexAnyCase("123456789", 9, v));
    // The utility library's panel reader counts a lower-case digit as 0 in its place.
    EXPECT_EQ(HexToByte("1f"), 0x10);
    char text[5] = {};
    drv::PutHexWord(text, 0xBEEF);
    EXPECT_STREQ(text, "BEEF");
}

TEST(Codec, DecimalFieldsAndDleDoubling) {
    EXPECT_EQ(drv::ParseLongField("  -123xyz", 9), -123);
    EXPECT_EQ(drv::ParseLongField("98765", 3), 987);
    EXPECT_EQ(drv::ParseLongField("5", 0), 0);
    EXPECT_EQ(drv::ParseLongField("99999999999999999999", 20), INT64_MAX);

    uint8_t area[4];
    int pos = drv::PutFrameByteDle(area, 4, 0, 0x41);
    pos = drv::PutFrameByteDle(area, 4, pos, 0x10);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(Bytes(area, area + 3), Hex("41 10 10"));
    EXPECT_EQ(drv::PutFrameByteDle(area, 4, pos, 0x10), -1);  // the double does not fit
    uint8_t plain[4];
    EXPECT_EQ(drv::UndoDleDoubling(area, 3, plain, 4), 2);
    EXPECT_EQ(Bytes(plain, plain + 2), Hex("41 10"));
    EXPECT_EQ(drv::UndoDleDoubling(Hex("41 10").data(), 2, plain, 4), -1);  // a lone DLE
}

TEST(CheckCodes, KnownAnswers) {
    const char* check = "123456789";
    EXPECT_EQ(drv::Crc16Xmodem(check, 9), 0x31C3);
    EXPECT_EQ(drv::Crc16CcittFalse(check, 9), 0x29B1);
    EXPECT_EQ(drv::Crc16X25(check, 9), 0x906E);
    EXPECT_EQ(drv::Crc8Maxim(check, 9), 0xA1);
    const Bytes f = Hex("E0 01 00 05 00 00 00 03");
    EXPECT_EQ(BccXorSkipFirst(f.data(), static_cast<int>(f.size())), 0x07);
    EXPECT_EQ(drv::XorBytes(f.data(), static_cast<int>(f.size())), 0xE7);
    EXPECT_EQ(drv::Checksum8SkipFirst(Hex("02 10 20 F0").data(), 4), 0x20);
    EXPECT_EQ(drv::Checksum8Range(Hex("01 02 03 04").data(), 1, 3), 5);
    EXPECT_EQ(drv::Lrc8(Hex("01 03 00 00 00 0A").data(), 0, 6), 0xF2);
    EXPECT_EQ(drv::Checksum8Range(f.data(), 3, 3), 0);  // empty range
}

TEST(Keywords, LengthCaseWholeTextAndOrder) {
    static const drv::Keyword kTable[] = {
        {"RF", 2},
        {"RCHK", 4, 3},
        {"R", 1, 1},
        {"SAMP", 3, 0, true},
        {"hidden", 5, 0, false, false},
    };
    drv::KeywordTable exact(kTable, drv::KeywordCase::Exact);
    drv::KeywordTable anyCase(kTable, drv::KeywordCase::IgnoreCase);
    struct Case {
        const char* text;
        int32_t exact;
        int32_t anyCase;
    } cases[] = {
        {"RF12", 2, 2},       // first match wins: RF before R
        {"R100", 1, 1},
        {"rf", -1, 2},
        {"SAMP", 3, 3},
        {"SAMPLE", -1, -1},   // whole text only
        {"RCHX", 4, 4},       // three characters compared
        {"rch", -1, 4},
        {"hidden", 5, 5},     // matched, but not named in the list
        {"RC", 1, 1},         // too short for RCHK, R matches
        {"", -1, -1},
        {"X", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exact.Lookup(c.text), c.exact) << c.text;
        EXPECT_EQ(anyCase.Lookup(c.text), c.anyCase) << c.text;
    }
    EXPECT_EQ(exact.List(), "RF, RCHK, R, SAMP");

    LOCAL_PORT_STRUCT port{};
    EXPECT_EQ(drv::RejectUnknownKeyword(&port, exact, "Write Command Input Error. Command = ", 2007), 2007);
    ASSERT_NE(port.errorText, nullptr);
    EXPECT_STREQ(port.errorText, "Write Command Input Error. Command = RF, RCHK, R, SAMP");
    ClearProtocolErrorText(&port);
}

TEST(WriteAddress, TurnaroundRefusesWhatItCannotCarry) {
    struct Case {
        uint32_t address;
        bool ok;
        int32_t value;
        int32_t lenient;
    } cases[] = {
        {0x4321, true, 4321, 4321},
        {0x0100, true, 100, 100},
        {0x0000, true, 0, 0},
        {0x99999999, true, 99999999, 99999999},
        {0x00AB, false, 0, 0},      // the panel wrote register 0 for this
        {0x1A2, false, 0, 1},
        {0xFFFFFFFF, false, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t v = -7;
        EXPECT_EQ(drv::HexDigitsAsDecimal(c.address, v), c.ok) << std::hex << c.address;
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(drv::HexDigitsAsDecimalLenient(c.address), c.lenient);
    }
    int32_t element = 0, bit = 0;
    EXPECT_TRUE(drv::SplitBitAddress(0x0123, element, bit));
    EXPECT_EQ(element, 12);
    EXPECT_EQ(bit, 3);
    EXPECT_TRUE(drv::SplitBitAddress(0x105F, element, bit));
    EXPECT_EQ(element, 105);
    EXPECT_EQ(bit, 15);
    EXPECT_FALSE(drv::SplitBitAddress(0x1A3, element, bit));
}

TEST(TextTable, KoreanTwinsAndFallback) {
    static const drv::CodeText kTable[] = {
        {1, "Illegal function", "잘못된 함수"},
        {2, "Illegal data address", nullptr},
    };
    const drv::CodeText fallback{0, "New Error", "새로운 에러"};
    EXPECT_STREQ(drv::CodeTextFor(kTable, 2, 1, fallback, false), "Illegal function");
    EXPECT_STREQ(drv::CodeTextFor(kTable, 2, 1, fallback, true), "잘못된 함수");
    EXPECT_STREQ(drv::CodeTextFor(kTable, 2, 2, fallback, true), "Illegal data address");
    EXPECT_STREQ(drv::CodeTextFor(kTable, 2, 9, fallback, true), "새로운 에러");
    EXPECT_EQ(drv::FindCodeText(kTable, 9), nullptr);
}

TEST(Convert, TruncationIsDefinedEverywhere) {
    EXPECT_EQ(drv::TruncToU16(70000.7), 4464);
    EXPECT_EQ(drv::TruncToU32(70000.7), 70000u);
    EXPECT_EQ(drv::TruncToU32(4294967295.9), 4294967295u);
    EXPECT_EQ(drv::TruncToU32(-1.5), 0xFFFFFFFFu);  // the signed reading, low bits kept
    EXPECT_EQ(drv::TruncToU16(-1.5), 0xFFFF);
    EXPECT_EQ(drv::TruncToU32(0.9), 0u);
    EXPECT_EQ(drv::TruncToInt64(1e300), INT64_MAX);
    EXPECT_EQ(drv::TruncToInt64(-1e300), INT64_MIN);
    EXPECT_EQ(drv::TruncToInt64(std::nan("")), 0);
}

}  // namespace

namespace {

struct Forwarded {
    int32_t station = -1, address = -1;
    std::string extra1;
    double value = -1;
    uint16_t extra2 = 0;
} g_forwarded;

int32_t RecordWrite(LOCAL_PORT_STRUCT*, int32_t station, int32_t address, const char* extra1, double value,
                    uint16_t extra2) {
    g_forwarded = {station, address, extra1, value, extra2};
    return PROTOCOL_OK;
}

TEST(Forwarding, CutsToSixteenBitsAndTurnsTheAddressAround) {
    LOCAL_PORT_STRUCT port{};
    EXPECT_EQ(drv::ForwardWriteBit(&port, 0x10005, 0x12345, 7, "CMD", 3, RecordWrite), PROTOCOL_OK);
    EXPECT_EQ(g_forwarded.station, 5);
    EXPECT_EQ(g_forwarded.address, 0x2345);
    EXPECT_EQ(g_forwarded.value, 1.0);  // a bit arrives as 0.0 or 1.0
    EXPECT_EQ(g_forwarded.extra1, "CMD");
    EXPECT_EQ(g_forwarded.extra2, 3);

    EXPECT_EQ(drv::ForwardWriteWord(&port, 1, 0x4321, 2.5, nullptr, 0, RecordWrite, drv::AddressForm::HexDigitsAsDecimal),
              PROTOCOL_OK);
    EXPECT_EQ(g_forwarded.address, 4321);
    EXPECT_EQ(g_forwarded.value, 2.5);
    EXPECT_EQ(g_forwarded.extra1, "");

    g_forwarded = {};
    EXPECT_EQ(drv::ForwardWriteWord(&port, 1, 0x00AB, 2.5, "", 0, RecordWrite, drv::AddressForm::HexDigitsAsDecimal),
              PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(g_forwarded.address, -1);  // nothing written elsewhere
    EXPECT_STREQ(port.errorText, "Write address 00ABh is not a decimal address");
    ClearProtocolErrorText(&port);
}

}  // namespace
