// Toshiba EX100 through its computer link on a serial line: DR reads of registers and the
// status texts (ER, ST, IR, SR, TR), DW writes of registers (a bit of a DB, TB or CB word by
// reading the word, changing the bit and writing it back) and the EC command.
//
//   read     (A01DR0100,05&D8) CR        D registers 100 to 104 of station 1
//   write    (A01DW0250,1,04D2&..) CR    one register, four hexadecimal digits
//   reply    (A01DR 0001 0002 ... &sum) CR, or CE / EE and an error number
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/toshiba_computer_link.h"

namespace {

// How a type text names its register on the wire.
enum class Form : uint8_t {
    Status,      // the type's two letters, no register (CE, EE, ER, ST, EC, IR, SR, TR)
    TwoLetters,  // RW, XW, YW, ZW: both letters and the register "%02d"
    Data,        // DW, DB, D: the register "%04d"
    Letter3,     // TW, CW, TB, CB, T, C: the first letter and the register "%03d"
    LetterHex,   // R, X, Y, Z: the letter and the register in hexadecimal
    Refused,
};

struct MemoryType {
    const char* name;
    Form form;
    bool writable;
    bool bitOfWord;    // DB, TB, CB: a write changes one bit of the word
    bool decimalWrite; // the write address is the decimal number its hexadecimal digits spell
};

// Two-letter names are compared first, then the one-letter names; the leading characters of the
// text are compared exactly.
constexpr MemoryType kTwoLetterTypes[] = {
    {"CE", Form::Status, false, false, false},    {"EE", Form::Status, false, false, false},
    {"ER", Form::Status, false, false, false},    {"ST", Form::Status, false, false, false},
    {"EC", Form::Status, true, false, false},     {"IR", Form::Status, false, false, false},
    {"SR", Form::Status, false, false, false},    {"TR", Form::Status, false, false, false},
    {"RW", Form::TwoLetters, true, false, true},  {"XW", Form::TwoLetters, true, false, true},
    {"YW", Form::TwoLetters, true, false, true},  {"ZW", Form::TwoLetters, true, false, true},
    {"DW", Form::Data, true, false, true},        {"DB", Form::Data, true, true, false},
    {"TW", Form::Letter3, true, false, true},     {"CW", Form::Letter3, true, false, true},
    {"TB", Form::Letter3, true, true, false},     {"CB", Form::Letter3, true, true, false},
};
constexpr MemoryType kOneLetterTypes[] = {
    {"R", Form::LetterHex, true, false, false}, {"X", Form::LetterHex, true, false, false},
    {"Y", Form::LetterHex, true, false, false}, {"Z", Form::LetterHex, true, false, false},
    {"D", Form::Data, true, false, true},       {"T", Form::Letter3, true, false, true},
    {"C", Form::Letter3, true, false, true},
};
constexpr MemoryType kUnknown{"", Form::Refused, false, false, false};

const MemoryType& TypeOf(const char* text) {
    const size_t length = text ? std::strlen(text) : 0;
    if (length >= 2) {
        for (const MemoryType& t : kTwoLetterTypes) {
            if (std::strncmp(text, t.name, 2) == 0) return t;
        }
    } else if (length == 1) {
        for (const MemoryType& t : kOneLetterTypes) {
            if (text[0] == t.name[0]) return t;
        }
    }
    return kUnknown;
}

constexpr const char* kUnknownReadType =
    "Unknown Memory Type Error.\nSupported Memory Type = DW, D, DB, RW, R, XW, X, YW, Y, ZW, Z, TW, T, TB, CW, C, "
    "CB, ER, ST, IR, SR, TR.";
constexpr const char* kUnknownWriteType =
    "Write Memory Type Error.\nWritable Memory = DW, D, DB, RW, R, XW, X, YW, Y, ZW, Z, TW, T, TB, CW, C, CB, EC.";
constexpr int32_t kWriteStations = 16;

// The largest register a form's decimal digits carry; the hexadecimal form has no fixed width.
int32_t RegisterLimit(Form form) {
    switch (form) {
        case Form::TwoLetters: return 99;
        case Form::Data: return 9999;
        case Form::Letter3: return 999;
        default: return 0x7FFFFFFF;
    }
}

// "DR" or "DW" and the register's name; false (with the port's failure text, nothing written)
// for a register its digits cannot carry.
bool PutRegister(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, const char* verb, const MemoryType& t,
                 const char* text, int32_t reg) {
    if (!toshiba::RegisterFits(port, reg, RegisterLimit(t.form))) return false;
    char name[32] = "";
    switch (t.form) {
        case Form::TwoLetters: std::snprintf(name, sizeof name, "%c%c%02d", text[0], text[1], reg); break;
        case Form::Data: std::snprintf(name, sizeof name, "%04d", reg); break;
        case Form::Letter3: std::snprintf(name, sizeof name, "%c%03d", text[0], reg); break;
        case Form::LetterHex: std::snprintf(name, sizeof name, "%c%X", text[0], static_cast<unsigned>(reg)); break;
        case Form::Status: case Form::Refused: break;
    }
    f.Text(verb).Text(name);
    return true;
}

// A read request: the status command, or DR, the register and the count. Its length, or minus
// the refusal.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, uint8_t* frame, int32_t room, int32_t station, const char* text,
                         int32_t reg, int32_t count) {
    const MemoryType& t = TypeOf(text);
    if (t.form == Form::Refused) {
        SetProtocolErrorMessage(port, kUnknownReadType);
        return -PROTOCOL_DRIVER_ERROR;
    }
    // A station of three digits would shift every field after it; the device would take the
    // text for another station's or refuse it.
    if (station > 99) {
        SetProtocolErrorMessage(port, "PLC Station Number Range Error.\n Station Number = 0 ~ 99.");
        return -PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(frame, room);
    f.Text("(A").Decimal(station, 2);
    if (t.form == Form::Status) {
        f.Bytes(text, 2);
    } else {
        if (!PutRegister(port, f, "DR", t, text, reg)) return -PROTOCOL_BAD_ADDRESS;
        f.Text(",").Decimal(count, 2);
    }
    return toshiba::FinishLinkFrame(f);
}

// The checks of a complete reply: start and sum, the device's own error, then the echo of the
// request's first six characters. 1, 1000 (no text) or 2006.
int32_t CheckReply(LOCAL_PORT_STRUCT* port) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    char sum[3];
    std::snprintf(sum, sizeof sum, "%02X", drv::Checksum8Range(a, 0, n - 4));
    if (a[0] != '(' || a[n - 4] != sum[0] || a[n - 3] != sum[1]) return PROTOCOL_CODE_BAD;
    if ((a[4] == 'C' || a[4] == 'E') && a[5] == 'E') {
        const int32_t digits = std::clamp(n - 4 - 6, 0, 2);  // the number stands before the sum
        return toshiba::ReportLinkError(port, a[4] == 'E', static_cast<int32_t>(drv::ParseLongField(a + 6, digits)));
    }
    if (std::memcmp(a, port->requestFrame, 6) != 0) return PROTOCOL_CODE_BAD;
    return PROTOCOL_OK;
}

// One field of a reply's data: its offset, its width and how it reads.
struct Field {
    int8_t at;
    int8_t width;
    bool decimal;
};

// The values of a good read reply by its command, from bufferAddress on. The data run from
// position 6 up to the "&"; a reply too short for its fields is refused before anything is stored.
int32_t StoreReply(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m) {
    static constexpr Field kEr[] = {{6, 2, false}};
    static constexpr Field kSt[] = {{6, 4, false}};
    static constexpr Field kIr[] = {{8, 2, true}, {10, 4, false}, {14, 3, true}, {18, 3, true}};
    static constexpr Field kSr[] = {{6, 4, false},  {10, 4, false}, {14, 4, false}, {18, 2, false},
                                    {20, 2, false}, {22, 2, false}, {24, 2, false}};
    static constexpr Field kTr[] = {{10, 4, false}, {14, 4, false}, {18, 4, false}, {22, 4, false}, {26, 4, false}};
    const char* a = port->replyBuffer;
    const int32_t dataEnd = port->receivedCount - 5;

    const Field* fields = nullptr;
    int32_t count = 0;
    auto pick = [&](const Field* f, int32_t c) {
        fields = f;
        count = c;
    };
    if (std::strncmp(a + 4, "ER", 2) == 0) pick(kEr, 1);
    else if (std::strncmp(a + 4, "ST", 2) == 0) pick(kSt, 1);
    else if (std::strncmp(a + 4, "IR", 2) == 0) pick(kIr, 4);
    else if (std::strncmp(a + 4, "SR", 2) == 0) pick(kSr, 7);
    else if (std::strncmp(a + 4, "TR", 2) == 0) pick(kTr, 5);

    const int32_t need = fields ? fields[count - 1].at + fields[count - 1].width : 6 + 4 * m->readSize;
    if (dataEnd < need) return drv::RefuseSize(port, dataEnd + 5, need + 5);
    const int32_t base = m->bufferAddress;
    if (!fields) {
        for (int32_t k = 0; k < m->readSize; ++k) PokeValueFromInt64(port, m, base + k, HexToWord(a + 6 + 4 * k));
        return PROTOCOL_OK;
    }
    for (int32_t k = 0; k < count; ++k) {
        const Field& f = fields[k];
        int64_t v = 0;
        if (f.decimal) v = drv::ParseLongField(a + f.at, f.width);
        else v = f.width == 2 ? HexToByte(a + f.at) : HexToWord(a + f.at);
        PokeValueFromInt64(port, m, base + k, v);
    }
    return PROTOCOL_OK;
}

// Sends the request in the transmit area and waits in the call for its reply against the write
// time-out; then the reply checks.
int32_t WriteExchange(LOCAL_PORT_STRUCT* port, int32_t length) {
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, toshiba::LinkReplyRule(), drv::PortReply(port));
    return r == drv::kFrameComplete ? CheckReply(port) : r;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, double value, const char* text) {
    if (station < 0 || station >= kWriteStations) {
        SetProtocolErrorMessage(port, "PLC Station Number Range Error.\n Station Number = 0 ~ 15.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const MemoryType& t = TypeOf(text);
    if (!t.writable) {
        SetProtocolErrorMessage(port, kUnknownWriteType);
        return PROTOCOL_DRIVER_ERROR;
    }
    // The register the operator typed is the address's hexadecimal digits read as decimal (0250h
    // is register 250); with a letter among them it names no register, so it is refused.
    int32_t reg = static_cast<int32_t>(address);
    int32_t bit = 0;
    if ((t.decimalWrite && !drv::HexDigitsAsDecimal(address, reg)) ||
        (t.bitOfWord && !drv::SplitBitAddress(address, reg, bit))) {
        return drv::RefuseNotDecimalAddress(port, address);
    }
    // A register takes the value's low 16 bits and the status command its digits, which a NaN or
    // an infinity has not; a bit of a word only tests the value against 0.
    if ((!t.bitOfWord || t.form == Form::Status) && !std::isfinite(value)) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    CallPlcDeviceClear(&port->device);

    uint16_t data = drv::WrapToU16(value);
    if (t.bitOfWord) {
        drv::FrameWriter read(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        read.Text("(A").Decimal(station, 2);
        if (!PutRegister(port, read, "DR", t, text, reg)) return PROTOCOL_BAD_ADDRESS;
        read.Text(",01");
        int32_t r = WriteExchange(port, toshiba::FinishLinkFrame(read));
        if (r != PROTOCOL_OK) return r;
        if (port->receivedCount - 5 < 10) return drv::RefuseSize(port, port->receivedCount, 15);
        const uint16_t word = HexToWord(port->replyBuffer + 6);
        const uint16_t mask = static_cast<uint16_t>(1u << bit);
        // Bit 15 of a timer word is written back as it was read.
        if (t.name[0] == 'T' && bit == 15) data = word;
        else data = value != 0 ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
    }

    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.Text("(A").Decimal(station, 2);
    if (t.form == Form::Status) {
        char command[24];
        std::snprintf(command, sizeof command, "EC%02d", drv::WrapToI32(value));
        f.Text(command);
    } else {
        if (!PutRegister(port, f, "DW", t, text, reg)) return PROTOCOL_BAD_ADDRESS;
        f.Text(",1,").Hex(data, 4);
    }
    return WriteExchange(port, toshiba::FinishLinkFrame(f));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TOSHIBA EX100"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return AllocDriverState(port, 1) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (TOSHIBA EX100 PLC)");
}

// The start address is shown in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 10, 17, 26, 36}, drv::StartAddressForm::Decimal});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!port || !port->driverState || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        // The device answers at most 32 registers; the method keeps the size it was read with.
        if (m->readSize < 1) drv::StoreMethodField(m->readSize, 1);
        if (m->readSize > 32) drv::StoreMethodField(m->readSize, 32);
    }
    int32_t r = drv::ReadStep(port, toshiba::LinkReplyRule(), drv::PortReply(port),
                              {.frame = port->requestFrame, .clearInputFirst = true},
                              [&](uint8_t* frame, int32_t room) {
                                  return BuildReadRequest(port, frame, room, m->station, drv::TypeText(m).c_str(),
                                                          m->startAddress, m->readSize);
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port);
    return r == PROTOCOL_OK ? StoreReply(port, m) : r;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    if (!port || !port->driverState) return PROTOCOL_BAD_COMMAND;
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value, extra1 ? extra1 : "");
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressText) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, addressText);
}
