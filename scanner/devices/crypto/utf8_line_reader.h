#pragma once
// Splits an in-memory UTF-8 text into lines of 16-bit characters, one line per call, without
// copying the text. LF ends a line; CR ends it and swallows the next byte (the LF of a CR LF
// pair). Characters above FFFFh keep their low 16 bits; a byte-order mark is kept as FEFFh.
#include <cstddef>
#include <cstdint>
#include <string>

class Utf8LineReader {
public:
    Utf8LineReader(const uint8_t* text, size_t length) : text_(text), length_(text ? length : 0) {}

    // True with the next line in `line`; false once the text is used up.
    bool NextLine(std::u16string& line);

    // A continuation byte (80h..BFh) met with no character pending.
    static constexpr char16_t kStrayByteCharacter = 0xFFFD;

private:
    const uint8_t* text_;  // not owned
    size_t length_;
    size_t position_ = 0;
};
