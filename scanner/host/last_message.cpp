#include "scanner/host/last_message.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "scanner/host/scan_options.h"

namespace {

std::mutex g_lock;
char g_text[kLastMessageBytes] = {};
std::atomic<int32_t> g_counter{0};

}  // namespace

void MessageDisplay(const char* text) {
    if (ScanOptions.bMessageBoxAllMessage.load(std::memory_order_relaxed) == 0) return;
    if (text == nullptr) text = "";
    {
        std::lock_guard<std::mutex> lock(g_lock);
        std::size_t n = strnlen(text, kLastMessageBytes - 1);
        std::memcpy(g_text, text, n);
        g_text[n] = '\0';
    }
    g_counter.fetch_add(1, std::memory_order_relaxed);
}

void GetLastMessageText(std::string& out) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_text[0] == '\0') return;
    plat::LocalTime now = plat::GetLocalTime();
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%02d:%02d:%02d - ", now.hour, now.minute, now.second);
    out = prefix;
    out += g_text;
}

int32_t LastMessageCounter() { return g_counter.load(std::memory_order_relaxed); }

void ClearLastMessage() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_text[0] = '\0';
}
