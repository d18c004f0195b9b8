// Autonics TZ and TZN temperature controllers, stations 1 to 99, read for their present value
// (P0) or setting (S0) and written for the setting:
//
//   read     STX nn "RX" "S0"|"P0" ETX bcc
//   write    STX nn "WX" "S0" s dddd ETX bcc            s: '-' or a blank
//   answer   ACK STX nn "RD"|"WD" tt svvvv p ETX bcc   tt the item, svvvv the value, p decimals
//
// bcc is the XOR of every byte before it (the answer's includes its ACK). Stray bytes before
// the ACK are dropped; the answer ends one byte after its ETX. Every refusal answers 2006.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kShortest = 11;
// ACK STX, station, command, item, five value characters, the decimals digit, ETX and bcc.
constexpr int32_t kReadAnswerLength = 16;
constexpr int kValueAt = 8;
constexpr int kValueLength = 5;

struct PortState {
    char item = 'P';  // the item letter of the read in flight
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kAck),
                                 .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};
// A write's wait tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteAnswer{.start = drv::StartFilter::Byte(kAck),
                                      .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1),
                                      .limitBeforeTimeout = true};

uint8_t XorOf(const uint8_t* a, int32_t n) {
    uint8_t x = 0;
    for (int32_t i = 0; i < n; ++i) x ^= a[i];
    return x;
}

bool SameLetter(uint8_t a, char b) { return std::toupper(a) == b; }

// The answer's checks in their order; every failure 2006 with its text.
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station, bool write, char item) {
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", kShortest,
                             n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[1] != kStx) {
        SetProtocolErrorText(port, "Received Start STX Code Error. Need Code = STX(02h), Received Code = %02Xh", a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char digits[3] = {static_cast<char>(a[2]), static_cast<char>(a[3]), '\0'};
    const int received = static_cast<int>(textnum::ReadDecimal(digits));
    const int need = station & 0xFF;
    if (received != need) {
        SetProtocolErrorText(port, "Received Station Error. Need Station = %02d, Received Station = %02d", need,
                             received);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char letter = write ? 'W' : 'R';
    if (!SameLetter(a[4], letter) || !SameLetter(a[5], 'D')) {
        SetProtocolErrorText(port,
                             write ? "Received Write Command Error. Need Command = WD, Received Command = %c%c"
                                   : "Received Read Command Error. Need Command = RD, Received Command = %c%c",
                             a[4], a[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!SameLetter(a[6], item) || !SameLetter(a[7], '0')) {
        SetProtocolErrorText(port, "Received Data Type Error. Need Type = %c%c, Received Type = %c%c", item, '0', a[6],
                             a[7]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t computed = XorOf(a, n - 1);
    if (computed != a[n - 1]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", computed, a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t RefuseAnswerTooShort(LOCAL_PORT_STRUCT* port, int32_t n) {
    SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                         kReadAnswerLength, n);
    return PROTOCOL_DRIVER_ERROR;
}

void StoreValue(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* a) {
    char text[kValueLength + 1];
    std::memcpy(text, a + kValueAt, kValueLength);
    text[kValueLength] = '\0';
    const uint8_t p = a[kValueAt + kValueLength];
    const int decimals = std::isdigit(p) ? p - '0' : 0;
    const double value = static_cast<double>(textnum::ReadDecimal(text)) / std::pow(10.0, decimals);
    PokeWordDwordFloatFromDouble(port, cell, value);
    PokeString(port, cell, text);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int64_t value) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    if (station < 1 || station > 99) {
        SetProtocolErrorText(port, "Autonics TZ/TZN Series Station(address) Input Error. Station = 1 ~ 99.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (value > 9999 || value < -9999) {
        SetProtocolErrorText(port, "Autonics TZ/TZN Series Setting Data Input Range Overflow. Range = -9999 ~ 9999.");
        return PROTOCOL_DRIVER_ERROR;
    }
    uint8_t frame[16];
    std::snprintf(reinterpret_cast<char*>(frame), sizeof frame, "%c%02dWXS0%c%04d%c", kStx, static_cast<int>(station),
                  value < 0 ? '-' : ' ', static_cast<int>(value < 0 ? -value : value), kEtx);
    frame[13] = XorOf(frame, 13);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, 14, kWriteAnswer, reply, {.clearInputFirst = true, .minLength = 4});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, reply.area, *reply.count, station, true, 'S');
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Autonics TZ/TZN Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    // The request carries the station's last two digits while the answer is held against its low
    // 8 bits: 101 could never be answered, 6405 would take controller 05's answer for its own.
    if (m->station > 99) return drv::RefuseStationNumber(port, m->station, 99);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kAnswer, reply,
                                    {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        const auto typeText = drv::TypeText(m);
                                        const std::string_view type = typeText.view();
                                        st->item = type.size() >= 2 && SameLetter(type[0], 'S') && type[1] == '0'
                                                       ? 'S'
                                                       : 'P';
                                        char station[3];
                                        std::snprintf(station, sizeof station, "%02d",
                                                      static_cast<int>(static_cast<uint32_t>(m->station) % 100));
                                        const char item[3] = {st->item, '0', '\0'};
                                        return drv::FrameWriter(f, room)
                                            .RawByte(kStx)
                                            .Text(station)
                                            .Text("RX")
                                            .Text(item)
                                            .RawByte(kEtx)
                                            .Xor8(0)
                                            .LengthOr(PROTOCOL_SIZE_TOO_BIG);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckAnswer(port, reply.area, n, m->station, false, st->item);
    if (checked != PROTOCOL_OK) return checked;
    // The value and its decimals digit sit at bytes 8 to 13: an answer that passed the shorter
    // size check without them holds its ETX and bcc there, or nothing at all.
    if (n < kReadAnswerLength) return RefuseAnswerTooShort(port, n);
    StoreValue(port, m->bufferAddress, reply.area);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char*, uint16_t,
                       const char*) {
    return WriteTransaction(port, station, value);
}

// Every write sets S0; the address and the extra texts play no part.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char*, uint16_t,
                        const char*) {
    // A value that is no number is out of range too: it is refused, not sent as some setting.
    const double whole = std::trunc(value);
    const int64_t v = std::isnan(whole) || whole > 1e9 ? 1000000000 : whole < -1e9 ? -1000000000
                                                                                    : static_cast<int64_t>(whole);
    return WriteTransaction(port, station, v);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(Autonics TZ/TZN Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
