#include "common/system/language.h"

#include "platform/language.h"

#include <atomic>
#include <cstdint>

namespace {

// Filled without a lock: two first callers read the same setting and store the same answer.
struct LanguageCache {
    std::atomic<bool> read{false};
    std::atomic<uint16_t> primary{0};

    uint16_t Get() {
        if (!read.load(std::memory_order_acquire)) {
            primary.store(plat::UiPrimaryLanguage(), std::memory_order_relaxed);
            read.store(true, std::memory_order_release);
        }
        return primary.load(std::memory_order_relaxed);
    }
};

LanguageCache koreanCache, japaneseCache, chineseCache;

}  // namespace

int LangIsKorean() { return koreanCache.Get() == plat::kLangKorean ? 1 : 0; }
int LangIsJapanese() { return japaneseCache.Get() == plat::kLangJapanese ? 1 : 0; }
int LangIsChinese() { return chineseCache.Get() == plat::kLangChinese ? 1 : 0; }
