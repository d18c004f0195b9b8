#pragma once
// The multi-word write buffer of the MELSEC drivers: word writes whose extra2 is not 0 save
// values and send them later as one batch write (consecutive devices from one address) or one
// random write (each value to the device it was saved for).
//
//   extra2 1  save the value (answers -1: the host runs the next queued write in the same step)
//   extra2 2  send every saved value as one batch write from this write's device
//   extra2 3  send every saved entry as one random write
//   extra2 4  forget every saved entry (-1)
//
// Only a successful batch or random write and extra2 4 empty the buffer; a failed send keeps the
// entries for another try. The frames differ per driver; the commands and their texts are shared.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"

namespace melsec {

enum class BufferCommand : uint16_t { Save = 1, BatchWrite = 2, RandomWrite = 3, DeleteAll = 4 };

// The command extra2 names; false for any other value, with the parameter text set.
bool BufferCommandOf(LOCAL_PORT_STRUCT* port, uint16_t extra2, BufferCommand& command);
// "Multi Write Word Data Count Overflow. Multi Data Count >= %d" with the capacity; 2006.
int32_t RefuseBufferFull(LOCAL_PORT_STRUCT* port, int32_t capacity);
// "Multi Write Word Saved Data is Empty."; 2006.
int32_t RefuseBufferEmpty(LOCAL_PORT_STRUCT* port);
// More entries than one frame's count field carries: "Multi Write Word Saved Data Count Error.
// Saved Data Count = %d, One Write Carries <= %d"; 2006, the entries stay.
int32_t RefuseBufferTooLong(LOCAL_PORT_STRUCT* port, int32_t count, int32_t limit);

// The saved entries of one port, in saving order.
template <typename Entry, int32_t N>
struct SavedWords {
    static constexpr int32_t kCapacity = N;
    int32_t count = 0;
    Entry entries[N] = {};

    bool Full() const { return count >= N; }
    bool Empty() const { return count <= 0; }
    void Add(const Entry& entry) {
        if (!Full()) entries[count++] = entry;
    }
    void Clear() { count = 0; }
};

}  // namespace melsec
