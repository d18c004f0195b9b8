// KYT-7000 series RF card reader/writer. Reads poll for a card with the detect command (DET);
// writes send the reader's commands, the access key of a card block travelling in the write's
// command text ("READ.A0A1A2A3A4A5", "W_CHAR.A0A1A2A3A4A5.HELLO").
//
//   request  02 nH nL body 03 BCC           n counts the body; BCC = XOR of nH through the ETX
//   body     'F' and the code as two digits ("F01"), or one letter for EJECT ('E') and STS ('S'),
//            then the parameters: key block (01h when station / 16 is 1, else 00h; station mod 16;
//            extra2 mod 4; six key bytes), a value of four bytes high first, 16 characters
//   reply    02 nH nL 'P' status data 03 BCC, or a negative reply: 02 nH nL r e1 e2 ... 03 BCC,
//            its error code as two hexadecimal characters
//
// Cells from a first cell f (reads: the buffer address; writes: the write address), each number
// into WORD, DWORD, FLOAT and DOUBLE of its index:
//   f       2 while a write is out; 1 positive reply, 0 negative reply; 4 after a failure
//   f + 1   the status byte, or the negative reply's error code (255 when too short to hold one)
//   f + 2   the data, one byte per cell, and as text in STRING f + 2; R_BAL: the balance
#include <cmath>
#include <cstring>
#include <string>

#include "drivers/cards/common/card_write.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kPositive = 'P';
constexpr int32_t kShortest = 6;  // STX, length, result, ETX, BCC

enum Command : uint32_t {
    kDetect = 0x01,
    kOn = 0x30,
    kOff = 0x31,
    kReadBlock = 0x40,
    kWriteBalance = 0x41,
    kWriteChars = 0x42,
    kIncrement = 0x43,
    kDecrement = 0x44,
    kReadBalance = 0x45,
    kLed = 0x50,
    kEject = 0x4500,
    kStatus = 0x5300,
};

constexpr drv::Keyword kCommands[] = {
    {"DET", kDetect},          {"ON", kOn},           {"OFF", kOff},           {"READ", kReadBlock},
    {"W_BAL", kWriteBalance},  {"W_CHAR", kWriteChars}, {"INC", kIncrement}, {"DEC", kDecrement},
    {"R_BAL", kReadBalance},   {"LED", kLed},         {"EJECT", kEject},       {"STS", kStatus},
};
constexpr drv::KeywordTable kCommandTable(kCommands, drv::KeywordCase::Exact);

// The key texts name no key: a refused key parameter is never echoed.
const char* KeyParameterText(uint32_t command) {
    switch (command) {
        case kReadBlock:
            return "Write Parameter Input Error. \nWrite Parameter = READ.xxxxxxxxxx, xx = 00h ~ FFh Secret Key value";
        case kWriteBalance:
            return "Write Parameter Input Error. \nWrite Parameter = W_BAL.xxxxxxxxxx, xx = 00h ~ FFh Secret Key value";
        case kWriteChars:
            return "Write Parameter Input Error. \nWrite Parameter = W_CHAR.xxxxxxxxxx.yy, xx = 00h ~ FFh Secret "
                   "Key, yy = character data.";
        case kIncrement:
            return "Write Parameter Input Error. \nWrite Parameter = INC.xxxxxxxxxx, xx = 00h ~ FFh Secret Key value";
        case kDecrement:
            return "Write Parameter Input Error. \nWrite Parameter = DEC.xxxxxxxxxx, xx = 00h ~ FFh Secret Key value";
        case kReadBalance:
            return "Write Parameter Input Error. \nWrite Parameter = R_BAL.xxxxxxxxxx, xx = 00h ~ FFh Secret Key value";
        default: return nullptr;
    }
}

struct PortState {
    uint32_t command = kDetect;
    uint8_t cardKey[6] = {};
    char charData[20] = {};
};

// The length field follows the STX; the whole frame is the counted body plus five bytes. A byte
// other than STX before the frame is dropped.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::LengthField(3, 1, 2, true, 5)};

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, uint32_t value) {
    PokeWordDwordFloatDoubleFromDword(port, cell, value);
}

// The parameters of a write: the key, the characters of W_CHAR, the value, station and extra2.
struct WriteParameters {
    int32_t station = 0;
    uint16_t extra2 = 0;
    uint32_t value = 0;
};

// Answers where the key's six bytes lie in the frame, so the send can hide them in the code view.
int32_t PutKeyBlock(drv::FrameWriter& f, const PortState& st, const WriteParameters& w) {
    const uint16_t s = static_cast<uint16_t>(w.station);
    f.RawByte(s / 16 == 1 ? 1 : 0).RawByte(static_cast<uint8_t>(s % 16)).RawByte(static_cast<uint8_t>(w.extra2 % 4));
    const int32_t at = f.Length();
    f.Bytes(st.cardKey, sizeof st.cardKey);
    return at;
}

char LedCharacter(uint32_t value) {
    switch (static_cast<int32_t>(value)) {
        case 1: return '1';
        case 2: return '2';
        case 3: return '0';
        default: return '3';
    }
}

// keyAt: where the card key lies in the frame, -1 for a frame without one.
int32_t BuildRequest(uint8_t* frame, int32_t room, const PortState& st, const WriteParameters& w,
                     int32_t* keyAt = nullptr) {
    drv::FrameWriter f(frame, room);
    int32_t key = -1;
    f.RawByte(kStx).RawByte(0).RawByte(0);
    if (st.command > 0xFF) {
        f.RawByte(static_cast<uint8_t>(st.command >> 8));
    } else {
        f.RawByte('F').RawByte(static_cast<uint8_t>('0' + ((st.command >> 4) & 0x0F)));
        f.RawByte(static_cast<uint8_t>('0' + (st.command & 0x0F)));
    }
    switch (st.command) {
        case kReadBlock:
        case kReadBalance: key = PutKeyBlock(f, st, w); break;
        case kWriteBalance:
        case kIncrement:
        case kDecrement:
            key = PutKeyBlock(f, st, w);
            f.Dword(w.value);
            break;
        case kWriteChars:
            key = PutKeyBlock(f, st, w);
            f.Bytes(st.charData, 16);
            break;
        case kLed: f.RawByte(static_cast<uint8_t>(LedCharacter(w.value))); break;
        default: break;
    }
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    if (keyAt) *keyAt = key;
    drv::PutBigEndianWord(frame + 1, static_cast<uint16_t>(f.Length() - 3));
    return f.RawByte(kEtx).Xor8(1).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count) {
    if (count < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Needed Size >= 6, Received Size = %d", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[count - 2] != kEtx) {
        SetProtocolErrorText(port, "Received ETX code Error. Needed code = 03h, Received code = %02Xh",
                             rx[count - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = drv::XorRange(rx, 1, count - 1);
    if (bcc != rx[count - 1]) {
        SetProtocolErrorText(port, "Received bcc code Error. Need bcc = %02X, Received bcc = %02X", bcc,
                             rx[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t StoreReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count, int32_t f) {
    if (rx[3] != kPositive) {
        StoreNumber(port, f, 0);
        StoreNumber(port, f + 1, count >= 8 ? HexToByte(reinterpret_cast<const char*>(rx) + 4) : 255);
        return PROTOCOL_OK;
    }
    StoreNumber(port, f, 1);
    StoreNumber(port, f + 1, rx[4]);
    if (st.command == kReadBalance) {
        StoreNumber(port, f + 2, count > 10 ? drv::GetBigEndianDword(rx + 5) : 0);
    } else if (count > 7) {
        // The data runs from offset 5 to the ETX; as text it ends at the ETX or a zero byte.
        const char* data = reinterpret_cast<const char*>(rx) + 5;
        const int32_t n = count - 7;
        PokeString(port, f + 2, std::string(data, strnlen(data, static_cast<size_t>(n))).c_str());
        for (int32_t i = 0; i < n; ++i) StoreNumber(port, f + 2 + i, rx[5 + i]);
    }
    return PROTOCOL_OK;
}

// Checks and stores a complete reply; a failure leaves 4 in the first cell.
int32_t Finish(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t collected, int32_t f) {
    int32_t r = collected;
    const uint8_t* rx = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    if (r == drv::kFrameComplete) r = CheckReply(port, rx, port->receivedCount);
    if (r == PROTOCOL_OK) return StoreReply(port, st, rx, port->receivedCount, f);
    StoreNumber(port, f, 4);
    return r;
}

// "READ.A0A1A2A3A4A5" and "W_CHAR.A0A1A2A3A4A5.HELLO": the key as twelve upper-case hexadecimal
// digits (a pair that is not two such digits gives 00h) and, for W_CHAR, up to 16 characters,
// the rest of the 16 sent as blanks.
bool ParseKeyParameter(PortState& st, const char* text, bool withCharacters) {
    CommaBlockString fields;
    if (!text || fields.Set(text) == 0) return false;
    fields.SetSeparator('.');
    char field[20];
    fields.GetToken(field, sizeof field);  // the keyword
    if (fields.IsEnd()) return false;
    std::memset(field, 0, sizeof field);
    fields.GetToken(field, sizeof field);
    for (int i = 0; i < 6; ++i) {
        const char hi = field[2 * i], lo = field[2 * i + 1];
        st.cardKey[i] = drv::HexDigitUpper(hi) >= 0 && drv::HexDigitUpper(lo) >= 0 ? HexToByte(field + 2 * i) : 0;
    }
    std::memset(field, 0, sizeof field);
    if (!withCharacters) return true;
    if (fields.IsEnd()) return false;
    std::memset(st.charData, ' ', sizeof st.charData);
    fields.GetToken(field, sizeof field);
    std::memcpy(st.charData, field, strnlen(field, 16));
    return true;
}

}  // namespace

// The write address names the first cell as the operator typed it (12 reaches cell 12).
int32_t cards::WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t cell, const char* extra1,
                                double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const uint32_t command = static_cast<uint32_t>(kCommandTable.Lookup(extra1, 0));
    if (command == 0) {
        return drv::RejectUnknownKeyword(port, kCommandTable, "Write Command Input Error. \nCommand = ",
                                         PROTOCOL_DRIVER_ERROR);
    }
    // The balance commands send the value's 32 bits; one that is no number has none (it went
    // out as 0, into the card). LED's rule (1, 2 or 3, else '3') takes any value.
    const bool sendsValue = command == kWriteBalance || command == kIncrement || command == kDecrement;
    if (sendsValue && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->command = command;
    if (const char* refusal = KeyParameterText(command);
        refusal && !ParseKeyParameter(*st, extra1, command == kWriteChars)) {
        SetProtocolErrorMessage(port, refusal);
        return PROTOCOL_DRIVER_ERROR;
    }
    const WriteParameters w{station, extra2, drv::WrapToU32(value)};
    int32_t keyAt = -1;
    const int32_t length = BuildRequest(port->requestFrame, LOCAL_PORT_REQUEST_FRAME, *st, w, &keyAt);
    if (length < 0) return -length;
    StoreNumber(port, cell, 2);
    // The card key goes out whole but is never shown in the code view.
    if (keyAt >= 0) drv::HideInCodeView(port, keyAt, sizeof st->cardKey);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                                    {.clearInputFirst = true, .minLength = kShortest});
    return Finish(port, *st, r, cell);
}

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KYT-7000 Series Card Reader"); }

// The reader takes no options; an option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    // Every read polls for a card, whatever its type text says.
    const int32_t r = drv::ReadStep(port, kReplyRule, drv::PortReply(port),
                                    {.frame = port->requestFrame, .minLength = kShortest, .clearInputFirst = true},
                                    [&](uint8_t* frame, int32_t room) {
                                        st->command = kDetect;
                                        return BuildRequest(frame, room, *st, WriteParameters{});
                                    });
    if (r == PROTOCOL_PENDING) return r;
    return Finish(port, *st, r, method->bufferAddress);
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(15, 15, 12, 12, 50);
    layout.lastCellEnd = 50;
    return layout;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "command,", "start address,", "buf address,",
                                            "read Size(KYT-7000 Series Card Reader)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
