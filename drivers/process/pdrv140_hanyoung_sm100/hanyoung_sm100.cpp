// HanYoung SM100 controllers over the HanYoung frame, D registers only:
//
//   read      STX st "DRS," cc "," rrrr [sum] CR LF       cc registers (1 to 32) from rrrr
//   write     STX st "DWS,01," rrrr "," vvvv [sum] CR LF   vvvv the value in hexadecimal
//   reply     STX st CMD ",OK" [",vvvv" ...] [sum] CR LF
//   error     STX st "NG" ee ... CR LF                    ee the device's error code
//
// A reply of another station or command is dropped and the wait starts again with a full
// time-out (within four time-outs in all). Every value goes to the five number memories.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"
#include "drivers/process/common/hanyoung_frame.h"

namespace {

constexpr int32_t kShortestReply = 7;
constexpr int32_t kMostRegisters = 32;
constexpr int32_t kLastRegister = 9999;
constexpr uint32_t kWritePauseMs = 5;

struct PortState {
    int32_t writeKind = 0;
    bool withSum = false;
    uint16_t writePauseMs = kWritePauseMs;
    uint8_t frame[64] = {};  // the frame in flight; its command letters are compared with the reply
};

struct ErrorText {
    int32_t code;
    const char* text;
};
constexpr ErrorText kErrors[] = {
    {0x00, "Received Misc. Error. Error Code = %02Xh"},
    {0x01, "Received Command Input Error. Error Code = %02Xh"},
    {0x02, "Received Register Input Error. Error Code = %02Xh"},
    {0x03, "Received Data Size Error. Error Code = %02Xh"},
    {0x04, "Received Data Range Error. Error Code = %02Xh"},
    {0x08, "Received Delimeter(CR, LF...) Error. Error Code = %02Xh"},
    {0x10, "Received Check Sum Error. Error Code = %02Xh"},
    {0x18, "Received Over Range Error. Error Code = %02Xh"},
};

bool IsLetters(const uint8_t* r, const char* letters) {
    return std::toupper(r[0]) == letters[0] && std::toupper(r[1]) == letters[1];
}

int32_t ReportDeviceError(LOCAL_PORT_STRUCT* port, uint8_t code) {
    const char* text = "Received Unknown Error Code. Error Code = %02Xh";
    for (const ErrorText& e : kErrors) {
        if (e.code == code) text = e.text;
    }
    SetProtocolErrorText(port, text, code);
    return PROTOCOL_REPLY_REJECTED;
}

// 1, a failure with its text, or kDropFrame for a reply of another station or command.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n, int32_t station) {
    if (n < kShortestReply) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 7", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const char digits[3] = {static_cast<char>(r[1]), static_cast<char>(r[2]), '\0'};
    if (textnum::ReadDecimal(digits) != (station & 0xFF) % 100) return drv::kDropFrame;
    if (IsLetters(r + 3, "NG")) return ReportDeviceError(port, HexToByte(reinterpret_cast<const char*>(r + 5)));
    if (r[3] != st.frame[3] || r[4] != st.frame[4] || r[5] != st.frame[5]) return drv::kDropFrame;
    if (st.withSum) {
        const hanyoung::ReplySum sum = hanyoung::SumOfReply(r, n);
        if (!sum.Matches()) {
            SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %02Xh, Need BCC = %0Xh", sum.received,
                                 sum.computed);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    // "OK" stands in bytes 7-8, before the CR LF; only the characters the reply holds there are named.
    char code[3] = {};
    for (int32_t i = 7, k = 0; i <= 8 && i < n - 2; ++i) code[k++] = static_cast<char>(r[i]);
    if (!IsLetters(reinterpret_cast<const uint8_t*>(code), "OK")) {
        SetProtocolErrorText(port, "Received Data OK Error. Recv Code = %s, Need Code = OK", code);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t TakeReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n, int32_t station) {
    const int32_t result = CheckReply(port, st, r, n, station);
    return result == PROTOCOL_OK ? drv::kFrameComplete : result;
}

// The values of a read reply: four hexadecimal digits each, from byte 10 on, five bytes apart.
int32_t ValueCount(const PortState& st, int32_t n) {
    const int32_t rest = n - 13 + (st.withSum ? 0 : 2);
    return rest < 0 ? 0 : rest / 5;
}
uint16_t ValueAt(const uint8_t* r, int32_t i) { return HexToWord(reinterpret_cast<const char*>(r + 10 + 5 * i)); }

int32_t RegisterCount(int32_t readSize) {
    return readSize < 1 ? 1 : (readSize > kMostRegisters ? kMostRegisters : readSize);
}

// A blocking exchange of the frame in the state: a reply of another station or command is dropped
// and the write's stopwatch starts again. Answers kFrameComplete or the failure.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState& st, int32_t length, int32_t station) {
    return drv::ExchangeUntil(port, st.frame, length, hanyoung::kReplyRule, drv::PortReply(port),
                              {.minLength = kShortestReply},
                              drv::AfterDroppedFrame::RestartTimer,
                              [&](const uint8_t* r, int32_t n) { return TakeReply(port, st, r, n, station); });
}

int32_t WriteRegister(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t reg, uint16_t value) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", value);
    const int32_t length = hanyoung::BuildRegisterWrite(st.frame, sizeof st.frame, station & 0xFF, "DWS", reg, digits,
                                                        st.withSum);
    const int32_t r = Transact(port, st, length, station);
    if (r != drv::kFrameComplete) return r;
    plat::SleepMs(st.writePauseMs);
    return PROTOCOL_OK;
}

// The checks both write forms make before anything is sent; answers 1 or the refusal.
int32_t CheckWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const char* extra1, int32_t reg) {
    // The range holds for the station as given: its low 8 bits would pass 257 as station 1.
    if (station < 1 || station > 99) {
        SetProtocolErrorText(port, "Write Station Input Error. Station = 1 ~ 99");
        return PROTOCOL_REPLY_REJECTED;
    }
    st.writeKind = extra1 && std::toupper(static_cast<unsigned char>(extra1[0])) == 'D' ? 0 : 1;
    if (st.writeKind != 0) {
        SetProtocolErrorText(port, "Please Input Write Command(Extra1). Command = D");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The register field has four digits: register 10100 would write register 100.
    if (reg > kLastRegister) return drv::RefuseTooLong(port, "Register", reg, kLastRegister);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HanYoung SM100"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->withSum = proc::FirstOptionField(port) == 1;
    return 1;
}

// The request goes out and its reply is collected in the same call.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t count = RegisterCount(m->readSize);
    if (!port->readPending) {
        const int32_t length = hanyoung::BuildRegisterRead(st->frame, sizeof st->frame, m->station & 0xFF, "DRS", count,
                                                           m->startAddress, st->withSum);
        drv::StartRead(port, st->frame, length, reply, kShortestReply, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, hanyoung::kReplyRule, reply, kShortestReply,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* frame, int32_t n) {
                                                 return TakeReply(port, *st, frame, n, m->station);
                                             });
    if (r != drv::kFrameComplete) return r;
    // The values the reply carries, no more than the read size (read size 0 asks for one
    // register but stores nothing: its cells belong to another method) nor than were asked for.
    const int32_t values = std::min({ValueCount(*st, *reply.count), int32_t{m->readSize}, count});
    for (int32_t i = 0; i < values; ++i) {
        PokeWordDwordFloatDoubleInt64FromWord(port, m->bufferAddress + i, ValueAt(reply.area, i));
    }
    return PROTOCOL_OK;
}

// The digits typed for the write address are the register number.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t reg = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), reg)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t r = CheckWrite(port, *st, station, extra1, reg);
    if (r != PROTOCOL_OK) return r;
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteRegister(port, *st, station, reg, drv::WrapToU16(value));
}

// The last digit typed is the bit, the digits before it the register: the register is read, the
// bit set or cleared and the register written back, so its other bits keep their values.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t reg = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), reg, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    int32_t r = CheckWrite(port, *st, station, extra1, reg);
    if (r != PROTOCOL_OK) return r;
    const int32_t length =
        hanyoung::BuildRegisterRead(st->frame, sizeof st->frame, station & 0xFF, "DRS", 1, reg, st->withSum);
    r = Transact(port, *st, length, station);
    if (r != drv::kFrameComplete) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    if (ValueCount(*st, *reply.count) < 1) return drv::RefuseSize(port, 0, 1);
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const uint16_t old = ValueAt(reply.area, 0);
    return WriteRegister(port, *st, station, reg, static_cast<uint16_t>(value ? (old | mask) : (old & ~mask)));
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(HanYoung SM100)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
