#include "common/heap.h"

#include <cstdlib>

namespace {
thread_local int t_failuresToInject = 0;
}

void* CommonHeapAlloc(std::size_t bytes) {
    if (t_failuresToInject > 0) {
        --t_failuresToInject;
        return nullptr;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void CommonHeapFree(void* block) { std::free(block); }

void CommonHeapFailNextAllocations(int count) { t_failuresToInject = count > 0 ? count : 0; }
