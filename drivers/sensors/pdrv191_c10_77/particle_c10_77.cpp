// Particle counters of the C10/77 type on a serial line:
//
//   request   "S" st                                   st: the station as two hexadecimal digits
//   answer    "=" st x count " " count ... CR LF        counts in hexadecimal, blank-separated
//
// The option's first field, when not 0, makes every request name station "00" (a counter alone
// on its line answers to it whatever its own number).
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestLine = 5;
constexpr int32_t kShortestAnswer = 67;
constexpr int32_t kFirstCount = 4;
constexpr int kMaxCounts = 101;

struct PortState {
    bool useStationZero = false;
    char station[2] = {'0', '0'};  // the station digits of the request in flight
};

// Bytes before "=" are dropped one by one.
constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte('='), .end = drv::EndRule::CrLf()};

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n) {
    if (n < kShortestAnswer) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 67, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (strncasecmp(reinterpret_cast<const char*>(a + 1), st.station, 2) != 0) {
        SetProtocolErrorText(port, "Received Station Error. Need Station = %c%c, Received Station = %c%c",
                             st.station[0], st.station[1], a[1], a[2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The counts between byte 4 and the CR, at most 101 of them, from the method's buffer address.
// A run of blanks is one separator (the counter pads its columns), so blanks before a count are
// dropped here: the tokenizer itself gives an empty field for two separators in a row.
void StoreCounts(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t firstCell) {
    std::string text;
    const char* counts = reinterpret_cast<const char*>(a + kFirstCount);
    for (int32_t i = 0; i < n - 2 - kFirstCount; ++i) {
        if (counts[i] == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += counts[i];
    }
    CommaBlockString items(text.c_str());
    items.SetSeparator(' ');
    for (int i = 0; i < kMaxCounts && !items.IsEnd(); ++i) {
        int32_t count = 0;
        items.GetHex(count);
        if (proc::CellInRange(firstCell + i)) PokeWordDwordFloatFromDword(port, firstCell + i, static_cast<uint32_t>(count));
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Particle Counter C10/77"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->useStationZero = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswerRule, reply,
                                    {.frame = port->requestFrame, .minLength = kShortestLine, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        drv::FrameWriter w(f, room);
                                        w.RawByte('S').Hex(st->useStationZero ? 0 : (m->station & 0xFF), 2);
                                        std::memcpy(st->station, f + 1, 2);
                                        return w.LengthOr(PROTOCOL_SIZE_TOO_BIG);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckAnswer(port, *st, reply.area, *reply.count);
    if (checked != PROTOCOL_OK) return checked;
    StoreCounts(port, reply.area, *reply.count, m->bufferAddress);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read Size(Particle Counter C10/77)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
