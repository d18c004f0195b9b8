#pragma once
// Small text helpers of the crypto library: hex settings and wiping texts that held keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace crypto_detail {

// A setting of exactly 2 * bytes hex digits, either letter case; false for anything else.
bool ParseHexSetting(const std::u16string& text, size_t bytes, std::vector<uint8_t>& out);

// Overwrites a text's characters before it is released (keys and IVs).
void WipeText(std::u16string& text);

}  // namespace crypto_detail
