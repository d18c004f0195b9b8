// AD Power M2M4 meter: "*AD-M2M4,RD:nnn#" asks meter nnn for its readings; the meter answers
// "*...,Id:nnn,name:value,...#". Every token after the identifying one goes to consecutive cells,
// its value as WORD, DWORD, FLOAT and DOUBLE and its whole text as STRING. The one write, CI,
// gives every meter that hears it a new number; no answer comes.
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

struct PortState {
    uint32_t writeKind = 0;  // 0 CI, 1 any other write command (the last write's)
};

constexpr int32_t kRequestLength = 16;
constexpr int32_t kMinReply = 6;
constexpr int32_t kMaxTokens = 100;
constexpr int32_t kTokenSize = 80;
constexpr int32_t kLastCell = 0xFFFF;

// A reply starts with '*' (a lone other first byte is dropped) and ends with '#'.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte('*'),
                                    .end = drv::EndRule::Terminator('#'),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER};

int32_t BuildRequest(uint8_t* frame, int32_t room, const char* command, uint32_t number) {
    return drv::FrameWriter(frame, room).Text("*AD-M2M4,").Text(command).Decimal(number % 1000, 3).RawByte('#').Length();
}

bool StartsWithId(const char* token) { return strncasecmp(token, "Id:", 3) == 0; }

// -1: not an identifying token; 0: another meter's, or one without a number; 1: this meter's.
int MatchStationToken(const char* token, int32_t station) {
    if (!StartsWithId(token)) return -1;
    CommaBlockString fields(token);
    fields.SetSeparator(':');
    char skip[kTokenSize] = {};
    fields.GetToken(skip, kTokenSize);
    if (fields.IsEnd()) return 0;
    int32_t number = 0;
    fields.GetInt(number);
    return static_cast<uint16_t>(number) == static_cast<uint16_t>(station) ? 1 : 0;
}

void StoreValueToken(LOCAL_PORT_STRUCT* port, int32_t cell, const char* token) {
    if (token[0] == '\0') return;
    const char* colon = std::strchr(token, ':');
    // A name without a value ("V:") is a reading the meter did not have: the cell keeps its last
    // value rather than a 0 that was never measured.
    if (!colon || colon[1] == '\0') return;
    PokeWordDwordFloatDoubleFromDouble(port, cell, std::atof(colon + 1));
}

// 1 when taken (stored, or no identifying token came), drv::kDropFrame for another meter's reply.
int32_t ParseReplyTokens(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* frame,
                         int32_t count) {
    // The text between '*' and '#' (the collector guarantees both and count >= 6).
    std::string text(reinterpret_cast<const char*>(frame) + 1, static_cast<size_t>(count - 2));
    CommaBlockString tokens(text.c_str());
    tokens.SetSeparator(',');
    bool identified = false;
    // Cells past the last one would wrap onto the first cells through the 16-bit address, so a
    // long token list stops there.
    int64_t cell = method->bufferAddress;
    for (int32_t n = 0; n < kMaxTokens && !tokens.IsEnd(); ++n) {
        char token[kTokenSize] = {};
        tokens.GetToken(token, kTokenSize);
        if (!identified) {
            int m = MatchStationToken(token, method->station);
            if (m == 0) return drv::kDropFrame;
            identified = m == 1;
            continue;
        }
        if (cell > kLastCell) break;
        StoreValueToken(port, static_cast<int32_t>(cell), token);
        PokeString(port, static_cast<int32_t>(cell), token);
        ++cell;
    }
    return PROTOCOL_OK;
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->writeKind = (extra1 && strncasecmp(extra1, "CI", 2) == 0) ? 0 : 1;
    if (st->writeKind != 0) {
        SetProtocolErrorText(port, "Please Input Write Command(Extra1). Command = CI.");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The value as an integer: 12.7 is 12; a value below 0 (also after the fraction is dropped) or
    // past 999 is refused.
    if (!(value > -1.0 && value < 1000.0)) {
        SetProtocolErrorText(port, "Change ID Input Range Error. Input Range = 0 ~ 999.");
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t* frame = port->requestFrame;
    int32_t length = BuildRequest(frame, LOCAL_PORT_REQUEST_FRAME, "CI:", static_cast<uint32_t>(value));
    drv::SendFrame(port, frame, length, true);
    drv::ResetReply(drv::PortReply(port), kMinReply);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "AD Power M2M4 Meter"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    // The request goes out and collection starts in the same call.
    if (!port->readPending) {
        int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, "RD:",
                                      static_cast<uint32_t>(method->station));
        drv::StartRead(port, port->requestFrame, length, reply, kMinReply, true);
    }
    // A reply of another meter is forgotten and the wait starts again with a full time-out.
    return drv::CollectReplyUntil(port, kReplyRule, reply, kMinReply, drv::AfterDroppedFrame::RestartTimer,
                                  [&](const uint8_t* frame, int32_t count) {
                                      return ParseReplyTokens(port, method, frame, count);
                                  });
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return HandleWriteCommand(port, static_cast<double>(value), extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    return HandleWriteCommand(port, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(AD Power M2M4 Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
