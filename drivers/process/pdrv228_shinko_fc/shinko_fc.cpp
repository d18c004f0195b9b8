// SHINKO FCD, FCR and FCS controllers: one data item a read or set.
//
//   read    STX a m ' ' iiii ss ETX          a station + 20h (0-94), m memory number + 20h (0-7)
//   set     STX a m 'P' iiii vvvv ss ETX     iiii the data item, vvvv the value, hexadecimal
//   answer  ACK a m c iiii [vvvv] ss ETX     or NAK a e ... ETX, e the error code character
//
// ss is the two's complement of the 8-bit sum of the bytes from the address to the last data
// byte, as two hexadecimal digits.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr int32_t kMaxStation = 94;
constexpr int32_t kReadAnswerLength = 15;

struct PortState {};

constexpr drv::FrameRule kAnswer{.end = drv::EndRule::Terminator(kEtx)};
// A set's wait tests the full receive area before its time-out.
constexpr drv::FrameRule kSetAnswer{.end = drv::EndRule::Terminator(kEtx), .limitBeforeTimeout = true};

// Hexadecimal digits as the controller writes them: 0-9 and A-F; any other character counts as 0.
uint32_t HexField(const uint8_t* a, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const uint8_t c = a[i];
        const uint32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 0;
        v = v * 16 + d;
    }
    return v;
}

int32_t RefuseNak(LOCAL_PORT_STRUCT* port, uint8_t code) {
    static const char* const kTexts[] = {
        "Unknown Error. Error Code = %02X",
        "Non Exist Command. Error Code = %02X",
        "Not Used. Error Code = %02X",
        "Setting Outside the Setting Range. Error Code = %02X",
        "Status Unable to Set. Error Code = %02X",
        "During Setting Mode by Keypad Operation. Error Code = %02X",
    };
    const char* format = code >= '0' && code <= '5' ? kTexts[code - '0'] : "New Error Code. Error Code = %02X";
    SetProtocolErrorText(port, format, code);
    return PROTOCOL_DRIVER_ERROR;
}

struct Item {
    int32_t station;
    int32_t memory;
    uint32_t item;
};

int32_t CheckShinkoAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, const Item& want, bool read) {
    if (a[0] == kNak) return RefuseNak(port, n > 2 ? a[2] : 0);
    if (a[0] != kAck) {
        SetProtocolErrorText(port, "Received ACK Code Error. Recv Start Code = %02X, Need Code = 06", a[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[n - 1] != kEtx) {
        SetProtocolErrorText(port, "Received ETX Code Error. Recv ETX Code = %02X, Need Code = 03", a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[1] - 0x20 != (want.station & 0xFF)) {
        SetProtocolErrorText(port, "Received Station Code Error. Recv Station = %d, Need Station = %d", a[1] - 32,
                             want.station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (read) {
        if (a[3] != 0x20) {
            SetProtocolErrorText(port, "Received Command Code Error. Recv Command = %02X, Need Command = 20", a[3]);
            return PROTOCOL_DRIVER_ERROR;
        }
        if (a[2] - 0x20 != want.memory) {
            SetProtocolErrorText(port, "Received Memory Number Error. Recv Memory No = %d, Need Memory No = %d",
                                 a[2] - 32, want.memory);
            return PROTOCOL_DRIVER_ERROR;
        }
        const uint32_t item = n >= 8 ? HexField(a + 4, 4) : 0xFFFFFFFFu;
        if (item != want.item) {
            SetProtocolErrorText(port, "Received Data Item Address Error. Recv Address = %04X, Need Address = %04X",
                                 item == 0xFFFFFFFFu ? 0u : item, want.item);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    // The SUM needs two digits between the address and the ETX.
    const uint8_t need = n >= 5 ? drv::Lrc8(a + 1, 0, n - 4) : 0;
    const uint32_t received = n >= 5 ? HexField(a + n - 3, 2) : 0x100;
    if (received != need) {
        SetProtocolErrorText(port, "Received SUM Error. Recv SUM = %02X, Need SUM = %02X", received & 0xFF, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The station and memory number fields carry 0 to 94 and 0 to 7: a larger number would reach
// another controller or memory, and its answer could never pass the checks.
int32_t RefuseFields(LOCAL_PORT_STRUCT* port, const Item& it) {
    if (it.station < 0 || it.station > kMaxStation) return drv::RefuseStationNumber(port, it.station, kMaxStation);
    if (it.memory < 0 || it.memory > 7) {
        SetProtocolErrorText(port, "Memory Number Range Error. Memory No = %d, Need 0 ~ 7", it.memory);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t BuildRequest(uint8_t* f, const Item& it, const uint32_t* value) {
    char text[24];
    int32_t n = std::snprintf(text, sizeof text, "%c%c%c%c%04X", kStx, static_cast<char>(it.station + 0x20),
                              static_cast<char>(it.memory + 0x20), value ? 'P' : ' ', it.item & 0xFFFF);
    if (value) n += std::snprintf(text + n, sizeof text - n, "%04X", *value & 0xFFFF);
    std::memcpy(f, text, static_cast<size_t>(n));
    std::snprintf(text, sizeof text, "%02X", drv::Lrc8(f + 1, 0, n - 1));
    std::memcpy(f + n, text, 2);
    f[n + 2] = kEtx;
    return n + 3;
}

int32_t MemoryNumber(const char* text) {
    const int64_t v = textnum::ReadDecimal(text ? text : "");
    return v < -1 ? -1 : v > 255 ? 255 : static_cast<int32_t>(v);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                         const char* memoryText) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const Item it{station, MemoryNumber(memoryText), static_cast<uint32_t>(address) & 0xFFFF};
    const int32_t refused = RefuseFields(port, it);
    if (refused != PROTOCOL_OK) return refused;
    // The data field carries the value's low 16 bits: one that is no finite number has none.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const double whole = value != value ? 0 : value > 1e15 ? 1e15 : value < -1e15 ? -1e15 : value;
    const uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(whole) & 0xFFFF);
    uint8_t frame[24];
    const int32_t length = BuildRequest(frame, it, &v);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, length, kSetAnswer, reply, {.clearInputFirst = true, .minLength = 4});
    if (r != drv::kFrameComplete) return r;
    return CheckShinkoAnswer(port, reply.area, *reply.count, it, false);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SHINKO FC"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const Item it{m->station, MemoryNumber(drv::TypeText(m).c_str()),
                  static_cast<uint32_t>(m->startAddress) & 0xFFFF};
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t refused = RefuseFields(port, it);
        if (refused != PROTOCOL_OK) return refused;
    }
    const int32_t r =
        drv::ReadStep(port, kAnswer, reply, {.frame = port->requestFrame, .minLength = 4, .clearInputFirst = true},
                      [&](uint8_t* f, int32_t) { return BuildRequest(f, it, nullptr); });
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckShinkoAnswer(port, reply.area, n, it, true);
    if (checked != PROTOCOL_OK) return checked;
    // The value sits at bytes 8 to 11: an answer without them is refused rather than read past.
    if (n < kReadAnswerLength) {
        SetProtocolErrorText(port, "Received Data Size Error. Recv Size = %d, Need Size = %d", n, kReadAnswerLength);
        return PROTOCOL_DRIVER_ERROR;
    }
    PokeValueFromInt64(port, m, m->bufferAddress, HexField(reply.area + 8, 4));
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1);
}

namespace {
drv::ColumnLayout Layout() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(12, 12, 12, 12, 30);
    l.lastCellStart = 2;
    l.lastCellEnd = 30;
    l.dwordRowShift = 6;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "Memory No,", "Data Item No,", "buf address,",
                                            "read size (SHINKO FCD/FCR/FCS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
