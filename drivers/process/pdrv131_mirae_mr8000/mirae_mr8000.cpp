// MIRAE MR8000 series recorders over their short ASCII frame:
//
//   request   STX st cc [data] ETX bcc        st: station modulo 64 as two decimal digits
//   reply     STX st "OK" [data] ETX bcc      or STX st "EC"/"ED"/"EB" ... ETX bcc
//
// bcc is the low four bits of the byte sum from STX through ETX as one hexadecimal character.
// Read codes ask for one value (a decimal text; "06" a status digit); write codes carry a signed
// six-character number, one digit or nothing. A write whose code is a read code makes that read
// and stores its value at the write address.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestReply = 7;
constexpr int32_t kStatusCommand = 6;  // "06" answers with one hexadecimal status digit
constexpr int32_t kLastRead = 23;
constexpr int kNumberField = 6;        // a signed number's characters in a write frame
constexpr int kDataLimit = 79;         // the longest value text taken from a reply

// The command codes in index order: reads 0-23, writes 24-44.
constexpr const char* kCommands[] = {
    "00", "01", "02", "03", "04", "05", "06", "07",                                      // 0-7 read
    "11", "12", "13", "14", "15", "16", "17", "18", "19", "1A", "1B", "1C", "1D", "1E", "1F",
    "1G",                                                                                // 8-23 read
    "41", "42", "43", "44",                                                              // 24-27 number
    "45",                                                                                // 28 no data
    "51", "52",                                                                          // 29-30 digit
    "53", "54", "55", "56", "57",                                                        // 31-35 number
    "58", "59", "5A", "5B", "5C", "5D",                                                  // 36-41 digit
    "5E", "5F", "5G",                                                                    // 42-44 number
};
constexpr int32_t kCommandCount = static_cast<int32_t>(sizeof kCommands / sizeof kCommands[0]);
static_assert(kCommandCount == 45);

enum class WriteData { None, Number, Digit };

WriteData DataOf(int32_t index) {
    if ((index >= 24 && index <= 27) || (index >= 31 && index <= 35) || index >= 42) return WriteData::Number;
    if (index == 29 || index == 30 || (index >= 36 && index <= 41)) return WriteData::Digit;
    return WriteData::None;
}

constexpr const char* kCommandText =
    "Command Error. Write Command = 41 ~ 45, 51 ~ 5G,  Read Command = 00 ~ 06, 11 ~ 1G";

struct PortState {
    int32_t command = 0;           // index of the command of the frame sent last
    char station[2] = {'0', '0'};  // its station digits, which the reply must repeat
    uint8_t frame[32] = {};
};

bool SameCode(const char* text, const char* code) {
    return std::toupper(static_cast<unsigned char>(text[0])) == code[0] && text[0] != '\0' &&
           std::toupper(static_cast<unsigned char>(text[1])) == code[1];
}

// The index of the command whose two characters lead the text, searching [from, to); -1 if none.
int32_t CommandIndex(const char* text, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        if (SameCode(text, kCommands[i])) return i;
    }
    return -1;
}

char CheckDigit(const uint8_t* frame, int32_t length) {
    unsigned sum = 0;
    for (int32_t i = 0; i < length; ++i) sum += frame[i];
    return "0123456789ABCDEF"[sum & 0x0F];
}

// The reply ends at an ETX one byte before its last, seven bytes at the least.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(0x02),
                                    .end = drv::EndRule::TerminatorPlusCheck(0x03, 1)};
constexpr int32_t kEndTestFrom = kShortestReply - 1;

// STX, the station digits and the two command characters as typed; answers the length so far.
int32_t BeginFrame(PortState& st, int32_t station, const char* code) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(station & 63));
    std::memcpy(st.station, digits, 2);
    st.frame[0] = 0x02;
    std::memcpy(st.frame + 1, digits, 2);
    st.frame[3] = static_cast<uint8_t>(code[0]);
    st.frame[4] = static_cast<uint8_t>(code[1]);
    return 5;
}

int32_t EndFrame(PortState& st, int32_t length) {
    st.frame[length++] = 0x03;
    st.frame[length] = static_cast<uint8_t>(CheckDigit(st.frame, length));
    return length + 1;
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckErrorReply(LOCAL_PORT_STRUCT* port, const uint8_t* code) {
    const char c0 = static_cast<char>(std::toupper(code[0]));
    const char c1 = static_cast<char>(std::toupper(code[1]));
    if (c0 == 'E' && c1 == 'C') return Refuse(port, "Command Error. 처리 불가능한 Command 가 수신되었음.");
    if (c0 == 'E' && c1 == 'D') return Refuse(port, "Data Error. Data Format 이 잘못됨.");
    if (c0 == 'E' && c1 == 'B') return Refuse(port, "BCC Error.");
    return Refuse(port, "Unknown Error. New error Code.");
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n) {
    if (n < kShortestReply) return Refuse(port, "Recv Data Size Too Short. Need Recv Data Size >= 7");
    if (std::toupper(r[1]) != std::toupper(st.station[0]) || std::toupper(r[2]) != std::toupper(st.station[1])) {
        SetProtocolErrorText(port, "Recv Station Error. Recv Station No = %c%c", r[1], r[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::toupper(r[3]) != 'O' || std::toupper(r[4]) != 'K') return CheckErrorReply(port, r + 3);
    const char need = CheckDigit(r, n - 1);
    if (r[n - 1] != need) {
        SetProtocolErrorText(port, "Read Bcc Code Error. Read Bcc = %c, Need Bcc = %c", r[n - 1], need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The reply's value at the address: the status digit of "06", else the decimal text between "OK"
// and ETX. A reply without data stores nothing.
void StoreReplyValue(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* r, int32_t n, int32_t address) {
    if (n <= kShortestReply) return;
    double value = 0;
    if (st.command == kStatusCommand) {
        const int digit = drv::HexDigitAnyCase(static_cast<char>(r[5]));
        value = digit < 0 ? 0 : digit;
    } else {
        char text[kDataLimit + 1];
        const int32_t length = std::min(n - kShortestReply, kDataLimit);
        std::memcpy(text, r + 5, static_cast<size_t>(length));
        text[length] = '\0';
        value = textnum::ReadDouble(text);
    }
    PokeWordDwordFloatFromDouble(port, address, value);
}

// The six characters of a signed number: the sign, then the absolute value by Extra2's decimals
// (none: a whole number and a point). A value whose text is longer would run into ETX and the
// check digit, so it is refused; answers false then.
bool NumberField(double value, uint16_t decimals, char (&out)[16]) {
    if (!std::isfinite(value)) return false;
    const char sign = value >= 0 ? '+' : '-';
    const double magnitude = std::fabs(value);
    int n = 0;
    if (decimals >= 1 && decimals <= 3) {
        n = std::snprintf(out, sizeof out, "%c%05.*f", sign, static_cast<int>(decimals), magnitude);
    } else {
        if (!(std::trunc(magnitude) <= 9999)) return false;
        n = std::snprintf(out, sizeof out, "%c%04d.", sign, static_cast<int>(magnitude));
    }
    return n == kNumberField;
}

// Both write hooks end here with the address as the host hands it. Only a read code looks at it:
// the digits typed, the whole address read as decimal, are the cell its value goes to, and a
// digit A-F would name another cell. A write code's frame carries no address.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, uint32_t address, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* code = extra1 ? extra1 : "";
    int32_t index = CommandIndex(code, kLastRead + 1, kCommandCount);
    if (index < 0) index = CommandIndex(code, 0, kLastRead + 1);
    if (index < 0) return Refuse(port, kCommandText);
    int32_t cell = 0;
    if (index <= kLastRead && !drv::HexDigitsAsDecimal(address, cell)) return drv::RefuseNotDecimalAddress(port, address);
    st->command = index;
    int32_t length = BeginFrame(*st, station, code);
    switch (DataOf(index)) {
        case WriteData::Number: {
            char field[16];
            if (!NumberField(value, extra2, field)) {
                return proc::RefuseValueField(port, value, kNumberField, PROTOCOL_DRIVER_ERROR);
            }
            std::memcpy(st->frame + length, field, kNumberField);
            length += kNumberField;
            break;
        }
        case WriteData::Digit: {
            // One character: a negative value would print its sign as well and push ETX along, and
            // one that is no finite number has no digit.
            const int16_t whole = static_cast<int16_t>(drv::WrapToU16(value));
            if (whole < 0 || !std::isfinite(value)) return proc::RefuseValueField(port, value, 1, PROTOCOL_DRIVER_ERROR);
            st->frame[length++] = static_cast<uint8_t>('0' + whole % 10);
            break;
        }
        case WriteData::None: break;
    }
    length = EndFrame(*st, length);
    drv::ReplyState reply = drv::PortReply(port);
    std::memset(reply.area, 0, LOCAL_PORT_REPLY_BUFFER);
    int32_t r = drv::Exchange(port, st->frame, length, kReplyRule, reply, {.clearInputFirst = true, .minLength = kEndTestFrom});
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count);
    if (r == PROTOCOL_OK && index <= kLastRead) StoreReplyValue(port, *st, reply.area, *reply.count, cell);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MIRAE MR8000 Series"); }

// The option text's first field is read by the device's other software but means nothing here.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const drv::FixedText type = drv::TypeText(m);
        // The frame carries the type text's first two characters: a shorter text would put its
        // terminator on the line.
        if (std::strlen(type.c_str()) < 2) return Refuse(port, kCommandText);
        const int32_t index = CommandIndex(type.c_str(), 0, kLastRead + 1);
        st->command = index < 0 ? 0 : index;
        const int32_t length = EndFrame(*st, BeginFrame(*st, m->station, type.c_str()));
        return drv::StartRead(port, st->frame, length, reply, kEndTestFrom);
    }
    int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, *st, reply.area, *reply.count);
    if (r == PROTOCOL_OK) StoreReplyValue(port, *st, reply.area, *reply.count, m->bufferAddress);
    return r;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint32_t>(address), extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), static_cast<uint32_t>(address), extra1, value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Read Command,", "Read Address,", "buf address,",
                                            "read size (MIRAE MR8000 Series)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(12, 15, 17, 12, 40));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 15, 17, 12, 40);
    layout.dwordRowShift = 6;
    drv::DrawMethodRow(dc, x, y, method, layout);
}
