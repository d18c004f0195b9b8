/*
 * Reads and writes text and DWORD settings by building a key path from application and section and
 * passing it to the settings store as UTF-8. The readers write either the stored value or the
 * caller's default, so the output does not depend on what it held before. RegKeyPath is the common
 * builder beneath them.
 */
#include "common/system/registry_settings.h"

#include "common/system/wide_text.h"
#include "platform/registry.h"
#include "platform/utf.h"

#include <string>

namespace {

// Null becomes an empty string, because a view must not be built from a null pointer.
std::string Utf8(const char16_t* text) {
    return text ? plat::Utf16ToUtf8(std::u16string_view(text, plat::U16Length(text))) : std::string();
}

// The key of application and, when given, section.
std::string KeyPath(const char16_t* application, const char16_t* section, bool sectionGiven) {
    return RegKeyPath(Utf8(application), sectionGiven ? Utf8(section) : std::string());
}

// Counts the terminator, so the longest text that can be read has 511 characters.
constexpr size_t kQueryBufferChars = 512;

}  // namespace

std::string RegKeyPath(std::string_view application, std::string_view section) {
    std::string key = "Software\\Halvoren\\";
    key += application;
    // An empty section adds no trailing separator: "Project" alone ends the path, while "Project"
    // with "A" ends it in "Project\A".
    if (!section.empty()) {
        key += '\\';
        key += section;
    }
    return key;
}

uint32_t RegRootKey() { return kRegRootLocalMachine; }

void RegGetString(const char16_t* application, const char16_t* section, const char16_t* valueName,
                  const char16_t* defaultText, char16_t* out, int size) {
    const std::u16string_view def =
        defaultText ? std::u16string_view(defaultText, plat::U16Length(defaultText)) : std::u16string_view();
    const bool sectionGiven = section && *section;
    std::string value;
    if (!plat::Registry().GetString(KeyPath(application, section, sectionGiven), Utf8(valueName), value)) {
        CopyWideText(out, size, def);
        return;
    }
    const std::u16string wide = plat::Utf8ToUtf16(value);
    // Tested before the copy and apart from size: 600 characters give the default, whereas 300
    // characters read with size 100 are cut to 99.
    if (wide.size() >= kQueryBufferChars) {
        CopyWideText(out, size, def);  // did not fit the query buffer
        return;
    }
    CopyWideText(out, size, wide);
}

void RegGetProjectString(const char16_t* project, const char16_t* valueName, const char16_t* defaultText,
                         char16_t* out, int size) {
    RegGetString(u"Project", project, valueName, defaultText, out, size);
}

void RegGetDword(const char16_t* application, const char16_t* section, const char16_t* valueName,
                 uint32_t defaultValue, uint32_t& out) {
    uint32_t value = 0;
    if (plat::Registry().GetDword(KeyPath(application, section, section != nullptr), Utf8(valueName), value)) {
        out = value;
    } else {
        out = defaultValue;
    }
}

void RegGetDword(const char16_t* application, const char16_t* section, const char16_t* valueName,
                 uint32_t defaultValue, uint32_t* out) {
    // With nowhere to store the result, the store is not even queried.
    if (!out) return;
    RegGetDword(application, section, valueName, defaultValue, *out);
}

void RegSetDword(const char16_t* application, const char16_t* section, const char16_t* valueName,
                 uint32_t value) {
    plat::Registry().SetDword(KeyPath(application, section, section != nullptr), Utf8(valueName), value);
}
