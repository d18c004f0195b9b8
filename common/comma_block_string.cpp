/*
 * Splits a private copy of a text into fields and converts them, once for 8-bit and once for
 * 16-bit characters, and reads single lines from an open file. Set makes the copy, and every
 * getter then moves the shared read position past one field, or past all the rest, so the order of
 * the calls decides which field a getter sees. The typed getters take their field into a local
 * buffer or string through the token readers and convert it there with the templates shared by
 * both classes. The line readers use neither class; their output can be handed to Set.
 */
#include "common/comma_block_string.h"

#include <cstring>
#include <string>

#include "platform/ascii.h"
#include "common/heap.h"
#include "common/text_number.h"
#include "common/system/system_helpers.h"

namespace {

// Local buffer sizes of the typed getters: the field reaches the conversion with at most
// size - 1 characters, the rest of it is consumed. Every buffer is filled only through the
// bounded field reader, so no field, however long, writes past one.
constexpr int kDecimalShortBuf = 10;
constexpr int kDecimalLongBuf = 20;
constexpr int kNoCheckBuf = 19;
// Nine characters can reach the conversion although 32 bits hold eight digits; the highest digit
// then drops out.
constexpr int kHexBuf = 10;
constexpr int kHex64Buf = 30;
// Only the first four of the eight characters kept take part in the conversion.
constexpr int kBitAddressBuf = 9;
constexpr int kFloatBuf = 19;
constexpr int kDateBuf = 19;
constexpr int kDateTimeBuf = 80;
constexpr int kBoolBuf = 80;
// Larger than kFloatBuf, so a field from the float getters is never shortened again on narrowing.
constexpr int kWideFloatNarrowBytes = 100;

template <typename Ch>
bool IsBlank(Ch c) {
    return c == ' ' || c == '\t';
}

// The field rule: characters up to the separator, CR or LF (consumed) or the end of the text;
// leading blanks and tabs skipped; at most `limit` characters handed to `store`, the rest consumed.
template <typename Ch, typename Store>
int ScanField(const Ch* text, int32_t& position, int32_t length, Ch separator, long long limit, Store&& store) {
    int stored = 0;
    while (position < length) {
        // The position moves before the test, which is what consumes the separator. In "12, 34"
        // the first call stops at position 3 and the second skips the blank and returns "34".
        const Ch c = text[position++];
        if (c == separator || c == Ch('\n') || c == Ch('\r')) break;
        if (stored < limit) {
            // Blanks are dropped only while nothing is stored; inner and trailing ones stay in the
            // field, so "  a b ," yields "a b ".
            if (stored == 0 && IsBlank(c)) continue;
            store(c);
            ++stored;
        }
    }
    return stored;
}

// The rest of the text: separators and line ends are ordinary characters.
template <typename Ch, typename Store>
int ScanRest(const Ch* text, int32_t& position, int32_t length, long long limit, Store&& store) {
    int stored = 0;
    while (position < length) {
        const Ch c = text[position++];
        if (stored < limit) {
            if (stored == 0 && IsBlank(c)) continue;
            store(c);
            ++stored;
        }
    }
    return stored;
}

// Leaves one element for the terminator. A size of 0 or less gives limit 0, with which the
// scanners still consume the text but store nothing.
long long LimitOf(int size) { return size > 0 ? static_cast<long long>(size) - 1 : 0; }

// Accepts upper-case digits only; HexFromRight raises the case first, while BitAddressOf does not,
// so a lower-case bit character counts 0 there.
template <typename Ch>
unsigned HexDigit(Ch c) {
    if (c >= Ch('0') && c <= Ch('9')) return static_cast<unsigned>(c - Ch('0'));
    if (c >= Ch('A') && c <= Ch('F')) return static_cast<unsigned>(c - Ch('A') + 10);
    return 0;
}

template <typename Ch>
size_t TextLength(const Ch* text) {
    return std::char_traits<Ch>::length(text);
}

// Upper-cased, then each character from the right adds digit * 16^k; wraps in 64 bits (the
// callers keep their width).
template <typename Ch>
uint64_t HexFromRight(const Ch* field) {
    uint64_t value = 0;
    // Shifting the running value left gives each character its place without knowing the length.
    // "1G2" becomes 102h: the G counts 0 but still takes a place, as a trailing blank does, so "1F
    // " reads as 1F0h.
    for (const Ch* p = field; *p; ++p) value = (value << 4) + HexDigit(plat::AsciiUpper(*p));
    return value;
}

// "DDDH": three decimal characters, then a hexadecimal bit character (upper case only).
template <typename Ch>
uint16_t BitAddressOf(const Ch* field) {
    const size_t length = TextLength(field);
    if (length == 0) return 0;
    // "123A" gives 123 * 16 + 10 = 1978. With fewer than four characters the bit is 0 and all of
    // them belong to the word, so "123" gives 1968.
    const unsigned bit = length >= 4 ? HexDigit(field[3]) : 0;
    // Four zeroed elements for at most three characters keep the word terminated.
    Ch word[4] = {};
    for (size_t i = 0; i < 3 && i < length; ++i) word[i] = field[i];
    const int64_t wordValue = textnum::ReadDecimal(word);
    return static_cast<uint16_t>(static_cast<uint64_t>(wordValue) * 16u + bit);
}

// Decimal value of the characters at 1-based positions from..to; a slice that runs past the end
// of the field reads only up to the end.
template <typename Ch>
int64_t SliceDecimal(const Ch* field, size_t length, size_t from, size_t to) {
    // The cap of seven characters leaves the last zero in place as terminator. A slice that starts
    // past the end stays empty and reads as 0.
    Ch slice[8] = {};
    size_t n = 0;
    for (size_t pos = from; pos <= to && pos <= length && n < 7; ++pos) slice[n++] = field[pos - 1];
    return textnum::ReadDecimal(slice);
}

// The characters at positions 5 and 8 are skipped without a check, so any divider does, but the
// parts need their leading zeros: "2024-3-15" puts the 5 alone at position 9 and gives day 5.
template <typename Ch>
void DateOf(const Ch* field, DateRecord& out) {
    const size_t length = TextLength(field);
    out.year = static_cast<uint16_t>(SliceDecimal(field, length, 1, 4));
    out.month = static_cast<uint8_t>(SliceDecimal(field, length, 6, 7));
    out.day = static_cast<uint8_t>(SliceDecimal(field, length, 9, 10));
}

// Positions count from the start of the field, so an hour written with one digit shifts the
// minutes and seconds out of their places.
template <typename Ch>
void TimeOf(const Ch* field, TimeRecord& out) {
    const size_t length = TextLength(field);
    out.hour = static_cast<uint8_t>(SliceDecimal(field, length, 1, 2));
    out.minute = static_cast<uint8_t>(SliceDecimal(field, length, 4, 5));
    out.second = static_cast<uint8_t>(SliceDecimal(field, length, 7, 8));
}

template <typename Ch>
bool EqualsTrueNoCase(const Ch* field, size_t length) {
    static constexpr char kTrue[] = "TRUE";
    // The exact length is required before any character is read; a trailing blank, which the
    // scanner keeps, therefore makes "TRUE " false.
    if (length != 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (plat::AsciiUpper(field[i]) != Ch(kTrue[i])) return false;
    }
    return true;
}

// The wide field as 8-bit text for the floating-point reader; characters beyond ASCII cannot be
// part of a number and become '?'.
double WideDouble(const char16_t* field) {
    char narrow[kWideFloatNarrowBytes] = {};
    for (int i = 0; i < kWideFloatNarrowBytes - 1 && field[i]; ++i) {
        narrow[i] = field[i] < 0x80 ? static_cast<char>(field[i]) : '?';
    }
    return textnum::ReadDouble(narrow);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CommaBlockString

CommaBlockString::CommaBlockString() = default;

// The result of Set is not kept here. After a failed copy IsEnd is true at once, just as it is for
// an empty text.
CommaBlockString::CommaBlockString(const char* text) {
    if (text) Set(text);
}

CommaBlockString::~CommaBlockString() { CommonHeapFree(copy_); }

int CommaBlockString::Set(const char* text) {
    // The old copy goes and the fields are reset before anything can fail, so every early return
    // leaves a valid tokenizer without text. The separator is kept from one text to the next.
    CommonHeapFree(copy_);
    copy_ = nullptr;
    position_ = 0;
    length_ = 0;
    if (!text) return 0;
    const size_t length = std::strlen(text);
    // Keeps the length within int32_t, the type of the read position.
    if (length >= static_cast<size_t>(INT32_MAX)) return 0;
    copy_ = static_cast<char*>(CommonHeapAlloc(length + 1));
    if (!copy_) return 0;
    std::memcpy(copy_, text, length + 1);
    length_ = static_cast<int32_t>(length);
    return length_;
}

// Takes effect with the next field read; what has been consumed is not looked at again.
void CommaBlockString::SetSeparator(char separator) { separator_ = separator; }

// Tells whether characters remain, not whether a field does: after "a" has been read from "a," the
// result is true, although an empty field follows the separator.
bool CommaBlockString::IsEnd() const { return !copy_ || position_ >= length_; }

void CommaBlockString::GetToken(char* out, int size) {
    // Without text only the terminator is written; the fill of the whole buffer below applies to
    // an empty field of a held text.
    if (!copy_) {
        if (out && size > 0) out[0] = '\0';
        return;
    }
    // With a null out the limit is 0 and the field is still consumed, so such a call skips one
    // field.
    const long long limit = out ? LimitOf(size) : 0;
    // The lambda's own index runs in step with the stored count because the scanner takes the
    // lambda by reference. The count never exceeds size - 1, which keeps the terminator inside the
    // buffer.
    const int stored = ScanField(copy_, position_, length_, separator_, limit, [&, n = 0](char c) mutable { out[n++] = c; });
    if (!out || size <= 0) return;
    if (stored > 0) {
        out[stored] = '\0';
    } else {
        std::memset(out, 0, static_cast<size_t>(size));
    }
}

void CommaBlockString::GetTokenW(char16_t* out, int sizeBytes) {
    if (!copy_) {
        if (out && sizeBytes >= 2) out[0] = u'\0';
        return;
    }
    // The size is in bytes: 20 bytes hold ten code units and so at most nine characters.
    const long long limit = (out && sizeBytes >= 2) ? sizeBytes / 2 - 1 : 0;
    // Widening goes through unsigned char, so the byte E9h becomes 00E9h even where char is
    // signed.
    const int stored = ScanField(copy_, position_, length_, separator_, limit,
                                 [&, n = 0](char c) mutable { out[n++] = static_cast<unsigned char>(c); });
    if (!out || sizeBytes <= 0) return;
    if (stored > 0) {
        out[stored] = u'\0';
    } else {
        std::memset(out, 0, static_cast<size_t>(sizeBytes));
    }
}

void CommaBlockString::GetTokenString(std::u16string& out) {
    out.clear();
    if (!copy_) return;
    // This limit cannot cut a field, since Set refuses texts of INT32_MAX characters or more.
    ScanField(copy_, position_, length_, separator_, INT32_MAX,
              [&](char c) { out.push_back(static_cast<unsigned char>(c)); });
}

void CommaBlockString::GetRest(char* out, int size) {
    if (!copy_) {
        if (out && size > 0) out[0] = '\0';
        return;
    }
    const long long limit = out ? LimitOf(size) : 0;
    // After "a" has been read from "a,b,c" this delivers "b,c". Characters that do not fit are
    // consumed as well and cannot be fetched by a second call.
    const int stored = ScanRest(copy_, position_, length_, limit, [&, n = 0](char c) mutable { out[n++] = c; });
    if (!out || size <= 0) return;
    if (stored > 0) {
        out[stored] = '\0';
    } else {
        std::memset(out, 0, static_cast<size_t>(size));
    }
}

void CommaBlockString::GetRestString(std::u16string& out) {
    out.clear();
    if (!copy_) return;
    ScanRest(copy_, position_, length_, INT32_MAX, [&](char c) { out.push_back(static_cast<unsigned char>(c)); });
}

// Nine characters cannot exceed int32_t, but a longer number loses its last digits: "1234567890"
// reads as 123456789.
void CommaBlockString::GetInt(int32_t& out) {
    char field[kDecimalShortBuf];
    GetToken(field, sizeof field);
    out = static_cast<int32_t>(textnum::ReadDecimal(field));
}

// The value is not limited to the type's range; the cast keeps the low bits, so "70000" gives
// 4464.
void CommaBlockString::GetShort(int16_t& out) {
    char field[kDecimalShortBuf];
    GetToken(field, sizeof field);
    out = static_cast<int16_t>(textnum::ReadDecimal(field));
}

void CommaBlockString::GetUShort(uint16_t& out) {
    char field[kDecimalShortBuf];
    GetToken(field, sizeof field);
    out = static_cast<uint16_t>(textnum::ReadDecimal(field));
}

void CommaBlockString::GetChar(int8_t& out) {
    char field[kDecimalShortBuf];
    GetToken(field, sizeof field);
    out = static_cast<int8_t>(textnum::ReadDecimal(field));
}

// Keeps the low eight bits: "300" gives 44.
void CommaBlockString::GetByte(uint8_t& out) {
    char field[kDecimalShortBuf];
    GetToken(field, sizeof field);
    out = static_cast<uint8_t>(textnum::ReadDecimal(field));
}

// The longer buffer lets ten-digit values such as 2147483647 through whole, which GetInt would cut
// to nine digits.
void CommaBlockString::GetLong(int32_t& out) {
    char field[kDecimalLongBuf];
    GetToken(field, sizeof field);
    out = static_cast<int32_t>(textnum::ReadDecimal(field));
}

void CommaBlockString::GetULong(uint32_t& out) {
    char field[kDecimalLongBuf];
    GetToken(field, sizeof field);
    out = static_cast<uint32_t>(textnum::ReadDecimal(field));
}

// Differs from GetLong only in keeping one character less.
void CommaBlockString::GetLongNoCheck(int32_t& out) {
    char field[kNoCheckBuf];
    GetToken(field, sizeof field);
    out = static_cast<int32_t>(textnum::ReadDecimal(field));
}

void CommaBlockString::GetHex(int32_t& out) {
    char field[kHexBuf];
    GetToken(field, sizeof field);
    // The 64-bit value is cut to its last eight digits: "123456789" gives 23456789h.
    out = static_cast<int32_t>(static_cast<uint32_t>(HexFromRight(field)));
}

void CommaBlockString::GetHexShort(int16_t& out) {
    int32_t value = 0;
    GetHex(value);
    // Keeps the last four digits with the top bit as sign: "18000" gives 8000h, which is -32768.
    out = static_cast<int16_t>(value);
}

// Up to 29 characters are kept, but 64 bits hold 16 digits, so the last 16 of the kept characters
// decide the value.
void CommaBlockString::GetHex64(uint64_t& out) {
    char field[kHex64Buf];
    GetToken(field, sizeof field);
    out = HexFromRight(field);
}

void CommaBlockString::GetBitAddress(uint16_t& out) {
    char field[kBitAddressBuf];
    GetToken(field, sizeof field);
    out = BitAddressOf(field);
}

void CommaBlockString::GetFloat(float& out) {
    char field[kFloatBuf];
    GetToken(field, sizeof field);
    out = textnum::NarrowToFloat(textnum::ReadDouble(field));
}

void CommaBlockString::GetDouble(double& out) {
    char field[kFloatBuf];
    GetToken(field, sizeof field);
    out = textnum::ReadDouble(field);
}

// The value takes the precision of a float before it is widened again: "0.1" comes back as about
// 0.10000000149, where GetDouble gives the double nearest to 0.1.
void CommaBlockString::GetFloatAsDouble(double& out) {
    char field[kFloatBuf];
    GetToken(field, sizeof field);
    out = static_cast<double>(textnum::NarrowToFloat(textnum::ReadDouble(field)));
}

void CommaBlockString::GetDate(DateRecord& out) {
    char field[kDateBuf];
    GetToken(field, sizeof field);
    DateOf(field, out);
}

void CommaBlockString::GetTime(TimeRecord& out) {
    char field[kDateBuf];
    GetToken(field, sizeof field);
    TimeOf(field, out);
}

void CommaBlockString::GetDateTime(SYSTEMTIME& out) {
    char field[kDateTimeBuf];
    GetToken(field, sizeof field);
    // Clears the weekday and milliseconds, which the text does not supply. A field with a date
    // alone gives time 0, because the later slices are empty.
    out = SYSTEMTIME{};
    const size_t length = std::strlen(field);
    out.year = static_cast<uint16_t>(SliceDecimal(field, length, 1, 4));
    out.month = static_cast<uint16_t>(SliceDecimal(field, length, 6, 7));
    out.day = static_cast<uint16_t>(SliceDecimal(field, length, 9, 10));
    out.hour = static_cast<uint16_t>(SliceDecimal(field, length, 12, 13));
    out.minute = static_cast<uint16_t>(SliceDecimal(field, length, 15, 16));
    out.second = static_cast<uint16_t>(SliceDecimal(field, length, 18, 19));
}

// Anything other than the word itself gives 0, "1" and an empty field included.
void CommaBlockString::GetBool(uint8_t& out) {
    char field[kBoolBuf];
    GetToken(field, sizeof field);
    out = EqualsTrueNoCase(field, std::strlen(field)) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// CommaBlockStringW

CommaBlockStringW::CommaBlockStringW() = default;

CommaBlockStringW::CommaBlockStringW(const char16_t* text) {
    if (text) Set(text);
}

CommaBlockStringW::~CommaBlockStringW() { CommonHeapFree(copy_); }

int CommaBlockStringW::Set(const char16_t* text) {
    CommonHeapFree(copy_);
    copy_ = nullptr;
    position_ = 0;
    length_ = 0;
    if (!text) return 0;
    const size_t length = TextLength(text);
    // Keeps the byte count of the copy, terminator included, below 2^31. A text refused here is
    // dropped without the alarm given below.
    if (length >= static_cast<size_t>(INT32_MAX / 2)) return 0;
    copy_ = static_cast<char16_t*>(CommonHeapAlloc((length + 1) * sizeof(char16_t)));
    if (!copy_) {
        // The wide tokenizer's only alarm when its copy cannot be had.
        BeepTimes(50);
        return 0;
    }
    std::memcpy(copy_, text, (length + 1) * sizeof(char16_t));
    length_ = static_cast<int32_t>(length);
    return length_;
}

// Follows the narrow class: a separator at the very end already counts as the end.
bool CommaBlockStringW::IsEnd() const { return !copy_ || position_ >= length_; }

void CommaBlockStringW::GetToken(char16_t* out, int size) {
    const long long limit = (copy_ && out) ? LimitOf(size) : 0;
    int stored = 0;
    if (copy_) {
        stored = ScanField(copy_, position_, length_, separator_, limit,
                           [&, n = 0](char16_t c) mutable { out[n++] = c; });
    }
    // Writes the terminator alone, for an empty field and for a missing text alike; unlike in the
    // narrow GetToken, the elements behind it keep their old content.
    if (out && size > 0) out[stored] = u'\0';
}

void CommaBlockStringW::GetTokenString(std::u16string& out) {
    out.clear();
    if (!copy_) return;
    ScanField(copy_, position_, length_, separator_, INT32_MAX, [&](char16_t c) { out.push_back(c); });
}

// As in GetToken, only the terminator follows the characters. The position still reaches the end
// of the text when the buffer is too small or null.
void CommaBlockStringW::GetRest(char16_t* out, int size) {
    const long long limit = (copy_ && out) ? LimitOf(size) : 0;
    int stored = 0;
    if (copy_) stored = ScanRest(copy_, position_, length_, limit, [&, n = 0](char16_t c) mutable { out[n++] = c; });
    if (out && size > 0) out[stored] = u'\0';
}

void CommaBlockStringW::GetInt(int32_t& out) {
    char16_t field[kDecimalShortBuf];
    // The size is the element count. With sizeof it would be 20 for these ten elements, and a long
    // field would be written past the array; the same holds for the other fixed-size fields of
    // this class.
    GetToken(field, kDecimalShortBuf);
    out = static_cast<int32_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetShort(int16_t& out) {
    char16_t field[kDecimalShortBuf];
    GetToken(field, kDecimalShortBuf);
    out = static_cast<int16_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetUShort(uint16_t& out) {
    char16_t field[kDecimalShortBuf];
    GetToken(field, kDecimalShortBuf);
    out = static_cast<uint16_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetChar(int8_t& out) {
    char16_t field[kDecimalShortBuf];
    GetToken(field, kDecimalShortBuf);
    out = static_cast<int8_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetByte(uint8_t& out) {
    char16_t field[kDecimalShortBuf];
    GetToken(field, kDecimalShortBuf);
    out = static_cast<uint8_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetLong(int32_t& out) {
    char16_t field[kDecimalLongBuf];
    GetToken(field, kDecimalLongBuf);
    out = static_cast<int32_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetULong(uint32_t& out) {
    char16_t field[kDecimalLongBuf];
    GetToken(field, kDecimalLongBuf);
    out = static_cast<uint32_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetLongNoCheck(int32_t& out) {
    char16_t field[kNoCheckBuf];
    GetToken(field, kNoCheckBuf);
    out = static_cast<int32_t>(textnum::ReadDecimal(field));
}

void CommaBlockStringW::GetHex(int32_t& out) {
    char16_t field[kHexBuf];
    GetToken(field, kHexBuf);
    out = static_cast<int32_t>(static_cast<uint32_t>(HexFromRight(field)));
}

// Goes through GetHex, so it too consumes exactly one field and keeps the last four digits.
void CommaBlockStringW::GetHexShort(int16_t& out) {
    int32_t value = 0;
    GetHex(value);
    out = static_cast<int16_t>(value);
}

void CommaBlockStringW::GetBitAddress(uint16_t& out) {
    char16_t field[kBitAddressBuf];
    GetToken(field, kBitAddressBuf);
    out = BitAddressOf(field);
}

void CommaBlockStringW::GetFloat(float& out) {
    char16_t field[kFloatBuf];
    GetToken(field, kFloatBuf);
    out = textnum::NarrowToFloat(WideDouble(field));
}

void CommaBlockStringW::GetDouble(double& out) {
    char16_t field[kFloatBuf];
    GetToken(field, kFloatBuf);
    out = WideDouble(field);
}

void CommaBlockStringW::GetFloatAsDouble(double& out) { GetDouble(out); }

void CommaBlockStringW::GetDate(DateRecord& out) {
    char16_t field[kDateBuf];
    GetToken(field, kDateBuf);
    DateOf(field, out);
}

void CommaBlockStringW::GetTime(TimeRecord& out) {
    char16_t field[kDateBuf];
    GetToken(field, kDateBuf);
    TimeOf(field, out);
}

void CommaBlockStringW::GetBool(uint8_t& out) {
    std::u16string field;
    // The string has no size limit, so the length compared is that of the whole field, trailing
    // blanks included.
    GetTokenString(field);
    out = EqualsTrueNoCase(field.c_str(), field.size()) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Line readers

int ReadTextLine(std::FILE* file, char* out, int size) {
    if (!file) return 0;
    // With a null out or a size of 0 or less, one line is still read and dropped.
    const long long limit = out ? LimitOf(size) : 0;
    long long stored = 0;
    bool readAny = false;
    // The lock is held for the whole line: getc_unlocked requires it, and another thread using the
    // same stream cannot take characters out of the middle.
    flockfile(file);
    for (;;) {
        const int c = getc_unlocked(file);
        if (c == EOF) break;
        // Separates an empty line, which returns 1 with an empty text, from the end of the file. A
        // last line without a line end also counts as delivered.
        readAny = true;
        if (c == '\n') break;
        if (c == '\r') {
            // The LF of CR LF, or whatever follows a lone CR, goes with the line end.
            (void)getc_unlocked(file);
            break;
        }
        if (stored < limit) out[stored++] = static_cast<char>(c);
    }
    funlockfile(file);
    if (!readAny) return 0;
    if (out && size > 0) out[stored] = '\0';
    return 1;
}

int ReadTextLineString(std::FILE* file, std::u16string& out) {
    // The string is emptied even for a null file, whereas ReadTextLine leaves its buffer alone
    // when it returns 0.
    out.clear();
    if (!file) return 0;
    // Marks that a line end was seen, so an empty line returns 1 even though the string is empty;
    // at the end of the file, characters already collected are enough.
    bool ended = false;
    flockfile(file);
    for (;;) {
        const int c = getc_unlocked(file);
        if (c == EOF) break;
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c == '\r') {
            (void)getc_unlocked(file);
            ended = true;
            break;
        }
        // The byte as a signed 8-bit value widened to 16 bits, as the drivers' line readers do.
        out.push_back(static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(static_cast<unsigned char>(c)))));
    }
    funlockfile(file);
    return (ended || !out.empty()) ? 1 : 0;
}
