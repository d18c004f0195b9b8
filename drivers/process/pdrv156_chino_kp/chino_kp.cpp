// CHINO KP series controllers over the CHINO link: a station is selected with ENQ before it is
// addressed (and not again while it stays selected on the port), data blocks are read by number,
// and setting blocks and operation commands are written. Frames are STX, text, ETX, the byte sum
// as two characters low nibble first, CR LF; a command is answered by one letter and CR LF.
//
//   read request    STX " 1,%2d," ETX sum CR LF              blocks below 11
//                   STX " 1, 3,%02d,%1d," ETX sum CR LF      blocks 11 and above, with a sub-number
//   setting write   STX "%2d," ["%1d,"] member ... ETX sum CR LF
//   command write   STX " 2,%2d," [argument] ETX sum CR LF
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "drivers/process/common/chino_link.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kLetterReply = 3;
constexpr int32_t kSelectReply = 5;
constexpr int32_t kLastStation = 99;  // the selection carries two digits
constexpr int32_t kLastBlock = 99;    // a block number travels in two characters
constexpr int32_t kLastDigit = 9;     // sub-numbers and command arguments travel in one

struct PortState {
    int32_t lastSelectedStation = 0;
    bool selecting = false;  // the read in flight is the selection, not the data request
    uint8_t frame[64] = {};
};

// Replies end at LF; a letter reply is one letter, CR, LF.
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator('\n')};
constexpr drv::FrameRule kFixedRule{.end = drv::EndRule::Fixed()};

struct BlockLayout {
    bool subNumber;
    int values;
};

BlockLayout LookupBlockLayout(int32_t block) {
    switch (block) {
        case 1: return {false, 6};
        case 2: return {true, 8};
        case 8: return {false, 7};
        case 9: case 23: case 38: return {false, 3};
        case 11: case 14: return {true, 1};
        case 12: return {true, 4};
        case 13: case 35: return {true, 3};
        case 15: return {true, 2};
        case 16: case 17: case 18: case 21: case 22: case 24: case 25: case 31: case 33: case 34: case 36:
        case 37: case 39: case 40: case 41: return {false, 1};
        case 19: case 20: case 30: case 32: return {false, 2};
        default: return {false, 0};
    }
}

int32_t NumberOf(const char* text) {
    const int64_t n = textnum::ReadDecimal(text ? text : "");
    return n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

int32_t CheckLetterReply(LOCAL_PORT_STRUCT* port, const uint8_t* r) {
    if (r[1] != '\r' || r[2] != '\n') return PROTOCOL_CODE_BAD;
    const char* meaning = nullptr;
    switch (r[0]) {
        case 'A': return PROTOCOL_OK;
        case 'C': meaning = "(C) In case of check sum error"; break;
        case 'D': meaning = "(D) Setting error"; break;
        case 'F': meaning = "(F) Format error"; break;
        case 'L': meaning = "(L) In case of DB unit is not locked"; break;
        case 'N': meaning = "(N) In case of communication error"; break;
        default: {
            char unknown[32];
            std::snprintf(unknown, sizeof unknown, "(%c) Unknown error", r[0]);
            SetProtocolErrorText(port, "Chino-KP returend error - %s", unknown);
            return PROTOCOL_DRIVER_ERROR;
        }
    }
    SetProtocolErrorText(port, "Chino-KP returend error - %s", meaning);
    return PROTOCOL_DRIVER_ERROR;
}

// STX, the text, ETX, the sum, CR, LF; the length, or -1 when the frame area is short.
int32_t Frame(PortState& st, const std::string& text) {
    if (text.size() + 6 > sizeof st.frame) return -1;
    st.frame[0] = chino::kStx;
    std::memcpy(st.frame + 1, text.data(), text.size());
    return chino::FinishFrame(st.frame, sizeof st.frame, static_cast<int32_t>(text.size()) + 1);
}

std::string Printf(const char* format, int value) {
    char t[24];
    std::snprintf(t, sizeof t, format, value);
    return t;
}

// A data reply: the sum of bytes 1 to the ETX (n - 5) against bytes n - 4 and n - 3.
bool SumMatches(const uint8_t* r, int32_t n) {
    char sum[2];
    chino::SumCharacters(ByteSum8(r + 1, n - 5), sum);
    return r[n - 4] == static_cast<uint8_t>(sum[0]) && r[n - 3] == static_cast<uint8_t>(sum[1]);
}

// The fields after the start byte: the first dropped, the sub-number dropped where the block has
// one, then the block's values from the method's buffer address.
void StoreReplyFields(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* r, int32_t n) {
    const BlockLayout layout = LookupBlockLayout(NumberOf(drv::TypeText(m).c_str()));
    const std::string text(reinterpret_cast<const char*>(r + 1), static_cast<size_t>(n - 3));  // without CR LF
    CommaBlockString fields(text.c_str());
    float value = 0;
    fields.GetFloat(value);
    if (layout.subNumber) fields.GetFloat(value);
    for (int i = 0; i < layout.values; ++i) {
        value = 0;
        fields.GetFloat(value);
        PokeValueFromDouble(port, m, static_cast<uint16_t>(m->bufferAddress + i), value);
    }
}

int32_t SendReadRequest(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m,
                        const drv::ReplyState& reply) {
    const int32_t block = NumberOf(drv::TypeText(m).c_str());
    if (block < 0 || block > kLastBlock) return drv::RefuseTooLong(port, "Block Number", block, kLastBlock);
    std::string text;
    if (block < 11) {
        text = Printf(" 1,%2d,", block);
    } else {
        // One digit carries the sub-number: a wider one would be read as the sub-number and a field more.
        if (m->startAddress < 0 || m->startAddress > kLastDigit) {
            return drv::RefuseTooLong(port, "Sub Number", m->startAddress, kLastDigit);
        }
        text = " 1, 3," + Printf("%02d,", block) + Printf("%1d,", m->startAddress);
    }
    const int32_t length = Frame(st, text);
    st.selecting = false;
    return drv::StartRead(port, st.frame, length, reply, 1, true);
}

// The fields of a setting block: the one value, or k members with the value in member E and a
// blank in the others.
std::string Members(int count, uint16_t valueMember, const std::string& value) {
    if (count == 1) return value;
    std::string out;
    for (int i = 0; i < count; ++i) out += i == valueMember ? value : std::string(" ,");
    return out;
}

// The value field of a setting: "%2d," of the value's low 8 bits, or "%10.2f,". A value that is no
// number has digits for neither and is refused before anything is sent.
int32_t FormatSettingValue(LOCAL_PORT_STRUCT* port, int32_t t, uint16_t member, double v, std::string& out) {
    const bool whole = t == 1 || t == 30 || t == 31 || t == 33 || t == 34 || t == 41 || (t == 23 && member == 0) ||
                       (t == 35 && member == 1);
    if (!std::isfinite(v)) return proc::RefuseValueField(port, v, whole ? 2 : 10, PROTOCOL_DRIVER_ERROR);
    if (whole) {
        out = Printf("%2d,", drv::WrapToU16(v) & 0xFF);
    } else {
        char t10[64];
        std::snprintf(t10, sizeof t10, "%10.2f,", v);
        out = t10;
    }
    return PROTOCOL_OK;
}

// The members of a setting block after the text so far. Extra2 numbers the member that carries the
// value; one past the block's members would send every member blank, a write that sets nothing
// and is still answered 'A', so it is refused before anything is sent.
int32_t AppendMembers(LOCAL_PORT_STRUCT* port, std::string& text, int count, uint16_t member, int32_t t, double v) {
    if (count > 1 && member >= count) return drv::RefuseTooLong(port, "Member Number", member, count - 1);
    std::string value;
    const int32_t r = FormatSettingValue(port, t, member, v, value);
    if (r != PROTOCOL_OK) return r;
    text += Members(count, member, value);
    return PROTOCOL_OK;
}

int32_t SelectStationForWrite(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station) {
    if (station == 0 || station == st.lastSelectedStation) return PROTOCOL_OK;
    const int32_t length = chino::BuildSelect(st.frame, sizeof st.frame, static_cast<uint8_t>(station));
    drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st.frame, length, kFixedRule, reply, {.minLength = kSelectReply});
    if (r != drv::kFrameComplete) return r;
    if (reply.area[0] != chino::kAck) return PROTOCOL_CODE_BAD;
    st.lastSelectedStation = station;
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double v,
                         uint16_t member) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station < 0 || station > kLastStation) return drv::RefuseStationNumber(port, station, kLastStation);
    const int32_t t = NumberOf(extra1);
    if (t < 0 || t > kLastBlock) return drv::RefuseTooLong(port, "Command Number", t, kLastBlock);
    std::string text;
    if (t >= 10) {
        const BlockLayout layout = LookupBlockLayout(t);
        text = Printf("%2d,", t);
        if (layout.subNumber) text += Printf("%01d,", address % 10);
        if (layout.values > 0) {
            const int32_t r = AppendMembers(port, text, layout.values, member, t, v);
            if (r != PROTOCOL_OK) return r;
        }
    } else {
        text = " 2," + Printf("%2d,", t);
        if (t == 1) {
            const int32_t r = AppendMembers(port, text, 3, member, t, v);
            if (r != PROTOCOL_OK) return r;
        } else if (t == 2) {
            text += "1,";
        } else if (t >= 3 && t <= 5) {
            // One digit is all the command carries: a wider number would be read as another argument.
            const int32_t arg = static_cast<int32_t>(drv::WrapToU16(v) & 0xFF);
            if (!std::isfinite(v) || std::trunc(v) < 0 || std::trunc(v) > kLastDigit) {
                return proc::RefuseValueField(port, v, 1, PROTOCOL_DRIVER_ERROR);
            }
            text += Printf("%d,", arg);
        }
    }
    int32_t r = SelectStationForWrite(port, *st, station);
    if (r != PROTOCOL_OK) return r;
    const int32_t length = Frame(*st, text);
    if (length < 0) return drv::RefuseTooLong(port, "Frame Length", static_cast<int64_t>(text.size()) + 6,
                                              static_cast<int64_t>(sizeof st->frame));
    drv::ReplyState reply = drv::PortReply(port);
    r = drv::Exchange(port, st->frame, length, kFixedRule, reply, {.clearInputFirst = true, .minLength = kLetterReply});
    if (r != drv::kFrameComplete) return r;
    return CheckLetterReply(port, reply.area);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CHINO-KP"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    drv::ReplyState reply = drv::PortReply(port);
    const int32_t station = m->station;
    if (!port->readPending) {
        if (station < 0 || station > kLastStation) return drv::RefuseStationNumber(port, station, kLastStation);
        if (station == 0 || station == st->lastSelectedStation) return SendReadRequest(port, *st, m, reply);
        const int32_t length = chino::BuildSelect(st->frame, sizeof st->frame, static_cast<uint8_t>(station));
        st->selecting = true;
        return drv::StartRead(port, st->frame, length, reply, 1);
    }
    int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    int32_t n = *reply.count;
    if (st->selecting) {
        if (n == kLetterReply) {
            r = CheckLetterReply(port, reply.area);
            if (r != PROTOCOL_OK) return r;
            // The device answered the selection with 'A': no station is recorded and no request is
            // sent; the read waits on as if for a data reply, the letter's bytes kept in front of
            // it, and so ends at its time-out or with a reply that fails its checks.
            st->selecting = false;
            *reply.expected = n + 1;
            r = drv::CollectReply(port, kReplyRule, reply);
            if (r != drv::kFrameComplete) return r;
            n = *reply.count;
        } else if (reply.area[0] == chino::kAck) {
            st->lastSelectedStation = station;
            return SendReadRequest(port, *st, m, reply);
        } else {
            return PROTOCOL_CODE_BAD;
        }
    }
    if (n == kLetterReply) return CheckLetterReply(port, reply.area);
    if (n <= 6 || !SumMatches(reply.area, n)) return PROTOCOL_CODE_BAD;
    StoreReplyFields(port, m, reply.area, n);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size");
}

// The start address is drawn in decimal even when it was written in hexadecimal.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 7, 11, 15}, drv::StartAddressForm::Decimal});
}
