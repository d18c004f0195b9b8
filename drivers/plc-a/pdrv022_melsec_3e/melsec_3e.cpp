// MELSEC controllers over the MC protocol, 3E frame, binary code, on a TCP or UDP port of the
// host (the driver works over any device that carries the byte stream).
//
// Request: subheader 50h 00h, network number (the station's low byte), PC number, request
// destination module I/O number and station number, data length (the bytes after it), monitoring
// timer 0010h, then command, subcommand and data; every field low byte first. The reply repeats
// bytes 2-6 of the request, carries its own data length in bytes 7-8 (the whole reply is 9 bytes
// more) and its end code in bytes 9-10; data follows from byte 11.
//
// Reads are batch reads (0401h) in word units or in bit units; writes are batch writes (1401h)
// of one point or one word, a bit inside a word device is read, changed and written back, and a
// multi-word write buffer collects word writes for one batch write or one random write (1402h).
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/melsec_devices.h"
#include "drivers/plc-a/common/melsec_write_buffer.h"

namespace {

constexpr int32_t kAreaSize = 3000;   // receive and transmit areas
constexpr int32_t kReplyHeader = 9;   // reply bytes up to and with its length field
constexpr int32_t kWriteReply = 11;   // a write's reply: the header and the end code
constexpr int32_t kBufferEntries = 512;
constexpr int32_t kRandomWriteLimit = 255;  // one byte counts the word access points
constexpr auto kLow = drv::WordOrder::LowFirst;

struct SavedWordEntry {
    uint8_t deviceCode;
    int32_t deviceNumber;
    double value;
};

struct PortState {
    uint8_t pcNumber = 0xFF;
    uint16_t moduleIoNumber = 0x03FF;
    uint8_t moduleStation = 0;
    bool roundValues = false;
    bool wordMode = false;
    bool floatPair = false;
    bool dwordPair = false;
    int32_t expectedLength = 0;  // of the reply to the read just sent
    uint16_t readBackWord = 0;
    drv::ReplyBuffer<kAreaSize> reply;
    uint8_t request[kAreaSize] = {};
    melsec::SavedWords<SavedWordEntry, kBufferEntries> saved;
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::LengthField(kReplyHeader, 7, 2, false, kReplyHeader),
                                    .capacity = kAreaSize};

// Up to four fields: PC number, module I/O number, module station number, rounding (1 rounds
// word write values to the nearest whole number); parsing stops at the end of the text.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    uint8_t byte = 0;
    int16_t number = 0;
    t.GetByte(byte);
    st->pcNumber = byte;
    if (t.IsEnd()) return;
    t.GetShort(number);
    st->moduleIoNumber = static_cast<uint16_t>(number);
    if (t.IsEnd()) return;
    t.GetByte(byte);
    st->moduleStation = byte;
    if (t.IsEnd()) return;
    t.GetShort(number);
    st->roundValues = number == 1;
}

// The 11 header bytes; the data length is filled in by Finish.
drv::FrameWriter Build3eHeader(PortState* st, int32_t station) {
    drv::FrameWriter f(st->request, kAreaSize);
    f.Word(0x0050, kLow).RawByte(static_cast<uint8_t>(station)).RawByte(st->pcNumber);
    f.Word(st->moduleIoNumber, kLow).RawByte(st->moduleStation).Word(0, kLow).Word(0x0010, kLow);
    return f;
}

void PutDevice(drv::FrameWriter& f, int32_t number, uint8_t code) {
    f.RawByte(static_cast<uint8_t>(number)).RawByte(static_cast<uint8_t>(number >> 8));
    f.RawByte(static_cast<uint8_t>(number >> 16)).RawByte(code);
}

int32_t Finish(drv::FrameWriter& f) {
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    drv::PutLittleEndianWord(f.Data() + 7, static_cast<uint16_t>(f.Length() - kReplyHeader));
    return f.Length();
}

// The read request (Send3eWordRead or Send3eBitRead) and the reply length it expects; a head
// device number or a point count its field cannot carry is refused unsent.
int32_t BuildRead(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, const char* keyword,
                  uint8_t code) {
    st->wordMode = melsec::ReadsInWords(keyword);
    st->floatPair = melsec::IsDf2Device(keyword);
    st->dwordPair = melsec::IsDd2Device(keyword);
    const bool pairs = st->floatPair || st->dwordPair;
    int64_t head = m->startAddress;
    if (st->wordMode && !melsec::IsMelsecWordDevice(keyword)) head *= 16;
    const int64_t points = st->wordMode ? int64_t{m->readSize} * (pairs ? 2 : 1) : int64_t{m->readSize} * 10;
    if (head < 0 || head > melsec::kMaxDeviceNumber) {
        return -melsec::RefuseDeviceNumber(port, head, melsec::kMaxDeviceNumber);
    }
    if (points > 0xFFFF) return -drv::RefuseTooLong(port, "Device Points", points, 0xFFFF);

    drv::FrameWriter f = Build3eHeader(st, m->station);
    f.Word(0x0401, kLow).Word(st->wordMode ? 0x0000 : 0x0001, kLow);
    PutDevice(f, static_cast<int32_t>(head), code);
    f.Word(static_cast<uint32_t>(points), kLow);
    const int32_t bytesPerValue = st->wordMode ? (pairs ? 4 : 2) : 5;
    st->expectedLength = 11 + bytesPerValue * m->readSize;
    return Finish(f);
}

// The echo of the request's network, PC, module I/O and module station numbers, then the end
// code; the reply holds at least its 11 header bytes.
int32_t CheckEchoAndEndCode(LOCAL_PORT_STRUCT* port, PortState* st) {
    if (std::memcmp(st->reply.bytes + 2, st->request + 2, 5) != 0) return PROTOCOL_CODE_BAD;
    const uint16_t endCode = drv::GetLittleEndianWord(st->reply.bytes + 9);
    if (endCode != 0) {
        SetProtocolErrorText(port, "Communication Error. Code - %04Xh", endCode);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

void StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const uint8_t* data = st->reply.bytes + 11;
    for (int32_t i = 0; i < m->readSize; ++i) {
        const int32_t cell = m->bufferAddress + i;
        if (st->floatPair) {
            PokeValueFromDouble(port, m, cell, drv::GetFloat(data + 4 * i, drv::ByteOrder::LittleEndian));
        } else if (st->dwordPair) {
            PokeValueFromInt64(port, m, cell, drv::GetLittleEndianDword(data + 4 * i));
        } else if (st->wordMode) {
            PokeValueFromInt64(port, m, cell, drv::GetLittleEndianWord(data + 2 * i));
        } else {
            PokeValueFromInt64(port, m, cell, melsec::PackTenBits(data + 5 * i));
        }
    }
}

// Sends the request and waits in the call for the complete reply; then the reply's length must
// be `length`, or at least that much when `orLonger`.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState* st, int32_t requestLength, int32_t timeoutSec,
                 int32_t length, bool orLonger = false) {
    if (requestLength < 0) return -requestLength;
    int32_t r = drv::Exchange(port, st->request, requestLength, kReplyRule, st->reply.State(),
                              {.clearInputFirst = true, .minLength = kReplyHeader, .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return r;
    const int32_t count = st->reply.count;
    if (orLonger ? count < length : count != length) return melsec::RefuseSizeMismatch(port);
    return CheckEchoAndEndCode(port, st);
}

// The word's low 16 bits as a word write sends them: rounded to the nearest whole number when
// the option asks, else truncated toward zero.
uint16_t WordValue(const PortState* st, double value) {
    return st->roundValues ? static_cast<uint16_t>(drv::TruncToInt64(std::nearbyint(value))) : drv::WrapToU16(value);
}

// The header, command and subcommand, and the device a write or a word read-back names (its
// number, then its code) into f. Answers 1, or a refusal with nothing to send.
int32_t BeginDeviceRequest(LOCAL_PORT_STRUCT* port, PortState* st, drv::FrameWriter& f, int32_t station,
                           const char* keyword, uint32_t address, bool inWords, uint16_t command,
                           uint16_t subcommand) {
    const uint8_t code = melsec::MelsecDeviceCode(keyword);
    if (code == 0) return melsec::RefuseNotDevice(port, keyword);
    int32_t number = 0;
    const bool times16 = inWords && !melsec::IsMelsecWordDevice(keyword);
    int32_t r = melsec::WriteDeviceNumber(port, address, melsec::IsMelsecHexDevice(keyword), times16,
                                          melsec::kMaxDeviceNumber, number);
    if (r != PROTOCOL_OK) return r;
    f = Build3eHeader(st, station);
    f.Word(command, kLow).Word(subcommand, kLow);
    PutDevice(f, number, code);
    return PROTOCOL_OK;
}

// One batch write of one value in word units. `pairs` lets DF2 and DD2 write their two words; the
// write-back of a bit changed inside a word writes that one word whatever the keyword.
int32_t WriteOneWord(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                     const char* keyword, bool pairs) {
    const bool floatPair = pairs && melsec::IsDf2Device(keyword);
    // Words and double words take the value's integer, which a NaN or an infinity has not; DF2
    // carries the single's bits.
    if (!floatPair && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->floatPair = floatPair;
    st->dwordPair = pairs && melsec::IsDd2Device(keyword);
    drv::FrameWriter f(st->request, kAreaSize);
    int32_t r = BeginDeviceRequest(port, st, f, station, keyword, address, true, 0x1401, 0x0000);
    if (r != PROTOCOL_OK) return r;
    if (st->floatPair) {
        f.Word(2, kLow).Float(static_cast<float>(value), drv::ByteOrder::LittleEndian);
    } else if (st->dwordPair) {
        f.Word(2, kLow).Dword(drv::WrapToU32(value), drv::ByteOrder::LittleEndian);
    } else {
        f.Word(1, kLow).Word(WordValue(st, value), kLow);
    }
    return Transact(port, st, Finish(f), port->writeTimeoutSec, kWriteReply, true);
}

// ReadWordForBitWrite: one word read in word units into readBackWord.
int32_t ReadWordForBitWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t wordAddress,
                            const char* keyword) {
    drv::FrameWriter f(st->request, kAreaSize);
    int32_t r = BeginDeviceRequest(port, st, f, station, keyword, wordAddress, true, 0x0401, 0x0000);
    if (r != PROTOCOL_OK) return r;
    f.Word(1, kLow);
    r = Transact(port, st, Finish(f), port->readTimeoutSec, 13);
    if (r != PROTOCOL_OK) return r;
    st->readBackWord = drv::GetLittleEndianWord(st->reply.bytes + 11);
    return PROTOCOL_OK;
}

// The buffer's batch write: every saved value, as one word each, to consecutive devices from
// this write's device (the saved devices are not used).
int32_t BatchWriteSaved(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address,
                        const char* keyword) {
    drv::FrameWriter f(st->request, kAreaSize);
    int32_t r = BeginDeviceRequest(port, st, f, station, keyword, address, true, 0x1401, 0x0000);
    if (r != PROTOCOL_OK) return r;
    f.Word(static_cast<uint32_t>(st->saved.count), kLow);
    for (int32_t i = 0; i < st->saved.count; ++i) f.Word(drv::WrapToU16(st->saved.entries[i].value), kLow);
    return Transact(port, st, Finish(f), port->writeTimeoutSec, kWriteReply);
}

// The buffer's random write: each saved value to the device it was saved for. Its count of word
// access points is one byte, so more than 255 entries cannot go in one frame: such a write is
// refused and the entries stay (the panel sent the count's low byte and emptied the buffer).
int32_t RandomWriteSaved(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station) {
    if (st->saved.count > kRandomWriteLimit) return melsec::RefuseBufferTooLong(port, st->saved.count, kRandomWriteLimit);
    drv::FrameWriter f = Build3eHeader(st, station);
    f.Word(0x1402, kLow).Word(0x0000, kLow).Byte(static_cast<uint32_t>(st->saved.count)).RawByte(0);
    for (int32_t i = 0; i < st->saved.count; ++i) {
        const SavedWordEntry& e = st->saved.entries[i];
        PutDevice(f, e.deviceNumber, e.deviceCode);
        f.Word(drv::WrapToU16(e.value), kLow);
    }
    return Transact(port, st, Finish(f), port->writeTimeoutSec, kWriteReply);
}

int32_t MultiWordWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                       const char* keyword, uint16_t extra2) {
    return melsec::RunBufferCommand(
        port, st->saved, extra2,
        [&](SavedWordEntry& entry) -> int32_t {
            const uint8_t code = melsec::MelsecDeviceCode(keyword);
            if (code == 0) return melsec::RefuseNotDevice(port, keyword);
            int32_t number = 0;
            int32_t r = melsec::WriteDeviceNumber(port, address, melsec::IsMelsecHexDevice(keyword),
                                                  !melsec::IsMelsecWordDevice(keyword), melsec::kMaxDeviceNumber,
                                                  number);
            if (r != PROTOCOL_OK) return r;
            // Saved values go out as words: one with no integer is not kept.
            if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
            entry = SavedWordEntry{code, number, value};
            return PROTOCOL_OK;
        },
        [&] { return BatchWriteSaved(port, st, station, address, keyword); },
        [&] { return RandomWriteSaved(port, st, station); });
}

const char* Keyword(const char* extra1) { return extra1 ? extra1 : ""; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MELSEC ENET 3E"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(
        dc, x, y, "     ID,  Read DataType,  Read Address,  Buf Address,  Read Size (MELSEC 3E TCP/IP, UDP/IP)");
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
    const uint8_t code = melsec::MelsecDeviceCode(keyword.c_str());
    if (code == 0) return melsec::RefuseNotDevice(port, keyword.c_str());

    int32_t r = drv::ReadStep(port, kReplyRule, st->reply.State(),
                              {.frame = st->request, .room = kAreaSize, .minLength = kReplyHeader,
                               .clearInputFirst = true},
                              [&](uint8_t*, int32_t) { return BuildRead(port, st, m, keyword.c_str(), code); });
    if (r != drv::kFrameComplete) return r;
    // An error reply carries error information instead of data, so it fails here.
    if (st->reply.count != st->expectedLength) return melsec::RefuseSizeMismatch(port);
    r = CheckEchoAndEndCode(port, st);
    if (r != PROTOCOL_OK) return r;
    StoreReadValues(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = Keyword(extra1);
    if (extra2 != 0) return MultiWordWrite(port, st, station, static_cast<uint32_t>(address), value, keyword, extra2);
    return WriteOneWord(port, st, station, static_cast<uint32_t>(address), value, keyword, true);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = Keyword(extra1);
    const uint8_t code = melsec::MelsecDeviceCode(keyword);
    if (code == 0) return melsec::RefuseNotDevice(port, keyword);
    const auto a = static_cast<uint32_t>(address);

    if (!melsec::IsMelsecWordDevice(keyword)) {  // one point in bit units
        drv::FrameWriter f(st->request, kAreaSize);
        int32_t r = BeginDeviceRequest(port, st, f, station, keyword, a, false, 0x1401, 0x0001);
        if (r != PROTOCOL_OK) return r;
        f.Word(1, kLow).RawByte(value ? 0x10 : 0x00);
        return Transact(port, st, Finish(f), port->writeTimeoutSec, kWriteReply);
    }

    // A bit inside a word device: the address is the word's address followed by the bit digit
    // (1005 is word 100, bit 5). Read, change, write back; the word's address is checked before
    // anything is sent, so a refusal names the address as typed.
    const uint32_t wordAddress = a >> 4;
    const int bit = static_cast<int>(a & 0xF);
    int32_t number = 0;
    if (!melsec::IsMelsecHexDevice(keyword) && !drv::HexDigitsAsDecimal(wordAddress, number)) {
        return drv::RefuseNotDecimalAddress(port, a);
    }
    int32_t r = ReadWordForBitWrite(port, st, station, wordAddress, keyword);
    if (r != PROTOCOL_OK) return r;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const uint16_t word = value ? static_cast<uint16_t>(st->readBackWord | mask)
                                : static_cast<uint16_t>(st->readBackWord & ~mask);
    if (extra2 != 0) return MultiWordWrite(port, st, station, wordAddress, word, keyword, extra2);
    return WriteOneWord(port, st, station, wordAddress, word, keyword, false);
}
