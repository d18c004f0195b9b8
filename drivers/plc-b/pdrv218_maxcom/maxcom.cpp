// MAXCOM PLCs on a serial line: bit areas read as 16-bit words and word areas read in blocks,
// single bits and single words written.
//
//   request  DLE STX  station cmd count addr-hi addr-lo [data]  DLE ETX  sum
//   reply    DLE STX  station code ...  data from the eighth byte  DLE ETX  sum
// cmd 01h reads bits, 02h words, 04h writes a bit, 05h a word. Payload DLEs go twice on the
// wire and the sum is the two's complement of the payload bytes. A reply's fourth byte with bit
// 7 set is the PLC's error code.
//
// The code view: a read's and a bit write's request end the sent line, a word write's does not;
// no reply ends a received line.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/dle_stx_frames.h"

namespace {

constexpr uint8_t kReadBits = 0x01;
constexpr uint8_t kReadWords = 0x02;
constexpr uint8_t kWriteBit = 0x04;
constexpr uint8_t kWriteWord = 0x05;
constexpr int32_t kFrameOverhead = 10;  // DLE STX, station, four bytes, DLE ETX, sum

struct PortState {
    uint8_t station = 0;
    plcb::DleReply reply;
    PortState() {
        reply.rules = {.firstReduced = 0, .resyncStart = false, .endOnErrorCode = true, .lineEnd = false};
    }
};

struct Area {
    const char* text;
    bool bits;
    int32_t base;
};
constexpr Area kAreas[] = {
    {"I", true, 0x000},   {"O", true, 0x100},    {"FI", true, 0x200}, {"FO", true, 0x300},
    {"C", true, 0x400},   {"IR", false, 0x000},  {"OR", false, 0x200}, {"R", false, 0x400},
};

// The area named by the whole text, letter case counting; any other text is word area 0.
Area AreaOf(const char* text) {
    for (const Area& a : kAreas) {
        if (text && std::strcmp(text, a.text) == 0) return a;
    }
    return Area{"", false, 0};
}

// The device address: bit areas count bits from their base, word areas two per word.
int64_t DeviceAddress(const Area& area, int64_t address) { return area.base + (area.bits ? address : address * 2); }

// Builds and sends a request after the input is purged. Answers 0 when sent, else the refusal
// (nothing sent) of what its fields cannot carry.
int32_t Send(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint8_t command, int32_t count,
             int64_t address, const uint8_t* data, int32_t dataCount, int32_t expected, bool endSentLine) {
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    if (address < 0 || address > 0xFFFF) return drv::RefuseTooLong(port, "Address", address, 0xFFFF);
    uint8_t payload[8] = {static_cast<uint8_t>(station), command, static_cast<uint8_t>(count),
                          static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF)};
    int32_t n = 5;
    for (int32_t i = 0; i < dataCount; ++i) payload[n++] = data[i];
    const int32_t length = plcb::BuildDleStxFrame(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, payload, n, nullptr);
    if (length < 0) return drv::RefuseTooLong(port, "Request Length", n, LOCAL_PORT_REQUEST_FRAME);
    port->requestLength = length;
    st->station = static_cast<uint8_t>(station);
    st->reply.Start(expected);
    CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, port->requestFrame, length);
    if (endSentLine) CallDisplaySendCodeNextLine(port->portNumber);
    return 0;
}

int32_t ReportPlcError(LOCAL_PORT_STRUCT* port, uint8_t code) {
    static const char* const kTexts[] = {
        "Receive Buffer overflow", "Check sum error", "Illegal command code", "Illegal command format",
        "Block size too big or zero", "cannot modify pagram while running",
        "cannot run while switch is in PROG position", "address out of range",
    };
    const char* text = code >= 0x81 && code <= 0x88 ? kTexts[code - 0x81] : "unknown error";
    SetProtocolErrorText(port, "MAXCOM Plc Return ErrorCode(%02Xh) - %s", code, text);
    return PROTOCOL_DRIVER_ERROR;
}

// A complete reply: the PLC's error code, its start, then what the PLC sends and is checked
// before anything is stored: its station, DLE ETX and sum.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st) {
    const uint8_t* r = st->reply.bytes;
    const int32_t n = st->reply.count;
    if (n >= 4 && (r[3] & 0x80) != 0) return ReportPlcError(port, r[3]);
    if (n < kFrameOverhead || r[0] != drv::kDle || r[1] != 0x02) return PROTOCOL_CODE_BAD;
    if (r[2] != st->station) return drv::RefuseStation(port, r[2], st->station);
    if (r[n - 3] != drv::kDle) return drv::RefuseCode(port, r[n - 3], drv::kDle);
    if (r[n - 2] != 0x03) return drv::RefuseCode(port, r[n - 2], 0x03);
    uint32_t sum = 0;
    for (int32_t i = 2; i < n - 3; ++i) sum += r[i];
    const uint8_t need = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    if (r[n - 1] != need) return drv::RefuseCheckCode(port, r[n - 1], need);
    return PROTOCOL_OK;
}

int32_t Write(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, bool bit,
              double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const Area area = AreaOf(text);
    if (bit && !area.bits) {
        SetProtocolErrorText(port, "MAXCOM PLC에는 없는 Bit Device영역입니다. (%s)", text);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!bit && area.bits) {
        SetProtocolErrorText(port, "MAXCOM PLC에는 없는 WORD Device영역입니다. (%s)", text);
        return PROTOCOL_DRIVER_ERROR;
    }
    uint8_t data[2];
    int32_t dataCount = 0;
    if (bit) {
        data[dataCount++] = value != 0 ? 1 : 0;
    } else {
        // A word is the value's low 16 bits, which a NaN or an infinity has not.
        if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
        const uint16_t word = drv::WrapToU16(value);
        data[dataCount++] = static_cast<uint8_t>(word >> 8);
        data[dataCount++] = static_cast<uint8_t>(word & 0xFF);
    }
    int32_t r = Send(port, st, station, bit ? kWriteBit : kWriteWord, 1, DeviceAddress(area, address), data, dataCount,
                     kFrameOverhead, bit);
    if (r != 0) return r;
    r = drv::AwaitReplyBlocking(port, st->reply.Rule(), st->reply.State(), port->writeTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MAXCOM"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Area area = AreaOf(drv::TypeText(m).c_str());
    if (!port->readPending) {
        // The count byte carries the words of a word area and the bits (16 a word) of a bit area.
        const int32_t count = area.bits ? m->readSize * 16 : m->readSize;
        if (count > 0xFF) return drv::RefuseTooLong(port, "Read Size", m->readSize, area.bits ? 15 : 255);
        const int32_t r = Send(port, st, m->station, area.bits ? kReadBits : kReadWords, count,
                               DeviceAddress(area, m->startAddress & 0xFFFF), nullptr, 0,
                               m->readSize * 2 + kFrameOverhead, true);
        if (r != 0) return r;
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t r = drv::CollectReply(port, st->reply.Rule(), st->reply.State());
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, st);
    if (checked != PROTOCOL_OK) return checked;
    const uint8_t* d = st->reply.bytes + 7;
    for (int32_t i = 0; i < m->readSize; ++i) {
        const uint8_t first = d[2 * i];
        const uint8_t second = d[2 * i + 1];
        PokeValueFromInt64(port, m, m->bufferAddress + i, area.bits ? second << 8 | first : first << 8 | second);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return Write(port, station, address, extra1, true, value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return Write(port, station, address, extra1, false, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "ST, TYPE, ADDR, BUF, SIZE, (MAXCOM)");
}

// The start address is shown in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, drv::OneLineLayout{{0, 4, 7, 11, 15}, drv::StartAddressForm::Decimal});
}
