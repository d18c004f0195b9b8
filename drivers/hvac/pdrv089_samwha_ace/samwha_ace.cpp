// SAMWHA ACE air conditioner (temperature and humidity control unit) on a serial line. Reads ask
// for the display data, the error flags or one of the readings R01-R15; writes change one of the
// settings S01-S15. The unit's five mode switches are kept per port in the side file
// SCAN\SAM_AIR.<port> across restarts.
//
// Frame: STX, station "%02d", length "%02d" (STX to ETX inclusive), a three-character command,
// data, ETX, then the 8-bit sum of STX to ETX, sent as 04h or 05h when it comes to 02h or 03h.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/whole_file.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kShortest = 10;
constexpr int kModes = 5;  // System ON/OFF, Heating, Cooling, Add-Humi, De-Humi
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

struct PortState {
    bool sendAcknowledge = false;
    int32_t modeFlags[kModes] = {};
};

uint8_t AceCheckByte(const uint8_t* frame, int32_t throughEtx) {
    const uint8_t sum = drv::Checksum8Range(frame, 0, throughEtx);
    return sum == kStx ? 0x04 : sum == kEtx ? 0x05 : sum;
}

// The whole frame of a command and its data; answers its length, or -2001 when the station's two
// digits cannot carry it.
int32_t BuildAceFrame(uint8_t* out, int32_t station, const char* command, const char* data) {
    const int32_t dataLength = static_cast<int32_t>(std::strlen(data));
    drv::FrameWriter f(out, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Decimal(station, 2).Decimal(dataLength + 9, 2).Text(command).Text(data).RawByte(kEtx);
    if (!f.Ok()) return -PROTOCOL_BAD_STATION;
    f.RawByte(AceCheckByte(out, f.Length()));
    return f.Length();
}

// The total length from the length field n: n + 1 with the check byte, at least 10. The error
// flags' answer comes two bytes shorter than its field says.
int32_t LengthFromField(const uint8_t* rx, int32_t add) {
    const int32_t n = (rx[3] - '0') * 10 + (rx[4] - '0') + add;
    return n < kShortest ? kShortest : n;
}
int32_t ReplyLength(const uint8_t* rx, int32_t, void*) { return LengthFromField(rx, 1); }
int32_t ErrorFlagsLength(const uint8_t* rx, int32_t, void*) { return LengthFromField(rx, -1); }

constexpr drv::FrameRule kReply{.end = drv::EndRule::LengthFrom(kShortest, ReplyLength)};
constexpr drv::FrameRule kErrorFlagsReply{.end = drv::EndRule::LengthFrom(kShortest, ErrorFlagsLength)};
constexpr drv::FrameRule kWriteReply{.end = drv::EndRule::LengthFrom(kShortest, ReplyLength),
                                     .limitBeforeTimeout = true};

// STX first, ETX before the check byte, and the check byte right.
bool IsGoodFrame(const uint8_t* rx, int32_t n) {
    return rx[0] == kStx && rx[n - 2] == kEtx && rx[n - 1] == AceCheckByte(rx, n - 1);
}

bool IsCommand(const uint8_t* rx, const char* command) { return std::memcmp(rx + 5, command, 3) == 0; }

void SendAcknowledge(LOCAL_PORT_STRUCT* port, int32_t station) {
    uint8_t frame[16];
    const int32_t length = BuildAceFrame(frame, station, "AAA", "");
    if (length > 0) drv::SendFrame(port, frame, length);
}

int32_t Flag(const uint8_t* rx, int32_t at) { return rx[at] == 'H' ? 1 : 0; }

// Decimal text of bytes [from, end) as a number, leading blanks allowed.
double Number(const uint8_t* rx, int32_t from, int32_t end) {
    char text[32] = {};
    const int32_t n = end - from < static_cast<int32_t>(sizeof text) - 1 ? end - from : sizeof text - 1;
    if (n > 0) std::memcpy(text, rx + from, static_cast<size_t>(n));
    return std::strtod(text, nullptr);
}

enum Kind { kNone, kDisplay, kErrorFlags, kReading };

// Stores a checked reply; false when it is too short for its kind's fields (nothing stored then).
bool StoreReply(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT* m, const uint8_t* rx, int32_t n) {
    int32_t kind = kNone, reading = 0;
    if (IsCommand(rx, "DSP")) kind = kDisplay;
    else if (IsCommand(rx, "ERR")) kind = kErrorFlags;
    else if (rx[5] == 'R' && rx[6] >= '0' && rx[6] <= '9' && rx[7] >= '0' && rx[7] <= '9') {
        reading = (rx[6] - '0') * 10 + (rx[7] - '0');
        if (reading >= 1 && reading <= 15) kind = kReading;
    }
    if (n <= kShortest || kind == kNone) return true;
    const int32_t dataEnd = n - 2;  // the ETX
    const auto needs = [&](int32_t count) { return 8 + count <= dataEnd; };
    const int32_t cell = m->bufferAddress;
    if (kind == kDisplay) {
        if (!needs(10)) return false;
        PokeValueFromInt64(port, m, cell, Flag(rx, 8));
        PokeValueFromDouble(port, m, cell + 1, Number(rx, 9, 12));
        PokeValueFromDouble(port, m, cell + 2, Number(rx, 12, 14));
        for (int32_t i = 0; i < 4; ++i) PokeValueFromInt64(port, m, cell + 3 + i, Flag(rx, 14 + i));
    } else if (kind == kErrorFlags) {
        if (!needs(8)) return false;
        for (int32_t i = 0; i < 8; ++i) PokeValueFromInt64(port, m, cell + i, Flag(rx, 8 + i));
    } else if (reading <= 10) {
        PokeValueFromDouble(port, m, cell, Number(rx, 8, n - 2));
    } else if (reading <= 13) {
        if (!needs(8)) return false;
        for (int32_t i = 0; i < 4; ++i) PokeValueFromDouble(port, m, cell + i, Number(rx, 8 + 2 * i, 10 + 2 * i));
    } else if (reading == 14) {
        PokeValueFromInt64(port, m, cell, Flag(rx, 8));
    } else {
        if (!needs(kModes)) return false;
        for (int32_t i = 0; i < kModes; ++i) {
            st.modeFlags[i] = Flag(rx, 8 + i);
            PokeValueFromInt64(port, m, cell + i, st.modeFlags[i]);
        }
    }
    return true;
}

std::string ModeFilePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(kFolder, "SCAN\\SAM_AIR.%03d", port->portNumber);
}

void LoadModes(const LOCAL_PORT_STRUCT* port, PortState& st) {
    std::FILE* f = std::fopen(ModeFilePath(port).c_str(), "rb");
    if (!f) return;
    char line[40] = {};
    const int got = ReadTextLine(f, line, sizeof line);
    std::fclose(f);
    if (got != 1) return;
    CommaBlockString fields(line);
    for (int i = 0; i < kModes && !fields.IsEnd(); ++i) {
        char field[16] = {};
        fields.GetToken(field, sizeof field);
        if (field[0] == '\0') break;
        st.modeFlags[i] = std::atoi(field) & 0xFF;
    }
}

void SaveModes(const LOCAL_PORT_STRUCT* port, const PortState& st) {
    char line[64];
    int n = 0;
    for (int i = 0; i < kModes; ++i) n += std::snprintf(line + n, sizeof line - n, "%02d,", st.modeFlags[i]);
    drv::WriteFileWhole(ModeFilePath(port), std::string(line, static_cast<size_t>(n)));
}

char ModeChar(int32_t flag) { return flag ? 'H' : 'L'; }

int32_t RefuseSettingValue(LOCAL_PORT_STRUCT* port, int64_t value, const char* range) {
    SetProtocolErrorText(port, "Setting Value Range Error. Value = %lld, Need %s", static_cast<long long>(value),
                         range);
    return PROTOCOL_DRIVER_ERROR;
}

// The same refusal for the write's value: one that is no finite number is printed as itself (nan,
// inf), having no integer to print.
int32_t RefuseSettingNumber(LOCAL_PORT_STRUCT* port, double v, const char* range) {
    if (std::isfinite(v)) return RefuseSettingValue(port, drv::TruncToInt64(v), range);
    SetProtocolErrorText(port, "Setting Value Range Error. Value = %g, Need %s", v, range);
    return PROTOCOL_DRIVER_ERROR;
}

// The data of setting `number`; answers 1, or a refusal when the value does not fit its field.
int32_t SettingData(LOCAL_PORT_STRUCT* port, PortState& st, int32_t number, double v, uint16_t extra2, char* data,
                    size_t size) {
    const int64_t value = drv::TruncToInt64(v);
    const uint16_t word = static_cast<uint16_t>(static_cast<uint64_t>(value));
    data[0] = '\0';
    if (number <= 6 || number == 9 || number == 10) {
        if (!std::isfinite(v) || word > 99) return RefuseSettingNumber(port, v, "0 ~ 99");
        std::snprintf(data, size, "%02d", word);
    } else if (number <= 8) {
        // Range first: the magnitude of a value saturated at the 64-bit minimum (-1e300) has no
        // 64-bit form.
        if (!std::isfinite(v) || value < -99 || value > 99) return RefuseSettingNumber(port, v, "-99 ~ 99");
        const int magnitude = static_cast<int>(value < 0 ? -value : value);
        std::snprintf(data, size, "%c%2d", value < 0 ? '-' : '+', magnitude);
    } else if (number <= 13) {
        if (extra2 > 9999) return RefuseSettingValue(port, extra2, "0 ~ 9999");
        if (!std::isfinite(v) || word > 9999) return RefuseSettingNumber(port, v, "0 ~ 9999");
        std::snprintf(data, size, "%04d%04d", extra2, word);
    } else {
        size_t at = 0;
        if (number == 14) data[at++] = value == 1 ? 'H' : 'L';
        if (extra2 < kModes) {
            st.modeFlags[extra2] = value == 1 ? 1 : 0;
            for (int i = 0; i < kModes; ++i) data[at++] = ModeChar(st.modeFlags[i]);
        }
        data[at] = '\0';
    }
    return PROTOCOL_OK;
}

int32_t WriteSetting(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, uint16_t extra2,
                     bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The input is emptied before the setting number is looked at, also for a write refused.
    CallPlcDeviceClear(&port->device);
    int32_t number = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), number)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (bit && (number < 14 || number > 15)) {
        SetProtocolErrorText(port, "Setting mode Address Range Error.\nAddress = 14 : Reserve Control, 15 : System "
                                   "ON/OFF, Heating, Cooling, Add-Humi, De-Humi.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (number < 1 || number > 15) {
        SetProtocolErrorText(port, "Setting mode Address Range Error.\nAddress = 1:Temp, 2:Humi, 3:Heat Diff,4:Cool "
                                   "Diff,\n5:Humi Diff, 6:De-Humi Diff, 7:Temp Compansation, 8:Humi Compansation,\n"
                                   "9:Cool Cycle, 10:Blow Motor Delay, 11:Time, 12~15.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The whole station: its low byte would write another unit (261 as 05).
    if (station < 0 || station > 99) return drv::RefuseStationNumber(port, station, 99);
    char data[16];
    const int32_t made = SettingData(port, *st, number, value, extra2, data, sizeof data);
    if (made != PROTOCOL_OK) return made;
    char command[4];
    std::snprintf(command, sizeof command, "S%02d", number);
    const int32_t length = BuildAceFrame(port->requestFrame, station, command, data);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteReply, reply,
                                    {.minLength = kShortest, .pollMs = 0});
    if (r != drv::kFrameComplete) return r;
    const auto* rx = static_cast<const uint8_t*>(reply.area);
    if (!IsGoodFrame(rx, *reply.count)) return PROTOCOL_CODE_BAD;
    if (st->sendAcknowledge) SendAcknowledge(port, station);
    return IsCommand(rx, "NNN") ? PROTOCOL_CODE_BAD : PROTOCOL_OK;
}

// The row prints the start address in decimal however it was written.
drv::OneLineLayout RowLayout() { return drv::OneLineLayout{{0, 8, 15, 23, 33}, drv::StartAddressForm::Decimal}; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SAMWHA ACE AIR CON"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    LoadModes(port, *st);
    CommaBlockString fields(drv::OptionText(port).c_str());
    int16_t acknowledge = 0;
    fields.GetShort(acknowledge);
    st->sendAcknowledge = acknowledge != 0;
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (!port) return 0;
    if (const auto* st = DriverStateOf<PortState>(port)) SaveModes(port, *st);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(m->typeText[0])));
    // A read method's station goes as its low 8 bits, in the request and in its acknowledge;
    // 100 to 255 have no two digits and are refused unsent.
    const int32_t station = m->station & 0xFF;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(
        port, kind == 'E' ? kErrorFlagsReply : kReply, reply,
        {.frame = port->requestFrame, .minLength = kShortest, .clearInputFirst = true},
        [&](uint8_t* f, int32_t) {
            char command[8];
            if (kind == 'Q') std::strcpy(command, "QQQ");
            else if (kind == 'D') std::strcpy(command, "DSP");
            else if (kind == 'E') std::strcpy(command, "ERR");
            else std::snprintf(command, sizeof command, "R%02d", m->startAddress & 0xFF);
            if (std::strlen(command) != 3) {
                SetProtocolErrorText(port, "Read Address Range Error. Address = %d, Need 0 ~ 99", m->startAddress & 0xFF);
                return -PROTOCOL_BAD_ADDRESS;
            }
            const int32_t length = BuildAceFrame(f, station, command, "");
            return length > 0 ? length : -drv::RefuseStationNumber(port, station, 99);
        });
    if (r != drv::kFrameComplete) return r;
    const auto* rx = static_cast<const uint8_t*>(reply.area);
    const int32_t n = *reply.count;
    if (rx[0] != kStx || rx[n - 2] != kEtx) return PROTOCOL_CODE_BAD;
    if (IsCommand(rx, "NNN") || IsCommand(rx, "AAA")) return PROTOCOL_OK;
    if (rx[n - 1] != AceCheckByte(rx, n - 1)) return PROTOCOL_CODE_BAD;
    if (!StoreReply(port, *st, m, rx, n)) return PROTOCOL_CODE_BAD;
    if (st->sendAcknowledge) SendAcknowledge(port, station);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char*,
                        uint16_t extra2, const char*) {
    return WriteSetting(port, station, address, value, extra2, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char*,
                       uint16_t extra2, const char*) {
    return WriteSetting(port, station, address, value, extra2, true);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (SAMWHA ACE AIR CON)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, RowLayout());
}
