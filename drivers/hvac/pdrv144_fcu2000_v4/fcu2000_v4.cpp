// Fan-coil DDC controllers of the FCU 2000 family, version 4 protocol. A read asks a controller
// for all its data the first time, afterwards only for changes, and asks again within the read
// until the controller answers with an empty reply (8 or 16 bytes). A write sets one point value.
//
// Request: AAh FAh, station, function (20h read, 35h write), data length, header sum, data, sum of
// everything before it, FFh. Reply: 55h F5h, station, the request's function, data length L,
// header sum, L data bytes, sum, FFh. The sums are 8-bit byte sums; the header sum covers bytes
// 0-4.
//
// Reply data: a 16-bit reply kind (cell B); kind 02xxh carries three 64-point bitmaps, any other
// kind six record counts (point kinds 1-6) and the records: analog kinds 1-3 of 6 bytes (point,
// status, IEEE single high byte first), binary kinds 4-6 of 3 bytes. Points of kinds 1 and 4 lie
// from cell B, of 2 and 5 from B + S, of 3 and 6 from B + 2S (S the option's group stride).
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr int kStations = 256;
constexpr uint8_t kReadFunction = 0x20, kWriteFunction = 0x35;
constexpr int32_t kReadRequestLength = 9, kWriteRequestLength = 18;
constexpr int32_t kMaxPoint = 64;

struct PortState {
    uint8_t lengthTaken = 0;
    uint8_t totalReadPending[kStations];
    uint8_t reserved = 0;
    uint16_t groupStride = 64;
    PortState() { std::memset(totalReadPending, 1, sizeof totalReadPending); }
};

// The reply's length is its data length (byte 4) plus eight.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(0x55),
                                    .end = drv::EndRule::LengthField(5, 4, 1, true, 8)};
// No leading byte is dropped while a write waits.
constexpr drv::FrameRule kWriteReplyRule{.end = drv::EndRule::LengthField(5, 4, 1, true, 8)};

void PutHeader(uint8_t* f, uint8_t station, uint8_t function, uint8_t dataLength) {
    f[0] = 0xAA;
    f[1] = 0xFA;
    f[2] = station;
    f[3] = function;
    f[4] = dataLength;
    f[5] = ByteSum8(f, 5);
}

int32_t BuildReadRequest(uint8_t* f, uint8_t station, bool total) {
    PutHeader(f, station, kReadFunction, 1);
    f[6] = total ? 0x02 : 0x01;
    f[7] = ByteSum8(f, 7);
    f[8] = 0xFF;
    return kReadRequestLength;
}

int32_t Reject(LOCAL_PORT_STRUCT* port, const char* format, int need, int got) {
    SetProtocolErrorText(port, format, need, got);
    return PROTOCOL_REPLY_REJECTED;
}

// The checks of a complete reply, in their order.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, uint8_t station, uint8_t function) {
    if (n < 8) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need >= 8, Received= %02d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[0] != 0x55) return Reject(port, "Received Sync BYte 1 Code Error. Need= %02Xh, Received= %02Xh", 0x55, rx[0]);
    if (rx[1] != 0xF5) return Reject(port, "Received Sync BYte 2 Code Error. Need= %02Xh, Received= %02Xh", 0xF5, rx[1]);
    if (rx[2] != station) return Reject(port, "Received DDC No Error. Need= %02d, Received= %02d", station, rx[2]);
    if (rx[3] != function) {
        return Reject(port, "Received Function Code Error. Need= %02Xh, Received= %02Xh", function, rx[3]);
    }
    if (rx[n - 1] != 0xFF) return Reject(port, "Received ETX Code Error. Need= %02Xh, Received= %02Xh", 0xFF, rx[n - 1]);
    const uint8_t header = ByteSum8(rx, 5);
    if (rx[5] != header) {
        return Reject(port, "Received Header Checksum Error. Need= %02Xh, Received= %02Xh", header, rx[5]);
    }
    const uint8_t sum = ByteSum8(rx, n - 2);
    if (rx[n - 2] != sum) return Reject(port, "Received Checksum Error. Need= %02Xh, Received= %02Xh", sum, rx[n - 2]);
    return PROTOCOL_OK;
}

// Cells are numbered in 16 bits: a point past the top of memory is not stored (it would wrap onto
// cell 0 and up).
void StoreWord(LOCAL_PORT_STRUCT* port, int32_t cell, uint16_t value) {
    if (cell <= 0xFFFF) PokeWord(port, cell, value);
}

void StoreAnalog(LOCAL_PORT_STRUCT* port, int32_t cell, uint8_t status, float value) {
    if (cell > 0xFFFF) return;
    PokeWord(port, cell, static_cast<uint16_t>(status << 8 | (PeekWORD(port, cell) & 0x00FF)));
    PokeFloat(port, cell, value);
}

void StoreBinary(LOCAL_PORT_STRUCT* port, int32_t cell, uint8_t first, uint8_t second) {
    const auto low = static_cast<uint8_t>((first >> 4) + (second & 0x0F));
    StoreWord(port, cell, static_cast<uint16_t>((PeekWORD(port, cell) & 0xFF00) | low));
}

float SingleHighFirst(const uint8_t* p) {
    const uint32_t bits = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Stores a reply of more than 10 bytes. Its data lie in bytes 6 to n - 3: counts and records are
// taken only from there, so counts that promise more than the reply holds store what it holds.
void StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t b, const uint8_t* rx, int32_t n) {
    const int32_t dataEnd = n - 2;  // the sum byte
    StoreWord(port, b, static_cast<uint16_t>(rx[6] << 8 | rx[7]));
    const int32_t base[7] = {0, b, b + st.groupStride, b + 2 * st.groupStride,
                             b, b + st.groupStride, b + 2 * st.groupStride};
    if (rx[6] == 0x02) {
        if (n != 34) return;
        for (int group = 0; group < 3; ++group) {
            for (int i = 0; i < 8; ++i) {
                const uint8_t bits = rx[8 + 8 * group + i];
                for (int j = 0; j < 8; ++j) StoreWord(port, base[group + 1] + 8 * i + j, (bits >> (7 - j)) & 1);
            }
        }
        return;
    }
    int32_t at = 14;
    for (int kind = 1; kind <= 6; ++kind) {
        const int32_t count = 7 + kind < dataEnd ? rx[7 + kind] : 0;
        const int32_t size = kind <= 3 ? 6 : 3;
        for (int32_t r = 0; r < count; ++r, at += size) {
            if (at + size > dataEnd) return;
            const uint8_t point = rx[at];
            if (point > kMaxPoint) continue;
            if (kind <= 3) {
                StoreAnalog(port, base[kind] + point, rx[at + 1], SingleHighFirst(rx + at + 2));
            } else {
                StoreBinary(port, base[kind] + point, rx[at + 1], rx[at + 2]);
            }
        }
    }
}

enum PointKind { kTotal = 0, kAI = 1, kAO, kAD, kBI, kBO, kBD };
constexpr drv::Keyword kPointKinds[] = {{"TOTAL", kTotal}, {"AI", kAI}, {"AO", kAO}, {"AD", kAD}, {"BI", kBI},
                                        {"DI", kBI},       {"BO", kBO}, {"DO", kBO}, {"BD", kBD}, {"DD", kBD}};
constexpr drv::KeywordTable kPointKindTable(kPointKinds, drv::KeywordCase::IgnoreCase);

int32_t PointKindOf(const char* extra1, bool bit) {
    const int32_t kind = kPointKindTable.Lookup(extra1, -1);
    if (kind >= 0) return kind;
    const int32_t number = extra1 ? std::atoi(extra1) : 0;
    if (number >= 1 && number <= 6) return number;
    return bit ? kBO : kAO;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* extra1, uint16_t extra2, bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A controller number travels in one byte and indexes the per-station flags.
    if (station < 0 || station >= kStations) return drv::RefuseStationNumber(port, station, kStations - 1);
    const int32_t kind = PointKindOf(extra1, bit);
    if (kind == kTotal) {
        st->totalReadPending[station] = 1;
        return PROTOCOL_OK;
    }
    // The point is the whole address's digits read as decimal: cut to 16 bits first, 10012h
    // would set point 12.
    int32_t point = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), point)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    // The point number travels in one byte: point 300 would set point 44.
    if (point > 255) {
        SetProtocolErrorText(port, "Write Point Number Range Error. Point = %d, Need 0 ~ 255", point);
        return PROTOCOL_BAD_ADDRESS;
    }
    const uint8_t mode = extra2 >= 1 && extra2 <= 7 ? static_cast<uint8_t>(extra2) : extra2 == 8 ? 0 : 2;
    const float single = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &single, sizeof bits);
    uint8_t f[kWriteRequestLength];
    PutHeader(f, static_cast<uint8_t>(station), kWriteFunction, 0x0A);
    f[6] = 0x01;
    f[7] = mode;
    f[8] = 0x01;
    f[9] = static_cast<uint8_t>(station);
    f[10] = static_cast<uint8_t>(kind);
    f[11] = static_cast<uint8_t>(point);
    f[12] = static_cast<uint8_t>(bits >> 24);
    f[13] = static_cast<uint8_t>(bits >> 16);
    f[14] = static_cast<uint8_t>(bits >> 8);
    f[15] = static_cast<uint8_t>(bits);
    f[16] = ByteSum8(f, 16);
    f[17] = 0xFF;
    st->lengthTaken = 0;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, f, kWriteRequestLength, kWriteReplyRule, reply,
                                    {.clearInputFirst = true, .minLength = 5});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, reply.area, *reply.count, static_cast<uint8_t>(station), kWriteFunction);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FCU 2000 Version 4"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    CommaBlockString fields(drv::OptionText(port).c_str());
    int16_t stride = 0;
    fields.GetShort(stride);
    st->groupStride = stride < 64 || stride > 1000 ? 64 : static_cast<uint16_t>(stride);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (m->station >= kStations) return drv::RefuseStationNumber(port, m->station, kStations - 1);
    const auto station = static_cast<uint8_t>(m->station);
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->lengthTaken = 0;
        BuildReadRequest(port->requestFrame, station, st->totalReadPending[station] != 0);
        return drv::StartRead(port, port->requestFrame, kReadRequestLength, reply, 5, true);
    }
    // Each stored reply is followed at once by a request for the changes since, until the
    // controller answers with nothing more.
    for (;;) {
        const int32_t r = drv::CollectReply(port, kReplyRule, reply);
        if (r != drv::kFrameComplete) return r;
        const int32_t n = *reply.count;
        const int32_t checked = CheckReply(port, reply.area, n, station, kReadFunction);
        if (checked != PROTOCOL_OK) return checked;
        if (n == 8 || n == 16) {
            st->totalReadPending[station] = 0;
            return PROTOCOL_OK;
        }
        if (n > 10) StoreReply(port, *st, m->bufferAddress, reply.area, n);
        st->lengthTaken = 0;
        BuildReadRequest(port->requestFrame, station, false);
        drv::StartRead(port, port->requestFrame, kReadRequestLength, reply, 5, true);
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value ? 1.0 : 0.0, extra1, extra2, true);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(FCU 2000 Version 4)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The read size left-aligned in the last caption's own cell, not indented.
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50).LastCellInColumn());
}
