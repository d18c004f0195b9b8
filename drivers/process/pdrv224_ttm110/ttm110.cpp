// TTM-110 temperature controllers, stations 0 to 99, one item a read or write named by a
// three-character identifier (a leading '-' goes as a blank):
//
//   read     STX nn 'R' iii ETX bcc
//   write    STX nn 'W' iii vvvvv ETX bcc
//   answer   STX nn ACK iii vvvvv ETX bcc        (14 bytes)
//   error    STX nn NAK c ...                    (known from its sixth byte on)
//
// bcc is the XOR of the bytes from STX to ETX. A read checks only the bcc (1000 without a text);
// a write answer is taken at six bytes and needs its ACK.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr int32_t kReadLength = 9;
constexpr int32_t kWriteLength = 14;
constexpr int32_t kAnswerLength = 14;
constexpr int32_t kErrorLength = 6;

bool IsNak(const uint8_t* a, int32_t n) { return n >= kErrorLength && a[3] == kNak; }

// An error answer is complete as soon as its code is in.
constexpr drv::FrameRule kReadAnswer{
    .end = drv::EndRule::Fixed(),
    .onByte = {[](const uint8_t* a, int32_t n, void*) {
                   return IsNak(a, n) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
               },
               nullptr},
    .lineEnd = false};
// A write's wait tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteAnswer{.end = drv::EndRule::Fixed(), .limitBeforeTimeout = true, .lineEnd = false};
constexpr int32_t kLastStation = 99;

const char* ErrorMeaning(uint8_t code) {
    static const char* const kTexts[] = {
        "fault of the instrument (memory error or A/D conversion error)",
        "numeric data out of setting range",
        "change of an item prohibited, or no item to be read out",
        "An ASCII code other than the numeric data is specified in ter place",
        "format error",
        "BCC error",
        "Overrun error",
        "Framing error",
        "Parity error",
        "Trouble has happened on PV in process of AT",
    };
    return code >= '0' && code <= '9' ? kTexts[code - '0'] : "undefined error";
}

int32_t RefuseNak(LOCAL_PORT_STRUCT* port, int32_t station, const char* identifier, uint8_t code) {
    SetProtocolErrorText(port, "TTM-100 (addr-%d, type-%s) error(code=%c) %s", station, identifier, code,
                         ErrorMeaning(code));
    return PROTOCOL_DRIVER_ERROR;
}

// Two decimal digits carry the station: one past 99 would take a third and shift every later
// field of the frame.
bool StationFits(int32_t station) { return station >= 0 && station <= kLastStation; }

// The request head: STX, station, the command letter and the identifier's three characters
// (blanks where the text is shorter).
void Head(uint8_t* f, int32_t station, char command, const char* identifier) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d%c", static_cast<int>(station), command);
    f[0] = kStx;
    std::memcpy(f + 1, text, 3);
    const size_t length = identifier ? std::strlen(identifier) : 0;
    for (size_t i = 0; i < 3; ++i) f[4 + i] = i < length ? static_cast<uint8_t>(identifier[i]) : ' ';
    if (f[4] == '-') f[4] = ' ';
}

// The five value characters of a write; false when the value cannot be carried. An infinity has
// no whole number to take the low 16 bits of, as NaN has none.
bool WriteDigits(double value, bool bit, char (&out)[6]) {
    if (!std::isfinite(value)) return false;
    double low = std::fmod(std::trunc(std::fabs(value)), 65536.0);
    if (bit || value >= 0) {
        std::snprintf(out, sizeof out, "%05d", static_cast<int>(low));
        return true;
    }
    // "-" and four digits: a magnitude past 9999 would take a sixth character.
    if (low > 9999) return false;
    std::snprintf(out, sizeof out, "-%04d", static_cast<int>(low));
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, const char* identifier, double value, bool bit) {
    if (!StationFits(station)) return drv::RefuseStationNumber(port, station, kLastStation);
    char digits[6];
    if (!WriteDigits(value, bit, digits)) return proc::RefuseValueField(port, value, 5, PROTOCOL_DRIVER_ERROR);
    uint8_t frame[kWriteLength];
    Head(frame, station, 'W', identifier);
    std::memcpy(frame + 7, digits, 5);
    frame[12] = kEtx;
    frame[13] = drv::XorBytes(frame, 13);
    // A write ends no line of the code view, neither the one sent nor the one received.
    CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, frame, kWriteLength);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::AwaitReply(port, kWriteAnswer, reply, {.minLength = kErrorLength});
    if (r != drv::kFrameComplete) return r;
    if (IsNak(reply.area, *reply.count)) return RefuseNak(port, station, identifier ? identifier : "", reply.area[4]);
    return reply.area[3] == kAck ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

// The answer's digits with start address 1: the number printed in four digits is read back as
// hexadecimal (0101 is 257), its sign kept.
int64_t HexWord(int64_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%04lld", static_cast<long long>(number < 0 ? -number : number));
    int64_t v = 0;
    for (int i = 0; i < 4 && text[i]; ++i) {
        const char c = text[i];
        v = v * 16 + (c - '0');
    }
    return number < 0 ? -v : v;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TTM-110"); }

// No per-port state: the option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending && !StationFits(m->station)) return drv::RefuseStationNumber(port, m->station, kLastStation);
    const auto identifier = drv::TypeText(m);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReadAnswer, reply,
                                    {.frame = port->requestFrame, .minLength = kAnswerLength, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t room) {
                                        if (room < kReadLength) return -PROTOCOL_SIZE_TOO_BIG;
                                        Head(f, m->station, 'R', identifier.c_str());
                                        f[7] = kEtx;
                                        f[8] = drv::XorBytes(f, 8);
                                        return kReadLength;
                                    });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* a = reply.area;
    if (IsNak(a, *reply.count)) return RefuseNak(port, m->station, identifier.c_str(), a[4]);
    if (drv::XorBytes(a, 13) != a[13]) return PROTOCOL_CODE_BAD;
    char text[6];
    std::memcpy(text, a + 7, 5);
    text[5] = '\0';
    int64_t value = textnum::ReadDecimal(text);
    if (m->startAddress == 1) value = HexWord(value);
    PokeValueFromInt64(port, m, m->bufferAddress, value);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, extra1, value, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, station, extra1, value, false);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, not used, buf address (TTM-110)");
}

// Four cells: the start address always in decimal, the read size not drawn.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 7, 11, -1}, drv::StartAddressForm::Decimal});
}
