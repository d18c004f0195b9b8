// G-IT client: a small lamp-signalling link in fixed 7-byte frames. A read asks the device for
// one addressed value; while it waits, the device's lamp-state questions are answered from the
// port's WORD memory and its reports for other addresses are stored at the read methods of those
// addresses. A keep-alive goes out before a read once a minute; "LAMP" writes push one lamp's state.
//
// Frame: STX, command, 00h, address, value, XOR of bytes 0 to 4 inverted, FFh.
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEnd = 0xFF;
constexpr int32_t kFrameLength = 7;
enum Command : uint8_t { kKeepAlive = 0x00, kReadRequest = 0x60, kValueReport = 0x61, kLampQuestion = 0x50,
                         kLampState = 0x51 };

// Milliseconds counted on the tick from a start value; the count can be read, since a keep-alive
// restarts it with what ran past the period, so a late read does not push every later
// keep-alive back.
struct KeepAliveTimer {
    uint32_t elapsed = 0;
    uint32_t lastTick = plat::TickCount();

    void Start(uint32_t startMs) {
        elapsed = startMs;
        lastTick = plat::TickCount();
    }
    uint32_t Elapsed() {
        const uint32_t now = plat::TickCount();
        if (now >= lastTick) elapsed = elapsed > UINT32_MAX - (now - lastTick) ? UINT32_MAX : elapsed + (now - lastTick);
        lastTick = now;
        return elapsed;
    }
};

struct PortState {
    int32_t commandCode = 0;
    uint16_t lampBase = 100;
    uint16_t keepAliveMs = 60000;
    KeepAliveTimer keepAliveTimer;
    PortState() { keepAliveTimer.Start(60000); }  // the first read sends one
};

constexpr drv::FrameRule kFrameRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEnd)};

uint8_t CheckByte(const uint8_t* f, int32_t n) { return static_cast<uint8_t>(drv::XorBytes(f, n) ^ 0xFF); }

void BuildFrame(uint8_t* f, uint8_t command, uint8_t address, uint8_t value) {
    f[0] = kStx;
    f[1] = command;
    f[2] = 0;
    f[3] = address;
    f[4] = value;
    f[5] = CheckByte(f, 5);
    f[6] = kEnd;
}

void SendLampState(LOCAL_PORT_STRUCT* port, const PortState& st, uint8_t lamp) {
    uint8_t f[kFrameLength];
    BuildFrame(f, kLampState, lamp, PeekWORD(port, st.lampBase + lamp) != 0 ? 1 : 0);
    drv::SendFrame(port, f, kFrameLength);
}

// A report for another address goes to every enabled read method of that address.
void StoreForeignReport(LOCAL_PORT_STRUCT* port, uint8_t address, uint8_t value) {
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        if (m.enabled && (m.startAddress & 0xFF) == address) PokeWordDwordFloatFromDouble(port, m.bufferAddress, value);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "G-IT Clienet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const uint8_t awaited = static_cast<uint8_t>(m->startAddress);
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const uint32_t elapsed = st->keepAliveTimer.Elapsed();
        if (elapsed >= st->keepAliveMs) {
            st->keepAliveTimer.Start(elapsed - st->keepAliveMs);
            uint8_t f[kFrameLength];
            BuildFrame(f, kKeepAlive, 0, 0);
            drv::SendFrame(port, f, kFrameLength);
        }
        BuildFrame(port->requestFrame, kReadRequest, awaited, 0);
        return drv::StartRead(port, port->requestFrame, kFrameLength, reply, kFrameLength);
    }
    // Questions and reports for other addresses are served and forgotten, and the read waits on
    // with its response timer started again (within four time-outs in all).
    const auto take = [&](const uint8_t* f, int32_t n) {
        const uint8_t need = CheckByte(f, n - 2);
        if (f[n - 2] != need) {
            SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", need, f[n - 2]);
            return static_cast<int32_t>(PROTOCOL_REPLY_REJECTED);
        }
        if (f[1] == kLampQuestion) {
            SendLampState(port, *st, f[3]);
        } else if (f[1] == kValueReport && f[3] == awaited) {
            return drv::kFrameComplete;
        } else if (f[1] == kValueReport) {
            StoreForeignReport(port, f[3], f[4]);
        }
        return drv::kDropFrame;
    };
    const int32_t r =
        drv::CollectReplyUntil(port, kFrameRule, reply, kFrameLength, drv::AfterDroppedFrame::RestartTimer, take);
    if (r != drv::kFrameComplete) return r;
    if (*reply.count == kFrameLength) PokeWordDwordFloatFromDouble(port, m->bufferAddress, reply.area[4]);
    return PROTOCOL_OK;
}

namespace {
int32_t WriteLamp(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const bool lamp = extra1 && strncasecmp(extra1, "LAMP", 4) == 0;
    st->commandCode = lamp ? 0 : 1;
    if (!lamp) {
        SetProtocolErrorText(port, "Write Command Error. Command = LAMP");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The typed digits of the whole address as a decimal number; the frame carries its low 8 bits.
    int32_t number = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    SendLampState(port, *st, static_cast<uint8_t>(number));
    return PROTOCOL_OK;
}
}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteLamp(port, address, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteLamp(port, address, extra1);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(12, 15, 12, 12, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(G-IT Clienet)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
