#include "scanner/engine/services/code_view.h"

#include <mutex>

#include "scanner/engine/replaceable.h"

std::atomic<uint8_t> CodeExchangeMark{0};

namespace codeview {
namespace {

// The recorder is touched by port threads only while it watches their port, so the common case
// (view closed, or another port) costs two relaxed loads and no lock.
std::atomic<bool> g_open{false};
std::atomic<bool> g_paused{false};
std::atomic<int> g_port{-1};
std::atomic<int> g_ascii{0};

std::mutex g_mutex;
Entry g_ring[kRingEntries];
std::size_t g_start = 0;  // oldest entry
std::size_t g_count = 0;

void Record(int port, uint8_t kind, uint8_t byte) {
    if (!g_open.load(std::memory_order_relaxed) || g_paused.load(std::memory_order_relaxed)) return;
    if (g_port.load(std::memory_order_relaxed) != port) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    std::size_t slot = (g_start + g_count) % kRingEntries;
    g_ring[slot] = Entry{kind, byte};
    if (g_count < kRingEntries) {
        ++g_count;
    } else {
        g_start = (g_start + 1) % kRingEntries;
    }
}

}  // namespace

void Open(int port) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_start = 0;
    g_count = 0;
    g_port.store(port);
    g_paused.store(false);
    g_open.store(true);
}

void Close() {
    g_open.store(false);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_count = 0;
}

void SetPaused(bool paused) { g_paused.store(paused); }
bool IsOpen() { return g_open.load(); }
int ShownPort() { return g_port.load(); }
int AsciiMode() { return g_ascii.load(); }

std::vector<Entry> Take() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<Entry> out;
    out.reserve(g_count);
    for (std::size_t i = 0; i < g_count; ++i) out.push_back(g_ring[(g_start + i) % kRingEntries]);
    g_start = 0;
    g_count = 0;
    return out;
}

void RecordForHost(int port, uint8_t kind, uint8_t byte) { Record(port, kind, byte); }
void SetAsciiMode(int mode) { g_ascii.store(mode); }

}  // namespace codeview

VL_REPLACEABLE void DisplaySendCode(int port, uint8_t byte) {
    codeview::RecordForHost(port, codeview::kSent, byte);
}

VL_REPLACEABLE void DisplaySendCodeNextLine(int port) {
    codeview::RecordForHost(port, codeview::kSentLineEnd, 0);
}

VL_REPLACEABLE void DisplayRecvCode(int port, uint8_t byte) {
    codeview::RecordForHost(port, codeview::kReceived, byte);
}

VL_REPLACEABLE void DisplayRecvCodeNextLine(int port) {
    codeview::RecordForHost(port, codeview::kReceivedLineEnd, 0);
}

VL_REPLACEABLE void DisplaySendText(int port, const char* text) {
    if (text == nullptr) return;
    for (const char* p = text; *p != '\0'; ++p) DisplaySendCode(port, static_cast<uint8_t>(*p));
}

VL_REPLACEABLE void CodeStartEnd(int32_t, int32_t, int32_t) {}
VL_REPLACEABLE void CodeMode(int32_t, int32_t) {}
VL_REPLACEABLE void SetCodeViewAscii(int mode) { codeview::SetAsciiMode(mode); }
