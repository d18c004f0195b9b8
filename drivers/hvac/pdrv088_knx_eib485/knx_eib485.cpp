// KNX/EIB installation through an RS-485 gateway. Reads do two things at once: read methods with a
// station other than 0 are requested round robin, each at most once per its period (start
// address, milliseconds), and every bus telegram the gateway passes on is stored when a read
// method names its group address, so values changed on the bus arrive unasked. Writes send a
// 16-bit value to the group address of Extra1.
//
// Gateway frames (the check is the 16-bit sum of every byte before it, low byte first):
//   sent, 16 bytes   55 AA | source (low first) | 00 00 | 04 read / 05 write | 01 | 03 |
//                    01 / size code | group (high first) | 00 00 / value | check
//   5A A5 ...        acknowledgement, 8 bytes, result word in bytes 4-5 (low first)
//   AA 55 ...        execution result, 14 bytes, result word in bytes 6-7 (low first)
//   A5 5A ...        bus data: group in bytes 6-7, length L in byte 8, application word in bytes
//                    9-10 (low first), max(1, L - 1) data bytes from byte 11; 14 bytes when L < 3,
//                    else L + 12
#include <cmath>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr int kMaxPeriodicMethods = 512;
constexpr int32_t kHeaderLength = 8;  // the shortest frame; every reply is awaited from here
constexpr int32_t kFrameBytes = 16;

enum FrameKind : uint8_t { kNone = 0, kAck = 1, kExecution = 2, kBusData = 3 };

struct PortState {
    uint16_t sourceAddress = 0;
    uint16_t awaitedGroup = 0;
    int32_t lastMethod = 0;
    FrameKind lastFrame = kNone;  // kind of the last complete frame
    bool awaitedDataReceived = false;
    bool periodicReadEnabled = false;
    bool requestOutstanding = false;
    bool groupAddressHighFirst = false;
    bool valueHighFirst = false;
    TickStopwatch periods[kMaxPeriodicMethods];
    // The period timers start at FFFFFFFFh, a count that wraps on its first check: a method falls
    // due first once its period and one millisecond have passed since the start, or at once when
    // checked within the start's millisecond. Until its first check a timer waits here.
    bool periodUnchecked[kMaxPeriodicMethods] = {};
    uint32_t startTick = 0;
    TickStopwatch listen;
};

// Whether method i's period has run; restarts nothing.
bool PeriodRun(PortState& st, int32_t i, uint32_t periodMs) {
    if (st.periodUnchecked[i]) {
        st.periodUnchecked[i] = false;
        const uint32_t moved = plat::TickCount() - st.startTick;
        if (moved == 0) return true;
        st.periods[i].Start(moved - 1);
    }
    return st.periods[i].IsExpired(periodMs);
}

FrameKind KindOf(uint8_t first, uint8_t second) {
    if (first == 0x5A && second == 0xA5) return kAck;
    if (first == 0xAA && second == 0x55) return kExecution;
    if (first == 0xA5 && second == 0x5A) return kBusData;
    return kNone;
}

bool IsStartByte(uint8_t b) { return b == 0x5A || b == 0xAA || b == 0xA5; }

// Two bytes that start no frame: a second byte that could start one is kept, else both go.
drv::ByteVerdict SyncOnPair(const uint8_t* a, int32_t count, void*) {
    if (count != 2 || KindOf(a[0], a[1]) != kNone) return drv::ByteVerdict::Next();
    return drv::ByteVerdict::DropLeading(IsStartByte(a[1]) ? 1 : 2);
}

int32_t FrameLength(const uint8_t* a, int32_t count, void*) {
    switch (KindOf(a[0], a[1])) {
        case kAck: return 8;
        case kExecution: return 14;
        case kBusData:
            if (count < 9) return 13;  // the length byte is not in yet
            return a[8] < 3 ? 14 : a[8] + 12;
        default: return -1;
    }
}

constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Bytes(0x5A, 0xAA, 0xA5),
                                    .end = drv::EndRule::LengthFrom(2, FrameLength),
                                    .onByte = {SyncOnPair, nullptr}};

// "a.b.c", each an 8-bit number: the three-level group address. Fewer fields give 0.
uint16_t GroupAddress(const char* text) {
    CommaBlockString t(text ? text : "");
    t.SetSeparator('.');
    uint8_t a = 0, b = 0, c = 0;
    t.GetByte(a);
    if (t.IsEnd()) return 0;
    t.GetByte(b);
    if (t.IsEnd()) return 0;
    t.GetByte(c);
    return static_cast<uint16_t>((a % 32) * 2048 + (b % 8) * 256 + c);
}

uint16_t MethodGroup(const SCAN_METHOD_STRUCT& m) { return GroupAddress(drv::TypeText(&m).c_str()); }

int32_t BuildFrame(uint8_t* frame, const PortState& st, uint8_t command, uint8_t sizeCode, uint16_t group,
                   uint16_t value, bool valueHighFirst) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(0x55).RawByte(0xAA).Word(st.sourceAddress, drv::WordOrder::LowFirst).RawByte(0).RawByte(0);
    f.RawByte(command).RawByte(0x01).RawByte(0x03).RawByte(sizeCode).Word(group);
    f.Word(value, valueHighFirst ? drv::WordOrder::HighFirst : drv::WordOrder::LowFirst);
    f.Check16(Checksum16(frame, f.Length()), drv::WordOrder::LowFirst);
    return f.Length();
}

uint16_t LowFirstWord(const uint8_t* p) { return drv::GetLittleEndianWord(p); }

// The checks of a complete frame, in order; kFrameComplete when it passes. A result word of
// 0000h is the gateway's success, as both refusal texts say.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    if (n < 8) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size >= 8, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t computed = Checksum16(a, n - 2);
    const uint16_t received = LowFirstWord(a + n - 2);
    if (computed != received) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %04Xh, Received BCC = %04Xh", computed,
                             received);
        return PROTOCOL_REPLY_REJECTED;
    }
    const FrameKind kind = KindOf(a[0], a[1]);
    if (kind == kAck && LowFirstWord(a + 4) != 0) {
        SetProtocolErrorText(port, "Received ACK Result Error. Need Result = 0000h, Received Result = %04Xh",
                             LowFirstWord(a + 4));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (kind == kExecution && LowFirstWord(a + 6) != 0) {
        SetProtocolErrorText(port, "Received EXE Result Error. Need Result = 0000h, Received Result = %04Xh",
                             LowFirstWord(a + 6));
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

// A bus telegram into the first enabled read method of its group address (any method, periodic
// or not); the data bytes in pairs, high byte first, an odd last byte alone.
void StoreTelegram(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* a, int32_t n) {
    if (KindOf(a[0], a[1]) != kBusData || n < 14) return;
    const uint16_t group = st.groupAddressHighFirst ? drv::GetBigEndianWord(a + 6) : LowFirstWord(a + 6);
    const SCAN_METHOD_STRUCT* target = nullptr;
    for (int32_t i = 0; i < port->readMethodCount && !target; ++i) {
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        if (m.enabled && MethodGroup(m) == group) target = &m;
    }
    if (!target) return;
    const uint16_t application = LowFirstWord(a + 9);
    if (application != 0x0000 && application != 0x0040 && application != 0x0080) return;
    const int32_t count = a[8] < 3 ? 1 : a[8] - 1;  // the frame length was taken from the same byte
    int32_t cell = target->bufferAddress;
    for (int32_t i = 0; i < count; i += 2, ++cell) {
        const int64_t value = i + 1 < count ? drv::GetBigEndianWord(a + 11 + i) : a[11 + i];
        PokeWordDwordFloatDoubleInt64FromInt64(port, cell, value);
    }
    if (group == st.awaitedGroup || !st.requestOutstanding) st.awaitedDataReceived = true;
}

// Checks, stores and remembers the kind of a complete frame.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    const drv::ReplyState reply = drv::PortReply(port);
    const uint8_t* a = reply.area;
    const int32_t n = *reply.count;
    st.lastFrame = KindOf(a[0], a[1]);
    const int32_t r = CheckFrame(port, a, n);
    if (r != drv::kFrameComplete) return r;
    StoreTelegram(port, st, a, n);
    return drv::kFrameComplete;
}

// The next due periodic method after the last one served, round robin; -1 when none is due.
int32_t ChooseMethod(LOCAL_PORT_STRUCT* port, PortState& st) {
    if (!st.periodicReadEnabled || port->readMethodCount <= 0) return -1;
    const int32_t count = port->readMethodCount < kMaxPeriodicMethods ? port->readMethodCount : kMaxPeriodicMethods;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = (st.lastMethod + 1 + k) % count;
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        if (!m.enabled || m.station == 0) continue;
        if (!PeriodRun(st, i, static_cast<uint32_t>(m.startAddress))) continue;
        st.periods[i].Reset();
        st.lastMethod = i;
        return i;
    }
    return -1;
}

int32_t StartCycle(LOCAL_PORT_STRUCT* port, PortState& st) {
    st.listen.Reset();
    const int32_t chosen = ChooseMethod(port, st);
    st.awaitedDataReceived = false;
    st.requestOutstanding = chosen >= 0;
    if (chosen >= 0) {
        st.awaitedGroup = MethodGroup(port->readMethods[chosen]);
        const int32_t n = BuildFrame(port->requestFrame, st, 0x04, 0x01, st.awaitedGroup, 0, false);
        drv::SendFrame(port, port->requestFrame, n);
    }
    drv::ResetReply(drv::PortReply(port), kHeaderLength);
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, double value, const char* extra1, uint16_t extra2, bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!extra1 || strnlen(extra1, 5) <= 4) {
        SetProtocolErrorText(port, "Write Destination Address Input error. ex) 1.2.1");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The frame carries 16 bits: 0 to 65535, or a negative number down to -32768 as its two's
    // complement. Past that the low 16 bits would set the group to another value (70000 to 4464),
    // and a value that is no number has none to send.
    const double whole = std::trunc(value);
    if (!(whole >= -32768 && whole <= 65535)) {
        SetProtocolErrorText(port, "Write Value Range Error. Value = %g, Need -32768 ~ 65535", value);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sizeCode = extra2 <= 2 ? static_cast<uint8_t>(extra2 + 1) : (bit ? 1 : 3);
    const int32_t n = BuildFrame(port->requestFrame, *st, 0x05, sizeCode, GroupAddress(extra1), drv::WrapToU16(value),
                                 st->valueHighFirst);
    drv::SendFrame(port, port->requestFrame, n);
    st->awaitedDataReceived = false;
    st->awaitedGroup = 0xFFFF;
    // Only a frame of this write tells how it went: a kind left by an earlier read says nothing.
    st->lastFrame = kNone;

    // The time-out starts again after each acknowledgement or execution result; the whole wait
    // still ends after four time-outs, so a gateway that keeps answering cannot hold the port.
    TickStopwatch timer;
    const uint32_t started = plat::TickCount();
    uint8_t restarted = 0;
    const int32_t timeoutMs = port->writeTimeoutMs < 0 ? 0 : port->writeTimeoutMs;
    const drv::ReplyState reply = drv::PortReply(port);
    const drv::Deadline deadline = drv::Deadline::Millis(&timer, timeoutMs)
                                       .BoundedBy(&started, &restarted, drv::WholeWaitBoundMs(timeoutMs));
    for (;;) {
        drv::ResetReply(reply, kHeaderLength);
        int32_t r = drv::AwaitFrame(drv::PortBytes(port), kReplyRule, reply, deadline);
        if (r == PROTOCOL_TIMEOUT) return st->lastFrame == kExecution ? PROTOCOL_OK : PROTOCOL_TIMEOUT;
        if (r != drv::kFrameComplete) return r;
        r = TakeFrame(port, *st);
        if (r != drv::kFrameComplete) return r;
        if (st->lastFrame == kBusData) return PROTOCOL_OK;
        // The gateway answers an acknowledgement and an execution result; a bus-data frame (the
        // written value coming back from the bus) ends the write at once, the others restart
        // the wait.
        timer.Reset();
        restarted = 1;
        st->awaitedDataReceived = false;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KNX EIB 485 Protocol"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        if (port->readMethods[i].enabled && port->readMethods[i].station != 0) st->periodicReadEnabled = true;
    }
    st->startTick = plat::TickCount();
    for (bool& unchecked : st->periodUnchecked) unchecked = true;
    port->receivedCount = 0;
    CommaBlockString options(drv::OptionText(port).c_str());
    int16_t field = 0;
    options.GetShort(field);
    st->groupAddressHighFirst = field == 1;
    field = 0;
    options.GetShort(field);
    st->valueHighFirst = field == 1;
    return 1;
}

// The host's method index is not used: the cycle serves the due periodic methods in turn and
// stores whatever the bus carries.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) return StartCycle(port, *st);

    const drv::ReplyState reply = drv::PortReply(port);
    const drv::Deadline deadline =
        drv::Deadline::Millis(&st->listen, port->readTimeoutMs < 0 ? 0 : port->readTimeoutMs)
            .Answering(st->periodicReadEnabled ? PROTOCOL_TIMEOUT : PROTOCOL_NOT_COUNTED);
    for (;;) {
        int32_t r = drv::CollectReply(port, kReplyRule, reply, deadline);
        if (r == PROTOCOL_PENDING) {
            return st->requestOutstanding || *reply.count > 0 ? PROTOCOL_PENDING : PROTOCOL_NOT_COUNTED;
        }
        if (r == PROTOCOL_SIZE_TOO_BIG) *reply.count = 0;
        if (r != drv::kFrameComplete) return r;
        r = TakeFrame(port, *st);
        if (r != drv::kFrameComplete) return r;
        if (st->awaitedDataReceived) return PROTOCOL_OK;
        drv::ResetReply(reply, kHeaderLength);
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<double>(value), extra1, extra2, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, value, extra1, extra2, false);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block,
                         int16_t count, uint8_t blockType, const char* extra1, uint16_t extra2,
                         const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 12, 50);
}  // namespace

// The title hook is also exported under its decorated C++ name (the map of the plug-in exports
// names it), as this driver always has; nothing binds that name, ProtocolDrawMethodTitle reaches
// it through DriverDrawMethodTitle.
__attribute__((visibility("default"))) void ProcProtocolDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    static const char* const kCaptions[] = {"periodic read,", "read Command,", "read period,", "buf address,",
                                            "read Size(KNX EIB 485 Protocol)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) { ProcProtocolDrawMethodTitle(dc, x, y); }

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
