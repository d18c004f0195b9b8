// The BACnet tag codec, the primitive values and their conversions, and the calendar helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/framework/testkit/bytes.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_dates.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_values.h"

namespace {

using namespace bacnet;
using vl::testkit::Bytes;
using vl::testkit::Hex;

template <typename Encode>
Bytes Encoded(Encode encode) {
    uint8_t out[kMaxApdu + 16];
    const int n = encode(out);
    return n > 0 ? Bytes(out, out + n) : Bytes();
}

TEST(BacnetTags, PrimitivesEncodeAsTheStandardWrites) {
    struct Row {
        const char* name;
        Bytes got;
        const char* want;
    } rows[] = {
        {"Unsigned 255", Encoded([](uint8_t* p) { return EncodeApplicationUnsigned(p, 255); }), "21 FF"},
        {"Unsigned 256", Encoded([](uint8_t* p) { return EncodeApplicationUnsigned(p, 256); }), "22 01 00"},
        {"Unsigned 16777216", Encoded([](uint8_t* p) { return EncodeApplicationUnsigned(p, 16777216); }), "24 01 00 00 00"},
        {"Signed -1", Encoded([](uint8_t* p) { return EncodeApplicationSigned(p, -1); }), "31 FF"},
        {"Signed 128", Encoded([](uint8_t* p) { return EncodeApplicationSigned(p, 128); }), "32 00 80"},
        {"Signed -8388608 takes four", Encoded([](uint8_t* p) { return EncodeApplicationSigned(p, -8388608); }),
         "34 FF 80 00 00"},
        {"REAL 10.0", Encoded([](uint8_t* p) { return EncodeApplicationReal(p, 10.0f); }), "44 41 20 00 00"},
        {"Double 1.0", Encoded([](uint8_t* p) { return EncodeApplicationDouble(p, 1.0); }), "55 08 3F F0 00 00 00 00 00 00"},
        {"BOOLEAN true", Encoded([](uint8_t* p) { return EncodeApplicationBoolean(p, true); }), "11"},
        {"context BOOLEAN", Encoded([](uint8_t* p) { return EncodeContextBoolean(p, 3, true); }), "39 01"},
        {"Enumerated 1", Encoded([](uint8_t* p) { return EncodeApplicationEnumerated(p, 1); }), "91 01"},
        {"context tag 20, two octets", Encoded([](uint8_t* p) { return EncodeTag(p, 20, true, 2); }), "FA 14"},
        {"context 15 refused", Encoded([](uint8_t* p) { return EncodeContextUnsigned(p, 15, 1); }), ""},
        {"opening 3 / closing 20", Encoded([](uint8_t* p) { return EncodeOpeningTag(p, 3) + EncodeClosingTag(p + 1, 20); }),
         "3E FF 14"},
        {"Date 2016-06-27", Encoded([](uint8_t* p) { return EncodeApplicationDate(p, BacnetDate{2016, 6, 27, 1}); }),
         "A4 74 06 1B 01"},
        {"Date 1850 refused", Encoded([](uint8_t* p) { return EncodeApplicationDate(p, BacnetDate{1850, 1, 1, 1}); }), ""},
        {"Time", Encoded([](uint8_t* p) { return EncodeApplicationTime(p, BacnetTime{13, 5, 0, 99}); }), "B4 0D 05 00 63"},
        {"object AI 1", Encoded([](uint8_t* p) { return EncodeContextObjectId(p, 0, 0, 1); }), "0C 00 00 00 01"},
        {"object AO 25", Encoded([](uint8_t* p) { return EncodeApplicationObjectId(p, 1, 25); }), "C4 00 40 00 19"},
        {"an instance past 22 bits is refused", Encoded([](uint8_t* p) { return EncodeApplicationObjectId(p, 1, 0x400000); }),
         ""},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, Hex(r.want)) << r.name;
}

TEST(BacnetTags, StringsAndTheirLimits) {
    OctetString o;
    std::string many(300, 'x');
    ASSERT_TRUE(o.Set(reinterpret_cast<const uint8_t*>(many.data()), 300));
    Bytes got = Encoded([&](uint8_t* p) { return EncodeApplicationOctetString(p, o); });
    ASSERT_EQ(got.size(), 304u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), Hex("65 FE 01 2C"));
    // A full string (1470 octets and four tag octets) stays below the 1476 octets of an APDU.
    ASSERT_TRUE(o.SetLength(1470));
    EXPECT_EQ(Encoded([&](uint8_t* p) { return EncodeApplicationOctetString(p, o); }).size(), 1474u);
    EXPECT_FALSE(o.Set(o.value, 1471));
    EXPECT_FALSE(o.SetLength(1471));

    CharacterString c;
    ASSERT_TRUE(c.SetText("12.5"));
    EXPECT_EQ(Encoded([&](uint8_t* p) { return EncodeApplicationCharacterString(p, c); }), Hex("75 05 00 31 32 2E 35"));
    char out[5];
    EXPECT_TRUE(c.CopyOut(out, 5));
    EXPECT_FALSE(c.CopyOut(out, 4));
    EXPECT_FALSE(c.Set(0, many.data(), 1470));

    BitString b;
    b.SetBit(0, true);
    b.SetBit(9, true);
    // Ten bits: six unused, the first bit in the most significant position of each octet.
    EXPECT_EQ(Encoded([&](uint8_t* p) { return EncodeApplicationBitString(p, b); }), Hex("83 06 80 40"));
    BitString empty;
    EXPECT_EQ(Encoded([&](uint8_t* p) { return EncodeApplicationBitString(p, empty); }), Hex("81 00"));
    BacnetValue v;
    ASSERT_EQ(DecodeApplicationData(Hex("83 06 80 40").data(), 4, &v), 4);
    EXPECT_EQ(v.type.bitString.bitsUsed, 10);
    EXPECT_TRUE(v.type.bitString.Bit(9));
    EXPECT_FALSE(v.type.bitString.Bit(8));
}

TEST(BacnetTags, DecodersReadNothingPastTheirLength) {
    struct Row {
        const char* name;
        const char* bytes;
        int length;  // octets the decoder is allowed
        int consumed;
        uint8_t tag;
    } rows[] = {
        {"REAL", "44 41 20 00 00", 5, 5, kTagReal},
        {"REAL cut short", "44 41 20 00 00", 4, 0, 0},
        {"extended length of two octets", "65 FE 00 02 AA BB", 6, 6, kTagOctetString},
        {"extended length cut", "65 FE 00", 3, 0, 0},
        {"character string longer than the data", "75 09 00 31", 4, 0, 0},
        {"four-octet length beyond everything", "65 FF 7F FF FF FF 00", 7, 0, 0},
        {"bit string of 17 octets", "85 11 00", 3, 0, 0},
        {"context-specific first octet", "09 55", 2, 0, 0},
        {"NULL", "00", 1, 1, kTagNull},
        {"BOOLEAN from its length field", "11", 1, 1, kTagBoolean},
    };
    for (const Row& r : rows) {
        Bytes b = Hex(r.bytes);
        BacnetValue v;
        EXPECT_EQ(DecodeApplicationData(b.data(), r.length, &v), r.consumed) << r.name;
        if (r.consumed) {
            EXPECT_EQ(v.tag, r.tag) << r.name;
        }
    }
    uint8_t tag = 0;
    uint32_t lenValue = 0;
    Bytes extended = Hex("F9 14 05 FF");
    EXPECT_EQ(DecodeTagNumberAndLength(extended.data(), 2, &tag, &lenValue), 2);
    EXPECT_EQ(tag, 20);
    EXPECT_EQ(DecodeTagNumberAndLength(extended.data(), 1, &tag, &lenValue), 0);

    // Enclosed data: nested pairs of the same number are counted.
    Bytes enclosed = Hex("3E 21 05 3E 44 41 20 00 00 3F 3F 49 02");
    EXPECT_EQ(EnclosedDataLength(enclosed.data(), static_cast<int>(enclosed.size()), 85), 9);
    EXPECT_EQ(EnclosedDataLength(enclosed.data(), 9, 85), -1);
}

TEST(BacnetTags, ContextValuesByProperty) {
    EXPECT_EQ(ContextTagType(2, 0), kTagObjectId);
    EXPECT_EQ(ContextTagType(2, 7), kTagBoolean);
    EXPECT_EQ(ContextTagType(38, 3), kTagUnsigned);
    EXPECT_EQ(ContextTagType(218, 2), kTagReal);
    EXPECT_EQ(ContextTagType(85, 0), kTagNoType);
    BacnetValue v;
    Bytes real = Hex("2C 41 20 00 00");
    ASSERT_EQ(DecodeContextValue(real.data(), 5, &v, 218), 5);
    EXPECT_EQ(v.tag, kTagReal);
    EXPECT_EQ(v.contextTag, 2);
    EXPECT_FLOAT_EQ(v.type.real, 10.0f);
    EXPECT_EQ(DecodeContextValue(real.data(), 5, &v, 85), 0);
    uint8_t out[16];
    EXPECT_EQ(EncodeContextValue(out, v, 218), 5);
    EXPECT_EQ(EncodeContextValue(out, v, 85), 0);
}

TEST(BacnetValues, ConversionsToAndFromADouble) {
    BacnetValue text;
    text.tag = kTagCharacterString;
    text.type.characterString.SetText("12.5");
    bool ok = false;
    EXPECT_DOUBLE_EQ(ApplicationValueToDouble(kTagCharacterString, text, &ok), 12.5);
    EXPECT_TRUE(ok);
    text.type.characterString.SetText("warm");
    EXPECT_DOUBLE_EQ(ApplicationValueToDouble(kTagCharacterString, text, &ok), 0);
    BacnetValue date;
    date.tag = kTagDate;
    EXPECT_DOUBLE_EQ(ApplicationValueToDouble(kTagDate, date, &ok), 0);
    EXPECT_TRUE(ok);
    ApplicationValueToDouble(kTagNull, date, &ok);
    EXPECT_FALSE(ok);
    ApplicationValueToDouble(13, date, &ok);
    EXPECT_FALSE(ok);

    struct Row {
        uint8_t tag;
        double in;
        bool accepted;
        const char* encoded;
    } rows[] = {
        {kTagUnsigned, 3.9, true, "21 03"},
        {kTagBoolean, 3.9, true, "11"},
        {kTagBoolean, 65536.0, true, "10"},  // the low 16 bits of the integer decide
        {kTagSigned, -2.5, true, "31 FE"},
        {kTagEnumerated, 1.0, true, "91 01"},
        {kTagReal, 21.5, true, "44 41 AC 00 00"},
        {kTagCharacterString, 1.5, true, "75 09 00 31 2E 35 30 30 30 30 30"},
        {kTagOctetString, 2.0, true, "65 08 32 2E 30 30 30 30 30 30"},
        {kTagDate, 1.0, false, ""},
        {kTagTime, 1.0, false, ""},
        {kTagObjectId, 1.0, false, ""},
        {kTagNull, 1.0, false, ""},
    };
    for (const Row& r : rows) {
        BacnetValue v;
        v.tag = r.tag;
        EXPECT_EQ(DoubleToApplicationValue(&v, r.in), r.accepted) << int(r.tag);
        if (r.accepted) {
            EXPECT_EQ(Encoded([&](uint8_t* p) { return EncodeApplicationData(p, v); }), Hex(r.encoded)) << int(r.tag);
        }
    }
}

TEST(BacnetDates, CalendarArithmetic) {
    EXPECT_EQ(DayOfWeek(1900, 1, 1), 1);
    EXPECT_EQ(DayOfWeek(2016, 6, 27), 1);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2001, 13), 0);
    EXPECT_EQ(DayOfEpoch(1899, 12, 31), 0u);
    BacnetDate d;
    DateFromDayOfEpoch(DayOfEpoch(2024, 3, 1), &d);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 1);
    BacnetDateTime t;
    SetDateTime(&t, 2016, 12, 31, 23, 30, 0, 0);
    AddMinutes(&t, 45);
    EXPECT_EQ(t.date.year, 2017);
    EXPECT_EQ(t.date.day, 1);
    EXPECT_EQ(t.time.hour, 0);
    EXPECT_EQ(t.time.minute, 15);
    EXPECT_EQ(t.date.weekday, DayOfWeek(2017, 1, 1));
    BacnetDateTime w;
    SetDateTimeWildcard(&w);
    EXPECT_TRUE(IsDateTimeWildcard(w));
    EXPECT_LT(CompareDateTime(t, w), 0);
    uint8_t out[32];
    const int n = EncodeDateTime(out, 2, t);
    BacnetDateTime back;
    EXPECT_EQ(DecodeContextDateTime(out, n, 2, &back), n);
    EXPECT_EQ(CompareDateTime(back, t), 0);
}

}  // namespace
