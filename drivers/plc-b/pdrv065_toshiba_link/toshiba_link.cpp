// Toshiba T2, T3 and T3H controllers through their ASCII computer link, on a serial, TCP or UDP
// port alike: the frames are the same on every device kind.
//
//   request   "(" "A" station(2 digits) command text "&" sum(2 hex digits) ")" CR
//   read      DR<register>,<count>       reply: DR and 4 hex digits per word (C and T: then 2
//                                        status digits per word)
//   write     DW<register>,<1|2>,<values> reply: 15 characters
//   error     CE or EE in place of the command, and a two-digit error number
// The sum is the 8-bit sum of every character from "(" through "&".
//
// The first letter of a type text names the device, the second the access: D a 32-bit integer
// over two registers, F a float over two registers, W (writes) a whole register; bit writes name
// the bit on the devices that have a bit form and read, change and write back the register on
// the others.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/toshiba_computer_link.h"

namespace {

enum Kind : int32_t { kX, kY, kL, kW, kF, kR, kS, kC, kT, kD, kOther, kNone };
enum Mode : int32_t { kBit, kInt32, kFloat, kWord };

// The request just sent: what its reply carries.
struct Shape {
    Kind kind = kD;
    Mode mode = kWord;
    int32_t wordCount = 1;
};

struct PortState {
    Shape shape;
    uint16_t lastWord = 0;
};

constexpr const char* kCommandText =
    "Write Command Input Error. Write Command = X, I, Y, O, L, W, Z, F, R, S, C, T, D...";

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Kind KindOf(const char* text) {
    switch (Upper(text[0])) {
        case 'X': case 'I': return kX;
        case 'Y': case 'O': return kY;
        case 'L': return kL;
        case 'W': case 'Z': return kW;
        case 'F': return kF;
        case 'R': return kR;
        case 'S': return kS;
        case 'C': return kC;
        case 'T': return kT;
        case 'D': return kD;
        case '\0': return kNone;
        default: return kOther;
    }
}

bool BitAddressable(Kind k) { return k == kX || k == kY || k == kL || k == kW || k == kR || k == kS; }
bool HasStatus(Kind k) { return k == kC || k == kT; }

// The second letter: D and F name the pair forms, W (writes) a whole register.
Mode ModeOf(const char* text, Mode otherwise) {
    if (text[0] == '\0') return otherwise;
    switch (Upper(text[1])) {
        case 'D': return kInt32;
        case 'F': return kFloat;
        case 'W': return otherwise == kBit ? kWord : otherwise;
        default: return otherwise;
    }
}

// The register's name: "XW0010", "D0100", the whole text of another letter followed by the
// number; in bit mode "Y0054" (register 5, bit 4). A number its digits cannot carry is refused.
int32_t PutRegister(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, const Shape& s, const char* text, int32_t reg,
                    int32_t bit) {
    static const char* const kWordForms[] = {"XW", "YW", "LW", "W", "F", "RW", "SW", "C", "T", "D"};
    static const char kBitForms[] = {'X', 'Y', 'L', 'Z', 0, 'R', 'S'};
    const bool bitForm = s.mode == kBit && BitAddressable(s.kind);
    if (!toshiba::RegisterFits(port, reg, bitForm ? 999 : 9999)) return PROTOCOL_BAD_ADDRESS;
    if (bitForm) {
        f.RawByte(static_cast<uint8_t>(kBitForms[s.kind])).Decimal(reg, 3).Hex(static_cast<uint32_t>(bit), 1);
    } else {
        f.Text(s.kind == kOther ? text : kWordForms[s.kind]).Decimal(reg, 4);
    }
    return PROTOCOL_OK;
}

// "(A" and the station; a station its two digits cannot carry is refused.
int32_t BeginFrame(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, int32_t station, int32_t limit, const char* command) {
    if (station < 0 || station > limit) {
        SetProtocolErrorText(port, "PLC Station Number Range Error.\n Station Number = 0 ~ %d.", limit);
        return PROTOCOL_DRIVER_ERROR;
    }
    f.Text("(A").Decimal(station, 2).Text(command);
    return PROTOCOL_OK;
}

// The read request of a type text (BuildReadRequest); its length, or minus a refusal.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const char* text, int32_t start,
                         int32_t readSize) {
    Shape s;
    s.kind = KindOf(text);
    if (s.kind == kNone) s.kind = kD;
    s.mode = ModeOf(text, kWord);
    int32_t words = readSize == 0 ? 1 : readSize;
    if (s.mode == kInt32 || s.mode == kFloat) words *= 2;
    s.wordCount = words < 1 ? 1 : (words > 32 ? 32 : words);

    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    int32_t r = BeginFrame(port, f, station, 99, "DR");
    if (r == PROTOCOL_OK) r = PutRegister(port, f, s, text, start, 0);
    if (r != PROTOCOL_OK) return -r;
    f.Text(",").Decimal(s.wordCount, 2);
    st->shape = s;
    return toshiba::FinishLinkFrame(f);
}

// The checks of a complete frame in order (read or write form); the first failure sets its text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, bool readForm) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    const auto* request = reinterpret_cast<const char*>(port->requestFrame);
    if (a[0] != '(') {
        SetProtocolErrorText(port, "Received Start Code Error. Need = %02X, Received = %02X", 0x28,
                             static_cast<uint8_t>(a[0]));
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = drv::Checksum8Range(a, 0, n - 4);
    const uint8_t received = HexToByte(a + n - 4);
    if (sum != received) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need = %02X, Received = %02X", sum, received);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (n >= 8 && (std::strncmp(a + 4, "CE", 2) == 0 || std::strncmp(a + 4, "EE", 2) == 0)) {
        return toshiba::ReportLinkError(port, a[4] == 'E', static_cast<int32_t>(drv::ParseLongField(a + 6, 2)));
    }
    if (readForm && std::memcmp(a + 1, request + 1, 5) != 0) {
        SetProtocolErrorText(port, "Received Data Type Code Error. Need = %c%c%c%c%c, Received = %c%c%c%c%c",
                             request[1], request[2], request[3], request[4], request[5], a[1], a[2], a[3], a[4], a[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!readForm && std::memcmp(a + 1, request + 1, 3) != 0) {
        SetProtocolErrorText(port, "Received Data Type Code Error. Need = %c%c%c, Received = %c%c%c", request[1],
                             request[2], request[3], a[1], a[2], a[3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t need = readForm ? 11 + (HasStatus(st->shape.kind) ? 6 : 4) * st->shape.wordCount : 15;
    if (n != need) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size = %d, Received Size = %d", need, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The values of a good read reply from its seventh character; then, for C and T when the
// method's sixth field asks, the status of every word.
void StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const char* p = port->replyBuffer + 6;
    const Shape& s = st->shape;
    int32_t cell = m->bufferAddress;
    if (s.mode == kInt32 || s.mode == kFloat) {
        for (int32_t i = 0; i < s.wordCount / 2; ++i, p += 8) {
            const uint32_t bits = uint32_t{HexToWord(p + 4)} << 16 | HexToWord(p);
            if (s.mode == kInt32) {
                PokeValueFromInt64(port, m, cell++, bits);
            } else {
                float f;
                std::memcpy(&f, &bits, sizeof f);
                PokeValueFromDouble(port, m, cell++, f);
            }
        }
    } else {
        for (int32_t i = 0; i < s.wordCount; ++i, p += 4) PokeValueFromInt64(port, m, cell++, HexToWord(p));
    }
    if (!HasStatus(s.kind) || m->extraParam[0] == 0) return;
    p = port->replyBuffer + 6 + 4 * s.wordCount;
    for (int32_t i = 0; i < s.wordCount; ++i, p += 2) PokeValueFromInt64(port, m, cell++, HexToByte(p));
}

// Waits in the call for the answer to the request in the transmit area, against the write
// time-out.
int32_t Await(LOCAL_PORT_STRUCT* port, int32_t length) {
    if (length < 0) return -length;
    return drv::Exchange(port, port->requestFrame, length, toshiba::LinkReplyRule(), drv::PortReply(port),
                         {.clearInputFirst = true});
}

int32_t ReadWordForBitWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int32_t reg,
                            const char* extra1) {
    const char keyword[2] = {extra1[0], '\0'};
    int32_t r = Await(port, BuildReadRequest(port, st, station, keyword, reg, 1));
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, true);
    if (r != PROTOCOL_OK) return r;
    st->lastWord = HexToWord(port->replyBuffer + 6);
    return PROTOCOL_OK;
}

// BuildWriteRequest, sent, and its answer awaited.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const Shape& s, int32_t reg,
                         int32_t bit, double value, const char* extra1) {
    // Words and 32-bit integers are digits of the value's integer, which a NaN or an infinity has
    // not; a float carries the single's bits.
    if (s.mode != kFloat && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    int32_t r = BeginFrame(port, f, station, 15, "DW");
    if (r == PROTOCOL_OK) r = PutRegister(port, f, s, extra1, reg, bit);
    if (r != PROTOCOL_OK) return r;
    const bool pair = s.mode == kInt32 || s.mode == kFloat;
    f.Text(pair ? ",2," : ",1,");
    if (pair) {
        uint32_t bits = drv::WrapToU32(value);
        if (s.mode == kFloat) {
            const float single = static_cast<float>(value);
            std::memcpy(&bits, &single, sizeof bits);
        }
        f.Hex(bits & 0xFFFF, 4).Text(",").Hex(bits >> 16, 4);
    } else {
        f.Hex(drv::WrapToU16(value), 4);
    }
    if (HasStatus(s.kind)) f.Text(pair ? ",00,00" : ",00");
    st->shape = s;
    r = Await(port, toshiba::FinishLinkFrame(f));
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, false);
}

int32_t RefuseCommand(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, kCommandText);
    return PROTOCOL_DRIVER_ERROR;
}

const char* Text(const char* extra1) { return extra1 ? extra1 : ""; }

const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TOSHIBA T2/T3 Ethernet/Serial"); }

// The option text's one field is read and has no effect: the driver has no options.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"ID,", "Read DataType,", "Read Address,", "Buf address,",
                                            "Read size(TOSHABA T2/T3/T3H Ethernet/Serial)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // One row in the captions' own cells: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    int32_t r = drv::ReadStep(port, toshiba::LinkReplyRule(), drv::PortReply(port),
                              {.frame = port->requestFrame, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) {
                                  return BuildReadRequest(port, st, m->station, drv::TypeText(m).c_str(),
                                                          m->startAddress, m->readSize);
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, true);
    if (r != PROTOCOL_OK) return r;
    StoreReadValues(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    if (text[0] == '\0') return RefuseCommand(port);
    const Shape s{KindOf(text), ModeOf(text, kWord), 1};
    int32_t reg = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), reg)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, st, station, s, reg, 0, value, text);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    if (text[0] == '\0') return RefuseCommand(port);
    Shape s{KindOf(text), ModeOf(text, kBit), 1};
    int32_t reg = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), reg, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (s.mode != kBit || BitAddressable(s.kind)) return WriteTransaction(port, st, station, s, reg, bit, value, text);

    // No bit form on the wire: read the register, change the bit, write the register back.
    int32_t r = ReadWordForBitWrite(port, st, station, reg, text);
    if (r != PROTOCOL_OK) return r;
    s.mode = kWord;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const uint16_t word = value ? static_cast<uint16_t>(st->lastWord | mask) : static_cast<uint16_t>(st->lastWord & ~mask);
    return WriteTransaction(port, st, station, s, reg, 0, word, text);
}
