#pragma once
// The one tokenizer every text file of the system goes through: it holds a private copy of one
// line and hands out its fields left to right, each through a getter that converts the field.
//
// Field rule: leading blanks and tabs are skipped; a field ends at the separator, CR or LF (each
// consumed, so CR LF inside a text yields one further, empty field) or at the end of the text;
// at most size - 1 characters are kept and the rest of a longer field is consumed. An empty field
// (also any read past the end, or a tokenizer without text) zero-fills the narrow out buffer and
// makes numbers 0. Nothing is trimmed or unquoted. Fields cannot be re-read.
//
// 16-bit text is char16_t; a byte 80h..FFh widens to the code unit of the same value.
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/calendar.h"

class CommaBlockString {
public:
    CommaBlockString();
    explicit CommaBlockString(const char* text);
    ~CommaBlockString();
    CommaBlockString(const CommaBlockString&) = delete;
    CommaBlockString& operator=(const CommaBlockString&) = delete;

    // Replaces the held text with a copy and restarts at its first character. Returns the length
    // copied; 0 with no text held when the copy cannot be had (or text is null).
    int Set(const char* text);
    void SetSeparator(char separator);
    // True when the read position has reached the end of the text, or no text is held.
    bool IsEnd() const;

    void GetToken(char* out, int size);           // size in characters
    void GetTokenW(char16_t* out, int sizeBytes); // size in bytes: at most sizeBytes / 2 - 1 characters
    void GetTokenString(std::u16string& out);     // no length limit
    // The rest of the text from the position (separators, CR and LF included), leading blanks and
    // tabs skipped; the position ends at the end of the text.
    void GetRest(char* out, int size);
    void GetRestString(std::u16string& out);

    void GetInt(int32_t& out);            // decimal, field of at most 9 characters
    void GetShort(int16_t& out);          // low 16 bits
    void GetUShort(uint16_t& out);
    void GetChar(int8_t& out);            // low 8 bits
    void GetByte(uint8_t& out);
    void GetLong(int32_t& out);           // decimal, at most 19 characters
    void GetULong(uint32_t& out);
    void GetLongNoCheck(int32_t& out);    // at most 18 characters
    // Hexadecimal read from the right: '0'-'9', 'A'-'F' (after upper-casing) count their value,
    // any other character counts 0 but keeps its place; wraps in the out width.
    void GetHex(int32_t& out);            // at most 9 characters
    void GetHexShort(int16_t& out);       // GetHex, low 16 bits
    void GetHex64(uint64_t& out);         // at most 29 characters
    // "DDDH": three decimal characters of word and one hexadecimal bit ('0'-'9', 'A'-'F'):
    // word * 16 + bit; at most 8 characters.
    void GetBitAddress(uint16_t& out);
    void GetFloat(float& out);            // at most 18 characters
    void GetDouble(double& out);
    void GetFloatAsDouble(double& out);   // rounded through single precision
    void GetDate(DateRecord& out);        // YYYY?MM?DD by position
    void GetTime(TimeRecord& out);        // HH?MM?SS by position; hundredths unchanged
    void GetDateTime(SYSTEMTIME& out);    // YYYY?MM?DD?HH?MM?SS by position; the rest 0
    void GetBool(uint8_t& out);           // 1 when the field is "TRUE" in any case

private:
    int32_t position_ = 0;
    int32_t length_ = 0;
    char* copy_ = nullptr;
    char separator_ = ',';
};

// The wide twin; its separator is always ','.
class CommaBlockStringW {
public:
    CommaBlockStringW();
    explicit CommaBlockStringW(const char16_t* text);
    ~CommaBlockStringW();
    CommaBlockStringW(const CommaBlockStringW&) = delete;
    CommaBlockStringW& operator=(const CommaBlockStringW&) = delete;

    int Set(const char16_t* text);
    bool IsEnd() const;

    void GetToken(char16_t* out, int size);  // size in characters
    void GetTokenString(std::u16string& out);
    void GetRest(char16_t* out, int size);   // size in characters

    void GetInt(int32_t& out);
    void GetShort(int16_t& out);
    void GetUShort(uint16_t& out);
    void GetChar(int8_t& out);
    void GetByte(uint8_t& out);
    void GetLong(int32_t& out);
    void GetULong(uint32_t& out);
    void GetLongNoCheck(int32_t& out);
    void GetHex(int32_t& out);
    void GetHexShort(int16_t& out);
    void GetBitAddress(uint16_t& out);
    void GetFloat(float& out);
    void GetDouble(double& out);
    void GetFloatAsDouble(double& out);  // equals GetDouble: no rounding through single precision
    void GetDate(DateRecord& out);
    void GetTime(TimeRecord& out);
    void GetBool(uint8_t& out);          // the whole field, without a length limit

private:
    int32_t position_ = 0;
    int32_t length_ = 0;
    char16_t* copy_ = nullptr;
    char16_t separator_ = u',';
};

// One line of an open file. LF ends the line; CR ends it and one more character is read and
// dropped (the LF of CR LF, or whatever follows a lone CR); at most size - 1 characters are kept
// and the rest of a longer line is dropped; the line end is not stored. Returns 1 when a line was
// delivered, 0 at the end of the file with nothing read (the buffer is then left untouched).
int ReadTextLine(std::FILE* file, char* out, int size);
// The same into a string without a limit; each byte becomes one 16-bit character of its value as
// a signed byte (80h..FFh become FF80h..FFFFh). 0 at the end of the file with an empty line.
int ReadTextLineString(std::FILE* file, std::u16string& out);
