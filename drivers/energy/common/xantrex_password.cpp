#include "drivers/energy/common/xantrex_password.h"

#include <cstdio>
#include <string>

#include "common/system/registry_settings.h"
#include "platform/utf.h"

namespace energy::ccu2 {

void ReadPasswordSetting(char (&out)[kPasswordSize]) {
    char16_t text[kPasswordSize] = {};
    RegGetString(u"Xantrex CCU2", nullptr, u"Password", u"BELMURO", text, kPasswordSize);
    const std::string narrow = plat::Utf16ToUtf8(text);
    std::snprintf(out, sizeof out, "%s", narrow.empty() ? "BELMURO" : narrow.c_str());
}

}  // namespace energy::ccu2
