// JARADA mosaic (mimic) panel controller: cards of 64 three-colour lamps and cards of six-digit
// meters. A lamp write changes one lamp's code and sends the card's whole row; the lamp types are
// mirrored into WORD cells card x 100 + lamp and kept in the port's SAVE_OLD file. A meter write
// sends six digit codes with the decimal point and sign. Reads carry nothing.
//
// Frames: STX, the check byte's index, 05h, the kind, the payload, the LRC of bytes 1 on, ETX CR LF.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"
#include "drivers/lighting/common/seven_column_row.h"

namespace {

constexpr int kCards = 90, kLamps = 64;
constexpr uint8_t kOff = 0x42;
constexpr int kTypes = 7;
constexpr uint8_t kTypeCodes[kTypes] = {0x42, 0x72, 0x46, 0x73, 0x52, 0x76, 0x53};
constexpr uint8_t kMeterAccepted = 0x86;

struct PortState {
    uint8_t lampCodes[kCards][kLamps + 1];
    PortState() { std::memset(lampCodes, kOff, sizeof lampCodes); }
};

constexpr drv::Keyword kLampTypes[] = {{"OFF", 0}, {"FRED", 1}, {"FYEL", 2}, {"FGRE", 3},
                                       {"RED", 4}, {"YEL", 5},  {"GRE", 6}};
constexpr drv::KeywordTable kLampTable(kLampTypes, drv::KeywordCase::IgnoreCase);

constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Fixed()};

// The type number of a code; -1 for a code outside the table.
int TypeOf(uint8_t code) {
    for (int t = 0; t < kTypes; ++t) {
        if (kTypeCodes[t] == code) return t;
    }
    return -1;
}

std::string StateFile(const LOCAL_PORT_STRUCT* port) {
    return drv::HostFilePath(
        drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\SAVE_OLD.%03d", port->portNumber));
}

void LoadLampStates(LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(StateFile(port).c_str(), "rb");
    if (!f) return;
    char line[400];
    for (int card = 0; card < kCards && ReadTextLine(f, line, sizeof line) == 1; ++card) {
        CommaBlockString fields(line);
        for (int lamp = 0; lamp < kLamps; ++lamp) {
            char token[16] = {};
            fields.GetToken(token, sizeof token);
            if (token[0] == '\0') break;
            const uint8_t code = static_cast<uint8_t>(std::atoi(token));
            st.lampCodes[card][lamp] = code;
            if (const int type = TypeOf(code); type >= 0) PokeWord(port, card * 100 + lamp, static_cast<uint16_t>(type));
        }
    }
    std::fclose(f);
}

void SaveLampStates(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    std::string text;
    text.reserve(kCards * (kLamps * 4 + 1));
    for (const auto& card : st.lampCodes) {
        char field[8];
        for (int lamp = 0; lamp < kLamps; ++lamp) {
            std::snprintf(field, sizeof field, "%03d,", card[lamp]);
            text += field;
        }
        text += '\n';
    }
    drv::WriteFileWhole(StateFile(port), text);
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorText(port, "%s", text);
    return PROTOCOL_DRIVER_ERROR;
}

// Closes a frame whose payload ends before `checkAt`: the LRC of bytes 1 on, then ETX CR LF.
int32_t CloseFrame(uint8_t* f, int32_t checkAt) {
    f[1] = static_cast<uint8_t>(checkAt);
    uint8_t sum = 0;
    for (int32_t i = 1; i < checkAt; ++i) sum = static_cast<uint8_t>(sum + f[i]);
    f[checkAt] = static_cast<uint8_t>(-sum);
    f[checkAt + 1] = 0x03;
    f[checkAt + 2] = 0x0D;
    f[checkAt + 3] = 0x0A;
    return checkAt + 4;
}

// Sends the frame and waits for the one answer byte; answers kFrameComplete or the failure.
int32_t SendAndAwaitByte(LOCAL_PORT_STRUCT* port, int32_t length) {
    return drv::Exchange(port, port->requestFrame, length, kAnswerRule, drv::PortReply(port), {.minLength = 1});
}

int32_t LampWrite(LOCAL_PORT_STRUCT* port, int32_t card, int32_t address, uint32_t on, const char* extra1,
                  int64_t defaultType) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    int32_t lamp = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), lamp)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (card < 0 || card >= kCards) return Refuse(port, "Card Number Range Error.\n Card Number = 0 ~ 89.");
    if (lamp >= kLamps) return Refuse(port, "Lamp Data Number Range Error.\n Lamp Data Number = 0 ~ 63.");
    const int32_t found = kLampTable.Lookup(extra1, -1);
    const int64_t type = found >= 0 ? found : defaultType;
    if (type < 0 || type >= kTypes) {
        return Refuse(port, "Lamp Data Type Error.\n Lamp Data Type = 0 : OFF, 1 : RED FLICKER, 2 : YELLOW FLICKER, "
                            "\n 3 : GREEN FLICKER, 4 : RED ON, 5 : YELLOW ON, 6 : GREEN ON.");
    }
    uint8_t* codes = st->lampCodes[card];
    codes[lamp] = on ? kTypeCodes[type] : kOff;
    const uint16_t shown = static_cast<uint16_t>(TypeOf(codes[lamp]) < 0 ? 0 : TypeOf(codes[lamp]));
    const int32_t cell = card * 100 + lamp;
    if (extra1 && extra1[0] == 'M') {
        PokeWord(port, cell, shown);
        return PROTOCOL_WRITE_CONSUMED;
    }
    uint8_t* f = port->requestFrame;
    f[0] = 0x02;
    f[2] = 0x05;
    f[3] = 0x81;
    f[4] = 0x30;
    f[5] = static_cast<uint8_t>(0x30 + card);
    std::memcpy(f + 6, codes, kLamps);
    const int32_t r = SendAndAwaitByte(port, CloseFrame(f, 6 + kLamps));
    if (r != drv::kFrameComplete) return r;
    PokeWord(port, cell, shown);
    return PROTOCOL_OK;
}

int32_t MeterWrite(LOCAL_PORT_STRUCT* port, int32_t card, int32_t address, double value, uint16_t dot) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    int32_t point = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), point)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (card < 0 || card >= 128) return Refuse(port, "Card Number Range Error.\n Card Number = 0 ~ 127.");
    if (point >= 20) return Refuse(port, "Meter Point Number Range Error.\n Meter Point Number = 0 ~ 19.");
    if (dot > 4) return Refuse(port, "Dot Position Range Error.\n Dot Position Range = 0 ~ 4.");
    // Six digit places: a larger magnitude would be shown without its leading digits.
    if (!(std::fabs(value) < 1000000.0)) {
        return Refuse(port, "Meter Value Range Error.\n Meter Value = -999999 ~ 999999.");
    }
    CallPlcDeviceClear(&port->device);
    const long whole = static_cast<long>(value);
    char digits[24];  // room for any long, though the range check leaves at most six digits
    std::snprintf(digits, sizeof digits, "%06ld", std::labs(whole));
    uint8_t codes[6];
    std::memcpy(codes, digits, 6);
    int blanked = 0;
    while (blanked < 5 - dot && codes[blanked] == '0') codes[blanked++] = 0x0A;
    if (dot != 0) codes[5 - dot] = static_cast<uint8_t>(codes[5 - dot] + 0xC0);
    if (value < 0) codes[blanked > 0 ? blanked - 1 : 0] = 0x0B;

    uint8_t* f = port->requestFrame;
    f[0] = 0x02;
    f[2] = 0x05;
    f[3] = 0x91;
    f[4] = static_cast<uint8_t>(card + 0x80);
    f[5] = static_cast<uint8_t>(point + 0x80);
    std::memcpy(f + 6, codes, 6);
    const int32_t r = SendAndAwaitByte(port, CloseFrame(f, 12));
    if (r != drv::kFrameComplete) return r;
    if (static_cast<uint8_t>(port->replyBuffer[0]) != kMeterAccepted) return PROTOCOL_CODE_BAD;
    // The shown value goes to FLOAT cell card x 20 + point, as a value only (no written mark).
    const int32_t index = card * 20 + point;
    if (port->floatMemory && index < port->floatCount) {
        port->floatMemory[index].value = static_cast<float>(whole / std::pow(10.0, dot));
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "JARADA MOSAIC"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    LoadLampStates(port, *st);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (const auto* st = DriverStateOf<PortState>(port)) SaveLampStates(port, *st);
    FreeDriverState(port);
    return 1;
}

// Reads carry nothing: received bytes are dropped and the next call ends the read. (Left
// without its pending mark the read would answer 2 for ever.)
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    if (port->readPending) return PROTOCOL_OK;
    CallPlcDeviceClear(&port->device);
    port->readPending = 1;
    return PROTOCOL_PENDING;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return LampWrite(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    if (extra1 && (extra1[0] == 'B' || extra1[0] == 'M')) {
        // The value is the lamp type: one that is no finite number is no type and is refused as
        // a type out of range (-1), where NaN would have turned the lamp off as type 0.
        return LampWrite(port, station, address, 1, extra1, std::isfinite(value) ? drv::TruncToInt64(value) : -1);
    }
    return MeterWrite(port, station, address, value, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (JARADA MOSAIC CONTROLLER)");
}

// Station, type, start address (decimal), buffer address, read size and the line's sixth and
// seventh fields.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawSevenColumnRow(dc, x, y, method, drv::OneLineLayout{{0, 10, 17, 26, 36}}, 46, 56);
}
