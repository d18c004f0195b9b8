// Super PLC M series through its ASCII host link, on a serial line or through a tunnel server
// reached over a TCP port: word reads of the device areas, word writes, and bit writes that read
// the word, change the bit and write it back within the call.
//
//   read     @ st(2) RR|RD address(4 decimal) count(4 hex) fcs(2 hex) * CR LF
//   write    @ st(2) WR|WD address(4 decimal) value(4 hex) fcs(2 hex) * CR LF
//   reply    @ st(2) command(2) end code(2 hex) [4 hex digits per word] fcs(2 hex) * CR
// The check is the XOR of every byte from "@" up to the byte before it.
//
// The tunnel server first takes an HTTP-style login: a GET line, then a block with the account
// name and the encoded password, answered by a line ending "OK-1". The password is a setting
// (value "Password" of application "Super PLC M", empty unless set); the option text's third
// field replaces it for the port. It is never shown in the code view nor written in any text.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "common/system/registry_settings.h"
#include "drivers/framework/driver.h"
#include "platform/utf.h"

namespace {

constexpr int32_t kTextSize = 160;  // account name and password: at most 159 characters each
constexpr int32_t kReceiveLimit = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kReadReplyMin = 9, kWriteReplyMin = 7;
// A read's reply of 11 + 4 characters per word must fit the receive area.
constexpr int32_t kMaxReadWords = (kReceiveLimit - 11) / 4;

struct PortState {
    bool loggedIn = false;  // set by the first login that succeeded, kept for the port's life
    bool tunnelOn = false;
    char account[kTextSize] = "quorix";
    char password[kTextSize] = "";
    uint16_t currentWord = 0;  // the word read back before a bit write
};

// ---- Devices ------------------------------------------------------------------------------------

struct Device {
    const char* name;
    int32_t offset;     // added to the address sent
    int32_t writeLow;   // the word addresses a write may name
    int32_t writeHigh;
    const char* rangeText;
    bool dataMemory;    // RD / WD
};

constexpr const char* kRange15 = "Write Data Address Input Range Error. Address Input Range = 0 ~ 15.";
constexpr const char* kRange63 = "Write Data Address Input Range Error. Address Input Range = 0 ~ 63.";
constexpr const char* kRange3 = "Write Data Address Input Range Error. Address Input Range = 0 ~ 3.";

constexpr Device kDevices[] = {
    {"DI", 0, 0, 15, kRange15, false},
    {"DO", 16, 0, 15, kRange15, false},
    {"RELAY", 64, 0, 63, kRange63, false},
    {"TIMER", 32, 0, 15, kRange15, false},
    {"COUNTER", 48, 0, 15, kRange15, false},
    {"PTIMER", 128, 0, 63, kRange63, false},
    {"PCOUNTER", 256, 0, 63, kRange63, false},
    {"CLOCK", 512, 0, 3, kRange3, false},
    {"DATE", 516, 0, 3, kRange3, false},
    {"DM", 0, 1, 4000, "Write Data Memory Address Input Range Error. Address Input Range = 1 ~ 4000.", true},
};
constexpr int32_t kDataMemory = 9;

// The leading characters of the text name the device, letter case aside, in table order.
constexpr drv::Keyword kDeviceKeywords[] = {
    {"DI", 0}, {"DO", 1}, {"RELAY", 2}, {"TIMER", 3}, {"COUNTER", 4},
    {"PTIMER", 5}, {"PCOUNTER", 6}, {"CLOCK", 7}, {"DATE", 8}, {"DM", 9},
};
constexpr drv::KeywordTable kDeviceTable(kDeviceKeywords, drv::KeywordCase::IgnoreCase);

const char* ReadCommand(const Device& d) { return d.dataMemory ? "RD" : "RR"; }
const char* WriteCommand(const Device& d) { return d.dataMemory ? "WD" : "WR"; }

// A type text that names no device reads the data memory.
const Device& ReadDevice(const char* text) { return kDevices[kDeviceTable.Lookup(text, kDataMemory)]; }

// ---- Options and the password setting -----------------------------------------------------------

void ReadPasswordSetting(char (&out)[kTextSize]) {
    char16_t text[kTextSize] = {};
    RegGetString(u"Super PLC M", nullptr, u"Password", u"", text, kTextSize);
    std::snprintf(out, sizeof out, "%s", plat::Utf16ToUtf8(text).c_str());
}

// 1. 1 turns the tunnel login on; 2. the account name; 3. the password. A field that is not
// there keeps what the port had; an empty one empties it.
void ReadOptions(LOCAL_PORT_STRUCT* port, PortState& st) {
    const auto option = drv::OptionText(port);
    if (option.empty()) return;
    CommaBlockString fields(option.c_str());
    int32_t tunnel = 0;
    fields.GetInt(tunnel);
    st.tunnelOn = tunnel == 1;
    if (!fields.IsEnd()) fields.GetToken(st.account, kTextSize);
    if (!fields.IsEnd()) fields.GetToken(st.password, kTextSize);
}

// ---- The tunnel login ---------------------------------------------------------------------------

// The password goes out as three characters for each of its own, one per pass, each taken from a
// substitution table of the 95 printable characters (the installation's tunnel server holds the
// same table and rules). For a character at position i whose table index is k (its code - 20h;
// a character outside the printable range takes its code mod 95):
//   pass 1: table[(k + 7) mod 95]
//   pass 2: table[(k + 53 + 3i) mod 95]
//   pass 3: table[(94 - k + 29) mod 95]
// The table is made of four parts of 15, 16, 32 and 32 characters.
constexpr char kLoginTable[] =
    "5q0lxks\\bR\"{7n)"
    "c]E4i6YV1$WC2A.h"
    "_8gtf;B<:oG+L?-!ja@NyvK`M~%IP}H/"
    ",3S(#Zemw|T 'dpruJ*=^XzD>U&F9Q[O";
static_assert(sizeof kLoginTable == 96, "the login table holds the 95 printable characters");

int32_t TableIndex(char c) {
    const auto u = static_cast<uint8_t>(c);
    return (u >= 0x20 && u <= 0x7E) ? u - 0x20 : u % 95;
}

int32_t EncodePassword(const char* password, char* out) {
    const int32_t n = static_cast<int32_t>(std::strlen(password));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = TableIndex(password[i]);
        out[i] = kLoginTable[(k + 7) % 95];
        out[n + i] = kLoginTable[(k + 53 + 3 * i) % 95];
        out[2 * n + i] = kLoginTable[(94 - k + 29) % 95];
    }
    return 3 * n;
}

// The server's answer: lines until one ends "OK-1" CR LF (letters in either case); the lines
// before it stay in the receive area, so a server that never says it ends at the receive limit.
drv::ByteVerdict LoginAnswered(const uint8_t* a, int32_t n, void*) {
    const bool ok = n >= 6 && a[n - 2] == '\r' && a[n - 1] == '\n' &&
                    strncasecmp(reinterpret_cast<const char*>(a + n - 6), "OK-1", 4) == 0;
    return ok ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kLoginRule{.capacity = kReceiveLimit, .onByte = {LoginAnswered, nullptr}};

int32_t TunnelLogin(LOCAL_PORT_STRUCT* port, const PortState& st) {
    static constexpr char kGet[] = "GET /TLcomm HTTP/1.0\n\r\n";
    CallPlcDeviceWriteContinue(&port->device, kGet, sizeof kGet - 1);

    char block[kTextSize + 2 + 3 * kTextSize + 2];
    int32_t n = 0;
    const int32_t accountLength = static_cast<int32_t>(std::strlen(st.account));
    std::memcpy(block, st.account, static_cast<size_t>(accountLength));
    n = accountLength;
    block[n++] = '\r';
    block[n++] = '\n';
    int32_t encoded = 0;
    if (accountLength > 0 && st.password[0] != '\0') encoded = EncodePassword(st.password, block + n);
    drv::HideInCodeView(port, n, encoded);
    n += encoded;
    block[n++] = '\r';
    block[n++] = '\n';
    CallPlcDeviceWriteContinue(&port->device, block, n);
    CallDisplaySendCodeNextLine(port->portNumber);

    // The answer is complete only by the hook: the length the collector waits for lies past the area.
    const int32_t r = drv::AwaitReply(port, kLoginRule, drv::PortReply(port), {.minLength = kReceiveLimit + 1});
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

int32_t LoginIfDue(LOCAL_PORT_STRUCT* port, PortState& st) {
    if (!st.tunnelOn || st.loggedIn) return PROTOCOL_OK;
    const int32_t r = TunnelLogin(port, st);
    if (r == PROTOCOL_OK) st.loggedIn = true;
    return r;
}

// ---- Frames -------------------------------------------------------------------------------------

// A reply starts with "@" (a lone other first byte is dropped) and ends with CR.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte('@'), .end = drv::EndRule::Terminator('\r'),
                                    .capacity = kReceiveLimit};

// The station goes out in two decimal digits: one outside 0 to 99 would name another controller.
int32_t CheckStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    return (station < 0 || station > 99) ? drv::RefuseStationNumber(port, station, 99) : PROTOCOL_OK;
}

// A request's length, or minus the refusal (an address past its four digits).
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, int32_t station, const char* command, int32_t address,
                     uint16_t data) {
    if (address < 0 || address > 9999) return -drv::RefuseTooLong(port, "Address", address, 9999);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte('@').Decimal(station, 2).Text(command).Decimal(address, 4).Hex(data, 4).Xor8Hex(0).Text("*\r\n");
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorMessage(port, text);
    return PROTOCOL_REPLY_REJECTED;
}

// The checks of a complete reply in their order; words: the words it must carry. 1 or 2007.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, int32_t station, const char* command, int32_t words) {
    const char* a = port->replyBuffer;
    const int32_t n = port->receivedCount;
    if (n < 7) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= 7, Received Size = %d", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (strncasecmp(a + 3, "ER", 2) == 0) return Refuse(port, "Super PLC Returned ER Packet. Check Read Size or Address...");
    const auto received = static_cast<int32_t>(drv::ParseLongField(a + 1, 2));
    if (received != station) {
        SetProtocolErrorText(port, "Received Data Station Error. Need Station = %02d, Received Station = %02d", station,
                             received);
        return PROTOCOL_REPLY_REJECTED;
    }
    const unsigned need = drv::XorRange(a, 0, n - 4), got = HexToByte(a + n - 4);
    if (need != got) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", need, got);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[n - 2] != '*') {
        SetProtocolErrorText(port, "Received Data End Code Error. Need End = *, Received End Code = %c(%02Xh)", a[n - 2],
                             static_cast<unsigned>(static_cast<uint8_t>(a[n - 2])));
        return PROTOCOL_REPLY_REJECTED;
    }
    if (std::strncmp(a + 3, command, 2) != 0) {
        SetProtocolErrorText(port, "Received Data Command Error. Need Station = %c%c, Received Station = %c%c",
                             command[0], command[1], a[3], a[4]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[5] == '0' && a[6] == '0') {
        if (n != 11 + 4 * words) {
            SetProtocolErrorText(port, "Received Data Size Error. Need Size = %d, Received Size = %d", 11 + 4 * words, n);
            return PROTOCOL_REPLY_REJECTED;
        }
        return PROTOCOL_OK;
    }
    static const drv::CodeText kEndCodes[] = {
        {0x01, "Super Plc Returned Error Code-%02X (Run중에는 사용 불가)", nullptr},
        {0x13, "Super Plc Returned Error Code-%02X (checksum error)", nullptr},
    };
    static const drv::CodeText kOther{0, "Super Plc Returned Error Code-%02X", nullptr};
    const unsigned code = HexToByte(a + 5);
    SetProtocolErrorText(port, drv::CodeTextFor(kEndCodes, static_cast<int32_t>(code), kOther), code);
    return PROTOCOL_REPLY_REJECTED;
}

// ---- Writes -------------------------------------------------------------------------------------

// Sends the request in the transmit area (the tunnel login first when due, the input emptied
// before the frame) and waits in the call for its reply; then the reply checks.
int32_t WriteExchange(LOCAL_PORT_STRUCT* port, PortState& st, int32_t length, int32_t minLength, int32_t station,
                      const char* command, int32_t words) {
    if (length < 0) return -length;
    int32_t r = LoginIfDue(port, st);
    if (r != PROTOCOL_OK) return r;
    r = drv::Exchange(port, port->requestFrame, length, kReplyRule, drv::PortReply(port),
                      {.clearInputFirst = true, .minLength = minLength});
    return r == drv::kFrameComplete ? CheckReply(port, station, command, words) : r;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                         bool bitMode) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kDeviceTable.Lookup(extra1);
    if (code < 0) {
        return Refuse(port, "Write Device Input Error. \nDevice = DM, DI, DO, TIMER, COUNTER, RELAY, PTIMER, "
                            "PCOUNTER, CLOCK, DATE.");
    }
    const Device& d = kDevices[code];
    // The word the operator typed is the address's hexadecimal digits read as decimal (0250h is
    // word 250); a letter among them names no word, so it is refused rather than cut at the letter.
    const auto raw = static_cast<uint32_t>(bitMode ? address / 16 : address);
    int32_t word = 0;
    if (!drv::HexDigitsAsDecimal(raw, word)) return drv::RefuseNotDecimalAddress(port, raw);
    if (word < d.writeLow || word > d.writeHigh) return Refuse(port, d.rangeText);

    uint16_t data = value;
    if (bitMode) {
        if (station < 1 || station > 99) {
            SetProtocolErrorText(port, "Write Bit Station Input Error. Station = 1 ~ 99, Input Station = %d", station);
            return PROTOCOL_REPLY_REJECTED;
        }
        const char* read = ReadCommand(d);
        int32_t r = WriteExchange(port, *st, BuildRequest(port, station, read, word + d.offset, 1), kReadReplyMin,
                                  station, read, 1);
        if (r != PROTOCOL_OK) return r;
        st->currentWord = HexToWord(port->replyBuffer + 7);
        const auto mask = static_cast<uint16_t>(1u << (address % 16));
        data = value != 0 ? static_cast<uint16_t>(st->currentWord | mask)
                          : static_cast<uint16_t>(st->currentWord & ~mask);
    } else if (int32_t r = CheckStation(port, station); r != PROTOCOL_OK) {
        return r;
    }
    const char* command = WriteCommand(d);
    return WriteExchange(port, *st, BuildRequest(port, station, command, word + d.offset, data), kWriteReplyMin,
                         station, command, 0);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Super PLC M Series Host Link"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ReadPasswordSetting(st->password);
    ReadOptions(port, *st);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const Device& d = ReadDevice(drv::TypeText(m).c_str());
    if (!port->readPending) {
        if (int32_t r = CheckStation(port, m->station); r != PROTOCOL_OK) return r;
        if (m->readSize > kMaxReadWords) return drv::RefuseTooLong(port, "Read Size", m->readSize, kMaxReadWords);
        const int32_t address = d.dataMemory && m->startAddress == 0 ? 1 : m->startAddress + d.offset;
        const int32_t length = BuildRequest(port, m->station, ReadCommand(d), address, m->readSize);
        if (length < 0) return -length;
        CallPlcDeviceClear(&port->device);
        if (int32_t r = LoginIfDue(port, *st); r != PROTOCOL_OK) return r;
        return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), kReadReplyMin);
    }
    int32_t r = drv::CollectReply(port, kReplyRule, drv::PortReply(port));
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, m->station, ReadCommand(d), m->readSize);
    if (r != PROTOCOL_OK) return r;
    for (int32_t i = 0; i < m->readSize; ++i) {
        PokeValueFromInt64(port, m, m->bufferAddress + i, HexToWord(port->replyBuffer + 7 + 4 * i));
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    // The word is the value's low 16 bits, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, station, address, drv::WrapToU16(value), extra1, false);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, station, address, value, extra1, true);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Device,", "Read Start,", "buf address,",
                                            "read size(Super PLC M Series Host Link)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
