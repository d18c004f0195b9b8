// Fatech FaT controller TLC1000 on a serial line: 16-bit words of the controller's memory read in
// blocks and written one at a time; a bit is written by reading its word, changing the bit and
// writing the word back.
//
//   request  DLE STX  station cmd count memtype start [value hi lo]  DLE ETX  sum  FF
//   reply    DLE STX  station cmd count memtype start [data ...]     DLE ETX  sum
// cmd is 02h (read) or 05h (write); memtype is 04h plus the high byte of twice the word address,
// start its low byte. Payload DLEs go twice on the wire; the sum is the two's complement of the
// payload bytes.
#include <cmath>
#include <cstdint>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/dle_stx_frames.h"

namespace {

constexpr uint8_t kRead = 0x02;
constexpr uint8_t kWrite = 0x05;
constexpr uint8_t kTrailer = 0xFF;
constexpr int32_t kFrameOverhead = 10;  // DLE STX, five header bytes, DLE ETX, sum
// Twice the word address goes into memtype (04h + high byte) and start: past this the memtype
// byte would wrap onto another memory.
constexpr int32_t kMaxWordAddress = (0xFF - 0x04) * 128 + 127;

struct PortState {
    uint16_t bitCache = 0;
    uint8_t sent[7] = {};  // the request's payload, which the reply's header must repeat
    int32_t sentCount = 0;
    plcb::DleReply reply;
    PortState() { reply.rules = {.firstReduced = 2, .resyncStart = true}; }
};

// The request's payload and frame, sent after the input is purged. Answers 0 when sent, or the
// refusal (nothing sent) for what its one-byte fields cannot carry.
int32_t Send(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint8_t command, int32_t count,
             int32_t address, const uint16_t* value) {
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    if (count > 0xFF) return drv::RefuseTooLong(port, "Read Size", count, 0xFF);
    if (address < 0 || address > kMaxWordAddress) return drv::RefuseTooLong(port, "Address", address, kMaxWordAddress);
    const uint32_t twice = static_cast<uint32_t>(address) * 2;
    uint8_t* p = st->sent;
    int32_t n = 0;
    p[n++] = static_cast<uint8_t>(station);
    p[n++] = command;
    p[n++] = static_cast<uint8_t>(count);
    p[n++] = static_cast<uint8_t>(0x04 + (twice >> 8));
    p[n++] = static_cast<uint8_t>(twice & 0xFF);
    if (value) {
        p[n++] = static_cast<uint8_t>(*value >> 8);
        p[n++] = static_cast<uint8_t>(*value & 0xFF);
    }
    st->sentCount = n;
    int32_t length = plcb::BuildDleStxFrame(port->requestFrame, LOCAL_PORT_REQUEST_FRAME - 1, p, n, nullptr);
    if (length < 0) return drv::RefuseTooLong(port, "Request Length", n, LOCAL_PORT_REQUEST_FRAME);
    port->requestFrame[length++] = kTrailer;
    port->requestLength = length;
    st->reply.Start(value ? kFrameOverhead : count * 2 + kFrameOverhead);
    drv::SendFrame(port, port->requestFrame, length, true);
    return 0;
}

// The checks of a reply in their order, each field against the request's.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st) {
    const uint8_t* r = st->reply.bytes;
    const int32_t n = st->reply.count;
    if (n != st->reply.expected || n < kFrameOverhead) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Read Size = %02d, Need Size = %02d", n,
                             st->reply.expected);
        return PROTOCOL_DRIVER_ERROR;
    }
    static const char* const kFieldTexts[] = {
        "Received ID ( Station ) No Error. Read ID = %02d, Need ID = %02d",
        "Received Command Error. Read Command = %02d, Need Command = %02d",
        "Received Size Error. Read Size = %02d, Need Size = %02d",
        "Received Memory Type Error. Read Memory Type = %02d, Need Memory Type = %02d",
        "Received Start Address Error. Read Start Address = %02d, Need Start Address = %02d",
    };
    for (int i = 0; i < 5; ++i) {
        if (r[2 + i] != st->sent[i]) {
            SetProtocolErrorText(port, kFieldTexts[i], r[2 + i], st->sent[i]);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    if (r[n - 3] != drv::kDle) {
        SetProtocolErrorText(port, "Received End is not DLE. Read code = %02Xh, Need Code = %02Xh", r[n - 3], 0x10);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (r[n - 2] != 0x03) {
        SetProtocolErrorText(port, "Received End is not ETX. Read code = %02Xh, Need Code = %02Xh", r[n - 2], 0x03);
        return PROTOCOL_DRIVER_ERROR;
    }
    // The sum of the payload as the controller sent it, its DLEs already made single: two data
    // bytes 10h in a row are both counted.
    uint32_t sum = 0;
    for (int32_t i = 2; i < n - 3; ++i) sum += r[i];
    const uint8_t need = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    if (r[n - 1] != need) {
        SetProtocolErrorText(port, "Received Check Sum Error. Read Sum = %02X, Need Sum = %02X", r[n - 1], need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// A blocking exchange of the request just sent against the given time-out in seconds.
int32_t Await(LOCAL_PORT_STRUCT* port, PortState* st, int32_t timeoutSec) {
    const int32_t r = drv::AwaitReplyBlocking(port, st->reply.Rule(), st->reply.State(), timeoutSec);
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, int32_t bit,
                         bool bitWrite) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A word is the value's low 16 bits, which a NaN or an infinity has not.
    if (!bitWrite && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    uint16_t word = drv::WrapToU16(value);
    if (bitWrite) {
        int32_t r = Send(port, st, station, kRead, 1, address, nullptr);
        if (r != 0) return r;
        r = Await(port, st, port->readTimeoutSec);
        if (r != PROTOCOL_OK) return r;
        st->bitCache = static_cast<uint16_t>(st->reply.bytes[7] << 8 | st->reply.bytes[8]);
        const uint16_t mask = static_cast<uint16_t>(1u << (bit & 15));
        st->bitCache = value == 1.0 ? (st->bitCache | mask) : (st->bitCache & ~mask);
        word = st->bitCache;
    }
    const int32_t r = Send(port, st, station, kWrite, 1, address, &word);
    if (r != 0) return r;
    return Await(port, st, port->writeTimeoutSec);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Fatech FaT(TLC1000)"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        if (m->readSize == 0) drv::StoreMethodField(m->readSize, 1);
        const int32_t r = Send(port, st, m->station, kRead, m->readSize, static_cast<int32_t>(m->startAddress & 0xFFFF),
                               nullptr);
        if (r != 0) return r;
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t r = drv::CollectReply(port, st->reply.Rule(), st->reply.State());
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, st);
    if (checked != PROTOCOL_OK) return checked;
    const int32_t words = (st->reply.count - kFrameOverhead) / 2;
    if (words != (m->readSize & 0xFF)) {
        SetProtocolErrorText(port, "Received Read Word Unit Data Size Mismatched. Read Size = %02d, Need Size = %02d",
                             words, m->readSize & 0xFF);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t* d = st->reply.bytes + 7;
    for (int32_t i = 0; i < words; ++i) {
        PokeValueFromInt64(port, m, m->bufferAddress + i, d[2 * i] << 8 | d[2 * i + 1]);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char*,
                        uint16_t, const char*) {
    int32_t word = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), word)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, word, value, 0, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char*,
                       uint16_t, const char*) {
    int32_t word = 0;
    int32_t bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, word, value, bit, true);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(Fatech FaT(TLC1000))"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawMethodRow(dc, x, y, m, kColumns);
}
