#include "common/heap.h"

#include <atomic>
#include <cstdlib>

namespace {
// A plain process-wide counter, not thread_local: this file is linked into every plug-in, and
// thread-local storage of a library that is later unloaded leaves dangling entries that the
// leak checker walks at exit.
std::atomic<int> g_failuresToInject{0};
}

void* CommonHeapAlloc(std::size_t bytes) {
    int pending = g_failuresToInject.load(std::memory_order_relaxed);
    while (pending > 0) {
        if (g_failuresToInject.compare_exchange_weak(pending, pending - 1, std::memory_order_relaxed)) {
            return nullptr;
        }
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CommonHeapFree(void* block) { std::free(block); }

void CommonHeapFailNextAllocations(int count) {
    g_failuresToInject.store(count > 0 ? count : 0, std::memory_order_relaxed);
}
