// DAE precision air conditioners, one letter per unit on a shared line ('a' for station 0). A
// read asks "?1" and takes the 48-byte status block closed by its 8-bit sum into thirty cells:
// six three-character numbers, twenty-three single digits and one raw byte. Writes switch the
// unit on or off or step a set value up or down, sent with no answer awaited.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kStatusLength = 48;
constexpr int32_t kSumAt = 47;
constexpr int32_t kNumbers = 6;
constexpr int32_t kNumberWidth = 3;
constexpr int32_t kDigitsAt = 23;
constexpr int32_t kDigits = 23;
constexpr int32_t kRawAt = 46;
constexpr uint8_t kFirstUnit = 0x61;
// The unit letter is one byte: station + 61h must stay within it.
constexpr int32_t kMaxStation = 0xFF - kFirstUnit;

constexpr drv::FrameRule kStatus{.end = drv::EndRule::Fixed()};

// A three-character number: leading blanks and a sign, then digits up to the first other
// character; 0 when there are none. Never reads past its field.
int64_t FieldNumber(const uint8_t* field, int width) {
    int i = 0;
    while (i < width && std::isspace(field[i])) ++i;
    bool negative = false;
    if (i < width && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < width && std::isdigit(field[i]); ++i) value = value * 10 + (field[i] - '0');
    return negative ? -value : value;
}

bool BeginsWith(const char* text, const char* head) { return strncasecmp(text, head, std::strlen(head)) == 0; }

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, int32_t station, uint16_t value, const char* extra1) {
    CallPlcDeviceClear(&port->device);
    if (!extra1) extra1 = "";
    uint8_t frame[3] = {static_cast<uint8_t>(station + kFirstUnit), 0, 0};
    if (BeginsWith(extra1, "ON") || BeginsWith(extra1, "OFF")) {
        frame[1] = value != 0 ? '\\' : '/';
        frame[2] = '1';
    } else if (extra1[0] >= '2' && extra1[0] <= '5') {
        frame[1] = value != 0 ? '+' : '-';
        frame[2] = static_cast<uint8_t>(extra1[0]);
    } else {
        SetProtocolErrorText(port,
                             "Setting Command Error.\n Extra1 Parameter = 2 : Set Temp, 3 : Declination Temp, "
                             "4 : Settting Humidity, 5 : Declination Humidity.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (station < 0 || station > kMaxStation) return drv::RefuseStationNumber(port, station, kMaxStation);
    drv::SendFrame(port, frame, sizeof frame);
    port->replyLength = 5;
    port->receivedCount = 0;
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DAE AIR CON"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT*) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (DAE AIR CON)");
}

// The start address is drawn in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 8, 15, 23, 33}, drv::StartAddressForm::Decimal});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(
        port, kStatus, reply,
        {.frame = port->requestFrame, .minLength = kStatusLength, .clearInputFirst = true},
        [&](uint8_t* f, int32_t room) -> int32_t {
            if (m->station > kMaxStation) return -drv::RefuseStationNumber(port, m->station, kMaxStation);
            if (room < 3) return -PROTOCOL_SIZE_TOO_BIG;
            f[0] = static_cast<uint8_t>(m->station + kFirstUnit);
            f[1] = '?';
            f[2] = '1';
            return 3;
        });
    if (r != drv::kFrameComplete) return r;
    const uint8_t* a = reply.area;
    if (drv::Checksum8Range(a, 0, kSumAt) != a[kSumAt]) return PROTOCOL_CODE_BAD;
    const int32_t base = m->bufferAddress;
    for (int i = 0; i < kNumbers; ++i) PokeValueFromInt64(port, m, base + i, FieldNumber(a + i * kNumberWidth, kNumberWidth));
    for (int i = 0; i < kDigits; ++i) PokeValueFromInt64(port, m, base + kNumbers + i, FieldNumber(a + kDigitsAt + i, 1));
    PokeValueFromInt64(port, m, base + kNumbers + kDigits, a[kRawAt]);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    if (!port) return PROTOCOL_BAD_COMMAND;
    return HandleWriteCommand(port, station, value, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    if (!port) return PROTOCOL_BAD_COMMAND;
    return HandleWriteCommand(port, station, drv::WrapToU16(value), extra1);
}
