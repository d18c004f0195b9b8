// Autonics MT series multi panel meters (MT4, MP5 and controllers answering alike), stations 0
// to 99, one value a read chosen by two type letters:
//
//   read     STX nn "RX" tt ETX c
//   write    STX nn "WX" tt s dddddd p ETX c       s '+' or '-', p the decimals 0-5
//   answer   ACK STX nn "RD" tt svvvvvv p ETX c    (18 bytes exactly)
//
// c covers the bytes from the first station digit to ETX: a CRC-8/MAXIM, or their XOR when the
// option's first field is not 0. Stray bytes before the ACK are dropped; the answer ends one byte
// after its ETX. Every refusal answers 2006.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kAnswerLength = 18;
constexpr int32_t kReadLength = 9;
constexpr int32_t kWriteLength = 17;
constexpr int32_t kLastStation = 99;  // the station field carries two digits

struct PortState {
    bool xorCheck = false;
    char type[2] = {'P', '0'};  // the type letters of the read in flight
};

// An answer ends once at least 3 bytes are in and the byte before the last is ETX: the rule
// looks for its end code from the expected length on, so the expected length is 2 (ACK ETX c
// ends there, and the size check refuses it).
constexpr int32_t kEndTestFrom = 2;
constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kAck),
                                 .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};
// A write's wait tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteAnswer{.start = drv::StartFilter::Byte(kAck),
                                      .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1),
                                      .limitBeforeTimeout = true};

uint8_t MtCheckByte(bool xorCheck, const uint8_t* a, int32_t n) {
    return xorCheck ? drv::XorBytes(a, n) : drv::Crc8Maxim(a, n);
}

// The type letters: the first two characters of the text, "P0" for a shorter one.
void TypeLetters(const char* text, char (&out)[2]) {
    if (text && text[0] && text[1]) {
        out[0] = text[0];
        out[1] = text[1];
    } else {
        out[0] = 'P';
        out[1] = '0';
    }
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, bool xorCheck, const uint8_t* a, int32_t n, int32_t station,
                    const char (&type)[2]) {
    if (n != kAnswerLength) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Read Size = %02d, Need Size >= 18", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[1] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error. Read Code = %02Xh, Need Code = 02h", a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char digits[3] = {static_cast<char>(a[2]), static_cast<char>(a[3]), '\0'};
    const int received = static_cast<int>(textnum::ReadDecimal(digits));
    const int need = static_cast<int>(static_cast<uint32_t>(station) % 100);
    if (received != need) {
        SetProtocolErrorText(port, "Received Station( ID ) No Error. Read Station = %02d, Need Station = %02d",
                             received, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[5] != 'D' && a[5] != 'd') {
        SetProtocolErrorText(port, "Received Header Data Code Error. Read Code = %02Xh, Need Code = %02Xh", a[5], 0x44);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::toupper(a[6]) != std::toupper(static_cast<unsigned char>(type[0])) ||
        std::toupper(a[7]) != std::toupper(static_cast<unsigned char>(type[1]))) {
        SetProtocolErrorText(port, "Received Data Command Error. Read Command = %c%c, Need Code = %c%c", a[6], a[7],
                             type[0], type[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t check = MtCheckByte(xorCheck, a + 2, 15);
    if (check != a[17]) {
        SetProtocolErrorText(port, "Received Check Crc Error. Read Crc = %02Xh, Need Crc = %02Xh", a[17], check);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

void StoreValue(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* a) {
    char text[8];
    std::memcpy(text, a + 8, 7);
    text[7] = '\0';
    const int decimals = a[15] >= '0' && a[15] <= '5' ? a[15] - '0' : 0;
    PokeWordDwordFloatFromDouble(port, cell, static_cast<double>(textnum::ReadDecimal(text)) / std::pow(10.0, decimals));
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, double value, const char* typeText,
                         uint16_t decimalsIn) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A write sends its station whole in the two digits: 101 would set meter 01.
    if (station < 0 || station > kLastStation) return drv::RefuseStationNumber(port, station, kLastStation);
    char type[2];
    TypeLetters(typeText, type);
    const int decimals = decimalsIn <= 5 ? decimalsIn : 0;
    // Six digits carry up to 999999: a larger magnitude would widen the frame and the meter would
    // read other fields from it.
    const double magnitude = std::isnan(value) ? 0 : std::trunc(std::fabs(value) * std::pow(10.0, decimals));
    if (std::isnan(value) || magnitude > 999999) return proc::RefuseValueField(port, value, 6, PROTOCOL_DRIVER_ERROR);
    char text[kWriteLength + 1];
    std::snprintf(text, sizeof text, "%c%02dWX%c%c%c%06ld%d%c", kStx,
                  static_cast<int>(station), type[0], type[1], value >= 0 ? '+' : '-',
                  static_cast<long>(magnitude), decimals, kEtx);
    uint8_t frame[kWriteLength];
    std::memcpy(frame, text, kWriteLength - 1);
    frame[kWriteLength - 1] = MtCheckByte(st->xorCheck, frame + 1, kWriteLength - 2);
    const drv::ReplyState reply = drv::PortReply(port);
    // The write answer is the read answer's 18 bytes, ended by its ETX and check byte alike.
    const int32_t r = drv::Exchange(port, frame, kWriteLength, kWriteAnswer, reply,
                                    {.clearInputFirst = true, .minLength = kEndTestFrom});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, st->xorCheck, reply.area, *reply.count, station, type);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Autonics MT Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->xorCheck = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswer, reply,
                                    {.frame = port->requestFrame, .minLength = kEndTestFrom, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        if (room < kReadLength) return -PROTOCOL_SIZE_TOO_BIG;
                                        const auto typeText = drv::TypeText(m);
                                        TypeLetters(typeText.c_str(), st->type);
                                        char text[kReadLength + 1];
                                        std::snprintf(text, sizeof text, "%c%02dRX%c%c%c", kStx,
                                                      static_cast<int>(static_cast<uint32_t>(m->station) % 100),
                                                      st->type[0], st->type[1], kEtx);
                                        std::memcpy(f, text, kReadLength - 1);
                                        f[kReadLength - 1] = MtCheckByte(st->xorCheck, f + 1, kReadLength - 2);
                                        return kReadLength;
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckAnswer(port, st->xorCheck, reply.area, *reply.count, m->station, st->type);
    if (checked != PROTOCOL_OK) return checked;
    StoreValue(port, m->bufferAddress, reply.area);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, value ? 1 : 0, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(Autonics MT( MT4, MP5, TZ... ) Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
