#include "platform/message_box.h"

#include "platform/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace plat {
namespace {

std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}
MessageBoxHandler& Handler() {
    static MessageBoxHandler h;
    return h;
}

thread_local const std::atomic<uint8_t>* t_runFlag = nullptr;

std::atomic<void (*)()> g_pump{nullptr};

}  // namespace

void SetMessagePump(void (*pump)()) { g_pump.store(pump); }

void PumpPendingMessages() {
    if (auto pump = g_pump.load()) pump();
}

void SetThreadRunFlag(const std::atomic<uint8_t>* run) { t_runFlag = run; }

bool ThreadAskedToStop() { return t_runFlag != nullptr && t_runFlag->load(std::memory_order_acquire) == 0; }

int DefaultAnswer(uint32_t style) {
    const uint32_t set = style & 0xF;
    const uint32_t def = style & 0xF00;
    switch (set) {
    case kMbOkCancel: return def == kMbDefButton2 ? kIdCancel : kIdOk;
    case kMbYesNo: return def == kMbDefButton2 ? kIdNo : kIdYes;
    case kMbYesNoCancel:
        return def == kMbDefButton2 ? kIdNo : def == kMbDefButton3 ? kIdCancel : kIdYes;
    default: return kIdOk;
    }
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

int ShowMessageBox(void* owner, const std::string& text, const std::string& caption, uint32_t style) {
    MessageBoxRequest req;
    req.owner = owner;
    req.text = text;
    req.caption = caption;
    req.style = style;
    req.defaultAnswer = DefaultAnswer(style);
    if (ThreadAskedToStop()) {
        ReportPlatformError("[" + caption + "] " + text + " (answered by default: stopping)");
        return req.defaultAnswer;
    }
    MessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        h = Handler();
    }
    if (h) return h(req);
    ReportPlatformError("[" + caption + "] " + text);
    return req.defaultAnswer;
}

void Beep() {
    if (isatty(STDERR_FILENO)) {
        const char bell = '\a';
        ssize_t r = write(STDERR_FILENO, &bell, 1);
        (void)r;
    }
}

}  // namespace plat
