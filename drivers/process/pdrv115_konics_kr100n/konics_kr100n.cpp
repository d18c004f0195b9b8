// Konics KR-100N recorders. Requests and replies share one frame:
//
//   82h  slave  command (low, high)  n  data (n ASCII bytes)  check
//
// the check being the byte sum of everything before it, its low seven bits. A reply carries the
// request's command plus 4000h; 7F7Fh is an error reply whose data begin with a four-digit code.
// Reads fetch values by command (some per channel); writes set them, and a write whose command is
// a read command reads and stores the answer where its second extra value says.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/hex_text.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStart = 0x82;
constexpr uint16_t kErrorReply = 0x7F7F;
constexpr uint16_t kReplyBit = 0x4000;
constexpr int32_t kHeader = 5;
constexpr int32_t kValueData = 6;  // data bytes every read answer but the text's carries
constexpr uint16_t kDefaultRead = 0x1101;
constexpr uint16_t kText = 0x1208;
constexpr uint16_t kResetCommand = 0x0000;
constexpr uint32_t kResetPauseMs = 3000;

struct PortState {
    uint16_t command = kDefaultRead;  // of the last frame sent
    bool readThroughWrite = false;
};

// The whole frame is its length byte plus the header and the check.
constexpr drv::FrameRule kReply{.end = drv::EndRule::LengthField(kHeader, 4, 1, true, 6)};
constexpr drv::FrameRule kWriteReply{.end = drv::EndRule::LengthField(kHeader, 4, 1, true, 6),
                                     .limitBeforeTimeout = true};

enum class Decode { Hex, Decimal3, Decimal2, Number, Text, HighLow, Bits };

struct ReadCommand {
    uint16_t command;
    bool channel;
    Decode decode;
};

constexpr ReadCommand kReads[] = {
    {0x1101, false, Decode::Hex},    {0x1102, false, Decode::Decimal3}, {0x1103, false, Decode::Decimal2},
    {0x1104, false, Decode::Hex},    {0x1105, false, Decode::Hex},      {0x1106, false, Decode::Hex},
    {0x1107, false, Decode::Hex},    {0x1201, true, Decode::Hex},       {0x1202, true, Decode::Number},
    {0x1203, true, Decode::Number},  {0x1204, true, Decode::Number},    {0x1205, true, Decode::Number},
    {0x1206, true, Decode::Number},  {0x1207, true, Decode::Hex},       {0x1208, true, Decode::Text},
    {0x1209, true, Decode::Hex},     {0x120A, true, Decode::Number},    {0x120B, true, Decode::Hex},
    {0x120C, true, Decode::Number},  {0x120D, true, Decode::Hex},       {0x1601, false, Decode::HighLow},
    {0x1602, false, Decode::Hex},    {0x1603, true, Decode::Number},    {0x1604, true, Decode::Number},
    {0x1605, true, Decode::Hex},     {0x1606, false, Decode::Bits},
};

const ReadCommand* FindRead(uint16_t command) {
    for (const ReadCommand& r : kReads) {
        if (r.command == command) return &r;
    }
    return nullptr;
}

// The command of a read method: four hexadecimal digits; a shorter text or a command the list
// does not hold reads 1101h.
const ReadCommand& ReadOf(const SCAN_METHOD_STRUCT& m) {
    const auto type = drv::TypeText(&m);
    const ReadCommand* r = std::strlen(type.c_str()) > 3 ? FindRead(HexToWord(type.c_str())) : nullptr;
    return r ? *r : kReads[0];
}

int32_t BuildFrame(uint8_t* frame, uint8_t slave, uint16_t command, const std::string& data) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStart).RawByte(slave).Word(command, drv::WordOrder::LowFirst).Byte(static_cast<uint32_t>(data.size()));
    f.Bytes(data.data(), static_cast<int32_t>(data.size()));
    uint32_t sum = 0;
    for (int32_t i = 0; i < f.Length(); ++i) sum += frame[i];
    f.RawByte(static_cast<uint8_t>(sum & 0x7F));
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

std::string Channel(int32_t channel) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", static_cast<int>(channel % 100));
    return text;
}

int32_t BuildRead(PortState& st, uint8_t* frame, uint8_t slave, const ReadCommand& read, int32_t channel) {
    st.command = read.command;
    return BuildFrame(frame, slave, read.command, read.channel ? Channel(channel) : std::string());
}

// The checks in their order; 1 when the frame is the answer to the command sent.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n) {
    if (a[0] != kStart) {
        SetProtocolErrorText(port, "Received STX Code Error. Need = 82h, Received = %02Xh", a[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t command = static_cast<uint16_t>(a[2] | (a[3] << 8));
    if (command == kErrorReply) {
        // The code is read from the data the frame holds, at most four digits.
        const int32_t digits = std::min(4, n - kHeader - 1);
        const std::string text(reinterpret_cast<const char*>(a + kHeader), static_cast<size_t>(std::max(0, digits)));
        const auto code = static_cast<int>(textnum::ReadDecimal(text.c_str()));
        const char* format = code == 1   ? "Command Type Error(7F7F) Received from KR-100. Error Code = %d"
                             : code == 2 ? "Data Type Error(7F7F) Received from KR-100. Error Code = %d"
                                         : "Received Error(7F7F) Code(Unknown) from KR-100. Error Code = %d";
        SetProtocolErrorText(port, format, code);
        return PROTOCOL_DRIVER_ERROR;
    }
    const auto need = static_cast<uint16_t>(st.command + kReplyBit);
    if (command != need) {
        SetProtocolErrorText(port, "Recevied Command does not Match. Need Command = %04Xh, Received Command = %04Xh",
                             need, command);
        return PROTOCOL_DRIVER_ERROR;
    }
    uint32_t sum = 0;
    for (int32_t i = 0; i < n - 1; ++i) sum += a[i];
    if ((sum & 0x7F) != a[n - 1]) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need = %02Xh, Received = %02Xh", sum & 0x7F, a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

double Decimal(const uint8_t* a, int32_t from, int32_t count) {
    return textnum::ReadDouble(std::string(reinterpret_cast<const char*>(a + from), static_cast<size_t>(count)).c_str());
}

void Store(LOCAL_PORT_STRUCT* port, int32_t cell, double value) {
    if (proc::CellInRange(cell)) PokeWordDwordFloatFromDouble(port, cell, value);
}

// Stores a checked answer from `base` on. The values sit at fixed places of six data bytes, so
// an answer with fewer is refused before anything is read past its data.
int32_t StoreReply(LOCAL_PORT_STRUCT* port, const ReadCommand& read, int32_t base, const uint8_t* a, int32_t n) {
    const int32_t data = n - kHeader - 1;
    if (read.decode == Decode::Text) {
        const std::string text = data > 1 ? std::string(reinterpret_cast<const char*>(a + 6), static_cast<size_t>(data - 1))
                                          : std::string();
        if (proc::CellInRange(base)) PokeString(port, base, text.c_str());
        return PROTOCOL_OK;
    }
    if (data < kValueData) return drv::RefuseSize(port, data, kValueData, PROTOCOL_DRIVER_ERROR);
    const char* digits = reinterpret_cast<const char*>(a);
    switch (read.decode) {
        case Decode::Hex: Store(port, base, HexToWord(digits + 7)); break;
        case Decode::Decimal3:
            Store(port, base, Decimal(a, 5, 2));
            Store(port, base + 1, Decimal(a, 7, 2));
            Store(port, base + 2, Decimal(a, 9, 2));
            break;
        case Decode::Decimal2:
            Store(port, base, Decimal(a, 7, 2));
            Store(port, base + 1, Decimal(a, 9, 2));
            break;
        case Decode::Number: Store(port, base, Decimal(a, 5, 6)); break;
        case Decode::HighLow: Store(port, base, HexToByte(digits + 5) * 256.0 + HexToByte(digits + 9)); break;
        case Decode::Bits: {
            int bits = 0;
            for (int i = 0; i < 6; ++i) {
                if (a[5 + i] == '1') bits |= 1 << i;
            }
            Store(port, base, bits);
            break;
        }
        case Decode::Text: break;
    }
    return PROTOCOL_OK;
}

// The data of a write command; false for a command the recorder does not take (refusal text
// set), a result in `result` for a value its field cannot carry.
bool WriteData(LOCAL_PORT_STRUCT* port, uint16_t command, const char* extra1, int32_t channel, double value,
               uint16_t decimals, std::string& data, int32_t& result) {
    char text[64];
    const uint32_t whole = drv::WrapToU32(value);
    result = PROTOCOL_DRIVER_ERROR;
    // Two decimal digits per byte of the value; a byte past 99 would widen its group and move the
    // groups after it.
    const auto groups = [&](std::initializer_list<uint32_t> bytes) {
        data.clear();
        for (uint32_t b : bytes) {
            if (b > 99) {
                proc::RefuseValueField(port, value, kValueData, PROTOCOL_DRIVER_ERROR);
                return false;
            }
            std::snprintf(text, sizeof text, "%02u", b);
            data += text;
        }
        return true;
    };
    // The fields of a whole number: a value that is no finite number has none.
    const auto hasDigits = [&] {
        if (std::isfinite(value)) return true;
        proc::RefuseValueField(port, value, kValueData, PROTOCOL_DRIVER_ERROR);
        return false;
    };
    switch (command) {
        case 0x0101: case 0x0104: case 0x0105: case 0x0106: case 0x0107:
            if (!hasDigits()) return false;
            std::snprintf(text, sizeof text, "%06X", whole & 0xFF);
            data = text;
            return true;
        case 0x0102: return hasDigits() && groups({(whole >> 16) & 0xFF, (whole >> 8) & 0xFF, whole & 0xFF});
        case 0x0103: return hasDigits() && groups({0, (whole >> 8) & 0xFF, whole & 0xFF});
        case 0x0201: case 0x0207: case 0x0209: case 0x020B: case 0x020D:
            if (!hasDigits()) return false;
            std::snprintf(text, sizeof text, "%06X", whole & 0xFF);
            data = Channel(channel) + text;
            return true;
        case 0x0202: case 0x0203: case 0x0204: case 0x0205: case 0x0206: case 0x020A: case 0x020C: {
            const int places = decimals == 0 ? 1 : decimals > 3 ? 3 : decimals;
            const int n = std::isfinite(value) ? std::snprintf(text, sizeof text, "%0*.*f", kValueData, places, value) : -1;
            if (n < 0 || n > kValueData) {
                proc::RefuseValueField(port, value, kValueData, PROTOCOL_DRIVER_ERROR);
                return false;
            }
            data = Channel(channel) + text;
            return true;
        }
        case 0x0208: {
            const char* dot = std::strchr(extra1, '.');
            if (!dot || std::strlen(dot + 1) < 5) {
                SetProtocolErrorText(port, "Write Tag Character Parameter Input Error. Extra1 = 0208.xxxxx, xxxxx = "
                                           "Character Parameter.");
                return false;
            }
            data = Channel(channel) + "0" + std::string(dot + 1, 5);
            return true;
        }
        case 0x0501: case 0x0502: case 0x0503: data = value == 0.0 ? "000000" : "000001"; return true;
        case kResetCommand: data.clear(); return true;
        default:
            SetProtocolErrorText(port, "Write Command Number Error.\nCommand No = 0101 ~ 0107, 0201 ~ 020D, 1101 ~ 1107, "
                                       "1201 ~ 120D, 0000");
            return false;
    }
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The channel: the whole address's digits read as decimal, modulo 100 in its two digits.
    int32_t channel = 0;
    const bool decimal = drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), channel);
    const auto slave = static_cast<uint8_t>(station);
    st->readThroughWrite = false;
    std::string text = extra1 ? extra1 : "";
    if (text.size() == 3) text = "0" + text;
    const uint16_t command = text.size() >= 4 ? HexToWord(text.c_str()) : 0xFFFF;
    const ReadCommand* read = text.size() >= 4 ? FindRead(command) : nullptr;
    // Only a channel command looks at the address; a digit A-F there would pick another channel.
    const bool channelCommand = read ? read->channel : command >= 0x0201 && command <= 0x020D;
    if (channelCommand && !decimal) return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    int32_t length = 0;
    if (read) {
        st->readThroughWrite = true;
        length = BuildRead(*st, port->requestFrame, slave, *read, channel);
    } else {
        std::string data;
        int32_t result = PROTOCOL_DRIVER_ERROR;
        // A text of two characters or fewer names no command.
        if (!WriteData(port, text.size() >= 4 ? command : 0xFFFF, text.c_str(), channel, value, extra2, data, result)) {
            return result;
        }
        st->command = command;
        length = BuildFrame(port->requestFrame, slave, command, data);
    }
    if (length < 0) return -length;
    const drv::ReplyState reply = drv::PortReply(port);
    drv::SendFrame(port, port->requestFrame, length, true);
    // The recorder takes three seconds over a reset before it answers.
    if (!read && command == kResetCommand) plat::SleepMs(kResetPauseMs);
    int32_t r = drv::AwaitReply(port, kWriteReply, reply, {.minLength = kHeader});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count);
    if (r != PROTOCOL_OK || !read) return r;
    return StoreReply(port, *read, extra2, reply.area, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KR-100N Recorder"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const ReadCommand& read = ReadOf(*m);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, kReply, reply,
                              {.frame = port->requestFrame, .minLength = kHeader, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t) {
                                  return BuildRead(*st, frame, static_cast<uint8_t>(m->station), read,
                                                   static_cast<uint8_t>(m->startAddress));
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    return StoreReply(port, read, m->bufferAddress, reply.area, *reply.count);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Slave ID,", "Read Command,", "Read Channel,", "buf address,",
                                            "read size(KR-100N Recorder(konics))"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
