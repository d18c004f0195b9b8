#pragma once
// The heap behind the utility library's own blocks: tokenizer copies, record arrays and tables,
// scoped buffers. One place to allocate lets the tests drive the out-of-memory paths, which a
// Linux machine with overcommit otherwise never takes.
#include <cstddef>

// Returns null when the block cannot be had (or a test asked for a failure).
void* CommonHeapAlloc(std::size_t bytes);
void CommonHeapFree(void* block);

// Test seam: the next `count` allocations of the calling thread fail. 0 turns it off.
void CommonHeapFailNextAllocations(int count);
