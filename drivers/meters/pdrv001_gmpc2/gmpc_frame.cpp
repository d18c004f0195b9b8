// The GMPC-II frame: request forms, reply rules, reply checks, the device's error reports and the
// blocking exchanges of the write commands.
#include <cstdio>
#include <cstring>

#include "drivers/meters/pdrv001_gmpc2/gmpc.h"
#include "platform/clock.h"

namespace gmpc {

uint32_t Reply::D(int32_t i) const {
    return uint32_t{B(i)} << 24 | uint32_t{B(i + 1)} << 16 | uint32_t{B(i + 2)} << 8 | B(i + 3);
}

float Reply::F(int32_t i) const {
    const uint32_t bits = D(i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

Reply PortReplyView(LOCAL_PORT_STRUCT* port) {
    return Reply{reinterpret_cast<const uint8_t*>(port->replyBuffer), port->receivedCount};
}

// ---- Requests ----------------------------------------------------------------------------------

int32_t PutCommand(uint8_t* tx, uint8_t command) {
    tx[4] = command;
    return 5;
}

int32_t PutCommand(uint8_t* tx, uint8_t command, uint8_t parameter) {
    tx[4] = command;
    tx[5] = parameter;
    tx[6] = static_cast<uint8_t>(command + parameter);
    return 7;
}

int32_t PutCommand(uint8_t* tx, uint8_t command, uint8_t p1, uint8_t p2) {
    tx[4] = command;
    tx[5] = p1;
    tx[6] = p2;
    tx[7] = static_cast<uint8_t>(command + p1 + p2);
    return 8;
}

int32_t BuildCommandFrame(uint8_t* tx, uint8_t station, const uint8_t* body, int32_t n, bool innerCheck) {
    std::memcpy(tx + 4, body, static_cast<size_t>(n));
    int32_t check = 4 + n;
    if (innerCheck) {
        tx[check] = static_cast<uint8_t>(Checksum8(body, n));
        ++check;
    }
    return FinishFrame(tx, station, check);
}

int32_t FinishFrame(uint8_t* tx, uint8_t station, int32_t checkIndex) {
    tx[0] = 0xFF;
    tx[1] = 0x00;
    tx[2] = station;
    tx[3] = static_cast<uint8_t>(checkIndex - 4);
    tx[checkIndex] = static_cast<uint8_t>(Checksum8(tx + 2, checkIndex - 2));
    return checkIndex + 1;
}

// ---- Reply rules -------------------------------------------------------------------------------

namespace {

// A frame starts FF 00: a lone first byte other than FFh is dropped by the start filter; a second
// byte FFh starts the frame again at itself, any other second byte but 00h drops both. So noise
// never fills the receive area.
drv::ByteVerdict Resync(const uint8_t* a, int32_t count, void*) {
    if (count == 2 && a[1] != 0x00) return drv::ByteVerdict::DropLeading(a[1] == 0xFF ? 1 : 0);
    return drv::ByteVerdict::Next();
}

// Without resynchronisation the length byte is taken only from a frame that starts FF 00; any
// other start ends the frame at its fourth byte, for the start checks to refuse.
int32_t LengthIfFramed(const uint8_t* a, int32_t count, void*) {
    if (count < 4) return -1;
    return (a[0] == 0xFF && a[1] == 0x00) ? a[3] + 5 : 4;
}

}  // namespace

drv::FrameRule ReplyRule(const AnswerWait& wait) {
    drv::FrameRule rule;
    rule.capacity = kReceiveLimit;
    rule.lineEnd = wait.display;
    if (wait.resync) {
        rule.start = drv::StartFilter::Byte(0xFF);
        rule.onByte = drv::ByteHook{Resync, nullptr};
    }
    if (wait.fixed9) {
        rule.end = drv::EndRule::Fixed();
    } else if (wait.resync) {
        rule.end = drv::EndRule::LengthField(4, 3, 1, true, 5);
    } else {
        rule.end = drv::EndRule::LengthFrom(4, LengthIfFramed);
    }
    return rule;
}

int32_t MinimumLength(const AnswerWait& wait) { return wait.fixed9 ? 9 : 4; }

// ---- Reply checks ------------------------------------------------------------------------------

bool EchoesParameters(const Selectors&, const uint8_t* tx, const Reply& r) {
    return r.Has(6) && r.B(5) == tx[5] && r.B(6) == tx[6];
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const Reply& r, uint8_t station, const uint8_t* tx,
                        bool checkCommand) {
    auto refuse = [&](const char* format, unsigned a, unsigned b) {
        SetProtocolErrorText(port, format, a, b);
        return PROTOCOL_REPLY_REJECTED;
    };
    if (r.B(0) != 0xFF) return refuse("Start Byte Code Error. Need = %02Xh, Received = %02Xh", 0xFF, r.B(0));
    if (r.B(1) != 0x00) return refuse("Second Byte Code Error. Need = %02Xh, Received = %02Xh", 0x00, r.B(1));
    if (r.B(2) != station) return refuse("Received Station No Error. Need = %02Xh, Received = %02Xh", station, r.B(2));
    if (checkCommand && (r.B(4) & 0x0F) != (tx[4] & 0x0F)) {
        return refuse("Received Command No Error. Need = %02Xh, Received = %02Xh", tx[4], r.B(4));
    }
    const uint8_t computed = static_cast<uint8_t>(Checksum8(r.rx + 2, r.n - 3));
    if (r.B(r.n - 1) != computed) {
        return refuse("Received Crc Error. Need = %02Xh, Received = %02Xh", computed, r.B(r.n - 1));
    }
    return PROTOCOL_OK;
}

int32_t ReportDeviceErrorCode(LOCAL_PORT_STRUCT* port, const Reply& r) {
    static const drv::CodeText kTexts[] = {
        {1, "Command No Error. Error No = %02Xh", nullptr},
        {2, "Execution Status Error. Error No = %02Xh", nullptr},
        {3, "Data Error. Error No = %02Xh", nullptr},
        {4, "Data Range Mismatch. Error No = %02Xh", nullptr},
    };
    static const drv::CodeText kOther{0, "Unknown(New) Error. Error No = %02Xh", nullptr};
    SetProtocolErrorText(port, drv::CodeTextFor(kTexts, r.B(5), kOther), r.B(5));
    return PROTOCOL_REPLY_REJECTED;
}

// ---- Error reports -----------------------------------------------------------------------------

namespace {

// One report family: the model's name, how many AAh 55h pairs mark a report, the code bits of
// error id 3 in the order they are tested (each with the words between the name and " ID = "),
// and the result.
struct CodeBit {
    uint16_t bit;
    const char* words;
};
struct ReportFamily {
    const char* name;
    int markerPairs;
    const CodeBit* bits;
    size_t bitCount;
    int32_t result;
};

constexpr CodeBit kGipam2000Bits[] = {
    {0x8000, "Shared Memory Access Error. Error"},
    {0x4000, "Shared Memory Write Error. Error"},
    {0x0400, "Remote/Local Error. Error"},
    {0x0200, "Command Not Executed. Error"},
    {0x0100, "Host Transfer Error. Error"},
    {0x0040, "Invalid Fault Information Request Method. Error"},
    {0x0020, "Select Timeout. Error."},
    {0x0010, "Waveform Read Error 2. Error."},
    {0x0008, "Waveform Read Error 1. Error."},
    {0x0004, "Pre/Pose Wave Cycle Set Error. Error"},
    {0x0002, "Illegal Command. Error"},
    {0x0001, "Invalid Time. Error"},
};
// DPR, GIPAM-115FI and GIPAM-115N.
constexpr CodeBit kRelayBits[] = {
    {0x8000, "Shared Memory Access Error. Error"},
    {0x0400, "Remote/Local Error. Error"},
    {0x0200, "Command Not Executed. Error"},
    {0x0040, "Invalid Fault Information Request Method. Error"},
    {0x0020, "Select Timeout. Error."},
    {0x0004, "Device Busy. Error."},
    {0x0002, "Illegal Command. Error."},
    {0x0001, "Invalid Time. Error."},
};
// GIMAC-II Plus and GIMAC-IV.
constexpr CodeBit kMeterBits[] = {
    {0x0020, "Remote/Local Error. Error"},
    {0x0010, "Command Not Executed. Error"},
    {0x0008, "Select Timeout. Error."},
    {0x0004, "Device Busy Command. Error."},
    {0x0002, "Illegal Command. Error."},
    {0x0001, "Invalid Time. Error."},
};
constexpr CodeBit kGipam2200Bits[] = {
    {0x8000, "Shared Memory Access Error. Error"},
    {0x4000, "Shared Memory Write Error. Error"},
    {0x0400, "Remote/Local Error. Error"},
    {0x0200, "Command Not Executed. Error"},
    {0x0040, "Invalid Fault Information Request Method. Error"},
    {0x0020, "Select Timeout. Error."},
    {0x0002, "Illegal Command. Error."},
    {0x0001, "Invalid Time. Error."},
};

template <size_t N>
constexpr ReportFamily Family(const char* name, int pairs, const CodeBit (&bits)[N], int32_t result) {
    return ReportFamily{name, pairs, bits, N, result};
}

bool IsErrorReport(const Reply& r, int pairs) {
    if (r.n != 21) return false;
    for (int i = 0; i < pairs; ++i) {
        if (r.rx[4 + 2 * i] != 0xAA || r.rx[5 + 2 * i] != 0x55) return false;
    }
    return true;
}

int32_t CheckErrorReport(LOCAL_PORT_STRUCT* port, const Reply& r, const ReportFamily& f) {
    if (!IsErrorReport(r, f.markerPairs)) return PROTOCOL_OK;
    const unsigned id = r.B(16);
    const unsigned code = r.W(17);
    char text[160];
    const CodeBit* hit = nullptr;
    if (id == 3) {
        for (size_t i = 0; i < f.bitCount && !hit; ++i) {
            if (code & f.bits[i].bit) hit = &f.bits[i];
        }
    }
    if (hit) {
        std::snprintf(text, sizeof text, "%s %s ID = %02X, ErrorCode = %04X", f.name, hit->words, id, code);
    } else if (id == 4) {
        std::snprintf(text, sizeof text, "%s Check Sum Error. Error ID = %02X, ErrorCode = %04X", f.name, id, code);
    } else {
        std::snprintf(text, sizeof text, "Error Received from %s. Error ID = %02X, ErrorCode = %04X", f.name, id, code);
    }
    SetProtocolErrorMessage(port, text);
    return f.result;
}

constexpr ReportFamily kGipam2000 = Family("GIPAM-2000", 1, kGipam2000Bits, PROTOCOL_DRIVER_ERROR);
constexpr ReportFamily kDpr = Family("DPR", 6, kRelayBits, PROTOCOL_DRIVER_ERROR);
constexpr ReportFamily kPam115fi = Family("GIPAM-115FI", 6, kRelayBits, PROTOCOL_DRIVER_ERROR);
constexpr ReportFamily kPam115n = Family("GIPAM-115N", 6, kRelayBits, PROTOCOL_DRIVER_ERROR);
// The GIMAC-II Plus's reports count as rejected replies, the other models' as driver errors.
constexpr ReportFamily kGimac2p = Family("GIMAC-II Plus", 6, kMeterBits, PROTOCOL_REPLY_REJECTED);
constexpr ReportFamily kGimac4 = Family("GIMAC-IV", 6, kMeterBits, PROTOCOL_DRIVER_ERROR);
constexpr ReportFamily kGipam2200 = Family("GIPAM-2200", 6, kGipam2200Bits, PROTOCOL_DRIVER_ERROR);

template <const ReportFamily& F>
int32_t CheckReport(LOCAL_PORT_STRUCT* port, const Reply& r) {
    return CheckErrorReport(port, r, F);
}

}  // namespace

const ErrorCheck CheckGipam2000ErrorReply = CheckReport<kGipam2000>;
const ErrorCheck CheckDprErrorReply = CheckReport<kDpr>;
const ErrorCheck CheckPam115fiErrorReply = CheckReport<kPam115fi>;
const ErrorCheck CheckPam115nErrorReply = CheckReport<kPam115n>;
const ErrorCheck CheckGimac2pErrorReply = CheckReport<kGimac2p>;
const ErrorCheck CheckGimac4ErrorReply = CheckReport<kGimac4>;
const ErrorCheck CheckGipam2200ErrorReply = CheckReport<kGipam2200>;

// ---- Blocking exchanges ------------------------------------------------------------------------

namespace {

void Send(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length, const AnswerWait& wait) {
    if (wait.display && wait.sendLine) {
        drv::SendFrame(port, frame, length, wait.clearFirst);
        return;
    }
    if (wait.clearFirst) CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, frame, length);
}

}  // namespace

int32_t SendAndWait(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length, const AnswerWait& wait) {
    Send(port, frame, length, wait);
    return drv::AwaitReply(port, ReplyRule(wait), drv::PortReply(port),
                           {.minLength = MinimumLength(wait), .timeoutSec = wait.timeoutSec});
}

int32_t SendAndWaitFor(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length, const AnswerWait& wait,
                       int32_t (*take)(LOCAL_PORT_STRUCT* port, const Reply& r, void* context), void* context) {
    Send(port, frame, length, wait);
    // An answer to another request is dropped and the wait starts again with a full time-out; the
    // whole wait still ends within four time-outs, so a busy line cannot hold the port.
    return drv::AwaitReplyUntil(port, ReplyRule(wait), drv::PortReply(port),
                                {.minLength = MinimumLength(wait), .timeoutSec = wait.timeoutSec},
                                drv::AfterDroppedFrame::RestartTimer,
                                [&](const uint8_t*, int32_t) { return take(port, PortReplyView(port), context); });
}

int32_t SendUnanswered(LOCAL_PORT_STRUCT* port, const uint8_t* frame, int32_t length) {
    Send(port, frame, length, AnswerWait{.display = false});
    plat::SleepMs(100);
    return PROTOCOL_OK;
}

int32_t CommandTransaction(LOCAL_PORT_STRUCT* port, uint8_t station, uint8_t command, uint8_t p1, uint8_t p2,
                           uint8_t replyCommand, const char* keyword) {
    uint8_t* tx = port->requestFrame;
    const int32_t length = FinishFrame(tx, station, PutCommand(tx, command, p1, p2));
    int32_t r = SendAndWait(port, tx, length, {.timeoutSec = port->writeTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    const Reply reply = PortReplyView(port);
    const Model* model = FindModel(keyword);
    const ErrorCheck check = model && model->transactionCheck ? model->transactionCheck : CheckGipam2000ErrorReply;
    r = check(port, reply);
    if (r != PROTOCOL_OK) return r;
    if (reply.B(4) != replyCommand) return PROTOCOL_CODE_BAD;
    return CheckReplyFrame(port, reply, station, tx, false);
}

}  // namespace gmpc
