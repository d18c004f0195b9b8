#include "platform/language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat {

uint16_t UiPrimaryLanguage() {
    const char* value = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return kLangEnglish;
    if (std::strncmp(value, "ko", 2) == 0) return kLangKorean;
    if (std::strncmp(value, "ja", 2) == 0) return kLangJapanese;
    if (std::strncmp(value, "zh", 2) == 0) return kLangChinese;
    return kLangEnglish;
}

}  // namespace plat
