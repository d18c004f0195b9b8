// DaeSung Fox-300 series controllers: one value per read method by a three-character command,
// setting writes of the TS and HS values. ASCII between STX and ETX, then the XOR of every byte
// before the check.
//
//   read   STX st st R X cmd cmd cmd ETX BCC
//   write  STX st st W X cmd cmd cmd v v v v flag ETX BCC     v: "%04X", flag '1': value x 10
//   reply  STX st st R|W D cmd cmd cmd [value(4) decimals(1) [two digits for TP0, HP0]] ETX BCC
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/ascii.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kNoWriteCommand = 33;
constexpr int32_t kMinFrame = 8;  // an ETX among the first seven bytes does not end a frame
constexpr int32_t kMinReadReply = 15, kMinWriteReply = 10;

struct PortState {
    int32_t command = 0;
    char commandText[4] = {};  // the command sent, for the reply check
};

// The command's code: 0 TP0, 1 HP0, 2..17 TS0..TSF, 18 TSG, 19..32 HS0..HSD; -1 for none.
// The first three characters count, compared without regard to case.
int32_t CommandOf(const char* text) {
    if (!text || std::strlen(text) < 3) return -1;
    const char a = plat::AsciiUpper(text[0]), b = plat::AsciiUpper(text[1]), c = plat::AsciiUpper(text[2]);
    if (a == 'T' && b == 'P' && c == '0') return 0;
    if (a == 'H' && b == 'P' && c == '0') return 1;
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (a == 'T' && b == 'S') {
        if (c == 'G') return 18;
        if (digit >= 0) return 2 + digit;
    }
    if (a == 'H' && b == 'S' && digit >= 0 && digit <= 0xD) return 19 + digit;
    return -1;
}

int32_t CommandCode(const char* text) {
    const int32_t code = CommandOf(text);
    return code < 0 ? 0 : code;  // any other read is sent as TP0
}

int32_t WriteCommandCode(const char* text) {
    const int32_t code = CommandOf(text);
    return code < 2 ? kNoWriteCommand : code;
}

// The command's three characters; TS0..TSF and HS0..HSD end in one upper-case hexadecimal digit.
void CommandText(int32_t code, char out[4]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (code == 0) std::memcpy(out, "TP0", 4);
    else if (code == 1) std::memcpy(out, "HP0", 4);
    else if (code == 18) std::memcpy(out, "TSG", 4);
    else {
        const bool ts = code < 18;
        out[0] = ts ? 'T' : 'H';
        out[1] = 'S';
        out[2] = kDigits[(ts ? code - 2 : code - 19) & 0x0F];
        out[3] = '\0';
    }
}

double HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int StationDigits(int32_t station) { return (station & 0xFF) % 100; }

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};

int32_t BuildRequest(uint8_t* frame, int32_t room, int32_t station, const char* command, bool write,
                     uint16_t value, bool tenths) {
    drv::FrameWriter f(frame, room);
    f.RawByte(kStx).Decimal(StationDigits(station), 2).Text(write ? "WX" : "RX").Text(command);
    if (write) f.Hex(value, 4).Hex(tenths ? 1 : 0, 1);
    return f.RawByte(kEtx).Xor8(0).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// kFrameComplete for the reply asked for, kDropFrame for another station, direction or command.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, bool read, const uint8_t* r,
                   int32_t count) {
    const int32_t need = read ? kMinReadReply : kMinWriteReply;
    if (count < need) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= %1d, Received Size = %1d", need, count);
        return PROTOCOL_REPLY_REJECTED;
    }
    // The station's two characters read as a decimal number (" 7" is 7).
    if (drv::ParseLongField(reinterpret_cast<const char*>(r) + 1, 2) != StationDigits(station)) return drv::kDropFrame;
    if (plat::AsciiUpper(r[3]) != (read ? 'R' : 'W') || plat::AsciiUpper(r[4]) != 'D') return drv::kDropFrame;
    for (int i = 0; i < 3; ++i) {
        if (plat::AsciiUpper(r[5 + i]) != plat::AsciiUpper(st.commandText[i])) return drv::kDropFrame;
    }
    const uint8_t computed = drv::XorBytes(r, count - 1);
    if (computed != r[count - 1]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", computed,
                             r[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

int32_t StoreValues(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t k) {
    double d = HexDigitValue(r[12]);
    if (d > 2) d = 0;
    char word[5] = {};
    std::memcpy(word, r + 8, 4);
    const double v = static_cast<int16_t>(HexToWord(word)) / std::pow(10.0, d);
    PokeWordDwordFloatFromDouble(port, k, v);
    if (st.command == 0 || st.command == 1) {
        // The two status digits of TP0 and HP0; an ETX in their place reads as 0.
        PokeWordDwordFloatFromDouble(port, k + 1, r[13] == kEtx ? 0 : HexDigitValue(r[13]));
        PokeWordDwordFloatFromDouble(port, k + 2, r[14] == kEtx ? 0 : HexDigitValue(r[14]));
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, const char* commandText, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->command = WriteCommandCode(commandText);
    if (st->command == kNoWriteCommand) {
        SetProtocolErrorText(port, "Write Command Error. Command = TS0 ~ TSF, TSG, HS0 ~ HSD");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The setting's four hexadecimal digits hold a number; one that is no number has none (it
    // went out as 0000).
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    CommandText(st->command, st->commandText);
    const bool tenths = extra2 == 1;
    const uint16_t field = drv::WrapToU16(tenths ? value * 10 : value);
    const int32_t length =
        BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, station, st->commandText, true, field, tenths);
    if (length < 0) return -length;
    // Answers of another station, direction or command are passed over and the write's timer
    // starts again.
    int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                   {.minLength = kMinFrame}, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* frame, int32_t count) {
                                       return CheckReply(port, *st, station, false, frame, count);
                                   });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DaeSung Fox-300 Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->command = CommandCode(drv::TypeText(method).c_str());
        CommandText(st->command, st->commandText);
        const int32_t length =
            BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, method->station, st->commandText, false, 0, false);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, kMinFrame);
    }
    // A reply of another station, direction or command is skipped and the time-out restarts.
    int32_t r = drv::CollectReplyUntil(port, kReplyRule, reply, kMinFrame, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* frame, int32_t count) {
        return CheckReply(port, *st, method->station, true, frame, count);
    });
    if (r != drv::kFrameComplete) return r;
    return StoreValues(port, *st, reply.area, method->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, extra1, static_cast<double>(value), extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, extra1, value, extra2);
}

namespace {
// The row's last cell is 54 units wide.
drv::ColumnLayout Layout() {
    drv::ColumnLayout l = drv::ColumnLayout::Standard();
    l.lastCellEnd = 58;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(DaeSung Fox-300 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
