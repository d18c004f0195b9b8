// MELSEC controllers over the MC protocol, 1E frame (the A-compatible frame), binary code, on a
// TCP or UDP port of the host (the driver works over any device that carries the byte stream).
//
// Request: subheader (the command), PC number (the station's low byte), monitoring timer 000Ah,
// head device number (16 bits, then 00h 00h), the device's two characters (the second first, a
// blank for a one-letter keyword), the number of points, then the data; every field low byte
// first. Reply: the subheader + 80h, the end code (00h normal, 5Bh abnormal with its code in the
// next byte), then the data.
//
// Reads are batch reads in word units (01h) or bit units (00h, ten points per cell); writes are
// batch writes of one word (03h) or one point (02h), a bit inside a word device is read, changed
// and written back, and the multi-word write buffer sends its saved words as one batch write or
// one random write (05h).
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/melsec_devices.h"
#include "drivers/plc-a/common/melsec_letter_devices.h"
#include "drivers/plc-a/common/melsec_write_buffer.h"

namespace {

constexpr int32_t kReceiveArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kRequestRoom = 2051;
constexpr int64_t kMaxDeviceNumber = 0xFFFF;  // the head device number's 16 bits
constexpr int32_t kBufferEntries = 256;
constexpr int32_t kRandomWriteLimit = 40;
constexpr int32_t kMaxWordPoints = 256;  // one byte counts the words, 00h standing for 256
constexpr uint8_t kAbnormalEnd = 0x5B;
constexpr auto kLow = drv::WordOrder::LowFirst;

struct DeviceCode {
    uint8_t bytes[2] = {0x20, 0};
};

struct SavedWordEntry {
    DeviceCode code;
    uint16_t deviceNumber;
    double value;
};

struct PortState {
    bool wordMode = false;
    int32_t expectedLength = 0;  // of the reply to the read just sent
    uint16_t readBackWord = 0;
    uint8_t request[kRequestRoom] = {};
    melsec::SavedWords<SavedWordEntry, kBufferEntries> saved;
};

// An end code other than 00h and 5Bh fails a reply as soon as it is in. An abnormal end (5Bh
// and its code) is judged only once the reply has its expected length, as the panel did: a
// PLC that sends the three bytes alone leaves the read to its time-out.
drv::ByteVerdict EndCodeArrived(const uint8_t* a, int32_t count, void*) {
    if (count == 2 && a[1] != 0x00 && a[1] != kAbnormalEnd) return drv::ByteVerdict::CompleteNow();
    return drv::ByteVerdict::Next();
}

// The code view: a read (and the read-back before a bit write) ends its sent line, and its
// received line once the reply is whole with nothing after it (CheckReadReply); a reply failed
// early by its end code or followed by a further byte ends none. Writes mark no line end.
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Fixed(), .capacity = kReceiveArea,
                                    .onByte = {EndCodeArrived}, .lineEnd = false};

// The device as a frame names it: the keyword's second character, then its first; a blank for a
// one-letter keyword. A read leaves out the suffix of its unit (MW read in words, MB in bits); a
// write sends the second character as it stands.
enum class CodeUse { WordRead, BitRead, Write };
DeviceCode DeviceCodeOf(const char* keyword, CodeUse use) {
    DeviceCode code;
    code.bytes[1] = static_cast<uint8_t>(keyword[0]);
    const char second = keyword[0] ? keyword[1] : '\0';
    const bool suffix = (use == CodeUse::WordRead && (second == 'w' || second == 'W')) ||
                        (use == CodeUse::BitRead && (second == 'b' || second == 'B'));
    if (second != '\0' && !suffix) code.bytes[0] = static_cast<uint8_t>(second);
    return code;
}

// The device number a write address names: the address as it stands for a hexadecimal device,
// the typed digits read as decimal for the others, times 16 for a word of a bit device. Past 16
// bits it is refused (the panel cut it and wrote another device).
int32_t WriteDeviceNumber(LOCAL_PORT_STRUCT* port, const char* keyword, uint32_t address, bool times16,
                          int32_t& number) {
    return melsec::WriteDeviceNumber(port, address, melsec::IsMelsecHexLetter(keyword), times16, kMaxDeviceNumber,
                                     number);
}

// Subheader, PC number, monitoring timer, head device number and device.
drv::FrameWriter BeginRequest(PortState* st, uint8_t subheader, int32_t station, int32_t number, DeviceCode code) {
    drv::FrameWriter f(st->request, kRequestRoom);
    f.RawByte(subheader).RawByte(static_cast<uint8_t>(station)).Word(0x000A, kLow);
    f.Word(static_cast<uint32_t>(number), kLow).Word(0, kLow).RawByte(code.bytes[0]).RawByte(code.bytes[1]);
    return f;
}

int32_t RefuseEndCode(LOCAL_PORT_STRUCT* port, uint8_t code) {
    SetProtocolErrorText(port, "End Code Error. Code - %02Xh", code);
    return PROTOCOL_DRIVER_ERROR;
}

// Whether a byte has come right after a complete reply: the device answered more than was asked.
// The byte is taken through the collector and dropped.
bool ByteFollows(LOCAL_PORT_STRUCT* port) {
    uint8_t extra = 0;
    int32_t count = 0;
    int32_t expected = 1;
    constexpr drv::FrameRule kOneByte{.capacity = 1, .lineEnd = false};
    return drv::CollectFrame(drv::PortBytes(port), kOneByte, drv::ReplyState{&extra, &count, &expected},
                             drv::Deadline::Never()) == drv::kFrameComplete;
}

int32_t RefuseTooLong(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, "Data Length Too Long.");
    return PROTOCOL_DRIVER_ERROR;
}

// The checks of a complete read reply (and of a bit write's read-back), in order.
int32_t CheckReadReply(LOCAL_PORT_STRUCT* port, int32_t expectedLength) {
    const auto* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (a[1] != 0x00 && a[1] != kAbnormalEnd) return RefuseEndCode(port, a[1]);
    if (n == expectedLength && ByteFollows(port)) return RefuseTooLong(port);
    CallDisplayRecvCodeNextLine(port->portNumber);
    if (a[0] < 0x80) return PROTOCOL_CODE_BAD;
    // A reply cut at its end code (a read of no points) names the end code itself.
    if (a[1] == kAbnormalEnd) return RefuseEndCode(port, n > 2 ? a[2] : a[1]);
    return PROTOCOL_OK;
}

// A write's transaction: the two-byte reply must carry the response subheader and end code 00h.
// The request ends no sent line in the code view.
int32_t TransactWrite(LOCAL_PORT_STRUCT* port, PortState* st, const drv::FrameWriter& f) {
    const uint8_t subheader = st->request[0];
    CallPlcDeviceClear(&port->device);
    CallPlcDeviceWriteContinue(&port->device, st->request, f.Length());
    int32_t r = drv::AwaitReply(port, kReplyRule, drv::PortReply(port), {.minLength = 2});
    if (r != drv::kFrameComplete) return r;
    if (ByteFollows(port)) return RefuseTooLong(port);
    const auto* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (a[0] != static_cast<uint8_t>(subheader + 0x80)) return PROTOCOL_CODE_BAD;
    if (a[1] != 0x00) return RefuseEndCode(port, a[1]);
    return PROTOCOL_OK;
}

// The read request (words or ten-point cells) and the reply length it expects. A head device
// number past 16 bits and a read whose reply cannot fit the receive area are refused unsent.
int32_t BuildRead(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, const char* keyword) {
    const bool wordDevice = melsec::IsMelsec1eWordDevice(keyword);
    st->wordMode = melsec::HasWordSuffix(keyword) || melsec::IsMelsecHexLetter(keyword) || wordDevice;
    int64_t head = m->startAddress;
    if (st->wordMode && !wordDevice) head *= 16;
    if (head < 0 || head > kMaxDeviceNumber) return -melsec::RefuseDeviceNumber(port, head, kMaxDeviceNumber);
    const int32_t limit = st->wordMode ? kMaxWordPoints : (kReceiveArea - 2) / 5;
    if (m->readSize > limit) return -drv::RefuseTooLong(port, "Read Size", m->readSize, limit);

    drv::FrameWriter f = BeginRequest(st, st->wordMode ? 0x01 : 0x00, m->station, static_cast<int32_t>(head),
                                      DeviceCodeOf(keyword, st->wordMode ? CodeUse::WordRead : CodeUse::BitRead));
    if (st->wordMode) {
        f.RawByte(static_cast<uint8_t>(m->readSize)).RawByte(0);
    } else {
        f.Word(m->readSize * 10u, kLow);
    }
    st->expectedLength = 2 + (st->wordMode ? 2 : 5) * m->readSize;
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

void StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const auto* data = reinterpret_cast<const uint8_t*>(port->replyBuffer) + 2;
    for (int32_t i = 0; i < m->readSize; ++i) {
        const int64_t v = st->wordMode ? drv::GetLittleEndianWord(data + 2 * i) : melsec::PackTenBits(data + 5 * i);
        PokeValueFromInt64(port, m, m->bufferAddress + i, v);
    }
}

int32_t WriteOneWord(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                     const char* keyword) {
    int32_t number = 0;
    int32_t r = WriteDeviceNumber(port, keyword, address, !melsec::IsMelsec1eWordDevice(keyword), number);
    if (r != PROTOCOL_OK) return r;
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f = BeginRequest(st, 0x03, station, number, DeviceCodeOf(keyword, CodeUse::Write));
    f.Word(1, kLow).Word(drv::WrapToU16(value), kLow);
    return TransactWrite(port, st, f);
}

// One word of a word device in word units into readBackWord.
int32_t ReadWordForBitWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t wordAddress,
                            const char* keyword) {
    int32_t number = 0;
    int32_t r = WriteDeviceNumber(port, keyword, wordAddress, false, number);
    if (r != PROTOCOL_OK) return r;
    drv::FrameWriter f = BeginRequest(st, 0x01, station, number, DeviceCodeOf(keyword, CodeUse::WordRead));
    f.RawByte(1).RawByte(0);
    r = drv::Exchange(port, st->request, f.Length(), kReplyRule, drv::PortReply(port),
                      {.clearInputFirst = true, .minLength = 4, .timeoutSec = port->readTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    r = CheckReadReply(port, 4);
    if (r != PROTOCOL_OK) return r;
    st->readBackWord = drv::GetLittleEndianWord(reinterpret_cast<const uint8_t*>(port->replyBuffer) + 2);
    return PROTOCOL_OK;
}

// The buffer's batch write: every saved value, one word each, to consecutive devices from this
// write's device.
int32_t BatchWriteSaved(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address,
                        const char* keyword) {
    int32_t number = 0;
    int32_t r = WriteDeviceNumber(port, keyword, address, !melsec::IsMelsec1eWordDevice(keyword), number);
    if (r != PROTOCOL_OK) return r;
    drv::FrameWriter f = BeginRequest(st, 0x03, station, number, DeviceCodeOf(keyword, CodeUse::Write));
    f.Word(static_cast<uint32_t>(st->saved.count), kLow);
    for (int32_t i = 0; i < st->saved.count; ++i) f.Word(drv::WrapToU16(st->saved.entries[i].value), kLow);
    return TransactWrite(port, st, f);
}

// The buffer's random write: each saved value to the device it was saved for. One frame carries
// 40 entries; more are refused and kept (the panel sent the first 40 and emptied the buffer, so
// the rest were lost whatever the reply).
int32_t RandomWriteSaved(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station) {
    if (st->saved.count > kRandomWriteLimit) return melsec::RefuseBufferTooLong(port, st->saved.count, kRandomWriteLimit);
    drv::FrameWriter f(st->request, kRequestRoom);
    f.RawByte(0x05).RawByte(static_cast<uint8_t>(station)).Word(0x000A, kLow);
    f.Word(static_cast<uint32_t>(st->saved.count), kLow);
    for (int32_t i = 0; i < st->saved.count; ++i) {
        const SavedWordEntry& e = st->saved.entries[i];
        f.Word(e.deviceNumber, kLow).Word(0, kLow).RawByte(e.code.bytes[0]).RawByte(e.code.bytes[1]);
        f.Word(drv::WrapToU16(e.value), kLow);
    }
    return TransactWrite(port, st, f);
}

int32_t MultiWordWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                       const char* keyword, uint16_t extra2) {
    return melsec::RunBufferCommand(
        port, st->saved, extra2,
        [&](SavedWordEntry& entry) -> int32_t {
            int32_t number = 0;
            int32_t r = WriteDeviceNumber(port, keyword, address, !melsec::IsMelsec1eWordDevice(keyword), number);
            if (r != PROTOCOL_OK) return r;
            // Saved values go out as words: one with no integer is not kept.
            if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
            entry = SavedWordEntry{DeviceCodeOf(keyword, CodeUse::Write), static_cast<uint16_t>(number), value};
            return PROTOCOL_OK;
        },
        [&] { return BatchWriteSaved(port, st, station, address, keyword); },
        [&] { return RandomWriteSaved(port, st, station); });
}

const char* Keyword(const char* extra1) { return extra1 ? extra1 : ""; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MELSEC ENET"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(
        dc, x, y, "     ID,  Read DataType,  Read Address,  Buf Address,  Read Size (MELSEC TCP/IP, UDP/IP)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 9, 23, 34, 47}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    // The keyword is checked on every call, also while a reply is awaited.
    const auto keyword = drv::TypeText(m);
    if (!melsec::IsMelsec1eDevice(keyword.c_str())) return melsec::RefuseNotDevice(port, keyword.c_str());

    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildRead(port, st, m, keyword.c_str());
        if (length < 0) return -length;
        return drv::StartRead(port, st->request, length, reply, st->expectedLength, true);
    }
    int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReadReply(port, st->expectedLength);
    if (r != PROTOCOL_OK) return r;
    StoreReadValues(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = Keyword(extra1);
    if (!melsec::IsMelsec1eDevice(keyword)) return melsec::RefuseNotDevice(port, keyword);
    const auto a = static_cast<uint32_t>(address);
    if (extra2 != 0) return MultiWordWrite(port, st, station, a, value, keyword, extra2);
    return WriteOneWord(port, st, station, a, value, keyword);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = Keyword(extra1);
    if (!melsec::IsMelsec1eDevice(keyword)) return melsec::RefuseNotDevice(port, keyword);
    const auto a = static_cast<uint32_t>(address);

    if (!melsec::IsMelsec1eWordDevice(keyword)) {  // one point, never times 16
        int32_t number = 0;
        int32_t r = WriteDeviceNumber(port, keyword, a, false, number);
        if (r != PROTOCOL_OK) return r;
        drv::FrameWriter f = BeginRequest(st, 0x02, station, number, DeviceCodeOf(keyword, CodeUse::Write));
        f.Word(1, kLow).RawByte(value ? 0x10 : 0x00);
        return TransactWrite(port, st, f);
    }

    // A bit inside a word device: the word's address followed by the bit digit (1003 is word
    // 100, bit 3). Read, change, write back; the word's digits are checked before anything is
    // sent, so a refusal names the address as typed.
    const uint32_t wordAddress = a >> 4;
    int32_t decimal = 0;
    if (!melsec::IsMelsecHexLetter(keyword) && !drv::HexDigitsAsDecimal(wordAddress, decimal)) {
        return drv::RefuseNotDecimalAddress(port, a);
    }
    int32_t r = ReadWordForBitWrite(port, st, station, wordAddress, keyword);
    if (r != PROTOCOL_OK) return r;
    const auto mask = static_cast<uint16_t>(1u << (a & 0xF));
    const uint16_t word = value ? static_cast<uint16_t>(st->readBackWord | mask)
                                : static_cast<uint16_t>(st->readBackWord & ~mask);
    if (extra2 != 0) return MultiWordWrite(port, st, station, wordAddress, word, keyword, extra2);
    return WriteOneWord(port, st, station, wordAddress, word, keyword);
}
