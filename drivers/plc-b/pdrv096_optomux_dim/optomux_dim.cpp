// OPTO22 Optomux I/O stations (digital positions, analog inputs and outputs, counters) and, on the
// same line, DIM value displays. The digital positions of every station are configured from the
// port's side file "scan\CONFIG.nnn" before the first read.
//
//   Optomux request  ">" station(2 hex) command [data] sum(2 hex) CR
//   Optomux reply    "A" [data] sum(2 hex) CR          (the sum of the characters between)
//   DIM line         "(" station(2 decimal) value CR   (no answer)
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;
constexpr int32_t kConfigPauseMs = 1000;

struct PortState {
    bool stationsConfigured = false;
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator(kCr), .capacity = LOCAL_PORT_REPLY_BUFFER};
// A write waits for the first two bytes of the station's answer and reads no further.
constexpr drv::FrameRule kWriteAnswerRule{.end = drv::EndRule::Fixed(), .capacity = LOCAL_PORT_REPLY_BUFFER};

// ">" station command data sum CR into the transmit area; its length or minus the refusal.
int32_t Request(LOCAL_PORT_STRUCT* port, int32_t station, const char* body) {
    if (station < 0 || station > 0xFF) return -drv::RefuseStationNumber(port, station, 0xFF);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte('>').Hex(static_cast<uint32_t>(station), 2).Text(body).Sum8Hex(1).RawByte(kCr);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// ---- Station configuration from the side file ---------------------------------------------------

void ConfigureStations(LOCAL_PORT_STRUCT* port) {
    const std::string path = drv::ProjectFilePathFor(kFolder, "scan\\CONFIG.%03d", port->portNumber);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    char line[201];
    char text[96];
    while (ReadTextLine(file, line, sizeof line)) {
        if (std::strlen(line) < 2 || line[0] == ';') continue;
        CommaBlockString t(line);
        int32_t station = 0;
        t.GetInt(station);
        if (station < 0 || station > 255) continue;
        uint32_t mask = 0;
        for (int position = 0; position < 16; ++position) {
            char field[16];
            t.GetToken(field, sizeof field);
            if (field[0] == 'O' || field[0] == 'o') mask |= 1u << position;
        }
        char body[8];
        std::snprintf(body, sizeof body, "G%04X", mask);
        const int32_t length = Request(port, station, body);
        if (length > 0) drv::SendFrame(port, port->requestFrame, length, true);
        std::snprintf(text, sizeof text, "CONFIG.%03d file에서 station %d을(를) 초기화 중...", port->portNumber, station);
        CallMessageDisplay(text);
        plat::SleepMs(kConfigPauseMs);
    }
    std::fclose(file);
    std::snprintf(text, sizeof text, "CONFIG.%03d file의 모든 station 초기화 완료.", port->portNumber);
    CallMessageDisplay(text);
}

// ---- Reads -------------------------------------------------------------------------------------

enum class ReadKind { Digital, Analog, AnalogOut, Counter, Unknown };

ReadKind KindOf(const char* type) {
    if (strcasecmp(type, "DI") == 0 || strcasecmp(type, "DO") == 0) return ReadKind::Digital;
    if (strcasecmp(type, "AI") == 0) return ReadKind::Analog;
    if (strcasecmp(type, "AO") == 0) return ReadKind::AnalogOut;
    if (strcasecmp(type, "CNT") == 0) return ReadKind::Counter;
    return ReadKind::Unknown;
}

int32_t BuildRead(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, ReadKind kind) {
    char body[80] = {};
    const int32_t digits = m->readSize / 4;
    switch (kind) {
        case ReadKind::Digital: body[0] = 'M'; break;
        case ReadKind::Analog: body[0] = 'L'; break;
        case ReadKind::AnalogOut: body[0] = 'K'; break;
        default: body[0] = 'W'; break;
    }
    if (kind != ReadKind::Digital) {
        if (digits > static_cast<int32_t>(sizeof body) - 2) return -drv::RefuseTooLong(port, "Read Size", m->readSize, 255);
        std::memset(body + 1, 'F', static_cast<size_t>(digits));
    }
    return Request(port, m->station, body);
}

// The values from position 1 in order; the analog and counter values go last-to-first.
void StoreValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, ReadKind kind) {
    const char* a = port->replyBuffer + 1;
    const int width = kind == ReadKind::AnalogOut ? 3 : 4;
    for (int32_t i = 0; i < m->readSize; ++i) {
        const char* v = a + width * i;
        const int32_t cell = kind == ReadKind::Digital ? m->bufferAddress + i : m->bufferAddress + m->readSize - 1 - i;
        if (kind == ReadKind::Analog && v[0] == '?') continue;  // no reading: the cell keeps its value
        if (cell > 0xFFFF) continue;  // the old stores would wrap it onto cell 0
        PokeValueFromInt64(port, m, cell, width == 3 ? HexToInt(v, 3) : HexToWord(v));
    }
}

// ---- Writes ------------------------------------------------------------------------------------

// The position's mask: one of 16 bits, so a position past 15 cannot be named.
bool PositionMask(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t& mask, int32_t& refusal) {
    if (address < 0 || address > 15) {
        refusal = drv::RefuseTooLong(port, "Position", address, 15, PROTOCOL_BAD_ADDRESS);
        return false;
    }
    mask = 1u << address;
    return true;
}

// Sends the request built and waits for the first two bytes of the answer with the write time-out;
// an answer that does not begin with "A" is the station's refusal.
int32_t SendAndAwait(LOCAL_PORT_STRUCT* port, int32_t length) {
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteAnswerRule, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = 2});
    if (r != drv::kFrameComplete) return r;
    return port->replyBuffer[0] == 'A' ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t WriteDim(LOCAL_PORT_STRUCT* port, int32_t station, double value, uint16_t extra2) {
    CallPlcDeviceClear(&port->device);
    if (station < 0 || station >= 100) {
        SetProtocolErrorText(port, "Invalid Station Number. station no = 0 ~ 99.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The line carries the value's digits: a NaN or an infinity would show "nan" or "inf", or 0
    // as its integer.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int decimals = extra2 > 3 ? 1 : extra2;
    char text[LOCAL_PORT_REQUEST_FRAME + 1];
    int written = decimals == 0
                      ? std::snprintf(text, sizeof text, "(%02d%u", station, drv::WrapToU32(value))
                      : std::snprintf(text, sizeof text, "(%02d%3.*f", station, decimals, value);
    if (written < 0 || written >= LOCAL_PORT_REQUEST_FRAME) {
        return drv::RefuseTooLong(port, "Display Line", written, LOCAL_PORT_REQUEST_FRAME - 1);
    }
    text[written++] = static_cast<char>(kCr);
    drv::SendFrame(port, text, written);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "OPTO22+DIM P&C"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    drv::ProjectFolder(kFolder);
    return NewDriverState<PortState>(port) ? 1 : 0;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const auto type = drv::TypeText(m);
    const ReadKind kind = KindOf(type.c_str());
    if (!port->readPending) {
        if (!st->stationsConfigured) {
            ConfigureStations(port);
            st->stationsConfigured = true;
        }
        if (kind == ReadKind::Unknown) {
            SetProtocolErrorText(port, "OPTO22 protocol에서 [%s] type은 읽을 수 없습니다.", type.c_str());
            return PROTOCOL_DRIVER_ERROR;
        }
        // Four characters a value, "A", the sum and CR: a reply past the receive area is not asked for.
        if (m->readSize * 4 + 3 > LOCAL_PORT_REPLY_BUFFER) {
            return drv::RefuseTooLong(port, "Read Size", m->readSize, (LOCAL_PORT_REPLY_BUFFER - 3) / 4);
        }
        const int32_t length = BuildRead(port, m, kind);
        if (length < 0) return -length;
        port->requestLength = length;
        return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), 1, true);
    }
    const int32_t r = drv::CollectReply(port, kReplyRule, drv::PortReply(port));
    if (r != drv::kFrameComplete) return r;
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (n < 3 || a[0] != 'A') return PROTOCOL_CODE_BAD;
    // The sum of the characters after "A" up to the sum's two characters and CR. A reply too short
    // for its sum, or for the values its method reads, stores nothing.
    if (n < 4) return PROTOCOL_CODE_BAD;
    const auto sum = static_cast<uint8_t>(Checksum8(reinterpret_cast<const uint8_t*>(a) + 1, n - 4));
    if (sum != HexToByte(a + n - 3)) return PROTOCOL_CODE_BAD;
    const int32_t width = kind == ReadKind::AnalogOut ? 3 : 4;
    if (n - 4 < m->readSize * width) return PROTOCOL_CODE_BAD;
    StoreValues(port, m, kind);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    const char* command = extra1 ? extra1 : "";
    if (std::strcmp(command, "CONF") == 0) {
        ConfigureStations(port);
        return PROTOCOL_OK;
    }
    uint32_t mask = 0;
    int32_t refusal = 0;
    if (!PositionMask(port, address, mask, refusal)) return refusal;
    char body[24];
    std::snprintf(body, sizeof body, "Z%04X%c%04X", mask, value != 0 ? 'I' : 'K', extra2);
    int32_t length = Request(port, station, body);
    if (length < 0) return -length;
    int32_t r = SendAndAwait(port, length);
    if (r != PROTOCOL_OK) return r;
    char letter = value == 1 ? 'K' : 'L';
    if (strcasecmp(command, "CNT") == 0) letter = value == 1 ? 'U' : 'V';
    else if (strcasecmp(command, "CLR") == 0) letter = 'Y';
    else if (strcasecmp(command, "PULS") == 0) letter = value == 1 ? 'k' : 'l';
    if (letter == 'k' || letter == 'l') std::snprintf(body, sizeof body, "%c%04X%04X", letter, mask, extra2);
    else std::snprintf(body, sizeof body, "%c%04X", letter, mask);
    length = Request(port, station, body);
    if (length < 0) return -length;
    return SendAndAwait(port, length);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    if (extra1 && (extra1[0] == 'D' || extra1[0] == 'd')) return WriteDim(port, station, value, extra2);
    uint32_t mask = 0;
    int32_t refusal = 0;
    if (!PositionMask(port, address, mask, refusal)) return refusal;
    // Three hexadecimal digits carry the output: a larger value would reach it cut. The limit
    // holds for the value as written: its low 32 bits would pass 4294967301 as 005.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int64_t whole = drv::TruncToInt64(value);
    if (whole < 0 || whole > 0xFFF) return drv::RefuseTooLong(port, "Analog Value", whole, 0xFFF);
    char body[16];
    std::snprintf(body, sizeof body, "J%04X%03X", mask, static_cast<unsigned>(whole));
    const int32_t length = Request(port, station, body);
    if (length < 0) return -length;
    return SendAndAwait(port, length);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (OPTO + DIM P&C)");
}

// The start address is shown in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    drv::DrawOneLineRow(dc, x, y, m, drv::OneLineLayout{{0, 4, 7, 11, 15}, drv::StartAddressForm::Decimal});
}
