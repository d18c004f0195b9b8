// Delta DVP Series PLC over Modbus ASCII. The first character of a type or command text names
// the device (S, X, Y, T, M, C, D) and so its Modbus base address and default function; the rest
// may give a function code and a layout letter.
//
// A read reply of another length than expected is dropped and the wait starts again with a full
// time-out, within four time-outs of the request: a stream of wrong frames cannot keep a read alive.
#include <cstdlib>
#include <cstring>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/ascii_frame.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/value_letters.h"

namespace {

constexpr int kFrameCapacity = 2048;
constexpr int kBlockLimit = 100;

struct DriverState {
    uint8_t function;
    uint32_t code;  // the value code (kAsciiLetters)
    int32_t expectedDataBytes;
    int32_t deviceBase;
    uint8_t station;
    char frame[kFrameCapacity];
};

struct Device {
    char letter;
    int32_t base;
    bool bit;
};

constexpr Device kDevices[] = {
    {'S', 0x0000, true}, {'X', 0x0400, true}, {'Y', 0x0500, true}, {'T', 0x0600, false},
    {'M', 0x0800, true}, {'C', 0x0E00, false}, {'D', 0x1000, false},
};

Device DeviceOf(const char* text) {
    for (const Device& d : kDevices) {
        if (text[0] == d.letter) return d;
    }
    return kDevices[6];
}

struct TextMeaning {
    int32_t base;
    uint8_t function;
    uint32_t code;
};

// Device, function and layout of a text; the rest after the letter overrides the defaults.
TextMeaning MeaningOf(const char* text, bool write) {
    Device d = DeviceOf(text);
    TextMeaning m{d.base, static_cast<uint8_t>(d.bit ? (write ? 0x05 : 0x01) : (write ? 0x10 : 0x03)),
                  d.bit ? mb::kCoils16 : mb::kRegister};
    if (text[0] != '\0' && text[1] != '\0') {
        uint8_t fn = mb::LeadingFunction(text + 1);
        m.function = fn != 0 ? fn : (write ? 0x10 : 0x03);
        m.code = mb::ParseValueLetters(text + 1, mb::kAsciiLetters, write ? mb::TextUse::Write : mb::TextUse::Read);
    }
    return m;
}

void ParseText(const char* text, bool write, DriverState* st) {
    const TextMeaning m = MeaningOf(text, write);
    st->deviceBase = m.base;
    st->function = m.function;
    st->code = m.code;
}

// The read request line into `frame` (its length, or minus a refusal).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, DriverState* st, const SCAN_METHOD_STRUCT* method, char* frame,
                         int room) {
    ParseText(drv::TypeText(method).c_str(), false, st);
    int64_t start = method->startAddress;
    int64_t address = st->deviceBase + (st->code == mb::kCoils16 ? start * 16 : start);
    mb::ReadShape shape = mb::ReadShapeOf(st->code, method->readSize, false, mb::ByteReads::TwoPerRegister);
    st->expectedDataBytes = shape.dataBytes;
    // Four hexadecimal digits carry each field; more would make another frame.
    if (address < 0 || address > 0xFFFF) return -mb::RefuseReadAddress(port, address);
    if (shape.quantity > 0xFFFF) return -drv::RefuseTooLong(port, "Read Quantity", shape.quantity, 0xFFFF);
    st->station = static_cast<uint8_t>(method->station);
    return mb::BuildAsciiRead(frame, room, st->station, st->function, static_cast<uint32_t>(address), shape.quantity);
}

// Sends st->frame[0..length) and waits within the call for the 17-character answer.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, DriverState* st, int length) {
    st->expectedDataBytes = 3;
    return mb::AsciiWriteTransaction(port, st->frame, length, st->station, st->function, PROTOCOL_REPLY_REJECTED);
}

int32_t WriteValue(LOCAL_PORT_STRUCT* port, DriverState* st, int32_t station, int64_t address, double value,
                   const char* text) {
    if (address < 0 || address > 0xFFFF) return mb::RefuseWriteAddress(port, address);
    if (mb::NoNumberFor(MeaningOf(text, true).code, value)) return drv::RefuseNonFiniteValue(port, value);
    ParseText(text, true, st);
    st->station = static_cast<uint8_t>(station);
    mb::AsciiBuilder b(st->frame, kFrameCapacity);
    b.Byte(st->station);
    mb::PutSingleWrite(b, st->function, st->code, static_cast<uint32_t>(address), value);
    return WriteTransaction(port, st, b.Finish());
}

const char* Text(const char* extra1) { return extra1 ? extra1 : ""; }

// A block element (ushort, uint, float or double, little-endian) as the number it is.
double ElementOf(const uint8_t* p, uint8_t blockType) {
    switch (blockType) {
        case BLOCK_WRITE_USHORT: return drv::GetLittleEndianWord(p);
        case BLOCK_WRITE_UINT: return drv::GetLittleEndianDword(p);
        case BLOCK_WRITE_FLOAT: return drv::GetFloat(p, drv::ByteOrder::LittleEndian);
        default: return drv::GetDouble(p, drv::ByteOrder::LittleEndian);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Delta DVP Series PLC"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    // The driver has no options; a given option text is not read.
    return NewDriverState<DriverState>(port) ? 1 : 0;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Delta DVP Series PLC)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The row shares the caption columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Standard().LastCellInColumn());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    static constexpr mb::AsciiReading kReading{"Delta PLC", true};
    int32_t r = mb::AsciiReadStep(port, kReading, 11 + 2 * st->expectedDataBytes, [&](char* frame, int32_t room) {
        return BuildReadRequest(port, st, method, frame, room);
    });
    if (r != drv::kFrameComplete) return r;
    r = mb::CheckAsciiReply(port, st->station, st->function, PROTOCOL_REPLY_REJECTED);
    if (r != PROTOCOL_OK) return r;
    mb::StoreAsciiValues(port, method, st->code, false);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    if (text[0] != 'T' && text[0] != 'C' && text[0] != 'D') {
        SetProtocolErrorMessage(port, "Write Command(Extra2) Input Error. Command = T, C, D");
        return PROTOCOL_REPLY_REJECTED;
    }
    int32_t decimal = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
        SetProtocolErrorText(port, mb::kAddressError, static_cast<unsigned>(address));
        return PROTOCOL_BAD_ADDRESS;
    }
    return WriteValue(port, st, station, int64_t{DeviceOf(text).base} + decimal, value, text);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    if (!text[0] || !std::strchr("SXYMTC", text[0])) {
        SetProtocolErrorMessage(port, "Write Command(Extra2) Input Error. Command = X, Y, M, T, C");
        return PROTOCOL_REPLY_REJECTED;
    }
    int32_t word = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
        SetProtocolErrorText(port, mb::kAddressError, static_cast<unsigned>(address));
        return PROTOCOL_BAD_ADDRESS;
    }
    return WriteValue(port, st, station, int64_t{DeviceOf(text).base} + int64_t{word} * 16 + bit, value ? 1.0 : 0.0,
                      text);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t size,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = Text(extra1);
    if (text[0] != 'T' && text[0] != 'C' && text[0] != 'D') {
        SetProtocolErrorMessage(port, "Write Command(Extra2) Input Error. Command = T, C, D");
        return PROTOCOL_REPLY_REJECTED;
    }
    int width = blockType == BLOCK_WRITE_USHORT ? 2
              : (blockType == BLOCK_WRITE_UINT || blockType == BLOCK_WRITE_FLOAT) ? 4
              : blockType == BLOCK_WRITE_DOUBLE ? 8 : 0;
    if (width == 0) {
        SetProtocolErrorMessage(port, "BLOCK Write Array Type Error. Need Array Type = ushort, uint, float, double.");
        return PROTOCOL_REPLY_REJECTED;
    }
    int count = (size > 0 && block) ? size / width : 0;
    if (count > kBlockLimit) count = kBlockLimit;
    if (count < 1) {
        SetProtocolErrorMessage(port, "BLOCK Write Array Size < 1. Input Write Data(size >= 1).");
        return PROTOCOL_REPLY_REJECTED;
    }
    int64_t target = int64_t{DeviceOf(text).base} + address;
    if (address < 0 || target > 0xFFFF) return mb::RefuseWriteAddress(port, target);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // A float or double element that is no finite number has no digits for an integer layout: the
    // block is refused whole, before anything is sent.
    const uint32_t code = MeaningOf(text, true).code;
    for (int i = 0; i < count; ++i) {
        const double v = ElementOf(bytes + i * width, blockType);
        if (mb::NoNumberFor(code, v)) return drv::RefuseNonFiniteValue(port, v);
    }
    ParseText(text, true, st);
    st->function = 0x10;
    st->station = static_cast<uint8_t>(station);
    const mb::WriteShape per = mb::WriteShapeOf(st->code);
    // The byte count is two hexadecimal digits: a block that needs more is refused, not cut.
    if (count * per.byteCount > 255) return drv::RefuseTooLong(port, "Byte Count", count * per.byteCount, 255);
    mb::AsciiBuilder b(st->frame, kFrameCapacity);
    b.Byte(st->station);
    b.Byte(0x10);
    b.Word(static_cast<uint32_t>(target));
    b.Word(static_cast<uint32_t>(count * per.quantity));
    b.Byte(static_cast<uint32_t>(count * per.byteCount));
    for (int i = 0; i < count; ++i) mb::PutValueDigits(b, st->code, ElementOf(bytes + i * width, blockType));
    return WriteTransaction(port, st, b.Finish());
}
