// Siemens S7-200 over PPI on a serial line: S7 jobs (protocol id 32h) in SD2 frames
//
//   68h LE LE 68h DA SA FC  S7 unit  FCS 16h      LE = bytes from DA to the unit's end,
//                                                 FCS = their 8-bit sum
//
// The PLC first answers a request with the short acknowledge E5h (or E9h); the driver then asks
// for the data with the SD1 frame 10h DA SA 5Ch FCS 16h and the PLC sends its SD2 reply. Frames
// addressed to another master, sent by another station or answering an older job are passed
// over. Word writes may be collected (extra2 1) and sent as one request (2), forgotten (3) or read
// back and compared (4), the status cell showing 2 while the comparison runs, then 1 or 0.
#include <cctype>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/write_value_queue.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kSd2 = 0x68;
constexpr uint8_t kEnd = 0x16;
constexpr int32_t kReceiveLimit = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kHeaderBytes = 9;
constexpr int32_t kReadReplyOverhead = 27;
constexpr int32_t kWriteReplyLength = 24;
constexpr int32_t kDataOffset = 25;
constexpr int32_t kFrameRoom = 2000;
constexpr int64_t kMaxBitAddress = 0xFFFFFF;
// LE is one byte: a write var carries at most 255 - 31 data bytes.
constexpr int32_t kMaxWriteData = 255 - 31;
constexpr int32_t kRefusedArea = 32;

enum SizeType : int32_t { kByte = 2, kWord = 4, kDword = 6, kReal = 8 };

struct PortState {
    int32_t areaCode = 0x184;
    int32_t sizeType = kWord;
    plca::WriteValueQueue queue;
    int32_t statusCell = 0;
    uint8_t transmitFrame[kFrameRoom] = {};
    uint8_t sourceAddress = 0;
    bool requestDataSent = false;
    bool multiWrite = false;
    bool byteAddressing = true;
    bool byteAlignedCells = false;
    int32_t mode = 0;
    uint16_t pduReference = 0;
    uint16_t writeDelayMs = 0;
};

// ---- Areas and elements -------------------------------------------------------------------------

struct Area {
    const char* keyword;
    int32_t code;
    bool wordUnit;
    bool writable;
};
// Tried as prefixes in this order; a write's text past "M" names no writable area.
constexpr Area kAreas[] = {
    {"AI", 6, true, true},    {"AQ", 7, true, true},     {"V", 0x184, false, true}, {"I", 0x81, false, true},
    {"Q", 0x82, false, true}, {"M", 0x83, false, true},  {"SM", 5, false, false},   {"S", 4, false, false},
    {"C", 0x1E, true, false}, {"T", 0x1F, true, false},
};

bool IsWordUnitArea(int32_t code) { return code == 6 || code == 7 || code == 0x1E || code == 0x1F; }

int32_t ParseAreaKeyword(const char* text, bool forWrite) {
    for (const Area& a : kAreas) {
        if (forWrite && !a.writable) return kRefusedArea;
        if (strncasecmp(text, a.keyword, std::strlen(a.keyword)) == 0) return a.code;
    }
    return forWrite ? kRefusedArea : 0x184;
}

// The element after the '.': B byte, D double word, F real, anything else a word.
int32_t ParseSizeKeyword(const char* text) {
    CommaBlockString t;
    t.SetSeparator('.');
    t.Set(text);
    char first[48] = {}, second[48] = {};
    t.GetToken(first, sizeof first);
    t.GetToken(second, sizeof second);
    switch (std::toupper(static_cast<unsigned char>(second[0]))) {
        case 'B': return kByte;
        case 'D': return kDword;
        case 'F': return kReal;
        default: return kWord;
    }
}

void ParseDeviceText(PortState* st, const char* text, bool forWrite) {
    st->areaCode = ParseAreaKeyword(text, forWrite);
    st->sizeType = IsWordUnitArea(st->areaCode) ? kWord : ParseSizeKeyword(text);
}

int32_t ElementSizeOf(const PortState* st) {
    if (IsWordUnitArea(st->areaCode)) return 2;
    return st->sizeType == kByte ? 1 : (st->sizeType == kDword || st->sizeType == kReal) ? 4 : 2;
}

int64_t ComputeBitAddress(const PortState* st, int64_t start, int32_t elementSize) {
    if (IsWordUnitArea(st->areaCode) || !st->byteAddressing) return start * 8 * elementSize;
    return start * 8;
}

int32_t ExpectedReplyLength(int32_t sizeType, int32_t count, bool write) {
    if (write) return kWriteReplyLength;
    const int32_t width = sizeType == kByte ? 1 : (sizeType == kDword || sizeType == kReal) ? 4 : 2;
    return kReadReplyOverhead + width * count;
}

// ---- Options --------------------------------------------------------------------------------------

// Six fields, each taken as an unsigned 16-bit number: source address (0-255), status cell
// (0-9999, else 500), byte addressing (1 on), byte-aligned cells (1 on), mode (0-2), write delay
// (0-1000 ms). Parsing stops at the first field that is not there.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    for (int i = 0; i < 6; ++i) {
        uint16_t v = 0;
        t.GetUShort(v);
        switch (i) {
            case 0: st->sourceAddress = v <= 255 ? static_cast<uint8_t>(v) : 0; break;
            case 1: st->statusCell = v <= 9999 ? v : 500; break;
            case 2: st->byteAddressing = v == 1; break;
            case 3: st->byteAlignedCells = v == 1; break;
            case 4: st->mode = v <= 2 ? v : 0; break;
            default: st->writeDelayMs = v <= 1000 ? v : 0; break;
        }
        if (t.IsEnd()) return;
    }
}

// ---- Frames ---------------------------------------------------------------------------------------

void NextPduReference(PortState* st) {
    ++st->pduReference;
    if (st->mode == 2 && st->pduReference >= 256) st->pduReference = 0;
}

void PutPduReference(drv::FrameWriter& f, const PortState* st) {
    if (st->mode == 2) f.RawByte(static_cast<uint8_t>(st->pduReference)).RawByte(static_cast<uint8_t>(st->pduReference));
    else f.Word(st->pduReference);
}

void PutBitAddress(drv::FrameWriter& f, int64_t bitAddress) {
    const auto a = static_cast<uint32_t>(bitAddress);
    f.RawByte(static_cast<uint8_t>(a >> 16)).RawByte(static_cast<uint8_t>(a >> 8)).RawByte(static_cast<uint8_t>(a));
}

// LE into bytes 1 and 2, then the FCS over DA to the last unit byte and the end byte.
int32_t FinishSd2(drv::FrameWriter& f) {
    const int32_t le = f.Length() - 4;
    f.Data()[1] = f.Data()[2] = static_cast<uint8_t>(le);
    f.Sum8(4).RawByte(kEnd);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// A bit address the request's three bytes cannot carry names another place in the PLC; such a
// request is refused unsent.
int32_t CheckBitAddress(LOCAL_PORT_STRUCT* port, int64_t element, int64_t bitAddress) {
    if (element < 0 || bitAddress < 0 || bitAddress > kMaxBitAddress) {
        return drv::RefuseTooLong(port, "Bit Address", bitAddress, kMaxBitAddress, PROTOCOL_BAD_ADDRESS);
    }
    return PROTOCOL_OK;
}

// The read var request of `count` elements; the frame's length, or minus the refusal.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, const char* text, int64_t start,
                         int32_t count) {
    ParseDeviceText(st, text, false);
    const int32_t size = ElementSizeOf(st);
    const int64_t bitAddress = ComputeBitAddress(st, start, size);
    int32_t r = CheckBitAddress(port, start, bitAddress);
    if (r != PROTOCOL_OK) return -r;
    // A reply that cannot fit the receive area would only end in 2003 after the PLC sent it.
    const int32_t replyLength = ExpectedReplyLength(st->sizeType, count, false);
    if (replyLength > kReceiveLimit) return -drv::RefuseTooLong(port, "Reply Length", replyLength, kReceiveLimit);
    NextPduReference(st);
    drv::FrameWriter f(st->transmitFrame, kFrameRoom);
    f.RawByte(kSd2).RawByte(0).RawByte(0).RawByte(kSd2).RawByte(station).RawByte(st->sourceAddress);
    f.RawByte(st->mode == 1 ? 0x7C : 0x6C).RawByte(0x32).RawByte(0x01).Word(0);
    PutPduReference(f, st);
    f.Word(0x000E).Word(0).RawByte(0x04).RawByte(0x01).RawByte(0x12).RawByte(0x0A).RawByte(0x10);
    const auto bytes = static_cast<uint16_t>(count * size);
    f.RawByte(0x02).RawByte(0x00).Word(bytes, drv::WordOrder::LowFirst).Word(static_cast<uint32_t>(st->areaCode));
    PutBitAddress(f, bitAddress);
    return FinishSd2(f);
}

// One value as a write var carries it: the low byte, a double word or a word of the value with its
// fraction dropped, or the IEEE single, most significant byte first.
void PutValue(drv::FrameWriter& f, int32_t sizeType, double value) {
    switch (sizeType) {
        case kByte: f.RawByte(static_cast<uint8_t>(drv::WrapToU32(value))); break;
        case kDword: f.Dword(drv::WrapToU32(value)); break;
        case kReal: f.Float(static_cast<float>(value)); break;
        default: f.Word(drv::WrapToU16(value)); break;
    }
}

// The write var of one value, or with multiWrite of every queued value; the length or minus the
// refusal.
int32_t BuildWordWrite(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, const char* text, int64_t element,
                       double value) {
    ParseDeviceText(st, text, true);
    if (st->areaCode == kRefusedArea) {
        SetProtocolErrorMessage(port, "Write Memory Type Input Error. Write Memory = V, M, I, Q, AI, AQ");
        return -PROTOCOL_REPLY_REJECTED;
    }
    const int32_t n = st->multiWrite ? st->queue.count : 1;
    const int32_t size = ElementSizeOf(st);
    const int32_t bytes = n * size;
    if (bytes > kMaxWriteData) return -drv::RefuseTooLong(port, "Write Data Bytes", bytes, kMaxWriteData);
    const int64_t bitAddress = ComputeBitAddress(st, element, size);
    const int32_t r = CheckBitAddress(port, element, bitAddress);
    if (r != PROTOCOL_OK) return -r;
    const bool wordUnit = IsWordUnitArea(st->areaCode);
    // Bytes, words and double words take the integer of each value sent; a real carries its bits.
    if (st->sizeType != kReal) {
        const int32_t refused = plca::RefuseNonFiniteValues(port, st->multiWrite ? st->queue.values : &value, n);
        if (refused != PROTOCOL_OK) return -refused;
    }
    NextPduReference(st);
    drv::FrameWriter f(st->transmitFrame, kFrameRoom);
    f.RawByte(kSd2).RawByte(0).RawByte(0).RawByte(kSd2).RawByte(station).RawByte(st->sourceAddress);
    f.RawByte(st->mode == 2 ? 0x6C : 0x7C).RawByte(0x32).RawByte(0x01).RawByte(st->mode == 2 ? 0x03 : 0x00).RawByte(0);
    PutPduReference(f, st);
    f.Word(0x000E).Word(static_cast<uint32_t>(bytes + 4)).RawByte(0x05).RawByte(0x01);
    f.RawByte(0x12).RawByte(0x0A).RawByte(0x10);
    switch (st->mode) {
        case 1:
            f.RawByte(st->sizeType == kByte ? 0x02 : static_cast<uint8_t>(size + 2)).RawByte(0x00);
            f.RawByte(static_cast<uint8_t>(n)).RawByte(0x00);
            break;
        case 2: f.RawByte(0x02).Word(static_cast<uint32_t>(bytes)).RawByte(0x00); break;
        default: f.RawByte(0x02).RawByte(0x00).Word(static_cast<uint32_t>(bytes)); break;
    }
    f.Word(static_cast<uint32_t>(st->areaCode));
    PutBitAddress(f, bitAddress);
    f.RawByte(0x00).RawByte(wordUnit ? 0x09 : 0x04).Word(static_cast<uint32_t>(wordUnit ? bytes : bytes * 8));
    for (int32_t i = 0; i < n; ++i) PutValue(f, st->sizeType, st->multiWrite ? st->queue.values[i] : value);
    return FinishSd2(f);
}

// The bit's place in the element, whose bytes go most significant first: bits 0-7 of a word lie
// in its second byte; extra2 0 puts a double word's bit in its low word (bytes 2 and 3).
int64_t BitWithinElement(int32_t sizeType, int32_t bit, uint16_t extra2) {
    if (sizeType == kByte) return bit % 8;
    if (sizeType == kWord || extra2 != 0) return bit < 8 ? 8 + bit : bit - 8;
    return bit < 8 ? 24 + bit : 8 + bit;
}

int32_t BuildBitWrite(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, const char* text, int64_t element,
                      int32_t bit, uint8_t value, uint16_t extra2) {
    ParseDeviceText(st, text, true);
    if (st->areaCode == kRefusedArea) {
        SetProtocolErrorMessage(port, "Write Memory Type Input Error. Write Memory = V, M, I, Q");
        return -PROTOCOL_REPLY_REJECTED;
    }
    const int64_t base = ComputeBitAddress(st, element, ElementSizeOf(st));
    const int64_t bitAddress = base + BitWithinElement(IsWordUnitArea(st->areaCode) ? kWord : st->sizeType, bit, extra2);
    const int32_t r = CheckBitAddress(port, element, bitAddress);
    if (r != PROTOCOL_OK) return -r;
    NextPduReference(st);
    drv::FrameWriter f(st->transmitFrame, kFrameRoom);
    f.RawByte(kSd2).RawByte(0).RawByte(0).RawByte(kSd2).RawByte(station).RawByte(st->sourceAddress);
    f.RawByte(st->mode == 2 ? 0x6C : 0x7C).RawByte(0x32).RawByte(0x01).RawByte(st->mode == 2 ? 0x03 : 0x00).RawByte(0);
    PutPduReference(f, st);
    f.Word(0x000E).Word(0x0005).RawByte(0x05).RawByte(0x01).RawByte(0x12).RawByte(0x0A).RawByte(0x10);
    f.RawByte(0x01).RawByte(0x00).Word(st->mode == 0 ? 0x0001 : 0x0100).Word(static_cast<uint32_t>(st->areaCode));
    PutBitAddress(f, bitAddress);
    f.RawByte(0x00).RawByte(0x03).Word(1).RawByte(value);
    return FinishSd2(f);
}

// ---- Replies --------------------------------------------------------------------------------------

// What the per-byte hook needs: the port, its state and the station of the request in work.
struct Exchange {
    LOCAL_PORT_STRUCT* port;
    PortState* st;
    uint8_t station;
};

// After each byte: a lone E5h or E9h (the PLC has the request) is answered once a request with the
// request-data frame, 50 ms later; a lone byte other than 68h is dropped, so the acknowledge and
// any noise before a frame are never part of it.
drv::ByteVerdict HandleByte(const uint8_t* a, int32_t count, void* context) {
    if (count != 1) return drv::ByteVerdict::Next();
    auto* x = static_cast<Exchange*>(context);
    if (!x->st->requestDataSent && (a[0] == 0xE5 || a[0] == 0xE9)) {
        plat::SleepMs(50);
        const uint8_t sa = x->st->sourceAddress;
        const uint8_t sd1[] = {0x10, x->station, sa, 0x5C, static_cast<uint8_t>(x->station + sa + 0x5C), kEnd};
        drv::SendFrame(x->port, sd1, sizeof sd1);
        x->st->requestDataSent = true;
    }
    return a[0] == kSd2 ? drv::ByteVerdict::Next() : drv::ByteVerdict::DropLeading(1);
}

// The header's LE is taken once nine bytes are in; the frame then ends at an end byte at or past
// LE + 6 bytes.
int32_t Sd2Length(const uint8_t* a, int32_t count, void*) {
    if (count <= kHeaderBytes || a[count - 1] != kEnd) return -1;
    const int32_t length = a[1] + 6;
    return length > kHeaderBytes ? length : kHeaderBytes + 1;
}

drv::FrameRule ReplyRule(Exchange* x) {
    drv::FrameRule rule;
    rule.end = drv::EndRule::LengthFrom(1, Sd2Length);
    rule.capacity = kReceiveLimit;
    rule.onByte = drv::ByteHook{HandleByte, x};
    return rule;
}

// The checks of a complete frame in their order. 1000: the frame is not this request's answer
// (another master, another station, an older job) and is passed over.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, uint8_t station, int32_t count, bool write) {
    const auto* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (n < kHeaderBytes) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 9", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[4] != st->sourceAddress || a[5] != station) return PROTOCOL_CODE_BAD;
    // A frame too short to hold the reference fails the length check below.
    if (n >= 13) {
        if (st->mode == 2 && a[11] != a[12]) return PROTOCOL_CODE_BAD;
        const int32_t reference = st->mode == 2 ? a[11] : a[11] * 256 + a[12];
        if (reference != st->pduReference) return PROTOCOL_CODE_BAD;
    }
    // The sum runs over the whole frame, however long: a sum cut off after 256 bytes refused
    // every good reply longer than 258 bytes.
    const uint8_t need = drv::Checksum8Range(a, 4, n - 2);
    if (a[n - 2] != need) {
        SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %02X, Need CRC = %02X", a[n - 2], need);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[3] != kSd2) {
        SetProtocolErrorText(port, "Received Header Error. Recv Header = %02Xh, Need Header = 68h", a[3]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t expected = ExpectedReplyLength(st->sizeType, count, write);
    if (n != expected) return drv::RefuseSize(port, n, expected);
    return PROTOCOL_OK;
}

void StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const auto* data = reinterpret_cast<const uint8_t*>(port->replyBuffer) + kDataOffset;
    const int32_t size = ElementSizeOf(st);
    const int32_t stride = st->byteAlignedCells && !IsWordUnitArea(st->areaCode) ? size : 1;
    for (int32_t i = 0; i < m->readSize; ++i) {
        const uint8_t* v = data + i * size;
        const int32_t cell = m->bufferAddress + i * stride;
        switch (IsWordUnitArea(st->areaCode) ? kWord : st->sizeType) {
            case kByte: PokeValueFromInt64(port, m, cell, v[0]); break;
            case kDword: PokeValueFromInt64(port, m, cell, drv::GetBigEndianDword(v)); break;
            case kReal: PokeValueFromDouble(port, m, cell, drv::GetFloat(v, drv::ByteOrder::BigEndian)); break;
            default: PokeValueFromInt64(port, m, cell, drv::GetBigEndianWord(v)); break;
        }
    }
}

void StartReply(LOCAL_PORT_STRUCT* port, PortState* st) {
    drv::ResetReply(drv::PortReply(port), kHeaderBytes);
    st->requestDataSent = false;
}

// Waits in the call for the answer to the request just sent; frames that are not its answer
// (another master's or station's, an older job's) are passed over. The read-back of the queue
// starts its time-out again on each, as a read does; a write waits on against its one time-out.
// Either way the wait ends within four time-outs. Answers the checked result or the failure of
// the wait.
int32_t AwaitChecked(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, int32_t count, bool write,
                     int32_t timeoutSec) {
    Exchange x{port, st, station};
    st->requestDataSent = false;
    int32_t checked = PROTOCOL_OK;
    const int32_t r = drv::AwaitReplyUntil(port, ReplyRule(&x), drv::PortReply(port),
                                           {.minLength = kHeaderBytes, .timeoutSec = timeoutSec},
                                           write ? drv::AfterDroppedFrame::KeepDeadline
                                                 : drv::AfterDroppedFrame::RestartTimer,
                                           [&](const uint8_t*, int32_t) {
                                               checked = CheckReply(port, st, station, count, write);
                                               if (checked != PROTOCOL_CODE_BAD) return drv::kFrameComplete;
                                               st->requestDataSent = false;
                                               return drv::kDropFrame;
                                           });
    return r == drv::kFrameComplete ? checked : r;
}

// Reads the queued number of elements back from the element and compares each with the value
// queued, as the write sent it.
int32_t VerifyBufferedWrites(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, const char* text,
                             int32_t element) {
    const int32_t n = st->queue.count;
    const int32_t length = BuildReadRequest(port, st, station, text, element, n);
    if (length < 0) return -length;
    drv::SendFrame(port, st->transmitFrame, length, true);
    const int32_t r = AwaitChecked(port, st, station, n, false, port->readTimeoutSec);
    if (r != PROTOCOL_OK) return r;
    const int32_t size = ElementSizeOf(st);
    const auto* data = reinterpret_cast<const uint8_t*>(port->replyBuffer) + kDataOffset;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t sent[4] = {};
        drv::FrameWriter f(sent, sizeof sent);
        PutValue(f, IsWordUnitArea(st->areaCode) ? kWord : st->sizeType, st->queue.values[i]);
        if (std::memcmp(sent, data + i * size, static_cast<size_t>(size)) != 0) return plca::RefuseQueueMismatch(port);
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t station, int32_t element, int32_t bit,
                         double value, const char* text, uint16_t extra2, bool word) {
    if (word) {
        if (extra2 == 1) return st->queue.Add(port, value);
        if ((extra2 == 2 || extra2 == 4) && st->queue.Empty()) return plca::RefuseQueueEmpty(port);
        if (extra2 == 3) {
            st->queue.Clear();
            return PROTOCOL_WRITE_CONSUMED;
        }
        if (extra2 == 4) {
            PokeWord(port, st->statusCell, 2);
            const int32_t r = VerifyBufferedWrites(port, st, station, text, element);
            if (r == PROTOCOL_OK) {
                PokeWord(port, st->statusCell, 1);
                return PROTOCOL_WRITE_CONSUMED;
            }
            PokeWord(port, st->statusCell, 0);
            st->queue.Clear();
            return r;
        }
    }
    st->multiWrite = extra2 == 2;
    const int32_t length = word ? BuildWordWrite(port, st, station, text, element, value)
                                : BuildBitWrite(port, st, station, text, element, bit,
                                                static_cast<uint8_t>(drv::WrapToU32(value)), extra2);
    if (length < 0) return -length;
    drv::SendFrame(port, st->transmitFrame, length, word);
    const int32_t r = AwaitChecked(port, st, station, 0, true, port->writeTimeoutSec);
    if (r == PROTOCOL_TIMEOUT || r == PROTOCOL_SIZE_TOO_BIG) return r;
    if (st->writeDelayMs) plat::SleepMs(st->writeDelayMs);
    if (r == PROTOCOL_OK && st->multiWrite) st->queue.Clear();
    return r;
}

drv::ColumnLayout Columns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(17, 20, 17, 17, 55);
    l.unit = drv::UnitRule::AveWidthPlusLeading;
    return l;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SIEMENS S7-200 PPI"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    CallPlcDeviceClear(&port->device);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(SIEMENS PPI)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawMethodRow(dc, x, y, m, Columns());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const auto text = drv::TypeText(m);
    const auto station = static_cast<uint8_t>(m->station);
    if (!port->readPending) {
        const int32_t length = BuildReadRequest(port, st, station, text.c_str(), m->startAddress, m->readSize);
        if (length < 0) return -length;
        drv::StartRead(port, st->transmitFrame, length, drv::PortReply(port), kHeaderBytes, true);
        StartReply(port, st);
        return PROTOCOL_PENDING;
    }
    // Elements and area as the request named them; a write between the steps may have parsed
    // another text.
    ParseDeviceText(st, text.c_str(), false);
    Exchange x{port, st, station};
    int32_t checked = PROTOCOL_OK;
    const int32_t r = drv::CollectReplyUntil(port, ReplyRule(&x), drv::PortReply(port), kHeaderBytes,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t*, int32_t) {
                                                 checked = CheckReply(port, st, station, m->readSize, false);
                                                 if (checked != PROTOCOL_CODE_BAD) return drv::kFrameComplete;
                                                 // Another master's or station's frame, or an
                                                 // older answer: the wait starts again.
                                                 st->requestDataSent = false;
                                                 return drv::kDropFrame;
                                             });
    if (r != drv::kFrameComplete) return r;
    if (checked != PROTOCOL_OK) return checked;
    StoreReadValues(port, st, m);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // Keeping a value, emptying the queue, or a queue write or read-back with nothing kept touches
    // no element: the address is not read for them.
    const bool queueOnly = extra2 == 1 || extra2 == 3 || ((extra2 == 2 || extra2 == 4) && st->queue.Empty());
    int32_t element = 0;
    if (!queueOnly && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, st, static_cast<uint8_t>(station), element, 0, value, extra1 ? extra1 : "", extra2,
                            true);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    st->areaCode = ParseAreaKeyword(text, true);
    if (IsWordUnitArea(st->areaCode)) {
        SetProtocolErrorText(port, "%s Memory is WORD Unit Memory. Word Unit Memory = AI, AQ, C, T", text);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t element = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), element, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, st, static_cast<uint8_t>(station), element, bit, value, text, extra2, false);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}
