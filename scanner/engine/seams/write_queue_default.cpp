#include <new>

#include "scanner/engine/replaceable.h"
#include "scanner/engine/seams/write_queue.h"

namespace {
// Stand-in block until the real queue (1000 slots of 632-byte entries) is linked in; only its
// presence matters to the port table.
struct PlaceholderQueue {
    unsigned char bytes[16];
};
}  // namespace

VL_REPLACEABLE WriteQueue* CreateWriteQueue() {
    return reinterpret_cast<WriteQueue*>(new (std::nothrow) PlaceholderQueue{});
}

VL_REPLACEABLE void FreeWriteQueue(WriteQueue* queue) {
    delete reinterpret_cast<PlaceholderQueue*>(queue);
}
