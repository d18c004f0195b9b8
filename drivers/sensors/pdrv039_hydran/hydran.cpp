// HYDRAN 201Ti gas-in-oil monitors. Every message is a small binary record sent as pairs of
// upper-case hexadecimal digits and ended with CR:
//
//   record    N  station  text...  sum           N: the record's length, sum: its bytes mod 256
//   read      text = 20h command "," 20h data-number ","                 (numbers as digits)
//   write     text = 20h command "," 20h data-number "," 20h value ","
//   answer    text = acknowledge code "," value "," value ...
//
// Station 1, command 6, data number 3 is sent as "090120362C20332C0B" CR.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestAnswer = 7;
constexpr int32_t kMaxAnswerText = 200;
constexpr int kNumberDigits = 10;
constexpr int kValueCharacters = 20;
constexpr int32_t kReadCommand = 6;
constexpr int32_t kBitCommand = 7;
constexpr int32_t kWordCommand = 5;

struct PortState {
    uint8_t frame[LOCAL_PORT_REQUEST_FRAME] = {};
};

constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Terminator('\r')};

// Appends the characters of text (at most n) to the record.
void AppendText(uint8_t* record, int32_t& length, const char* text, int n) {
    for (int i = 0; i < n && text[i]; ++i) record[length++] = static_cast<uint8_t>(text[i]);
}

// The record of a request, hexadecimal on the wire, then CR; value null for a read.
int32_t BuildRequest(PortState& st, int32_t station, int32_t command, int32_t dataNumber, const char* value) {
    uint8_t record[64];
    int32_t n = 1;  // byte 0, the length, is known at the end
    record[n++] = static_cast<uint8_t>(station);
    char digits[16];
    record[n++] = 0x20;
    std::snprintf(digits, sizeof digits, "%1d", command);
    AppendText(record, n, digits, kNumberDigits);
    record[n++] = 0x2C;
    record[n++] = 0x20;
    std::snprintf(digits, sizeof digits, "%1d", dataNumber);
    AppendText(record, n, digits, kNumberDigits);
    record[n++] = 0x2C;
    if (value) {
        record[n++] = 0x20;
        AppendText(record, n, value, kValueCharacters);
        record[n++] = 0x2C;
    }
    record[0] = static_cast<uint8_t>(n + 1);
    record[n] = drv::Checksum8Range(record, 0, n);
    ++n;
    drv::FrameWriter f(st.frame, sizeof st.frame);
    for (int32_t i = 0; i < n; ++i) f.Hex(record[i], 2);
    f.RawByte('\r');
    return f.Length();
}

// The sum of the bytes that the character pairs of text[0, count) spell.
uint8_t HexSum(const uint8_t* text, int32_t count) {
    uint8_t sum = 0;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        sum = static_cast<uint8_t>(sum + HexToByte(reinterpret_cast<const char*>(text + i)));
    }
    return sum;
}

// Length, station and sum of a complete answer of n characters (the last one CR).
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, int32_t station) {
    const char* text = reinterpret_cast<const char*>(a);
    const int32_t characters = n - 1;
    const int32_t need = 2 * HexToByte(text);
    if (characters != need) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size = %d, Received= %d", need, characters);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t received = HexToByte(text + 2);
    if (received != (station & 0xFF)) {
        SetProtocolErrorText(port, "Received Destination Station Error. Need Station = %d, Received Station = %d",
                             station & 0xFF, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t sum = HexSum(a, characters - 2);
    const uint8_t got = HexToByte(text + characters - 2);
    if (sum != got) {
        SetProtocolErrorText(port, "Received Bcc Code Error. Need Bcc Code = %02Xh, Received Bcc Code = %02Xh", sum,
                             got);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The answer text (the record between the station and the sum, at most 200 bytes): the
// acknowledge code, then the values from B on.
int32_t StoreAnswer(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* a, int32_t n) {
    char text[kMaxAnswerText + 1] = {};
    const int32_t bytes = std::min((n - 1 - 6) / 2, kMaxAnswerText);
    for (int32_t i = 0; i < bytes; ++i) {
        text[i] = static_cast<char>(HexToByte(reinterpret_cast<const char*>(a + 4 + 2 * i)));
    }
    CommaBlockString fields(text);
    if (fields.IsEnd()) return PROTOCOL_OK;
    float ack = 0;
    fields.GetFloat(ack);
    if (ack != 0) {
        SetProtocolErrorText(port, "Received ACK Field Code Error. Need ACK Code = 00h, Received ACK Code = %02Xh",
                             static_cast<unsigned>(drv::WrapToU32(ack) & 0xFF));
        return PROTOCOL_DRIVER_ERROR;
    }
    for (int32_t address = m->bufferAddress; !fields.IsEnd(); ++address) {
        float value = 0;
        fields.GetFloat(value);
        PokeWordDwordFloatFromDouble(port, static_cast<uint16_t>(address), value);
    }
    return PROTOCOL_OK;
}

int32_t CommandOf(const char* extra1, int32_t otherwise) {
    return extra1 && extra1[0] ? static_cast<int32_t>(textnum::ReadDecimal(extra1) & 0xFF) : otherwise;
}

// Sends one value with a command and data number and checks the answer's length, station and
// sum (its acknowledge code and values are not the write's business).
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, int32_t command,
                         const char* value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t dataNumber = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), dataNumber)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t length = BuildRequest(*st, station & 0xFF, command, dataNumber & 0xFFFF, value);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, st->frame, length, kAnswerRule, reply,
                                    {.clearInputFirst = true, .minLength = kShortestAnswer});
    if (r != drv::kFrameComplete) return r;
    return CheckAnswer(port, reply.area, *reply.count, station);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HYDRAN 201Ti"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t command = CommandOf(drv::TypeText(m).c_str(), kReadCommand);
        const int32_t length = BuildRequest(*st, m->station & 0xFF, command, m->startAddress & 0xFFFF, nullptr);
        return drv::StartRead(port, st->frame, length, reply, kShortestAnswer, true);
    }
    int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckAnswer(port, reply.area, *reply.count, m->station);
    return r == PROTOCOL_OK ? StoreAnswer(port, m, reply.area, *reply.count) : r;
}

// A bit goes out as a whole number, by default with command 7.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    char text[8];
    std::snprintf(text, sizeof text, "%1d", value);
    return WriteTransaction(port, station, address, CommandOf(extra1, kBitCommand), text);
}

// A word goes out with the decimal places of Extra2 (2 when it is 0 or above 5), by default with
// command 5. The value text has 20 characters: a value whose text is longer would lose digits and
// reach the device as another number, so it is refused.
int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    const int places = extra2 == 0 || extra2 > 5 ? 2 : extra2;
    char text[64];
    const int length = std::isfinite(value) ? std::snprintf(text, sizeof text, "%3.*f", places, value) : -1;
    if (length < 0 || length > kValueCharacters) {
        SetProtocolErrorText(port, "Write Value Error. Value = %g does not fit its field of %d characters.", value,
                             kValueCharacters);
        return PROTOCOL_DRIVER_ERROR;
    }
    return WriteTransaction(port, station, address, CommandOf(extra1, kWordCommand), text);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command No,", "Data No,", "buf address,",
                                            "read size(HYDRAN 201Ti)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
