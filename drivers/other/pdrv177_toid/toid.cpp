// PSDTech TOID system: numbered stations in an automatic or a manual mode. Every request is 11
// ASCII bytes, STX " ss CCC c" ETX (station modulo 100, three command letters, the channel as one
// hexadecimal digit); the answer is 27 bytes (data records) or 12 (start commands) between STX
// and ETX with the station at offsets 2-3. A data record holds three values from offset 11,
// separated by blanks, each character '0'..'?' one nibble.
//
// Reads fetch the record of the mode named by the type text (AUTO, anything else MANUAL) into
// cell B + 1 .. B + 3, with B 0 while the request is out and 1 after a good answer. Writes send
// the start and stop commands or fetch a record into the cells after the status cell extra2.
// Option: the pause after start and stop commands in ms (default 1000).
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/first_option.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kRequestLength = 11, kRecordAnswer = 27, kStartAnswer = 12;
constexpr int32_t kValuesAt = 11;

enum Command : uint8_t { kAuto, kManual, kManualStart, kAutoStart, kManualStop, kAutoStop, kUnknown };

struct CommandInfo {
    const char* text;
    const char* letters;
    int32_t answer;  // 0: none awaited
};
constexpr CommandInfo kCommands[] = {
    {"AUTO", "ADR", kRecordAnswer},       {"MANUAL", "MDR", kRecordAnswer},    {"M_START", "MMS", kStartAnswer},
    {"A_START", "AMS", kStartAnswer},     {"M_STOP", "MME", 0},                {"A_STOP", "AME", 0},
};

struct PortState {
    uint8_t command = kUnknown;
    uint16_t pauseMs = 1000;
};

Command ToidCommandCode(const char* text) {
    for (uint8_t i = 0; i < kUnknown; ++i) {
        if (strcasecmp(text, kCommands[i].text) == 0) return static_cast<Command>(i);
    }
    return kUnknown;
}

// The request carries the station in two digits and the answer is held against it: a station past
// 99 would ask another station (105 goes as 05), whose every answer is then refused.
int32_t RefuseStationPast99(LOCAL_PORT_STRUCT* port, int32_t station) {
    return station >= 0 && station <= 99 ? PROTOCOL_OK : drv::RefuseStationNumber(port, station, 99);
}

int32_t BuildRequest(uint8_t* frame, int32_t station, Command c, int32_t channel) {
    char text[kRequestLength + 1];
    // The station is 0..99 here (RefuseStationPast99).
    std::snprintf(text, sizeof text, "\x02 %02u %s %01X\x03", static_cast<unsigned>(station) % 100,
                  kCommands[c].letters, static_cast<unsigned>(channel) % 16);
    std::memcpy(frame, text, kRequestLength);
    return kRequestLength;
}

int32_t CheckToidAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t expected, int32_t station) {
    if (rx[0] != kStx) {
        SetProtocolErrorText(port, "Received STX Code Error. Need= STX(02h), Received= %02X", rx[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const char digits[3] = {static_cast<char>(rx[2]), static_cast<char>(rx[3]), '\0'};
    const int received = std::atoi(digits);
    if ((received & 0xFF) != (station & 0xFF)) {
        SetProtocolErrorText(port, "Received Station Code Error. Need= %02X, Received= %02X", station, received);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[expected - 1] != kEtx) {
        SetProtocolErrorText(port, "Received ETX Code Error. Need= ETX(03h), Received= %02X", rx[expected - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Up to eight nibble characters, the first the most significant; a longer value gives -1.
double NibbleValue(const char* text) {
    const size_t n = std::strlen(text);
    if (n > 8) return -1;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        value = value << 4 | ((c >= '0' && c <= '?') ? c - '0' : 0);
    }
    return value;
}

// The three values stand between offset 11 and the ETX: the ETX itself is no value character.
void StoreValues(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count, int32_t firstCell) {
    char text[kRecordAnswer] = {};
    std::memcpy(text, rx + kValuesAt, static_cast<size_t>(count - 1 - kValuesAt));
    CommaBlockString fields;
    fields.Set(text);
    fields.SetSeparator(' ');
    for (int i = 0; i < 3; ++i) {
        char field[20] = {};
        fields.GetToken(field, sizeof field);
        PokeWordDwordFloatFromDouble(port, firstCell + i, NibbleValue(field));
    }
}

const drv::FrameRule kAnswerRule{.end = drv::EndRule::Fixed()};

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t channel, const char* extra1,
                         int32_t statusCell) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Command c = ToidCommandCode(extra1);
    st->command = c;
    if (c == kUnknown) {
        SetProtocolErrorText(port, "Write Command error. Read Command = AUTO, MANUAL, \nWrite Command = M_START, "
                                   "M_STOP, A_START, A_STOP.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (int32_t r = RefuseStationPast99(port, station); r != PROTOCOL_OK) return r;
    const int32_t length = BuildRequest(port->requestFrame, station, c, channel);
    const int32_t expected = kCommands[c].answer;
    if (expected == 0) {
        drv::SendFrame(port, port->requestFrame, length, true);
        PokeWordDwordFloatFromDouble(port, statusCell, 0);
        PokeWordDwordFloatFromDouble(port, statusCell, 1);
        plat::SleepMs(st->pauseMs);
        return PROTOCOL_OK;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    drv::SendFrame(port, port->requestFrame, length, true);
    PokeWordDwordFloatFromDouble(port, statusCell, 0);
    const int32_t r = drv::AwaitReply(port, kAnswerRule, reply, {.minLength = expected});
    if (r != drv::kFrameComplete) return r;
    if (int32_t ok = CheckToidAnswer(port, reply.area, expected, station); ok != PROTOCOL_OK) return ok;
    PokeWordDwordFloatFromDouble(port, statusCell, 1);
    if (expected == kRecordAnswer) {
        StoreValues(port, reply.area, *reply.count, statusCell + 1);
    } else {
        plat::SleepMs(st->pauseMs);
    }
    return PROTOCOL_OK;
}

int32_t WriteWithAddress(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1,
                         uint16_t extra2) {
    int32_t channel = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), channel)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return WriteTransaction(port, station, channel, extra1 ? extra1 : "", extra2);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PSDTech TOID System"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    if (int16_t pause = 0; other::FirstOptionShort(port, pause)) st->pauseMs = static_cast<uint16_t>(pause);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        if (int32_t r = RefuseStationPast99(port, m->station); r != PROTOCOL_OK) return r;
        const Command c = strcasecmp(drv::TypeText(m).c_str(), "AUTO") == 0 ? kAuto : kManual;
        const int32_t length = BuildRequest(port->requestFrame, m->station, c, m->startAddress);
        PokeWordDwordFloatFromDouble(port, m->bufferAddress, 0);
        return drv::StartRead(port, port->requestFrame, length, reply, kRecordAnswer, true);
    }
    const int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r != drv::kFrameComplete) return r;
    if (int32_t ok = CheckToidAnswer(port, reply.area, kRecordAnswer, m->station); ok != PROTOCOL_OK) return ok;
    PokeWordDwordFloatFromDouble(port, m->bufferAddress, 1);
    StoreValues(port, reply.area, *reply.count, m->bufferAddress + 1);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteWithAddress(port, station, address, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteWithAddress(port, station, address, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,        type,       address,    buf address, read size (PSDTech TOID System)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
