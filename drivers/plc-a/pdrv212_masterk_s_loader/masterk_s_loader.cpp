// LS MASTER-K 200S, 300S and 1000S through the CPU's loader port: memory addressed by byte, every
// number two upper-case hexadecimal digits a byte, least significant byte first.
//
//   read       STX "rM" address(4) "00" count(2) BCC(2) ETX
//   word write STX "wM" address(4) "00" size(2) value(4 or 8) BCC(2) ETX
//   bit write  STX "oM" (set) or "nM" (clear) address(4) "00" mask(4) BCC(2) ETX
//   reply      ACK, one character, the data, BCC(2), EOT; or NAK, two error characters, BCC, EOT
//
// The BCC is the 8-bit sum of every byte after the first up to the byte before it. The link is
// point to point: the station is shown in the list but never sent.
#include <cctype>
#include <cmath>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr int32_t kMaxByteCount = 0xFF;  // the two digits of a read's byte count

// Bytes before ACK or NAK are dropped; the reply ends at EOT (the data are hexadecimal digits).
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Bytes(kAck, kNak),
                                    .end = drv::EndRule::Terminator(kEot),
                                    .capacity = LOCAL_PORT_REPLY_BUFFER};

struct Area {
    uint16_t base;
    int32_t elementSize;  // 2 for words, 4 for double words
};

// The first letter names the area (M for any other), the second "D" double words.
Area AreaOf(const char* text) {
    static const struct {
        char letter;
        uint16_t base;
    } kAreas[] = {{'P', 0x5C00}, {'M', 0x5D00}, {'L', 0x5F00}, {'K', 0x6000}, {'F', 0x6300},
                  {'T', 0x5000}, {'C', 0x5200}, {'D', 0x0000}, {'S', 0x6400}};
    Area a{0x5D00, 2};
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    for (const auto& k : kAreas) {
        if (k.letter == letter) a.base = k.base;
    }
    if (text[0] && std::toupper(static_cast<unsigned char>(text[1])) == 'D') a.elementSize = 4;
    return a;
}

// The byte address of an element. The panel kept the sum to 16 bits, so an element past the top
// of the address space reached another area; such an address is refused unsent.
bool ByteAddress(LOCAL_PORT_STRUCT* port, const Area& a, int64_t element, int32_t elementSize, int32_t count,
                 uint16_t& out) {
    const int64_t first = a.base + element * elementSize;
    const int64_t last = first + static_cast<int64_t>(count) * elementSize - 1;
    if (element < 0 || last > 0xFFFF) {
        drv::RefuseTooLong(port, "Byte Address", last, 0xFFFF, PROTOCOL_BAD_ADDRESS);
        return false;
    }
    out = static_cast<uint16_t>(first);
    return true;
}

// STX, the command and the address written low byte first, "00".
drv::FrameWriter& BeginRequest(drv::FrameWriter& f, const char* command, uint16_t address) {
    return f.RawByte(kStx).Text(command).Hex(address & 0xFF, 2).Hex(address >> 8, 2).Text("00");
}

int32_t FinishRequest(drv::FrameWriter& f) { return f.Sum8Hex(1).RawByte(kEtx).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

// A 16-bit number as four digits, low byte first.
drv::FrameWriter& PutWordLowFirst(drv::FrameWriter& f, uint16_t v) { return f.Hex(v & 0xFF, 2).Hex(v >> 8, 2); }

// The reply checks in their order: its length, the BCC, EOT, then ACK, or NAK with its code.
int32_t CheckReply(LOCAL_PORT_STRUCT* port) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (n < 3) return PROTOCOL_CODE_BAD;
    if (drv::Checksum8Range(a, 1, n - 3) != HexToByte(a + n - 3)) return PROTOCOL_CODE_BAD;
    if (static_cast<uint8_t>(a[n - 1]) != kEot) return PROTOCOL_CODE_BAD;
    if (static_cast<uint8_t>(a[0]) == kAck) return PROTOCOL_OK;
    if (static_cast<uint8_t>(a[0]) == kNak) {
        SetProtocolErrorText(port, "Master-K S Loader Communication Error. Error Code = %c%c.", a[1], a[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_CODE_BAD;
}

int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, uint8_t* frame, int32_t room) {
    const Area a = AreaOf(drv::TypeText(m).c_str());
    const int32_t count = m->readSize * a.elementSize;
    if (count > kMaxByteCount) return -drv::RefuseTooLong(port, "Read Byte Count", count, kMaxByteCount);
    uint16_t address = 0;
    if (!ByteAddress(port, a, m->startAddress, a.elementSize, m->readSize, address)) return -PROTOCOL_BAD_ADDRESS;
    drv::FrameWriter f(frame, room);
    BeginRequest(f, "rM", address).Hex(count, 2);
    return FinishRequest(f);
}

// Element i of the data from byte 2: 4 digits a word, 8 a double word, least significant byte
// first. A reply with fewer digits than the read asked for is refused before anything is stored.
int32_t StoreReadReply(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m) {
    const Area a = AreaOf(drv::TypeText(m).c_str());
    const char* data = port->replyBuffer + 2;
    const int32_t digits = port->receivedCount - 5;  // ACK, one character, BCC(2), EOT
    const int32_t needed = m->readSize * a.elementSize * 2;
    if (digits < needed) return drv::RefuseSize(port, digits, needed, PROTOCOL_CODE_BAD);
    for (int32_t i = 0; i < m->readSize; ++i) {
        const char* e = data + i * a.elementSize * 2;
        uint32_t v = 0;
        for (int32_t b = a.elementSize - 1; b >= 0; --b) v = v << 8 | HexToByte(e + 2 * b);
        PokeValueFromInt64(port, m, m->bufferAddress + i, v);
    }
    return PROTOCOL_OK;
}

// Sends a write and waits in the call for its reply against the write time-out.
int32_t SendWrite(LOCAL_PORT_STRUCT* port, int32_t length) {
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                    {.clearInputFirst = true});
    return r == drv::kFrameComplete ? CheckReply(port) : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MASTER-K S Series Loader"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return AllocDriverState(port, 2) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "Station, MemoryType, Read Address, Buf Address, Read Size (MASTER-K 200S, 300S, 1000S Loader)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, drv::OneLineLayout{{2, 12, 21, 33, 45}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!m || !port->driverState) return PROTOCOL_BAD_COMMAND;
    const int32_t r = drv::ReadStep(port, kReplyRule, drv::PortReply(port),
                                    {.frame = port->requestFrame, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t room) { return BuildReadRequest(port, m, frame, room); });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReply(port);
    return checked == PROTOCOL_OK ? StoreReadReply(port, m) : checked;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    if (!port->driverState) return PROTOCOL_BAD_COMMAND;
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const Area a = AreaOf(extra1 ? extra1 : "");
    uint16_t at = 0;
    if (!ByteAddress(port, a, element, a.elementSize, 1, at)) return PROTOCOL_BAD_ADDRESS;
    // Words and double words are the value's integer, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const uint32_t v = drv::WrapToU32(value);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    BeginRequest(f, "wM", at).Hex(a.elementSize, 2);
    PutWordLowFirst(f, static_cast<uint16_t>(v));
    if (a.elementSize == 4) PutWordLowFirst(f, static_cast<uint16_t>(v >> 16));
    return SendWrite(port, FinishRequest(f));
}

// The last hexadecimal digit is the bit, the digits before it the word (0105: word 10, bit 5);
// the controller ORs "oM"'s mask into the word and ANDs "nM"'s.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    if (!port->driverState) return PROTOCOL_BAD_COMMAND;
    int32_t word = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const Area a = AreaOf(extra1 ? extra1 : "");
    uint16_t at = 0;
    if (!ByteAddress(port, a, word, 2, 1, at)) return PROTOCOL_BAD_ADDRESS;
    const auto mask = static_cast<uint16_t>(1u << bit);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    BeginRequest(f, value ? "oM" : "nM", at);
    PutWordLowFirst(f, value ? mask : static_cast<uint16_t>(0xFFFF - mask));
    return SendWrite(port, FinishRequest(f));
}
