// TMS water-quality telemetry instruments over their ASCII frames:
//
//   frame    STX command ETX b1 b2 CR      b1 b2: the 8-bit sum of the command's bytes, each
//                                          nibble sent as 30h + nibble (10 to 15 as ':' to '?')
//
// Reads: DATA (measured data), CCHK (check data), SAMP10 (sampling data); writes ask for a check
// (RCHK) or a sample (SAMP00). Answers repeat the command word, then a date and time and fixed
// width decimal fields. Some instruments end their answers with LF CR: the CR is then not counted,
// so the check and the fields line up as for an answer ending in LF.
#include <cctype>
#include <cstring>
#include <string>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr int32_t kMinLength = 5;
constexpr int32_t kShortest = 8;

enum Command : int16_t { kNone = -1, kData = 1000, kCheckData = 1001, kCheckRequest = 1002, kSampleRequest = 1003,
                         kSampleData = 1004 };

struct PortState {
    int16_t command = 0;
    bool checkBcc = true;
};

constexpr drv::FrameRule kAnswer{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kCr)};

// A read hands the line back after dropping a first byte other than STX: the call answers 2 and
// the next one collects on. The hook answers this private code for it; the line of the code view
// is ended by the driver for a complete answer only.
constexpr int32_t kBadStartDropped = -3;
drv::ByteVerdict BadStartEndsCall(const uint8_t* a, int32_t count, void*) {
    return count == 1 && a[0] != kStx ? drv::ByteVerdict::Result(kBadStartDropped) : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kReadAnswer{.end = drv::EndRule::Terminator(kCr),
                                     .onByte = {BadStartEndsCall, nullptr},
                                     .lineEnd = false};

bool Begins(const char* text, const char* word) {
    for (int i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;  // stops at the terminator too
    return true;
}

uint8_t SumOf(const uint8_t* a, int32_t from, int32_t to) {
    uint8_t s = 0;
    for (int32_t i = from; i <= to; ++i) s = static_cast<uint8_t>(s + a[i]);
    return s;
}

int32_t BuildFrame(uint8_t* f, int32_t room, const char* command) {
    const auto n = static_cast<int32_t>(std::strlen(command));
    if (n + 5 > room) return -PROTOCOL_SIZE_TOO_BIG;
    f[0] = kStx;
    std::memcpy(f + 1, command, static_cast<size_t>(n));
    const uint8_t sum = SumOf(f, 1, n);
    f[n + 1] = kEtx;
    f[n + 2] = static_cast<uint8_t>(0x30 + (sum >> 4));
    f[n + 3] = static_cast<uint8_t>(0x30 + (sum & 0x0F));
    f[n + 4] = kCr;
    return n + 5;
}

// The count the checks and fields see: an answer ending in LF CR loses its CR.
int32_t CountedLength(const uint8_t* a, int32_t count) {
    return count >= 2 && a[count - 2] == kLf ? count - 1 : count;
}

int32_t RefuseShort(LOCAL_PORT_STRUCT* port, int32_t need, int32_t n) {
    SetProtocolErrorText(port, "Recvived Packet data Size Too Short. Data Size >= %d, Received Size = %02d", need, n);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n, const uint8_t* sent) {
    if (n < kShortest) return RefuseShort(port, kShortest, n);
    if (a[0] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::memcmp(a + 1, sent + 1, 4) != 0) {
        SetProtocolErrorText(port, "Recvived Command Data Mismatched. Read Command = %c%c%c%c, Need Command = %c%c%c%c",
                             a[1], a[2], a[3], a[4], sent[1], sent[2], sent[3], sent[4]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st.checkBcc) {
        const uint8_t computed = SumOf(a, 1, n - 5);
        const auto received = static_cast<uint8_t>(a[n - 3] * 16 + a[n - 2] - 0x30);
        if (computed != received) {
            SetProtocolErrorText(port, "Recvived Packet Bcc Code Error. Need Bcc = %02xh, Received Bcc = %02xh", computed,
                                 received);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    return PROTOCOL_OK;
}

// The fields of an answer: numbers of fixed width and texts, all before its ETX (at n - 4).
class Fields {
public:
    Fields(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) : port_(port), a_(a), n_(n) {}

    double Number(int32_t at, int width) const {
        char text[21] = {};
        std::memcpy(text, a_ + at, static_cast<size_t>(width < 20 ? width : 20));
        return textnum::ReadDouble(text);
    }
    void StoreNumber(int64_t cell, int32_t at, int width) const {
        if (proc::CellInRange(cell)) PokeWordDwordFloatFromDouble(port_, static_cast<int32_t>(cell), Number(at, width));
    }
    void StoreText(int64_t cell, int32_t at, int32_t length) const {
        if (!proc::CellInRange(cell)) return;
        char text[81] = {};
        std::memcpy(text, a_ + at, static_cast<size_t>(length < 0 ? 0 : length > 80 ? 80 : length));
        PokeString(port_, static_cast<int32_t>(cell), text);
    }
    int32_t DataEnd() const { return n_ - 4; }

private:
    LOCAL_PORT_STRUCT* port_;
    const uint8_t* a_;
    int32_t n_;
};

// How far the answer's fields reach for a command, known from its count digit: an answer whose
// ETX comes before that is refused before anything is stored, rather than read past its end.
int32_t FieldsEnd(int16_t command, int k) {
    if (command == kCheckData) return 20 + 70 * k;
    if (command == kSampleData) return 31 + 2;
    return 20 + 15 * k + 2;
}

int32_t Decode(LOCAL_PORT_STRUCT* port, int16_t command, int64_t a, const uint8_t* reply, int32_t n) {
    const Fields f(port, reply, n);
    if (f.DataEnd() < 20) return RefuseShort(port, 24, n);
    int k = 0;
    if (command != kSampleData) {
        const double digit = f.Number(19, 1);
        k = digit > 0 ? static_cast<int>(digit) : 0;
    }
    const int32_t reach = FieldsEnd(command, k);
    if (f.DataEnd() < reach) return RefuseShort(port, reach + 4, n);
    f.StoreNumber(a, 5, 4);
    for (int i = 0; i < 5; ++i) f.StoreNumber(a + 1 + i, 9 + 2 * i, 2);
    int64_t cell = a + 6;
    int32_t g = 0;
    if (command == kCheckData) {
        f.StoreNumber(cell++, 19, 1);
        for (int i = 0; i < 7 * k; ++i) f.StoreNumber(cell++, 20 + 10 * i, 10);
        return PROTOCOL_OK;
    }
    if (command == kSampleData) {
        f.StoreNumber(cell++, 19, 10);
        f.StoreNumber(cell++, 29, 2);
        g = 31;
    } else {
        f.StoreNumber(cell++, 19, 1);
        for (int i = 0; i < k; ++i) {
            const int32_t at = 20 + 15 * i;
            f.StoreText(cell++, at, 5);
            f.StoreNumber(cell++, at + 5, 10);
        }
        g = 20 + 15 * k;
    }
    f.StoreNumber(cell++, g, 2);
    f.StoreText(cell, g + 2, n - g - 6);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TMS-Meter"); }

// The option's first field 0 turns the answers' block check off; without an option it is on.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    if (!drv::OptionText(port).empty()) st->checkBcc = proc::FirstOptionField(port) != 0;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReadAnswer, reply, {.frame = port->requestFrame, .minLength = kMinLength},
                                    [&](uint8_t* f, int32_t room) {
                                        const auto type = drv::TypeText(m);
                                        const char* text = "DATA";
                                        st->command = kNone;
                                        if (Begins(type.c_str(), "DATA")) st->command = kData;
                                        else if (Begins(type.c_str(), "CCHK")) st->command = kCheckData, text = "CCHK";
                                        else if (Begins(type.c_str(), "SAMP")) st->command = kSampleData, text = "SAMP10";
                                        return BuildFrame(f, room, text);
                                    });
    if (r == kBadStartDropped) {
        *reply.count = 0;
        return PROTOCOL_PENDING;
    }
    if (r != drv::kFrameComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    const int32_t n = CountedLength(reply.area, *reply.count);
    const int32_t checked = CheckAnswer(port, *st, reply.area, n, port->requestFrame);
    if (checked != PROTOCOL_OK) return checked;
    return Decode(port, st->command, m->bufferAddress, reply.area, n);
}

namespace {

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    const char* command = nullptr;
    if (Begins(text, "RCHK")) st->command = kCheckRequest, command = "RCHK";
    else if (Begins(text, "SAMP")) st->command = kSampleRequest, command = "SAMP00";
    if (!command) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = RCHK, SAMP");
        return PROTOCOL_DRIVER_ERROR;
    }
    uint8_t frame[16];
    const int32_t length = BuildFrame(frame, sizeof frame, command);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, frame, length, kAnswer, reply, {.minLength = kMinLength});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, *st, reply.area, CountedLength(reply.area, *reply.count), frame);
}

}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "Command,", "start address,", "buf address,",
                                            "read size(TMS-Meter)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
