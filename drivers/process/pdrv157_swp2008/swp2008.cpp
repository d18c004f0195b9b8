// SWP 2008 digital controllers, stations 0 to 99, read only. Every read sends the same command
// and stores the three words of the answer:
//
//   request  '@' nn "RD" cc CR                       (8 bytes)
//   answer   '@' nn "RD" xx wwww wwww wwww cc CR     (22 bytes; xx not examined)
//
// cc is the XOR of the bytes from the first station digit up to the check, as two upper-case
// hexadecimal digits. The controller answers with its station in decimal, as it is asked; the
// answer must carry the low 8 bits of the method's station, so a station past 99, which would be
// asked by its last two digits and never answered (or, as 6405, answered by controller 05), is
// refused unsent.
// Answers of another station, of another length or without the echo are passed over and the
// time-out starts again (within four time-outs in all). Writes are accepted and do nothing.
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStart = 0x40;
constexpr uint8_t kCr = 0x0D;
constexpr int32_t kRequestLength = 8;
constexpr int32_t kAnswerLength = 22;
constexpr int32_t kShortest = 11;
constexpr int32_t kLastStation = 99;  // the request's station field carries two digits

struct PortState {
    bool checkAnswers = true;
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kStart), .end = drv::EndRule::Terminator(kCr)};

int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Four hexadecimal digits in capitals; any other character (a lower-case letter too) counts as 0.
int32_t Word(const uint8_t* a) {
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = drv::HexDigitUpper(static_cast<char>(a[i]));
        v = v * 16 + (d < 0 ? 0 : d);
    }
    return v;
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// An answer for this read: its station in decimal, its length and its echo.
bool IsOurs(const uint8_t* a, int32_t n, uint16_t station) {
    if (!IsDigit(a[1]) || !IsDigit(a[2]) || (a[1] - '0') * 10 + (a[2] - '0') != (station & 0xFF)) return false;
    return n == kAnswerLength && a[3] == 'R' && a[4] == 'D';
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SWP 2008 Digital Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    if (!drv::OptionText(port).view().empty()) st->checkAnswers = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (m->station > kLastStation) return drv::RefuseStationNumber(port, m->station, kLastStation);
    const int32_t asked = m->station % 100;
    const drv::ReplyState reply = drv::PortReply(port);
    // The request goes out and its answer is collected in the same call.
    if (!port->readPending) {
        uint8_t* f = port->requestFrame;
        char text[8];
        std::snprintf(text, sizeof text, "%c%02dRD", kStart, static_cast<int>(asked));
        std::memcpy(f, text, 5);
        std::snprintf(text, sizeof text, "%02X", drv::XorBytes(f + 1, 4));
        std::memcpy(f + 5, text, 2);
        f[7] = kCr;
        drv::StartRead(port, f, kRequestLength, reply, kAnswerLength);
    }
    int32_t checked = PROTOCOL_OK;
    const int32_t r = drv::CollectReplyUntil(port, kAnswer, reply, kAnswerLength, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* a, int32_t n) {
        if (n < kShortest) {
            SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 11", n);
            checked = PROTOCOL_REPLY_REJECTED;
            return drv::kFrameComplete;
        }
        if (!IsOurs(a, n, m->station)) return drv::kDropFrame;
        if (st->checkAnswers) {
            const int high = HexValue(a[n - 3]);
            const int low = HexValue(a[n - 2]);
            const int received = high < 0 || low < 0 ? -1 : high * 16 + low;
            const uint8_t need = drv::XorBytes(a + 1, n - 4);
            if (received != need) {
                SetProtocolErrorText(port, "Received Check Sum Error. Recv Sum = %02Xh, Need Sum = %02Xh",
                                     received < 0 ? 0 : received, need);
                checked = PROTOCOL_REPLY_REJECTED;
            }
        }
        return drv::kFrameComplete;
    });
    if (r != drv::kFrameComplete) return r;
    if (checked != PROTOCOL_OK) return checked;
    const int32_t n = *reply.count;
    // Stored by port number: the cells after 65535 are the memory's next ones.
    for (int32_t i = 0; i < (n - 10) / 4; ++i) {
        PokeWordDwordFloatFromDouble(port, m->bufferAddress + i, Word(reply.area + 7 + 4 * i));
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(SWP 2008 Digital Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
