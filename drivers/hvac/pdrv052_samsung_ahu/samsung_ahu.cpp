// Samsung air-handling-unit system: up to 16 control units (stations) on one line, each with up
// to 64 AHU kits. Reads store every kit of a station, ten cells per kit; writes set one kit's
// wind direction, wind amount, setting temperature, operation mode, run/stop or level by sending
// the kit's six setting bytes back changed. A station talks only after a tracking handshake,
// repeated once per tracking period.
//
// Frame (17 bytes sent): 32h, source F0h, unit D0h + station, nine payload bytes, CRC-16/XMODEM
// of bytes 1-11 high byte first, the length 000Fh, 34h. Replies have the same form with the
// addresses swapped, the tracking status in byte 4, a count or answer in byte 5 and kit records
// of 11 bytes from byte 6; the length field counts from byte 1 to itself.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 0x32, kEnd = 0x34, kOwnAddress = 0xF0, kUnitBase = 0xD0;
constexpr int32_t kShortest = 7;
constexpr int32_t kFrameLength = 17;
constexpr int kStations = 16;
constexpr int32_t kRecordSize = 11;
constexpr int32_t kCellsPerKit = 10;

enum class Request { Tracking, Status, Set };

struct Station {
    bool tracked = false;
    SecondTimer trackingTimer;
};

struct PortState {
    bool valuesInTrailer = false;
    bool trailerAbsent = false;
    int32_t trackingPeriodSec = 120;
    Station stations[kStations];
    uint8_t writeKitBytes[6] = {};
    Request pending = Request::Status;  // what follows a good tracking handshake
};

enum Command { kDir, kWind, kTemp, kMode, kRun, kLevel };
constexpr drv::Keyword kCommands[] = {{"DIR", kDir},   {"WIND", kWind}, {"TEMP", kTemp},
                                      {"MODE", kMode}, {"RUN", kRun},   {"LEVEL", kLevel}};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

int32_t Reject(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// Sends a request to the station (index 0-15); a station not tracked gets the tracking request
// and the request is kept for after the handshake.
void SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, int index, Request request, bool blocking) {
    if (!st.stations[index].tracked && request != Request::Tracking) {
        st.pending = request;
        request = Request::Tracking;
    }
    static constexpr uint8_t kTracking[] = {0xB2, 0x01, 0, 0, 0, 0, 0, 0, 0};
    static constexpr uint8_t kStatus[] = {0xB5, 0xB2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x10};
    uint8_t* f = port->requestFrame;
    f[0] = kStart;
    f[1] = kOwnAddress;
    f[2] = static_cast<uint8_t>(kUnitBase + index);
    if (request == Request::Tracking) std::memcpy(f + 3, kTracking, 9);
    if (request == Request::Status) std::memcpy(f + 3, kStatus, 9);
    if (request == Request::Set) {
        f[3] = 0xB0;
        f[4] = 0x00;
        f[5] = 0x01;
        std::memcpy(f + 6, st.writeKitBytes, 6);
    }
    drv::PutBigEndianWord(f + 12, drv::Crc16Xmodem(f + 1, 11));
    drv::PutBigEndianWord(f + 14, 0x000F);
    f[16] = kEnd;
    if (blocking) {
        drv::SendFrame(port, f, kFrameLength);
    } else {
        drv::StartRead(port, f, kFrameLength, drv::PortReply(port), kShortest);
    }
}

// A station's tracking is repeated once its period has run.
void TestTrackingExpiry(PortState& st, int index) {
    Station& s = st.stations[index];
    if (s.trackingTimer.IsExpired(st.trackingPeriodSec)) {
        s.tracked = false;
        s.trackingTimer.Reset();
    }
}

// Complete at the end byte once the length field, two bytes before it, counts the frame.
int32_t ReplyLength(const uint8_t* a, int32_t count, void*) {
    return (a[count - 1] == kEnd && drv::GetBigEndianWord(a + count - 3) + 2 == count) ? count : -1;
}

// Reads and the write's two conversations test the time-out before the receive limit.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStart),
                                    .end = drv::EndRule::LengthFrom(kShortest, ReplyLength)};

// What a checked frame means for the conversation.
constexpr int32_t kTracked = -100;  // the handshake is done: send the pending request

// The checks of a complete frame: another conversation's frame is dropped, a bad CRC and a
// refused tracking are answered; kFrameComplete for a good frame of a tracked station.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, PortState& st, int index, const uint8_t* rx, int32_t n) {
    if (rx[2] != kOwnAddress || rx[1] != kUnitBase + index) return drv::kDropFrame;
    const uint16_t crc = drv::Crc16Xmodem(rx + 1, n - 6);
    const uint16_t received = drv::GetBigEndianWord(rx + n - 5);
    if (crc != received) {
        SetProtocolErrorText(port, "Received CRC Error. Recv CRC = %04Xh, Need CRC = %04Xh", received, crc);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.stations[index].tracked) return drv::kFrameComplete;
    switch (rx[4] & 0x03) {
        case 0: st.stations[index].tracked = true; return kTracked;
        case 1: return Reject(port, "Tracking Doing Status.(Code = 01h) Please wait a moment.");
        case 2: return Reject(port, "Tracking Error.(Code = 02h) Please check AHU system.");
        default: return Reject(port, "Tracking Unknown Error.(Code = 03h) Please check AHU system.");
    }
}

// Records every 11 bytes from byte 6, each only while the frame holds `reserve` bytes from it.
int32_t RecordReserve(const PortState& st) { return st.trailerAbsent ? 18 : 36; }

uint16_t DirectionCell(uint8_t code) {
    switch (code) {
        case 31: return 0;
        case 28: return 1;
        case 27: return 2;
        case 26: return 3;
        default: return 4;
    }
}
uint16_t AmountCell(uint8_t code) {
    switch (code) {
        case 0: return 0;
        case 2: return 1;
        case 4: return 2;
        case 5: return 3;
        default: return 4;
    }
}

void StoreStatus(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, const uint8_t* rx,
                 int32_t n) {
    const int32_t kits = rx[5];
    int32_t decoded = 0;
    for (; decoded < kits; ++decoded) {
        const int32_t at = 6 + decoded * kRecordSize;
        if (n < at + RecordReserve(st)) break;
        const uint8_t* r = rx + at;
        const int32_t kit = r[0] & 0x3F;
        const int32_t base = m.bufferAddress + kit * kCellsPerKit;
        const uint8_t wind = r[6] >> 5 & 3;
        const uint16_t cells[9] = {static_cast<uint16_t>(r[1] - 55),
                                   static_cast<uint16_t>(r[2] - 55),
                                   DirectionCell(r[5] >> 3),
                                   AmountCell(r[5] & 7),
                                   static_cast<uint16_t>(wind == 0 ? 0 : wind == 3 ? 1 : 2),
                                   static_cast<uint16_t>(r[6] >> 2 & 7),
                                   static_cast<uint16_t>(r[6] & 3),
                                   static_cast<uint16_t>(r[7] >> 7),
                                   st.valuesInTrailer ? uint16_t{0} : drv::GetBigEndianWord(r + 3)};
        for (int32_t c = 0; c < 9; ++c) PokeWordDwordFloatDoubleInt64FromWord(port, base + c, cells[c]);
        if (!st.valuesInTrailer) {
            const uint32_t v = uint32_t{r[8]} << 16 | uint32_t{r[9]} << 8 | r[10];
            PokeWordDwordFloatDoubleInt64FromDword(port, base + 9, v);
        } else if (kit == 0) {
            PokeWordDwordFloatDoubleInt64FromDword(port, base + 9, 0);
        }
    }
    if (!st.valuesInTrailer || st.trailerAbsent) return;
    // The trailer: 20 bytes after the last record, then entries of a kit byte (C8h: cell 9 of the
    // method) and a 16-bit value.
    int32_t at = 6 + decoded * kRecordSize + 20;
    for (int32_t e = 0; e < kits && n >= at + 8; ++e, at += 3) {
        const uint16_t v = drv::GetBigEndianWord(rx + at + 1);
        if (rx[at] == 0xC8) {
            PokeWordDwordFloatDoubleInt64FromDword(port, m.bufferAddress + 9, v);
        } else {
            PokeWordDwordFloatDoubleInt64FromWord(port, m.bufferAddress + (rx[at] & 0x3F) * kCellsPerKit + 8, v);
        }
    }
}

// The kit's record in a status reply, or null.
const uint8_t* FindKit(const uint8_t* rx, int32_t n, int32_t kit) {
    for (int32_t k = 0; k < rx[5]; ++k) {
        const int32_t at = 6 + k * kRecordSize;
        if (n < at + 36) break;
        if ((rx[at] & 0x3F) == kit) return rx + at;
    }
    return nullptr;
}

// One blocking conversation: the request (after a tracking handshake when needed) and its good
// answer in the port's reply area. Frames of other conversations are passed over and the wait
// starts again, within four time-outs.
int32_t Converse(LOCAL_PORT_STRUCT* port, PortState& st, int index, Request request, int32_t timeoutSec) {
    SendRequest(port, st, index, request, true);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r =
        drv::AwaitReplyUntil(port, kReplyRule, reply, {.minLength = kShortest, .timeoutSec = timeoutSec},
                             drv::AfterDroppedFrame::RestartTimer,
                             [&](const uint8_t* rx, int32_t n) {
                                 const int32_t checked = CheckFrame(port, st, index, rx, n);
                                 if (checked != kTracked) return checked;
                                 SendRequest(port, st, index, st.pending, true);
                                 return drv::kDropFrame;
                             });
    return r;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t kit, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station < 0 || station >= kStations) return Reject(port, "Write Station Input Error. Station = 0 ~ 15");
    if (kit < 0 || kit >= 64) return Reject(port, "Write AHU Kit No(Address) Input Error. Kit No = 0 ~ 63");
    const int32_t command = kCommandTable.Lookup(extra1, -1);
    if (command < 0) {
        return Reject(port, "Please Input Write Command(Extra1). Command = DIR, WIND, TEMP, MODE, RUN, LEVEL");
    }
    const auto v = static_cast<uint8_t>(drv::TruncToInt64(value));
    static const struct {
        uint8_t highest;
        const char* text;
    } kRanges[] = {
        {3, "Wind Direction Input Value Error. Value = 0 ~ 3"},
        {3, "Wind Amout Input Value Error. Value = 0 ~ 3"},
        {31, "Setting Temperature Input Value Error. Value = 0 ~ 31"},
        {4, "Operation Mode Input Range Error. Value = 0 ~ 4"},
        {1, "Run/Stop Input Range Error. Run = 1, Stop = 0"},
        {2, "Operation Level Input Range Error. Level 0 ~ 2 = 0 ~ 2"},
    };
    // Every setting is a number: a value that is no finite number has none to send.
    if (!std::isfinite(value) || v > kRanges[command].highest) return Reject(port, kRanges[command].text);

    // The kit's present settings first, from a status read of its station.
    TestTrackingExpiry(*st, station);
    int32_t r = Converse(port, *st, station, Request::Status, port->readTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    const uint8_t* rec = FindKit(reply.area, *reply.count, kit);
    if (!rec) {
        SetProtocolErrorText(port, "Write AHU Kit Does not Exist. Kit No = %d", kit);
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t* b = st->writeKitBytes;
    b[0] = static_cast<uint8_t>(kit);
    b[1] = rec[5] >> 3;
    b[2] = static_cast<uint8_t>((rec[2] + 9) & 0x3F);
    b[3] = static_cast<uint8_t>((rec[5] & 7) << 5 | ((rec[1] + 9) & 0x1F));
    b[4] = rec[6] >> 2 & 7;
    b[5] = static_cast<uint8_t>((rec[6] & 3) | 0xC4);
    switch (command) {
        case kDir: {
            static constexpr uint8_t kCodes[] = {0x1F, 0x1C, 0x1B, 0x1A};
            b[1] = kCodes[v];
            break;
        }
        case kWind: {
            static constexpr uint8_t kCodes[] = {0, 2, 4, 5};
            b[3] = static_cast<uint8_t>((b[3] & 0x1F) | kCodes[v] << 5);
            break;
        }
        case kTemp: b[3] = static_cast<uint8_t>((b[3] & 0xE0) | v); break;
        case kMode: b[4] = static_cast<uint8_t>((b[4] & 0xF8) | v); break;
        case kRun: b[5] = static_cast<uint8_t>(v ? (b[5] | 0x30) : (b[5] & ~0x30)); break;
        default: b[5] = static_cast<uint8_t>((b[5] & 0xFC) | v); break;
    }
    r = Converse(port, *st, station, Request::Set, port->writeTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    if (reply.area[5] != 0x01) {
        SetProtocolErrorText(port, "Write Response Error. Response Value = %02Xh", reply.area[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Samsung AHU System"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    CommaBlockString fields(drv::OptionText(port).c_str());
    int16_t f = 0;
    if (!fields.IsEnd()) {
        fields.GetShort(f);
        st->valuesInTrailer = f == 1;
    }
    if (!fields.IsEnd()) {
        fields.GetShort(f);
        const auto period = static_cast<uint16_t>(f);
        st->trackingPeriodSec = period > 180 ? 180 : period;
    }
    if (!fields.IsEnd()) {
        fields.GetShort(f);
        st->trailerAbsent = f == 1;
    }
    for (Station& s : st->stations) s.trackingTimer.Start(0);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const int station = m->station % kStations;
    if (!port->readPending) {
        TestTrackingExpiry(*st, station);
        SendRequest(port, *st, station, Request::Status, false);
        return PROTOCOL_PENDING;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    // A frame of another conversation is passed over and the response timer restarted, within four
    // time-outs; after the tracking handshake the status request goes out at once.
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kShortest, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t n) {
                                                 const int32_t checked = CheckFrame(port, *st, station, rx, n);
                                                 if (checked != kTracked) return checked;
                                                 SendRequest(port, *st, station, st->pending, false);
                                                 return drv::kDropFrame;
                                             });
    if (r != drv::kFrameComplete) return r;
    StoreStatus(port, *st, *m, reply.area, *reply.count);
    return PROTOCOL_OK;
}

// The kit number is the address's hexadecimal digits read as decimal; a bit write drops its last
// digit (the bit number) first.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    int32_t kit = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), kit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, kit, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    int32_t kit = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), kit, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, kit, value ? 1.0 : 0.0, extra1);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Samsung AHU System)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

// The standard row in the captions' own columns: the read size under its caption, not indented.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}
