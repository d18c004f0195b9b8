// MET ONE particle counters, several on one serial line. Every command is one byte that the
// counter echoes; a counter is first selected with 80h plus its address. A read is one fixed
// exchange: select, "c" (start counting), the sampling period, "e" (stop), "A" (fetch), after
// whose echo the record follows up to CR LF. The record is a 21-byte head, 11-byte channel
// records and a 12-byte trailer carrying a 16-bit sum in hexadecimal.
#include <cctype>
#include <cstring>
#include <string>

#include "drivers/framework/support/ms_timer.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestRecord = 33;  // head 21, trailer 12
constexpr int32_t kChannelRecord = 11;
constexpr int32_t kDefaultSampleSeconds = 6;

enum Step : uint16_t { kSelect = 0, kStart = 1, kSampling = 2, kStop = 3, kFetch = 4, kRecord = 5 };

struct PortState {
    uint16_t step = kSelect;
    MsTimer sampleTimer;
    int32_t sampleSeconds = kDefaultSampleSeconds;
};

uint8_t SelectByte(int32_t station) { return static_cast<uint8_t>(0x80 + (station & 0x7F)); }

// An echo is complete on its first byte when that is the byte last sent (kept in the request
// frame); a wrong first byte is never an echo, so the item runs into its time-out or the limit.
int32_t EchoLength(const uint8_t* area, int32_t, void* sent) {
    return area[0] == *static_cast<const uint8_t*>(sent) ? 1 : -1;
}

drv::FrameRule EchoRule(LOCAL_PORT_STRUCT* port) {
    return drv::FrameRule{.end = drv::EndRule::LengthFrom(1, EchoLength, port->requestFrame),
                          .limitBeforeTimeout = true};
}
constexpr drv::FrameRule kRecordRule{.end = drv::EndRule::CrLf(), .limitBeforeTimeout = true};

// Sends one command byte (the input emptied first) and starts waiting for its echo.
int32_t SendByte(LOCAL_PORT_STRUCT* port, uint8_t byte) {
    port->requestFrame[0] = byte;
    return drv::StartRead(port, port->requestFrame, 1, drv::PortReply(port), 1, true);
}

int32_t SendByteAndAwaitEcho(LOCAL_PORT_STRUCT* port, uint8_t byte) {
    port->requestFrame[0] = byte;
    return drv::Exchange(port, port->requestFrame, 1, EchoRule(port), drv::PortReply(port),
                         {.clearInputFirst = true});
}

void StoreField(LOCAL_PORT_STRUCT* port, int32_t address, const uint8_t* record, int32_t offset, int32_t width) {
    const std::string text(reinterpret_cast<const char*>(record + offset), static_cast<size_t>(width));
    PokeWordDwordFloatFromDouble(port, address, textnum::ReadDouble(text.c_str()));
    PokeString(port, address, text.c_str());
}

// The record at address a: byte 0, the head's fields, then two fields per channel record.
int32_t DecodeRecord(LOCAL_PORT_STRUCT* port, const uint8_t* record, int32_t n, int32_t a) {
    if (n < kShortestRecord) return PROTOCOL_CODE_BAD;
    const uint16_t received = HexToWord(reinterpret_cast<const char*>(record + n - 6));
    const uint16_t need = ByteSum16(record + 1, n - 13);
    if (received != need) {
        SetProtocolErrorText(port, "Read Data Check Sum Error. Read Sum = %04X, Need Sum = %04X", received, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    PokeWordDwordFloatFromDouble(port, a, record[0]);
    const char first[2] = {static_cast<char>(record[0]), '\0'};
    PokeString(port, a, first);
    struct Field {
        int32_t offset, width;
    };
    static const Field kHead[] = {{6, 2}, {2, 2}, {4, 2}, {9, 2}, {11, 2}, {13, 2}, {16, 4}};
    int32_t address = a + 1;
    for (const Field& f : kHead) StoreField(port, address++, record, f.offset, f.width);
    const int32_t channels = (n - kShortestRecord) / kChannelRecord;
    for (int32_t i = 0; i < channels; ++i) {
        StoreField(port, address++, record, 21 + kChannelRecord * i, 3);
        StoreField(port, address++, record, 25 + kChannelRecord * i, 6);
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* command, double,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!command || !command[0]) {
        SetProtocolErrorText(port,
                             "Input Particle Counter Command. Command = c, d, e, o, C, E, K, M, P, T, A, R, I, U, ...");
        return PROTOCOL_DRIVER_ERROR;
    }
    // "A" and "R" answer with a record, stored at the address the operator typed. The kind is told
    // in either letter case; the letter itself goes out as typed.
    const int letter = std::toupper(static_cast<unsigned char>(command[0]));
    const bool record = letter == 'A' || letter == 'R';
    int32_t first = 0;
    if (record && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), first)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    st->step = kSelect;
    int32_t r = SendByteAndAwaitEcho(port, SelectByte(station));
    if (r != drv::kFrameComplete) return r;
    r = SendByteAndAwaitEcho(port, static_cast<uint8_t>(command[0]));
    if (r != drv::kFrameComplete) return r;
    if (!record) return PROTOCOL_OK;
    const drv::ReplyState reply = drv::PortReply(port);
    r = drv::AwaitReply(port, kRecordRule, reply);
    if (r != drv::kFrameComplete) return r;
    return DecodeRecord(port, reply.area, *reply.count, first);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MET ONE Particle Counter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint16_t seconds = 0;
        fields.GetUShort(seconds);
        if (seconds <= 999) st->sampleSeconds = seconds;
    }
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        st->step = kSelect;
        MsTimerStart(st->sampleTimer, 0);
        return SendByte(port, SelectByte(m->station));
    }
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        if (st->step == kSampling) {
            if (!MsTimerElapsed(st->sampleTimer, static_cast<uint32_t>(st->sampleSeconds) * 1000u)) {
                // The response time-out does not run while the counter samples.
                if (port->responseTimer) port->responseTimer->Reset();
                return PROTOCOL_PENDING;
            }
            st->step = kStop;
            SendByte(port, 'e');
        }
        const int32_t r = drv::CollectReply(port, st->step == kRecord ? kRecordRule : EchoRule(port), reply);
        if (r != drv::kFrameComplete) return r;
        switch (st->step) {
            case kSelect:
                st->step = kStart;
                SendByte(port, 'c');
                break;
            case kStart:
                // The sampling period counts from the echo of "c"; a period of 0 stops at once.
                st->step = kSampling;
                MsTimerStart(st->sampleTimer, 0);
                break;
            case kStop:
                st->step = kFetch;
                SendByte(port, 'A');
                break;
            case kFetch:
                st->step = kRecord;  // the record follows the echo
                drv::ResetReply(reply, 1);
                break;
            default: return DecodeRecord(port, reply.area, *reply.count, m->bufferAddress);
        }
    }
}

// The whole address goes on: a record's cell is its hexadecimal digits read as decimal, so it is
// not cut to 16 bits first.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, extra1, value, extra2);
}

drv::ColumnLayout Layout() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 12, 17, 12, 40);
    layout.dwordRowShift = 6;
    layout.lastCellStart = 2;
    layout.lastCellEnd = 40;
    return layout;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Data Type,", "Start Address,", "buf address,",
                                            "read size (MET ONE Particle Counter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
