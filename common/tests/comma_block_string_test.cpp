/*
 * Checks the reader that takes separated fields off a text one after the other, in its 8-bit and
 * 16-bit forms, and the functions that read lines from a file. Each getter consumes one whole
 * field, even when its buffer or number type holds less, so the following getter starts at the
 * next field. Past the end the getters give empty texts and zeros, and IsEnd tells that the text
 * is used up. Set replaces the text and starts again at its beginning.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/comma_block_string.h"
#include "common/heap.h"

namespace {

// Reads count fields whether or not the text has that many, so the expected lists can end with the
// empty texts given past the end. size must not exceed the 64 bytes of buf.
std::vector<std::string> Tokens(CommaBlockString& t, int count, int size = 64) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char buf[64];
        t.GetToken(buf, size);
        out.emplace_back(buf);
    }
    return out;
}

TEST(CommaBlockString, FieldRule) {
    // Blanks and tabs before a field are skipped, those after it belong to it: " b " is read as "b
    // ". In "ab\r\ncd" the CR ends "ab" and the LF ends an empty field, so a CR LF pair costs one
    // extra read.
    struct Case {
        const char* text;
        char separator;
        std::vector<std::string> fields;
    } cases[] = {
        {"a, b ,c", ',', {"a", "b ", "c", "", ""}},
        {",,5", ',', {"", "", "5", ""}},
        {" \t x y\t,z", ',', {"x y\t", "z"}},
        {"ab\r\ncd", ',', {"ab", "", "cd", ""}},  // CR and LF each end a field
        {"\"q,1\"", ',', {"\"q", "1\""}},          // quotes are ordinary characters
        {"192.168", '.', {"192", "168"}},
        {"1 2", ' ', {"1", "2"}},                   // a blank separator ends before it is skipped
        {"", ',', {"", ""}},
    };
    for (const auto& c : cases) {
        CommaBlockString t(c.text);
        t.SetSeparator(c.separator);
        EXPECT_EQ(Tokens(t, static_cast<int>(c.fields.size())), c.fields) << c.text;
    }
}

TEST(CommaBlockString, LongFieldIsCutAndConsumed) {
    CommaBlockString t("abcdefghijkl,next");
    char buf[16];
    std::memset(buf, 'X', sizeof buf);
    // Size 5 gives 4 characters and the terminator; "efghijkl" is dropped with the field and does
    // not show up in the next read.
    t.GetToken(buf, 5);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'X');  // nothing past the given size
    t.GetToken(buf, sizeof buf);
    EXPECT_STREQ(buf, "next");
}

TEST(CommaBlockString, EmptyFieldZeroFillsTheWholeBuffer) {
    CommaBlockString t(",x");
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    t.GetToken(buf, 6);
    // An empty field clears the full given size, 6 bytes here, not just the first one.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(buf[i], 0) << i;
    EXPECT_EQ(buf[6], 'X');
    // Size 0 or 1 consume the field without writing past the buffer.
    t.GetToken(buf, 0);
    // The call with size 0 has still consumed "x".
    EXPECT_TRUE(t.IsEnd());
}

TEST(CommaBlockString, IsEnd) {
    CommaBlockString t("5");
    EXPECT_FALSE(t.IsEnd());
    int16_t v = 0;
    t.GetShort(v);
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(t.IsEnd());

    // A separator at the very end is consumed with its field, so the reader is at its end and
    // announces no empty field after it.
    CommaBlockString dash("5-");
    dash.SetSeparator('-');
    dash.GetShort(v);
    EXPECT_TRUE(dash.IsEnd());

    CommaBlockString none;
    EXPECT_TRUE(none.IsEnd());
}

TEST(CommaBlockString, SetRestartsAndReturnsTheLength) {
    CommaBlockString t("a,b");
    char buf[8];
    t.GetToken(buf, sizeof buf);
    // Set goes back to the start of the new text although a field of the old one was already read.
    EXPECT_EQ(t.Set("xyz,1"), 5);
    t.GetToken(buf, sizeof buf);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(t.Set(nullptr), 0);
    EXPECT_TRUE(t.IsEnd());
}

TEST(CommaBlockString, FailedCopyYieldsEmptyFieldsAndZeros) {
    CommaBlockString t("old,text");
    // Makes the next allocation fail, which is the copy that Set makes. The old text is not kept
    // as a fallback.
    CommonHeapFailNextAllocations(1);
    EXPECT_EQ(t.Set("12,34,TRUE"), 0);
    EXPECT_TRUE(t.IsEnd());
    char buf[8] = "XXXXXXX";
    t.GetToken(buf, sizeof buf);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'X');  // no text: only the first element is touched
    int32_t i = 7;
    t.GetInt(i);
    // The number is written as 0; a getter without text does not leave the caller's old value in
    // place.
    EXPECT_EQ(i, 0);
    uint8_t flag = 9;
    t.GetBool(flag);
    EXPECT_EQ(flag, 0);
    SYSTEMTIME st;
    st.year = 5;
    t.GetDateTime(st);
    EXPECT_EQ(st.year, 0);
    std::u16string s = u"x";
    t.GetTokenString(s);
    EXPECT_TRUE(s.empty());

    // Built before the failure is armed, since an allocation in the constructor would otherwise
    // use it up.
    CommaBlockStringW w(u"a");
    CommonHeapFailNextAllocations(1);
    EXPECT_EQ(w.Set(u"1,2"), 0);
    w.GetInt(i);
    EXPECT_EQ(i, 0);
    EXPECT_TRUE(w.IsEnd());
}

TEST(CommaBlockString, DecimalGetters) {
    CommaBlockString t("12, -7,70000,300,-1,2147483648,4294967295,1234567890123,abc,,9x");
    int32_t i = 0;
    int16_t s = 0;
    uint16_t us = 0;
    int8_t c = 0;
    uint8_t b = 0;
    uint32_t ul = 0;
    t.GetInt(i);
    EXPECT_EQ(i, 12);
    t.GetInt(i);
    EXPECT_EQ(i, -7);
    t.GetShort(s);
    // 70000 - 65536 = 4464: a value too large for the type is cut to its low bits, not limited to
    // the maximum.
    EXPECT_EQ(s, static_cast<int16_t>(70000 & 0xFFFF));  // low 16 bits
    t.GetByte(b);
    // 300 - 256 = 44.
    EXPECT_EQ(b, 300 & 0xFF);
    t.GetUShort(us);
    EXPECT_EQ(us, 0xFFFF);
    t.GetULong(ul);
    // The unsigned getter takes ten digits, where GetInt below stops after nine.
    EXPECT_EQ(ul, 2147483648u);
    t.GetULong(ul);
    EXPECT_EQ(ul, 4294967295u);
    t.GetInt(i);
    EXPECT_EQ(i, 123456789);  // a field of at most 9 characters reaches the conversion
    t.GetChar(c);
    // GetChar reads a small number, not a character: "abc" gives 0 and not 'a'.
    EXPECT_EQ(c, 0);  // no digits
    t.GetLong(i);
    EXPECT_EQ(i, 0);  // empty field
    t.GetLongNoCheck(i);
    // The conversion stops at the first character that is no digit, so "9x" gives 9.
    EXPECT_EQ(i, 9);
    t.GetLong(i);
    EXPECT_EQ(i, 0);  // past the end
}

TEST(CommaBlockString, HexGetters) {
    // Lower case counts here, unlike in HexToInt. Other characters count 0 and keep their place:
    // "1g" is 0x10 = 16, and the 'x' of "0x10" is just one more zero. Nine F's lose the top digit
    // and give 0xFFFFFFFF.
    struct Case {
        const char* text;
        uint32_t expected;
    } cases[] = {{"ff", 255}, {"1g", 16}, {"1G", 16}, {"FFFFFFFFF", 0xFFFFFFFF}, {"7fffffff", 0x7FFFFFFF},
                 {"", 0},     {" A", 10}, {"0x10", 0x10}};
    for (const auto& c : cases) {
        CommaBlockString t(c.text);
        int32_t v = -1;
        t.GetHex(v);
        EXPECT_EQ(static_cast<uint32_t>(v), c.expected) << c.text;
    }
    CommaBlockString t("12345,ffffffffffffffff,1FFFFFFFFFFFFFFFF");
    int16_t hs = 0;
    t.GetHexShort(hs);
    // 0x12345 keeps its low 16 bits.
    EXPECT_EQ(static_cast<uint16_t>(hs), 0x2345);
    uint64_t h64 = 0;
    t.GetHex64(h64);
    EXPECT_EQ(h64, 0xFFFFFFFFFFFFFFFFull);
    t.GetHex64(h64);
    EXPECT_EQ(h64, 0xFFFFFFFFFFFFFFFFull);  // the top digit wraps away
}

TEST(CommaBlockString, BitAddress) {
    // The first three characters are a decimal word number and the fourth is a hex bit number; the
    // result is word * 16 + bit. "0123" is 12 * 16 + 3 = 195. "10A" has no fourth character, so it
    // is word 10, bit 0 = 160. In "0012F" the F is ignored: 1 * 16 + 2 = 18. A lower-case bit
    // digit counts 0, so "001a" gives 16.
    struct Case {
        const char* text;
        uint16_t expected;
    } cases[] = {{"0123", 195}, {"10A", 160}, {"5", 80}, {"0012F", 18}, {"", 0},
                 {"001a", 16},  {"001F", 31}, {"12", 192}};
    for (const auto& c : cases) {
        CommaBlockString t(c.text);
        uint16_t v = 1;
        t.GetBitAddress(v);
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(CommaBlockString, FloatGetters) {
    CommaBlockString t("1.5, -2.25e2,0.1,0.1,abc,1e39");
    float f = 0;
    double d = 0;
    t.GetFloat(f);
    EXPECT_EQ(f, 1.5f);
    t.GetDouble(d);
    EXPECT_EQ(d, -225.0);
    t.GetDouble(d);
    EXPECT_EQ(d, 0.1);
    t.GetFloatAsDouble(d);
    // The text is rounded to single precision first, so the result differs slightly from the 0.1
    // that GetDouble gives.
    EXPECT_EQ(d, static_cast<double>(0.1f));
    t.GetFloat(f);
    EXPECT_EQ(f, 0.0f);
    t.GetFloat(f);
    // 1e39 is above the largest float, about 3.4e38.
    EXPECT_TRUE(std::isinf(f));
}

TEST(CommaBlockString, DateTimeAndBool) {
    // The parts are taken from fixed places and the characters between them are not checked. In
    // "2024/3/7" the month place holds "3/", which reads as 3, while the day place lies behind the
    // end of the text and gives 0.
    struct DateCase {
        const char* text;
        int year, month, day;
    } dates[] = {{"2024-03-07", 2024, 3, 7}, {"2024/3/7", 2024, 3, 0}, {"", 0, 0, 0}, {"99", 99, 0, 0}};
    for (const auto& c : dates) {
        CommaBlockString t(c.text);
        DateRecord d;
        // Starting at 1 makes a part that is set to 0 distinguishable from one that is left alone.
        d.year = 1;
        d.month = 1;
        d.day = 1;
        t.GetDate(d);
        EXPECT_EQ(d.year, c.year) << c.text;
        EXPECT_EQ(d.month, c.month) << c.text;
        EXPECT_EQ(d.day, c.day) << c.text;
    }

    CommaBlockString t("13:45:07,2024-03-07 13:45:59");
    TimeRecord tr;
    tr.hundredths = 42;
    t.GetTime(tr);
    EXPECT_EQ(tr.hour, 13);
    EXPECT_EQ(tr.minute, 45);
    EXPECT_EQ(tr.second, 7);
    EXPECT_EQ(tr.hundredths, 42);  // left as it was
    SYSTEMTIME st;
    // GetDateTime clears the members its text has no part for, whereas GetTime leaves the
    // hundredths alone.
    st.milliseconds = 123;
    st.dayOfWeek = 3;
    t.GetDateTime(st);
    EXPECT_EQ(st.year, 2024);
    EXPECT_EQ(st.month, 3);
    EXPECT_EQ(st.day, 7);
    EXPECT_EQ(st.hour, 13);
    EXPECT_EQ(st.minute, 45);
    EXPECT_EQ(st.second, 59);
    EXPECT_EQ(st.milliseconds, 0);
    EXPECT_EQ(st.dayOfWeek, 0);

    // The word must be the whole field in any letter case. Blanks before it are skipped, but one
    // after it belongs to the field and spoils the match; "1" does not count as true.
    struct BoolCase {
        const char* text;
        uint8_t expected;
    } bools[] = {{"true", 1}, {" TRUE", 1}, {"TRUE ", 0}, {"", 0}, {"TRUEX", 0}, {"tRuE", 1}, {"1", 0}};
    for (const auto& c : bools) {
        CommaBlockString b(c.text);
        uint8_t v = 7;
        b.GetBool(v);
        EXPECT_EQ(v, c.expected) << c.text;
    }
}

TEST(CommaBlockString, RestAndWideOutputs) {
    CommaBlockString t("a,  b,c\r\nd");
    char buf[32];
    t.GetToken(buf, sizeof buf);
    // Leading blanks are skipped as for a field, but separators and line ends after that are
    // ordinary text.
    t.GetRest(buf, sizeof buf);
    EXPECT_STREQ(buf, "b,c\r\nd");
    EXPECT_TRUE(t.IsEnd());
    t.GetRest(buf, sizeof buf);
    EXPECT_EQ(buf[0], 0);

    CommaBlockString cut("x,0123456789");
    cut.GetToken(buf, sizeof buf);
    std::memset(buf, 'X', sizeof buf);
    cut.GetRest(buf, 4);
    EXPECT_STREQ(buf, "012");
    // Three characters fit into size 4; the remaining seven are gone, not kept for another call.
    EXPECT_TRUE(cut.IsEnd());

    CommaBlockString s("  x\xE9y, z,rest, of it");
    std::u16string u;
    s.GetTokenString(u);
    // The byte E9 widens to U+00E9, its unsigned value.
    EXPECT_EQ(u, u"x\u00E9y");
    char16_t w[8];
    std::fill(std::begin(w), std::end(w), u'Q');
    s.GetTokenW(w, 4);  // 4 bytes: one character and the terminator
    EXPECT_EQ(w[0], u'z');
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], u'Q');
    s.GetRestString(u);
    EXPECT_EQ(u, u"rest, of it");
}

TEST(CommaBlockStringW, WideGetters) {
    CommaBlockStringW t(u" 12,ff,0123,1.5,2024-03-07,13:45:07,true,abcdefghijkl,x");
    // Kept across the next reads: each getter overwrites its target, so a value can be reused for
    // the following field.
    int32_t i = 0;
    t.GetInt(i);
    EXPECT_EQ(i, 12);
    t.GetHex(i);
    EXPECT_EQ(i, 255);
    uint16_t bit = 0;
    t.GetBitAddress(bit);
    EXPECT_EQ(bit, 195);
    double d = 0;
    t.GetFloatAsDouble(d);
    EXPECT_EQ(d, 1.5);
    DateRecord date;
    t.GetDate(date);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.day, 7);
    TimeRecord tr;
    t.GetTime(tr);
    EXPECT_EQ(tr.second, 7);
    uint8_t flag = 0;
    t.GetBool(flag);
    EXPECT_EQ(flag, 1);
    char16_t w[5];
    // The 16-bit form counts its size in characters, so 5 gives "abcd" and the terminator;
    // GetTokenW of the 8-bit form counts bytes.
    t.GetToken(w, 5);
    EXPECT_EQ(std::u16string(w), u"abcd");
    t.GetToken(w, 5);
    EXPECT_EQ(std::u16string(w), u"x");
    t.GetToken(w, 5);
    EXPECT_EQ(w[0], 0);
    EXPECT_TRUE(t.IsEnd());

    CommaBlockStringW u(u"4294967295,0.1");
    uint32_t ul = 0;
    u.GetULong(ul);
    EXPECT_EQ(ul, 4294967295u);
    u.GetFloatAsDouble(d);
    EXPECT_EQ(d, 0.1);  // the wide form does not round through single precision

    CommaBlockStringW longBool(u"   TRUE");
    longBool.GetBool(flag);
    EXPECT_EQ(flag, 1);
}

// A file with the given bytes, read back through the line readers.
class LineFile : public ::testing::Test {
protected:
    // The fixture keeps the file so that TearDown can close it. Open does not close an earlier
    // file, so a test that opens several must close each one and clear file_.
    std::FILE* Open(const std::string& bytes) {
        file_ = std::tmpfile();
        EXPECT_NE(file_, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file_);
        // Needed between writing and reading on the same stream, and it puts the reader at the
        // first byte.
        std::rewind(file_);
        return file_;
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
    }
    std::FILE* file_ = nullptr;
};

TEST_F(LineFile, ReadTextLineCases) {
    // A last line without a line end still counts, while a line end at the very end starts no
    // further line: "\n\n" gives two empty lines, then 0.
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // then 0
    } cases[] = {
        {"ab\r\ncd", {"ab", "cd"}},
        {"ab\rcd", {"ab", "d"}},  // a lone CR swallows the next character
        {"", {}},
        {"x", {"x"}},
        {"\n\n", {"", ""}},
        {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const auto& c : cases) {
        std::FILE* f = Open(c.bytes);
        for (const auto& expected : c.lines) {
            char buf[32];
            ASSERT_EQ(ReadTextLine(f, buf, sizeof buf), 1);
            // Compared by length, because one line holds a zero byte in its middle.
            EXPECT_EQ(std::string(buf, expected.size()), expected);
            EXPECT_EQ(buf[expected.size()], 0);
        }
        char untouched[4] = "zz";
        // At the end of the file the buffer is left as it was, so the caller has to look at the
        // return value.
        EXPECT_EQ(ReadTextLine(f, untouched, sizeof untouched), 0);
        EXPECT_STREQ(untouched, "zz");
        std::fclose(f);
        // Keeps TearDown from closing the file a second time.
        file_ = nullptr;
    }
}

TEST_F(LineFile, ReadTextLineCutsLongLines) {
    std::FILE* f = Open("0123456789\nnext\n");
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    ASSERT_EQ(ReadTextLine(f, buf, 5), 1);
    EXPECT_STREQ(buf, "0123");
    EXPECT_EQ(buf[5], 'X');
    ASSERT_EQ(ReadTextLine(f, buf, sizeof buf), 1);
    // The rest of the long line, "456789", was consumed by the read before.
    EXPECT_STREQ(buf, "next");
}

TEST_F(LineFile, ReadTextLineString) {
    std::FILE* f = Open("ab\r\n\xE9x\nlast");
    std::u16string s;
    ASSERT_EQ(ReadTextLineString(f, s), 1);
    EXPECT_EQ(s, u"ab");
    ASSERT_EQ(ReadTextLineString(f, s), 1);
    // E9 as a signed byte is -23, which is 0xFFE9 in 16 bits; GetTokenString above gives 0x00E9
    // for the same byte.
    EXPECT_EQ(s, std::u16string({char16_t(0xFFE9), u'x'}));  // the byte as a signed value
    ASSERT_EQ(ReadTextLineString(f, s), 1);
    EXPECT_EQ(s, u"last");
    EXPECT_EQ(ReadTextLineString(f, s), 0);
    // At the end the string form empties its output, unlike the buffer form, which leaves it
    // untouched.
    EXPECT_TRUE(s.empty());
}

}  // namespace
