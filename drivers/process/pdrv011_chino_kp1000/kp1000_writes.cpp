// CHINO KP1000 setting and command writes. The write's command text names the command as numbers
// separated by '-' ("13-2", "3-2-5-10": command, sub-command, pattern, step); its address, value
// and Extra2 number fill the command's fields. Each write sends one command frame and waits for
// the controller's answer within the call. Some commands first read their settings block back and
// send it whole with one member changed; some keep their values per port (and in the side file)
// and send the whole group only when Extra2 is not 0.
//
// A write's command is worked out before anything goes on the line: a command, sub-command,
// pattern, step or address out of range, a value too long for its field, and a value only kept
// send nothing at all, also no selection.
#include <cstring>

#include "drivers/process/pdrv011_chino_kp1000/kp1000.h"

namespace kp1000 {

namespace {

using chino::CommandText;

constexpr int32_t kStoreOnly = PROTOCOL_CODE_BAD;  // the value is kept; nothing to send
constexpr int32_t kReadBackFirst = -3;             // the settings block is read back first

// One write as the command tables see it.
struct Write {
    chino::CommandNumbers n;
    chino::WriteAddress address;
    int32_t a;  // the address's digits, read as decimal
    double v;
    uint16_t e;  // Extra2
    float V() const { return static_cast<float>(v); }
    int64_t I() const { return drv::TruncToInt64(v); }
    uint16_t I16() const { return drv::WrapToU16(v); }
    // Refused before anything is sent or kept: a kept NaN would refuse every later send of its group.
    bool NotFinite(LOCAL_PORT_STRUCT* port, int width, int32_t& result) const {
        return chino::RefusedNotFinite(port, v, width, result);
    }
};

// The settings block a command reads back: the read kind and the start address and size of the
// read request.
struct ReadBack {
    int32_t kind = 0;
    int32_t start = 0;
    int32_t size = 0;
};

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

bool In(int64_t value, int64_t first, int64_t last) { return value >= first && value <= last; }


// The parameter numbers of one step of a pattern (1-19).
uint8_t* StepParameters(PortState& st, int32_t pattern, int32_t step) {
    if (pattern == 19) return st.pattern19Parameters + step * kStepParameters;
    return st.kept.patternParameters + ((pattern - 1) * kSteps + step) * kStepParameters;
}

int32_t OperationCommand(LOCAL_PORT_STRUCT* port, PortState& st, const Write& w, bool readBackDone, CommandText& out,
                         ReadBack& rb) {
    const int32_t s = w.n.sub;
    if (!In(s, 1, 8)) return Refuse(port, "Command Error. 2 Command  = 2-?   ? = 1 ~ 8");
    CommandText t(w.n);
    switch (s) {
        case 1:
            if (int32_t r; w.NotFinite(port, 1, r)) return r;
            t.Digits(1, static_cast<uint8_t>(w.I())).Digits(2, static_cast<uint8_t>(w.e));
            break;
        case 2: {
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (!In(w.a, 0, 10)) {
                return Refuse(port,
                              "Execution Parameter Address Error. \nAddress = 0 : P, 1 : I, 2 : D, 3 ~ 6 : AL1 ~ 4, "
                              "7 : OL, 8 : OH, 9 : OSL, 10 : Sensor Compensation.");
            }
            static const int kWidths[11] = {5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 6};
            if (int32_t r; w.NotFinite(port, kWidths[w.a], r)) return r;
            if (!readBackDone) {
                rb = ReadBack{2, 0, 0};
                return kReadBackFirst;
            }
            st.executionParameters[w.a] = w.V();
            for (int i = 0; i < 11; ++i) t.Number(kWidths[i], st.executionParameters[i]);
            break;
        }
        case 3: {
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (!In(w.a, 0, 3)) {
                return Refuse(port,
                              "AUTO/MAN Switching Address Error. \nAddress = 0 : MV1 Auto/Man, 1 : MV1 Setting Value,  "
                              "2 : MV2 Auto/Man, 3 : MV2 Setting Value.");
            }
            // The auto/manual switches go out as one digit, the setting values in three characters.
            if (int32_t r; w.NotFinite(port, w.a % 2 == 0 ? 1 : 3, r)) return r;
            float* mv = st.kept.autoManValues;
            mv[w.a] = w.V();
            if (w.e == 0) return kStoreOnly;
            t.Digits(1, drv::TruncToInt64(mv[0])).Number(3, mv[1]).Digits(1, drv::TruncToInt64(mv[2])).Number(3, mv[3]);
            break;
        }
        case 4: t.Flag(w.e).Number(6, w.V()); break;
        case 5: break;
        case 7: {
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (!In(w.a, 0, 9)) {
                return Refuse(port,
                              "Function Lock/Relesae Address Error. \nAddress = 0 : FNC key, 1 ~ 9 : Mode 0 ~ 8 key.");
            }
            if (!readBackDone) {
                rb = ReadBack{7, 0, 0};
                return kReadBackFirst;
            }
            st.keyLockFlags[w.a] = w.I16() != 0 ? 1 : 0;
            for (uint8_t flag : st.keyLockFlags) t.Digits(1, flag);
            break;
        }
        default:  // 6 and 8
            if (int32_t r; w.NotFinite(port, 1, r)) return r;
            t.Digits(1, w.I16());
            break;
    }
    out = t;
    return PROTOCOL_OK;
}

int32_t PatternCommand(LOCAL_PORT_STRUCT* port, PortState& st, const Write& w, CommandText& out) {
    const int32_t s = w.n.sub, p = w.n.pattern, n = w.n.step;
    const bool pattern = In(p, 1, 19);
    CommandText t(w.n);
    switch (s) {
        case 1:
            if (!pattern) return Refuse(port, "Step 0 Setting Parameter Error. \nExtra2 = 3-1-?  ,  ? = Pattern No. 1 ~ 19.");
            t.Digits(2, p).Text("00,").Number(6, w.V()).Flag(w.e);
            break;
        case 2:
            if (!pattern || !In(n, 0, 99)) {
                return Refuse(port, "Step N Setting Parameter Error. \nExtra2 = 3-2-?-n  ,  ? = Pattern No.( 1 ~ 19 ),  "
                                    "n = Step No. ( 0 ~ 99 ).");
            }
            t.Digits(2, p).Digits(2, n).Number(7, w.V()).Time(w.e / 100, w.e % 100);
            break;
        case 3:
            if (!pattern || !In(n, 0, 99)) {
                return Refuse(port, "END Step Setting Parameter Error. \nExtra2 = 3-3-?-n  ,  ? = Pattern No.( 1 ~ 19 ),  "
                                    "n = Step No. ( 0 ~ 99 ).");
            }
            t.Digits(2, p).Digits(2, n).ZeroDigits(2, w.e).Number(3, w.V());
            break;
        case 4: {
            if (!pattern) {
                return Refuse(port, "Parameter Pattern No. Setting Parameter Error. \nExtra2 = 3-4-?-n  ,  ? = Pattern "
                                    "No.( 1 ~ 19 ),  n = Step No. ( 0 ~ 9 ).");
            }
            if (!In(n, 0, 9)) {
                return Refuse(port, "Parameter Step No. Setting Parameter Error. \nExtra2 = 3-4-?-n  ,  ? = Pattern "
                                    "No.( 1 ~ 19 ),  n = Step No. ( 0 ~ 9 ).");
            }
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (!In(w.a, 0, 11)) {
                return Refuse(port, "Parameter NO. Setting Address Error. \nAddress = 0 : PID, 1 : ALM, 2 : OPL, 3 : "
                                    "OSL, 4 : Sensor, 5 : Act Temp, 6 : Wait Time, 7 ~ 11 : TS1 ~ 5.");
            }
            if (int32_t r; w.NotFinite(port, w.a < 7 ? 1 : 2, r)) return r;
            uint8_t* entries = StepParameters(st, p, n);
            entries[w.a] = static_cast<uint8_t>(w.I16() % 100);
            if (w.e == 0) return kStoreOnly;
            t.Digits(2, p).Digits(2, n);
            for (int a = 0; a < kStepParameters; ++a) {
                if (a < 7) {
                    t.Digits(1, entries[a]);
                } else {
                    t.ZeroDigits(2, entries[a]);
                }
            }
            break;
        }
        case 5:
            if (!pattern) return Refuse(port, "Step Repeat Pattern No. Error. \nExtra2 = 3-5-?  ,  ? = Pattern No.( 1 ~ 19 ).");
            if (int32_t r; w.address.Refused(port, r)) return r;
            if (w.e < w.a) return Refuse(port, "Start Step ( Address )  >  End Step ( Extra2 )  Error.");
            if (int32_t r; w.NotFinite(port, 2, r)) return r;
            t.Digits(2, p).Digits(2, w.a).Digits(2, w.e).ZeroDigits(2, w.I16());
            break;
        case 6:
            if (int32_t r; w.NotFinite(port, 4, r)) return r;
            t.Digits(4, w.I16());
            break;
        case 7:
            if (!pattern) return Refuse(port, "Pattern Copy Error. \nExtra2 = 3-7-?  ,  ? = Pattern No.( 1 ~ 19 ).");
            if (int32_t r; w.NotFinite(port, 2, r)) return r;
            t.Digits(2, p).Digits(2, w.I16());
            break;
        case 8:
            if (!In(p, 0, 19)) {
                return Refuse(port, "Pattern Clear No. Error. \nExtra2 = 3-8-?  ,  ? = Pattern Clear No.( 0 ~ 19 ),  "
                                    "0 : All Clear.");
            }
            t.Digits(2, p);
            break;
        default: return Refuse(port, "Command Error. 3 Command  = 3-?   ? = 1 ~ 8");
    }
    out = t;
    return PROTOCOL_OK;
}

// The sub-command check of the setting commands that name a setting number.
struct SubRange {
    int32_t command;
    int32_t first, last;
    const char* text;
};
constexpr SubRange kSubRanges[] = {
    {14, 0, 8, "Output Change Limit Setting Value Error. \nExtra2 = 14-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {15, 0, 8, "Output High/Low Limit Setting Value Error. \nExtra2 = 15-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {16, 0, 8, "Sensor Compensation Setting Value Error. \nExtra2 = 16-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {17, 0, 8,
     "Actual Temperature Compensation Setting Value Error. \nExtra2 = 17-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {18, 0, 8, "Waiting Time Alarm Setting Value Error. \nExtra2 = 18-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {19, 0, 8, "Time Signal Setting Value Error. \nExtra2 = 19-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {35, 0, 4, "Alarm Mode/Deadband Setting Value Error. \nExtra2 = 35-? , ? : 0 ~ 4,  0 = Copy To No. 1 ~ 4."},
    {45, 0, 8, "AT2, AT3 SV Setting Value Error. \nExtra2 = 45-?, 47-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
    {46, 1, 7, "SV Range Setting Range Error. \nExtra2 = 46-? , ? : 1 ~ 7."},
    {47, 0, 8, "AT2, AT3 SV Setting Value Error. \nExtra2 = 45-?, 47-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8."},
};

// The setting commands that send the value as a whole number (its low 16 bits, or a time of
// hundreds and the rest), with the width of its field. Their decimal fields refuse a value that is
// no finite number themselves.
struct WholeValueField {
    int32_t command;
    int width;
};
constexpr WholeValueField kWholeValueFields[] = {{18, 6}, {19, 6}, {30, 1}, {51, 1}, {32, 1},
                                                 {33, 1}, {34, 2}, {36, 3}, {37, 3}, {38, 3}};

int32_t AlarmCommand(LOCAL_PORT_STRUCT* port, PortState& st, const Write& w, bool readBackDone, CommandText& out,
                     ReadBack& rb) {
    const int32_t s = w.n.sub;
    if (!In(s, 0, 8)) {
        return Refuse(port, "Alarm No. Setting Value Error. \nExtra2 = 12-? , ? : 0 ~ 8,  0 = Copy To No. 1 ~ 8.");
    }
    if (int32_t r; w.address.Refused(port, r)) return r;
    if (!In(w.a, 0, 3)) return Refuse(port, "Alarm Setting Value Address Error. \nAddress = 0 ~ 3 : AL1 ~ 4.");
    if (int32_t r; w.NotFinite(port, 6, r)) return r;
    CommandText t(12);
    if (s == 0) {
        st.kept.alarmCopyValues[w.a] = w.V();
        if (w.e == 0) return kStoreOnly;
        t.Digits(1, 0);
        for (float value : st.kept.alarmCopyValues) t.Number(6, value);
    } else {
        if (!readBackDone) {
            rb = ReadBack{4, 12, s};
            return kReadBackFirst;
        }
        st.alarmValues[w.a] = w.V();
        t.Digits(1, s);
        for (float value : st.alarmValues) t.Number(6, value);
    }
    out = t;
    return PROTOCOL_OK;
}

// The command text of a write: 1 with out set, kStoreOnly, kReadBackFirst with rb set (then called
// again with readBackDone), or a refusal (2006 with its text).
int32_t Compose(LOCAL_PORT_STRUCT* port, PortState& st, const Write& w, bool readBackDone, CommandText& out,
                ReadBack& rb) {
    const int32_t c = w.n.command;
    if (c == 2) return OperationCommand(port, st, w, readBackDone, out, rb);
    if (c == 3) return PatternCommand(port, st, w, out);
    if (!In(c, 12, 52) || c == 29 || c == 50) {
        return Refuse(port, "Setting Address Error. Extra2 = 2-?, 3-? , 12 ~ 28,  30 ~ 49, 51 ~ 52.");
    }
    if (c == 12) return AlarmCommand(port, st, w, readBackDone, out, rb);
    for (const SubRange& r : kSubRanges) {
        if (r.command == c && !In(w.n.sub, r.first, r.last)) return Refuse(port, r.text);
    }
    const int32_t s = w.n.sub;
    if (c == 13 && !In(s, 0, 8) && !In(s, 90, 98)) {
        return Refuse(port, "PID No. Setting Value Error. \nExtra2 = 13-? , ? : 0 ~ 8, 90 ~ 98,  0 = Copy To "
                            "No. 1 ~ 8, 90 = Copy To No. 91 ~ 98.");
    }
    // The address counts only for the commands that write it into a field or pick a setting with
    // it; the others ignore it, whatever it holds.
    static constexpr int32_t kAddressFields[] = {13, 21, 23, 30, 38, 51};
    for (int32_t withAddress : kAddressFields) {
        if (int32_t r; c == withAddress && w.address.Refused(port, r)) return r;
    }
    for (const WholeValueField& f : kWholeValueFields) {
        if (int32_t r; c == f.command && w.NotFinite(port, f.width, r)) return r;
    }
    const float V = w.V();
    CommandText t(c);
    switch (c) {
        case 13:
            t.Digits(2, s).Number(5, static_cast<float>(w.a)).Number(5, w.e).Number(5, V);
            break;
        case 14: case 17: t.Digits(1, s).Number(5, V); break;
        case 15: t.Digits(1, s).Number(5, w.e).Number(5, V); break;
        case 16: case 46: t.Digits(1, s).Number(6, V); break;
        case 18: t.Digits(1, s).Time(drv::TruncToInt64(w.v / 100), w.I16() % 100); break;
        case 19: t.Digits(1, s).Time(w.e / 100, w.e % 100).Time(drv::TruncToInt64(w.v / 100), w.I16() % 100); break;
        case 20: case 24: case 27: case 40: t.Number(5, V); break;
        case 21: t.Digits(1, w.a).Number(6, w.e).Number(6, V); break;
        case 22: case 39: case 49: t.Number(6, V); break;
        case 23: t.Number(5, static_cast<float>(w.a)).Number(5, w.e).Number(5, V); break;
        case 25: case 44: t.Number(5, w.e).Number(5, V); break;
        case 26: t.Number(3, V); break;
        case 28: case 31: case 41: case 48: t.Flag(w.I16()); break;
        case 30: case 51: t.Digits(2, w.a).Digits(1, w.I16()); break;
        case 32: case 33: t.Digits(1, w.I16()); break;
        case 34: t.Digits(2, w.I16()); break;
        case 35: t.Digits(1, s).Digits(1, w.e).Number(5, V); break;
        case 36: case 37: t.Digits(3, w.I16()); break;
        case 38: t.Digits(5, w.a).Digits(5, w.e).Digits(3, w.I16()); break;
        case 42: case 43: case 52: t.Number(6, w.e).Number(6, V); break;
        default: t.Digits(1, s).Flag(w.e).Number(6, V); break;  // 45, 47
    }
    out = t;
    return PROTOCOL_OK;
}

// The settings read back before a command that sends its block whole.
void StoreReadBack(PortState& st, const ReadBack& rb, const uint8_t* reply, int32_t n) {
    if (n <= 4) return;
    const std::string text(reinterpret_cast<const char*>(reply + 4), static_cast<size_t>(n - 4));
    CommaBlockString fields(text.c_str());
    char field[50] = {};
    const auto next = [&] {
        if (fields.IsEnd()) return false;
        fields.GetToken(field, sizeof field);
        return field[0] != static_cast<char>(chino::kEtx);
    };
    switch (rb.kind) {
        case 2:
            if (!next()) return;
            for (int i = 0; i < 11 && next(); ++i) st.executionParameters[i] = textnum::NarrowToFloat(textnum::ReadDouble(field));
            return;
        case 4:
            if (!next() || rb.start != 12) return;
            for (int i = 0; i < 4 && next(); ++i) st.alarmValues[i] = textnum::NarrowToFloat(textnum::ReadDouble(field));
            return;
        default:
            for (int i = 0; i < 10 && next(); ++i) st.keyLockFlags[i] = textnum::ReadDecimal(field) != 0 ? 1 : 0;
            return;
    }
}

// The read-back within the write, against the read time-out. 1000 (no such block to read) ends
// the write with 1 and nothing sent.
int32_t ReadBackSettings(LOCAL_PORT_STRUCT* port, PortState& st, uint8_t station, const ReadBack& rb) {
    uint8_t frame[LOCAL_PORT_REQUEST_FRAME];
    const int32_t length = chino::BuildReadRequest(frame, sizeof frame, rb.kind, rb.start, rb.size);
    const int32_t r = chino::Transact(port, kLink, station, port->readTimeoutSec, frame, length,
                                      chino::kDataReplyLength, false);
    if (r != PROTOCOL_OK) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    StoreReadBack(st, rb, reply.area, *reply.count);
    return PROTOCOL_OK;
}

}  // namespace

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, double value, const char* command,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const chino::WriteAddress whole(address);
    const Write w{chino::ParseCommandText(command), whole, whole.value, value, extra2};
    const auto select = static_cast<uint8_t>(station & 0xFF);
    if (select > 99) return chino::RefuseSelectStation(port, select);

    CommandText text(0);
    ReadBack rb;
    int32_t r = Compose(port, *st, w, false, text, rb);
    if (r == kReadBackFirst) {
        // The controller is selected for the write, then once more by the read-back before its
        // request; the command follows the read-back's reply with no selection of its own.
        if (select) {
            r = chino::SelectStation(port, kLink, select, port->writeTimeoutSec);
            if (r != PROTOCOL_OK) return r;
        }
        r = ReadBackSettings(port, *st, select, rb);
        if (r == PROTOCOL_CODE_BAD) return PROTOCOL_OK;  // no such block: nothing is sent
        if (r != PROTOCOL_OK) return r;
        r = Compose(port, *st, w, true, text, rb);
        if (r != PROTOCOL_OK) return r;
        return chino::SendCommand(port, kLink, 0, text);
    }
    if (r == kStoreOnly) return PROTOCOL_OK;
    if (r != PROTOCOL_OK) return r;
    return chino::SendCommand(port, kLink, select, text);
}

}  // namespace kp1000
