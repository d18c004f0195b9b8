// LS PCU inverter: register reads in ASCII frames with lower-case hexadecimal fields.
//
//   request  ENQ st(2) 'R' addr(4) count(2) sum(4) EOT        sum: 16-bit sum of st .. count
//   reply    ACK st(2) 'R' addr(4) words(4 each) sum(4) EOT   sum: 16-bit sum of st .. last word
//
// A read method names a register group by keyword or gives its address and word count itself.
// A reply that does not echo the request's station, command and address is passed over and the
// wait starts again with a full time-out. The reply's sum is tested when the first option field
// is not 0. The driver writes nothing.
#include "drivers/energy/common/command_captions.h"
#include "drivers/energy/common/lenient_hex.h"
#include "drivers/energy/common/option_flag.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEnq = 0x05, kAck = 0x06, kEot = 0x04;
constexpr int32_t kMinReply = 9;

struct PortState {
    bool sumCheck = false;
};

struct Group {
    int32_t address;
    int32_t count;
};

constexpr drv::Keyword kGroupWords[] = {{"FAULT", 0}, {"VOLT", 1}, {"INVERT", 2}, {"UTIL", 3},
                                        {"POWER", 4}, {"TEMP", 5}, {"INFO", 6}};
constexpr drv::KeywordTable kGroups(kGroupWords, drv::KeywordCase::IgnoreCase);
constexpr Group kGroupRegisters[] = {{0x0004, 4}, {0x0020, 2}, {0x0030, 7}, {0x0050, 7},
                                     {0x0060, 7}, {0x008A, 1}, {0x01E0, 3}};

// Any other type text reads the method's own start address and read size.
Group GroupOf(const SCAN_METHOD_STRUCT* m) {
    const int32_t i = kGroups.Lookup(drv::TypeText(m).c_str());
    if (i >= 0) return kGroupRegisters[i];
    return {static_cast<int32_t>(m->startAddress), m->readSize};
}

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Bytes(kAck, kEnq),
                                    .end = drv::EndRule::Terminator(kEot)};

// An address or count its field cannot carry is refused unsent rather than cut to another one. The
// station goes as its low 8 bits in two digits (300 as 2c); the reply echoes what was sent.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, uint8_t* frame, int32_t room, int32_t station, const Group& g) {
    if (g.address < 0 || g.address > 0xFFFF) return -drv::RefuseTooLong(port, "Start Address", g.address, 0xFFFF);
    if (g.count < 0 || g.count > 0xFF) return -drv::RefuseTooLong(port, "Read Size", g.count, 0xFF);
    char text[16];
    std::snprintf(text, sizeof text, "%02xR%04x%02x", station & 0xFF, g.address, g.count);
    drv::FrameWriter f(frame, room);
    f.RawByte(kEnq).Text(text);
    std::snprintf(text, sizeof text, "%04x", ByteSum16(frame + 1, f.Length() - 1));
    return f.Text(text).RawByte(kEot).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n) {
    if (n <= 8) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 9", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[0] != kAck) {
        SetProtocolErrorText(port, "Received Start ACK Read Error. Recv Code = %02Xh, Need Code = 06h", a[0]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (std::memcmp(a + 1, port->requestFrame + 1, 7) != 0) return drv::kDropFrame;
    // The sum's four digits stand before EOT; a frame too short to hold them after its echo has
    // no sum to test. The device writes its digits in lower case, as it does its data words, and
    // the sum runs over every data byte however long the reply.
    if (st.sumCheck && n >= 13) {
        const uint16_t received = static_cast<uint16_t>(energy::LenientHex(a + n - 5, 4));
        const uint16_t computed = ByteSum16(a + 1, n - 6);
        if (received != computed) {
            SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %04X, Need CRC = %04X", received, computed);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return drv::kFrameComplete;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "LS PCU Inverter"); }

// Option field 1: test the reply's sum when not 0 (off by default).
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->sumCheck = energy::FirstOptionFieldSet(port, false);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const Group g = GroupOf(m);
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        int32_t length = BuildRequest(port, port->requestFrame, LOCAL_PORT_REQUEST_FRAME, m->station, g);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, kMinReply, true);
    }
    int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kMinReply,
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* a, int32_t n) { return CheckReply(port, *st, a, n); });
    if (r != drv::kFrameComplete) return r;
    // Every word the reply carries is stored, however many were asked for.
    const int32_t words = (*reply.count - 13) / 4;
    for (int32_t i = 0; i < words; ++i)
        PokeValueFromInt64(port, m, m->bufferAddress + i, energy::LenientHex(reply.area + 8 + 4 * i, 4));
    return PROTOCOL_OK;
}

// No writes: accepted without traffic.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(LS PCU Inverter)", drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow());
}
