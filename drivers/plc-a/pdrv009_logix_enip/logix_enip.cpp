// Allen-Bradley Logix5000 controllers by tag name over EtherNet/IP with CIP explicit messages.
// A read method gets a class-3 connection of its own (Forward Open), a class B2h read-list
// instance created on the controller with the method's tag added as a member, and from then on
// one Read of that instance over the connection. A write opens a connection of its own, sends one
// Write Tag or Read-Modify-Write Tag and closes the connection again, all within its call.
//
// Every number on the wire is little-endian. A reply is complete at its encapsulation length plus
// the 24-byte header; the three list headers sent first are answered by whatever 100 bytes come.
// Failures are counted; past the option's limit (and at once for a reply with no body) every
// connection is closed and the session starts again from the list headers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kRxSize = 5000;
constexpr int32_t kTxSize = 1000;
constexpr int32_t kEncapHeader = 24;
constexpr int32_t kListReplyLength = 100;
constexpr int32_t kNextStep = -3;  // a request has gone: collect its reply

enum Step : uint32_t {
    kList = 0, kRegister = 1, kOpen = 2, kCreate = 3, kAddMember = 4, kReadInstance = 5, kClose = 6, kWriteTag = 7
};

struct ScheduleEntry {
    bool connectionOpen = false;
    bool ready = true;
    uint16_t ownerIndex = 0;
    uint16_t memberHandle = 0;
    int32_t skipCount = 0;
    uint16_t instance = 0;
    uint16_t connectionSerial = 0;
    uint8_t connectionId[4] = {};
};

struct PortState {
    uint32_t step = kList;
    int32_t failureCount = 0;
    uint16_t senderContext = 0;
    uint16_t sequenceCount = 0;
    uint8_t sessionHandle[4] = {};
    uint8_t writeConnectionId[4] = {};
    uint16_t connectionSerial = 0;
    uint16_t writeSerial = 0;
    bool sessionRegistered = false;
    bool connectionsOpen = false;
    uint16_t currentIndex = 0;
    int32_t registerErrors = 0;
    int32_t registerErrorLimit = 50;
    int32_t failureLimit = 5;
    int32_t skipLimit = 20;
    bool routeEnabled = false;
    uint8_t routeBytes[4] = {2, 1, 1, 0};
    int32_t methodCount = 0;
    std::unique_ptr<ScheduleEntry[]> schedule;
    uint8_t tx[kTxSize] = {};
    drv::ReplyBuffer<kRxSize> rx;
};

int32_t EncapLength(const uint8_t* a, int32_t, void*) { return drv::GetLittleEndianWord(a + 2) + kEncapHeader; }
constexpr drv::FrameRule kEncapRule{.end = drv::EndRule::LengthFrom(23, EncapLength), .capacity = kRxSize};
constexpr drv::FrameRule kListRule{.capacity = kRxSize};

const drv::FrameRule& RuleOf(const PortState* st) { return st->step == kList ? kListRule : kEncapRule; }
int32_t FirstLength(const PortState* st) { return st->step == kList ? kListReplyLength : 23; }

// Options: failure limit, Forward Open error limit, skip limit, route switch, four route bytes.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    uint8_t b = 0;
    int16_t s = 0;
    if (t.IsEnd()) return;
    t.GetByte(b);
    st->failureLimit = b >= 1 && b <= 127 ? b : 5;
    if (t.IsEnd()) return;
    t.GetByte(b);
    st->registerErrorLimit = b >= 1 && b <= 127 ? b : 50;
    if (t.IsEnd()) return;
    t.GetShort(s);
    st->skipLimit = s >= 1 ? s : 20;
    if (t.IsEnd()) return;
    t.GetByte(b);
    st->routeEnabled = b != 0;
    for (uint8_t& r : st->routeBytes) {
        if (t.IsEnd()) return;
        t.GetByte(r);
    }
}

// ---- Tag paths --------------------------------------------------------------------------------

int32_t RefuseTagText(LOCAL_PORT_STRUCT* port, const char* text, const char* emptyText) {
    if (!text || text[0] == '\0') {
        SetProtocolErrorMessage(port, emptyText);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (text[0] == '[' || text[0] == '.') {
        SetProtocolErrorMessage(port, "Start Read Code Error. Start Code Does Not Permit '[', '.'");
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The symbolic segments of the name before the first '[' ("Program:Main.Motor.Speed": three),
// each padded to an even length, then an element segment for every '[' of the text. A name part
// past 79 characters or an index past 16 bits cannot be named: the writer fails.
void AppendTagPath(drv::FrameWriter& f, const char* text) {
    const char* bracket = std::strchr(text, '[');
    const size_t nameLength = bracket ? static_cast<size_t>(bracket - text) : std::strlen(text);
    if (nameLength == 0 || text[0] == '.') return;
    size_t at = 0;
    while (at <= nameLength) {
        size_t end = at;
        while (end < nameLength && text[end] != '.') ++end;
        const size_t n = end - at;
        if (n > 79) f.Fail();
        f.RawByte(0x91).RawByte(static_cast<uint8_t>(n)).Bytes(text + at, static_cast<int32_t>(n));
        if (n & 1) f.RawByte(0x00);
        at = end + 1;
    }
    for (const char* p = bracket; p; p = std::strchr(p + 1, '[')) {
        uint32_t index = 0;
        const char* d = p + 1;
        while (*d == ' ' || *d == '\t') ++d;  // the index is read as a field: blanks before it are skipped
        for (; *d >= '0' && *d <= '9'; ++d) {
            index = index * 10 + static_cast<uint32_t>(*d - '0');
            if (index > 0xFFFF) break;
        }
        if (index > 0xFFFF) f.Fail();
        if (index < 256) f.RawByte(0x28).RawByte(static_cast<uint8_t>(index));
        else f.RawByte(0x29).RawByte(0x00).Word(index, drv::WordOrder::LowFirst);
    }
}

// ---- Frames -----------------------------------------------------------------------------------

constexpr auto kLow = drv::WordOrder::LowFirst;

void PutHeader(drv::FrameWriter& f, uint16_t command, const uint8_t* session, const uint8_t* context) {
    static const uint8_t kZero[8] = {};
    f.Word(command, kLow).Word(0, kLow).Bytes(session ? session : kZero, 4).Dword(0).Bytes(context ? context : kZero, 8);
    f.Dword(0);
}

// Patches the encapsulation length and the length of the item that starts at itemAt; answers the
// frame's length, or -2003 when a field did not fit.
int32_t Finish(drv::FrameWriter& f, int32_t itemLengthAt, int32_t itemStart) {
    if (!f.Ok() || f.Length() - itemStart > 0xFFFF) return -PROTOCOL_SIZE_TOO_BIG;
    uint8_t* p = f.Data();
    drv::PutLittleEndianWord(p + 2, static_cast<uint16_t>(f.Length() - kEncapHeader));
    if (itemLengthAt > 0) drv::PutLittleEndianWord(p + itemLengthAt, static_cast<uint16_t>(f.Length() - itemStart));
    return f.Length();
}

int32_t BuildListRequests(PortState* st) {
    std::memset(st->tx, 0, 72);
    st->tx[0] = 0x01;
    st->tx[24] = 0x04;
    st->tx[48] = 0x64;
    return 72;
}

int32_t BuildRegisterSession(PortState* st) {
    drv::FrameWriter f(st->tx, kTxSize);
    PutHeader(f, 0x0065, nullptr, nullptr);
    f.Word(1, kLow).Word(0, kLow);
    return Finish(f, 0, 0);
}

// A SendRRData frame up to its CIP request: the sender context counted on first.
drv::FrameWriter BeginRRData(PortState* st, uint16_t timeout) {
    ++st->senderContext;
    const uint8_t context[8] = {static_cast<uint8_t>(st->senderContext), static_cast<uint8_t>(st->senderContext >> 8),
                                0x00, 0x00, 0x48, 0x41, 0x4E, 0x01};
    drv::FrameWriter f(st->tx, kTxSize);
    PutHeader(f, 0x006F, st->sessionHandle, context);
    f.Dword(0).Word(timeout, kLow).Word(2, kLow).Dword(0).Word(0x00B2, kLow).Word(0, kLow);
    return f;
}

void PutRoute(drv::FrameWriter& f, const PortState* st, uint8_t slot) {
    f.RawByte(0x01).RawByte(slot);
    if (st->routeEnabled) f.Bytes(st->routeBytes, 4);
    f.RawByte(0x20).RawByte(0x02).RawByte(0x24).RawByte(0x01);
}

// Forward Open of a read connection (write = false) or of the write connection.
int32_t BuildForwardOpen(PortState* st, uint8_t slot, bool write, uint16_t& serialOut) {
    const uint16_t s = ++st->connectionSerial;
    serialOut = s;
    drv::FrameWriter f = BeginRRData(st, write ? 0x000A : 0x0020);
    f.RawByte(0x54).RawByte(0x02).RawByte(0x20).RawByte(0x06).RawByte(0x24).RawByte(0x01);
    f.RawByte(write ? 0x06 : 0x07).RawByte(write ? 0x9A : 0xF9);
    f.Word(static_cast<uint16_t>(s + 1), kLow).RawByte(0x00).RawByte(0x80);
    f.Word(s, kLow).RawByte(0x3F).RawByte(0x80);
    f.Word(static_cast<uint16_t>(s + 1), kLow).Word(0x004D, kLow).Dword(0x014C2137, drv::ByteOrder::LittleEndian);
    f.RawByte(0x02);
    if (write) f.RawByte(0x53).RawByte(0x4F).RawByte(0x4C);
    else f.Word(s, kLow).RawByte(0x3F);
    f.Dword(0x001E8480, drv::ByteOrder::LittleEndian).Word(0x43F8, kLow);
    f.Dword(0x001E8480, drv::ByteOrder::LittleEndian).Word(0x43F8, kLow);
    f.RawByte(0xA3).RawByte(st->routeEnabled ? 5 : 3);
    PutRoute(f, st, slot);
    return Finish(f, 38, 40);
}

int32_t BuildForwardClose(PortState* st, uint8_t slot, uint16_t serial, bool write) {
    drv::FrameWriter f = BeginRRData(st, write ? 0x000A : 0x0020);
    f.RawByte(0x4E).RawByte(0x02).RawByte(0x20).RawByte(0x06).RawByte(0x24).RawByte(0x01);
    f.RawByte(write ? 0x07 : 0x06).RawByte(write ? 0xF9 : 0x9A);
    f.Word(static_cast<uint16_t>(serial + 1), kLow).Word(0x004D, kLow).Dword(0x014C2137, drv::ByteOrder::LittleEndian);
    f.RawByte(st->routeEnabled ? 5 : 3).RawByte(0x00);
    PutRoute(f, st, slot);
    return Finish(f, 38, 40);
}

// A SendUnitData frame up to its CIP request: the sequence count counted on first.
drv::FrameWriter BeginUnitData(PortState* st, const uint8_t* connectionId) {
    drv::FrameWriter f(st->tx, kTxSize);
    PutHeader(f, 0x0070, st->sessionHandle, nullptr);
    f.Dword(0).Word(1, kLow).Word(2, kLow).Word(0x00A1, kLow).Word(4, kLow).Bytes(connectionId, 4);
    f.Word(0x00B1, kLow).Word(0, kLow).Word(++st->sequenceCount, kLow);
    return f;
}

void PutInstancePath(drv::FrameWriter& f, uint16_t instance) {
    f.RawByte(0x20).RawByte(0xB2).RawByte(0x25).RawByte(0x00).Word(instance, kLow);
}

// The element bytes of a method's values: REAL and DINT 4, Boolean 1 (no '[' in the tag), else 2.
int32_t ValueWidth(const SCAN_METHOD_STRUCT* m, const char* tag) {
    if (m->dataType == DATA_TYPE_FLOAT || m->dataType == DATA_TYPE_DWORD) return 4;
    return m->startAddress == 1 && !std::strchr(tag, '[') ? 1 : 2;
}

int32_t BuildStepRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t index) {
    SCAN_METHOD_STRUCT* m = &port->readMethods[index];
    ScheduleEntry& e = st->schedule[index];
    const auto tag = drv::TypeText(m);
    const auto slot = static_cast<uint8_t>(m->station);
    switch (st->step) {
        case kList: return BuildListRequests(st);
        case kRegister: return BuildRegisterSession(st);
        case kOpen: return BuildForwardOpen(st, slot, false, e.connectionSerial);
        case kCreate: {
            drv::FrameWriter f = BeginUnitData(st, e.connectionId);
            f.RawByte(0x08).RawByte(0x03);
            PutInstancePath(f, 0);
            f.Word(1, kLow).Word(3, kLow).Word(3, kLow);
            return Finish(f, 42, 44);
        }
        case kAddMember: {
            if (m->readSize == 0) drv::StoreMethodField(m->readSize, 1);
            drv::FrameWriter f = BeginUnitData(st, e.connectionId);
            f.RawByte(0x0A).RawByte(0x02).RawByte(0x20).RawByte(0x02).RawByte(0x24).RawByte(0x01);
            f.Word(1, kLow).Word(4, kLow).RawByte(0x4E).RawByte(0x03);
            PutInstancePath(f, e.instance);
            f.RawByte(0x02).RawByte(0x00).RawByte(0x01).RawByte(0x01).RawByte(0x01);
            f.Word(static_cast<uint32_t>(m->readSize * ValueWidth(m, tag.c_str())), kLow);
            f.RawByte(0x00);
            AppendTagPath(f, tag.c_str());
            if (f.Ok() && (f.Length() - 72) / 2 > 0xFF) f.Fail();
            st->tx[71] = static_cast<uint8_t>((f.Length() - 72) / 2);
            return Finish(f, 42, 44);
        }
        case kReadInstance: {
            drv::FrameWriter f = BeginUnitData(st, e.connectionId);
            f.RawByte(0x4C).RawByte(0x03);
            PutInstancePath(f, e.instance);
            return Finish(f, 42, 44);
        }
        default: return BuildForwardClose(st, slot, e.connectionSerial, false);
    }
}

// Every request: the device emptied, the frame sent whole, the reply collected from nothing. The
// steps of one read each wait for their own reply, so each request's wait starts here.
void SendRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length) {
    drv::SendFrame(port, st->tx, length, true);
    drv::ResetReply(st->rx.State(), FirstLength(st));
    drv::BeginReadWait(port);
    if (port->responseTimer) port->responseTimer->Reset();
}

// The only field of a request that can fail is the tag's path: a name part past 79 characters,
// an index past 16 bits, or a path longer than its size byte counts. Nothing is sent.
int32_t RefuseTagPath(LOCAL_PORT_STRUCT* port, const char* tag) {
    SetProtocolErrorText(port, "Tag Path Error. Tag = %.100s cannot be named (name part <= 79 characters, index <= 65535)",
                         tag);
    return PROTOCOL_SIZE_TOO_BIG;
}

// Whether the tag's path can be written, checked before anything of a read or write is sent.
bool TagPathFits(const char* tag) {
    uint8_t scratch[kTxSize];
    drv::FrameWriter f(scratch, sizeof scratch);
    AppendTagPath(f, tag);
    return f.Ok() && f.Length() / 2 <= 0xFF;
}

int32_t CountScheduledTags(LOCAL_PORT_STRUCT* port) {
    int32_t n = 0;
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        if (port->readMethods[i].enabled && !drv::TypeText(&port->readMethods[i]).empty()) ++n;
    }
    return n;
}

int32_t SendStepRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t index) {
    if (index < 0 || index >= port->readMethodCount || index >= st->methodCount) {
        SetProtocolErrorMessage(port, "Current Read Schedule Is >= Scan Hap.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st->step == kList && CountScheduledTags(port) == 0) {
        SetProtocolErrorMessage(port, "Registed Read Schedule is Empty.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t length = BuildStepRequest(port, st, index);
    if (length < 0) return RefuseTagPath(port, drv::TypeText(&port->readMethods[index]).c_str());
    SendRequest(port, st, length);
    return PROTOCOL_OK;
}

void ResetReadSchedule(PortState* st) {
    for (int32_t i = 0; i < st->methodCount; ++i) {
        ScheduleEntry& e = st->schedule[i];
        e.connectionOpen = false;
        e.ready = true;
        e.memberHandle = 0;
        e.skipCount = 0;
    }
}

// Waits within the call for one complete reply against a timer of its own.
int32_t AwaitWithin(LOCAL_PORT_STRUCT* port, PortState* st, int32_t timeoutSec) {
    return drv::AwaitReply(port, RuleOf(st), st->rx.State(),
                           {.minLength = FirstLength(st), .timeoutSec = timeoutSec});
}

// Forward Close of every open read connection, each reply waited for within the call.
int32_t CloseAllConnections(LOCAL_PORT_STRUCT* port, PortState* st) {
    if (CountScheduledTags(port) == 0) return PROTOCOL_OK;
    st->step = kClose;
    for (int32_t i = 0; i < port->readMethodCount && i < st->methodCount; ++i) {
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        if (!m.enabled || drv::TypeText(&m).empty() || !st->schedule[i].connectionOpen) continue;
        if (SendStepRequest(port, st, i) != PROTOCOL_OK) continue;
        const int32_t r = AwaitWithin(port, st, port->readTimeoutSec);
        if (r != drv::kFrameComplete) return r;
    }
    st->connectionsOpen = false;
    return PROTOCOL_OK;
}

// Counts a failure; past the limit, or forced, every connection is closed and the session starts
// again from the list headers.
int32_t CountFailure(LOCAL_PORT_STRUCT* port, PortState* st, int32_t result, bool forced) {
    ++st->failureCount;
    if (!forced && st->failureCount <= st->failureLimit) return result;
    st->failureCount = 0;
    if (st->connectionsOpen) CloseAllConnections(port, st);
    ResetReadSchedule(st);
    st->step = kList;
    return result;
}

bool SessionEchoed(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* a) {
    if (std::memcmp(a + 4, st->sessionHandle, 4) == 0) return true;
    st->step = kList;
    const uint8_t* n = st->sessionHandle;
    SetProtocolErrorText(port,
                         "Read Connection ID Code Error. Read ID = %02X %02X %02X %02X, Need ID = %02X %02X %02X %02X",
                         a[4], a[5], a[6], a[7], n[0], n[1], n[2], n[3]);
    return false;
}

void CheckRegisterSessionReply(PortState* st, const uint8_t* a, int32_t count) {
    if (count != 28) return;
    std::memcpy(st->sessionHandle, a + 4, 4);
    st->sessionRegistered = true;
}

bool SenderContextEchoed(const PortState* st, const uint8_t* a) {
    return drv::GetLittleEndianWord(a + 12) == st->senderContext;
}
// The sequence count lies at 44-45; a reply too short to hold it is not this request's.
bool SequenceEchoed(const PortState* st, const uint8_t* a, int32_t count) {
    return count >= 46 && drv::GetLittleEndianWord(a + 44) == st->sequenceCount;
}

// The read reply's members into scan memory: each member handle names the method it belongs to;
// no value is taken past the reply's bytes.
int32_t StoreTagValues(LOCAL_PORT_STRUCT* port, PortState* st, int32_t index) {
    const uint8_t* a = st->rx.bytes;
    const int32_t count = st->rx.count;
    ScheduleEntry& own = st->schedule[index];
    if (count <= 52) {
        own.connectionOpen = false;
        return PROTOCOL_OK;
    }
    const uint16_t id = drv::GetLittleEndianWord(a + 36);
    if (id != own.connectionSerial) {
        SetProtocolErrorText(port, "Read ID Code Error. Read ID = %04X, Need ID = %04X", id, own.connectionSerial);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t at = 50;
    for (int32_t handled = 0; at + 2 <= count && handled < port->readMethodCount; ++handled) {
        const uint16_t handle = drv::GetLittleEndianWord(a + at);
        int32_t j = 0;
        while (j < st->methodCount && !(st->schedule[j].connectionOpen && st->schedule[j].memberHandle != 0 &&
                                        st->schedule[j].memberHandle == handle &&
                                        st->schedule[j].ownerIndex == st->currentIndex)) {
            ++j;
        }
        if (j >= st->methodCount || j >= port->readMethodCount) break;
        at += 2;
        SCAN_METHOD_STRUCT* m = &port->readMethods[j];
        if (m->readSize == 0) drv::StoreMethodField(m->readSize, 1);
        const auto tag = drv::TypeText(m);
        const int32_t width = ValueWidth(m, tag.c_str());
        for (int32_t k = 0; k < m->readSize && at + width <= count; ++k, at += width) {
            const uint8_t* v = a + at;
            const int32_t cell = m->bufferAddress + k;
            if (m->dataType == DATA_TYPE_FLOAT) PokeFloat(port, cell, drv::GetFloat(v, drv::ByteOrder::LittleEndian));
            else if (m->dataType == DATA_TYPE_DWORD) PokeDword(port, cell, drv::GetLittleEndianDword(v));
            else PokeValueFromInt64(port, m, cell, width == 1 ? v[0] : drv::GetLittleEndianWord(v));
        }
    }
    return PROTOCOL_OK;
}

// One complete reply of the read steps: answers kNextStep when the next request went out,
// kDropFrame for a reply that is not this request's, or the read's result.
int32_t TakeReadReply(LOCAL_PORT_STRUCT* port, PortState* st, int32_t index) {
    const uint8_t* a = st->rx.bytes;
    const int32_t count = st->rx.count;
    if (count <= kEncapHeader && st->step != kRegister) return CountFailure(port, st, PROTOCOL_TIMEOUT, true);
    if (st->step > kRegister && !SessionEchoed(port, st, a)) return PROTOCOL_DRIVER_ERROR;
    ScheduleEntry& e = st->schedule[index];
    switch (st->step) {
        case kList: st->step = kRegister; break;
        case kRegister:
            CheckRegisterSessionReply(st, a, count);
            if (!st->sessionRegistered) return CountFailure(port, st, PROTOCOL_TIMEOUT, true);
            st->step = kOpen;
            break;
        case kOpen:
            if (!SenderContextEchoed(st, a)) return drv::kDropFrame;
            if (count == 70) {
                std::memcpy(e.connectionId, a + 44, 4);
                e.connectionOpen = true;
                st->connectionsOpen = true;
                st->step = kCreate;
            } else if (++st->registerErrors > st->registerErrorLimit) {
                SetProtocolErrorMessage(port, "Register ID Read error for Read.  ID or Station Error.");
                return PROTOCOL_DRIVER_ERROR;
            }
            break;
        case kCreate:
            if (!SequenceEchoed(st, a, count)) return drv::kDropFrame;
            if (count != 58) {
                SetProtocolErrorMessage(port, "Request ID Read Error.");
                return PROTOCOL_DRIVER_ERROR;
            }
            e.ownerIndex = static_cast<uint16_t>(index);
            e.instance = drv::GetLittleEndianWord(a + 50);
            st->step = kAddMember;
            break;
        case kAddMember: {
            if (!SequenceEchoed(st, a, count)) return drv::kDropFrame;
            const int32_t i = count >= 54 ? drv::GetLittleEndianWord(a + 52) + 52 : count;
            if (count < i + 4) {
                e.ready = false;
            } else if (a[i] == 0 && a[i + 1] == 0) {
                e.ready = true;
                e.memberHandle = drv::GetLittleEndianWord(a + i + 2);
                st->step = kReadInstance;
                break;
            }
            SetProtocolErrorMessage(port, "Data Type Does Not Exist or Address Range(Read Size) Error.");
            return PROTOCOL_DRIVER_ERROR;
        }
        case kReadInstance:
            if (!SequenceEchoed(st, a, count)) return drv::kDropFrame;
            return StoreTagValues(port, st, index);
        default:
            st->step = kList;
            return PROTOCOL_OK;
    }
    const int32_t r = SendStepRequest(port, st, index);
    return r == PROTOCOL_OK ? kNextStep : r;
}

// ---- Writes -----------------------------------------------------------------------------------

enum WriteKind : int32_t { kInt = 0, kDint = 1, kReal = 2, kBool = 3, kBit16 = 4, kBit32 = 5 };

int32_t BuildWriteTag(PortState* st, int32_t bit, float value, const char* tag, int32_t kind) {
    drv::FrameWriter f = BeginUnitData(st, st->writeConnectionId);
    const bool modify = kind == kBool || kind == kBit16 || kind == kBit32;
    f.RawByte(modify ? 0x4E : 0x4D).RawByte(0x00);
    AppendTagPath(f, tag);
    if (f.Ok() && (f.Length() - 48) / 2 > 0xFF) f.Fail();
    st->tx[47] = static_cast<uint8_t>((f.Length() - 48) / 2);
    const int64_t integer = drv::TruncToInt64(value);
    const bool set = (integer & 0xFFFF) != 0;
    switch (kind) {
        case kInt: f.Word(0x00C3, kLow).Word(1, kLow).Word(static_cast<uint16_t>(integer), kLow); break;
        case kDint:
            f.Word(0x00C4, kLow).Word(1, kLow).Dword(static_cast<uint32_t>(integer), drv::ByteOrder::LittleEndian);
            break;
        case kReal: f.Word(0x00CA, kLow).Word(1, kLow).Float(value, drv::ByteOrder::LittleEndian); break;
        default: {
            int32_t size = kind == kBit32 ? 4 : 2;
            if (kind == kBool && !std::strchr(tag, '[')) size = 1;
            const uint32_t m = size == 1 ? 1u : 1u << (bit % 16 + (size == 4 ? 16 : 0));
            const uint32_t all = size == 1 ? 0xFF : (size == 2 ? 0xFFFF : 0xFFFFFFFF);
            const uint32_t orMask = set ? m : 0, andMask = set ? all : (all & ~m);
            f.Word(static_cast<uint32_t>(size), kLow);
            for (uint32_t mask : {orMask, andMask}) {
                for (int32_t i = 0; i < size; ++i) f.RawByte(static_cast<uint8_t>(mask >> (8 * i)));
            }
            break;
        }
    }
    return Finish(f, 42, 44);
}

int32_t SendWriteStepRequest(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t slot, int32_t bit, float value,
                             const char* tag, int32_t kind) {
    if (st->step != kList && st->step != kRegister && st->step != kClose && st->step != kWriteTag) st->step = kOpen;
    int32_t length = 0;
    switch (st->step) {
        case kList: length = BuildListRequests(st); break;
        case kRegister: length = BuildRegisterSession(st); break;
        case kOpen: length = BuildForwardOpen(st, slot, true, st->writeSerial); break;
        case kClose: length = BuildForwardClose(st, slot, st->writeSerial, true); break;
        default: length = BuildWriteTag(st, bit, value, tag, kind); break;
    }
    if (length < 0) return RefuseTagPath(port, tag);
    SendRequest(port, st, length);
    return PROTOCOL_OK;
}

int32_t CheckLogixWriteReply(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t count) {
    if (count < 50) return PROTOCOL_CODE_BAD;
    if (a[48] == 0 && a[49] == 0) return PROTOCOL_OK;
    if (count < 52) return PROTOCOL_CODE_BAD;
    SetProtocolErrorText(port, "WRite Code Error. Error Code = %02X%02X", a[51], a[50]);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, int32_t bit, float value,
                         const char* tag, int32_t kind) {
    if (int32_t r = RefuseTagText(port, tag, "Please Input Write Area. Write Area : B3, N7 Etc."); r != PROTOCOL_OK) {
        return r;
    }
    if (!TagPathFits(tag)) return RefuseTagPath(port, tag);
    const auto slot = static_cast<uint8_t>(station);
    st->registerErrors = 0;
    uint32_t saved = st->step;
    if (!st->sessionRegistered) st->step = kList;
    else if (st->step != kList && st->step != kRegister) st->step = kOpen;
    int32_t r = SendWriteStepRequest(port, st, slot, bit, value, tag, kind);
    if (r != PROTOCOL_OK) {
        st->step = saved;
        return r;
    }
    int32_t writeResult = PROTOCOL_OK;
    // A time-out or a refused reply ends the call where it stands: a write connection already
    // opened is left to the controller's own connection time-out, and the next write opens one
    // with the following serial.
    auto fail = [&](int32_t result, bool forced) {
        st->step = saved;
        return CountFailure(port, st, result, forced);
    };
    // A reply of another context, sequence or connection is dropped against the step's own time-out:
    // the write's timer starts again only when the next request goes out. The session is judged
    // before the context or sequence, so a reply of another session ends the write.
    for (;;) {
        r = drv::AwaitReplyUntil(port, RuleOf(st), st->rx.State(),
                                 {.minLength = FirstLength(st), .timeoutSec = port->writeTimeoutSec},
                                 drv::AfterDroppedFrame::KeepDeadline,
                                 [&](const uint8_t* a, int32_t count) -> int32_t {
                                     if (count <= kEncapHeader) return drv::kFrameComplete;
                                     if (st->step > kRegister && std::memcmp(a + 4, st->sessionHandle, 4) != 0) {
                                         return drv::kFrameComplete;
                                     }
                                     if (st->step == kOpen && !SenderContextEchoed(st, a)) return drv::kDropFrame;
                                     if (st->step != kWriteTag) return drv::kFrameComplete;
                                     if (!SequenceEchoed(st, a, count)) return drv::kDropFrame;
                                     const uint16_t id = drv::GetLittleEndianWord(a + 36);
                                     if (id == st->writeSerial) return drv::kFrameComplete;
                                     SetProtocolErrorText(port, "Read ID Code Error. Read ID = %04X, Need ID = %04X",
                                                          id, st->writeSerial);
                                     return drv::kDropFrame;
                                 });
        if (r != drv::kFrameComplete) return fail(r, false);
        const uint8_t* a = st->rx.bytes;
        const int32_t count = st->rx.count;
        if (count <= kEncapHeader && st->step != kRegister) return fail(PROTOCOL_TIMEOUT, true);
        if (st->step > kRegister && !SessionEchoed(port, st, a)) return PROTOCOL_DRIVER_ERROR;
        switch (st->step) {
            case kList: st->step = kRegister; break;
            case kRegister:
                CheckRegisterSessionReply(st, a, count);
                if (!st->sessionRegistered) {
                    st->step = kList;
                    return PROTOCOL_TIMEOUT;
                }
                if (saved == kList || saved == kRegister) saved = kOpen;
                st->step = kOpen;
                break;
            case kOpen:
                if (count == 70) {
                    std::memcpy(st->writeConnectionId, a + 44, 4);
                    st->step = kWriteTag;
                } else if (++st->registerErrors > st->registerErrorLimit) {
                    st->step = saved;
                    SetProtocolErrorMessage(port, "Register ID Read error for Write.");
                    return PROTOCOL_DRIVER_ERROR;
                }
                break;
            case kWriteTag:
                writeResult = CheckLogixWriteReply(port, a, count);
                st->step = kClose;
                break;
            case kClose:
                st->step = saved;
                --st->connectionSerial;
                return writeResult;
            default: st->step = kOpen; break;
        }
        r = SendWriteStepRequest(port, st, slot, bit, value, tag, kind);
        if (r != PROTOCOL_OK) return fail(r, false);
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "AB LOGIX 5000 Series Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    if (port->readMethodCount > 0) {
        st->schedule.reset(new (std::nothrow) ScheduleEntry[port->readMethodCount]);
        if (!st->schedule) {
            FreeDriverState(port);
            return 0;
        }
        st->methodCount = port->readMethodCount;
    }
    ResetReadSchedule(st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    auto* st = DriverStateOf<PortState>(port);
    if (st && port->readMethodCount > 0 && st->connectionsOpen) CloseAllConnections(port, st);
    FreeDriverState(port);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "Slot No(0 ~ 255),      Device Type,                Is Bool Data,      Save Addr,      Read "
                          "Size (AB LOGIX 5000 Series Ethernet)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, {{5, 15, 32, 40, 50}});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (index < 0 || index >= port->readMethodCount || index >= st->methodCount) {
        SetProtocolErrorMessage(port, "Current Read Schedule Is >= Scan Hap.");
        return PROTOCOL_DRIVER_ERROR;
    }
    const SCAN_METHOD_STRUCT* m = &port->readMethods[index];
    ScheduleEntry& e = st->schedule[index];
    if (!port->readPending) {
        const auto tag = drv::TypeText(m);
        if (int32_t r = RefuseTagText(port, tag.c_str(), "Data Type is Empty Current Read Schedule.");
            r != PROTOCOL_OK) {
            return r;
        }
        if (!TagPathFits(tag.c_str())) return RefuseTagPath(port, tag.c_str());
        if (!e.ready) {
            if (++e.skipCount <= st->skipLimit) return PROTOCOL_NOT_COUNTED;
            e.ready = true;
            e.skipCount = 0;
        }
        st->registerErrors = 0;
        st->currentIndex = static_cast<uint16_t>(index);
        if (st->step != kList && st->step != kRegister && st->step != kClose) {
            st->step = e.connectionOpen ? kReadInstance : kOpen;
        }
        const int32_t r = SendStepRequest(port, st, index);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    // A reply of another sender context or sequence is dropped and the response timer restarted.
    // Only the collector's own time-out and full area are counted here: a reply's result has been
    // counted (or not) by its own check, and a forced reset leaves the count at 0.
    for (;;) {
        bool replied = false;
        int32_t r = drv::CollectReplyUntil(port, RuleOf(st), st->rx.State(), FirstLength(st),
                                           drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t*, int32_t) {
                                               const int32_t taken = TakeReadReply(port, st, index);
                                               replied = taken != drv::kDropFrame;
                                               return taken;
                                           });
        if (r == kNextStep) continue;
        if (!replied && (r == PROTOCOL_TIMEOUT || r == PROTOCOL_SIZE_TOO_BIG)) return CountFailure(port, st, r, false);
        return r;
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t bit = static_cast<int32_t>(static_cast<uint32_t>(address) % 16);
    const int32_t kind = extra2 == 3 ? kBool : (extra2 == 0 ? kBit16 : kBit32);
    return WriteTransaction(port, st, station, bit, static_cast<float>(value), extra1 ? extra1 : "", kind);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (extra2 > 3) {
        SetProtocolErrorMessage(port, "Data Type Error. Data Type : 0 = WORD Data, 1 = DWORD Data, 2 = FLOAT Data.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // INT, DINT and BOOL take the integer of the value, which a NaN or an infinity does not have;
    // REAL carries the single's bits.
    if (extra2 != kReal && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, st, station, 0, static_cast<float>(value), extra1 ? extra1 : "",
                            static_cast<int32_t>(extra2));
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char*, uint16_t, const char*) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType);
}
