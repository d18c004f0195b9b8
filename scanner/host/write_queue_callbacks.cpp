// The drivers' queued-write callbacks, kept in a file of their own: the network server's test
// program brings recording versions of them, and a member of this library is only linked in for a
// symbol that is still missing.
#include "scanner/host/write_queue_services.h"

#include <cstdio>
#include <cstring>

#include "common/system/language.h"
#include "scanner/host/last_message.h"
#include "scanner/host/write_queue.h"

namespace {

// The entry keeps the station in 16 bits, read signed (as the entry and the duplex link carry it)
// or unsigned (as a read method's station is written). A number past both would be cut onto
// another station (Station=65537 reached station 1), so such a request is refused unsent and
// said, naming it.
bool StationFits(int32_t station) { return station >= -32768 && station <= 65535; }

bool RefuseStation(int8_t kind, int32_t port, int32_t station, int32_t address, const char* extra1) {
    if (StationFits(station)) return false;
    const char* what = kind == kWriteBit ? "Bit" : "Word";
    char text[240];
    std::snprintf(text, sizeof text,
                  LangIsKorean()
                      ? "%s 쓰기 요청을 보내지 않습니다: Station=%ld 는 국번 범위(-32768 ~ 65535)를 벗어납니다. (Port No = %ld, Address = %ld, Extra1 = %.40s)"
                      : "%s write refused unsent: Station=%ld is not a station number (-32768 ~ 65535). (Port No = %ld, Address = %ld, Extra1 = %.40s)",
                  what, static_cast<long>(station), static_cast<long>(port), static_cast<long>(address),
                  extra1 != nullptr ? extra1 : "");
    MessageDisplay(text);
    return true;
}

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
    if (RefuseStation(kWriteBit, port, station, address, extra1)) return 1;
    // The queue is chosen by the argument itself: a port number that does not fit the entry's
    // 16-bit field must not land on another port's queue.
    WriteEntry entry = NewEntry(kWriteBit, port, station, address, extra1, extra2, value);
    EnqueueWrite(port, &entry);
    return 1;
}

int32_t AddWaitWriteAnalogOut(int32_t port, int32_t station, int32_t address, const char* extra1,
                              uint16_t extra2, double value) {
    if (RefuseStation(kWriteWord, port, station, address, extra1)) return 1;
    WriteEntry entry = NewEntry(kWriteWord, port, station, address, extra1, extra2, value);
    EnqueueWrite(port, &entry);
    return 1;
}

bool QueuePeerWrite(int32_t port, uint8_t kind, int32_t station, int32_t address, const char* extra1,
                    uint16_t extra2, double value, uint32_t ticket) {
    const int8_t writeKind = kind == 0 ? kWriteBit : kWriteWord;
    if (RefuseStation(writeKind, port, station, address, extra1)) return false;
    WriteEntry entry = NewEntry(writeKind, port, station, address, extra1, extra2, value);
    return EnqueuePeerWrite(port, &entry, ticket);
}
