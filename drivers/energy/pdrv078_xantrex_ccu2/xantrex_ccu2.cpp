// Xantrex inverter with a CCU2 unit on the port's own line. One inverter answers per port, so
// frames carry no station:
//
//   request  10 02 command data 10 03 bcc    every 10h in the data doubled
//   reply    the same; the escapes are removed as the bytes arrive, so the reply lies in the
//            receive area as 02 command data 03 bcc
//
// The CCU2 layer (keywords, the two-step login, reply checks, stores) is the family's.
//
// Settings: the login password is value "Password" of application "Xantrex CCU2" ("BELMURO"
// unless set); the option text's second field, when given, replaces it for the port.
#include <climits>

#include "drivers/energy/common/xantrex_ccu2.h"
#include "drivers/energy/common/xantrex_ccu2_port.h"
#include "drivers/framework/driver.h"

namespace {

namespace ccu2 = energy::ccu2;

constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;

struct PortState {
    ccu2::Session session;
};

// The inverter's line filter, run over the raw bytes held. A DLE that is not itself escaped is
// taken out; a byte kept as the first of a frame must be STX (noise and stray replies before it
// are dropped one by one). The frame ends one byte (the BCC) after an escaped ETX at or past the
// third byte, so a BCC of 10h completes it only when the inverter doubles it.
struct LineScan {
    int32_t kept = 0;      // bytes of the frame once the escapes are out
    int32_t dropped = 0;   // raw bytes held before the frame's start
    bool complete = false;
};

LineScan ScanLine(const uint8_t* raw, int32_t n, uint8_t* out) {
    LineScan s;
    bool escapePending = false, endSeen = false;
    int32_t expected = 3;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t b = raw[i];
        const bool afterEscape = escapePending;
        if (b == kDle && !escapePending) {
            escapePending = true;
        } else {
            escapePending = false;
            if (s.kept == 0 && b != kStx) {
                s.dropped = i + 1;
                continue;
            }
            if (out) out[s.kept] = b;
            ++s.kept;
        }
        if (s.kept < expected) continue;
        if (endSeen) {
            s.complete = true;
            return s;
        }
        if (afterEscape && b == kEtx) {  // an escaped byte is always kept
            endSeen = true;
            expected = s.kept + 1;
        }
    }
    return s;
}

drv::ByteVerdict OnLineByte(const uint8_t* area, int32_t count, void*) {
    const LineScan s = ScanLine(area, count, nullptr);
    if (s.dropped > 0) return drv::ByteVerdict::DropLeading(s.dropped);
    return s.complete ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}

// The per-byte hook alone ends a frame: no end test of the bytes held applies.
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::LengthFrom(INT32_MAX, nullptr),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER,
                                    .onByte = {OnLineByte, nullptr}};

// Takes the escapes out of the complete frame held, in place.
void UnescapeReply(const drv::ReplyState& reply) {
    *reply.count = ScanLine(reply.area, *reply.count, reply.area).kept;
}

// The request of the session's commandCode; the login sign is hidden in the code view.
int32_t SendRequest(LOCAL_PORT_STRUCT* port, const ccu2::Session& session, bool write, const ccu2::RequestFields& fields) {
    int32_t secretAt = 0, secretLength = 0;
    const int32_t n = ccu2::BuildFrame(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, session, write, fields, &secretAt,
                                       &secretLength);
    if (n < 0) return -n;
    if (secretLength > 0) drv::HideInCodeView(port, secretAt, secretLength);
    drv::SendFrame(port, port->requestFrame, n, true);
    drv::ResetReply(drv::PortReply(port), 1);
    if (port->responseTimer) port->responseTimer->Reset();
    return PROTOCOL_OK;
}

// One complete reply: refused (its result), the next login step or the command itself sent
// (kDropFrame: the wait goes on), or the command's own reply (kFrameComplete), unescaped.
int32_t TakeReply(LOCAL_PORT_STRUCT* port, ccu2::Session& session, bool write, int32_t command,
                  const ccu2::RequestFields& fields) {
    const drv::ReplyState reply = drv::PortReply(port);
    UnescapeReply(reply);
    int32_t r = ccu2::CheckReplyFrame(port, session, reply.area, *reply.count, fields.address);
    if (r != PROTOCOL_OK) return r;
    if (ccu2::AdvanceAfterReply(session, command)) return drv::kFrameComplete;
    r = SendRequest(port, session, write && session.loginState == ccu2::kLoggedIn, fields);
    return r == PROTOCOL_OK ? drv::kDropFrame : r;
}

// A write waits in the call; the login steps and the write share the one write time-out.
int32_t Write(LOCAL_PORT_STRUCT* port, const char* extra1, uint32_t tagAddress, bool bitWrite, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t command = 0;
    ccu2::RequestFields fields;
    int32_t r = ccu2::PrepareWrite(port, extra1, tagAddress, bitWrite, value, command, fields);
    if (r != PROTOCOL_OK) return r;
    ccu2::Session& s = st->session;
    ccu2::BeginWrite(s, command);
    r = SendRequest(port, s, s.loginState == ccu2::kLoggedIn, fields);
    if (r != PROTOCOL_OK) return r;
    r = drv::AwaitReplyUntil(port, kReplyRule, drv::PortReply(port), {.minLength = 1, .timeoutSec = port->writeTimeoutSec},
                             drv::AfterDroppedFrame::KeepDeadline,
                             [&](const uint8_t*, int32_t) { return TakeReply(port, s, true, command, fields); });
    return ccu2::FinishWrite(s, r);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Xantrex Inverter by CCU2"); }

// Option text: a first number the driver does not use, then the port's own login password.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    int16_t unused = 0;
    ccu2::ReadPortOptions(port, st->session, unused);
    return 1;
}

// The login runs inside the first read after a start (and after five time-outs): the read stays
// pending through the two login exchanges and ends with the values of the read itself.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const auto type = drv::TypeText(method);
    const ccu2::RequestFields fields{static_cast<uint16_t>(method->startAddress), 0};
    const int32_t command = ccu2::ParseReadCommand(type.c_str());
    if (!port->readPending) {
        st->session.commandCode = ccu2::NextReadCode(st->session, type.c_str());
        const int32_t r = SendRequest(port, st->session, false, fields);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, 1, drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t*, int32_t) {
        return TakeReply(port, st->session, false, command, fields);
    });
    return ccu2::FinishRead(port, st->session, r, reply, method);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return Write(port, extra1, static_cast<uint32_t>(address), true, value ? 1.0 : 0.0);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return Write(port, extra1, static_cast<uint32_t>(address), false, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(Xantrex Inverter by CCU2)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
