#pragma once
// The user-interface language, from LC_ALL, then LC_MESSAGES, then LANG: a value starting with
// "ko" is Korean, "ja" Japanese, "zh" Chinese, anything else English. Answers are primary
// language numbers as the panel's language identifiers carry them.
#include <cstdint>

namespace plat {

constexpr uint16_t kLangChinese = 0x04;
constexpr uint16_t kLangEnglish = 0x09;
constexpr uint16_t kLangJapanese = 0x11;
constexpr uint16_t kLangKorean = 0x12;

// Read from the environment on every call; callers that want a fixed answer cache it.
uint16_t UiPrimaryLanguage();

}  // namespace plat
