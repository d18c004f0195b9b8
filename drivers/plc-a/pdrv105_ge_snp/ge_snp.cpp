// GE Fanuc Series 90 controllers over SNP on a serial line. A line break and an attach message
// (ESC 'A', answered by ESC 'R') open a session with the controller named by its SNP ID; each
// request is then a 40-byte mailbox message (ESC 'M'), answered by a mailbox message of type D4h
// (data inside it) or 94h (data in the text buffer message ESC 'T' that follows, whose length the
// mailbox announces). Every good mailbox reply and text buffer is acknowledged with 06h 00h. The
// check byte of a message rotates left after every byte it takes in.
//
// The session stays open across reads and writes; a time-out, a refused reply or a change of
// station on a port whose methods name several stations starts it again with break and attach.
//
// Discrete memories may be read in decimal groups of ten points (the method's sixth field).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/ge_memory.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kEtb = 0x17;
constexpr int32_t kAttachLength = 24;
constexpr int32_t kMailboxLength = 40;
constexpr int32_t kMailboxDataAt = 22;
constexpr int32_t kMailboxDataEnd = 34;  // ETB
constexpr int32_t kTextDataAt = 2;
constexpr int32_t kReadLimitBytes = 220;
constexpr uint8_t kDataInReply = 0xD4;
constexpr uint8_t kDataInTextBuffer = 0x94;
constexpr uint8_t kNack = 0xD1;

enum Phase : uint8_t { kNoSession = 0, kAttached = 1, kTextAwaited = 2 };

struct PortState {
    uint8_t phase = kNoSession;
    uint8_t elementSize = 1;
    bool arranged = false;  // the read in progress is in groups of ten points
    int32_t firstBit = 0;
    int32_t arrangeByteCount = 0;
    bool multiStation = false;
    int32_t lastStation = 0;
};

uint8_t SnpBcc(const uint8_t* data, int32_t from, int32_t to) {
    uint8_t bcc = 0;
    for (int32_t i = from; i < to; ++i) {
        bcc ^= data[i];
        bcc = static_cast<uint8_t>(bcc << 1 | bcc >> 7);
    }
    return bcc;
}

// Every reply is found by its ESC and the letter of the message the phase awaits: a lone first
// byte other than ESC is dropped, a second ESC starts the message again, any other second byte
// drops both.
drv::ByteVerdict AdjustSnpReplyStart(const uint8_t* area, int32_t count, void* context) {
    if (count != 2) return drv::ByteVerdict::Next();
    static const uint8_t kLetters[] = {'R', 'M', 'T'};
    const auto* st = static_cast<const PortState*>(context);
    if (area[1] == kLetters[st->phase % 3]) return drv::ByteVerdict::Next();
    return drv::ByteVerdict::DropLeading(area[1] == kEsc ? 1 : 0);
}

drv::FrameRule ReplyRule(PortState* st) {
    drv::FrameRule rule;
    rule.start = drv::StartFilter::Byte(kEsc);
    rule.end = drv::EndRule::Fixed();
    rule.onByte = {AdjustSnpReplyStart, st};
    return rule;
}

bool SnpStationChanged(const PortState* st, int32_t station) { return st->multiStation && st->lastStation != station; }

// ---- Messages -----------------------------------------------------------------------------------

// The attach message; its length. The SNP ID is the station in hexadecimal text (none for 0).
int32_t BuildAttach(uint8_t* f, int32_t station) {
    std::memset(f, 0, kAttachLength);
    f[0] = kEsc;
    f[1] = 'A';
    if (station != 0) {
        char id[9];
        std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(station));
        std::memcpy(f + 2, id, std::strlen(id));
    }
    std::memcpy(f + 10, "05000   ", 8);
    f[18] = kEtb;
    char bcc[3];
    std::snprintf(bcc, sizeof bcc, "%02X", SnpBcc(f, 0, 22));
    f[22] = static_cast<uint8_t>(bcc[0]);
    f[23] = static_cast<uint8_t>(bcc[1]);
    return kAttachLength;
}

// The mailbox request with its fixed fields; the caller fills bytes 24-33 before Seal.
void BuildMailbox(uint8_t* f, bool write, uint8_t selector, uint16_t offset) {
    static const uint8_t kFixed[] = {0xC0, 0x10, 0x3A, 0x00, 0x00, 0x10, 0x0A, 0x00, 0x00, 0x01, 0x01};
    std::memset(f, 0, kMailboxLength);
    f[0] = kEsc;
    f[1] = 'M';
    f[8] = write ? 0x02 : 0x0C;
    std::memcpy(f + 9, kFixed, sizeof kFixed);
    f[20] = write ? 0x07 : 0x04;
    f[21] = selector;
    drv::PutLittleEndianWord(f + 22, offset);
    f[34] = kEtb;
}
int32_t Seal(uint8_t* f) {
    f[39] = SnpBcc(f, 0, 39);
    return kMailboxLength;
}

const uint8_t kAcknowledge[] = {0x06, 0x00};

// A read request of the method, or -result when it cannot be asked (nothing is sent then).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, uint8_t* f) {
    const ge::GeMemory memory = ge::FindGeMemory(drv::TypeText(m).c_str());
    st->elementSize = memory.words ? 2 : 1;
    if (int32_t{m->readSize} * st->elementSize > kReadLimitBytes) {
        SetProtocolErrorText(port, "Read size too long. (read size : 1 ~ 110(word), 1~220(byte))");
        return -PROTOCOL_DRIVER_ERROR;
    }
    st->arranged = m->extraParam[0] != 0 && !memory.words;
    if (st->arranged) {
        // The request carries only one byte of the start byte and of the count: a range they
        // cannot name would read other points.
        const ge::TenBitRange range = ge::TenBitRangeOf(m->startAddress, m->readSize);
        if (range.startByte < 0 || range.startByte > 0xFF) {
            return -drv::RefuseTooLong(port, "Start Byte", range.startByte, 0xFF, PROTOCOL_BAD_ADDRESS);
        }
        if (range.byteCount > 0xFF) return -drv::RefuseTooLong(port, "Byte Count", range.byteCount, 0xFF);
        st->firstBit = range.firstBit;
        st->arrangeByteCount = static_cast<int32_t>(range.byteCount);
        BuildMailbox(f, false, memory.selector, static_cast<uint16_t>(range.startByte));
        f[24] = static_cast<uint8_t>(range.byteCount);
        return Seal(f);
    }
    if (m->startAddress < 0 || m->startAddress > 0xFFFF) {
        return -drv::RefuseTooLong(port, "Offset", m->startAddress, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    }
    BuildMailbox(f, false, memory.selector, static_cast<uint16_t>(m->startAddress));
    f[24] = static_cast<uint8_t>(m->readSize);
    return Seal(f);
}

// ---- Replies ------------------------------------------------------------------------------------

int32_t CheckSnpReply(LOCAL_PORT_STRUCT* port, const PortState* st, int32_t station) {
    const auto* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (n < 4) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", 4, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t bcc = 0, received = 0;
    if (st->phase == kNoSession) {
        int32_t id = 0;
        if (rx[2] != 0) {
            char text[9] = {};
            std::memcpy(text, rx + 2, 8);
            CommaBlockString t(text);
            t.GetHex(id);
        }
        if (id != station) {
            SetProtocolErrorText(port, "Received SNP ID Read Error. Need ID = %1Xh, Received ID = %1Xh", station, id);
            return PROTOCOL_REPLY_REJECTED;
        }
        bcc = SnpBcc(rx, 0, n - 2);
        received = HexToByte(reinterpret_cast<const char*>(rx + n - 2));
    } else {
        bcc = SnpBcc(rx, 0, n - 1);
        received = rx[n - 1];
    }
    if (bcc != received) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need Bcc = %02Xh, Received Bcc = %02Xh", bcc, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st->phase == kAttached) {
        if (rx[9] == kNack) {
            SetProtocolErrorText(port, "Received NACK Mail Box Message. Message No = D1h");
            return PROTOCOL_REPLY_REJECTED;
        }
        if (rx[9] != kDataInReply && rx[9] != kDataInTextBuffer) {
            SetProtocolErrorText(port, "Received Mail Box Message Type Error. Need Type = D4h or 94h, Received Type = %02Xh",
                                 rx[9]);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

// Stores the read's data from `data` (the bytes before `end` belong to it); a message that does
// not hold every byte the read asked for stores nothing.
int32_t StoreSnpReadData(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m, int32_t at,
                         int32_t end) {
    const auto* data = reinterpret_cast<const uint8_t*>(port->replyBuffer) + at;
    const int32_t held = end - at;
    st->phase = kAttached;
    const int32_t needed = st->arranged ? st->arrangeByteCount : m->readSize * st->elementSize;
    if (held < needed) return drv::RefuseSize(port, held, needed);
    if (st->arranged) {
        ge::StoreTenBitGroups(port, m->bufferAddress, data, held, st->firstBit, m->readSize, false);
        return PROTOCOL_OK;
    }
    for (int32_t i = 0; i < m->readSize; ++i) {
        const int64_t v = st->elementSize == 2 ? drv::GetLittleEndianWord(data + 2 * i) : data[i];
        PokeValueFromInt64(port, m, m->bufferAddress + i, v);
    }
    return PROTOCOL_OK;
}

// ---- Sending --------------------------------------------------------------------------------------

void LineBreak(LOCAL_PORT_STRUCT* port) {
    CallPlcDeviceSetCommBreak(&port->device);
    plat::SleepMs(5);
    CallPlcDeviceClearCommBreak(&port->device);
    plat::SleepMs(50);
}

// Sends the attach (break first) or the request, and arms the wait for its reply.
void SendAttachOrRequest(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const uint8_t* request) {
    if (st->phase == kNoSession) {
        uint8_t attach[kAttachLength];
        BuildAttach(attach, station);
        CallPlcDeviceClear(&port->device);
        LineBreak(port);
        drv::SendFrame(port, attach, kAttachLength);
    } else {
        drv::SendFrame(port, request, kMailboxLength, true);
    }
    st->lastStation = station;
}

int32_t ExpectedLength(const PortState* st) { return st->phase == kNoSession ? kAttachLength : kMailboxLength; }

// ---- Writes -------------------------------------------------------------------------------------

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, uint16_t value,
                         const char* text, bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const ge::GeMemory memory = ge::FindGeMemory(text ? text : "");
    const uint8_t selector = bit ? memory.bitSelector : memory.selector;
    if (selector == ge::kNoSelector || selector == ge::kReadOnlySelector) {
        SetProtocolErrorText(port, "PLC Memory Type Error or Read only Memory.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The address's digits are the 1-based reference in decimal (a bit write's last digit
    // included); a digit A-F would name another point.
    int32_t reference = 0;
    if (!drv::HexDigitsAsDecimal(address, reference)) return drv::RefuseNotDecimalAddress(port, address);
    const int64_t offset = int64_t{reference} - 1;
    if (offset < 0 || offset > 0xFFFF) return drv::RefuseTooLong(port, "Offset", offset, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    uint8_t request[kMailboxLength];
    BuildMailbox(request, true, selector, static_cast<uint16_t>(offset));
    request[24] = 0x01;
    drv::PutLittleEndianWord(request + 26, value);
    Seal(request);

    // A write goes into the open session, or opens one first: no request is answered without.
    if (SnpStationChanged(st, station)) st->phase = kNoSession;
    else if (st->phase != kNoSession) st->phase = kAttached;
    const drv::FrameRule rule = ReplyRule(st);
    const drv::ReplyState state = drv::PortReply(port);
    SecondTimer timer;  // one time-out for the attach and the request after it
    SendAttachOrRequest(port, st, station, request);
    timer.Reset();
    for (;;) {
        drv::ResetReply(state, ExpectedLength(st));
        const int32_t r = drv::AwaitFrame(drv::PortBytes(port), rule, state,
                                          drv::Deadline::Seconds(&timer, port->writeTimeoutSec));
        if (r != drv::kFrameComplete) {
            st->phase = kNoSession;
            return r;
        }
        const int32_t checked = CheckSnpReply(port, st, station);
        if (checked != PROTOCOL_OK) {
            st->phase = kNoSession;
            return checked;
        }
        if (st->phase == kNoSession) {
            st->phase = kAttached;
            SendAttachOrRequest(port, st, station, request);
            continue;
        }
        drv::SendFrame(port, kAcknowledge, sizeof kAcknowledge);
        st->phase = kAttached;
        return PROTOCOL_OK;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "GE-SNP"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    for (int32_t i = 1; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* first = MethodAt(port, 0);
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (first && m && m->station != first->station) st->multiStation = true;
    }
    return 1;
}

// The caption line and the rows share these columns; a row's sixth cell runs from 4 to 54 units
// past the fifth column.
namespace {
drv::ColumnLayout MethodColumns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(15, 15, 12, 14, 14);
    layout.widths[5] = 50;
    layout.count = 6;
    layout.lastCellEnd = 54;
    return layout;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,",    "Command,",  "read address,",
                                            "buf address,", "read Size,", "10 Bit Arrange(GE-SNP)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, MethodColumns());
}

// Five centred cells and the sixth field left-aligned in a cell 4 units into its column.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    char arrange[16];
    std::snprintf(arrange, sizeof arrange, "%3d", static_cast<int>(m->extraParam[0]));
    drv::DrawMethodRowAndText(dc, x, y, m, MethodColumns(), arrange);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    uint8_t* request = port->requestFrame;
    const drv::ReplyState state = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildReadRequest(port, st, m, request);
        if (length < 0) return -length;
        if (SnpStationChanged(st, m->station)) st->phase = kNoSession;
        // A read starts from an open session or none; a text buffer is only awaited within one.
        if (st->phase == kTextAwaited) st->phase = kAttached;
        SendAttachOrRequest(port, st, m->station, request);
        return drv::StartListening(port, state, ExpectedLength(st));
    }
    const int32_t r = drv::CollectReply(port, ReplyRule(st), state);
    if (r == 2) return r;
    if (r != drv::kFrameComplete) {
        st->phase = kNoSession;
        return r;
    }
    const int32_t checked = CheckSnpReply(port, st, m->station);
    if (checked != PROTOCOL_OK) {
        st->phase = kNoSession;
        return checked;
    }
    const auto* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (st->phase == kNoSession) {
        st->phase = kAttached;
        SendAttachOrRequest(port, st, m->station, request);
        return drv::StartListening(port, state, kMailboxLength);
    }
    drv::SendFrame(port, kAcknowledge, sizeof kAcknowledge);
    if (st->phase == kAttached && rx[9] == kDataInReply) {
        return StoreSnpReadData(port, st, m, kMailboxDataAt, kMailboxDataEnd);
    }
    if (st->phase == kAttached) {
        // The text buffer's length as the mailbox announces it: one the receive area cannot hold
        // is refused at once rather than collected until the area is full.
        const int32_t length = drv::GetLittleEndianWord(rx + 36);
        if (length > LOCAL_PORT_REPLY_BUFFER) {
            st->phase = kNoSession;
            return drv::RefuseSize(port, length, LOCAL_PORT_REPLY_BUFFER, PROTOCOL_SIZE_TOO_BIG);
        }
        st->phase = kTextAwaited;
        return drv::StartListening(port, state, length);
    }
    // The text buffer: its data from byte 2 up to its check byte.
    return StoreSnpReadData(port, st, m, kTextDataAt, port->receivedCount - 1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    // The word is the value's low 16 bits, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, station, static_cast<uint32_t>(address), drv::WrapToU16(value), extra1, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), value ? 0xFF : 0x00, extra1, true);
}
