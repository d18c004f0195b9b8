// ETLC lighting controller: relay points, relay groups and dimmer groups behind SCUs 0 to 63 on
// one serial line. Every frame is "ELC", a frame code (46h LIVE, 40h the others), a length byte
// counting the bytes after it, the data and a check byte that brings the data's sum plus 80h to
// a multiple of 256.
//
// The controller also reports state changes on its own. Between the driver's own requests (one
// every listenPeriodMs, to the next enabled read method in turn) each read call is a short
// listen step, and every frame heard, whether it answers a request or not, is stored into the
// read method it concerns. The port's WORD memory is kept across restarts in a text file.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/header_resync.h"
#include "drivers/framework/support/ms_timer.h"
#include "drivers/lighting/common/kept_file.h"
#include "drivers/lighting/common/whole_station_write.h"
#include "platform/clock.h"

namespace {

enum Kind : int32_t { kNone = 0, kLive = 1, kRelay = 2, kDimm = 3, kGroup = 4 };
constexpr int32_t kMaxScu = 63;

constexpr int32_t kHeaderLength = 6;
constexpr uint32_t kListenStepMs = 100;

struct PortState {
    int32_t requestKind = kNone;
    int32_t replyKind = kNone;
    uint16_t requestAddress = 0;
    uint16_t writePause = 0;
    uint16_t listenPeriodMs = 3000;
    MsTimer listenTimer;
    int32_t lastMethodIndex = 0;
    int32_t requestGroup = 0;
    int32_t replyGroup = 0;
};

constexpr drv::Keyword kReadKinds[] = {{"LIVE", kLive}, {"DIMM", kDimm}};
constexpr drv::KeywordTable kReadKindTable(kReadKinds, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWriteKinds[] = {{"RELAY", kRelay}, {"GROUP", kGroup}, {"DIMM", kDimm}};
constexpr drv::KeywordTable kWriteKindTable(kWriteKinds, drv::KeywordCase::IgnoreCase);

int32_t ReadKindOf(const SCAN_METHOD_STRUCT* m) { return kReadKindTable.Lookup(drv::TypeText(m).c_str(), kRelay); }

// The method's dimmer group: its sixth field, 0 taken as 1.
int32_t GroupOf(const SCAN_METHOD_STRUCT* m) {
    return m->extraParam[0] == 0 ? 1 : static_cast<int32_t>(m->extraParam[0] & 0x7FFFFFFF);
}

uint16_t PointAddress(uint32_t station, uint32_t address) {
    return static_cast<uint16_t>(station % 64 * 1024 + address % 1024);
}

// The device code byte: the text's second '.'-field (0 to 11) picks it, else the kind's default.
uint8_t DeviceCode(const char* text, int defaultIndex) {
    static constexpr uint8_t kCodes[] = {0x01, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x14, 0x15, 0x16, 0x18, 0x1E};
    CommaBlockString fields(text);
    fields.SetSeparator('.');
    char first[64];
    fields.GetToken(first, sizeof first);
    int32_t n = defaultIndex;
    if (!fields.IsEnd()) fields.GetInt(n);
    if (n < 0 || n > 11) n = defaultIndex;
    return kCodes[n];
}

uint8_t EtlcCheckByte(const uint8_t* data, int32_t count) {
    return static_cast<uint8_t>(-(ByteSum8(data, count) + 0x80));
}

// The whole length from the length byte, once the six header bytes are in.
int32_t EtlcLength(const uint8_t* area, int32_t, void*) {
    const int32_t total = area[4] + 5;
    return total < kHeaderLength ? kHeaderLength : total;
}

constexpr drv::LeadingHeader kElc{{'E', 'L', 'C'}, 3};
constexpr drv::FrameRule kRule{.start = drv::StartFilter::Byte('E'),
                               .end = drv::EndRule::LengthFrom(kHeaderLength, EtlcLength),
                               .onByte = drv::HeaderResyncHook(&kElc)};

// A listen step hands the line back to the scan once a frame's length byte is in and more of it
// is to come: the rest is taken at the next step.
drv::ByteVerdict ListenByte(const uint8_t* area, int32_t count, void*) {
    const drv::ByteVerdict v = drv::ResyncToHeader(area, count, kElc);
    if (v.kind != drv::ByteVerdict::Continue) return v;
    if (count == kHeaderLength && EtlcLength(area, count, nullptr) > count) {
        return drv::ByteVerdict::Result(PROTOCOL_PENDING);
    }
    return v;
}
// The received line is ended here only for a complete frame, not where a step stops mid-frame.
constexpr drv::FrameRule kListenRule{.start = drv::StartFilter::Byte('E'),
                                     .end = drv::EndRule::LengthFrom(kHeaderLength, EtlcLength),
                                     .onByte = drv::ByteHook{ListenByte, nullptr},
                                     .lineEnd = false};

void ResetReceive(LOCAL_PORT_STRUCT* port) { drv::ResetReply(drv::PortReply(port), kHeaderLength); }

// The reply kind. A RELAY or DIMM frame too short to hold its mark and value (or group) before
// the check byte is of no kind, so nothing past the frame is read or stored.
int32_t ReplyKindOf(PortState& st, const uint8_t* rx, int32_t n) {
    if (rx[3] == 0x46) return kLive;
    if (rx[3] != 0x40 || n < 12) return kNone;
    if (rx[9] == 0x25) return kRelay;
    if (rx[9] == 0xE8) {
        st.replyGroup = rx[10];
        return kDimm;
    }
    return kNone;
}

uint16_t FramePoint(const uint8_t* rx) { return static_cast<uint16_t>(rx[6] << 8 | rx[7]); }

// A frame's values at the cell: LIVE byte 6, RELAY byte 10, DIMM (28 bytes only) bytes 11 to 26.
void StoreAt(LOCAL_PORT_STRUCT* port, int32_t kind, const uint8_t* rx, int32_t n, int32_t cell) {
    if (kind == kLive && n > 7) {
        PokeWordDwordFloatDoubleFromDword(port, cell, rx[6]);
    } else if (kind == kRelay) {
        PokeWordDwordFloatDoubleFromDword(port, cell, rx[10]);
    } else if (kind == kDimm && n == 28) {
        for (int32_t i = 0; i < 16; ++i) PokeWordDwordFloatDoubleFromDword(port, cell + i, rx[11 + i]);
    }
}

// A frame that answers no request goes to the first read method, enabled or not, of its kind,
// point and (DIMM) group. A LIVE frame names no point and is never stored this way.
void StoreByLookup(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t n) {
    if (st.replyKind != kRelay && st.replyKind != kDimm) return;
    const uint16_t point = FramePoint(rx);
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (ReadKindOf(m) != st.replyKind) continue;
        if (PointAddress(m->station, static_cast<uint32_t>(m->startAddress)) != point) continue;
        if (st.replyKind == kDimm && GroupOf(m) != st.replyGroup) continue;
        StoreAt(port, st.replyKind, rx, n, m->bufferAddress);
        return;
    }
}

// The checks of a complete frame in their order. Answers 1 when it answers the exchange in
// progress; a frame that does not is stored where it belongs and answered with 1000.
int32_t CheckEtlcReply(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* rx, int32_t n) {
    if (n < kHeaderLength) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 6, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = EtlcCheckByte(rx + 5, n - 6);
    if (rx[n - 1] != bcc) {
        SetProtocolErrorText(port, "Received bcc code Error. Need bcc = %02X, Received bcc = %02X", bcc, rx[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.replyKind = ReplyKindOf(st, rx, n);
    // A RELAY or DIMM request is answered by a frame of its kind and point, and a DIMM one of its
    // group too: the group alone would also take another SCU's report, or a frame of another kind
    // while the group of an earlier DIMM frame happened to match, into the method's cells.
    bool answers = st.replyKind == st.requestKind && st.requestKind != kNone;
    if (answers && st.requestKind == kDimm) answers = st.replyGroup == st.requestGroup;
    if (answers && st.requestKind != kLive) answers = FramePoint(rx) == st.requestAddress;
    if (!answers) {
        StoreByLookup(port, st, rx, n);
        return PROTOCOL_CODE_BAD;
    }
    return PROTOCOL_OK;
}

// Sends the frame built in the request area; the receive state is kept.
void SendBuilt(LOCAL_PORT_STRUCT* port, const drv::FrameWriter& f) {
    drv::SendFrame(port, port->requestFrame, f.Length());
    if (port->responseTimer) port->responseTimer->Reset();
}

// Starts a frame: "ELC", the frame code, the length byte.
drv::FrameWriter Header(LOCAL_PORT_STRUCT* port, uint8_t code, uint8_t length) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte('E').RawByte('L').RawByte('C').RawByte(code).RawByte(length);
    return f;
}

void EndFrame(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    f.RawByte(EtlcCheckByte(port->requestFrame + 5, f.Length() - 5));
}

// The request of a read method. The receive state is kept: a frame the device began before the
// request is still taken whole.
void SendEtlcReadRequest(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m) {
    st.requestKind = ReadKindOf(m);
    st.requestAddress = PointAddress(m->station, static_cast<uint32_t>(m->startAddress));
    st.requestGroup = 0;
    const std::string type = drv::TypeText(m).c_str();
    drv::FrameWriter f = Header(port, st.requestKind == kLive ? 0x46 : 0x40, st.requestKind == kLive ? 0x01 : 0x07);
    if (st.requestKind == kRelay) {
        f.RawByte(DeviceCode(type.c_str(), 8)).RawByte(st.requestAddress >> 8).RawByte(st.requestAddress & 0xFF);
        f.RawByte(0x01).RawByte(0x14).RawByte(0x11);
    } else if (st.requestKind == kDimm) {
        st.requestGroup = GroupOf(m);
        f.RawByte(DeviceCode(type.c_str(), 11)).RawByte(st.requestAddress >> 8).RawByte(st.requestAddress & 0xFF);
        f.RawByte(0x01).RawByte(0xD5).RawByte(static_cast<uint8_t>(st.requestGroup + 0x10));
    }
    EndFrame(port, f);
    SendBuilt(port, f);
}

// One listen step between requests: takes the frames that have come, storing each where it
// belongs, for at most 100 ms; a frame still arriving, or one whose length byte has just come,
// stays for the next step.
void ListenForEtlcFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    st.requestKind = kNone;
    st.requestGroup = 0;
    const drv::ReplyState reply = drv::PortReply(port);
    MsTimer step;
    MsTimerInit(step);
    const drv::Deadline deadline = drv::Deadline::Millis(&step, kListenStepMs).Answering(PROTOCOL_PENDING);
    for (;;) {
        const int32_t r = drv::CollectReply(port, kListenRule, reply, deadline);
        if (r == PROTOCOL_SIZE_TOO_BIG) ResetReceive(port);
        if (r != drv::kFrameComplete) return;
        CallDisplayRecvCodeNextLine(port->portNumber);
        if (CheckEtlcReply(port, st, reply.area, *reply.count) == PROTOCOL_OK) {
            StoreByLookup(port, st, reply.area, *reply.count);
        }
        ResetReceive(port);
    }
}

// The next enabled read method after the last one, in turn; 0 when none is enabled.
int32_t NextEnabledMethod(const LOCAL_PORT_STRUCT* port, int32_t last) {
    const int32_t count = port->readMethodCount;
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t i = ((last + k) % count + count) % count;
        if (MethodAt(port, i)->enabled) return i;
    }
    return 0;
}

std::string SavedMemoryPath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::RegistryProbedThreeLevel, "SCAN\\saveWoldMem%03d.ini",
                                   port->portNumber);
}

// Restores the kept WORD cells, "index,value," a line, with their written marks cleared, so the
// restored values are not reported as new.
void LoadSavedWordMemory(LOCAL_PORT_STRUCT* port) {
    std::FILE* f = std::fopen(SavedMemoryPath(port).c_str(), "rb");
    if (!f) return;
    char line[100];
    while (ReadTextLine(f, line, sizeof line) == 1) {
        CommaBlockString fields(line);
        int32_t index = 0;
        fields.GetInt(index);
        if (fields.IsEnd()) continue;
        uint16_t value = 0;
        fields.GetUShort(value);
        if (index < 0 || index >= port->wordCount || !port->wordMemory) continue;
        PokeWord(port, index, value);
        port->wordMemory[index].written = 0;
    }
    std::fclose(f);
}

void SaveWordMemory(const LOCAL_PORT_STRUCT* port) {
    std::string text;
    char line[32];
    for (int32_t i = 0; i < port->wordCount; ++i) {
        const uint16_t v = PeekWORD(port, i);
        if (v == 0) continue;
        std::snprintf(line, sizeof line, "%01d,%01d, \n", i, v);
        text += line;
    }
    lighting::WriteFileWhole(SavedMemoryPath(port), text);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t kind = kWriteKindTable.Lookup(extra1, kNone);
    if (kind == kNone) {
        SetProtocolErrorText(port, "Write Command Error. Command = RELAY, GROUP.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (kind != kDimm && extra2 > 5) {
        SetProtocolErrorText(port, "Writing Sub Address Range Error. Address Range(Extra2) = 0 ~ 5.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (kind == kDimm && (extra2 == 0 || extra2 > 64)) {
        SetProtocolErrorText(port, "Writing Dimmer Address Range Error. Address Range(Extra2) = 1 ~ 64.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > kMaxScu) {
        SetProtocolErrorText(port, "Writing Scu Number Range Error. Scu Range(Station) = 0 ~ 63.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (address < 0 || address > 1023) {
        SetProtocolErrorText(port, "Writing Device Address Range Error. Device Range(Address) = 0 ~ 1023.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // A dimmer level is a number in one byte: NaN or an infinity has none.
    if (kind == kDimm && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->requestKind = kind;
    st->requestAddress = PointAddress(static_cast<uint32_t>(station), static_cast<uint32_t>(address));
    const uint8_t high = st->requestAddress >> 8, low = st->requestAddress & 0xFF;
    if (kind == kDimm) {
        drv::FrameWriter f = Header(port, 0x40, 0x07);
        f.RawByte(DeviceCode(extra1, 11)).RawByte(high).RawByte(low).RawByte(static_cast<uint8_t>(extra2));
        f.RawByte(0xD0).RawByte(static_cast<uint8_t>(drv::TruncToInt64(value)));
        EndFrame(port, f);
        SendBuilt(port, f);
    } else {
        drv::FrameWriter f = Header(port, 0x40, 0x0B);
        f.RawByte(DeviceCode(extra1, 8)).RawByte(high).RawByte(low).RawByte(static_cast<uint8_t>(extra2 + 1));
        f.RawByte(0x07).RawByte(value != 0 ? 0x01 : 0x00).RawByte(0x11).RawByte(0x12).RawByte(0x13).RawByte(0x14);
        EndFrame(port, f);
        SendBuilt(port, f);
    }
    if (kind != kRelay) {
        plat::SleepMs(st->writePause);
        return PROTOCOL_OK;
    }
    // The RELAY answer, against a timer of the write's own and the read time-out. A frame that
    // does not answer is stored where it belongs and the controller's answer is awaited afresh
    // (the timer starts again); a line that keeps sending state reports still ends the write
    // within four time-outs of the send.
    const drv::ReplyState reply = drv::PortReply(port);
    SecondTimer timer;
    timer.Reset();
    const uint32_t sent = plat::TickCount();
    uint8_t restarted = 0;
    const drv::Deadline deadline =
        drv::Deadline::Seconds(&timer, port->readTimeoutSec)
            .BoundedBy(&sent, &restarted, drv::WholeWaitBoundMs(int64_t{port->readTimeoutSec} * 1000));
    for (;;) {
        const int32_t r = drv::AwaitFrame(drv::PortBytes(port), kRule, reply, deadline);
        if (r == PROTOCOL_SIZE_TOO_BIG) ResetReceive(port);
        if (r != drv::kFrameComplete) return r;
        const int32_t c = CheckEtlcReply(port, *st, reply.area, *reply.count);
        if (c == PROTOCOL_OK) StoreByLookup(port, *st, reply.area, *reply.count);
        ResetReceive(port);
        if (c != PROTOCOL_CODE_BAD) return c;
        restarted = 1;
        timer.Reset();
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ETLC Lighting Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::RegistryProbedThreeLevel);
    LoadSavedWordMemory(port);
    st->lastMethodIndex = port->readMethodCount > 0 ? port->readMethodCount - 1 : 0;
    const std::string option = drv::OptionText(port).c_str();
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint16_t period = 0;
        fields.GetUShort(period);
        st->listenPeriodMs = period > 60000 ? 3000 : period;
    }
    // The first read is a request: the period runs from it.
    MsTimerStart(st->listenTimer, st->listenPeriodMs);
    ResetReceive(port);
    if (port->responseTimer) port->responseTimer->Reset();
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (DriverStateOf<PortState>(port)) SaveWordMemory(port);
    FreeDriverState(port);
    return 1;
}

// The host's method index is not used: requests go to the enabled read methods in turn, and
// between them each call listens.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || port->readMethodCount <= 0) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        if (!MsTimerElapsed(st->listenTimer, st->listenPeriodMs)) {
            ListenForEtlcFrame(port, *st);
            return PROTOCOL_NOT_COUNTED;
        }
        MsTimerReset(st->listenTimer);
        st->lastMethodIndex = NextEnabledMethod(port, st->lastMethodIndex);
        SendEtlcReadRequest(port, *st, MethodAt(port, st->lastMethodIndex));
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const SCAN_METHOD_STRUCT* m = MethodAt(port, st->lastMethodIndex);
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        const int32_t r = drv::CollectReply(port, kRule, reply);
        if (r == PROTOCOL_SIZE_TOO_BIG) ResetReceive(port);
        if (r != drv::kFrameComplete) return r;
        const int32_t c = CheckEtlcReply(port, *st, reply.area, *reply.count);
        if (c == PROTOCOL_OK && m) StoreAt(port, st->replyKind, reply.area, *reply.count, m->bufferAddress);
        ResetReceive(port);
        if (c != PROTOCOL_CODE_BAD) return c;
        // A frame that answers another exchange was stored where it belongs; the answer is
        // awaited with a full time-out again.
        drv::RestartReadWait(port);
    }
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return lighting::ForwardWordWithWholeStation(port, station, address, value, extra1, extra2, WriteTransaction,
                                                 drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return lighting::ForwardBitWithWholeStation(port, station, address, value, extra1, extra2, WriteTransaction,
                                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,",  "Command,",  "Address,",
                                            "Buf address,", "Read Size,", "Dimmer Group(ETLC Lighting Controller)"};
    static constexpr int kWidths[] = {12, 15, 12, 12, 12, 50};
    const int32_t unit = drv::CharacterUnit(dc), height = drv::FontHeight(dc);
    int32_t left = x;
    for (int i = 0; i < 6; ++i) {
        const VL_RECT r{left, y, left + unit * kWidths[i], y + height};
        DrawTextInRect(dc, kCaptions[i], &r, i == 4 ? VL_DT_LEFT : VL_DT_CENTER);
        left = r.right;
    }
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    // A dimmer read shows its group in a sixth cell from 4 to 54 units past the fifth column.
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 15, 12, 12, 12);
    layout.lastCellEnd = 54;
    const bool dimmer = ReadKindOf(m) == kDimm;
    char group[16] = "";
    if (dimmer) std::snprintf(group, sizeof group, "%3d", GroupOf(m));
    drv::DrawMethodRowAndText(dc, x, y, m, layout, dimmer ? group : nullptr);
}
