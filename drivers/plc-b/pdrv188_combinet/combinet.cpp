// Combinet network wireless PLCs in ASCII frames: bit, byte, word, long and float devices read in
// blocks; single values and single bits written.
//
//   read   ENQ DD SS "RSB" count(2) letter address(3|4) tns(2) EOT crc(2)
//   write  ENQ DD SS "WSB" "01" letter address(3|4) mark value EOT crc(2)
//   reply  ACK DD SS command ... data [tns(2)] EOT crc(2)
// DD and SS (destination and source ID) are the station's low and high byte in hexadecimal; the
// CRC is CRC-8/MAXIM over ENQ (or ACK) through EOT, two upper-case hexadecimal digits.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEnq = 0x05;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kEot = 0x04;
constexpr int32_t kMinReply = 12;
constexpr int32_t kShortestReply = 13;
constexpr int32_t kDataStart = 11;

enum class Kind { Bit, Byte, Long, Float, Word };

struct Device {
    char letter;
    Kind kind;
};

struct PortState {
    char letter = 'W';
    uint8_t tns = 0;
    char command[4] = {};
};

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kAck),
                                    .end = drv::EndRule::TerminatorPlusCheck(kEot, 2),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER};

Device DeviceOf(const char* text) {
    const char c = static_cast<char>(text && text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : (text ? text[0] : 0));
    if (c && std::strchr("XYMKFA", c)) return {c, Kind::Bit};
    if (c == 'B') return {c, Kind::Byte};
    if (c == 'L') return {c, Kind::Long};
    if (c == 'D') return {c, Kind::Float};
    if (c && std::strchr("WRTCGS", c)) return {c, Kind::Word};
    return {'W', Kind::Word};
}

// ENQ, the IDs, the command and the body, EOT and the CRC. Answers the frame's length or minus the
// refusal (nothing is sent) of a station, count or address its field cannot carry.
int32_t BuildFrame(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const char* command, const char* body) {
    if (station < 0 || station > 0xFFFF) return -drv::RefuseStationNumber(port, station, 0xFFFF);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kEnq).Hex(station & 0xFF, 2).Hex(station >> 8, 2).Text(command).Text(body).RawByte(kEot);
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    f.Hex(drv::Crc8Maxim(port->requestFrame, f.Length()), 2);
    std::memcpy(st->command, command, 3);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The address field: three digits below 1000, else four; past 9999 it cannot be carried.
bool PutAddress(LOCAL_PORT_STRUCT* port, char* out, size_t size, int64_t address, int32_t& refusal) {
    if (address < 0 || address > 9999) {
        refusal = drv::RefuseTooLong(port, "Address", address, 9999);
        return false;
    }
    std::snprintf(out, size, address < 1000 ? "%03d" : "%04d", static_cast<int>(address));
    return true;
}

// The checks of a reply in their order; tns < 0 for a write reply, which carries none.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, int32_t station, int32_t tns) {
    const char* r = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (n < kShortestReply) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kShortestReply, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t destination = HexToByte(r + 1);
    if (destination != (station & 0xFF)) {
        SetProtocolErrorText(port, "Received Destination ID Error. Need ID = %02Xh, Received ID = %02Xh",
                             station & 0xFF, destination);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t source = HexToByte(r + 3);
    if (source != (station >> 8)) {
        SetProtocolErrorText(port, "Received Source ID Error. Need ID = %02Xh, Received ID = %02Xh", station >> 8,
                             source);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (strncasecmp(r + 5, st->command, 3) != 0) {
        SetProtocolErrorText(port, "Received Command Error. Need Command = %c%c%c, Received Command = %c%c%c",
                             st->command[0], st->command[1], st->command[2], r[5], r[6], r[7]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t crc = drv::Crc8Maxim(r, n - 2);
    const uint8_t received = HexToByte(r + n - 2);
    if (crc != received) {
        SetProtocolErrorText(port, "Received Crc Code Error. Need Crc = %02Xh, Received Crc = %02Xh", crc, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (tns >= 0) {
        const uint8_t got = HexToByte(r + n - 5);
        if (got != tns) {
            SetProtocolErrorText(port, "Received Tns Code Error. Need Tns = %02Xh, Received Tns = %02Xh", tns, got);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

// Eight hexadecimal characters, the high word first.
uint32_t HighFirstDword(const char* v) { return static_cast<uint32_t>(HexToWord(v)) << 16 | HexToWord(v + 4); }

// The values of a read reply, at most as many as the method asked for.
void StoreValues(LOCAL_PORT_STRUCT* port, const Device& device, const SCAN_METHOD_STRUCT* m) {
    const char* d = port->replyBuffer + kDataStart;
    const int32_t n = port->receivedCount - 16;
    const int32_t width = device.kind == Kind::Bit ? 16 : device.kind == Kind::Byte ? 2
                          : device.kind == Kind::Word ? 4 : 8;
    int32_t count = n > 0 ? n / width : 0;
    if (count > m->readSize) count = m->readSize;
    for (int32_t i = 0; i < count; ++i) {
        const char* v = d + width * i;
        const int32_t cell = m->bufferAddress + i;
        switch (device.kind) {
            case Kind::Bit: {
                uint32_t word = 0;
                for (int j = 0; j < 16; ++j) {
                    if (v[j] == '1') word |= 1u << j;
                }
                PokeWordDwordFloatFromDword(port, cell, word);
                break;
            }
            case Kind::Byte: PokeWordDwordFloatFromDword(port, cell, HexToByte(v)); break;
            case Kind::Word: PokeWordDwordFloatFromDword(port, cell, HexToWord(v)); break;
            case Kind::Long: PokeWordDwordFloatFromDword(port, cell, HighFirstDword(v)); break;
            case Kind::Float: {
                const uint32_t bits = HighFirstDword(v);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                PokeWordDwordFloatFromFloat(port, cell, f);
                break;
            }
        }
    }
}

int32_t Write(LOCAL_PORT_STRUCT* port, int32_t station, int32_t word, int32_t bit, double value, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Device device = DeviceOf(extra1);
    // Every device but the float takes the value truncated to an integer (the bit its test against
    // 0), which a NaN or an infinity has not; the float carries the single's bits.
    if (device.kind != Kind::Float && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->letter = device.letter;
    char address[8];
    int32_t refusal = 0;
    const int64_t at = device.kind == Kind::Bit ? static_cast<int64_t>(word) * 16 + bit : word;
    if (!PutAddress(port, address, sizeof address, at, refusal)) return refusal;
    const int64_t whole = drv::TruncToInt64(value);
    char body[32];
    switch (device.kind) {
        case Kind::Bit: std::snprintf(body, sizeof body, "01%c%s1%c", device.letter, address, whole != 0 ? '1' : '0'); break;
        case Kind::Byte:
            std::snprintf(body, sizeof body, "01%c%s2%02X", device.letter, address, static_cast<unsigned>(whole & 0xFF));
            break;
        case Kind::Long:
            std::snprintf(body, sizeof body, "01%c%s8%08X", device.letter, address, static_cast<uint32_t>(whole));
            break;
        case Kind::Float: {
            const float f = static_cast<float>(value);
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            std::snprintf(body, sizeof body, "01%c%s8%08X", device.letter, address, bits);
            break;
        }
        case Kind::Word:
            std::snprintf(body, sizeof body, "01%c%s4%04X", device.letter, address, static_cast<unsigned>(whole & 0xFFFF));
            break;
    }
    const int32_t length = BuildFrame(port, st, station, "WSB", body);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kMinReply});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, station, -1);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Combinet-Network Wireless PLC"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Device device = DeviceOf(drv::TypeText(m).c_str());
    const int32_t r = drv::ReadStep(
        port, kReplyRule, drv::PortReply(port),
        {.frame = port->requestFrame, .minLength = kMinReply, .clearInputFirst = true}, [&](uint8_t*, int32_t) {
            st->letter = device.letter;
            const bool bits = device.kind == Kind::Bit;
            // Two decimal digits carry the count: bit devices count bits, 16 a word.
            const int32_t count = bits ? m->readSize * 16 : m->readSize;
            if (count > 99) return -drv::RefuseTooLong(port, "Read Size", m->readSize, bits ? 6 : 99);
            char address[8];
            int32_t refusal = 0;
            const int64_t start = bits ? static_cast<int64_t>(m->startAddress & 0xFFFF) * 16 : m->startAddress & 0xFFFF;
            if (!PutAddress(port, address, sizeof address, start, refusal)) return -refusal;
            char body[32];
            std::snprintf(body, sizeof body, "%02d%c%s%02X", static_cast<int>(count), device.letter, address,
                          static_cast<uint8_t>(st->tns + 1));
            const int32_t length = BuildFrame(port, st, m->station, "RSB", body);
            if (length > 0) ++st->tns;
            return length;
        });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port, st, m->station, st->tns);
    if (checked != PROTOCOL_OK) return checked;
    StoreValues(port, device, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    int32_t word = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), word)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return Write(port, station, word, 0, value, extra1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    int32_t word = 0;
    int32_t bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return Write(port, station, word, bit, value, extra1);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(Combinet-Network Wireless PLC)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawMethodRow(dc, x, y, m, kColumns);
}
