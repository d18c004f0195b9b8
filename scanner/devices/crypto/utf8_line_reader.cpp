#include "scanner/devices/crypto/utf8_line_reader.h"

bool Utf8LineReader::NextLine(std::u16string& line) {
    line.clear();
    uint16_t accumulator = 0;
    int pending = 0;  // continuation bytes still expected
    while (position_ < length_) {
        const uint8_t b = text_[position_++];
        if (b == 0x0A) return true;
        if (b == 0x0D) {
            if (position_ < length_) ++position_;
            return true;
        }
        if (pending > 0) {
            // Taken as a continuation byte whatever its top bits say.
            accumulator = static_cast<uint16_t>((accumulator << 6) | (b & 0x3F));
            if (--pending == 0) line.push_back(static_cast<char16_t>(accumulator));
        } else if (b < 0x80) {
            line.push_back(static_cast<char16_t>(b));
        } else if ((b & 0xF0) == 0xF0) {
            accumulator = b & 0x07;
            pending = 3;
        } else if ((b & 0xE0) == 0xE0) {
            accumulator = b & 0x0F;
            pending = 2;
        } else if ((b & 0xC0) == 0xC0) {
            accumulator = b & 0x1F;
            pending = 1;
        } else {
            line.push_back(kStrayByteCharacter);
        }
    }
    // A character cut off by the end of the text is dropped.
    return !line.empty();
}
