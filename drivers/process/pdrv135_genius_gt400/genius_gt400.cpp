// Genius GT-400 pressure controllers, not addressed by station:
//
//   request  ENQ command ETX           "S?P1" set point of channel 1, "R" pressure, "L" status ...
//   answer   ACK|NAK echo data ... LF  the echo names the request it answers
//
// Answers echoing another request are passed over and the time-out starts again (within four
// time-outs in all). After every
// finished read and write the controller needs a pause (option text: read, write; 50 ms each).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kLf = 0x0A;
constexpr int32_t kEndTestFrom = 3;
constexpr uint16_t kDefaultPause = 50;
constexpr uint16_t kLongestPause = 1999;

enum Code : int32_t {
    kSetPoint = 0, kGain = 1, kLead = 2, kPressure = 3, kPosition = 4, kStatus = 5, kAction = 6, kControl = 7,
    kWriteSetPoint = 8, kWriteGain = 9, kWriteLead = 10, kWriteAction = 11, kWritePattern = 12, kWriteControl = 13,
    kWriteUnknown = 14
};

struct Keyword {
    const char* text;
    size_t compared;
    int32_t code;
};
constexpr Keyword kReads[] = {{"SP", 2, kSetPoint},   {"GAIN", 4, kGain},     {"LEAD", 4, kLead},
                              {"PRES", 4, kPressure}, {"POS", 3, kPosition},  {"STATUS", 5, kStatus},
                              {"ACTION", 6, kAction}, {"CONT", 4, kControl}};
constexpr Keyword kWrites[] = {{"SP", 2, kWriteSetPoint},   {"GAIN", 4, kWriteGain},        {"LEAD", 4, kWriteLead},
                               {"ACTION", 6, kWriteAction}, {"PATTERN", 7, kWritePattern}, {"CONT", 4, kWriteControl}};

template <size_t N>
int32_t Lookup(const Keyword (&table)[N], const char* text, int32_t otherwise) {
    for (const Keyword& k : table)
        if (text && strncasecmp(text, k.text, k.compared) == 0) return k.code;
    return otherwise;
}

struct PortState {
    int32_t code = kPressure;
    uint16_t readPauseMs = kDefaultPause;
    uint16_t writePauseMs = kDefaultPause;
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Bytes(kAck, kNak), .end = drv::EndRule::Terminator(kLf)};

// The answer's echo against the request: kDropFrame when it answers another request, else the
// checks in their order with their texts.
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, int32_t code, const uint8_t* a, int32_t n, const uint8_t* request) {
    if (n < 4) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 4", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    bool echoed = true;
    switch (code) {
        case kSetPoint: echoed = a[1] == request[1] && a[2] == request[4]; break;
        case kGain:
        case kLead: echoed = a[1] == request[3] && a[2] == request[4]; break;
        case kStatus: break;
        case kWriteSetPoint: echoed = a[1] == request[1] && a[2] == request[3]; break;
        case kWriteGain:
        case kWriteLead: echoed = a[1] == request[2] && a[2] == request[3]; break;
        default: echoed = a[1] == request[1];
    }
    if (!echoed) return drv::kDropFrame;
    if (a[n - 1] != kLf) {
        SetProtocolErrorText(port, "Received End Code Error. Recv Code = %02Xh, Need Code = %02Xh", a[n - 1], kLf);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[0] == kNak) {
        SetProtocolErrorText(port, "Received NAK Code from GT-400. Error Code = NAK(%02Xh)", kNak);
        return PROTOCOL_REPLY_REJECTED;
    }
    if ((code == kWritePattern || code == kWriteControl) && a[2] != request[2]) {
        SetProtocolErrorText(port, "Write Received Data Code Error. Needed Code = %01d, Received = %01d", request[2],
                             a[2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

double AnswerValue(int32_t code, const uint8_t* a, int32_t n) {
    if (code == kStatus) {
        switch (std::toupper(a[1])) {
            case 'C': return 3;
            case 'O': return 2;
            case 'R': return 1;
            default: return 0;
        }
    }
    if (code == kControl) {
        const int c = std::toupper(a[2]);
        return c == 'R' ? 1 : c == 'T' ? 2 : 0;
    }
    // The text up to the byte before the LF. Set point, gain and lead answers echo their channel
    // digit at byte 2: their value follows it.
    const int32_t from = code <= kLead ? 3 : 2;
    const int32_t end = n - 2;
    if (end <= from) return 0;
    const std::string text(reinterpret_cast<const char*>(a + from), static_cast<size_t>(end - from));
    return textnum::ReadDouble(text.c_str());
}

int64_t Whole(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    return t > 1e15 ? static_cast<int64_t>(1e15) : t < -1e15 ? static_cast<int64_t>(-1e15) : static_cast<int64_t>(t);
}

int32_t RefuseText(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorText(port, "%s", text);
    return PROTOCOL_REPLY_REJECTED;
}

// The channel and the mode and pattern numbers are range-checked as given: their low 16 bits
// would pass address 65538 as channel 2, ACTION 65539 as 3 and PATTERN 65541 as 5.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t channel, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = Lookup(kWrites, extra1, kWriteUnknown);
    st->code = code;
    const int64_t whole = Whole(value);
    const auto number = static_cast<uint16_t>(whole & 0xFFFF);
    if (code == kWriteUnknown) return RefuseText(port, "Write Command Input Error. Command = SP, GAIN, LEAD, STATUS, MODE.");
    if ((code == kWriteSetPoint || code == kWriteGain || code == kWriteLead) && (channel < 1 || channel > 5))
        return RefuseText(port, "Write Address Input Range Error. Address = 1 ~ 5.");
    // NaN is no mode: Whole() would pass it as 0 (Stop).
    if (code == kWriteAction && (std::isnan(value) || whole < 0 || whole > 3))
        return RefuseText(port, "Write Action Mode Setting Range Error. Range : 0 = Stop, 1 = Run, 2 = Open, 3 = Close.");
    if (code == kWritePattern && (whole < 1 || whole > 5))
        return RefuseText(port, "Write Run Pattern Setting Range Error. Range : 1 ~ 5 = A ~ E.");
    char text[32];
    int n = 0;
    if (code == kWriteSetPoint || code == kWriteGain || code == kWriteLead) {
        const double scale = code == kWriteSetPoint ? 1000 : code == kWriteGain ? 10 : 100;
        const int64_t scaled = Whole(value * scale);
        // The five digits carry 16 bits: a setting past them wrapped to another value. NaN has no
        // digits at all (Whole() gives it 0).
        if (std::isnan(value) || scaled > 65535 || scaled < -32768) return proc::RefuseValueField(port, value, 5, PROTOCOL_REPLY_REJECTED);
        const char letter = code == kWriteSetPoint ? 'P' : code == kWriteGain ? 'G' : 'L';
        n = std::snprintf(text, sizeof text, "%cS%c%01d%05d%c", kEnq, letter, channel,
                          static_cast<int>(static_cast<uint16_t>(scaled & 0xFFFF)), kEtx);
    } else if (code == kWriteAction) {
        n = std::snprintf(text, sizeof text, "%cC%d%c", kEnq, number, kEtx);
    } else if (code == kWritePattern) {
        n = std::snprintf(text, sizeof text, "%cN%d%c", kEnq, number, kEtx);
    } else {
        n = std::snprintf(text, sizeof text, "%cM%c%c", kEnq, (number & 0xFF) != 0 ? 'R' : 'L', kEtx);
    }
    const auto* request = reinterpret_cast<const uint8_t*>(text);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ExchangeUntil(port, text, n, kAnswer, reply, {.clearInputFirst = true, .minLength = kEndTestFrom},
                                   drv::AfterDroppedFrame::RestartTimer,
                                   [&](const uint8_t* a, int32_t count) {
                                       return CheckAnswer(port, code, a, count, request);
                                   });
    if (r == PROTOCOL_TIMEOUT || r == PROTOCOL_SIZE_TOO_BIG) return r;
    plat::SleepMs(st->writePauseMs);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Genius GT-400 Pressure Controller"); }

// Option text: the pause after a read, then after a write, in milliseconds (2000 or more: 50).
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        // Both fields are read whenever the text is set: a write pause left out reads 0.
        CommaBlockString fields(option.c_str());
        int16_t pause = 0;
        fields.GetShort(pause);
        st->readPauseMs = static_cast<uint16_t>(pause) > kLongestPause ? kDefaultPause : static_cast<uint16_t>(pause);
        pause = 0;
        fields.GetShort(pause);
        st->writePauseMs = static_cast<uint16_t>(pause) > kLongestPause ? kDefaultPause : static_cast<uint16_t>(pause);
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const auto low = static_cast<uint8_t>(m->startAddress);
        const int channel = low == 0 || low > 5 ? 1 : low;
        st->code = Lookup(kReads, drv::TypeText(m).c_str(), kPressure);
        char text[16];
        int n = 0;
        switch (st->code) {
            case kSetPoint: n = std::snprintf(text, sizeof text, "%cS?P%01d%c", kEnq, channel, kEtx); break;
            case kGain: n = std::snprintf(text, sizeof text, "%cS?G%01d%c", kEnq, channel, kEtx); break;
            case kLead: n = std::snprintf(text, sizeof text, "%cS?L%01d%c", kEnq, channel, kEtx); break;
            case kPosition: n = std::snprintf(text, sizeof text, "%cP%c", kEnq, kEtx); break;
            case kStatus: n = std::snprintf(text, sizeof text, "%cL%c", kEnq, kEtx); break;
            case kAction: n = std::snprintf(text, sizeof text, "%cC?%c", kEnq, kEtx); break;
            case kControl: n = std::snprintf(text, sizeof text, "%cM?%c", kEnq, kEtx); break;
            default: n = std::snprintf(text, sizeof text, "%cR%c", kEnq, kEtx);
        }
        std::memcpy(port->requestFrame, text, static_cast<size_t>(n));
        return drv::StartRead(port, port->requestFrame, n, reply, kEndTestFrom, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, kAnswer, reply, kEndTestFrom, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* a, int32_t n) {
                                                 return CheckAnswer(port, st->code, a, n, port->requestFrame);
                                             });
    if (r == PROTOCOL_PENDING || r == PROTOCOL_TIMEOUT || r == PROTOCOL_SIZE_TOO_BIG) return r;
    if (r == PROTOCOL_OK) PokeWordDwordFloatFromDouble(port, m->bufferAddress, AnswerValue(st->code, reply.area, *reply.count));
    plat::SleepMs(st->readPauseMs);
    return r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, value, extra1);
}

// The address is the channel (1 to 5) of a set point, gain or lead write.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Genius GT-400 Pressure Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 12, 12, 50));
}
