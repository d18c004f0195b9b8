// LS XGT controllers through the CPU's loader port with the loader protocol: requests framed by
// STX and ETX whose fields are upper-case hexadecimal text (16-bit fields low byte first), closed
// by the 8-bit sum of the characters after STX as two digits; replies start with ACK or NAK and
// end with EOT, their sum in the two characters before it. The station number is not used.
//
// Device texts, element sizes and byte addressing are those of the XGT FEnet driver; the loader
// names the memory by one code character after the command ("r" read, "w" word write, "o"/"n" bit
// on/off). A read answers ACK, one character, the data bytes as hexadecimal pairs, the sum and EOT.
#include <strings.h>

#include <cmath>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/fenet_frame.h"
#include "drivers/plc-a/common/xgt_devices.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr int32_t kReceiveArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kRequestRoom = 64;
constexpr int32_t kMaxByteCount = 0xFF;  // the read's byte count is two hexadecimal digits
constexpr int64_t kMaxByteOffset = 0xFFFF;
const drv::ColumnLayout kColumns = fenet::FenetColumns();

struct PortState {
    int32_t dataByteCount = 0;  // device bytes of the last read
    int32_t dataSize = fenet::kXgtWord;
    bool fixBitWrite = false;
    uint8_t request[kRequestRoom] = {};
};

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Bytes(kAck, kNak),
                                   .end = drv::EndRule::Terminator(kEot),
                                   .capacity = kReceiveArea};
// Writes test the receive limit before their time-out.
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Bytes(kAck, kNak),
                                    .end = drv::EndRule::Terminator(kEot),
                                    .capacity = kReceiveArea,
                                    .limitBeforeTimeout = true};

// The memory's code character, by XgtMemoryType P M K F T C U Z S L N D R ZR; any other reads M.
char LoaderMemoryCode(int32_t memoryType) {
    constexpr char kCodes[] = "hikndmqzojpar{";
    return memoryType >= 0 && memoryType <= fenet::kMemoryZR ? kCodes[memoryType] : 'i';
}

// FIX_BIT_W (its first eight characters, in either letter case) in the option's first field takes
// bit write addresses as a word followed by a hexadecimal bit digit.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    char field[20] = {};
    t.GetToken(field, sizeof field);
    st->fixBitWrite = strncasecmp(field, "FIX_BIT_W", 8) == 0;
}

// A 16-bit field: two hexadecimal pairs, low byte first.
drv::FrameWriter& PutLowFirst(drv::FrameWriter& f, uint32_t value) {
    return f.Hex(value & 0xFF, 2).Hex((value >> 8) & 0xFF, 2);
}

// STX, the command, the memory code and the byte offset; a byte offset its field cannot carry is
// refused (the panel sent its low 16 bits, another address).
int32_t BeginRequest(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, char command, int32_t memoryType,
                     int64_t offset) {
    if (offset > kMaxByteOffset) {
        return drv::RefuseTooLong(port, "Byte Offset", offset, kMaxByteOffset, PROTOCOL_BAD_ADDRESS);
    }
    f.RawByte(kStx).RawByte(static_cast<uint8_t>(command)).RawByte(static_cast<uint8_t>(LoaderMemoryCode(memoryType)));
    PutLowFirst(f, static_cast<uint32_t>(offset)).Text("00");
    return PROTOCOL_OK;
}

int32_t Finish(drv::FrameWriter& f) { return f.Sum8Hex(1).RawByte(kEtx).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

int32_t RefuseMemoryType(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, "Memory Type Input Error. Memory Type = P, M, K, T, C, U, Z, S, L, N, D, R, ZR");
    return PROTOCOL_DRIVER_ERROR;
}

const uint8_t* Reply(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }

// The checks of a complete reply (at least ACK or NAK, the sum and EOT), in order.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, bool forRead) {
    const uint8_t* a = Reply(port);
    const int32_t n = port->receivedCount;
    if (a[0] == kNak) {
        SetProtocolErrorText(port, "Received Start Code is NAK. Need Start = ACK(06h), Received Start = NAK(%02Xh)",
                             kNak);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t need = ByteSum8(a + 1, n - 4);
    const uint8_t got = HexToByte(reinterpret_cast<const char*>(a + n - 3));
    if (need != got) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need Bcc = %02Xh, Received Bcc = %02Xh", need, got);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (forRead && n != st->dataByteCount * 2 + 5) {
        SetProtocolErrorText(port, "Received Data Size Mismatched. Need Size = %d, Received Size = %d",
                             st->dataByteCount * 2 + 5, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The read request; a start below 0, a byte offset past 16 bits and a byte count past its two
// digits are refused unsent.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m) {
    const fenet::XgtDevice d = fenet::ParseXgtDeviceText(drv::TypeText(m).c_str(), fenet::XgtTextUse::Read);
    if (m->startAddress < 0) return -fenet::RefuseNegativeStart(port, m->startAddress);
    const int64_t count = fenet::XgtByteCountFor(m->startAddress, m->readSize, d.dataSize);
    if (count > kMaxByteCount) return -drv::RefuseTooLong(port, "Read Byte Count", count, kMaxByteCount);
    drv::FrameWriter f(st->request, kRequestRoom);
    int32_t r = BeginRequest(port, f, 'r', d.memoryType, fenet::XgtByteOffsetFor(m->startAddress, d.dataSize));
    if (r != PROTOCOL_OK) return -r;
    f.Hex(static_cast<uint64_t>(count), 2);
    st->dataSize = d.dataSize;
    st->dataByteCount = static_cast<int32_t>(count);
    return Finish(f);
}

// Sends the request and waits in the call for ACK (or NAK) ... EOT, at least five bytes.
int32_t TransactWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length) {
    if (length < 0) return -length;
    int32_t r = drv::Exchange(port, st->request, length, kWriteRule, drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = 5});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, false);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "XGT Loader"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(XGT Loader)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    int32_t r = drv::ReadStep(port, kReadRule, drv::PortReply(port),
                              {.frame = st->request, .room = kRequestRoom, .minLength = 4, .clearInputFirst = true},
                              [&](uint8_t*, int32_t) { return BuildReadRequest(port, st, m); });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, true);
    if (r != PROTOCOL_OK) return r;
    // The data bytes as hexadecimal pairs from position 2; the size check above keeps them in.
    uint8_t data[kMaxByteCount];
    const char* text = reinterpret_cast<const char*>(Reply(port)) + 2;
    for (int32_t i = 0; i < st->dataByteCount; ++i) data[i] = HexToByte(text + 2 * i);
    fenet::StoreXgtValuesByType(port, m, st->dataSize, data, st->dataByteCount);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const fenet::XgtDevice d = fenet::ParseXgtDeviceText(extra1, fenet::XgtTextUse::WordWrite);
    if (d.memoryType == fenet::kMemoryRefused) return RefuseMemoryType(port);
    // The word's byte offset and the bit within its 16 bits. Without the option the address is a
    // bit number typed in decimal; with it, a decimal word number followed by a hexadecimal bit
    // digit (0123h: word 12, bit 3). The panel sent a bit number's own byte offset with the bit
    // counted within 16 bits, which for bits 8 to 15 of a word named the bit 8 places further on.
    const auto a = static_cast<uint32_t>(address);
    int32_t word = 0;
    int32_t bit = 0;
    if (st->fixBitWrite) {
        if (!drv::SplitBitAddress(a, word, bit)) return drv::RefuseNotDecimalAddress(port, a);
    } else {
        int32_t bitNumber = 0;
        if (!drv::HexDigitsAsDecimal(a, bitNumber)) return drv::RefuseNotDecimalAddress(port, a);
        word = bitNumber / 16;
        bit = bitNumber % 16;
    }
    const uint32_t mask = value ? (1u << bit) : (~(1u << bit) & 0xFFFF);
    drv::FrameWriter f(st->request, kRequestRoom);
    int32_t r = BeginRequest(port, f, value ? 'o' : 'n', d.memoryType, fenet::XgtByteOffsetFor(word, fenet::kXgtWord));
    if (r != PROTOCOL_OK) return r;
    PutLowFirst(f, mask);
    return TransactWrite(port, st, Finish(f));
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const fenet::XgtDevice d = fenet::ParseXgtDeviceText(extra1, fenet::XgtTextUse::WordWrite);
    if (d.memoryType == fenet::kMemoryRefused) return RefuseMemoryType(port);
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (fenet::XgtTakesInteger(d.dataSize) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f(st->request, kRequestRoom);
    int32_t r = BeginRequest(port, f, 'w', d.memoryType, fenet::XgtByteOffsetFor(element, d.dataSize));
    if (r != PROTOCOL_OK) return r;
    f.Hex(static_cast<uint64_t>(fenet::XgtByteCountFor(element, 1, d.dataSize)), 2);
    // The value's bytes as the element carries them (a bit element one byte), as hexadecimal pairs.
    uint8_t bytes[4] = {};
    drv::FrameWriter valueBytes(bytes, sizeof bytes);
    fenet::PutXgtValue(valueBytes, d.dataSize, value);
    const int32_t n = d.dataSize == fenet::kXgtBit ? 1 : valueBytes.Length();
    for (int32_t i = 0; i < n; ++i) f.Hex(bytes[i], 2);
    return TransactWrite(port, st, Finish(f));
}
