#include "scanner/host/system_status_memory.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/shared_memory.h"
#include "scanner/host/shared_object_report.h"

namespace {

std::mutex g_openLock;
plat::SharedMemory g_block;
std::atomic<SystemStatusMemory*> g_view{nullptr};
// The bits this program has set and not cleared since. A block another program cut is made anew
// with what its mapping showed, where the cut took the pages with the status words: they are set
// again, as when the program made the block.
std::atomic<uint16_t> g_ourBits[kSystemStatusBits / 16];

const char kName[] = "HalvorenSystemStatusMemory";

void SetOurBitsAgain() {
    SystemStatusMemory* view = g_view.load(std::memory_order_acquire);
    if (view == nullptr) return;
    for (int word = 0; word < kSystemStatusBits / 16; ++word) {
        const uint16_t ours = g_ourBits[word].load(std::memory_order_relaxed);
        if (ours != 0) std::atomic_ref<uint16_t>(view->statusWords[word]).fetch_or(ours, std::memory_order_relaxed);
    }
}

}  // namespace

void OpenSystemStatusMemory() {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (g_view.load() != nullptr) return;
    bool createdNew = false;
    g_block.WhenRemade(&SetOurBitsAgain);
    const bool made = g_block.Create(kName, sizeof(SystemStatusMemory), &createdNew, sizeof(SystemStatusMemory));
    ReportSharedObject(g_block.status(), "the system status memory is not published");
    if (!made) return;
    // A block of that name that another program made smaller cannot carry the status words.
    if (g_block.size() < sizeof(SystemStatusMemory)) {
        g_block.Close();
        return;
    }
    auto* view = static_cast<SystemStatusMemory*>(g_block.data());
    if (createdNew) {
        std::memset(view, 0, sizeof(SystemStatusMemory));
        g_view.store(view);
        SetSystemStatusBit(1, 1);
        SetSystemStatusBit(16, 1);
        SetSystemStatusBit(17, 1);
        return;
    }
    g_view.store(view);
}

void SetSystemStatusBit(uint16_t bit, uint8_t on) {
    SystemStatusMemory* view = g_view.load(std::memory_order_acquire);
    if (view == nullptr || bit >= kSystemStatusBits) return;
    // Port threads and the user-interface thread set bits of the same words: an atomic
    // read-modify-write keeps one set from undoing another.
    std::atomic_ref<uint16_t> word(view->statusWords[bit / 16]);
    uint16_t mask = static_cast<uint16_t>(1u << (bit % 16));
    if (on) {
        g_ourBits[bit / 16].fetch_or(mask, std::memory_order_relaxed);
        word.fetch_or(mask, std::memory_order_relaxed);
    } else {
        g_ourBits[bit / 16].fetch_and(static_cast<uint16_t>(~mask), std::memory_order_relaxed);
        word.fetch_and(static_cast<uint16_t>(~mask), std::memory_order_relaxed);
    }
}

uint16_t GetSystemStatusWord(int word) {
    SystemStatusMemory* view = g_view.load(std::memory_order_acquire);
    if (view == nullptr || word < 0 || word >= 50) return 0;
    return std::atomic_ref<uint16_t>(view->statusWords[word]).load(std::memory_order_relaxed);
}

void CloseSystemStatusMemory() {
    std::lock_guard<std::mutex> lock(g_openLock);
    g_view.store(nullptr);
    g_block.Close();
}
