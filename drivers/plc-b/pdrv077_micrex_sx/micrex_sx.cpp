// Fuji MICREX-SX controllers through the SX loader protocol, over Ethernet or, by option, over a
// serial line. One request frame, one reply frame of the same layout: the reply carries a status
// byte where the request carries FFh, echoes the request header and, for memory commands,
// repeats the memory type, start address and size.
//
//   Ethernet  FB 80 80 00 | FF conn (FE-st) 00 11 00 00 00 00 00 | cmd mode 00 01 | N(LE) |
//             type addr(3, LE) count(LE) [data]                    (N = bytes after N)
//   serial    5A L(LE) | the Ethernet frame from its fifth byte | LRC   (L = bytes after L)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kReceiveLimit = 3000;
constexpr int32_t kBitReadLimit = 1024;

// What a keyword selects.
struct Selection {
    int32_t controlKind = 0;   // 0 memory command; 1 start, 2 initialise, 3 stop, 4 reset
    uint16_t accessUnit = 1;   // 0 bit, 1 word, 2 double word
    uint8_t memoryType = 0x02; // memory type code, or the mode byte of an operation command
};

struct PortState {
    bool serial = false;
    Selection sel;
    uint16_t wordCount = 0;
    uint32_t startAddress = 0;
    drv::ReplyBuffer<kReceiveLimit> reply;
};

// ---- Keywords ----------------------------------------------------------------------------------

enum Use : uint8_t { kRead = 1, kWordWrite = 2, kBitWrite = 4 };

struct Row {
    const char* text;
    int32_t controlKind;
    uint16_t accessUnit;
    uint8_t code;
    bool memoryArea;  // M: the number after the letters picks the memory type
    uint8_t uses;
};

constexpr uint8_t kAll = kRead | kWordWrite | kBitWrite;
constexpr uint8_t kWrites = kWordWrite | kBitWrite;
constexpr Row kRows[] = {
    {"IW", 0, 1, 0x00, false, kAll},        {"ID", 0, 2, 0x00, false, kAll},
    {"QW", 0, 1, 0x00, false, kAll},        {"QD", 0, 2, 0x00, false, kAll},
    {"MW", 0, 1, 0x02, true, kAll},         {"MD", 0, 2, 0x02, true, kAll},
    {"START", 1, 1, 0x00, false, kWrites},  {"INIT", 2, 1, 0x01, false, kWrites},
    {"STOP", 3, 1, 0x02, false, kWrites},   {"RESET", 4, 1, 0x03, false, kWrites},
    {"1START", 1, 1, 0x04, false, kWrites}, {"1INIT", 2, 1, 0x05, false, kWrites},
    {"1STOP", 3, 1, 0x06, false, kWrites},  {"1RESET", 4, 1, 0x07, false, kWrites},
    {"IX", 0, 0, 0x00, false, kBitWrite},   {"QX", 0, 0, 0x00, false, kBitWrite},
    {"MX", 0, 0, 0x02, true, kBitWrite},
};

// The memory type an area keyword's suffix picks: a "." with a field after it gives FFh; else an
// M keyword's number 3 gives 04h, 10 gives 08h, any other 02h; I and Q keep 00h.
uint8_t AreaSuffixCode(const char* text, const Row& row) {
    if (text[2] == '\0') return row.code;
    CommaBlockString fields(text);
    fields.SetSeparator('.');
    char skipped[48];
    fields.GetToken(skipped, sizeof skipped);
    if (!fields.IsEnd()) return 0xFF;
    if (!row.memoryArea) return row.code;
    const int number = std::atoi(text + 2);
    return number == 3 ? 0x04 : number == 10 ? 0x08 : 0x02;
}

// The selection of a text for one use; false when no row allowed for that use matches (a read
// then takes the defaults: words of memory type 02h).
bool ParseKeyword(const char* text, Use use, Selection& sel) {
    sel = Selection{};
    for (const Row& row : kRows) {
        if (!(row.uses & use) || strncasecmp(text, row.text, std::strlen(row.text)) != 0) continue;
        sel.controlKind = row.controlKind;
        sel.accessUnit = row.accessUnit;
        sel.memoryType = row.controlKind ? row.code : AreaSuffixCode(text, row);
        return true;
    }
    return false;
}

// ---- Frames ------------------------------------------------------------------------------------

// The request of the state's selection: a read (command 00h), a write with its data (01h) or an
// operation command (04h). Its length.
int32_t BuildLoaderFrame(const PortState* st, uint8_t* tx, uint16_t station, bool write, uint32_t data) {
    const Selection& s = st->sel;
    const bool memory = s.controlKind == 0;
    const int dataBytes = memory && write ? (s.accessUnit == 2 ? 4 : 2) : 0;
    uint8_t e[32] = {0xFB, 0x80, 0x80, 0x00, 0xFF};
    e[5] = station == 0 ? 0x7A : (station & 0x100) ? 0x7B : 0x7D;
    e[6] = station == 0 ? 0x00 : static_cast<uint8_t>(0xFE - station);
    e[8] = 0x11;
    e[14] = memory ? (write ? 0x01 : 0x00) : 0x04;
    e[15] = memory ? 0x00 : s.memoryType;
    e[17] = 0x01;
    const int n = memory ? 26 + dataBytes : 20;
    drv::PutLittleEndianWord(e + 18, static_cast<uint16_t>(n - 20));
    if (memory) {
        e[20] = s.memoryType;
        e[21] = static_cast<uint8_t>(st->startAddress);
        e[22] = static_cast<uint8_t>(st->startAddress >> 8);
        e[23] = static_cast<uint8_t>(st->startAddress >> 16);
        drv::PutLittleEndianWord(e + 24, st->wordCount);
        if (dataBytes) drv::PutDword(e + 26, data, drv::ByteOrder::LittleEndian);
    }
    if (!st->serial) {
        std::memcpy(tx, e, static_cast<size_t>(n));
        return n;
    }
    tx[0] = 0x5A;
    drv::PutLittleEndianWord(tx + 1, static_cast<uint16_t>(n - 4 + 1));
    std::memcpy(tx + 3, e + 4, static_cast<size_t>(n - 4));
    const int length = 3 + n - 4;
    tx[length] = drv::Lrc8(tx, 1, length);
    return length + 1;
}

// Where a field lies: the serial frame has every field after its length one byte lower.
int32_t At(const PortState* st, int32_t ethernetOffset) { return st->serial ? ethernetOffset - 1 : ethernetOffset; }

// The whole length comes from N once the header is in: 20 + N in both framings.
int32_t EthernetLength(const uint8_t* a, int32_t, void*) { return 20 + drv::GetLittleEndianWord(a + 18); }
int32_t SerialLength(const uint8_t* a, int32_t, void*) { return 20 + drv::GetLittleEndianWord(a + 17); }
drv::FrameRule ReplyRule(const PortState* st, int32_t limit) {
    drv::FrameRule rule;
    rule.end = st->serial ? drv::EndRule::LengthFrom(19, SerialLength) : drv::EndRule::LengthFrom(20, EthernetLength);
    rule.capacity = limit;
    return rule;
}
int32_t HeaderLength(const PortState* st) { return st->serial ? 19 : 20; }

// ---- Reply checks ------------------------------------------------------------------------------

constexpr drv::CodeText kStatusTexts[] = {
    {0x10, "CPU Error.", nullptr},
    {0x11, "CPU running.", nullptr},
    {0x12, "Command unexecutable.", nullptr},
    {0x20, "Undefined Command.", nullptr},
    {0x22, "Parameter Error.", nullptr},
    {0x23, "Transmission interlocked.", nullptr},
    {0x28, "Processing a command.", nullptr},
    {0x2B, "Remote loader now processing.", nullptr},
    {0x2F, "Initialization not completed.", nullptr},
    {0x40, "Data Setting Error.", nullptr},
    {0x41, "Inexistent data.", nullptr},
    {0x44, "Memory Address setting Error.", nullptr},
    {0x45, "Memory size over.", nullptr},
    {0xA0, "Command send destination setting Error.", nullptr},
    {0xA2, "No response to command.", nullptr},
    {0xA4, "SX bus send Error.", nullptr},
    {0xA5, "SX bus send NAK.", nullptr},
    {0xFF, "Specification at sending request command.", nullptr},
};
constexpr drv::CodeText kUnknownStatus{0, "Unknown Error(New Error).", nullptr};

int32_t DriverError(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// The checks of a complete reply to the request in tx, in order; 1 or the failure.
int32_t CheckLoaderReply(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* tx) {
    const uint8_t* rx = st->reply.bytes;
    const int32_t n = st->reply.count;
    // A serial reply's start byte and LRC are not examined: the loader link leaves them to the
    // header echo and the repeated memory type, address and size.
    const int32_t status = At(st, 4);
    if (rx[status] != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "Operation Status Code Error( Code = 0X%02X ). %s", rx[status],
                      drv::CodeTextFor(kStatusTexts, rx[status], kUnknownStatus));
        return DriverError(port, text);
    }
    // The 13 header bytes after the status, compared as a text: a pair of zero bytes ends it.
    for (int32_t i = status + 1; i <= status + 13; ++i) {
        if (rx[i] != tx[i]) return DriverError(port, "SX Load Protocol Header Return Error.");
        if (rx[i] == 0) break;
    }
    if (st->sel.controlKind != 0) return PROTOCOL_OK;
    // The memory type, address and size must be there to be compared.
    const int32_t need = At(st, 26) + (st->serial ? 1 : 0);
    if (n < need) return drv::RefuseSize(port, n, need);
    const uint8_t type = rx[At(st, 20)];
    if (type != st->sel.memoryType) {
        SetProtocolErrorText(port, "Received Memory Type Code Mismatched. Read Code = %02X, Need Code = %02X", type,
                             st->sel.memoryType);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t a = At(st, 21);
    const uint32_t address = rx[a] | uint32_t{rx[a + 1]} << 8 | uint32_t{rx[a + 2]} << 16;
    if (address != st->startAddress) {
        SetProtocolErrorText(port, "Received Data Start Address Mismatched. Read Address = %ld, Need Address = %ld",
                             static_cast<long>(address), static_cast<long>(st->startAddress));
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint16_t size = drv::GetLittleEndianWord(rx + At(st, 24));
    if (size != st->wordCount) {
        SetProtocolErrorText(port, "Received Data Size Mismatched. Read size = %d, Need size = %d", size, st->wordCount);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The values of a read reply, one per word or double word, never more than the request asked
// for: extra bytes of a reply cannot spill into other methods' cells.
int32_t StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const uint8_t* rx = st->reply.bytes;
    const int32_t start = At(st, 26);
    const int32_t end = st->reply.count - (st->serial ? 1 : 0);
    const int32_t width = st->sel.accessUnit == 2 ? 4 : 2;
    int32_t count = (end - start) / width;
    const int32_t asked = st->wordCount * 2 / width;
    if (count > asked) count = asked;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = rx + start + i * width;
        const uint32_t v = width == 4 ? drv::GetLittleEndianDword(p) : drv::GetLittleEndianWord(p);
        PokeValueFromInt64(port, m, m->bufferAddress + i, v);
    }
    return PROTOCOL_OK;
}

// One blocking exchange of the state's selection; the reply checked. 1 or the failure.
int32_t Transaction(LOCAL_PORT_STRUCT* port, PortState* st, uint16_t station, bool write, uint32_t data,
                    int32_t limit) {
    uint8_t* tx = port->requestFrame;
    const int32_t length = BuildLoaderFrame(st, tx, station, write, data);
    const int32_t r = drv::Exchange(port, tx, length, ReplyRule(st, limit), st->reply.State(),
                                    {.clearInputFirst = true, .minLength = HeaderLength(st)});
    return r == drv::kFrameComplete ? CheckLoaderReply(port, st, tx) : r;
}

uint32_t WriteData(const PortState* st, uint32_t value) { return st->sel.accessUnit == 2 ? value : value & 0xFFFF; }

// A word write's start address goes out in 24 bits: a word past them would reach another word,
// so it is refused unsent (a bit write's word, all digits but the last, stays below them).
constexpr int32_t kMaxWordAddress = 0xFFFFFF;

const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FUJI MICREX-SX Loader ENET.."); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t serial = 0;
        fields.GetShort(serial);
        st->serial = serial != 0;
    }
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"ID,", "Read DataType,", "Read Address,", "Buf address,",
                                            "Read size(FUJI MICREX-SX Ethernet/Serial)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    uint8_t* tx = port->requestFrame;
    if (!port->readPending) {
        ParseKeyword(drv::TypeText(m).c_str(), kRead, st->sel);
        // A reply longer than the receive area could never be taken whole.
        const int32_t words = st->sel.accessUnit == 2 ? m->readSize * 2 : m->readSize;
        const int32_t maxWords = (kReceiveLimit - At(st, 26) - (st->serial ? 1 : 0)) / 2;
        if (words > maxWords) return drv::RefuseTooLong(port, "Read words", words, maxWords);
        st->wordCount = static_cast<uint16_t>(words);
        st->startAddress = static_cast<uint32_t>(m->startAddress) & 0xFFFF;
        const int32_t length = BuildLoaderFrame(st, tx, m->station, false, 0);
        return drv::StartRead(port, tx, length, st->reply.State(), HeaderLength(st), true);
    }
    const int32_t r = drv::CollectReply(port, ReplyRule(st, kReceiveLimit), st->reply.State());
    if (r != drv::kFrameComplete) return r;
    const int32_t c = CheckLoaderReply(port, st, tx);
    return c == PROTOCOL_OK ? StoreReadValues(port, st, m) : c;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!ParseKeyword(extra1 ? extra1 : "", kWordWrite, st->sel)) {
        return DriverError(port, "Word Write Command Error. Command = MWxx, MDxx, MXxx.1, MDxx.1");
    }
    const auto device = static_cast<uint16_t>(station);
    if (st->sel.controlKind != 0) return Transaction(port, st, device, true, 0, kReceiveLimit);
    // The address the operator typed is its hexadecimal digits read as decimal; a letter among
    // them names no word.
    int32_t word = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), word)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (word > kMaxWordAddress) {
        return drv::RefuseTooLong(port, "Write Address", word, kMaxWordAddress, PROTOCOL_BAD_ADDRESS);
    }
    // Words and double words are the value's integer, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->startAddress = static_cast<uint32_t>(word);
    st->wordCount = st->sel.accessUnit == 2 ? 2 : 1;
    return Transaction(port, st, device, true, WriteData(st, drv::WrapToU32(value)), kReceiveLimit);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!ParseKeyword(extra1 ? extra1 : "", kBitWrite, st->sel)) {
        return DriverError(port, "Bit Write Command Error. Command = MXxx, MWxx, MDxx, MXxx.1, MWxx.1, MDxx.1");
    }
    const auto device = static_cast<uint16_t>(station);
    if (st->sel.controlKind != 0) return Transaction(port, st, device, true, 0, kReceiveLimit);
    int32_t word = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const bool doubleWord = st->sel.accessUnit == 2;
    if (doubleWord && (extra2 & 1)) bit += 16;
    st->startAddress = static_cast<uint32_t>(word);
    st->wordCount = doubleWord ? 2 : 1;

    // Read the word (or double word), change the bit, write it back.
    int32_t r = Transaction(port, st, device, false, 0, kBitReadLimit);
    if (r != PROTOCOL_OK) return r;
    const int32_t need = At(st, 26) + (doubleWord ? 4 : 2) + (st->serial ? 1 : 0);
    if (st->reply.count < need) return drv::RefuseSize(port, st->reply.count, need);
    const uint8_t* data = st->reply.bytes + At(st, 26);
    uint32_t cache = doubleWord ? drv::GetLittleEndianDword(data) : drv::GetLittleEndianWord(data);
    const uint32_t mask = 1u << bit;
    cache = value != 0 ? (cache | mask) : (cache & ~mask);
    return Transaction(port, st, device, true, WriteData(st, cache), kReceiveLimit);
}
