// Codecs, check codes, keyword tables, the write-address turnaround and text tables.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/testkit/kit.h"
#include "drivers/framework/tests/in_process_host.h"
#include "platform/clock.h"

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
    // The four table forms with a polynomial given at run time: the two standard ones against
    // the catalogue values, the two mixed ones against the table and shift rules worked by hand
    // (a single 01h byte from start 0 gives table entry 1 in both).
    EXPECT_EQ(drv::Crc16NormalTableMsbFirst(0xFFFF, 0x1021, check, 9), 0x29B1);
    EXPECT_EQ(drv::Crc16NormalTableMsbFirst(0, 0x1021, check, 9), 0x31C3);
    EXPECT_EQ(drv::Crc16ReflectedTableLsbFirst(0, 0xA001, check, 9), 0xBB3D);
    EXPECT_EQ(drv::Crc16ReflectedTableLsbFirst(0xFFFF, 0x8408, check, 9) ^ 0xFFFF, 0x906E);
    EXPECT_EQ(drv::Crc16ReflectedTableMsbFirst(0, 0x8408, check, 9), 0x604A);
    EXPECT_EQ(drv::Crc16ReflectedTableMsbFirst(0xFFFF, 0xA001, check, 9), 0xD641);
    EXPECT_EQ(drv::Crc16ReflectedTableMsbFirst(0, 0x8408, Hex("01").data(), 1), 0x1189);
    EXPECT_EQ(drv::Crc16NormalTableLsbFirst(0, 0x1021, check, 9), 0xB955);
    EXPECT_EQ(drv::Crc16NormalTableLsbFirst(0xFFFF, 0x8005, check, 9), 0x82A7);
    EXPECT_EQ(drv::Crc16NormalTableLsbFirst(0, 0x1021, Hex("01").data(), 1), 0x1021);
    EXPECT_EQ(drv::Crc16ReflectedTableMsbFirst(0x1234, 0x8408, check, 0), 0x1234);  // no data: the start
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
    EXPECT_EQ(drv::WrapToU16(70000.7), 4464);
    EXPECT_EQ(drv::WrapToU32(70000.7), 70000u);
    EXPECT_EQ(drv::WrapToU32(4294967295.9), 4294967295u);
    EXPECT_EQ(drv::WrapToU32(-1.5), 0xFFFFFFFFu);  // the signed reading, low bits kept
    EXPECT_EQ(drv::WrapToU16(-1.5), 0xFFFF);
    EXPECT_EQ(drv::WrapToU32(0.9), 0u);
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

TEST(Forwarding, CutsToSixteenBitsOrTurnsTheWholeAddressAround) {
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

    // The whole address is read: 10005h is 10005, left to the routine's own limits, not the
    // fifth target of a 16-bit cut.
    EXPECT_EQ(drv::ForwardWriteWord(&port, 1, 0x10005, 2.5, "", 0, RecordWrite, drv::AddressForm::HexDigitsAsDecimal),
              PROTOCOL_OK);
    EXPECT_EQ(g_forwarded.address, 10005);
    EXPECT_EQ(drv::ForwardWriteBit(&port, 1, 0x99999999, 1, "", 0, RecordWrite, drv::AddressForm::HexDigitsAsDecimal),
              PROTOCOL_OK);
    EXPECT_EQ(g_forwarded.address, 99999999);

    g_forwarded = {};
    EXPECT_EQ(drv::ForwardWriteWord(&port, 1, 0x00AB, 2.5, "", 0, RecordWrite, drv::AddressForm::HexDigitsAsDecimal),
              PROTOCOL_BAD_ADDRESS);
    EXPECT_EQ(g_forwarded.address, -1);  // nothing written elsewhere
    EXPECT_STREQ(port.errorText, "Write address 00ABh is not a decimal address");
    ClearProtocolErrorText(&port);
}

}  // namespace

namespace {

std::string Written(const drv::FrameWriter& f, const uint8_t* buffer) {
    return vl::testkit::ToHex(Bytes(buffer, buffer + f.Length()));
}

// Fields refuse what they cannot carry instead of cutting it: the frame is then marked failed and
// LengthOr gives the refusal.
TEST(FrameWriter, FieldsRefuseValuesTheyCannotCarry) {
    struct Case {
        const char* name;
        std::function<void(drv::FrameWriter&)> write;
        bool ok;
        std::string bytes;  // what was written before any refusal
    } cases[] = {
        {"decimal zero-padded", [](auto& f) { f.Decimal(7, 3); }, true, "30 30 37"},
        {"decimal negative", [](auto& f) { f.Decimal(-5, 3); }, true, "2D 30 35"},
        {"decimal too wide", [](auto& f) { f.Decimal(120, 2); }, false, ""},
        {"decimal negative without room for the sign", [](auto& f) { f.Decimal(-5, 1); }, false, ""},
        {"hex", [](auto& f) { f.Hex(0x2AF, 4); }, true, "30 32 41 46"},
        {"hex too wide", [](auto& f) { f.Hex(0x1FF, 2); }, false, ""},
        {"bcd", [](auto& f) { f.Bcd(1234, 2); }, true, "12 34"},
        {"bcd too wide", [](auto& f) { f.Bcd(100, 1); }, false, ""},
        {"byte above 255", [](auto& f) { f.Byte(300); }, false, ""},
        {"word above 65535", [](auto& f) { f.Word(70000); }, false, ""},
        {"word orders", [](auto& f) { f.Word(0x1234).Word(0x1234, drv::WordOrder::LowFirst); }, true, "12 34 34 12"},
        {"dword and float", [](auto& f) { f.Dword(0x01020304, drv::ByteOrder::WordSwapped).Float(1.0f); }, true,
         "03 04 01 02 3F 80 00 00"},
        {"no room", [](auto& f) { f.Text("ABCDEFGHI"); }, false, ""},
        {"after a refusal nothing more is written", [](auto& f) { f.Byte(1).Byte(256).Byte(2); }, false, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[8] = {};
        drv::FrameWriter f(buffer, sizeof buffer);
        c.write(f);
        EXPECT_EQ(f.Ok(), c.ok);
        EXPECT_EQ(Written(f, buffer), c.bytes);
        EXPECT_EQ(f.LengthOr(2003), c.ok ? f.Length() : -2003);
    }
}

TEST(FrameWriter, CheckCodesInTheirByteOrders) {
    uint8_t buffer[32] = {};
    drv::FrameWriter f(buffer, sizeof buffer);
    f.Text("123456789").CrcModbus();  // CRC-16/MODBUS 4B37h, low byte first
    EXPECT_EQ(Written(f, buffer), "31 32 33 34 35 36 37 38 39 37 4B");
    drv::FrameWriter g(buffer, sizeof buffer);
    g.RawByte(0x02).Text("AB").Sum8(1).Xor8(1).Sum8Hex(1);  // each check covers byte 1 up to itself
    EXPECT_EQ(Written(g, buffer), "02 41 42 83 80 38 36");  // 83h, 41h^42h^83h, "86"
    drv::FrameWriter h(buffer, sizeof buffer);
    h.RawByte(1).Check16(0xABCD, drv::WordOrder::HighFirst).CrcModbus(0, drv::WordOrder::HighFirst);
    EXPECT_EQ(Written(h, buffer).substr(0, 8), "01 AB CD");
    EXPECT_EQ(drv::AppendCheckHex16(buffer, 0, 0x0F1A), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0F1A");
}

TEST(Refusals, TextsCarryTheValuesReadAndExpected) {
    LOCAL_PORT_STRUCT port{};
    EXPECT_EQ(drv::RefuseStation(&port, 3, 5), PROTOCOL_REPLY_REJECTED);
    EXPECT_STREQ(port.errorText, "Received Station Error. Recv Station = 3, Need Station = 5");
    EXPECT_EQ(drv::RefuseFunction(&port, 0x83, 0x03, PROTOCOL_DRIVER_ERROR), PROTOCOL_DRIVER_ERROR);
    EXPECT_STREQ(port.errorText, "Received Function Code Error. Recv Function = 83h, Need Function = 03h");
    drv::RefuseSize(&port, 7, 9);
    EXPECT_STREQ(port.errorText, "Received Data Size Error. Recv Size = 7, Need Size = 9");
    drv::RefuseCheckCode(&port, 0x1F, 0x2A04, 4);
    EXPECT_STREQ(port.errorText, "Received Check Code Error. Recv Check = 001Fh, Need Check = 2A04h");
    drv::RefuseCode(&port, 0x15, 0x06);
    EXPECT_STREQ(port.errorText, "Received Reply Code Error. Recv Code = 15h, Need Code = 06h");
    EXPECT_EQ(drv::RefuseTooLong(&port, "Read Size", 300, 255), PROTOCOL_SIZE_TOO_BIG);
    EXPECT_STREQ(port.errorText, "Request Too Long. Read Size = 300, Limit = 255");
    EXPECT_EQ(drv::RefuseNotDecimalAddress(&port, 0x1A5), PROTOCOL_BAD_ADDRESS);
    EXPECT_STREQ(port.errorText, "Write Address Error. Address = 01A5 is not a decimal device number.");
    EXPECT_EQ(drv::RefuseStationNumber(&port, 300, 255), PROTOCOL_BAD_STATION);
    EXPECT_STREQ(port.errorText, "Station Number Range Error. Station = 300, Need 0 ~ 255");
    ClearProtocolErrorText(&port);
}

TEST(PortTexts, FullFieldsAreTerminatedAndOptionsReadByTable) {
    LOCAL_PORT_STRUCT port{};
    std::memset(port.optionText, 'x', sizeof port.optionText);  // a full field has no zero byte
    EXPECT_EQ(drv::OptionText(&port).view().size(), sizeof port.optionText);
    SCAN_METHOD_STRUCT method{};
    std::memset(method.typeText, 'T', sizeof method.typeText);
    EXPECT_EQ(drv::TypeText(&method).view(), std::string(sizeof method.typeText, 'T'));
    EXPECT_TRUE(drv::TypeText(nullptr).empty());

    static constexpr drv::OptionField kTable[] = {
        {"check CRC", 1, 0, 1}, {"TCP", 0, 0, 1}, {"pause ms", 50, 0, 5000}, {"address", 0x10, 0, 255}};
    struct Case {
        const char* text;
        std::vector<int32_t> values;
        int valid;
    } cases[] = {
        {"", {1, 0, 50, 16}, 0},
        {"0,1,200,0x20", {0, 1, 200, 32}, 4},
        {" 0 , ,9999,x", {0, 0, 50, 16}, 1},  // empty, out of range and not a number take defaults
        {"1,1", {1, 1, 50, 16}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::memset(port.optionText, 0, sizeof port.optionText);
        ASSERT_LT(std::strlen(c.text), sizeof port.optionText);
        std::memcpy(port.optionText, c.text, std::strlen(c.text));
        int32_t values[4];
        EXPECT_EQ(drv::ReadOptions(&port, kTable, values), c.valid);
        EXPECT_EQ(std::vector<int32_t>(values, values + 4), c.values);
    }
}

// A type text written back into its method: a new text leaves nothing of a longer old one, a text
// longer than the field is cut to it, and upper-casing keeps every byte but 'a' to 'z', a full
// field with no zero byte included.
TEST(MethodFields, TypeTextsWrittenBackFillTheFieldAndUpperCaseOnlyLetters) {
    SCAN_METHOD_STRUCT method{};
    std::memcpy(method.typeText, "pv01_long_name", 14);
    drv::StoreMethodText(method.typeText, "PV01");
    EXPECT_EQ(drv::TypeText(&method).view(), "PV01");
    EXPECT_EQ(std::memcmp(method.typeText + 4, std::string(sizeof method.typeText - 4, '\0').data(),
                          sizeof method.typeText - 4),
              0);
    drv::StoreMethodText(method.typeText, std::string(50, 'x'));
    EXPECT_EQ(drv::TypeText(&method).view(), std::string(sizeof method.typeText, 'x'));

    std::memcpy(method.typeText, "m31\xE4z{", 6);
    std::memset(method.typeText + 6, 'q', sizeof method.typeText - 6);
    const std::string expected = "M31\xE4Z{" + std::string(sizeof method.typeText - 6, 'Q');
    EXPECT_EQ(drv::UpperCaseTypeText(&method), expected);
    EXPECT_EQ(drv::TypeText(&method).view(), expected);
}

// A driver's state is a C++ object: constructed at init with its members' constructors, and
// destroyed at uninit, whatever it holds.
TEST(DriverState, TypedStateIsConstructedAndDestroyed) {
    static int alive = 0;
    struct State {
        std::string name = "port";
        std::vector<int> values = std::vector<int>(100, 7);
        drv::ReplyBuffer<64> reply;
        State() { ++alive; }
        ~State() { --alive; }
    };
    LOCAL_PORT_STRUCT port{};
    State* st = NewDriverState<State>(&port);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(port.driverState, st);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(DriverStateOf<State>(&port)->values.size(), 100u);
    FreeDriverState(&port);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(port.driverState, nullptr);
    FreeDriverState(&port);  // nothing left: nothing happens

    // The plain zeroed form goes through the same release.
    auto* raw = static_cast<uint8_t*>(AllocDriverState(&port, 32));
    ASSERT_NE(raw, nullptr);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(raw[i], 0);
    FreeDriverState(&port);
    EXPECT_EQ(port.driverState, nullptr);
    EXPECT_EQ(DriverStateOf<State>(nullptr), nullptr);
}

// A kit port whose replies are STX ... ETX frames collected into a small area of the test's own,
// with the clock and host of the collector tests.
struct StxEtxPort {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    vl::testkit::KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    uint8_t area[32] = {};
    int32_t count = 0, expected = 0;
    drv::ReplyState state{area, &count, &expected};
    drv::FrameRule rule;
    StxEtxPort() {
        rule.start = drv::StartFilter::Byte(0x02);
        rule.end = drv::EndRule::Terminator(0x03);
    }
    std::string Held() const { return vl::testkit::ToHex(Bytes(area, area + count)); }
    // A read's start: the reply forgotten, its wait begun, the response timer restarted.
    void StartRead() {
        drv::ResetReply(state, 1);
        drv::BeginReadWait(&rec);
        rec.responseTimer->Reset();
    }
};

// A read that meets frames which are not its reply: its own request echoed on a two-wire line is
// forgotten and the reply behind it taken in the same call; a frame the driver refuses ends the
// read with its result; a stream of strays ends at the read's time-out, counted from the request.
TEST(CollectReplyUntil, ForgetsFramesThatAreNotTheReply) {
    StxEtxPort t;
    plat::ScopedFakeClock& clock = t.clock;
    vl::testkit::KitPort& port = t.port;
    LOCAL_PORT_STRUCT& rec = t.rec;
    rec.readTimeoutSec = 2;
    // The echo of the request carries 'Q', the reply 'R', an error frame 'E'.
    auto take = [](const uint8_t* f, int32_t) {
        if (f[1] == 'Q') return drv::kDropFrame;
        return f[1] == 'E' ? PROTOCOL_REPLY_REJECTED : drv::kFrameComplete;
    };
    auto start = [&] { t.StartRead(); };

    start();
    port.Device().Feed(Hex("02 'Q1' 03 02 'R7' 03"));
    EXPECT_EQ(drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::KeepDeadline, take), drv::kFrameComplete);
    EXPECT_EQ(t.Held(), "02 52 37 03");

    start();
    port.Device().Feed(Hex("02 'Q1' 03 02 'E' 03"));
    EXPECT_EQ(drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_REPLY_REJECTED);

    start();
    for (int i = 0; i < 3; ++i) {
        port.Device().Feed(Hex("02 'Q' 03"));
        EXPECT_EQ(drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_PENDING);
        clock->Advance(500);
    }
    clock->Advance(600);
    port.Device().Feed(Hex("02 'Q' 03"));
    EXPECT_EQ(drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_TIMEOUT);
}

// The blocking form: a write meets the late answer to an earlier request before its own and
// forgets it; a frame the driver refuses ends the wait with its result; strays that keep coming
// do not hold the call past the time-out counted from the send.
TEST(AwaitReplyUntil, ForgetsFramesThatAreNotTheAnswerWithinOneDeadline) {
    StxEtxPort t;
    vl::testkit::KitPort& port = t.port;
    LOCAL_PORT_STRUCT& rec = t.rec;
    int taken = 0;
    auto take = [&taken](const uint8_t* f, int32_t) {
        ++taken;
        if (f[1] == 'Q') return drv::kDropFrame;
        return f[1] == 'E' ? PROTOCOL_REPLY_REJECTED : drv::kFrameComplete;
    };
    const drv::ExchangeOptions options{.minLength = 1, .timeoutSec = 2};
    const uint8_t request[] = {0x05};

    port.Device().Expect(Hex("05"), {Hex("02 'Q1' 03"), Hex("02 'R7' 03")});
    EXPECT_EQ(drv::ExchangeUntil(&rec, request, 1, t.rule, t.state, options, drv::AfterDroppedFrame::KeepDeadline, take), drv::kFrameComplete);
    EXPECT_EQ(t.Held(), "02 52 37 03");
    EXPECT_EQ(taken, 2);

    port.Device().Expect(Hex("05"), {Hex("02 'Q1' 03 02 'E' 03")});
    EXPECT_EQ(drv::ExchangeUntil(&rec, request, 1, t.rule, t.state, options, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_REPLY_REJECTED);

    std::vector<vl::testkit::Chunk> strays;
    for (uint32_t ms = 0; ms <= 4000; ms += 400) strays.push_back(vl::testkit::Chunk{Hex("02 'Q' 03"), ms});
    port.Device().Expect(Hex("05"), strays);
    uint32_t start = plat::TickCount();
    EXPECT_EQ(drv::ExchangeUntil(&rec, request, 1, t.rule, t.state, options, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_TIMEOUT);
    EXPECT_LE(plat::TickCount() - start, 2100u);
}


// A read whose device restarts its response timer on a frame that is not the reply: time-out
// 3 s, a stray frame at 2.5 s, the reply at 4.5 s is taken. Strays every half time-out keep
// restarting it, yet the read ends with its time-out within four time-outs of its start.
TEST(CollectReplyUntil, RestartsTheTimerOnAPassedOverFrameWithinTheWholeWaitBound) {
    StxEtxPort t;
    plat::ScopedFakeClock& clock = t.clock;
    vl::testkit::KitPort& port = t.port;
    LOCAL_PORT_STRUCT& rec = t.rec;
    rec.readTimeoutSec = 3;
    auto take = [](const uint8_t* f, int32_t) { return f[1] == 'Q' ? drv::kDropFrame : drv::kFrameComplete; };
    auto collect = [&] {
        return drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::RestartTimer, take);
    };
    auto start = [&] { t.StartRead(); };

    start();
    clock->Advance(2500);
    port.Device().Feed(Hex("02 'Q' 03"));
    EXPECT_EQ(collect(), PROTOCOL_PENDING);
    clock->Advance(1000);
    EXPECT_EQ(collect(), PROTOCOL_PENDING);  // 3.5 s: the restarted timer still runs
    clock->Advance(1000);
    port.Device().Feed(Hex("02 'R7' 03"));
    EXPECT_EQ(collect(), drv::kFrameComplete);
    EXPECT_EQ(t.Held(), "02 52 37 03");

    // The same read keeping its one deadline times out before the reply.
    clock->Advance(500);  // on a second boundary, as the first read started
    start();
    clock->Advance(2500);
    port.Device().Feed(Hex("02 'Q' 03"));
    EXPECT_EQ(drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_PENDING);
    clock->Advance(1000);
    EXPECT_EQ(drv::CollectReplyUntil(&rec, t.rule, t.state, 1, drv::AfterDroppedFrame::KeepDeadline, take), PROTOCOL_TIMEOUT);

    start();
    const uint32_t begun = plat::TickCount();
    int32_t r = PROTOCOL_PENDING;
    while (r == PROTOCOL_PENDING && plat::TickCount() - begun < 60000) {
        clock->Advance(250);
        if ((plat::TickCount() - begun) % 1500 == 0) port.Device().Feed(Hex("02 'Q' 03"));
        r = collect();
    }
    EXPECT_EQ(r, PROTOCOL_TIMEOUT);
    EXPECT_GT(plat::TickCount() - begun, 3000u);
    EXPECT_LE(plat::TickCount() - begun, 12000u);
}

// The blocking form: a write whose stopwatch restarts on a frame of another request takes the
// answer that comes after it; strays every half time-out end it within four time-outs.
TEST(AwaitReplyUntil, RestartsItsStopwatchOnAPassedOverFrameWithinTheWholeWaitBound) {
    StxEtxPort t;
    vl::testkit::KitPort& port = t.port;
    LOCAL_PORT_STRUCT& rec = t.rec;
    auto take = [](const uint8_t* f, int32_t) { return f[1] == 'Q' ? drv::kDropFrame : drv::kFrameComplete; };
    const uint8_t request[] = {0x05};
    for (const bool millis : {false, true}) {
        SCOPED_TRACE(millis ? "millisecond stopwatch" : "second timer");
        drv::ExchangeOptions options{.minLength = 1, .timeoutSec = 3, .timeoutText = "no answer"};
        if (millis) options.timeoutMs = 3000;

        port.Device().Expect(Hex("05"), {vl::testkit::Chunk{Hex("02 'Q' 03"), 2500},
                                         vl::testkit::Chunk{Hex("02 'R7' 03"), 4500}});
        EXPECT_EQ(drv::ExchangeUntil(&rec, request, 1, t.rule, t.state, options, drv::AfterDroppedFrame::RestartTimer,
                                     take),
                  drv::kFrameComplete);
        EXPECT_EQ(t.Held(), "02 52 37 03");

        std::vector<vl::testkit::Chunk> strays;
        for (uint32_t ms = 1500; ms <= 30000; ms += 1500) strays.push_back(vl::testkit::Chunk{Hex("02 'Q' 03"), ms});
        port.Device().Expect(Hex("05"), strays);
        const uint32_t start = plat::TickCount();
        EXPECT_EQ(drv::ExchangeUntil(&rec, request, 1, t.rule, t.state, options, drv::AfterDroppedFrame::RestartTimer,
                                     take),
                  PROTOCOL_TIMEOUT);
        EXPECT_GT(plat::TickCount() - start, 3000u);
        EXPECT_LE(plat::TickCount() - start, 12100u);
        EXPECT_STREQ(rec.errorText, "no answer");
        ClearProtocolErrorText(&rec);
        port.Device().Clear();
    }
}

// The received line ends once per frame: the collector ends it when the reply is complete, and a
// driver that ends it again after its own checks adds no empty line; the next frame's bytes
// open a new line.
TEST(CodeView, TheReceivedLineEndsOncePerFrame) {
    plat::ScopedFakeClock clock;
    ScopedHost host;
    vl::testkit::KitPort port;
    LOCAL_PORT_STRUCT& rec = port.Record();
    drv::RegisterPortDevice(&rec);
    uint8_t area[32] = {};
    int32_t count = 0, expected = 0;
    drv::ReplyState state{area, &count, &expected};
    drv::FrameRule rule;
    rule.end = drv::EndRule::Terminator(0x03);
    auto lineEnds = [&] {
        int n = 0;
        for (const vl::testkit::CodeEvent& e : port.Code()) n += e.kind == vl::testkit::CodeEvent::RecvLineEnd;
        return n;
    };
    CallDisplayRecvCodeNextLine(rec.portNumber);  // nothing received yet: no line to end
    EXPECT_EQ(lineEnds(), 0);
    for (int frame = 1; frame <= 2; ++frame) {
        drv::ResetReply(state, 1);
        rec.responseTimer->Reset();
        port.Device().Feed(Hex("02 'A' 03"));
        EXPECT_EQ(drv::CollectReply(&rec, rule, state), drv::kFrameComplete);
        CallDisplayRecvCodeNextLine(rec.portNumber);
        CallDisplayRecvCodeNextLine(rec.portNumber);
        EXPECT_EQ(lineEnds(), frame);
    }
    // Bytes a driver shows itself (a socket of its own) open the line as well.
    CallDisplayRecvCode(rec.portNumber, 0x41);
    CallDisplayRecvCodeNextLine(rec.portNumber);
    EXPECT_EQ(lineEnds(), 3);
}

}  // namespace
