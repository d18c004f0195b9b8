// MCU100 marking controller: every frame, both ways, is ESC, a command character, its text and
// ';'. A read sends the query ESC '?' c ';' for the type text's first character (G when empty) and
// stores the answer as a number (S answers as a yes/no flag) and as text. Writes send a command
// with its parameter, or the text to be marked (U), and await nothing. The text to be marked comes
// from the command text ("U.text") or, with extra2 set, from the first line of the hand-over
// file "SCAN\comm%03d.ini" that another program leaves, deleted once read.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEsc = 0x1B, kCan = 0x18, kEnd = ';';
constexpr int32_t kShortestReply = 3;
constexpr int kMarkRoom = 200;  // a hand-over line or a command-text field: at most 199 characters
constexpr uint32_t kUnknownClass = 255;
constexpr uint32_t kMarkClass = 13;

struct PortState {
    uint32_t commandClass = kUnknownClass;
    char markText[202] = {};
    uint16_t markLength = 0;
};

// A reply runs from its ESC to its ';' (at least two bytes); bytes before the ESC are dropped.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kEsc), .end = drv::EndRule::Terminator(kEnd)};

enum class Parameter { None, Decimal, Signed, YesNo, MarkText };
struct CommandClass {
    char first;
    uint32_t number;
    Parameter parameter;
};
constexpr CommandClass kClasses[] = {
    {'@', 0, Parameter::None},     {'G', 1, Parameter::Decimal},  {'H', 2, Parameter::Decimal},
    {'I', 3, Parameter::Decimal},  {'J', 4, Parameter::Decimal},  {'M', 5, Parameter::Decimal},
    {'O', 6, Parameter::Decimal},  {'Q', 7, Parameter::Decimal},  {'K', 8, Parameter::Decimal},
    {'L', 9, Parameter::Decimal},  {'P', 10, Parameter::Decimal}, {'R', 11, Parameter::Signed},
    {'S', 12, Parameter::YesNo},   {'U', 13, Parameter::MarkText}, {'Z', 14, Parameter::None},
    {'$', 15, Parameter::Decimal}, {'#', 16, Parameter::Decimal}, {'%', 17, Parameter::None},
    {'!', 18, Parameter::None},    {'X', 19, Parameter::None},
};

const CommandClass* Classify(const char* text) {
    for (const CommandClass& c : kClasses) {
        if (text[0] == c.first) return &c;
    }
    return nullptr;
}

// The text to be marked from "U.text": the field after the first '.'.
bool MarkTextFromCommand(const char* command, char* out) {
    CommaBlockString fields;
    fields.Set(command);
    fields.SetSeparator('.');
    char first[64];
    fields.GetToken(first, sizeof first);
    if (fields.IsEnd()) return false;
    fields.GetToken(out, kMarkRoom);
    return out[0] != '\0';
}

int32_t MarkTextFromFile(LOCAL_PORT_STRUCT* port, char* out) {
    const std::string panel =
        drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\comm%03d.ini", port->portNumber);
    const std::string host = drv::HostFilePath(panel);
    std::FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "MCU100 Marking Data File Does Not Exist. \nFilename = %s", panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    char line[kMarkRoom] = {};
    ReadTextLine(f, line, sizeof line);
    std::fclose(f);
    std::remove(host.c_str());  // used once, whether or not its line was empty
    if (line[0] == '\0') {
        SetProtocolErrorText(port, "MCU100 Marking Data is Empty. \nFilename = %s", panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    std::snprintf(out, kMarkRoom, "%s", line);
    return PROTOCOL_OK;
}

int32_t HandleWriteCommand(LOCAL_PORT_STRUCT* port, const char* command, double written, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = command ? command : "";
    const CommandClass* c = Classify(text);
    st->commandClass = c ? c->number : kUnknownClass;
    if (!c) {
        SetProtocolErrorText(port, "Write Command Input Error. \nCommand = G, H, I, J, M, O, Q, K, L, P, R, S ,U, Z, "
                                   "$, #, X, %%, !");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The decimal parameters are the value's digits; one that is no number has none (it went out
    // as 0). Y or N stands for any value.
    const bool digits = c->parameter == Parameter::Decimal || c->parameter == Parameter::Signed;
    if (digits && !std::isfinite(written)) return drv::RefuseNonFiniteValue(port, written);
    const int32_t value = drv::WrapToI32(written);
    CallPlcDeviceClear(&port->device);
    char parameter[kMarkRoom + 16] = {};
    switch (c->parameter) {
        case Parameter::None: break;
        case Parameter::Decimal: std::snprintf(parameter, sizeof parameter, "%01d", value); break;
        case Parameter::Signed:
            if (value == 0) {
                std::snprintf(parameter, sizeof parameter, "0");
            } else if (value > 0) {
                std::snprintf(parameter, sizeof parameter, "+%01d", value);
            } else {
                std::snprintf(parameter, sizeof parameter, "-%01u", 0u - static_cast<uint32_t>(value));
            }
            break;
        case Parameter::YesNo: parameter[0] = value != 0 ? 'Y' : 'N'; break;
        case Parameter::MarkText: {
            char mark[kMarkRoom] = {};
            if (extra2 == 0) {
                if (!MarkTextFromCommand(text, mark)) {
                    SetProtocolErrorText(port, "Write Marking Data is Empty. Input Format = U.xxxxx   : xxxxx = Marking "
                                               "Data.");
                    return PROTOCOL_DRIVER_ERROR;
                }
            } else if (int32_t r = MarkTextFromFile(port, mark); r != PROTOCOL_OK) {
                return r;
            }
            std::snprintf(st->markText, sizeof st->markText, "%s", mark);
            st->markLength = static_cast<uint16_t>(std::strlen(st->markText));
            std::snprintf(parameter, sizeof parameter, "%s", st->markText);
            break;
        }
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kEsc).RawByte(c->first == 'X' ? kCan : static_cast<uint8_t>(c->first));
    f.Text(parameter).RawByte(kEnd);
    drv::SendFrame(port, port->requestFrame, f.Length());
    drv::ResetReply(drv::PortReply(port), 2);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MCU100 Mark"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const uint8_t command = m->typeText[0] != '\0' ? static_cast<uint8_t>(m->typeText[0]) : 'G';
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const uint8_t query[4] = {kEsc, '?', command, kEnd};
        std::memcpy(port->requestFrame, query, sizeof query);
        return drv::StartRead(port, port->requestFrame, sizeof query, reply, 2, true);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = reply.area;
    const int32_t n = *reply.count;
    if (n < kShortestReply) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d",
                             kShortestReply, n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[1] != command) {
        SetProtocolErrorText(port, "Received Command Data Code Error. Need Command = %c, Received Command = %c", command,
                             rx[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    // The answer text: from byte 2 up to the final ';'.
    char text[LOCAL_PORT_REPLY_BUFFER] = {};
    std::memcpy(text, rx + 2, static_cast<size_t>(n - 3));
    double value = 0;
    if (rx[1] == 'S') {
        value = (text[0] == 'Y' || text[0] == 'y') ? 1 : 0;
    } else {
        value = static_cast<double>(std::strtol(text, nullptr, 10));
    }
    PokeWordDwordFloatFromDouble(port, m->bufferAddress, value);
    PokeString(port, m->bufferAddress, text);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t value, const char* extra1, uint16_t extra2,
                       const char*) {
    return HandleWriteCommand(port, extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double value, const char* extra1, uint16_t extra2,
                        const char*) {
    return HandleWriteCommand(port, extra1, value, extra2);
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(MCU100 Mark Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}
