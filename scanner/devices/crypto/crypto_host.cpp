#include "scanner/devices/crypto/crypto_host.h"

#include <atomic>

#include "platform/diagnostics.h"
#include "platform/message_box.h"
#include "platform/registry.h"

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

std::string GetSetting(const char* name, const char* defaultValue) {
    std::string value;
    if (plat::Registry().GetString(kSettingKey, name, value)) return value;
    return defaultValue;
}

}  // namespace crypto_host
