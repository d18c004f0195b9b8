#include "scanner/devices/crypto/crypto_host.h"

#include <atomic>

#include <openssl/crypto.h>

#include "common/system/registry_settings.h"
#include "platform/diagnostics.h"
#include "platform/message_box.h"

namespace crypto_host {
namespace {

std::atomic<void (*)(const char*)> g_messageDisplay{nullptr};

}  // namespace

void SetMessageDisplay(void (*messageDisplay)(const char* text)) { g_messageDisplay.store(messageDisplay); }

void MessageDisplay(const std::string& text) {
    if (auto fn = g_messageDisplay.load()) {
        fn(text.c_str());
        return;
    }
    plat::ReportPlatformError(text);
}

void MessageBox(const std::string& text, const std::string& caption) {
    plat::ShowMessageBox(nullptr, text, caption, plat::kMbOk);
}

std::u16string GetSetting(const char16_t* name, const char16_t* defaultValue) {
    char16_t value[80];  // the longest valid value has 64 digits; a longer one is cut and refused
    RegGetString(kSettingApplication, kSettingSection, name, defaultValue, value, 80);
    std::u16string text(value);
    OPENSSL_cleanse(value, sizeof value);  // the values are keys
    return text;
}

}  // namespace crypto_host
