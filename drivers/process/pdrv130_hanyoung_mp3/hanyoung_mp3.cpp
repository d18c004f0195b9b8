// HanYoung Nux MP3 recorders over their short STX ... ETX frames (no check code):
//
//   read     02h nn "R" cc 03h                          nn station, cc item number
//   answer   02h nn "R" "OK" s p dddddd fff x 03h       sign, decimal-point digit, six digits,
//                                                      three status flags, a status digit
//   write    02h nn "W" cc s p dddddd 03h   answer  02h nn "W" "OK" ... 03h
//
// Frames of another station or direction letter are passed over, and the wait starts again with
// a full time-out (within four time-outs in all). After a write's answer the
// recorder needs a pause (the option text, 500 ms unless set) before the next frame.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr int32_t kShortest = 8;
constexpr int32_t kItemLength = 11;
constexpr int32_t kScaledCommand = 18;
constexpr uint16_t kDefaultPause = 500;
constexpr uint16_t kLongestPause = 5000;
constexpr int kMagnitudeDigits = 6;
constexpr int32_t kLastStation = 99;  // the station field carries two digits

struct PortState {
    int32_t readCommand = kScaledCommand;
    uint16_t writePauseMs = kDefaultPause;
};

// A stray first byte other than STX is dropped; the frame ends at ETX once 8 bytes are in.
constexpr drv::FrameRule kFrame{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
constexpr drv::FrameRule kWriteFrame{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx),
                                     .limitBeforeTimeout = true};

char StationDigits(int32_t station, char* out) {
    std::snprintf(out, 3, "%02d", static_cast<uint8_t>(station) % 100);
    return out[0];
}

// The checks of a frame holding `items` answer items (1 for a read, 0 for a write): 1 when it is
// the answer, kDropFrame for a frame of another station or direction, else 2007 with its text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, int32_t station, char letter, int32_t items, const uint8_t* a, int32_t n) {
    const int32_t need = kItemLength * items + kShortest;
    if (n < need) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= %01d", n, need);
        return PROTOCOL_REPLY_REJECTED;
    }
    char digits[3];
    StationDigits(station, digits);
    if (a[1] != digits[0] || a[2] != digits[1]) return drv::kDropFrame;
    if (std::toupper(a[3]) != letter) return drv::kDropFrame;
    if (std::toupper(a[4]) != 'O' || std::toupper(a[5]) != 'K') {
        SetProtocolErrorText(port, "Read/Write OK code receive Error. Need code = OK, Received code = %c%c", a[4], a[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

void Store(LOCAL_PORT_STRUCT* port, int32_t cell, double value) {
    if (proc::CellInRange(cell)) PokeWordDwordFloatDoubleFromDouble(port, cell, value);
}

void StoreReply(LOCAL_PORT_STRUCT* port, int32_t command, int32_t base, const uint8_t* a) {
    double value = static_cast<double>(
        textnum::ReadDecimal(std::string(reinterpret_cast<const char*>(a + 8), kMagnitudeDigits).c_str()));
    if (a[6] == '-') value = -value;
    // Only the scaled item carries its decimal point; the recorder's digits 0, 1 and 2 stand for
    // three, two and one places.
    if (command == kScaledCommand) {
        if (a[7] == '0') value /= 1000;
        else if (a[7] == '1') value /= 100;
        else if (a[7] == '2') value /= 10;
    }
    Store(port, base, value);
    Store(port, base + 1, (a[14] == '1' ? 1 : 0) + (a[15] == '1' ? 2 : 0) + (a[16] == '1' ? 4 : 0));
    Store(port, base + 2, a[17] >= '0' && a[17] <= '9' ? a[17] - '0' : 0);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, double value, const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A write sends its station whole in the two digits: 100 would set controller 00.
    if (station < 0 || station > kLastStation) return drv::RefuseStationNumber(port, station, kLastStation);
    // The item range holds for the number as typed: its low 16 bits would pass 65539 as item 3.
    const int64_t command = textnum::ReadDecimal(extra1 ? extra1 : "");
    if (command < 1 || command > 17) {
        SetProtocolErrorText(port, "Write Command Input Error. CommandA = 1 ~ 17.");
        return PROTOCOL_REPLY_REJECTED;
    }
    const int point = std::min<int>(static_cast<uint8_t>(extra2), 3);
    const double magnitude = std::fabs(std::trunc(value));
    // Six digits carry the magnitude; a larger one would run into the ETX and name another value.
    if (!(magnitude < 1000000.0)) return proc::RefuseValueField(port, value, kMagnitudeDigits, PROTOCOL_REPLY_REJECTED);
    char digits[3];
    StationDigits(station, digits);
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%c%sW%02d%c%d%06d%c", kStx, digits, static_cast<int>(command),
                                value >= 0 ? '+' : '-', point, static_cast<int>(magnitude), kEtx);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ExchangeUntil(
        port, text, n, kWriteFrame, reply,
        {.clearInputFirst = true, .minLength = kShortest, .timeoutSec = port->readTimeoutSec},
        drv::AfterDroppedFrame::RestartTimer,
        [&](const uint8_t* a, int32_t count) { return CheckReply(port, station, 'W', 0, a, count); });
    if (r == drv::kFrameComplete) r = PROTOCOL_OK;
    if (r == PROTOCOL_OK || r == PROTOCOL_REPLY_REJECTED) plat::SleepMs(st->writePauseMs);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HanYoung MP3"); }

// The option text's one field is the pause after a write in milliseconds, up to 5000.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    if (!drv::OptionText(port).empty()) {
        const auto pause = static_cast<uint16_t>(proc::FirstOptionField(port));
        st->writePauseMs = pause <= kLongestPause ? pause : kDefaultPause;
    }
    return 1;
}

// The request and the answer in one call when the answer is there already.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int64_t command = textnum::ReadDecimal(drv::TypeText(m).c_str());
        st->readCommand = command < 1 || command > 19 ? kScaledCommand : static_cast<int32_t>(command);
        char digits[3];
        StationDigits(m->station, digits);
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%c%sR%02d%c", kStx, digits, st->readCommand, kEtx);
        drv::StartRead(port, text, n, reply, kShortest, true);
    }
    // A frame of another station or direction is passed over and the time-out starts again; a
    // busy line still ends the read within four time-outs.
    const int32_t r = drv::CollectReplyUntil(port, kFrame, reply, kShortest, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* a, int32_t n) {
                                                 return CheckReply(port, m->station, 'R', 1, a, n);
                                             });
    if (r != PROTOCOL_OK) return r;
    StoreReply(port, st->readCommand, m->bufferAddress, reply.area);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, value, extra1, extra2);
}

// The address plays no part: the first extra text is the item, the second the decimal point.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, value, extra1, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(HanYoung Nux MP3)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 12, 12, 50));
}
