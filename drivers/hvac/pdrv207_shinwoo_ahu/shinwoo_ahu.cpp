// ShinWoo air-handling-unit controllers: binary ten-byte frames with a 16-bit group/station
// address and an XOR check byte. A read fetches a unit's status frame into seven cells; a write
// changes one setting with a set frame whose untouched fields carry FEh. The five on/off switches
// share one byte, so a switch write first reads the unit's present switches.
//
// Status request: BDh, station high, station low, 80h 80h 80h 00h 00h 00h, XOR. Set request: BEh,
// station high, station low, MODE, FAN, switches, TEMP, REMOTE, 00h, XOR. Reply: ADh, station
// high, station low, six value bytes, XOR.
#include <cmath>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStatus = 0xBD, kSet = 0xBE, kReplyStart = 0xAD, kUntouched = 0xFE;
constexpr int32_t kFrame = 10;

enum Command { kNone, kMode, kFan, kTemp, kRemote, kRun, kTMode, kSwing, kTimer, kTurbo, kUnknown };

struct PortState {
    int32_t writeCommand = kNone;
    int32_t switchFlags = 0;  // bits 0-4 of the last status byte 4, taken before a switch write
};

constexpr drv::Keyword kCommands[] = {{"MODE", kMode},   {"FAN", kFan},     {"TEMP", kTemp},
                                      {"REMOTE", kRemote}, {"RUN", kRun},   {"T_MODE", kTMode},
                                      {"SWING", kSwing}, {"TIMER", kTimer}, {"TURBO", kTurbo}};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::IgnoreCase);

constexpr drv::FrameRule kReply{.start = drv::StartFilter::Byte(kReplyStart), .end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kWriteReply{
    .start = drv::StartFilter::Byte(kReplyStart), .end = drv::EndRule::Fixed(), .limitBeforeTimeout = true};

int32_t BuildFrame(uint8_t* out, uint8_t start, int32_t station, const uint8_t (&fields)[6]) {
    out[0] = start;
    out[1] = static_cast<uint8_t>(station >> 8);
    out[2] = static_cast<uint8_t>(station);
    for (int i = 0; i < 6; ++i) out[3 + i] = fields[i];
    out[9] = drv::XorBytes(out, 9);
    return kFrame;
}

int32_t BuildStatusRequest(uint8_t* out, int32_t station) {
    return BuildFrame(out, kStatus, station, {0x80, 0x80, 0x80, 0x00, 0x00, 0x00});
}

// A frame of another unit is passed over (the wait goes on); a frame of this unit is checked. A
// read's response timer starts again on such a frame; a write's wait keeps its own one time-out.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, const uint8_t* rx) {
    const uint8_t* asked = port->requestFrame;
    if (rx[1] != asked[1] || rx[2] != asked[2]) return drv::kDropFrame;
    const uint8_t bcc = drv::XorBytes(rx, 9);
    if (rx[9] != bcc) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Received BCC = %02Xh", bcc, rx[9]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

int32_t AwaitUnit(LOCAL_PORT_STRUCT* port, const drv::ReplyState& reply, int32_t length, int32_t timeoutSec) {
    return drv::ExchangeUntil(port, port->requestFrame, length, kWriteReply, reply,
                              {.minLength = kFrame, .timeoutSec = timeoutSec, .pollMs = 0},
                              drv::AfterDroppedFrame::KeepDeadline,
                              [&](const uint8_t* rx, int32_t) { return TakeFrame(port, rx); });
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* extra1, double value,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t command = kCommandTable.Lookup(extra1, kUnknown);
    // MODE, FAN, TEMP and REMOTE send the value as a number: one that is no finite number has
    // none, and is refused before anything goes (the switches take it as on or off).
    if (command >= kMode && command <= kRemote && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->writeCommand = command;
    if (st->writeCommand == kUnknown) {
        SetProtocolErrorText(port,
                             "Write Command error. Command = MODE, FAN, TEMP, REMOTE, RUN, T_MODE, SWING, TIMER, TURBO.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    if (st->writeCommand >= kRun) {
        const int32_t r = AwaitUnit(port, reply, BuildStatusRequest(port->requestFrame, station), port->readTimeoutSec);
        if (r != drv::kFrameComplete) return r;
        st->switchFlags = reply.area[4] & 0x1F;
    }
    // MODE, FAN and REMOTE are range-checked as written: their low 8 bits would pass 257 as 1. A
    // value out of its range leaves its field untouched.
    const int64_t given = drv::TruncToInt64(value);
    const auto v = static_cast<uint8_t>(static_cast<uint64_t>(given));
    uint8_t fields[6] = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, 0x00};
    switch (st->writeCommand) {
        case kMode: if (given >= 0 && given <= 2) fields[0] = v; break;
        case kFan: if (given >= 0 && given <= 4) fields[1] = v; break;
        case kTemp: fields[3] = v; break;
        case kRemote: if (given >= 0 && given <= 1) fields[4] = v; break;
        default: {
            const int32_t bit = 1 << (st->writeCommand - kRun);
            fields[2] = static_cast<uint8_t>(v ? (st->switchFlags | bit) : (st->switchFlags & ~bit));
        }
    }
    const int32_t length = BuildFrame(port->requestFrame, kSet, station, {fields[0], fields[1], fields[2], fields[3],
                                                                          fields[4], fields[5]});
    const int32_t r = AwaitUnit(port, reply, length, port->writeTimeoutSec);
    st->writeCommand = kNone;
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

drv::ColumnLayout Columns() { return drv::ColumnLayout::Widths(15, 15, 12, 12, 50); }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ShinWoo AHU Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->writeCommand = kNone;
        return drv::StartRead(port, port->requestFrame, BuildStatusRequest(port->requestFrame, m->station), reply,
                              kFrame);
    }
    // Frames of other units are passed over and the response timer restarted, within four
    // time-outs.
    const int32_t r = drv::CollectReplyUntil(port, kReply, reply, kFrame,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t) { return TakeFrame(port, rx); });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    PokeWordDwordFloatDoubleInt64FromInt64(port, m->bufferAddress, rx[3] >> 4);
    PokeWordDwordFloatDoubleInt64FromInt64(port, m->bufferAddress + 1, rx[3] & 0x0F);
    for (int32_t i = 0; i < 5; ++i) PokeWordDwordFloatDoubleInt64FromInt64(port, m->bufferAddress + 2 + i, rx[4 + i]);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Group/Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(ShinWoo AHU Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, Columns().LastCellInColumn());
}
