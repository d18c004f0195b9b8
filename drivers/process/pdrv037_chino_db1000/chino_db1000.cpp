// CHINO DB1000 and DB1000F program controllers over the CHINO link (drivers/process/common/
// chino_link.h). Besides the link's replies the DB1000 answers with one letter and CR LF: 'A'
// accepted, or a letter naming what it refused. A setting write changes one member of a setting
// block and sends the other members as blank fields, so the driver keeps no device values.
#include <cstring>
#include <string>

#include "drivers/process/common/chino_exchange.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

using chino::CommandText;

struct PortState {
    chino::CommandNumbers numbers;
    bool dataRequestSent = false;
};

// ---- The one-letter replies --------------------------------------------------------------------

struct Letter {
    char letter;
    const char* text;  // null: accepted
};
constexpr Letter kLetters[] = {
    {'A', nullptr},
    {'C', "Check Sum Error."},
    {'D', "Setting Error."},
    {'F', "Format Error."},
    {'L', "Computer sets parameters while the DB units is not locked."},
    {'N', "Communication Error."},
};

const Letter* FindLetter(uint8_t b) {
    for (const Letter& l : kLetters) {
        if (static_cast<uint8_t>(l.letter) == b) return &l;
    }
    return nullptr;
}

// A reply of one letter, CR and LF: its result, or -1 when the reply is none.
int32_t LetterReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n) {
    const Letter* l = n == 3 ? FindLetter(reply[0]) : nullptr;
    if (!l) return -1;
    if (!l->text) return PROTOCOL_OK;
    SetProtocolErrorMessage(port, l->text);
    return PROTOCOL_REPLY_REJECTED;
}

// A lone first byte that starts no reply (no letter, STX, ACK or NAK) is dropped, in reads and
// writes alike.
drv::ByteVerdict DropStrayByte(const uint8_t* area, int32_t count, void*) {
    const uint8_t b = area[0];
    if (count == 1 && !FindLetter(b) && b != chino::kStx && b != chino::kAck && b != chino::kNak) {
        return drv::ByteVerdict::DropLeading(0);
    }
    return drv::ByteVerdict::Next();
}

int32_t CheckSelectReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, uint8_t station) {
    if (reply[0] == chino::kAck) return chino::CheckSelectStation(port, reply, n, station);
    const int32_t letter = LetterReply(port, reply, n);
    if (letter >= 0) return letter;
    SetProtocolErrorText(port, "Received ACK Code Error. Need= ACK(06h), Received= %02X", reply[0]);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckDataReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, bool writeReply) {
    const uint8_t first = reply[0];
    if (first != chino::kStx && first != chino::kAck) {
        const int32_t letter = LetterReply(port, reply, n);
        if (letter >= 0) return letter;
    }
    return chino::CheckDataReply(port, reply, n, writeReply);
}

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::CrLf(), .onByte = {DropStrayByte, nullptr}};
constexpr chino::Link kLink{.readRule = kReplyRule,
                            .writeRule = kReplyRule,
                            .checkSelect = CheckSelectReply,
                            .checkReply = CheckDataReply,
                            .clearBeforeSelect = true,
                            .requestReplyLength = chino::kSelectReplyLength};

// ---- Setting commands --------------------------------------------------------------------------

struct Write {
    chino::CommandNumbers n;
    chino::WriteAddress address;
    int32_t a;  // the address's digits, read as decimal
    float v;
    uint16_t i16;
    double given;  // the value as written
    // The fields that take the value as a whole number refuse one that is no finite number
    // (the decimal fields do so themselves).
    bool NotFinite(LOCAL_PORT_STRUCT* port, int width, int32_t& result) const {
        return chino::RefusedNotFinite(port, given, width, result);
    }
};

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

bool In(int64_t value, int64_t first, int64_t last) { return value >= first && value <= last; }

// A block of members: the one numbered `member` carries the value, the others are blank.
void Members(CommandText& t, std::initializer_list<int> widths, int32_t member, float value) {
    int32_t i = 0;
    for (int w : widths) {
        if (i++ == member) {
            t.Number(w, value);
        } else {
            t.Blank(w);
        }
    }
}

int32_t OperationCommand(LOCAL_PORT_STRUCT* port, const Write& w, CommandText& out) {
    CommandText t(w.n);
    switch (w.n.sub) {
        case 1:
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (!In(w.a, 0, 2)) {
                return Refuse(port, "AUTO/MAN Switching Address Error. \nAddress = 0 : MV1 Setting Value,  1 : MV2 "
                                    "Setting Value.");
            }
            Members(t, {1, 3, 3}, w.a, w.v);
            break;
        case 2: break;
        case 3: case 5: t.Flag(w.i16); break;
        case 4:  // the whole number, whatever its length
            if (int32_t r; w.NotFinite(port, 5, r)) return r;
            t.Text((std::to_string(w.i16) + ",").c_str());
            break;
        default: return Refuse(port, "Command Error. 2 Command  = 2-?   ? = 1 ~ 5");
    }
    out = t;
    return PROTOCOL_OK;
}

int32_t SettingCommand(LOCAL_PORT_STRUCT* port, const Write& w, CommandText& out) {
    const int32_t c = w.n.command, s = w.n.sub;
    if (c == 2) return OperationCommand(port, w, out);
    if (!In(c, 11, 25) && !In(c, 30, 41)) {
        return Refuse(port, "Setting Address Error. Extra1 = 2-?, 11 ~ 25,  30 ~ 41.");
    }
    // The address counts only for the commands that write it into a field or pick a member with
    // it; the others ignore it, whatever it holds.
    // (15 and 35 check their sub-command first.)
    static constexpr int32_t kAddressFields[] = {12, 13, 19, 20, 23, 30, 32, 38};
    for (int32_t withAddress : kAddressFields) {
        if (int32_t r; c == withAddress && w.address.Refused(port, r)) return r;
    }
    CommandText t(c);
    switch (c) {
        case 11: t.Digits(1, s).Number(6, w.v); break;
        case 12:
            if (!In(w.a, 0, 3)) return Refuse(port, "Alarm Setting Value Address Error. \nAddress = 0 ~ 3 : AL1 ~ 4.");
            t.Digits(1, s);
            Members(t, {6, 6, 6, 6}, w.a, w.v);
            break;
        case 13:
            if (!In(w.a, 0, 2)) return Refuse(port, "PID Setting Value Address Error. \nAddress = 0 : P, 1 : I, 2 : D.");
            t.Digits(1, s);
            Members(t, {5, 4, 4}, w.a, w.v);
            break;
        case 14:
            if (!In(s, 0, 8)) {
                return Refuse(port, "Output Variables Limit Setting Parameter Error. \nExtra1 = 14-? , ? : 0 ~ 8,  0 = "
                                    "Copy To No. 1 ~ 8.");
            }
            t.Digits(1, s).Number(5, w.v);
            break;
        case 15:
            if (!In(s, 0, 8)) {
                return Refuse(port, "Output Higher/Lower Limit Setting Parameter Error. \nExtra1 = 15-? , ? : 0 ~ 8,  0 "
                                    "= Copy To No. 1 ~ 8.");
            }
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (!In(w.a, 0, 1)) {
                return Refuse(port, "Output Higher/Lower Limit Setting Value Address Error. \nAddress = 0 : L, 1 : H.");
            }
            t.Digits(1, s);
            Members(t, {5, 5}, w.a, w.v);
            break;
        case 16: case 21: t.Number(6, w.v); break;
        case 17: case 22: t.Number(4, w.v); break;
        case 18: case 24: case 25: case 39: case 40: t.Number(5, w.v); break;
        case 36: case 37: t.Number(3, w.v); break;
        case 19: case 32: Members(t, {6, 6}, w.a == 0 ? 0 : 1, w.v); break;
        case 20: Members(t, {4, 4}, w.a == 0 ? 0 : 1, w.v); break;
        case 23:
            if (!In(w.a, 0, 2)) {
                return Refuse(port, "Transmission Type/Scale Setting Address Error. \nAddress = 0 : Type, 1 : MIN, 2 : "
                                    "MAX.");
            }
            if (w.a == 0) {
                if (int32_t r; w.NotFinite(port, 1, r)) return r;
                t.Digits(1, w.i16).Blank(6).Blank(6);
            } else {
                Members(t, {1, 6, 6}, w.a, w.v);
            }
            break;
        case 30: case 33: case 34:
            if (int32_t r; w.NotFinite(port, 1, r)) return r;
            if (c == 30) t.Digits(2, w.a);
            t.Digits(1, w.i16);
            break;
        case 31: case 41: t.Flag(w.i16); break;
        case 35:
            if (!In(s, 0, 4)) {
                return Refuse(port, "Alarm Mode/Deadband Setting Value Error. \nExtra1 = 35-? , ? : 0 ~ 4,  0 = Copy To "
                                    "No. 1 ~ 4 = Alarm No.");
            }
            if (int32_t r; w.address.Refused(port, r)) return r;
            t.Digits(1, s).Digits(1, w.a).Number(5, w.v);
            break;
        default:  // 38
            if (!In(w.a, 0, 2)) {
                return Refuse(port, "FB Zero, Span, Gain Setting Value Address Error. \nAddress = 0 : Zero, 1 : Span, 2 "
                                    ": Gain.");
            }
            Members(t, {5, 5, 3}, w.a, w.v);
            break;
    }
    out = t;
    return PROTOCOL_OK;
}

// One setting or operation write: the command is worked out before anything is sent.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, const char* command,
                         double value) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const chino::WriteAddress whole(address);
    const Write w{chino::ParseCommandText(command, 2), whole, whole.value, static_cast<float>(value),
                  drv::WrapToU16(value), value};
    const auto select = static_cast<uint8_t>(station & 0xFF);
    if (select > 99) return chino::RefuseSelectStation(port, select);
    CommandText text(0);
    const int32_t r = SettingCommand(port, w, text);
    if (r != PROTOCOL_OK) return r;
    return chino::SendCommand(port, kLink, select, text);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CHINO DB1000/1000F"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    return chino::ReadMethod(port, kLink, m, st->numbers, st->dataRequestSent);
}

// The address's digits, read as decimal, name the member a setting changes. Extra2 is not used.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), extra1 ? extra1 : "", value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    return WriteTransaction(port, station, static_cast<uint32_t>(address), extra1 ? extra1 : "", value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(CHINO DB1000/1000F)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
