// Allen-Bradley SLC 500 data files over DF1 full duplex on a serial line. A request is DLE STX,
// the application message (DST, SRC 00h, CMD 0Fh, STS, TNS, FNC, byte count, address, data) with
// every data DLE doubled, DLE ETX and a block check (the two's complement of the message's sum).
// The controller acknowledges it with DLE ACK, which the driver answers with DLE ACK of its own,
// then sends its reply frame. Reads use the protected typed logical read with three address
// fields (FNC A2h), word writes the typed logical write (AAh), bit writes the masked write (ABh).
//
// A reply whose TNS is not the request's is acknowledged and passed over, and the DLE ACK sent for
// it starts the wait for the reply again. Option: any value but 0 sends the short address form for
// elements below 256.
#include <cmath>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr int32_t kAckLength = 2;
constexpr int32_t kReplyMinimum = 8;
constexpr int32_t kReplyOverhead = 11;  // DLE STX, six header bytes, DLE ETX, check
constexpr int32_t kDataAt = 8;
constexpr uint8_t kReadFunction = 0xA2;
constexpr uint8_t kWordWriteFunction = 0xAA;
constexpr uint8_t kBitWriteFunction = 0xAB;

struct PortState {
    uint16_t tns = 0;
    bool ackSeen = false;
    int32_t ackLength = kAckLength;  // reads: 8 once a reply came in place of DLE ACK
    int32_t elementSize = 2;
    bool shortAddress = false;
    // The reply taken, its doubled DLEs made single.
    uint8_t frame[LOCAL_PORT_REPLY_BUFFER] = {};
    int32_t length = 0;
};

constexpr drv::FrameRule kAckRule{.start = drv::StartFilter::Byte(kDle), .end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kDle), .end = drv::EndRule::DleEtx(1)};

const uint8_t kDleAck[] = {kDle, kAck};

// ---- Data files ---------------------------------------------------------------------------------

// The file a type text names: its letter's type code (upper case only; any other letter is the
// integer file) and the decimal number after it.
struct DataFile {
    uint8_t typeCode = 0x89;
    int32_t elementSize = 2;
    int64_t number = 0;
    bool timerLike = false;  // T, C, R: the sub-element of a write counts
};

DataFile FileOf(const char* text) {
    DataFile f;
    const size_t length = std::strlen(text);
    static const struct {
        char letter;
        uint8_t code;
    } kTypes[] = {{'O', 0x82}, {'I', 0x83}, {'S', 0x84}, {'B', 0x85}, {'T', 0x86},
                  {'C', 0x87}, {'R', 0x88}, {'F', 0x8A}};
    for (const auto& t : kTypes) {
        if (length > 0 && text[0] == t.letter) f.typeCode = t.code;
    }
    f.elementSize = length > 0 && (text[0] == 'F' || text[0] == 'f') ? 4 : 2;
    f.timerLike = length > 0 && (text[0] == 'T' || text[0] == 'C' || text[0] == 'R');
    f.number = length > 1 ? drv::ParseLongField(text + 1, static_cast<int>(length - 1)) : 0;
    return f;
}

// ---- Requests -----------------------------------------------------------------------------------

// The frame being built in the port's transmit area: message bytes go in doubled and summed.
class Df1Frame {
public:
    explicit Df1Frame(uint8_t* area) : f_(area) {
        f_[n_++] = kDle;
        f_[n_++] = kStx;
    }
    Df1Frame& Put(uint8_t b) {
        if (n_ >= 0) n_ = drv::PutFrameByteDle(f_, LOCAL_PORT_REQUEST_FRAME - 3, n_, b);
        sum_ = static_cast<uint8_t>(sum_ + b);
        return *this;
    }
    Df1Frame& Word(uint16_t v) { return Put(static_cast<uint8_t>(v)).Put(static_cast<uint8_t>(v >> 8)); }
    // Closes the frame: DLE ETX and the check, itself not doubled. Its length, or -2003.
    int32_t Close() {
        if (n_ < 0) return -PROTOCOL_SIZE_TOO_BIG;
        f_[n_++] = kDle;
        f_[n_++] = kEtx;
        f_[n_++] = static_cast<uint8_t>(-sum_);
        return n_;
    }

private:
    uint8_t* f_;
    int n_ = 0;
    uint8_t sum_ = 0;
};

// The header, function and byte count, and the three (or four) address fields.
struct Target {
    int32_t station;
    DataFile file;
    int64_t element;
    uint8_t subElement;
};

// Refuses unsent what the fields cannot carry: the one-byte station, file number and byte count,
// the 16-bit element.
int32_t CheckTarget(LOCAL_PORT_STRUCT* port, const Target& t, int64_t byteCount) {
    if (t.station < 0 || t.station > 0xFF) return drv::RefuseStationNumber(port, t.station, 0xFF);
    if (t.file.number < 0 || t.file.number > 0xFF) {
        return drv::RefuseTooLong(port, "File Number", t.file.number, 0xFF, PROTOCOL_BAD_ADDRESS);
    }
    if (t.element < 0 || t.element > 0xFFFF) {
        return drv::RefuseTooLong(port, "Element", t.element, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    }
    if (byteCount > 0xFF) return drv::RefuseTooLong(port, "Byte Count", byteCount, 0xFF);
    return PROTOCOL_OK;
}

Df1Frame& PutHeader(Df1Frame& f, PortState* st, const Target& t, uint8_t function, uint8_t byteCount) {
    ++st->tns;
    f.Put(static_cast<uint8_t>(t.station)).Put(0x00).Put(0x0F).Put(0x00).Word(st->tns).Put(function).Put(byteCount);
    const auto file = static_cast<uint8_t>(t.file.number);
    const auto element = static_cast<uint16_t>(t.element);
    if (st->shortAddress && element < 256) {
        return f.Put(file).Put(t.file.typeCode).Put(static_cast<uint8_t>(element)).Put(0x00);
    }
    return f.Put(0xFF).Put(file).Put(0x00).Put(t.file.typeCode).Put(0xFF).Word(element).Put(0xFF).Put(t.subElement).Put(0x00);
}

// ---- Replies ------------------------------------------------------------------------------------

// Takes the collected frame with its doubled DLEs made single (a lone DLE, as in DLE STX, stays).
void TakeFrame(PortState* st, const uint8_t* raw, int32_t count) {
    int32_t n = 0;
    for (int32_t i = 0; i < count && n < LOCAL_PORT_REPLY_BUFFER; ++i) {
        st->frame[n++] = raw[i];
        if (raw[i] == kDle && i + 1 < count && raw[i + 1] == kDle) ++i;
    }
    st->length = n;
}

void SendDf1Ack(LOCAL_PORT_STRUCT* port) { drv::SendFrame(port, kDleAck, sizeof kDleAck); }

// The TNS test of a complete frame: the request's own reply is kept; another is acknowledged and
// passed over, and the wait starts again with a full time-out (within four time-outs in all, so
// replies to other requests cannot hold the port).
int32_t TakeOwnReply(LOCAL_PORT_STRUCT* port, PortState* st, const uint8_t* raw, int32_t count) {
    TakeFrame(st, raw, count);
    if (st->length < kDataAt) return drv::RefuseSize(port, st->length, kReplyOverhead, PROTOCOL_DRIVER_ERROR);
    if (drv::GetLittleEndianWord(st->frame + 6) == st->tns) return drv::kFrameComplete;
    SendDf1Ack(port);
    return drv::kDropFrame;
}

// neededSize: the read's reply length, or -1 for a write.
int32_t CheckDf1Reply(LOCAL_PORT_STRUCT* port, const PortState* st, int32_t neededSize) {
    const uint8_t* rx = st->frame;
    const int32_t n = st->length;
    const bool read = neededSize >= 0;
    if (rx[0] != kDle) {
        SetProtocolErrorText(port, "Start DLE Code Error. Need = 0x10, Recv = %02X", rx[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[1] != kStx) {
        SetProtocolErrorText(port, "Start STX Code Error. Need = 0x02, Recv = %02X", rx[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t bcc = drv::Lrc8(rx, 2, n - 3);
    if (bcc != rx[n - 1]) {
        SetProtocolErrorText(port, "Recv CRC Code Error. Need = %02X, Recv = %02X", bcc, rx[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (read && n <= kReplyOverhead) {
        SetProtocolErrorText(port, "Read Data Area Error. Check Memory Type, File Number, Address or Size.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[5] != 0) {
        SetProtocolErrorText(port, read ? "Read Communication Code Error. Error Code = %02X"
                                        : "Write Communication Code Error. Error Code = %02X",
                             rx[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (read && n != neededSize) {
        SetProtocolErrorText(port, "Recvied Read Size Error. Read Size = %02d, Need Size = %02d", n, neededSize);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t StoreReadValues(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const int32_t count = (st->length - kReplyOverhead) / st->elementSize;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* p = st->frame + kDataAt + i * st->elementSize;
        const int32_t cell = m->bufferAddress + i;
        if (st->elementSize == 4) PokeValueFromDouble(port, m, cell, drv::GetFloat(p, drv::ByteOrder::LittleEndian));
        else PokeValueFromInt64(port, m, cell, drv::GetLittleEndianWord(p));
    }
    return PROTOCOL_OK;
}

// ---- Writes -------------------------------------------------------------------------------------

// Sends the write, then within the call: the DLE ACK (answered with DLE ACK) and the reply.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length) {
    const drv::ReplyState state = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, kAckRule, state,
                              {.clearInputFirst = true, .minLength = kAckLength});
    if (r != drv::kFrameComplete) return r;
    const auto* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (rx[0] != kDle || rx[1] != kAck) {
        SetProtocolErrorText(port, "ACK Recv Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    SendDf1Ack(port);
    r = drv::AwaitReplyUntil(port, kReplyRule, state, {.minLength = kReplyMinimum},
                             drv::AfterDroppedFrame::RestartTimer,
                             [&](const uint8_t* raw, int32_t count) { return TakeOwnReply(port, st, raw, count); });
    if (r != drv::kFrameComplete) return r;
    return CheckDf1Reply(port, st, -1);
}

// The long form's sub-element of a timer, counter or control element: 0 control word, 1 preset,
// 2 accumulator (the short form has none).
uint8_t SubElementOf(const DataFile& file, uint16_t extra2) {
    return file.timerLike ? static_cast<uint8_t>(extra2 % 3) : 0;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "AB-SLC Serial"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString t(text.c_str());
        int16_t v = 0;
        t.GetShort(v);
        st->shortAddress = v != 0;
    }
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station,   type,   address,  buf address,  read size (AB-SLC Serial)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, drv::OneLineLayout{{2, 8, 15, 23, 35}, drv::StartAddressForm::Decimal});
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState state = drv::PortReply(port);
    if (!port->readPending) {
        const Target t{m->station, FileOf(drv::TypeText(m).c_str()), m->startAddress, 0};
        st->elementSize = t.file.elementSize;
        const int64_t byteCount = int64_t{m->readSize} * st->elementSize;
        const int32_t refused = CheckTarget(port, t, byteCount);
        if (refused != PROTOCOL_OK) return refused;
        Df1Frame f(port->requestFrame);
        const int32_t length = PutHeader(f, st, t, kReadFunction, static_cast<uint8_t>(byteCount)).Close();
        if (length < 0) return -length;
        st->ackSeen = false;
        st->ackLength = kAckLength;
        return drv::StartRead(port, port->requestFrame, length, state, kAckLength, true);
    }
    while (!st->ackSeen) {
        const int32_t r = drv::CollectReply(port, kAckRule, state);
        if (r != drv::kFrameComplete) return r;
        const auto* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
        SendDf1Ack(port);
        if (rx[0] == kDle && rx[1] == kAck) {
            // The controller took the request: the wait for its reply starts, with a fresh read
            // time-out.
            st->ackSeen = true;
            drv::BeginReadWait(port);
            if (port->responseTimer) port->responseTimer->Reset();
            drv::ResetReply(state, kReplyMinimum);
        } else {
            // Not the acknowledgement: acknowledged all the same, which starts the wait again, and
            // the next eight bytes are looked at for it.
            st->ackLength = kReplyMinimum;
            drv::RestartReadWait(port);
            drv::ResetReply(state, st->ackLength);
        }
    }
    const int32_t r = drv::CollectReplyUntil(port, kReplyRule, state, kReplyMinimum,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* raw, int32_t count) { return TakeOwnReply(port, st, raw, count); });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckDf1Reply(port, st, m->readSize * st->elementSize + kReplyOverhead);
    if (checked != PROTOCOL_OK) return checked;
    return StoreReadValues(port, st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), element)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const DataFile file = FileOf(extra1 ? extra1 : "");
    const Target t{station, file, element, SubElementOf(file, extra2)};
    const int32_t refused = CheckTarget(port, t, file.elementSize);
    if (refused != PROTOCOL_OK) return refused;
    // A word is the value's low 16 bits, which a NaN or an infinity has not; a float element
    // carries the single's bits.
    if (file.elementSize != 4 && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    Df1Frame f(port->requestFrame);
    PutHeader(f, st, t, kWordWriteFunction, static_cast<uint8_t>(file.elementSize));
    if (file.elementSize == 4) {
        uint8_t single[4];
        drv::PutFloat(single, static_cast<float>(value), drv::ByteOrder::LittleEndian);
        for (uint8_t b : single) f.Put(b);
    } else {
        f.Word(drv::WrapToU16(value));
    }
    const int32_t length = f.Close();
    if (length < 0) return -length;
    return WriteTransaction(port, st, length);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t element = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), element, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const DataFile file = FileOf(extra1 ? extra1 : "");
    const Target t{station, file, element, SubElementOf(file, extra2)};
    const int32_t refused = CheckTarget(port, t, 2);
    if (refused != PROTOCOL_OK) return refused;
    Df1Frame f(port->requestFrame);
    PutHeader(f, st, t, kBitWriteFunction, 2).Word(static_cast<uint16_t>(1u << bit)).Word(value ? 0xFFFF : 0x0000);
    const int32_t length = f.Close();
    if (length < 0) return -length;
    return WriteTransaction(port, st, length);
}
