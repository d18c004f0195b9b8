// HanYoung NP series controllers over their ASCII command frame: D registers (four hexadecimal
// digits a value) and I registers (decimal) read by start and count, two monitor lists per port
// that the controller is told and reads back as a whole, and single-register writes.
//
//   read D / I registers   STX st "DRS," cc "," aaaa [sum] CR LF   ("IRS" for I registers)
//   read a monitor list    STX st "DMC" [sum] CR LF                 ("IMC")
//   write one register     STX st "DWS,01," aaaa "," vvvv [sum] CR LF   ("IWS", v one digit)
//   tell a monitor list    STX st "DMS," nn ",aaaa" ... [sum] CR LF     ("IMS")
//   reply                  STX st CMD ",OK" ",value" ... [sum] CR LF
// The sum (port option 1) is the 8-bit sum of every byte after STX, two hexadecimal digits.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"
#include "drivers/process/common/hanyoung_frame.h"

namespace {

// The frame built last; its reply is checked and decoded by it.
enum Kind : int32_t {
    kReadDMonitor = 0,
    kReadIMonitor = 1,
    kReadD = 2,
    kReadI = 3,
    kWriteD = 4,
    kWriteI = 5,
    kDMonitorList = 6,
    kIMonitorList = 7,
    kRefused = 8,
};

constexpr int32_t kShortestReply = 5;
constexpr int32_t kMonitorCapacity = 100;
constexpr int32_t kMonitorValues = 500;  // values a monitor-list read stores at most
constexpr int32_t kMaxCount = 99;        // the two digits of a count field
// The four digits of a register field: a larger register cut to them would name another one, so
// it is refused unsent.
constexpr int32_t kLastRegister = 9999;

struct MonitorList {
    uint16_t registers[kMonitorCapacity] = {};
    uint16_t count = 0;
};

struct PortState {
    int32_t kind = kReadD;
    MonitorList dList;
    MonitorList iList;
    uint8_t frame[520] = {};  // every request and write is built here and kept for the reply check
    bool withSum = false;
};

constexpr drv::Keyword kReadKinds[] = {{"DM", kReadDMonitor}, {"IM", kReadIMonitor}, {"I", kReadI}};
constexpr drv::KeywordTable kReadTable(kReadKinds, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWriteKinds[] = {{"DM", kDMonitorList}, {"IM", kIMonitorList}, {"D", kWriteD}, {"I", kWriteI}};
constexpr drv::KeywordTable kWriteTable(kWriteKinds, drv::KeywordCase::IgnoreCase);

bool SameLetters(const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) {
        if (std::toupper(a[i]) != std::toupper(b[i])) return false;
    }
    return true;
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

// Every frame of the driver fits its 520 bytes; a builder that answers -1 is refused unsent.
int32_t RefuseFrame(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Request Too Long. The frame does not fit %d bytes",
                         static_cast<int>(sizeof(PortState::frame)));
    return PROTOCOL_SIZE_TOO_BIG;
}

// Replies are compared with the frame sent: its station digits (bytes 1-2) and command letters
// (bytes 3-5). A reply from another station is a fault, not a frame to wait past.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n) {
    const uint8_t* sent = st.frame;
    if (n < 6) return Refuse(port, "Recv Data Size Too Short. Need Recv Data Size >= 6");
    if (!SameLetters(r + 1, sent + 1, 2)) {
        SetProtocolErrorText(port, "Recv Station Code Error. Recv Station = %c%c, Need Station = %c%c", r[1], r[2],
                             sent[1], sent[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!SameLetters(r + 3, sent + 3, 3)) {
        SetProtocolErrorText(port, "Recv Command Code Error. Recv Command = %c%c%c, Need Command = %c%c%c", r[3],
                             r[4], r[5], sent[3], sent[4], sent[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    // "OK" stands in bytes 7-8, before the CR LF; a reply too short to hold them has no OK, and
    // only the characters it does hold there are named.
    char code[3] = {};
    for (int32_t i = 7, k = 0; i <= 8 && i < n - 2; ++i) code[k++] = static_cast<char>(r[i]);
    if (std::toupper(static_cast<unsigned char>(code[0])) != 'O' ||
        std::toupper(static_cast<unsigned char>(code[1])) != 'K') {
        SetProtocolErrorText(port, "Don't Recv OK Code. Code = %s", code);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st.withSum) {
        hanyoung::ReplySum sum = hanyoung::SumOfReply(r, n);
        if (!sum.Matches()) {
            SetProtocolErrorText(port, "Recv Check Sum Code Error. Recv = %02X, Need = %02X", sum.received,
                                 sum.computed);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    return PROTOCOL_OK;
}

// The values behind STX-station-command and "OK": hexadecimal words for D registers, signed
// decimals for I registers, value i at the buffer address + i by the method's data type.
void StoreReplyFields(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m, const uint8_t* r,
                      int32_t n) {
    char text[LOCAL_PORT_REPLY_BUFFER + 1];
    const int32_t end = n - (st.withSum ? 4 : 2);
    std::memcpy(text, r, static_cast<size_t>(end));
    text[end] = '\0';
    CommaBlockString fields(text);
    char field[80];
    fields.GetToken(field, sizeof field);  // STX, station, command
    fields.GetToken(field, sizeof field);  // OK
    const bool monitor = st.kind == kReadDMonitor || st.kind == kReadIMonitor;
    const bool hex = st.kind == kReadDMonitor || st.kind == kReadD;
    const int32_t limit = monitor ? kMonitorValues : m->readSize;
    for (int32_t i = 0; i < limit && !fields.IsEnd(); ++i) {
        std::memset(field, 0, sizeof field);  // a short field reads as its digits followed by zeros
        fields.GetToken(field, sizeof field);
        const int64_t value = hex ? HexToWord(field) : textnum::ReadDecimal(field);
        PokeValueFromInt64(port, m, static_cast<uint16_t>(m->bufferAddress + i), value);
    }
}

int32_t BuildReadRequest(PortState& st, const SCAN_METHOD_STRUCT* m) {
    drv::FrameWriter f(st.frame, sizeof st.frame);
    switch (st.kind) {
        case kReadDMonitor: hanyoung::Begin(f, m->station).Text("DMC"); return hanyoung::Finish(f, st.withSum);
        case kReadIMonitor: hanyoung::Begin(f, m->station).Text("IMC"); return hanyoung::Finish(f, st.withSum);
        default:
            return hanyoung::BuildRegisterRead(st.frame, sizeof st.frame, m->station,
                                               st.kind == kReadI ? "IRS" : "DRS", m->readSize, m->startAddress,
                                               st.withSum);
    }
}

// The register a write names: the digits typed, the whole address read as decimal. A digit A-F
// would name another register than the one typed.
struct WriteRegister {
    uint32_t address;
    int32_t number = 0;
    bool decimal;
    explicit WriteRegister(uint32_t a) : address(a), decimal(drv::HexDigitsAsDecimal(a, number)) {}
};

// A monitor-list write: Extra2 1 tells the controller the list, 2 empties it, any other value
// adds the address to it. Answers the frame's length, or the result when nothing is to be sent.
int32_t MonitorListWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, const WriteRegister& reg,
                         uint16_t extra2, int32_t& length) {
    const bool d = st.kind == kDMonitorList;
    MonitorList& list = d ? st.dList : st.iList;
    if (extra2 == 2) {
        list.count = 0;
        return PROTOCOL_OK;
    }
    if (extra2 != 1) {
        if (!reg.decimal) return drv::RefuseNotDecimalAddress(port, reg.address);
        const int32_t address = reg.number;
        if (address > kLastRegister) return drv::RefuseTooLong(port, "Register", address, kLastRegister);
        if (list.count >= kMonitorCapacity) {
            return Refuse(port, d ? "D Register Monitor Registeration Buf is Full"
                                  : "I Register Monitor Registeration Buf is Full");
        }
        list.registers[list.count++] = static_cast<uint16_t>(address);
        return PROTOCOL_OK;
    }
    // The count field has two digits: a full list of 100 cannot be told in one frame.
    if (list.count > kMaxCount) {
        SetProtocolErrorText(port, "%c Register Monitor List Too Long To Send. Count = %d, Limit = %d", d ? 'D' : 'I',
                             list.count, kMaxCount);
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(st.frame, sizeof st.frame);
    hanyoung::Begin(f, station).Text(d ? "DMS," : "IMS,").Decimal(list.count, 2);
    for (int i = 0; i < list.count; ++i) f.Text(",").Decimal(list.registers[i], 4);
    length = hanyoung::Finish(f, st.withSum);
    return drv::kFrameComplete;
}

// Both write hooks end here with the address as the host hands it; the register writes and the
// registration in a monitor list read it as the register the operator typed.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->kind = kWriteTable.Lookup(extra1, kRefused);
    const WriteRegister reg(address);
    int32_t length = -1;
    const uint16_t word = drv::WrapToU16(value);
    char digits[8];
    switch (st->kind) {
        case kWriteD:
            if (!reg.decimal) return drv::RefuseNotDecimalAddress(port, address);
            if (reg.number > kLastRegister) return drv::RefuseTooLong(port, "Register", reg.number, kLastRegister);
            if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
            std::snprintf(digits, sizeof digits, "%04X", word);
            length = hanyoung::BuildRegisterWrite(st->frame, sizeof st->frame, station, "DWS", reg.number, digits,
                                                  st->withSum);
            break;
        case kWriteI:
            if (!reg.decimal) return drv::RefuseNotDecimalAddress(port, address);
            if (reg.number > kLastRegister) return drv::RefuseTooLong(port, "Register", reg.number, kLastRegister);
            if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
            std::snprintf(digits, sizeof digits, "%1d", word % 2);
            length = hanyoung::BuildRegisterWrite(st->frame, sizeof st->frame, station, "IWS", reg.number, digits,
                                                  st->withSum);
            break;
        case kDMonitorList:
        case kIMonitorList: {
            int32_t r = MonitorListWrite(port, *st, station, reg, extra2, length);
            if (r != drv::kFrameComplete) return r;
            break;
        }
        default:
            return Refuse(port, "Write Command Error. Command = D, I : D, I Register Write, DMS, IMS : D, I "
                                "Monitoring Register");
    }
    if (length < 0) return RefuseFrame(port);
    drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, st->frame, length, hanyoung::kReplyRule, reply,
                              {.clearInputFirst = true, .minLength = kShortestReply});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, *st, reply.area, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HANYOUNG NP Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->withSum = proc::FirstOptionField(port) == 1;
    return 1;
}

// Before the port closes its current read method is read through once more (a read in progress
// is finished, an idle port sends the request), for at most about two seconds, so the controller's
// last values are stored and no reply is left on the line.
int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (DriverStateOf<PortState>(port) && port->readMethodCount > 0) {
        const int32_t index = port->currentMethod < 0 ? 0 : port->currentMethod % port->readMethodCount;
        SecondTimer limit;
        limit.Reset();
        while (DriverRead(port, index) == PROTOCOL_PENDING && !limit.IsExpired(2)) plat::SleepMs(1);
    }
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->kind = kReadTable.Lookup(drv::TypeText(m).c_str(), kReadD);
        // A read size the two-digit count cannot carry would ask for another number of registers.
        const bool registers = st->kind == kReadD || st->kind == kReadI;
        if (registers && m->readSize > kMaxCount) return drv::RefuseTooLong(port, "Read Size", m->readSize, kMaxCount);
        const int32_t length = BuildReadRequest(*st, m);
        if (length < 0) return RefuseFrame(port);
        return drv::StartRead(port, st->frame, length, reply, kShortestReply);
    }
    int32_t r = drv::CollectReply(port, hanyoung::kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count);
    if (r == PROTOCOL_OK) StoreReplyFields(port, *st, m, reply.area, *reply.count);
    return r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint32_t>(address),
                            extra1 ? extra1 : "", value, extra2);
}

// The digits typed for the write address are the register number: the host's number is printed
// in hexadecimal and read back as decimal.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint32_t>(address),
                            extra1 ? extra1 : "", value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Address,", "buf address,",
                                            "read size (HANYOUNG NP Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 12, 12, 12, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 12, 12, 12, 50);
    layout.dwordRowShift = 6;
    drv::DrawMethodRow(dc, x, y, method, layout);
}
