// The engine's device event record ("XGIPAM_EVENT"): a fixed exchange with a device that keeps
// an event record in holding registers 10000 to 10048. The header is read, acknowledged by
// writing part of it back, and after half a second the body is read; the event's time and the
// values of its items go into scan memory from the write's address on, with a status word first
// (2 while the exchange runs, 0 when it ended well, 1 when a step failed).
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/master_engine.h"
#include "platform/clock.h"

namespace mb {

namespace {

// Rows of the device's event item table: identifier, a range of indexes, the item's size.
struct EventItems {
    uint16_t identifier;
    int16_t firstIndex;
    int16_t lastIndex;
    int16_t size;
};

// The rows known here, sorted by identifier. The full table of the device holds more
// identifiers (1000 to 9002); an item missing here ends the walk of a body, and what was stored
// up to it stays.
constexpr EventItems kEventItems[] = {
    {1000, 1, 3, 4}, {1001, 0, 0, 2}, {1001, 2, 2, 4}, {1001, 6, 6, 2}, {1001, 8, 8, 4},
    {2100, 0, 76, 4}, {8004, 0, 0, 2}, {8004, 1, 1, 32},
};

void StoreWordDword(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t value) {
    drv::StoreUnsignedTo(port, address, value, drv::kStoreWord | drv::kStoreDword);
}

// The event's time and its 2100 items from the body frame (data from `at`, item data up to `end`).
void StoreEventBody(LOCAL_PORT_STRUCT* port, const uint16_t* h, const uint8_t* rx, int32_t at, int32_t end,
                    int32_t s) {
    uint32_t t = (uint32_t{h[2]} & 0x07FFu) * 65536u + h[3];
    uint32_t fields[8] = {h[0], (h[1] >> 8) + 2000u, h[1] & 0xFFu, uint32_t{h[2]} >> 11,
                          (t / 3600000u) % 24u, (t / 60000u) % 60u, (t / 1000u) % 60u, t % 1000u};
    for (int i = 0; i < 8; ++i) StoreWordDword(port, s + 1 + i, fields[i]);
    for (int taken = 0; taken < h[5]; ++taken) {
        if (end - at < 4) break;
        uint16_t id = drv::GetBigEndianWord(rx + at);
        int16_t index = static_cast<int16_t>(drv::GetBigEndianWord(rx + at + 2));
        int32_t size = EventItemSize(id, index);
        if (size == 0) break;
        if (id == 2100) {
            if (at + 4 + size > end) break;
            if (size == 4) {
                uint32_t bits = drv::GetBigEndianDword(rx + at + 4);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                int32_t address = s + 11 + index;
                PokeFloat(port, address, f);
                StoreWordDword(port, address, bits);
            }
        }
        at += 4 + size;
    }
}

int32_t ReadEventRegisters(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, int32_t s, bool header) {
    CallPlcDeviceClear(&port->device);
    int32_t r = SendModbusRequest(port, "3", station, header ? 10000 : 10017, header ? 13 : 32);
    if (r != PROTOCOL_OK) return r;
    r = AwaitReply(port, station, Wait::Read);
    if (r != kComplete) return r;
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    const uint8_t* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t at = DataAt(st->tcp ? Framing::Tcp : Framing::Rtu);
    if (header) {
        static const int kKept[6] = {0, 5, 6, 7, 11, 12};
        for (int i = 0; i < 6; ++i) st->eventHeader[i] = drv::GetBigEndianWord(rx + at + 2 * kKept[i]);
    } else {
        int32_t end = port->receivedCount - (st->tcp ? 0 : 2);  // the CRC is not item data
        StoreEventBody(port, st->eventHeader, rx, at, end, s);
    }
    WritePause(st);
    return PROTOCOL_OK;
}

int32_t AckEventRecord(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station) {
    uint8_t* f = port->requestFrame;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = 0x10;
    drv::PutBigEndianWord(f + n, 10013);
    f[n + 2] = 0;
    f[n + 3] = 4;
    f[n + 4] = 8;
    n += 5;
    for (int i = 0; i < 4; ++i, n += 2) drv::PutBigEndianWord(f + n, st->eventHeader[i]);
    n = FinishFrame(st, f, n);
    Expect echo = st->tcp ? Expect{ReplyEnd::ByteCount, HeaderLength(Framing::Tcp)} : Expect{ReplyEnd::Fixed, 8};
    int32_t r = SendAndAwait(port, station, f, n, echo);
    if (r != kComplete) return r;
    return CheckModbusReply(port, station, false);
}

}  // namespace

int32_t ReadEventRecord(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t s) {
    StoreWordDword(port, s, 2);
    int32_t r = ReadEventRegisters(port, st, station, s, true);
    if (r != PROTOCOL_OK) {
        StoreWordDword(port, s, 1);
        return r;
    }
    if (st->eventHeader[5] == 0) {
        StoreWordDword(port, s, 0);
        StoreWordDword(port, s + 1, st->eventHeader[0]);
        return PROTOCOL_OK;
    }
    r = AckEventRecord(port, st, station);
    if (r != PROTOCOL_OK) {
        StoreWordDword(port, s, 1);
        return r;
    }
    plat::SleepMs(500);
    r = ReadEventRegisters(port, st, station, s, false);
    if (r != PROTOCOL_OK) {
        StoreWordDword(port, s, 1);
        return r;
    }
    StoreWordDword(port, s, 0);
    return PROTOCOL_OK;
}

int32_t EventItemSize(uint16_t identifier, int16_t index) {
    for (const EventItems& item : kEventItems) {
        if (item.identifier > identifier) break;
        if (item.identifier == identifier && index >= item.firstIndex && index <= item.lastIndex) return item.size;
    }
    return 0;
}

}  // namespace mb
