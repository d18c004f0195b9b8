// P-300 temperature controllers (Digital Korea):
//
//   request  STX station letter ETX                      station: (station mod 32) + 20h
//   answer   STX station letter d d d d d d d d ETX      12 bytes, digits 30h..3Fh for 0..15
//   write    STX station "W" warning fault ETX           four digits each
//            STX station "C" m0 m1 m2 m3 "0000" ETX      "1" clears that memory
//
// Reads fetch the blocks D, E, M, H, I and J; a W write reads the H block first so that the
// setting it does not change goes back as the controller holds it. Frames of another length
// than 12 are passed over and the time-out starts again (within four time-outs in all).
#include <cctype>
#include <cmath>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kEndTestFrom = 4;
constexpr int32_t kAnswerLength = 12;

struct PortState {
    uint16_t warningSetting = 0;
    uint16_t faultSetting = 0;
    char letter = 'D';
};

constexpr drv::FrameRule kFrame{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
// A write's waits (the settings read back, the write's answer) test the full receive area before
// their time-out.
constexpr drv::FrameRule kWriteFrame{
    .start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx), .limitBeforeTimeout = true};

uint8_t StationByte(int32_t station) { return static_cast<uint8_t>((static_cast<uint8_t>(station) % 32) + 0x20); }

char ReadLetter(const char* type) {
    switch (std::toupper(static_cast<unsigned char>(type[0]))) {
        case 'E': return 'E';
        case 'M': return 'M';
        case 'H': return 'H';
        case 'I': return 'I';
        case 'J': return 'J';
        default: return 'D';
    }
}

uint32_t Digits(const uint8_t* d, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | (d[i] >= 0x30 && d[i] <= 0x3F ? d[i] - 0x30u : 0u);
    return v;
}

void EncodeDigits4(uint8_t* out, uint16_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(0x30 + ((value >> (12 - 4 * i)) & 0x0F));
}

int32_t BuildRequest(uint8_t* f, int32_t station, char letter) {
    f[0] = kStx;
    f[1] = StationByte(station);
    f[2] = static_cast<uint8_t>(letter);
    f[3] = kEtx;
    return 4;
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station, char letter,
                    bool checkSize) {
    const uint8_t need = StationByte(station);
    if (a[1] != need) {
        SetProtocolErrorText(port, "Received Station (ID) Error. Recv Station = %02X, Need Station = %02X",
                             static_cast<uint8_t>(a[1] - 0x20), static_cast<uint8_t>(need - 0x20));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[2] != static_cast<uint8_t>(letter)) {
        SetProtocolErrorText(port, "Received Command Error. Recv Command = %c, Need Command = %c", a[2], letter);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (checkSize && n != kAnswerLength) {
        SetProtocolErrorText(port, "Received Read Size Mismatched. Recv Packet Size = %02X, Need Packet Size = %02X", n,
                             kAnswerLength);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The full answer of a read: frames of another length are passed over, the rest checked.
int32_t TakeAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station, char letter) {
    if (n != kAnswerLength) return drv::kDropFrame;
    return CheckAnswer(port, a, n, station, letter, true);
}

void StoreAnswer(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, char letter, const uint8_t* a) {
    const int32_t b = m->bufferAddress;
    if (letter == 'D') {
        PokeValueFromInt64(port, m, b, Digits(a + 3, 4));
        PokeValueFromInt64(port, m, b + 1, Digits(a + 7, 2));
        PokeValueFromInt64(port, m, b + 2, Digits(a + 9, 2));
    } else if (letter == 'J') {
        PokeValueFromInt64(port, m, b, Digits(a + 3, 2));
        PokeValueFromInt64(port, m, b + 1, Digits(a + 5, 2));
    } else {
        PokeValueFromInt64(port, m, b, Digits(a + 3, 4));
        PokeValueFromInt64(port, m, b + 1, Digits(a + 7, 4));
    }
}

uint16_t Low16(double value) {
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    const int64_t v = whole > 1e15 ? 0 : whole < -1e15 ? 0 : static_cast<int64_t>(whole);
    return static_cast<uint16_t>(v & 0xFFFF);
}

int32_t ReadSettings(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    uint8_t request[4];
    const int32_t n = BuildRequest(request, station, 'H');
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(
        port, request, n, kWriteFrame, reply,
        {.clearInputFirst = true, .minLength = kEndTestFrom, .timeoutSec = port->readTimeoutSec},
        drv::AfterDroppedFrame::RestartTimer,
        [&](const uint8_t* a, int32_t count) { return TakeAnswer(port, a, count, station, 'H'); });
    if (r != PROTOCOL_OK) return r;
    st.warningSetting = static_cast<uint16_t>(Digits(reply.area + 3, 4));
    st.faultSetting = static_cast<uint16_t>(Digits(reply.area + 7, 4));
    return PROTOCOL_OK;
}

// The address is the parameter as typed in decimal: the whole address read back, so that 65536
// (10000h after a 16-bit cut) is refused by the range check instead of writing the warning.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t typed, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(extra1 ? extra1[0] : 0)));
    if (letter != 'W' && letter != 'C') {
        SetProtocolErrorText(port,
                             "Write Command Input Error. Write Command = W(Warning & Fault Setting) or C(Clear Memory)");
        return PROTOCOL_REPLY_REJECTED;
    }
    int32_t address = 0;
    if (!drv::HexDigitsAsDecimal(typed, address)) return drv::RefuseNotDecimalAddress(port, typed);
    if (letter == 'W' && address != 0 && address != 1) {
        SetProtocolErrorText(port, "Write Warning & Fault Parameter(address) Error. \nAddress = 0 ~ 1, 0 : Warning "
                                   "Write, 1 : Fault Write");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (letter == 'C' && address > 3) {
        SetProtocolErrorText(port, "Write Memory Clear Parameter(address) Error. \nAddress = 0 ~ 3, 0 : Alarm, 1 : "
                                   "Error, 2 : Peak High, 3 : Peak Low");
        return PROTOCOL_REPLY_REJECTED;
    }
    // W writes the value's four digits: one that is no finite number has none, and is refused
    // before the settings are read back. C only asks whether it is 0.
    if (letter == 'W' && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const uint16_t v = Low16(value);
    uint8_t frame[kAnswerLength] = {kStx, StationByte(station), static_cast<uint8_t>(letter)};
    if (letter == 'W') {
        const int32_t r = ReadSettings(port, *st, station);
        if (r != PROTOCOL_OK) return r;
        EncodeDigits4(frame + 3, address == 0 ? v : st->warningSetting);
        EncodeDigits4(frame + 7, address == 0 ? st->faultSetting : v);
    } else {
        for (int i = 3; i < 11; ++i) frame[i] = '0';
        if (v != 0) frame[3 + address] = '1';
    }
    frame[11] = kEtx;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r =
        drv::Exchange(port, frame, kAnswerLength, kWriteFrame, reply, {.clearInputFirst = true, .minLength = kEndTestFrom});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, reply.area, *reply.count, station, letter, false);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "P-300 Temperature Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->letter = ReadLetter(drv::TypeText(m).c_str());
        const int32_t n = BuildRequest(port->requestFrame, m->station, st->letter);
        return drv::StartRead(port, port->requestFrame, n, reply, kEndTestFrom, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, kFrame, reply, kEndTestFrom, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* a, int32_t n) {
                                                 return TakeAnswer(port, a, n, m->station, st->letter);
                                             });
    if (r != PROTOCOL_OK) return r;
    StoreAnswer(port, m, st->letter, reply.area);
    return PROTOCOL_OK;
}

// The address is the parameter as typed in decimal: 0 or 1 for W, 0 to 3 for C.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station & 0xFF, static_cast<uint32_t>(address), value, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station & 0xFF, static_cast<uint32_t>(address), value, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,  type,  address,  buf address,  read size (P-300 Temperature Controller(Digital "
                          "Korea))");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 8, 14, 22, 32}});
}
