#include "scanner/devices/crypto/crypto_host.h"

#include <atomic>
#include <cstdio>

namespace crypto_host {
namespace {

std::atomic<void (*)(const char*)> g_messageDisplay{nullptr};
std::atomic<void (*)(const char*, const char*)> g_messageBox{nullptr};
std::atomic<std::string (*)(const char*, const char*)> g_getSetting{nullptr};

}  // namespace

void SetHooks(const Hooks& hooks) {
    g_messageDisplay.store(hooks.messageDisplay);
    g_messageBox.store(hooks.messageBox);
    g_getSetting.store(hooks.getSetting);
}

void MessageDisplay(const std::string& text) {
    if (auto fn = g_messageDisplay.load()) {
        fn(text.c_str());
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void MessageBox(const std::string& text, const std::string& caption) {
    if (auto fn = g_messageBox.load()) {
        fn(text.c_str(), caption.c_str());
        return;
    }
    // Without a window system a message box goes to the log and answers OK.
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
}

std::string GetSetting(const char* name, const char* defaultValue) {
    if (auto fn = g_getSetting.load()) return fn(name, defaultValue);
    return defaultValue;
}

}  // namespace crypto_host
