// EnerPulse power supply: one-byte command codes in binary frames closed by ETX, each frame
// opened by the station byte in station mode (the default).
//
//   read request   [st] cmd 03                 cmd 90h .. BDh
//   read answer    [st] cmd value(2) 03        9Ah: three values
//   write request  [st] cmd value(2) 03        cmd 60h .. 8Fh
//   write answer   [st] 06                     any other code is the device's error code
#include <strings.h>

#include <cmath>

#include "drivers/energy/common/command_captions.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEtx = 0x03, kAck = 0x06;
constexpr uint8_t kThreeValues = 0x9A;
// In station mode the station is the frame's first byte, its low 8 bits. A read's answer is held
// against that byte, so station 261 reads station 5. A write's answer must carry the whole
// station, which one byte never does past 255: a write to 261 would set station 5 and then wait
// on an answer that can never match, so it is refused unsent.
constexpr int32_t kMaxStation = 0xFF;
bool StationFits(int32_t station) { return station >= 0 && station <= kMaxStation; }

struct PortState {
    bool stationMode = true;
    int32_t commandCode = 0;
};

constexpr drv::FrameRule kReadRule{.end = drv::EndRule::Terminator(kEtx)};
// Write answers need no ETX; their wait tests the receive limit before the time-out.
constexpr drv::FrameRule kWriteRule{.end = drv::EndRule::Fixed(), .limitBeforeTimeout = true};

// Two characters of a command text as one byte: '0'-'9' and 'A'-'F' count, any other character
// (a lower-case letter too) counts as 0 in its place.
uint8_t HexToByte(const char* text) {
    const char first = text[0], second = first ? text[1] : '\0';
    const int hi = drv::HexDigitUpper(first), lo = drv::HexDigitUpper(second);
    return static_cast<uint8_t>((hi < 0 ? 0 : hi) * 16 + (lo < 0 ? 0 : lo));
}

// "90", "99", "9E" and "B8" in either letter case; any other text by HexToByte, from 90h to BDh,
// else 90h.
uint8_t ParseReadCommandCode(const char* text) {
    for (const char* named : {"90", "99", "9E", "B8"}) {
        if (strncasecmp(text, named, 2) == 0) return HexToByte(named);
    }
    const uint8_t code = HexToByte(text);
    return code >= 0x90 && code <= 0xBD ? code : 0x90;
}

// From 60h to 8Fh; -1 for any other text. Read as a read's text is, "8f" or "6G" would send
// another command than the one typed (80h, 60h) and "7" would send 70h: a write command must be
// two characters '0'-'9' or 'A'-'F'.
int32_t ParseWriteCommandCode(const char* text) {
    uint32_t code = 0;
    if (!drv::ParseHexUpper(text, 2, code)) return -1;
    return code >= 0x60 && code <= 0x8F ? static_cast<int32_t>(code) : -1;
}

int32_t ReadAnswerLength(const PortState& st, int32_t code) {
    return (code == kThreeValues ? 8 : 4) + (st.stationMode ? 1 : 0);
}

// The answer of another station or command is dropped and the wait starts again with a full
// time-out (within the bound on the whole wait); a write's wait does the same with the answer of
// another station.
int32_t TakeReadAnswer(const PortState& st, const uint8_t* a, uint8_t station) {
    if (st.stationMode && a[0] != station) return drv::kDropFrame;
    return a[st.stationMode ? 1 : 0] == static_cast<uint8_t>(st.commandCode) ? drv::kFrameComplete : drv::kDropFrame;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* extra1, double value, uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = ParseWriteCommandCode(extra1 ? extra1 : "");
    if (code < 0) {
        SetProtocolErrorText(port, "Please Input Correct Write Command. Command = 60 ~ 8F");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st->stationMode && !StationFits(station)) return drv::RefuseStationNumber(port, station, kMaxStation);
    // The value goes out as 16 bits, which NaN and the infinities have not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandCode = code;
    const auto stationByte = static_cast<uint8_t>(station);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (st->stationMode) f.RawByte(stationByte);
    f.RawByte(static_cast<uint8_t>(code)).Word(drv::WrapToU16(value)).RawByte(kEtx);
    // Without the station byte the answer is the code alone.
    const int32_t answerLength = st->stationMode ? 2 : 1;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ExchangeUntil(port, f.Data(), f.Length(), kWriteRule, reply, {.minLength = answerLength},
                                   drv::AfterDroppedFrame::RestartTimer,
                                   [&](const uint8_t* a, int32_t) {
                                       return st->stationMode && a[0] != stationByte ? drv::kDropFrame : drv::kFrameComplete;
                                   });
    if (r != drv::kFrameComplete) return r;
    const uint8_t answer = reply.area[answerLength - 1];
    if (answer != kAck) {
        SetProtocolErrorText(port, "Received Write Error Code. Recv Code = %02Xh, Need Code = 06h", answer);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "EnerPulse Power Supply"); }

// Option text: 0 leaves the station byte out of every frame; any other number keeps it.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t mode = 1;
        fields.GetShort(mode);
        st->stationMode = mode != 0;
    }
    return 1;
}

// The request goes out and the same call goes straight on to take what has arrived.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const auto station = static_cast<uint8_t>(method->station);
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandCode = ParseReadCommandCode(drv::TypeText(method).c_str());
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        if (st->stationMode) f.RawByte(station);
        f.RawByte(static_cast<uint8_t>(st->commandCode)).RawByte(kEtx);
        drv::StartRead(port, f.Data(), f.Length(), reply, ReadAnswerLength(*st, st->commandCode));
    }
    const int32_t length = ReadAnswerLength(*st, st->commandCode);
    int32_t r = drv::CollectReplyUntil(port, kReadRule, reply, length,
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* a, int32_t) { return TakeReadAnswer(*st, a, station); });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* values = reply.area + (st->stationMode ? 2 : 1);
    const int count = st->commandCode == kThreeValues ? 3 : 1;
    for (int i = 0; i < count; ++i) {
        PokeWordDwordFloatDoubleFromWord(port, method->bufferAddress + i, drv::GetBigEndianWord(values + 2 * i));
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(EnerPulse Power Supply)", drv::ColumnLayout::Standard());
}
