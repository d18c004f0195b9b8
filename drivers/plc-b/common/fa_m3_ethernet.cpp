#include "drivers/plc-b/common/fa_m3_ethernet.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/fa_m3_replies.h"

namespace fa_m3 {

namespace {

constexpr uint8_t kWordRead = 0x11;
constexpr uint8_t kBitRead = 0x01;
constexpr uint8_t kWordWrite = 0x12;
constexpr uint8_t kBitWrite = 0x02;
constexpr uint8_t kReset = 0x61;
constexpr uint8_t kDeviceF = 0x06;
constexpr int32_t kHeader = 4;

// Every reply: four header bytes whose last two give the body's length.
constexpr drv::FrameRule kReply{.end = drv::EndRule::LengthField(kHeader, 2, 2, true, kHeader),
                                .capacity = LOCAL_PORT_REPLY_BUFFER};

// How a read reaches a device from the method's start address N: word devices at N, bit
// devices in words at N x 16 - 15 (16 devices a word), single bits at N x 10 + 1.
enum class Access : uint8_t { Word, WordOfBits, Bits };

struct Device {
    const char* text;
    uint8_t code;
    bool anyCase;
    Access access;
};

// Read keywords in the order they are tried; the whole text is compared.
constexpr Device kReadDevices[] = {
    {"D", 0x04, true, Access::Word},        {"B", 0x02, true, Access::Word},
    {"F", 0x06, true, Access::Word},        {"R", 0x12, true, Access::Word},
    {"V", 0x16, true, Access::Word},        {"W", 0x17, true, Access::Word},
    {"Z", 0x1A, true, Access::Word},        {"TI", 0x14, true, Access::WordOfBits},
    {"TS", 0x20, true, Access::WordOfBits}, {"TP", 0x21, true, Access::WordOfBits},
    {"CI", 0x03, true, Access::WordOfBits}, {"CS", 0x30, true, Access::WordOfBits},
    {"CP", 0x31, true, Access::WordOfBits}, {"X", 0x18, false, Access::WordOfBits},
    {"Y", 0x19, false, Access::WordOfBits}, {"I", 0x09, false, Access::WordOfBits},
    {"E", 0x05, false, Access::WordOfBits}, {"M", 0x0D, false, Access::WordOfBits},
    {"L", 0x0C, false, Access::WordOfBits}, {"TU", 0x25, false, Access::WordOfBits},
    {"CU", 0x35, false, Access::WordOfBits}, {"x", 0x18, false, Access::Bits},
    {"y", 0x19, false, Access::Bits},       {"i", 0x09, false, Access::Bits},
    {"e", 0x05, false, Access::Bits},       {"m", 0x0D, false, Access::Bits},
    {"l", 0x0C, false, Access::Bits},       {"tu", 0x25, false, Access::Bits},
    {"cu", 0x35, false, Access::Bits},
};
constexpr Device kDefaultReadDevice{"D", 0x04, true, Access::Word};

// Write keywords, compared without regard to case; X, TS and CS are not writable.
constexpr Device kWriteDevices[] = {
    {"RESET", kReset, true, Access::Word}, {"D", 0x04, true, Access::Word},
    {"B", 0x02, true, Access::Word},       {"F", 0x06, true, Access::Word},
    {"R", 0x12, true, Access::Word},       {"V", 0x16, true, Access::Word},
    {"Z", 0x1A, true, Access::Word},       {"W", 0x17, true, Access::Word},
    {"Y", 0x19, true, Access::WordOfBits}, {"I", 0x09, true, Access::WordOfBits},
    {"E", 0x05, true, Access::WordOfBits}, {"M", 0x0D, true, Access::WordOfBits},
    {"L", 0x0C, true, Access::WordOfBits}, {"TU", 0x25, true, Access::WordOfBits},
    {"CU", 0x35, true, Access::WordOfBits}, {"TI", 0x14, true, Access::WordOfBits},
    {"TP", 0x21, true, Access::WordOfBits}, {"CI", 0x03, true, Access::WordOfBits},
    {"CP", 0x31, true, Access::WordOfBits},
};

template <size_t N>
const Device* FindDevice(const Device (&table)[N], const char* text, const EthernetBuild& build) {
    for (const Device& d : table) {
        if (d.code == kDeviceF && !build.hasDeviceF) continue;
        if (d.anyCase ? strcasecmp(text, d.text) == 0 : std::strcmp(text, d.text) == 0) return &d;
    }
    return nullptr;
}

struct PortState {
    uint8_t cpuNumber = 1;
};

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// The device address of a request: four bytes carry 0..FFFFFFFFh; anything else would reach
// another device and is refused unsent.
bool PutAddress(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, int64_t address) {
    constexpr int64_t kLimit = 0xFFFFFFFFLL;
    if (address < 0 || address > kLimit) {
        drv::RefuseTooLong(port, "Device Address", address, kLimit, PROTOCOL_BAD_ADDRESS);
        return false;
    }
    f.Dword(static_cast<uint32_t>(address));
    return true;
}

// A read of `size` words, or of `size` groups of ten bits; the frame's length or minus the
// refusal. A read whose reply cannot fit the receive area (the device takes far fewer) is
// refused unsent with the result the full area would give.
int32_t BuildRead(LOCAL_PORT_STRUCT* port, const PortState* st, const Device& d, int64_t start, int32_t size) {
    const bool bits = d.access == Access::Bits;
    const int32_t perUnit = bits ? 10 : 2;
    const int32_t limit = (LOCAL_PORT_REPLY_BUFFER - kHeader) / perUnit;
    if (size > limit) return -drv::RefuseTooLong(port, "Read Size", size, limit);
    const int64_t address = d.access == Access::Word ? start : d.access == Access::WordOfBits ? start * 16 - 15
                                                                                             : start * 10 + 1;
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(bits ? kBitRead : kWordRead).RawByte(st->cpuNumber).Word(8).RawByte(0).RawByte(d.code);
    if (!PutAddress(port, f, address)) return -PROTOCOL_BAD_ADDRESS;
    f.Word(static_cast<uint32_t>(size * (bits ? 10 : 1)));
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The reply's command and end code; the detail code is read only when the reply holds it.
int32_t CheckReplyHeader(LOCAL_PORT_STRUCT* port, uint8_t command) {
    const auto* r = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (r[0] != static_cast<uint8_t>(command + 0x80)) return Refuse(port, "Received Start Code Error.");
    if (r[1] != 0) return ReportEndCode(port, r[1], port->receivedCount > kHeader ? r[4] : 0);
    return PROTOCOL_OK;
}

// How many of `wanted` cells from the method's buffer address the build's stores can reach.
int32_t ReachableCells(const SCAN_METHOD_STRUCT* m, int32_t wanted, const EthernetBuild& build) {
    if (!build.cellsCutTo16Bits) return wanted;
    const int32_t room = 0x10000 - m->bufferAddress;
    return wanted < room ? wanted : room;
}

// Stores no more cells than the method has, whatever length the reply gives: a word read takes
// one cell a word, a bit read one cell a decade and, as the serial link does, the device after
// the last decade (bit 0 of the next one) alone in the cell after them.
int32_t StoreReadReply(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, bool bits, const EthernetBuild& build) {
    const int32_t r = CheckReplyHeader(port, port->requestFrame[0]);
    if (r != PROTOCOL_OK) return r;
    const auto* body = reinterpret_cast<const uint8_t*>(port->replyBuffer) + kHeader;
    const int32_t length = port->receivedCount - kHeader;
    int32_t cells = length / (bits ? 10 : 2);
    if (cells > m->readSize) cells = m->readSize;
    cells = ReachableCells(m, cells, build);
    if (bits) {
        StoreDecades(port, m, body, cells, 0x01, ReachableCells(m, cells + 1, build) == cells + 1);
        return PROTOCOL_OK;
    }
    for (int32_t i = 0; i < cells; ++i) {
        PokeValueFromInt64(port, m, m->bufferAddress + i, (body[2 * i] << 8) | body[2 * i + 1]);
    }
    return PROTOCOL_OK;
}

bool IsWordAddressed(uint8_t code, const EthernetBuild& build) {
    switch (code) {
        case 0x02: case 0x04: case 0x12: case 0x16: case 0x17: case 0x1A: return true;
        case kDeviceF: return build.hasDeviceF;
        default: return false;
    }
}

// A write's device by its keyword; the input is purged first, as before every write.
const Device* WriteDevice(LOCAL_PORT_STRUCT* port, const char* extra1, const EthernetBuild& build) {
    CallPlcDeviceClear(&port->device);
    return FindDevice(kWriteDevices, extra1 ? extra1 : "", build);
}

// The write's device and its decimal address (the digits of the hexadecimal number the host
// hands over), refused before anything is sent.
int32_t CheckWriteTarget(LOCAL_PORT_STRUCT* port, const Device* d, int32_t address, const EthernetBuild& build,
                         int32_t& number) {
    if (!d) return Refuse(port, build.hasDeviceF ? kWriteDeviceErrorWithF : kWriteDeviceError);
    if (d->code == kReset) return PROTOCOL_OK;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (number == 0) return Refuse(port, kWriteAddressError);
    return PROTOCOL_OK;
}

// RESET goes out alone and is not answered.
int32_t SendReset(LOCAL_PORT_STRUCT* port, const PortState* st) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kReset).RawByte(st->cpuNumber).Word(0);
    drv::SendFrame(port, port->requestFrame, f.Length());
    return PROTOCOL_OK;
}

// Sends the write frame and waits in the call for an answer with an empty body.
int32_t SendWrite(LOCAL_PORT_STRUCT* port, int32_t length) {
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReply, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kHeader});
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReplyHeader(port, port->requestFrame[0]);
    if (checked != PROTOCOL_OK) return checked;
    if (port->receivedCount != kHeader) return Refuse(port, "Write Receive Code Error.");
    return PROTOCOL_OK;
}

// One word of a device; a device that is not word-addressed takes the address of its first
// device, address x 16 - 15.
int32_t WriteOneWord(LOCAL_PORT_STRUCT* port, const PortState* st, const Device& d, int32_t address, uint16_t value,
                     const EthernetBuild& build) {
    const int64_t first = IsWordAddressed(d.code, build) ? address : int64_t{address} * 16 - 15;
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kWordWrite).RawByte(st->cpuNumber).Word(0x0A).RawByte(0).RawByte(d.code);
    if (!PutAddress(port, f, first)) return PROTOCOL_BAD_ADDRESS;
    f.Word(1).Word(value);
    return SendWrite(port, f.LengthOr(PROTOCOL_SIZE_TOO_BIG));
}

// The word a bit write changes, read within the call against the read time-out.
int32_t ReadOneWord(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t code, int32_t address, uint16_t& word) {
    const Device d{"", code, false, Access::Word};
    const int32_t length = BuildRead(port, st, d, address, 1);
    if (length < 0) return -length;
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReply, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kHeader,
                                     .timeoutSec = port->readTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckReplyHeader(port, kWordRead);
    if (checked != PROTOCOL_OK) return checked;
    // A reply without its word leaves nothing to change: nothing is written.
    if (port->receivedCount < kHeader + 2) return drv::RefuseSize(port, port->receivedCount - kHeader, 2);
    const auto* r8 = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    word = static_cast<uint16_t>((r8[4] << 8) | r8[5]);
    return PROTOCOL_OK;
}

}  // namespace

int32_t EthernetInit(LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString t(text.c_str());
        uint8_t cpu = 0;
        t.GetByte(cpu);
        st->cpuNumber = cpu >= 1 && cpu <= 4 ? cpu : 1;
    }
    return 1;
}

int32_t EthernetRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex, const EthernetBuild& build) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = port->readMethods + methodIndex;
    const auto text = drv::TypeText(m);
    const Device* found = FindDevice(kReadDevices, text.c_str(), build);
    const Device& d = found ? *found : kDefaultReadDevice;
    // Word reads number their words from 1; the method keeps the 1 it was given in place of 0.
    if (d.access != Access::Bits && m->startAddress == 0 && !port->readPending) {
        drv::StoreMethodField(m->startAddress, 1);
    }
    const int32_t r = drv::ReadStep(port, kReply, drv::PortReply(port),
                                    {.frame = port->requestFrame, .minLength = kHeader},
                                    [&](uint8_t*, int32_t) { return BuildRead(port, st, d, m->startAddress, m->readSize); });
    if (r != drv::kFrameComplete) return r;
    return StoreReadReply(port, m, d.access == Access::Bits, build);
}

int32_t EthernetWriteWord(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* extra1,
                          const EthernetBuild& build) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Device* d = WriteDevice(port, extra1, build);
    int32_t number = 0;
    const int32_t r = CheckWriteTarget(port, d, address, build, number);
    if (r != PROTOCOL_OK) return r;
    if (d->code == kReset) return SendReset(port, st);
    // The word is the value's low 16 bits, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteOneWord(port, st, *d, number, drv::WrapToU16(value), build);
}

int32_t EthernetWriteBit(LOCAL_PORT_STRUCT* port, int32_t address, uint16_t value, const char* extra1,
                         const EthernetBuild& build) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Device* d = WriteDevice(port, extra1, build);
    if (d && IsWordAddressed(d->code, build)) {
        int32_t word = 0, bit = 0;
        if (!drv::SplitBitAddress(static_cast<uint32_t>(address), word, bit)) {
            return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
        }
        // Checked before the word is read, so a write that would be refused sends nothing.
        if (word == 0) return Refuse(port, kWriteAddressError);
        uint16_t current = 0;
        const int32_t r = ReadOneWord(port, st, d->code, word, current);
        if (r != PROTOCOL_OK) return r;
        const auto mask = static_cast<uint16_t>(1u << bit);
        return WriteOneWord(port, st, *d, word, value ? current | mask : current & ~mask, build);
    }
    int32_t number = 0;
    const int32_t r = CheckWriteTarget(port, d, address, build, number);
    if (r != PROTOCOL_OK) return r;
    if (d->code == kReset) return SendReset(port, st);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kBitWrite).RawByte(st->cpuNumber).Word(9).RawByte(0).RawByte(d->code);
    f.Dword(static_cast<uint32_t>(number)).Word(1).RawByte(value ? 1 : 0);
    return SendWrite(port, f.LengthOr(PROTOCOL_SIZE_TOO_BIG));
}

void DrawEthernetMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,       read type,    address,   buf address,  read size (YOKOGAWA FA-M3 Ethernet)");
}

}  // namespace fa_m3
