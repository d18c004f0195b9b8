#include "drivers/other/common/tag_share.h"

#include <cstdio>
#include <string>

#include "common/system/registry_settings.h"
#include "common/text_number.h"
#include "platform/utf.h"

namespace other {

uint8_t TagShareBucket(const char16_t* name) {
    unsigned sum = 0;
    for (const char16_t* p = name; p && *p; ++p) sum += (static_cast<unsigned>(*p) >> 8) + (static_cast<unsigned>(*p) & 0xFF);
    return static_cast<uint8_t>(sum);
}

int32_t ReadTagShareValue(const char* tagName, char16_t* out, int32_t size) {
    if (!out || size <= 0) return 1;
    out[0] = 0;
    if (!tagName || !*tagName) return 1;
    const std::u16string name = plat::Utf8ToUtf16(tagName);
    char bucket[8];
    std::snprintf(bucket, sizeof bucket, "%u\\", static_cast<unsigned>(TagShareBucket(name.c_str())));
    const std::u16string subkey = plat::Utf8ToUtf16(bucket) + name;
    RegGetString(u"TagShare", subkey.c_str(), u"Value", u"", out, size);
    return 1;
}

int64_t ReadTagShareInteger(const char* tagName) {
    char16_t text[64];
    ReadTagShareValue(tagName, text, static_cast<int32_t>(std::size(text)));
    return textnum::ReadDecimal(text);
}

}  // namespace other
