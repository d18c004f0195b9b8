#include "drivers/energy/common/xantrex_ccu2.h"

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace energy::ccu2 {

namespace {

constexpr uint8_t kDle = 0x10, kStx = 0x02, kEtx = 0x03;
constexpr uint8_t kLoginCommand = 0x37;

constexpr drv::Keyword kReadKeywords[] = {{"EXT", 0x36},     {"32BIT", 0x56}, {"STS", 0x23}, {"ID", 0x20},
                                          {"GET_MSG", 0x08}, {"VER", 0xE2},   {"TIME", 0x41}};
constexpr drv::KeywordTable kReadTable{kReadKeywords, drv::KeywordCase::IgnoreCase};

constexpr drv::Keyword kWriteKeywords[] = {{"EXT", 0x37},     {"ID", 0x90},   {"SHUT", 0x09},
                                           {"FAULT", 0xE9},   {"CLR_FLT", 0xA0}, {"GOAL", 0x91},
                                           {"TIME", 0x40},    {"RST_KWH", 0x22}, {"END_PHO", 0x12}};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

struct DeviceError {
    uint8_t code;
    const char* text;
};
constexpr DeviceError kDeviceErrors[] = {
    {0xF9, "Packet Error(wrong sequence of bytes) Message Received from Inverter.\nError Code = %02Xh"},
    {0xFA, "Message Overflow(more than 48 bytes) Message Received from Inverter.\nError Code = %02Xh"},
    {0xFB, "Command Ignored(action can not be executed) Message Received from Inverter.\nError Code = %02Xh"},
    {0xFC, "Bad Checksum(invalid checksum) Message Received from Inverter.\nError Code = %02Xh"},
    {0xFD, "Bad Data(value range error) Message Received from Inverter.\nError Code = %02Xh"},
    {0xFE, "Bad ID(ID input range error) Message Received from Inverter.\nError Code = %02Xh"},
    {0xFF, "Bad Command Message Received from Inverter.\nError Code = %02Xh"},
};

// The command byte a request carries: the login steps are 37h frames.
uint8_t CommandByte(int32_t code) {
    return code == kPasswordSign || code == kChallengeAnswer ? kLoginCommand : static_cast<uint8_t>(code);
}

// The data of a request, before doubling.
int BuildData(uint8_t* data, const Session& s, bool write, const RequestFields& f, int* secretAt) {
    int n = 0;
    auto word = [&](uint16_t v) { drv::PutBigEndianWord(data + n, v), n += 2; };
    auto dword = [&](uint32_t v) { drv::PutDword(data + n, v, drv::ByteOrder::BigEndian), n += 4; };
    *secretAt = -1;
    if (s.commandCode == kPasswordSign || s.commandCode == kChallengeAnswer) {
        data[n++] = 0x4E;
        data[n++] = s.commandCode == kPasswordSign ? 0x21 : 0x22;
        *secretAt = n;
        const uint32_t sign = PasswordSign(s.password);
        dword(s.commandCode == kPasswordSign ? sign : sign ^ s.challenge);
        return n;
    }
    if (!write) {
        switch (s.commandCode) {
            case 0x36:
            case 0x56: word(f.address); break;
            case 0x20: data[n++] = static_cast<uint8_t>(f.address); break;
            default: break;
        }
        return n;
    }
    switch (s.commandCode) {
        case 0x37:
            word(f.address);
            dword(f.value);
            break;
        case 0x90:
            data[n++] = static_cast<uint8_t>(f.address);
            word(static_cast<uint16_t>(f.value));
            break;
        case 0x91: data[n++] = static_cast<uint8_t>(f.value); break;
        case 0x40: {
            const plat::LocalTime t = plat::GetLocalTime();
            for (int v : {t.second, t.minute, t.hour, t.month, t.day, t.year}) word(static_cast<uint16_t>(v));
            break;
        }
        default: break;
    }
    return n;
}

int32_t RefuseSize(LOCAL_PORT_STRUCT* port, int32_t need, int32_t count) {
    SetProtocolErrorText(port, "Received Packet Size Too Short. Need Size >= %d, Read Size = %d", need, count);
    return PROTOCOL_REPLY_REJECTED;
}

}  // namespace

int32_t ParseReadCommand(const char* typeText) { return kReadTable.Lookup(typeText, 0x23); }
int32_t ParseWriteCommand(const char* extra1) { return kWriteTable.Lookup(extra1, -1); }
bool WriteUsesAddress(int32_t command) { return command == 0x37 || command == 0x90; }
bool WriteUsesValue(int32_t command) { return command == 0x37 || command == 0x90 || command == 0x91; }

int32_t RefuseWriteCommand(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Write Command Input Error. Write Command = DO");
    return PROTOCOL_REPLY_REJECTED;
}

uint32_t PasswordSign(const char* password) {
    uint32_t sum = 0;
    for (int i = 0; i < kPasswordSize - 1 && password[i]; ++i) sum += static_cast<uint32_t>(static_cast<int8_t>(password[i]));
    return sum;
}

int32_t NextReadCode(const Session& session, const char* typeText) {
    if (session.loginState == kSignNext) return kPasswordSign;
    if (session.loginState == kAnswerNext) return kChallengeAnswer;
    return ParseReadCommand(typeText);
}

int32_t BuildFrame(uint8_t* out, int32_t room, const Session& session, bool write, const RequestFields& fields,
                   int32_t* secretAt, int32_t* secretLength) {
    uint8_t data[16];
    int dataSecret = -1;
    const int n = BuildData(data, session, write, fields, &dataSecret);
    const uint8_t command = CommandByte(session.commandCode);
    *secretAt = 0;
    *secretLength = 0;
    if (room < 3) return -PROTOCOL_SIZE_TOO_BIG;
    int pos = 0;
    out[pos++] = kDle;
    out[pos++] = kStx;
    out[pos++] = command;
    uint8_t bcc = command;
    for (int i = 0; i < n; ++i) {
        if (i == dataSecret) *secretAt = pos;
        pos = drv::PutFrameByteDle(out, room, pos, data[i]);
        if (pos < 0) return -PROTOCOL_SIZE_TOO_BIG;
        bcc ^= data[i];
    }
    if (dataSecret >= 0) *secretLength = pos - *secretAt;
    if (pos + 3 > room) return -PROTOCOL_SIZE_TOO_BIG;
    out[pos++] = kDle;
    out[pos++] = kEtx;
    out[pos++] = bcc;  // sent as it is, not doubled
    return pos;
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, Session& session, const uint8_t* r, int32_t count, uint16_t address) {
    if (count < 4) {
        SetProtocolErrorText(port, "Received Read Size is Too Short. Need Size >= 4, Read Size = %02d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = drv::XorRange(r, 1, count - 2);
    if (bcc != r[count - 1]) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %02Xh, Read BCC = %02Xh", bcc, r[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    for (const DeviceError& e : kDeviceErrors) {
        if (r[1] == e.code) {
            SetProtocolErrorText(port, e.text, e.code);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    const uint8_t sent = CommandByte(session.commandCode);
    if (r[1] != sent) {
        SetProtocolErrorText(port, "Received Command Code Error. Need Command = %02Xh, Read Command = %02Xh", sent, r[1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    switch (session.commandCode) {
        case kPasswordSign:
            if (count != 10) {
                SetProtocolErrorText(port, "Received Password Sign Code Read Size Error. Need Size = 10, Read Size = %02d",
                                     count);
                return PROTOCOL_REPLY_REJECTED;
            }
            session.challenge = drv::GetBigEndianDword(r + 4);
            break;
        case 0x08:
            if (count < 29) return RefuseSize(port, 29, count);
            break;
        case 0x20:
            if (r[2] != static_cast<uint8_t>(address)) {
                SetProtocolErrorText(port, "Received Parameter Address Error. Need Address = %02Xh, Read Size = %02Xh",
                                     address & 0xFF, r[2]);
                return PROTOCOL_REPLY_REJECTED;
            }
            break;
        case 0x36:
        case 0x37:
        case 0x56:
            if (drv::GetBigEndianWord(r + 2) != address) {
                SetProtocolErrorText(port, "Received Parameter Address Error. Need Address = %04Xh, Read Size = %04Xh",
                                     address, drv::GetBigEndianWord(r + 2));
                return PROTOCOL_REPLY_REJECTED;
            }
            break;
        case 0x41:
            if (count < 16) return RefuseSize(port, 16, count);
            break;
        case 0xE2:
            if (count < 8) return RefuseSize(port, 8, count);
            break;
        // The status fields run to byte 11: a shorter status reply would be stored from bytes
        // that were never received.
        case 0x23:
            if (count < 14) return RefuseSize(port, 14, count);
            break;
        default: break;
    }
    return PROTOCOL_OK;
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, const Session& session, const uint8_t* r, int32_t count, int32_t a) {
    auto word = [&](int at) { return static_cast<uint32_t>(drv::GetBigEndianWord(r + at)); };
    switch (session.commandCode) {
        case 0x23:
            PokeWordDwordFloatFromDword(port, a, r[2]);
            PokeWordDwordFloatFromDword(port, a + 1, r[3]);
            PokeWordDwordFloatFromDword(port, a + 2, word(4));
            PokeWordDwordFloatFromDword(port, a + 3, r[6]);
            PokeWordDwordFloatFromDword(port, a + 4, r[7]);
            PokeWordDwordFloatFromDword(port, a + 5, drv::GetBigEndianDword(r + 8));
            break;
        case 0x08:
            PokeWordDwordFloatFromDword(port, a, r[2]);
            for (int i = 0; i < 12; ++i) PokeWordDwordFloatFromDword(port, a + 1 + i, word(3 + 2 * i));
            break;
        case 0x20:
            for (int i = 0; i < (count - 5) / 2; ++i) PokeWordDwordFloatFromDword(port, a + i, word(3 + 2 * i));
            break;
        case 0x36:
        case 0x56: {
            const int32_t n = count - 6;
            if (n > 0) {
                char text[81] = {};
                for (int32_t i = 0; i < n && i < 80; ++i) text[i] = static_cast<char>(r[4 + i]);
                PokeString(port, a, text);
            }
            for (int32_t i = 0; i < n / 4; ++i) PokeWordDwordFloatFromDword(port, a + i, drv::GetBigEndianDword(r + 4 + 4 * i));
            break;
        }
        case 0x41:
            for (int i = 0; i < 6; ++i) PokeWordDwordFloatFromDword(port, a + i, word(2 + 2 * i));
            break;
        case 0xE2: PokeWordDwordFloatFromDword(port, a, drv::GetBigEndianDword(r + 2)); break;
        default: break;
    }
}

bool AdvanceAfterReply(Session& session, int32_t command) {
    switch (session.loginState) {
        case kSignNext:
            session.loginState = kAnswerNext;
            session.commandCode = kChallengeAnswer;
            return false;
        case kAnswerNext:
            session.loginState = kLoggedIn;
            session.timeoutCount = 0;
            session.commandCode = command;
            return false;
        default: return true;
    }
}

void CountTimeout(Session& session) {
    if (++session.timeoutCount >= session.timeoutLimit) {
        session.timeoutCount = 0;
        session.loginState = kSignNext;
    }
}

}  // namespace energy::ccu2
