#pragma once
// What the port table needs of the write queue: a zeroed (empty) queue block per active port.
// Replaceable defaults (replaceable.h) stand in until the write queue is linked in.
struct WriteQueue;

// A new empty queue, or null when it cannot be allocated.
WriteQueue* CreateWriteQueue();
void FreeWriteQueue(WriteQueue* queue);
