#include "drivers/energy/common/text_line_supply.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace energy {

namespace {

constexpr uint8_t kNak = 0x15;
constexpr int kMaxFields = 100;
constexpr int kFieldText = 81;  // at most 80 characters of a field are kept

constexpr drv::FrameRule kCrRule{.end = drv::EndRule::Terminator(0x0D)};
constexpr drv::FrameRule kCrLfRule{.end = drv::EndRule::CrLf()};
constexpr drv::FrameRule kLfRule{.end = drv::EndRule::Terminator(0x0A)};

struct KeywordAnswer {
    const char* command;
    const char* field;
    int32_t value;
};
constexpr KeywordAnswer kKeywordAnswers[] = {
    {"FACT:LAST-STA?", "DISABLE", 0}, {"FACT:LAST-STA?", "SAFETY", 1}, {"FACT:LAST-STA?", "FULLY", 2},
    {"FLOW?", "CV", 0},               {"FLOW?", "CC", 1},              {"POL?", "P", 0},
    {"POL?", "N", 1},
};

bool IsQuery(const char* command) {
    const size_t n = std::strlen(command);
    return n > 0 && command[n - 1] == '?';
}

// One write is one command line, sent as typed: a CR or LF inside would end the line early and
// make the rest a second command to the device (in any line-end mode, a device may end its lines
// at either). Any other byte, a tab or ESC too, fits the line.
bool SplitsTheLine(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

}  // namespace

drv::FrameRule TextLineRule(int32_t lineEndMode) {
    return lineEndMode == 1 ? kCrRule : lineEndMode == 2 ? kCrLfRule : kLfRule;
}

int32_t BuildCommandLine(uint8_t* frame, int32_t room, const LinePrefix& prefix, const char* command,
                         int32_t lineEndMode) {
    drv::FrameWriter f(frame, room);
    f.Bytes(prefix.bytes, prefix.count).Text(command && *command ? command : "VOLT?");
    if (lineEndMode == 1) {
        f.RawByte(0x0D);
    } else if (lineEndMode == 2) {
        f.RawByte(0x0D).RawByte(0x0A);
    } else {
        f.RawByte(0x0A);
    }
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckTextReply(LOCAL_PORT_STRUCT* port, const uint8_t* answer, int32_t count) {
    if (count < 2) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 2", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (answer[0] == kNak) {
        SetProtocolErrorText(port, "Received NAK Code from ODA DC-Power Supply Ex Series. Error Code = NAK(%02Xh)",
                             answer[0]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t ReplyKeywordValue(const char* command, const char* field) {
    for (const KeywordAnswer& k : kKeywordAnswers) {
        if (strcasecmp(command, k.command) == 0 && strcasecmp(field, k.field) == 0) return k.value;
    }
    return -1;
}

double ParseNumberInText(const char* field) {
    const char* p = std::strpbrk(field, "0123456789+-.");
    return p ? std::atof(p) : 0.0;
}

void StoreReplyFields(LOCAL_PORT_STRUCT* port, int32_t lineEndMode, const char* command, const uint8_t* answer,
                      int32_t count, int32_t cell) {
    const int32_t lineEnd = lineEndMode == 2 ? 2 : 1;
    if (count <= lineEnd) return;
    // The fields are read from a terminated copy of the line without its end.
    char line[LOCAL_PORT_REPLY_BUFFER + 1];
    const int32_t n = count - lineEnd > LOCAL_PORT_REPLY_BUFFER ? LOCAL_PORT_REPLY_BUFFER : count - lineEnd;
    std::memcpy(line, answer, static_cast<size_t>(n));
    line[n] = '\0';
    CommaBlockString fields(line);
    for (int i = 0; i < kMaxFields && !fields.IsEnd(); ++i) {
        char field[kFieldText] = {};
        fields.GetToken(field, sizeof field);
        const int32_t keyword = ReplyKeywordValue(command, field);
        const double number = keyword >= 0 ? keyword : ParseNumberInText(field);
        PokeWordDwordFloatFromDouble(port, cell + i, number);
        PokeString(port, cell + i, field);
    }
}

int32_t ReadCommandLine(LOCAL_PORT_STRUCT* port, const TextLineSetup& setup, const SCAN_METHOD_STRUCT* method,
                        const LinePrefix& prefix) {
    const auto command = drv::TypeText(method);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::ReadStep(port, TextLineRule(setup.lineEndMode), reply,
                              {.frame = port->requestFrame, .clearInputFirst = true}, [&](uint8_t* frame, int32_t room) {
                                  return BuildCommandLine(frame, room, prefix, command.c_str(), setup.lineEndMode);
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckTextReply(port, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    StoreReplyFields(port, setup.lineEndMode, command.c_str(), reply.area, *reply.count, method->bufferAddress);
    return PROTOCOL_OK;
}

int32_t WriteCommandLine(LOCAL_PORT_STRUCT* port, const TextLineSetup& setup, int32_t address, const char* command,
                         const LinePrefix& prefix) {
    if (!command || !*command) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = APPLy?, VOLT?, VOLT:STEP?, VOLT:OVP?, "
                                   "VOLT:OVP:TRIP?, ....");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (SplitsTheLine(command)) {
        SetProtocolErrorText(port, "Write Command Input Error. A command is one line without CR or LF.");
        return PROTOCOL_REPLY_REJECTED;
    }
    const bool query = IsQuery(command);
    // The answer of a query goes to the cell the tag's digits name; a tag whose digits hold A-F
    // names no cell and is refused unsent.
    int32_t cell = 0;
    if (query && !drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), cell)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (query && cell > 0xFFFF) return drv::RefuseTooLong(port, "Write Address", cell, 0xFFFF, PROTOCOL_BAD_ADDRESS);
    const int32_t length = BuildCommandLine(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, prefix, command,
                                            setup.lineEndMode);
    if (length < 0) {
        return drv::RefuseTooLong(port, "Command Length", static_cast<int64_t>(std::strlen(command)),
                                  LOCAL_PORT_REQUEST_FRAME - prefix.count - (setup.lineEndMode == 2 ? 2 : 1));
    }
    if (!query && !setup.waitAfterCommand) {
        drv::SendFrame(port, port->requestFrame, length, true);
        return PROTOCOL_OK;
    }
    drv::FrameRule rule = TextLineRule(setup.lineEndMode);
    rule.limitBeforeTimeout = true;
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, rule, reply, {.clearInputFirst = true});
    if (r != drv::kFrameComplete || !query) return r == drv::kFrameComplete ? PROTOCOL_OK : r;
    r = CheckTextReply(port, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    StoreReplyFields(port, setup.lineEndMode, command, reply.area, *reply.count, cell);
    return PROTOCOL_OK;
}

}  // namespace energy
