// FnS FC410 series gas flow computers (FC410G) over their ASCII command lines:
//
//   read      "I" st "R" cc CR                  st: station (low 8 bits) modulo 100, cc: command
//   write     "I" st "W" cc payload CR          payload "0" (reset a totaliser), the panel's date
//                                               "yyyy/mm/dd" or time "hh:mm:ss"
//   answer    st sep cc value... CR LF
//
// Answers of another station or command are dropped while the wait goes on.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr int32_t kShortestAnswer = 3;
constexpr int32_t kCheckedAnswer = 4;
constexpr int32_t kValueStart = 5;
constexpr int32_t kDate = 28;
constexpr int32_t kTime = 29;

struct PortState {
    int32_t commandNumber = 1;
    uint8_t frame[64] = {};  // the request in flight; its digits are compared with the answer
};

constexpr drv::Keyword kReadCommands[] = {{"FLOW", 1}, {"CVOL", 2},   {"A_CVOL", 3}, {"M_FLOW", 4},
                                          {"MASS", 5}, {"A_MASS", 6}, {"TEMP", 7},   {"PRES", 8},
                                          {"DATE", kDate}, {"TIME", kTime}};
constexpr drv::KeywordTable kReadTable(kReadCommands, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWriteCommands[] = {{"CVOL", 2}, {"A_CVOL", 3}, {"MASS", 5},
                                           {"A_MASS", 6}, {"DATE", kDate}, {"TIME", kTime}};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::CrLf()};

// Device answers that carry a message in place of a value.
struct DeviceMessage {
    const char* lead;
    const char* text;
};
constexpr DeviceMessage kDeviceMessages[] = {
    {"Out Of Range", "Out Of Range Error. Please Input Correct Value."},
    {"Decimal Point Error", "Decimal Point Error. Please Input Correct Value."},
};

int32_t ReadCommandNumber(const char* typeText) {
    const int32_t keyword = kReadTable.Lookup(typeText, -1);
    if (keyword >= 0) return keyword;
    const int64_t number = textnum::ReadDecimal(typeText);
    return number >= 1 && number <= 99 ? static_cast<int32_t>(number) : 1;
}

// "I" st kind cc [payload] CR into the state's frame; answers its length.
int32_t BuildRequest(PortState& st, int32_t station, char kind, const char* payload) {
    drv::FrameWriter f(st.frame, sizeof st.frame);
    f.Text("I").Decimal((station & 0xFF) % 100, 2).RawByte(static_cast<uint8_t>(kind));
    f.Decimal(st.commandNumber % 100, 2).Text(payload).RawByte('\r');
    return f.Length();
}

uint8_t At(const uint8_t* answer, int32_t n, int32_t i) { return i < n ? answer[i] : 0; }

bool SameLetter(uint8_t a, uint8_t b) { return std::toupper(a) == std::toupper(b); }

// Answers 1, 2007 with its text, or kDropFrame for an answer of another station or command.
int32_t CheckAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* answer, int32_t n) {
    if (n < kCheckedAnswer) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 4", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (!SameLetter(answer[0], st.frame[1]) || !SameLetter(answer[1], st.frame[2])) return drv::kDropFrame;
    if (At(answer, n, 3) != st.frame[4] || At(answer, n, 4) != st.frame[5]) return drv::kDropFrame;
    // A station and command of its own with a message where the value stands.
    const int32_t textLength = n - 2 - kValueStart;
    for (const DeviceMessage& m : kDeviceMessages) {
        const auto lead = static_cast<int32_t>(std::strlen(m.lead));
        if (textLength >= lead && std::memcmp(answer + kValueStart, m.lead, static_cast<size_t>(lead)) == 0) {
            SetProtocolErrorMessage(port, m.text);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

// The collector's take: the answer kept (kFrameComplete), dropped, or the check's failure.
int32_t TakeAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* answer, int32_t n) {
    const int32_t r = CheckAnswer(port, st, answer, n);
    return r == PROTOCOL_OK ? drv::kFrameComplete : r;
}

// The value text from byte 5 up to the CR: a date or time as three numbers from B on, any other
// value as one number at B.
void StoreAnswer(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT* m, const uint8_t* answer,
                 int32_t n) {
    char text[LOCAL_PORT_REPLY_BUFFER];
    const auto length = static_cast<size_t>(n - 2 - kValueStart);
    std::memcpy(text, answer + kValueStart, length);
    text[length] = '\0';
    if (st.commandNumber == kDate || st.commandNumber == kTime) {
        CommaBlockString fields(text);
        fields.SetSeparator(st.commandNumber == kDate ? '/' : ':');
        for (int32_t i = 0; i < 3 && !fields.IsEnd(); ++i) {
            int16_t value = 0;
            fields.GetShort(value);
            PokeWordDwordFloatFromWord(port, m->bufferAddress + i, static_cast<uint16_t>(value));
        }
        return;
    }
    PokeWordDwordFloatFromDouble(port, m->bufferAddress, textnum::ReadDouble(text));
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, const char* command, double,
                         uint16_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t number = kWriteTable.Lookup(command ? command : "", -1);
    if (number < 0) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = CVOL, A_CVOL, MASS, A_MASS, DATE, TIME.");
        return PROTOCOL_REPLY_REJECTED;
    }
    st->commandNumber = number;
    char payload[16] = "0";
    const plat::LocalTime now = plat::GetLocalTime();
    if (number == kDate) {
        std::snprintf(payload, sizeof payload, "%04d/%02d/%02d", now.year % 10000, now.month, now.day);
    } else if (number == kTime) {
        std::snprintf(payload, sizeof payload, "%02d:%02d:%02d", now.hour, now.minute, now.second);
    }
    const int32_t length = BuildRequest(*st, station, 'W', payload);
    // The write waits as long as a read does. An answer of another station or command is dropped
    // and the wait starts again, within four time-outs.
    const int32_t r = drv::ExchangeUntil(
        port, st->frame, length, kAnswerRule, drv::PortReply(port),
        {.clearInputFirst = true, .minLength = kShortestAnswer, .timeoutSec = port->readTimeoutSec},
        drv::AfterDroppedFrame::RestartTimer,
        [&](const uint8_t* answer, int32_t n) { return TakeAnswer(port, *st, answer, n); });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "FnS FC410 Series"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

// The request goes out and the answer is collected in the same call; an answer of another station
// or command is dropped and the response timer starts again, within four time-outs.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandNumber = ReadCommandNumber(drv::TypeText(m).c_str());
        const int32_t length = BuildRequest(*st, m->station, 'R', "");
        drv::StartRead(port, st->frame, length, reply, kShortestAnswer, true);
    }
    const int32_t r = drv::CollectReplyUntil(port, kAnswerRule, reply, kShortestAnswer,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* answer, int32_t n) {
                                                 return TakeAnswer(port, *st, answer, n);
                                             });
    if (r != drv::kFrameComplete) return r;
    StoreAnswer(port, *st, m, reply.area, *reply.count);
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

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(FnS GAS Flow Computer FC410G)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
