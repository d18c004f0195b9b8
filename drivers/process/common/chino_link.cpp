#include "drivers/process/common/chino_link.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/text_number.h"

namespace chino {

namespace {

constexpr int32_t kMaxFieldAddresses = 100;

// The byte at i, or 0 where the reply has none: the CR LF end rule keeps every check below
// within the reply, and this keeps it so for any other caller.
uint8_t At(const uint8_t* reply, int32_t n, int32_t i) { return i >= 0 && i < n ? reply[i] : 0; }

// Two characters read as a decimal number (leading blanks and a sign allowed, like atoi).
int32_t TwoDigits(const uint8_t* reply, int32_t n, int32_t i) {
    char text[3] = {static_cast<char>(At(reply, n, i)), static_cast<char>(At(reply, n, i + 1)), '\0'};
    return static_cast<int32_t>(textnum::ReadDecimal(text));
}

struct DeviceError {
    int32_t first;
    int32_t last;
    const char* text;
};

constexpr DeviceError kDeviceErrors[] = {
    {1, 1, "Framing Error. Error Code = %2d"},
    {2, 2, "Over Run Error. Error Code = %2d"},
    {3, 3, "Parity Error. Error Code = %2d"},
    {4, 4, "Check Sum Error. Error Code = %2d"},
    {5, 5, "Lock/Non Locked Error. Error Code = %2d"},
    {10, 12, "Format Error. Error Code = %2d"},
    {14, 15, "Format Error. Error Code = %2d"},
    {16, 16, "Numeric Error. Error Code = %2d"},
    {20, 25, "Data Error. Error Code = %2d"},
    {30, 34, "Program Drive Error. Error Code = %2d"},
    {35, 35, "External Drive OP Error. Error Code = %2d"},
    {36, 36, "Pattern Select OP Error. Error Code = %2d"},
    {40, 41, "Pattern Setting Error. Error Code = %2d"},
    {43, 46, "Pattern Setting Error. Error Code = %2d"},
    {50, 52, "Pattern Copy Error. Error Code = %2d"},
    {53, 53, "Pattern Clear Error. Error Code = %2d"},
    {54, 55, "Pattern Read Error. Error Code = %2d"},
    {60, 60, "RUN : PTN No Error. Error Code = %2d"},
    {61, 61, "RUN : Step Repeat Error. Error Code = %2d"},
    {65, 67, "AT Start Not Available Error. Error Code = %2d"},
};

}  // namespace

CommandNumbers ParseCommandText(const char* text, int maxFields) {
    CommandNumbers numbers;
    if (!text || !text[0]) return numbers;
    int32_t* fields[] = {&numbers.command, &numbers.sub, &numbers.pattern, &numbers.step};
    CommaBlockString tokens(text);
    tokens.SetSeparator('-');
    for (int i = 0; i < maxFields && i < 4 && !tokens.IsEnd(); ++i) {
        char field[20] = {};
        tokens.GetToken(field, sizeof field);
        if (!field[0]) break;
        *fields[i] = static_cast<int32_t>(textnum::ReadDecimal(field));
    }
    return numbers;
}

int32_t BuildSelect(uint8_t* frame, int32_t room, uint8_t station) {
    drv::FrameWriter f(frame, room);
    f.RawByte(kEnq).Decimal(station, 2).RawByte('\r').RawByte('\n');
    return f.Ok() ? f.Length() : -1;
}

int32_t RefuseSelectStation(LOCAL_PORT_STRUCT* port, uint8_t station) {
    SetProtocolErrorText(port, "Station Number Error. Station = %d, Need Station = 0 ~ 99", station);
    return PROTOCOL_DRIVER_ERROR;
}

void SumCharacters(uint8_t sum, char out[2]) {
    static const char kDigits[] = "0123456789ABCDEF";
    out[0] = kDigits[sum & 0x0F];
    out[1] = kDigits[sum >> 4];
}

int32_t FinishFrame(uint8_t* frame, int32_t room, int32_t length) { return FinishFrameFrom(frame, room, length, 1); }

int32_t FinishFrameFrom(uint8_t* frame, int32_t room, int32_t length, int32_t sumFrom) {
    if (length < sumFrom || length + 5 > room) return -1;
    frame[length++] = kEtx;
    char sum[2];
    SumCharacters(drv::Checksum8Range(frame, sumFrom, length), sum);
    frame[length++] = static_cast<uint8_t>(sum[0]);
    frame[length++] = static_cast<uint8_t>(sum[1]);
    frame[length++] = '\r';
    frame[length++] = '\n';
    return length;
}

int32_t BuildReadRequest(uint8_t* frame, int32_t room, int32_t kind, int32_t startAddress, int32_t readSize) {
    const unsigned start = static_cast<uint16_t>(startAddress) % 100u;
    const unsigned size = static_cast<uint16_t>(readSize) % 100u;
    char text[32];
    switch (kind) {
        case 3:
        case 4: std::snprintf(text, sizeof text, " 1, %d,%2u,%2u,", kind, start, size); break;
        case 5: std::snprintf(text, sizeof text, " 1, 5,%2u,", start); break;
        default: std::snprintf(text, sizeof text, " 1,%2u,", static_cast<uint32_t>(kind) % 10u); break;
    }
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    if (room < length + 1) return -1;
    frame[0] = kStx;
    std::memcpy(frame + 1, text, static_cast<size_t>(length));
    return FinishFrame(frame, room, length + 1);
}

int32_t CheckSelectStation(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, uint8_t station) {
    const int32_t received = TwoDigits(reply, n, 1) & 0xFF;
    if (received != station) {
        SetProtocolErrorText(port, "Received Station Code Error. Need= %02d, Received= %02d", station, received);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (At(reply, n, 3) != '\r') {
        SetProtocolErrorText(port, "Received CR Code Error. Need= CR(0Dh), Received= %02X", At(reply, n, 3));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (At(reply, n, 4) != '\n') {
        SetProtocolErrorText(port, "Received LF Code Error. Need= LF(0Ah), Received= %02X", At(reply, n, 4));
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t CheckSelectReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, uint8_t station) {
    if (At(reply, n, 0) != kAck) {
        SetProtocolErrorText(port, "Received ACK Code Error. Need= ACK(06h), Received= %02X", At(reply, n, 0));
        return PROTOCOL_REPLY_REJECTED;
    }
    return CheckSelectStation(port, reply, n, station);
}

int32_t DescribeDeviceError(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, bool writeReply) {
    const int32_t code = TwoDigits(reply, n, 1) & 0xFF;
    if (!writeReply && (code == 54 || code == 55)) return PROTOCOL_CODE_BAD;
    const char* text = "Unknown (New) Error. Error Code = %2d";
    for (const DeviceError& e : kDeviceErrors) {
        if (code >= e.first && code <= e.last) {
            text = e.text;
            break;
        }
    }
    SetProtocolErrorText(port, text, code);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckEtxAndSum(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, int32_t sumFrom) {
    // A reply too short to hold ETX, sum, CR and LF names the byte before its CR LF.
    const int32_t etx = n >= 5 ? n - 5 : n - 3;
    if (n < 5 || reply[etx] != kEtx) {
        SetProtocolErrorText(port, "Received ETX Code Error. Need= ETX(03h), Received= %02X", At(reply, n, etx));
        return PROTOCOL_REPLY_REJECTED;
    }
    char need[2];
    SumCharacters(drv::Checksum8Range(reply, sumFrom, n - 4), need);
    if (reply[n - 4] != static_cast<uint8_t>(need[0]) || reply[n - 3] != static_cast<uint8_t>(need[1])) {
        SetProtocolErrorText(port, "Received Sum Code Error. Need= %c%c, Received= %02X", need[0], need[1],
                             HexToByte(reinterpret_cast<const char*>(reply + n - 4)));
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t CheckDataTrailer(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n) {
    const int32_t r = CheckEtxAndSum(port, reply, n, 1);
    if (r != PROTOCOL_OK) return r;
    if (reply[n - 2] != '\r') {
        SetProtocolErrorText(port, "Received CR Code Error. Need= CR(0Dh), Received= %02X", reply[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (reply[n - 1] != '\n') {
        SetProtocolErrorText(port, "Received LF Code Error. Need= LF(0Ah), Received= %02X", reply[n - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t CheckDataReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, bool writeReply) {
    const uint8_t first = At(reply, n, 0);
    if (first == kNak) return DescribeDeviceError(port, reply, n, writeReply);
    if (first != kStx && first != kAck) {
        SetProtocolErrorText(port, "Received STX/ACK Code Error. Need= STX(02h) or ACK(06h), Received= %02X", first);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (writeReply) return PROTOCOL_OK;
    return CheckDataTrailer(port, reply, n);
}

void StoreTimeField(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const char* text, int32_t address) {
    CommaBlockString parts(text);
    parts.SetSeparator('.');
    char part[50] = {};
    parts.GetToken(part, sizeof part);
    PokeValueFromInt64(port, method, static_cast<uint16_t>(address), textnum::ReadDecimal(part));
    if (parts.IsEnd()) return;
    parts.GetToken(part, sizeof part);
    PokeValueFromInt64(port, method, static_cast<uint16_t>(address + 1), textnum::ReadDecimal(part));
}

void StoreReplyFields(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* reply, int32_t n,
                      int32_t subCommand) {
    // The start byte and the three characters after it are not stored.
    if (n <= 4) return;
    char text[LOCAL_PORT_REPLY_BUFFER + 1];
    const int32_t length = n - 4 < LOCAL_PORT_REPLY_BUFFER ? n - 4 : LOCAL_PORT_REPLY_BUFFER;
    std::memcpy(text, reply + 4, static_cast<size_t>(length));
    text[length] = '\0';

    CommaBlockString fields(text);
    int32_t stepKind = 0;
    for (int32_t i = 0; i < kMaxFieldAddresses && !fields.IsEnd(); ++i) {
        char field[50] = {};
        fields.GetToken(field, sizeof field);
        if (field[0] == static_cast<char>(kEtx)) break;
        if (subCommand == 3 && i == 0) stepKind = static_cast<int32_t>(textnum::ReadDecimal(field));
        const int32_t address = method->bufferAddress + i;
        if ((subCommand == 1 && i == 7) || (subCommand == 3 && stepKind == 2 && i == 4)) {
            StoreTimeField(port, method, field, address);
            ++i;  // the time takes two addresses
            continue;
        }
        PokeValueFromDouble(port, method, static_cast<uint16_t>(address), textnum::ReadDouble(field));
    }
}

int CountDecimalPlaces(float value) {
    const float a = std::fabs(value);
    if (std::fmod(std::trunc(a * 100.0f), 10.0f) != 0.0f) return 2;
    if (std::fmod(std::trunc(a * 10.0f), 10.0f) != 0.0f) return 1;
    return 0;
}

int32_t FormatNumberField(uint8_t* frame, int32_t room, int32_t position, int width, float value) {
    if (width < 1 || width > 20 || position < 0 || !std::isfinite(value)) return -1;
    int decimals = CountDecimalPlaces(value);
    if (decimals >= width - 1) decimals = width - 2;
    char text[64];
    int printed;
    if (decimals > 0) {
        printed = std::snprintf(text, sizeof text, "%*.*f,", width, decimals, static_cast<double>(value));
    } else {
        printed = std::snprintf(text, sizeof text, "%*lld,", width,
                                static_cast<long long>(drv::TruncToInt64(static_cast<double>(value))));
    }
    if (printed != width + 1 || position + printed > room) return -1;
    std::memcpy(frame + position, text, static_cast<size_t>(printed));
    return width + 1;
}

int32_t FormatCommandPrefix(uint8_t* frame, int32_t room, int32_t position, const CommandNumbers& numbers) {
    char text[32];
    const int printed = std::snprintf(text, sizeof text, "%2d,%2d,", numbers.command % 100, numbers.sub);
    if (printed != 6 || position < 0 || position + printed > room) return -1;
    std::memcpy(frame + position, text, 6);
    return position + 6;
}

}  // namespace chino
