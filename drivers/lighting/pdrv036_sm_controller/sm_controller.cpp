// SM Controller: 48 relays, parameter and schedule tables and event reports on one host port.
//
// Frame, both ways: FCh, station, command letter, data, BCC (XOR of station, letter and data),
// FDh. Between start and end every FCh, FDh or FEh goes out as FEh and the value minus 20h.
// A read polls one letter and stores the reply's values as they come; a write sends one frame
// and waits for nothing, except that the three table writes (C, I, S) first read their table
// back, change it and send it whole. The controller's own event frames (E: letters F, G; P:
// letters Q, R) are stored where a disabled read-method line of their station says.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/wide_columns.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStart = 0xFC, kEnd = 0xFD, kEscape = 0xFE;
constexpr int32_t kShortest = 4;
constexpr int32_t kNoCommandSize = 6;
constexpr int32_t kReceiveArea = 2048;

// Command codes: the read letters first, then the write letters; 15 is no command.
constexpr char kLetters[] = "BDEHJPTaALzCISK";
enum Code : int32_t { kB, kD, kE, kH, kJ, kP, kT, kA, kWriteA, kL, kZ, kC, kI, kS, kK, kNoCommand };
constexpr int32_t kFirstWrite = kWriteA;

enum FrameClass : int32_t { kEventE = 2, kEventP = 5, kReply = 15 };

// The three writable tables in one mirror: region D, J and T one after the other.
struct Region {
    int32_t first, size;  // entries
    int32_t clockEntries;  // leading date-time entries (BCD on the wire)
    int32_t byteEntries;   // leading single-byte entries
};
constexpr Region kRegionD{0, 388, 0, 4};
constexpr Region kRegionJ{388, 198, 6, 0};
constexpr Region kRegionT{586, 396, 6, 0};
constexpr int32_t kMirrorEntries = 982;

// Reply layouts: parts of one value form each.
enum Form : uint8_t { kByte, kWord, kDword, kFloat, kBcd };
struct Part {
    Form form;
    int16_t count;
};
struct Layout {
    Part parts[6];
    int count;
};
constexpr int FormSize(Form f) { return f == kWord ? 2 : (f == kDword || f == kFloat) ? 4 : 1; }
constexpr int32_t LayoutSize(const Layout& l) {
    int32_t n = 5;
    for (int i = 0; i < l.count; ++i) n += FormSize(l.parts[i].form) * l.parts[i].count;
    return n;
}
constexpr Layout kLayouts[] = {
    {{{kByte, 1}}, 1},                                                                   // B
    {{{kByte, 4}, {kWord, 384}}, 2},                                                      // D
    {{{kBcd, 6}, {kByte, 2}, {kWord, 16}, {kByte, 12}, {kWord, 5}, {kWord, 96}}, 6},     // E
    {{{kDword, 96}}, 1},                                                                 // H
    {{{kBcd, 6}, {kWord, 96}, {kWord, 96}}, 3},                                          // J
    {{{kBcd, 6}, {kWord, 3}, {kWord, 192}, {kByte, 195}}, 4},                            // P
    {{{kBcd, 6}, {kWord, 3}, {kWord, 192}, {kWord, 195}}, 4},                            // T
    {{{kByte, 2}, {kBcd, 6}, {kByte, 1}, {kFloat, 4}}, 4},                               // a
};
static_assert(LayoutSize(kLayouts[kB]) == 6 && LayoutSize(kLayouts[kD]) == 777 && LayoutSize(kLayouts[kE]) == 259 &&
              LayoutSize(kLayouts[kH]) == 389 && LayoutSize(kLayouts[kJ]) == 395 && LayoutSize(kLayouts[kP]) == 596 &&
              LayoutSize(kLayouts[kT]) == 791 && LayoutSize(kLayouts[kA]) == 30);

struct PortState {
    int32_t commandCode = kNoCommand;
    uint16_t parameterMirror[kMirrorEntries] = {};
    uint8_t requestFrame[2048] = {};
    uint16_t writePauseMs = 2000;
    int32_t frameClass = kReply;
    uint8_t frameStation = 0;
    // The last request sent, logically: a reply must carry its station and letter, also while a
    // read only listens.
    uint8_t requestStation = 0;
    uint8_t requestLetter = 0;
    // Stuffed, a table reply is longer than the port's 1024-byte area.
    drv::ReplyBuffer<kReceiveArea> reply;
};

constexpr drv::FrameRule kRule{.start = drv::StartFilter::Byte(kStart),
                               .end = drv::EndRule::Terminator(kEnd),
                               .capacity = kReceiveArea};

// The code of a text's first letter among the letters [first, end); kNoCommand when none.
int32_t CodeOf(const char* text, int32_t first, int32_t end) {
    if (!text) return kNoCommand;
    for (int32_t c = first; c < end; ++c) {
        if (text[0] == kLetters[c]) return c;
    }
    return kNoCommand;
}

void PutStuffed(uint8_t* out, int32_t& n, uint8_t b) {
    if (b >= kStart && b <= kEscape) {
        out[n++] = kEscape;
        out[n++] = static_cast<uint8_t>(b - 0x20);
    } else {
        out[n++] = b;
    }
}

// Folds the FEh pairs between the first and the last byte back; answers the logical length.
int32_t Unstuff(uint8_t* f, int32_t n) {
    if (n <= kShortest) return n;
    int32_t o = 1;
    for (int32_t i = 1; i < n - 1; ++i) {
        if (f[i] == kEscape && i + 1 < n - 1) {
            f[o++] = static_cast<uint8_t>(f[i + 1] + 0x20);
            ++i;
        } else {
            f[o++] = f[i];
        }
    }
    f[o++] = f[n - 1];
    return o;
}

// Sends FCh, station, letter, data, BCC, FDh, stuffed; waits for the answer from here on.
void SendRequest(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t station, int32_t code, const uint8_t* data,
                 int32_t count) {
    uint8_t* out = st.requestFrame;
    int32_t n = 0;
    out[n++] = kStart;
    const uint8_t letter = static_cast<uint8_t>(kLetters[code]);
    uint8_t bcc = station ^ letter;
    PutStuffed(out, n, station);
    PutStuffed(out, n, letter);
    for (int32_t i = 0; i < count; ++i) {
        PutStuffed(out, n, data[i]);
        bcc ^= data[i];
    }
    PutStuffed(out, n, bcc);
    out[n++] = kEnd;
    drv::SendFrame(port, out, n);
    port->requestLength = count + 5;
    st.requestStation = station;
    st.requestLetter = letter;
    drv::ResetReply(st.reply.State(), kShortest);
    if (port->responseTimer) port->responseTimer->Reset();
}

// A BCD byte read as decimal digits up to the first that is not one: 59h is 59, 5Ah is 5.
int32_t BcdValue(uint8_t b) {
    const int hi = b >> 4, lo = b & 0x0F;
    if (hi > 9) return 0;
    return lo > 9 ? hi : hi * 10 + lo;
}

uint8_t ToBcd(uint16_t v) {
    const int n = (v & 0xFF) % 100;
    return static_cast<uint8_t>((n / 10) << 4 | n % 10);
}

int32_t SizeError(LOCAL_PORT_STRUCT* port, int32_t got, int32_t need) {
    SetProtocolErrorText(port, "Received Size Error. Recv Size = %d, Need Size = %d", got, need);
    return PROTOCOL_REPLY_REJECTED;
}

// Stores a checked frame's values from `cell` on, by its layout; the size must be the layout's.
int32_t StoreValues(LOCAL_PORT_STRUCT* port, const Layout& layout, const uint8_t* f, int32_t n, int32_t cell) {
    const int32_t need = LayoutSize(layout);
    if (n != need) return SizeError(port, n, need);
    const uint8_t* p = f + 3;
    for (int i = 0; i < layout.count; ++i) {
        for (int k = 0; k < layout.parts[i].count; ++k) {
            double v = 0;
            switch (layout.parts[i].form) {
                case kByte: v = p[0]; break;
                case kWord: v = drv::GetLittleEndianWord(p); break;
                case kDword: v = drv::GetLittleEndianDword(p); break;
                case kFloat: {
                    const uint32_t bits = drv::GetLittleEndianDword(p);
                    float x;
                    std::memcpy(&x, &bits, sizeof x);
                    v = x;
                    break;
                }
                case kBcd: v = BcdValue(p[0]); break;
            }
            PokeWordDwordFloatFromDouble(port, cell++, v);
            p += FormSize(layout.parts[i].form);
        }
    }
    return PROTOCOL_OK;
}

// The first disabled read-method line of the event's station whose command names its kind.
const SCAN_METHOD_STRUCT* FindEventTarget(const LOCAL_PORT_STRUCT* port, int32_t frameClass, uint8_t station) {
    const char* letters = frameClass == kEventE ? "EFG" : "PQR";
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (m->enabled || (m->station & 0xFF) != station || m->typeText[0] == 0) continue;
        if (std::strchr(letters, m->typeText[0])) return m;
    }
    return nullptr;
}

constexpr int32_t kEventStored = -3;

// A complete frame, unstuffed in place and checked: answers kFrameComplete for the reply awaited,
// kEventStored for an event frame (stored where a disabled line maps it, or discarded),
// drv::kDropFrame for a reply to another request, or a failure.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, PortState& st) {
    int32_t& n = st.reply.count;
    uint8_t* f = st.reply.bytes;
    n = Unstuff(f, n);
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 4", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t letter = f[2];
    st.frameClass = letter == 'F' || letter == 'G' ? kEventE : letter == 'Q' || letter == 'R' ? kEventP : kReply;
    st.frameStation = f[1];
    if (st.frameClass == kReply && (f[1] != st.requestStation || letter != st.requestLetter)) {
        return drv::kDropFrame;
    }
    const uint8_t bcc = drv::XorRange(f, 1, n - 2);
    if (f[n - 2] != bcc) {
        SetProtocolErrorText(port, "Received BCC Code Error. Recv BCC = %02Xh, Need BCC = %02Xh", f[n - 2], bcc);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.frameClass == kReply) return drv::kFrameComplete;
    if (n > kShortest) {
        const SCAN_METHOD_STRUCT* target = FindEventTarget(port, st.frameClass, st.frameStation);
        if (target) {
            const int32_t r =
                StoreValues(port, kLayouts[st.frameClass == kEventE ? kE : kP], f, n, target->bufferAddress);
            if (r != PROTOCOL_OK) return r;
        }
    }
    return kEventStored;
}

// The reply's values from `cell` on by the layout of the command in progress. A read that only
// listens takes a reply to the last request as a frame of six bytes that carries nothing.
int32_t StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t cell) {
    const int32_t n = st.reply.count;
    if (n <= kShortest) return PROTOCOL_OK;
    if (st.commandCode == kNoCommand) return n == kNoCommandSize ? PROTOCOL_OK : SizeError(port, n, kNoCommandSize);
    if (st.commandCode >= kFirstWrite) return PROTOCOL_OK;  // only the read letters are answered
    return StoreValues(port, kLayouts[st.commandCode], st.reply.bytes, n, cell);
}

// Which passed-over frames start a blocking wait again with a full time-out: a table refresh
// restarts on a reply to another request and on an event frame, a read-through write only on an
// event frame (a dropped reply leaves its timer running).
enum class DroppedReply : uint8_t { KeepsDeadline, RestartsWait };

// The blocking wait of a read-through write or a table refresh, against a timer of its own; an
// event frame is stored where a disabled line maps it. A wait that restarts still ends within
// four time-outs of the request.
int32_t AwaitReplyBlocking(LOCAL_PORT_STRUCT* port, PortState& st, int32_t timeoutSec, DroppedReply dropped) {
    const drv::ReplyState reply = st.reply.State();
    SecondTimer timer;
    timer.Reset();
    const uint32_t sent = plat::TickCount();
    uint8_t restarted = 0;
    const drv::Deadline deadline = drv::Deadline::Seconds(&timer, timeoutSec)
                                       .BoundedBy(&sent, &restarted, drv::WholeWaitBoundMs(int64_t{timeoutSec} * 1000));
    for (;;) {
        const int32_t r = drv::AwaitFrame(drv::PortBytes(port), kRule, reply, deadline);
        if (r != drv::kFrameComplete) return r;
        const int32_t t = TakeFrame(port, st);
        if (t != kEventStored && t != drv::kDropFrame) return t;
        drv::ResetReply(reply, kShortest);
        if (t == kEventStored || dropped == DroppedReply::RestartsWait) {
            restarted = 1;
            timer.Reset();
        }
    }
}

void SendReadRequest(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t code) {
    SendRequest(port, st, code == kB ? 0 : static_cast<uint8_t>(station), code, nullptr, 0);
}

// Reads region D, J or T back from the controller into the mirror.
int32_t RefreshMirror(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t readCode, const Region& region) {
    const int32_t writeCode = st.commandCode;
    st.commandCode = readCode;
    SendReadRequest(port, st, station, readCode);
    int32_t r = AwaitReplyBlocking(port, st, port->readTimeoutSec, DroppedReply::RestartsWait);
    st.commandCode = writeCode;
    if (r != drv::kFrameComplete) return r;
    const int32_t need = LayoutSize(kLayouts[readCode]);
    if (st.reply.count != need) return SizeError(port, st.reply.count, need);
    const uint8_t* p = st.reply.bytes + 3;
    uint16_t* e = st.parameterMirror + region.first;
    for (int32_t i = 0; i < region.size; ++i) {
        if (i < region.clockEntries) {
            e[i] = static_cast<uint16_t>(BcdValue(*p++));
        } else if (i < region.byteEntries) {
            e[i] = *p++;
        } else {
            e[i] = drv::GetLittleEndianWord(p);
            p += 2;
        }
    }
    return PROTOCOL_OK;
}

struct WriteBlockData {
    const uint8_t* bytes = nullptr;
    int32_t values = 0;  // 16-bit values
    uint16_t Value(int32_t i) const {
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, sizeof v);
        return v;
    }
};

// A table write: the region read back, the clock and the written values put in, the table
// built in `data`; answers its result and the data's length.
int32_t PrepareTable(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int32_t address, double value,
                     const WriteBlockData* block, const Region& region, int32_t readCode, uint8_t* data,
                     int32_t& length) {
    if (address < 0 || address >= region.size) {
        SetProtocolErrorText(port, "Write Address Range Error. Address Range = 0 ~ %d", region.size - 1);
        return PROTOCOL_REPLY_REJECTED;
    }
    // A single write's value goes into its entry as an integer: NaN or an infinity has none, and
    // is refused before the table is read back. The clock entries do not take it.
    if (!block && address >= region.clockEntries && !std::isfinite(value)) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    const int32_t r = RefreshMirror(port, st, station, readCode, region);
    if (r != PROTOCOL_OK) return r;
    uint16_t* e = st.parameterMirror + region.first;
    if (region.clockEntries) {
        const plat::LocalTime t = plat::GetLocalTime();
        const int clock[] = {t.year - 2000, t.month, t.day, t.hour, t.minute, t.second};
        for (int i = 0; i < 6; ++i) e[i] = static_cast<uint16_t>(clock[i]);
    }
    const auto put = [&](int32_t position, uint16_t v) {
        if (position >= region.clockEntries) e[position] = v;
    };
    if (block) {
        for (int32_t i = 0; i < block->values && address + i < region.size; ++i) put(address + i, block->Value(i));
    } else {
        put(address, drv::WrapToU16(value));
    }
    length = 0;
    for (int32_t i = 0; i < region.size; ++i) {
        if (i < region.clockEntries) {
            data[length++] = ToBcd(e[i]);
        } else if (i < region.byteEntries) {
            data[length++] = static_cast<uint8_t>(e[i]);
        } else {
            data[length++] = static_cast<uint8_t>(e[i]);
            data[length++] = static_cast<uint8_t>(e[i] >> 8);
        }
    }
    return PROTOCOL_OK;
}

// How a write's address arrives: a block write's as it is, a word or bit write's as the digits
// typed on the write tag read in hexadecimal.
enum class AddressGiven : uint8_t { AsIs, TypedDigits };

// The writes that use the address: a read letter stores from it, L names the relay, the table
// writes the entry.
bool UsesAddress(int32_t code) { return code < kFirstWrite || code == kL || code == kC || code == kI || code == kS; }

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         const WriteBlockData* block, AddressGiven given) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t code = CodeOf(extra1, kFirstWrite, kNoCommand);
    if (code == kNoCommand) code = CodeOf(extra1, 0, kFirstWrite);
    if (code == kNoCommand) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = A, L, z, C, I, S, B, D, E, H, J, P, T, a");
        return PROTOCOL_REPLY_REJECTED;
    }
    // The typed digits are read as a decimal number ("%04X" of the address read back), the whole
    // of it; where the address picks a relay, an entry or a cell, a digit A-F is refused rather
    // than cut at the letter. A, z and K do not use it.
    if (given == AddressGiven::TypedDigits && UsesAddress(code)) {
        const uint32_t typed = static_cast<uint32_t>(address);
        if (!drv::HexDigitsAsDecimal(typed, address)) {
            return drv::RefuseTypedWriteAddress(port, typed);
        }
    }
    // A's one byte is the value as an integer: NaN or an infinity has none.
    if (code == kWriteA && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandCode = code;
    const uint8_t stationByte = static_cast<uint8_t>(station);
    if (code < kFirstWrite) {  // a read made by a write: its values from the write's address on
        SendReadRequest(port, *st, stationByte, code);
        const int32_t r = AwaitReplyBlocking(port, *st, port->writeTimeoutSec, DroppedReply::KeepsDeadline);
        if (r != drv::kFrameComplete) return r;
        return StoreReply(port, *st, address);
    }
    const uint8_t on = static_cast<uint8_t>(drv::TruncToInt64(value)) != 0 ? 0x01 : 0x00;
    uint8_t data[800];
    int32_t length = 0;
    uint8_t target = stationByte;
    int32_t r = PROTOCOL_OK;
    switch (code) {
        case kWriteA:
            target = 0;
            data[length++] = static_cast<uint8_t>(drv::TruncToInt64(value));
            break;
        case kL:
            if (address < 1 || address > 48) {
                SetProtocolErrorText(port, "Setting Relay Number Range Error. Relay Range = 1 ~ 48");
                return PROTOCOL_REPLY_REJECTED;
            }
            data[length++] = static_cast<uint8_t>(address);
            data[length++] = on;
            break;
        case kZ: target = 0; break;
        case kC: r = PrepareTable(port, *st, station, address, value, block, kRegionD, kD, data, length); break;
        case kI: r = PrepareTable(port, *st, station, address, value, block, kRegionJ, kJ, data, length); break;
        case kS: r = PrepareTable(port, *st, station, address, value, block, kRegionT, kT, data, length); break;
        case kK:
            for (int i = 0; i < 6; ++i) data[length++] = on ? 0xFF : 0x00;
            break;
        default: break;
    }
    if (r != PROTOCOL_OK) return r;
    SendRequest(port, *st, target, code, data, length);
    plat::SleepMs(st->writePauseMs);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SM Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const std::string option = drv::OptionText(port).c_str();
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint16_t pause = 0;
        fields.GetUShort(pause);
        st->writePauseMs = pause > 10000 ? 2000 : pause;
    }
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = st->reply.State();
    if (!port->readPending) {
        // Only the read letters poll; a method with any other text listens for event frames.
        st->commandCode = CodeOf(m->typeText, 0, kFirstWrite);
        if (st->commandCode != kNoCommand) {
            SendReadRequest(port, *st, m->station & 0xFF, st->commandCode);
        } else {
            st->reply.expected = kShortest;
            if (port->responseTimer) port->responseTimer->Reset();
        }
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const bool listening = st->commandCode == kNoCommand;
    // A reply to another request, or an event frame while a reply is awaited, restarts the
    // response timer.
    const int32_t r = drv::CollectReplyUntil(port, kRule, reply, kShortest, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t*, int32_t) {
                                                 const int32_t t = TakeFrame(port, *st);
                                                 if (t == kEventStored) return listening ? PROTOCOL_OK : drv::kDropFrame;
                                                 return t;
                                             });
    if (r == PROTOCOL_TIMEOUT) return listening ? PROTOCOL_NOT_COUNTED : PROTOCOL_TIMEOUT;
    if (r == drv::kFrameComplete) {
        const int32_t s = StoreReply(port, *st, m->bufferAddress);
        drv::ResetReply(reply, kShortest);
        return s;
    }
    if (r != PROTOCOL_PENDING) drv::ResetReply(reply, kShortest);
    return r;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), address, value, extra1, nullptr,
                            AddressGiven::TypedDigits);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), address, value ? 1.0 : 0.0, extra1, nullptr,
                            AddressGiven::TypedDigits);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    if (count <= 1) {
        SetProtocolErrorText(port, "BLOCK Write Array Size <= 1. Input Write Data(size >= 2).");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (blockType != 4) {
        SetProtocolErrorText(port, "BLOCK Write Array Type Error. Need Array Type = ushort.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!block) return PROTOCOL_BAD_COMMAND;
    const WriteBlockData data{static_cast<const uint8_t*>(block), count / 2};
    return WriteTransaction(port, station & 0xFF, address, 0, extra1, &data, AddressGiven::AsIs);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(SM Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, lighting::WideColumns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The row in the captions' own cells, the read size under its caption.
    drv::DrawMethodRow(dc, x, y, method, lighting::WideColumns().LastCellInColumn());
}
