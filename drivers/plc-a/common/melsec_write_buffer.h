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

// Runs the command extra2 names on the saved entries: a save (make fills the entry and answers 1,
// or refuses with nothing saved), the delete of every entry, or one batch or random write (batch
// and random send it and answer its result; a good one empties the buffer, a failed one keeps
// the entries). The full and empty refusals come before anything is made or sent.
template <typename Entry, int32_t N, typename Make, typename Batch, typename Random>
int32_t RunBufferCommand(LOCAL_PORT_STRUCT* port, SavedWords<Entry, N>& saved, uint16_t extra2, Make make,
                         Batch batch, Random random) {
    BufferCommand command{};
    if (!BufferCommandOf(port, extra2, command)) return PROTOCOL_DRIVER_ERROR;
    switch (command) {
        case BufferCommand::Save: {
            if (saved.Full()) return RefuseBufferFull(port, N);
            Entry entry{};
            const int32_t r = make(entry);
            if (r != PROTOCOL_OK) return r;
            saved.Add(entry);
            return PROTOCOL_WRITE_CONSUMED;
        }
        case BufferCommand::DeleteAll: saved.Clear(); return PROTOCOL_WRITE_CONSUMED;
        case BufferCommand::BatchWrite:
        case BufferCommand::RandomWrite: break;
    }
    if (saved.Empty()) return RefuseBufferEmpty(port);
    const int32_t r = command == BufferCommand::BatchWrite ? batch() : random();
    if (r == PROTOCOL_OK) saved.Clear();
    return r;
}

}  // namespace melsec
