#include "platform/diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

std::mutex& HandlerMutex() {
    static std::mutex m;
    return m;
}
DiagnosticHandler& Handler() {
    static DiagnosticHandler h;
    return h;
}

}  // namespace

std::string ErrorText(int errnum) {
    char buf[256];
    // GNU strerror_r: returns a pointer that may or may not be buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(errnum);
}

int LastErrorCode() { return errno; }

void SetDiagnosticHandler(DiagnosticHandler handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex());
    Handler() = std::move(handler);
}

void ReportPlatformError(const std::string& text) {
    DiagnosticHandler h;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        h = Handler();
    }
    if (h) {
        h(text);
    } else {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
}

}  // namespace plat
