// KACO XP100-HV inverter: raw frames of EEh, a frame counter, the frame length and a check value
// as BCD digits, a command word and parameters. A reply carries fields, each a BCD length byte
// and that many characters of decimal text; every field is stored as a number and as a text. One
// inverter a port: no station is sent. Replies with another frame counter or command word belong
// to another request and are passed over.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/energy/common/option_flag.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 0xEE;
constexpr int32_t kHeader = 5;      // up to and including the length field
constexpr int32_t kMinReply = 9;
constexpr int32_t kFirstField = 8;
constexpr int kMaxFields = 21;
constexpr int kFieldText = 80;

constexpr int32_t kCmdManufacturer = 1;
constexpr int32_t kCmdParameter = 3;
constexpr int32_t kCmdWriteParameter = 5;
constexpr int32_t kCmdPv = 6;
constexpr int32_t kCmdGrid = 8;
constexpr int32_t kCmdFault = 18;
constexpr int32_t kCmdInverter = 24;
constexpr int32_t kCmdControl = 32;
constexpr int32_t kCmdDigitalIo = 34;
constexpr int32_t kCmdYield = 53;

struct PortState {
    bool bccCheck = true;
    int32_t commandCode = 0;
    uint8_t frameCounter = 0;
};

// Four BCD digits the panel's way: each nibble printed and read back as decimal, stopping at
// the first one above 9.
int32_t DecodeBcdWord(const uint8_t* p) {
    int32_t value = 0;
    const uint8_t nibbles[4] = {static_cast<uint8_t>(p[0] >> 4), static_cast<uint8_t>(p[0] & 0x0F),
                                static_cast<uint8_t>(p[1] >> 4), static_cast<uint8_t>(p[1] & 0x0F)};
    for (uint8_t n : nibbles) {
        if (n > 9) break;
        value = value * 10 + n;
    }
    return value % 10000;
}

// The XOR of the frame from byte 1 on, the check value's own bytes 4 and 5 left out.
uint8_t FrameXor(const uint8_t* f, int32_t n) {
    uint8_t x = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (i != 4 && i != 5) x ^= f[i];
    }
    return x;
}

// Length and check value into a frame of n bytes whose length field says `lengthField`.
void SealFrame(uint8_t* f, int32_t n, int32_t lengthField) {
    drv::ValueToBcd(static_cast<uint32_t>(lengthField), f + 2, 2);
    drv::ValueToBcd(FrameXor(f, n), f + 4, 2);
}

int32_t ReplyLength(const uint8_t* area, int32_t, void*) { return DecodeBcdWord(area + 2); }

constexpr drv::FrameRule kReply{.start = drv::StartFilter::Byte(kStart),
                                .end = drv::EndRule::LengthFrom(kHeader, ReplyLength)};

// Any other type text reads the PV values.
constexpr drv::Keyword kReadKeywords[] = {
    {"MANU", kCmdManufacturer}, {"PARA", kCmdParameter}, {"GRID", kCmdGrid},   {"FAULT", kCmdFault},
    {"INV", kCmdInverter},      {"CONT", kCmdControl},   {"DIO", kCmdDigitalIo}, {"YIELD", kCmdYield},
};
constexpr drv::KeywordTable kReadCommands{kReadKeywords, drv::KeywordCase::IgnoreCase};
constexpr drv::Keyword kWriteKeywords[] = {{"PARA", kCmdWriteParameter}};
constexpr drv::KeywordTable kWriteCommands{kWriteKeywords, drv::KeywordCase::IgnoreCase};

int32_t ParseReadCommand(const char* type) { return kReadCommands.Lookup(type, kCmdPv); }

// 1 for the request's reply, 1000 for a frame of another request (passed over), 2007 refused.
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* f, int32_t n, bool write) {
    if (n < kMinReply) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 9, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (f[1] != st.frameCounter) return PROTOCOL_CODE_BAD;
    if (st.bccCheck) {
        uint8_t need[2];
        drv::ValueToBcd(FrameXor(f, n), need, 2);
        if (need[0] != f[4] || need[1] != f[5]) {
            SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X%02X, Received BCC = %02X%02X", need[0],
                                 need[1], f[4], f[5]);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    const int32_t word = f[6] * 256 + f[7];
    if (word == 0 || (!write && word == st.commandCode + 1)) return PROTOCOL_OK;
    return PROTOCOL_CODE_BAD;
}

// Blanks until the first digit, signs anywhere, digits otherwise; only the first 20 count.
bool IsNumberText(const uint8_t* p, int32_t n) {
    bool digitSeen = false;
    for (int32_t i = 0; i < n && i < 20; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            digitSeen = true;
        } else if (c == ' ') {
            if (digitSeen) return false;
        } else if (c != '+' && c != '-') {
            return false;
        }
    }
    return true;
}

void StoreFieldText(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* p, int32_t n) {
    if (n <= 0) return;
    char text[kFieldText + 1];
    const int32_t k = n < kFieldText ? n : kFieldText;
    std::memcpy(text, p, static_cast<size_t>(k));
    text[k] = '\0';
    PokeString(port, cell, text);
}

int32_t StoreReplyValues(LOCAL_PORT_STRUCT* port, int32_t command, const uint8_t* f, int32_t n, int32_t cell) {
    if (n <= kMinReply) return PROTOCOL_OK;
    if (command == kCmdFault) {
        for (int32_t i = kFirstField; i < n; ++i) {
            const int digit = drv::HexDigitAnyCase(static_cast<char>(f[i]));
            PokeWordDwordFloatFromInt(port, cell + (i - kFirstField), digit < 0 ? 0 : digit);
        }
        return PROTOCOL_OK;
    }
    int32_t pos = kFirstField;
    for (int i = 0; i < kMaxFields; ++i) {
        const int32_t length = drv::DecodeBcdByte(f[pos]);
        const int32_t text = pos + 1;
        if (text >= n || text + length > n) break;
        if (!IsNumberText(f + text, length)) {
            SetProtocolErrorText(port, "Received ASCII code Error. Need code = 0 ~ 9 data, Received code = Other");
            return PROTOCOL_REPLY_REJECTED;
        }
        const auto number = static_cast<int32_t>(drv::ParseLongField(reinterpret_cast<const char*>(f + text), length));
        if (command == kCmdDigitalIo) {
            PokeWordDwordFloatFromInt(port, cell, number & 0xFFFF);
            PokeWordDwordFloatFromInt(port, cell + 1, static_cast<int32_t>(static_cast<uint32_t>(number) >> 16));
            StoreFieldText(port, cell, f + text, length);
            return PROTOCOL_OK;
        }
        PokeWordDwordFloatFromInt(port, cell + i, number);
        StoreFieldText(port, cell + i, f + text, length);
        pos = text + length;
        if (pos >= n) break;
    }
    return PROTOCOL_OK;
}

int32_t BuildReadRequest(PortState& st, const SCAN_METHOD_STRUCT* m, uint8_t* f) {
    st.commandCode = ParseReadCommand(drv::TypeText(m).c_str());
    std::memset(f, 0, 10);
    f[0] = kStart;
    f[1] = ++st.frameCounter;
    f[7] = static_cast<uint8_t>(st.commandCode);
    int32_t n = 8;
    if (st.commandCode == kCmdParameter) {
        f[8] = 0x01;
        f[9] = drv::ByteToBcd(static_cast<uint32_t>(m->startAddress) & 0xFF);
        n = 10;
    }
    SealFrame(f, n, n);
    return n;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (kWriteCommands.Lookup(extra1 ? extra1 : "") != kCmdWriteParameter) {
        SetProtocolErrorText(port, "Write Command Input Error. Write Command = PARA, DIO");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The whole tag read as decimal digits, then the parameter byte's own rule: the low 8 bits,
    // modulo 100 (tag 0123 is parameter 23). A number past 16 bits is refused as any write
    // address that large.
    int32_t parameter = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), parameter) || parameter > 0xFFFF) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    // The value goes out as six decimal characters, which NaN and the infinities have not; the
    // frame counter is left as it was.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    uint8_t* f = port->requestFrame;
    std::memset(f, 0, 17);
    f[0] = kStart;
    f[1] = ++st->frameCounter;
    f[7] = kCmdWriteParameter;
    f[8] = 0x01;
    f[9] = drv::ByteToBcd(static_cast<uint32_t>(parameter) & 0xFF);
    f[10] = 0x06;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%6d", static_cast<int16_t>(drv::WrapToU16(value)));
    std::memcpy(f + 11, digits, 6);
    // The inverter's length field of a parameter write counts one byte less than is sent.
    SealFrame(f, 17, 16);
    return drv::ExchangeUntil(port, f, 17, kReply, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = kHeader, .pollMs = 0},
                              drv::AfterDroppedFrame::KeepDeadline,
                              [&](const uint8_t* frame, int32_t n) {
                                  const int32_t r = CheckReplyFrame(port, *st, frame, n, true);
                                  return r == PROTOCOL_CODE_BAD ? drv::kDropFrame
                                         : r == PROTOCOL_OK     ? PROTOCOL_OK
                                                                : r;
                              });
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KACO XP100-HV Inverter"); }

// Option text: 0 leaves the reply's check value unexamined.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->bccCheck = energy::FirstOptionFieldSet(port, true);
    CallPlcDeviceClear(&port->device);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t n = BuildReadRequest(*st, m, port->requestFrame);
        return drv::StartRead(port, port->requestFrame, n, reply, kHeader, true);
    }
    // A frame of another request is discarded and the response timer restarted; a write's wait
    // keeps its one time-out.
    const int32_t r = drv::CollectReplyUntil(port, kReply, reply, kHeader, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* f, int32_t n) {
        const int32_t checked = CheckReplyFrame(port, *st, f, n, false);
        return checked == PROTOCOL_CODE_BAD ? drv::kDropFrame : checked == PROTOCOL_OK ? drv::kFrameComplete : checked;
    });
    if (r != drv::kFrameComplete) return r;
    return StoreReplyValues(port, st->commandCode, reply.area, *reply.count, m->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, extra1, value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, extra1, value);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    const char* const captions[] = {"Station,", "read type,", "start address,", "buf address,",
                                    "read Size(KACO XP100-HV Inverter)"};
    drv::DrawCaptionRow(dc, x, y, captions, drv::ColumnLayout::Standard());
}
