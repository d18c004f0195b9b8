// The drivers' queued-write callbacks, kept in a file of their own: the network server's test
// program brings recording versions of them, and a member of this library is only linked in for a
// symbol that is still missing.
#include "scanner/host/write_queue_services.h"

#include <cstring>

#include "scanner/host/write_queue.h"

namespace {

WriteEntry NewEntry(int8_t kind, int32_t port, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, double value) {
    WriteEntry entry;
    std::memset(&entry, 0, sizeof entry);
    entry.kind = kind;
    entry.port = static_cast<int16_t>(port);
    entry.station = static_cast<int16_t>(station);
    entry.address = address;
    WidenTypeText(extra1, entry.typeText);
    entry.extra2 = extra2;
    entry.value = value;
    return entry;
}

}  // namespace

int32_t AddWaitWriteDigitalOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                               uint16_t extra2, uint16_t value) {
    // The queue is chosen by the argument itself: a port number that does not fit the entry's
    // 16-bit field must not land on another port's queue.
    WriteEntry entry = NewEntry(kWriteBit, port, station, address, extra1, extra2, value);
    EnqueueWrite(port, &entry);
    return 1;
}

int32_t AddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                              uint16_t extra2, double value) {
    WriteEntry entry = NewEntry(kWriteWord, port, station, address, extra1, extra2, value);
    EnqueueWrite(port, &entry);
    return 1;
}

bool QueuePeerWrite(int32_t port, uint8_t kind, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, double value, uint32_t ticket) {
    const int8_t writeKind = kind == 0 ? kWriteBit : kWriteWord;
    WriteEntry entry = NewEntry(writeKind, port, station, address, extra1, extra2, value);
    return EnqueuePeerWrite(port, &entry, ticket);
}
