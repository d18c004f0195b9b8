#include "drivers/framework/support/registry_text.h"

#include <string>

#include "platform/registry.h"
#include "platform/utf.h"

namespace {

std::string Utf8(const char16_t* text) { return plat::Utf16ToUtf8(std::u16string_view(text, plat::U16Length(text))); }

}  // namespace

void RegSetString(const char16_t* application, const char16_t* section, const char16_t* valueName,
                  const char16_t* text) {
    if (!application || !valueName || !text) return;
    std::string key = "Software\\Halvoren\\" + Utf8(application);
    if (section) key += "\\" + Utf8(section);
    plat::Registry().SetString(key, Utf8(valueName), Utf8(text));
}
