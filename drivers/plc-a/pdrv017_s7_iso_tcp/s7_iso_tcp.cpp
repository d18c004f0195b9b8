// Siemens S7 controllers over ISO-on-TCP: every frame is a TPKT (version 3) around a class-0
// COTP unit, carrying the S7 jobs setup communication, read var and write var. The byte stream is
// the host's port; before its first job, and again after any time-out, the driver opens the ISO
// connection and negotiates the session on it, inside the ordinary read and write calls.
//
// After each reply of the setup and data steps the driver sends an empty COTP data unit before it
// looks at the reply. Word writes may be collected in a queue of up to 300 values and sent as one
// write var (extra2 2) or read back and compared (extra2 4); the status cell shows 2 while a
// comparison runs, then 1 or 0.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/write_value_queue.h"

namespace {

constexpr int32_t kReceiveArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kFrameRoom = 2000;
constexpr int32_t kTpktHeader = 4;
constexpr int32_t kSetupReplyLength = 27;
constexpr int32_t kWriteReplyLength = 22;
constexpr int32_t kReadReplyHeader = 25;
// The negotiated PDU is 960 bytes; a write var PDU takes 28 of them besides its data.
constexpr int32_t kPduLength = 960;
constexpr int32_t kMaxWriteData = kPduLength - 28;
constexpr int64_t kMaxItemAddress = 0xFFFFFF;
constexpr int32_t kNextStep = -3;  // a step's request has gone: collect its reply

enum Step : int32_t { kConnect = 0, kSetup = 1, kData = 2 };
enum AreaType : int32_t { kT = 0, kC = 1, kPI = 2, kPQ = 3, kI = 4, kQ = 5, kM = 6, kDB = 7 };
constexpr uint8_t kB = 0, kW = 1, kD = 2, kF = 3;  // kinds: byte, word, double word, float

struct S7Address {
    int32_t area = kDB;
    uint8_t kind = kW;
    int64_t db = 0;
    bool TimerOrCounter() const { return area == kT || area == kC; }
    int32_t Width() const { return kind == kB ? 1 : (kind == kW ? 2 : 4); }
    uint8_t AreaCode() const {
        static const uint8_t kCodes[] = {0x1D, 0x1C, 0x80, 0x80, 0x81, 0x82, 0x83, 0x84};
        return kCodes[area];
    }
    uint8_t TransportSize() const { return area == kT ? 0x1D : (area == kC ? 0x1C : 0x02); }
};

struct PortState {
    int32_t step = kConnect;
    int32_t setupErrors = 0;
    uint8_t rack = 0;
    uint8_t slot = 4;
    bool multiWrite = false;
    plca::WriteValueQueue queue;
    int32_t statusWord = 500;
    uint8_t connectReference = 1;
    S7Address address;  // of the last parsed text
    bool byteAddressing = false;
    bool spacedCells = false;
    uint16_t pduReference = 0;
    int32_t expectedData = 0;  // the data step's reply length
    uint8_t frame[kFrameRoom] = {};
};

// The driver's state and the receive area of 1024 bytes with its counters.
struct S7Port {
    PortState state;
    drv::ReplyBuffer<kReceiveArea> reply;
};

// A reply is complete at the TPKT length (bytes 2-3) once its 4-byte header is in.
constexpr drv::FrameRule kTpktRule{.end = drv::EndRule::LengthField(kTpktHeader, 2, 2, true, 0),
                                   .capacity = kReceiveArea};

// Five fields, each an unsigned 16-bit number: rack (0-7), slot (0-15), status cell (0-9999),
// byte addressing, spaced cells.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    for (int i = 0; i < 5; ++i) {
        uint16_t v = 0;
        t.GetUShort(v);
        switch (i) {
            case 0: st->rack = v <= 7 ? static_cast<uint8_t>(v) : 0; break;
            case 1: st->slot = v <= 15 ? static_cast<uint8_t>(v) : 4; break;
            case 2: st->statusWord = v <= 9999 ? v : 500; break;
            case 3: st->byteAddressing = v == 1; break;
            default: st->spacedCells = v == 1; break;
        }
        if (t.IsEnd()) return;
    }
}

int32_t ParseS7Area(const char* text) {
    static const struct {
        const char* prefix;
        int32_t area;
    } kPrefixes[] = {{"DB", kDB}, {"PI", kPI}, {"PQ", kPQ}, {"T", kT}, {"C", kC}, {"I", kI}, {"Q", kQ}, {"M", kM}};
    for (const auto& p : kPrefixes) {
        if (strncasecmp(text, p.prefix, std::strlen(p.prefix)) == 0) return p.area;
    }
    return kDB;
}

// "DB10.W", "M.B", "T": the area by its prefix, the DB number from the first '.'-field's third
// character on (a field of at most two characters means DB 10), the kind from the second field.
S7Address ParseS7Address(const char* text) {
    S7Address a;
    a.area = ParseS7Area(text);
    CommaBlockString t;
    t.SetSeparator('.');
    t.Set(text);
    char first[30] = {}, second[30] = {};
    t.GetToken(first, sizeof first);
    t.GetToken(second, sizeof second);
    if (a.area == kDB) a.db = std::strlen(first) <= 2 ? 10 : drv::ParseLongField(first + 2, 28);
    if (!a.TimerOrCounter()) {
        switch (std::toupper(static_cast<unsigned char>(second[0]))) {
            case 'B': a.kind = kB; break;
            case 'D': a.kind = kD; break;
            case 'F': a.kind = kF; break;
            default: a.kind = kW; break;
        }
    }
    return a;
}

// The item address of element `element`: timers and counters by number, the other areas as a bit
// address of the element's first byte.
int64_t ItemAddress(const PortState* st, const S7Address& a, int64_t element) {
    if (a.TimerOrCounter()) return element;
    return st->byteAddressing ? element * 8 : element * a.Width() * 8;
}

// What a request's fields carry, checked before anything is sent: a DB number of 16 bits, an item
// address of 24 bits. The address text is parsed into the state.
int32_t CheckItem(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int64_t element) {
    st->address = ParseS7Address(text);
    if (st->address.db < 0 || st->address.db > 0xFFFF) {
        SetProtocolErrorText(port, "DB Number Range Error. DB = %lld, Need 0 ~ 65535",
                             static_cast<long long>(st->address.db));
        return PROTOCOL_BAD_ADDRESS;
    }
    const int64_t item = ItemAddress(st, st->address, element);
    if (element < 0 || item + 31 > kMaxItemAddress) {
        SetProtocolErrorText(port, "Address Range Error. Address = %lld", static_cast<long long>(element));
        return PROTOCOL_BAD_ADDRESS;
    }
    return PROTOCOL_OK;
}

// A read of count elements: its reply must fit the receive area.
int32_t CheckRead(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int64_t start, int64_t count) {
    const int32_t r = CheckItem(port, st, text, start);
    if (r != PROTOCOL_OK) return r;
    const int64_t length = kReadReplyHeader + count * st->address.Width();
    if (length > kReceiveArea) return drv::RefuseTooLong(port, "Reply Length", length, kReceiveArea);
    return PROTOCOL_OK;
}

void PutTpktAndJob(drv::FrameWriter& f, PortState* st, int32_t total, uint32_t dataLength, uint8_t function) {
    ++st->pduReference;
    f.RawByte(0x03).RawByte(0x00).Word(static_cast<uint32_t>(total)).RawByte(0x02).RawByte(0xF0).RawByte(0x80);
    f.RawByte(0x32).RawByte(0x01).Word(0).Word(st->pduReference).Word(0x000E).Word(dataLength);
    f.RawByte(function).RawByte(0x01).RawByte(0x12).RawByte(0x0A).RawByte(0x10);
}

int32_t BuildConnectRequest(PortState* st) {
    drv::FrameWriter f(st->frame, kFrameRoom);
    f.RawByte(0x03).RawByte(0x00).Word(22).RawByte(0x11).RawByte(0xE0).Word(0).RawByte(0x00);
    f.RawByte(st->connectReference++).RawByte(0x00).RawByte(0xC1).RawByte(0x02).RawByte(0x01).RawByte(0x00);
    f.RawByte(0xC2).RawByte(0x02).RawByte(0x02).RawByte(static_cast<uint8_t>(st->rack * 32 + (st->slot & 0x0F)));
    f.RawByte(0xC0).RawByte(0x01).RawByte(0x09);
    return f.Length();
}

int32_t BuildSetupRequest(PortState* st) {
    static const uint8_t kSetup[] = {0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0xFF, 0xFF,
                                     0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x04, 0x00, 0x04, 0x03, 0xC0};
    std::memcpy(st->frame, kSetup, sizeof kSetup);
    return sizeof kSetup;
}

int32_t BuildReadRequest(PortState* st, const char* text, int64_t start, int64_t count) {
    const S7Address a = st->address = ParseS7Address(text);
    drv::FrameWriter f(st->frame, kFrameRoom);
    PutTpktAndJob(f, st, 31, 0, 0x04);
    f.RawByte(a.TransportSize()).Word(static_cast<uint32_t>(a.TimerOrCounter() ? count : count * a.Width()));
    f.Word(static_cast<uint32_t>(a.db)).RawByte(a.AreaCode());
    const auto item = static_cast<uint32_t>(ItemAddress(st, a, start));
    f.RawByte(item >> 16).RawByte(item >> 8).RawByte(item);
    st->expectedData = kReadReplyHeader + static_cast<int32_t>(count) * a.Width();
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// One element of a write var's data by kind: a byte, a word, a double word (the value with its
// fraction dropped) or the IEEE single of the value, most significant byte first.
void PutValue(drv::FrameWriter& f, uint8_t kind, double value) {
    switch (kind) {
        case kB: f.RawByte(static_cast<uint8_t>(drv::WrapToU32(value))); break;
        case kW: f.Word(drv::WrapToU16(value)); break;
        case kD: f.Dword(drv::WrapToU32(value)); break;
        default: f.Float(static_cast<float>(value)); break;
    }
}

// One value, or with multiWrite every queued value, from the element on.
int32_t BuildWriteRequest(PortState* st, const char* text, int64_t element, double value) {
    const S7Address a = st->address = ParseS7Address(text);
    const int32_t n = st->multiWrite ? st->queue.count : 1;
    const int32_t bytes = n * a.Width();
    drv::FrameWriter f(st->frame, kFrameRoom);
    PutTpktAndJob(f, st, 35 + bytes, static_cast<uint32_t>(4 + bytes), 0x05);
    f.RawByte(a.TransportSize()).Word(static_cast<uint32_t>(a.TimerOrCounter() ? n : bytes));
    f.Word(static_cast<uint32_t>(a.db)).RawByte(a.AreaCode());
    const auto item = static_cast<uint32_t>(ItemAddress(st, a, element));
    f.RawByte(item >> 16).RawByte(item >> 8).RawByte(item);
    f.RawByte(a.area == kPQ ? 0x12 : 0x00).RawByte(a.TimerOrCounter() ? 0x09 : 0x04);
    f.Word(static_cast<uint32_t>(a.TimerOrCounter() ? bytes : bytes * 8));
    for (int32_t i = 0; i < n; ++i) PutValue(f, a.TimerOrCounter() ? kW : a.kind, st->multiWrite ? st->queue.values[i] : value);
    st->expectedData = kWriteReplyLength;
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// The bit's place in the PLC's bytes: a word's bits 0-7 lie in its second byte; extra2 picks the
// word of a double word (0 the low word, bytes 2-3).
int32_t BitOffset(uint8_t kind, int32_t bit, uint16_t extra2) {
    if (kind == kB) return bit % 8;
    if (kind == kW || extra2 != 0) return bit < 8 ? bit + 8 : bit - 8;
    return bit < 8 ? bit + 24 : bit + 8;
}

int32_t BuildBitWriteRequest(PortState* st, const char* text, int64_t element, int32_t bit, int32_t value,
                             uint16_t extra2) {
    const S7Address a = st->address = ParseS7Address(text);
    drv::FrameWriter f(st->frame, kFrameRoom);
    PutTpktAndJob(f, st, 36, 5, 0x05);
    f.RawByte(0x01).Word(1).Word(static_cast<uint32_t>(a.db)).RawByte(a.AreaCode());
    const auto item = static_cast<uint32_t>(ItemAddress(st, a, element) + BitOffset(a.kind, bit, extra2));
    f.RawByte(item >> 16).RawByte(item >> 8).RawByte(item);
    f.RawByte(0x00).RawByte(0x03).Word(1).RawByte(static_cast<uint8_t>(value));
    st->expectedData = kWriteReplyLength;
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// Sends a step's request and starts collecting its reply (the port's response timer restarts).
void SendStepRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length, bool clearFirst) {
    drv::SendFrame(port, st->frame, length, clearFirst);
    if (port->responseTimer) port->responseTimer->Reset();
}

void SendEmptyDataTpdu(LOCAL_PORT_STRUCT* port) {
    static const uint8_t kEmpty[] = {0x03, 0x00, 0x00, 0x07, 0x02, 0xF0, 0x00};
    drv::SendFrame(port, kEmpty, sizeof kEmpty);
}

// The step's failure text with the item's return code (byte 21, 00 when the reply is shorter).
int32_t ReportS7Error(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* a, int32_t count, bool returnCode) {
    const char* what = returnCode ? "Unknown Error Message" : "Read Size MisMatched";
    const uint8_t code = count > 21 ? a[21] : 0;
    if (st->step == kSetup) {
        SetProtocolErrorText(port, "%s(Parameter Setting). Error Code = %02X", what, code);
        if (++st->setupErrors > 10) {
            st->step = kConnect;
            st->setupErrors = 0;
        }
    } else {
        SetProtocolErrorText(port, "%s(Read Data). Error Code = %02X", what, code);
    }
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckDataReply(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* a, int32_t count) {
    if (count != st->expectedData) return ReportS7Error(port, st, a, count, false);
    if (count >= 22 && a[21] != 0xFF) return ReportS7Error(port, st, a, count, true);
    if (a[0] != 0x03 || a[1] != 0x00) {
        SetProtocolErrorText(port, "Received Start Code Error. Read Code = %02X, %02X, Need = 03, 00", a[0], a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return drv::GetBigEndianWord(a + 11) == st->pduReference ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

// A complete frame as it arrives: at the setup and data steps the empty data unit goes out first;
// a data reply is checked at once, and one answering another job (another PDU reference) is
// dropped so that the collection waits on for its own, within the request's one time-out.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* a, int32_t count) {
    if (st->step == kConnect) return drv::kFrameComplete;
    SendEmptyDataTpdu(port);
    if (st->step == kSetup) return drv::kFrameComplete;
    const int32_t r = CheckDataReply(port, st, a, count);
    if (r == PROTOCOL_CODE_BAD) return drv::kDropFrame;
    return r == PROTOCOL_OK ? drv::kFrameComplete : r;
}

// A frame taken at the connect or setup step moves the connection on and sends the next step's
// request (answers kNextStep); the data step's good reply answers kFrameComplete.
template <typename BuildData>
int32_t NextStep(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* a, int32_t count, BuildData buildData) {
    if (st->step == kData) return drv::kFrameComplete;
    if (st->step == kConnect) {
        st->step = kSetup;
        SendStepRequest(port, st, BuildSetupRequest(st), false);
        return kNextStep;
    }
    if (count != kSetupReplyLength) return ReportS7Error(port, st, a, count, false);
    st->step = kData;
    SendStepRequest(port, st, buildData(), false);
    return kNextStep;
}

template <typename BuildData>
int32_t SendCurrentStep(LOCAL_PORT_STRUCT* port, PortState* st, BuildData buildData, bool clearFirst) {
    const int32_t length = st->step == kConnect ? BuildConnectRequest(st)
                           : st->step == kSetup ? BuildSetupRequest(st)
                                                : buildData();
    SendStepRequest(port, st, length, clearFirst);
    return length;
}

// The steps of a write or a read-back within one call: each reply waited for against a timer of
// its own started with its request. A time-out opens a new connection next time.
template <typename BuildData>
int32_t RunSteps(LOCAL_PORT_STRUCT* port, PortState* st, drv::ReplyBuffer<kReceiveArea>& reply,
                 int32_t timeoutSec, bool clearFirst, BuildData buildData) {
    SendCurrentStep(port, st, buildData, clearFirst);
    int32_t r = kNextStep;
    while (r == kNextStep) {
        r = drv::AwaitReplyUntil(port, kTpktRule, reply.State(), {.minLength = kTpktHeader, .timeoutSec = timeoutSec},
                                 drv::AfterDroppedFrame::KeepDeadline,
                                 [&](const uint8_t* a, int32_t count) { return TakeFrame(port, st, a, count); });
        if (r == drv::kFrameComplete) r = NextStep(port, st, reply.bytes, reply.count, buildData);
    }
    if (r == PROTOCOL_TIMEOUT) st->step = kConnect;
    return r;
}

int32_t StoreReadValues(LOCAL_PORT_STRUCT* port, const S7Port* p, const SCAN_METHOD_STRUCT* m) {
    const S7Address& a = p->state.address;
    const uint8_t* data = p->reply.bytes + kReadReplyHeader;
    const int32_t width = a.Width();
    const int32_t spacing = p->state.spacedCells && !a.TimerOrCounter() ? width : 1;
    for (int32_t i = 0; i < m->readSize && kReadReplyHeader + (i + 1) * width <= p->reply.count; ++i) {
        const uint8_t* v = data + i * width;
        const int32_t cell = static_cast<uint16_t>(m->bufferAddress + i * spacing);
        switch (a.TimerOrCounter() ? kW : a.kind) {
            case kB: PokeValueFromInt64(port, m, cell, v[0]); break;
            case kW: PokeValueFromInt64(port, m, cell, drv::GetBigEndianWord(v)); break;
            case kD: PokeValueFromInt64(port, m, cell, drv::GetBigEndianDword(v)); break;
            default: PokeValueFromDouble(port, m, cell, drv::GetFloat(v, drv::ByteOrder::BigEndian)); break;
        }
    }
    return PROTOCOL_OK;
}

// Reads the queue's number of elements back from the element and compares each with the value
// queued, converted as the write sends it.
int32_t VerifyWriteQueue(LOCAL_PORT_STRUCT* port, S7Port* p, const char* text, int32_t element) {
    PortState* st = &p->state;
    const int32_t n = st->queue.count;
    int32_t r = CheckRead(port, st, text, element, n);
    if (r != PROTOCOL_OK) return r;
    r = RunSteps(port, st, p->reply, port->readTimeoutSec, true, [&] { return BuildReadRequest(st, text, element, n); });
    if (r != drv::kFrameComplete) return r;
    const S7Address& a = st->address;
    const uint8_t kind = a.TimerOrCounter() ? kW : a.kind;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t sent[4] = {};
        drv::FrameWriter f(sent, sizeof sent);
        PutValue(f, kind, st->queue.values[i]);
        if (std::memcmp(sent, p->reply.bytes + kReadReplyHeader + i * a.Width(), a.Width()) != 0) {
            return plca::RefuseQueueMismatch(port);
        }
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, S7Port* p, int32_t element, int32_t bit, double value,
                         const char* text, uint16_t extra2, bool wordMode) {
    PortState* st = &p->state;
    if (wordMode) {
        switch (extra2) {
            case 1: return st->queue.Add(port, value);
            case 3: st->queue.Clear(); return PROTOCOL_WRITE_CONSUMED;
            case 2:
            case 4:
                if (st->queue.Empty()) return plca::RefuseQueueEmpty(port);
                break;
            default: break;
        }
        if (extra2 == 4) {
            PokeWord(port, st->statusWord, 2);
            const int32_t r = VerifyWriteQueue(port, p, text, element);
            if (r == PROTOCOL_OK) {
                PokeWord(port, st->statusWord, 1);
                return PROTOCOL_WRITE_CONSUMED;
            }
            PokeWord(port, st->statusWord, 0);
            st->queue.Clear();
            return r;
        }
    }
    st->multiWrite = extra2 == 2;
    int32_t r = CheckItem(port, st, text, element);
    if (r != PROTOCOL_OK) return r;
    const int32_t bytes = (st->multiWrite && wordMode ? st->queue.count : 1) * st->address.Width();
    if (bytes > kMaxWriteData) return drv::RefuseTooLong(port, "Write Data Bytes", bytes, kMaxWriteData);
    // Bytes, words, double words, timers and counters take the integer of each value sent; a real
    // element carries the single's bits.
    if (wordMode && (st->address.TimerOrCounter() || st->address.kind != kF)) {
        const bool queued = st->multiWrite;
        r = plca::RefuseNonFiniteValues(port, queued ? st->queue.values : &value, queued ? st->queue.count : 1);
        if (r != PROTOCOL_OK) return r;
    }
    r = RunSteps(port, st, p->reply, port->writeTimeoutSec, false, [&] {
        return wordMode ? BuildWriteRequest(st, text, element, value)
                        : BuildBitWriteRequest(st, text, element, bit, static_cast<int32_t>(value), extra2);
    });
    if (r != drv::kFrameComplete) return r;
    if (st->multiWrite) st->queue.Clear();
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SIEMENS_S7 TCP/IP2"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* p = NewDriverState<S7Port>(port);
    if (!p) return 0;
    ParseDriverOptions(port, &p->state);
    return 1;
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(15, 25, 10, 12, 40);
    l.lastCellStart = 2;
    l.lastCellEnd = 42;
    l.dwordRowShift = 6;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station(Not Used)", "DB(DB10.W, DB20.B, ... etc)", "address",
                                            "buf address", "read size(SIEMENS_S7 TCP/IP2)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawMethodRow(dc, x, y, m, Columns());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* p = DriverStateOf<S7Port>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!p || !m) return PROTOCOL_BAD_COMMAND;
    PortState* st = &p->state;
    const auto text = drv::TypeText(m);
    auto buildRead = [&] { return BuildReadRequest(st, text.c_str(), m->startAddress, m->readSize); };
    if (!port->readPending) {
        const int32_t r = CheckRead(port, st, text.c_str(), m->startAddress, m->readSize);
        if (r != PROTOCOL_OK) return r;
        SendCurrentStep(port, st, buildRead, true);
        drv::ResetReply(p->reply.State(), kTpktHeader);
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    int32_t r = kNextStep;
    while (r == kNextStep) {
        r = drv::CollectReplyUntil(port, kTpktRule, p->reply.State(), kTpktHeader,
                                   drv::AfterDroppedFrame::KeepDeadline,
                                   [&](const uint8_t* a, int32_t count) { return TakeFrame(port, st, a, count); });
        if (r == drv::kFrameComplete) {
            r = NextStep(port, st, p->reply.bytes, p->reply.count, buildRead);
            if (r == kNextStep) drv::ResetReply(p->reply.State(), kTpktHeader);
        }
    }
    if (r == PROTOCOL_TIMEOUT) st->step = kConnect;
    if (r != drv::kFrameComplete) return r;
    return StoreReadValues(port, p, m);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* p = DriverStateOf<S7Port>(port);
    if (!p) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const int32_t area = ParseS7Area(text);
    if (area == kT || area == kC) {
        SetProtocolErrorText(port, "%s Memory is WORD Unit Memory. Word Unit Memory = C, T", text);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t element = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), element, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, p, element, bit, value, text, extra2, false);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* p = DriverStateOf<S7Port>(port);
    if (!p) return PROTOCOL_BAD_COMMAND;
    // Queueing a value, emptying the queue, or a queue write or read-back with nothing queued
    // touches no element: the address is not read for them.
    const bool queueOnly = extra2 == 1 || extra2 == 3 || ((extra2 == 2 || extra2 == 4) && p->state.queue.Empty());
    int32_t element = 0;
    if (!queueOnly && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, p, element, 0, value, extra1 ? extra1 : "", extra2, true);
}
