#pragma once
// Small text helpers of the crypto library: the hex digit rule of the channel's key texts, the
// container settings' hex values, and a field reader with the comma rule of the configuration
// files (a field ends at ',', CR or LF; leading blanks and tabs are skipped).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crypto_detail {

// One hex digit of a channel key text: only '0'-'9' and upper-case 'A'-'F' count, any other
// character counts as 0. Peers derive their keys the same way, so it must stay that strict.
uint8_t HexDigitW(char16_t c);
// Two characters per byte; an odd last character is ignored.
std::vector<uint8_t> HexTextToBytesW(const std::u16string& text);

// A setting of exactly 2 * bytes hex digits, either letter case; false for anything else.
bool ParseHexSetting(const std::string& text, size_t bytes, std::vector<uint8_t>& out);

// Fields of one configuration line, left to right.
class WideFieldReader {
public:
    explicit WideFieldReader(const std::u16string& line) : line_(line) {}
    // The next field without a length limit; empty once the line is used up.
    std::u16string Next();
    // The next field read as a decimal integer from its first 9 characters (as atoi does:
    // optional sign, digits up to the first other character; none gives 0).
    int32_t NextInt();
    // 1 when the next field equals "TRUE" in any letter case.
    bool NextBool();

private:
    const std::u16string& line_;
    size_t position_ = 0;
};

// Overwrites a text's characters before it is released (keys and IVs).
void WipeText(std::u16string& text);

}  // namespace crypto_detail
