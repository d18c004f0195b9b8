#include "scanner/ui/views/view_text.h"

#include <cstring>

#include "common/system/language.h"
#include "platform/utf.h"

namespace ui {

const char* Pick(const Caption& c) { return LangIsKorean() ? c.korean : c.english; }

std::string ShownText(const char* field, std::size_t max) {
    if (field == nullptr) return std::string();
    return ShownText(std::string(field, strnlen(field, max)));
}

std::string ShownText(const std::string& text) {
    return plat::Utf16ToUtf8(plat::Utf8ToUtf16(text));
}

}  // namespace ui
