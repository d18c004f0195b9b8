// NEW MESL-S lighting controllers on a half-duplex selecting and polling line (stations 1 to
// 99): individual circuits, groups, zones and patterns, monitoring points and dimming levels.
//
// A read selects the station ('0', station + 20h, ENQ), sends a "$" command frame after its ACK,
// polls the station ('0', station + 40h, ENQ) after its EOT, takes the "#" reply up to ETX and
// its XOR check byte, answers ACK and waits for the closing EOT. The reply text is a list of
// '#'-separated records, the block data of an "A0" to "A3" reply first. A write selects the
// station and sends a "$" frame that carries the value. Option "1,P512": point n lives in word
// n / 10, bit n mod 10 (else in word (n - 1) / 16), and EOT frames the exchanges.
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06;
constexpr int kMaxRecords = 32;
constexpr int32_t kTimeRecordBase = 1000;

// The command codes as the frames carry them, by index.
constexpr const char* kCodes[] = {"A0", "A1", "A2", "A3", "A4", "C0", "C1", "C2", "C3", "E0", "X1"};
enum Command : int32_t { kA0 = 0, kA2 = 2, kA3 = 3, kA4 = 4, kC0 = 5, kC3 = 8, kE0 = 9, kX1 = 10, kNone = -1 };

struct PortState {
    bool decadeNumbering = false;
    bool eotFraming = false;
    int16_t readStep = 0;
    int32_t commandIndex = 0;
    uint8_t writeFrame[64] = {};  // kept apart from the selection, which goes first
};

// The first two characters of a text, letter case ignored; kNone when they name no command.
int32_t ParseMeslCommand(const char* text, int32_t last = kX1) {
    for (int32_t i = 0; i <= last; ++i) {
        if (text && strncasecmp(text, kCodes[i], 2) == 0) return i;
    }
    return kNone;
}

int32_t ReadCommandOf(const SCAN_METHOD_STRUCT& m) {
    const int32_t c = ParseMeslCommand(drv::TypeText(&m).c_str(), kE0);
    return c == kNone ? kA0 : c;
}

// Decimal digits of a field; anything else ends the number.
int32_t Decimal(const char* text, int length) { return static_cast<int32_t>(drv::ParseLongField(text, length)); }

// Selection (poll false) or poll of a station, sent after the input is cleared.
void SendSelectOrPoll(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, bool poll) {
    uint8_t* f = port->requestFrame;
    int32_t n = 0;
    if (poll && st.eotFraming) f[n++] = kEot;
    f[n++] = '0';
    f[n++] = static_cast<uint8_t>(station + (poll ? 0x40 : 0x20));
    f[n++] = kEnq;
    drv::StartRead(port, f, n, drv::PortReply(port), 1, true);
}

void SendMeslReadRequest(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte('$').Text(kCodes[st.commandIndex]).Decimal(station % 100, 2).Text("****Q");
    f.RawByte(kEtx).Xor8(1);
    drv::StartRead(port, port->requestFrame, f.Length(), drv::PortReply(port), 1, true);
}

constexpr drv::FrameRule kByteRule{.end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::TerminatorPlusCheck(kEtx, 1)};

int32_t Reject(LOCAL_PORT_STRUCT* port, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t Reject(LOCAL_PORT_STRUCT* port, const char* format, ...) {
    va_list args;
    va_start(args, format);
    SetProtocolErrorTextV(port, format, args);
    va_end(args);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CheckMeslReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station, const uint8_t* rx, int32_t n) {
    if (rx[0] != kStx) return Reject(port, "STX Code Error. Read Code = %02X, Need = 02(STX)", rx[0]);
    if (rx[1] != '#') return Reject(port, "# Code Error. Read Code = %c(%02X), Need = #", rx[1], rx[1]);
    // STX, '#', two command characters, two station digits, ETX and the check byte at least.
    if (n < 8) return Reject(port, "Read Data Size Error. Read Size = %d, Need Size >= 8", n);
    const char* code = kCodes[st.commandIndex];
    if (rx[2] != code[0] || rx[3] != code[1]) {
        return Reject(port, "Read Command Code Error. Read Command = %c%c, Need Command = %c%c", rx[2], rx[3], code[0],
                      code[1]);
    }
    const int32_t read = Decimal(reinterpret_cast<const char*>(rx + 4), 2);
    if (read != station) {
        return Reject(port, "Read Station Error.  Read Station = %02d, Need Station = %02d.", read, station);
    }
    const uint8_t lrc = drv::XorRange(rx, 1, n - 1);
    if (rx[n - 1] != lrc) return Reject(port, "LRC Error. Read LRC = %02X, Need LRC = %02X", rx[n - 1], lrc);
    return PROTOCOL_OK;
}

int HexDigitOrZero(char c) {
    const int d = drv::HexDigitAnyCase(c);
    return d < 0 ? 0 : d;
}

void StoreMeslBlockData(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, const char* text,
                        int32_t command) {
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    int32_t word = m.bufferAddress;
    auto store = [&](uint32_t v) { PokeValueFromInt64(port, &m, static_cast<uint16_t>(word++), v); };
    if (!st.decadeNumbering || command == kA2) {
        for (int32_t i = 0; i < length; i += 4) {
            uint32_t v = 0;
            for (int32_t k = 0; k < 4 && i + k < length; ++k) {
                v |= static_cast<uint32_t>(HexDigitOrZero(text[i + k])) << (4 * k);
            }
            store(v);
        }
        return;
    }
    // Ten points per word, point 0 (bit 0 of word 0) unused: the digits start at bit 1.
    uint32_t bits = 0;
    int filled = 1;
    for (int32_t i = 0; i < length; ++i) {
        bits |= static_cast<uint32_t>(HexDigitOrZero(text[i])) << filled;
        filled += 4;
        if (filled >= 10) {
            store(bits & 0x3FF);
            bits >>= 10;
            filled -= 10;
        }
    }
    store(bits);
}

// The first read method of the station whose type text gives the command.
const SCAN_METHOD_STRUCT* TargetOf(const LOCAL_PORT_STRUCT* port, int32_t station, int32_t command) {
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT& m = port->readMethods[i];
        if (m.station == station && ReadCommandOf(m) == command) return &m;
    }
    return nullptr;
}

void StoreMeslRecord(LOCAL_PORT_STRUCT* port, const PortState& st, const char* record) {
    const int32_t length = static_cast<int32_t>(std::strlen(record));
    if (length < 4) return;
    const int32_t kind = ParseMeslCommand(record);
    if (kind == kNone) return;
    const int32_t station = Decimal(record + 2, 2);
    if (kind == kX1) {
        if (length != 28 || port->readMethodCount <= 0) return;
        static constexpr int kWidths[] = {4, 2, 2, 2, 2, 4, 2, 2, 2, 2};
        const int32_t base = port->readMethods[0].bufferAddress + kTimeRecordBase + station;
        int at = 4;
        for (int i = 0; i < 10; ++i) {
            PokeWord(port, base + i, static_cast<uint16_t>(Decimal(record + at, kWidths[i])));
            at += kWidths[i];
        }
        return;
    }
    const bool shortAlarm = kind == kE0 && length == 5;
    int32_t point = 0;
    if (kind == kE0) {
        point = shortAlarm ? 1 : (length >= 7 ? Decimal(record + 4, 3) : 0);
    } else if (length >= 8) {
        point = Decimal(record + 4, 4);
    }
    if (point < 1 || point > 1024) return;
    const SCAN_METHOD_STRUCT* m = TargetOf(port, station, kind);
    if (!m || m->dataType != DATA_TYPE_WORD) return;

    const int32_t base = m->bufferAddress;
    auto update = [&](int32_t word, uint16_t setMask, uint16_t clearMask) {
        const auto cell = static_cast<uint16_t>(base + word);
        const uint16_t current = PeekWORD(port, cell);
        PokeValueFromInt64(port, m, cell, static_cast<uint16_t>((current & ~clearMask) | setMask));
    };
    const int32_t word = st.decadeNumbering ? point / 10 : (point - 1) / 16;
    const auto bit = static_cast<uint16_t>(1u << (st.decadeNumbering ? point % 10 : (point - 1) % 16));
    if (kind == kA4) {
        if (length == 15) PokeValueFromInt64(port, m, static_cast<uint16_t>(base + point - 1), Decimal(record + 10, 5));
        return;
    }
    if (kind == kE0) {
        if (length != 8 && !shortAlarm) return;
        const char c = record[shortAlarm ? 4 : 7];
        if (c == '?') update(word, bit, 0);
        if (c == '0') update(word, 0, bit);
        return;
    }
    if (length != 9) return;
    const char c = record[8];
    if (kind == kA2) {
        if (point > 384) return;
        const int32_t pairWord = (point - 1) / 8;
        const int p = (point - 1) % 8;
        const auto low = static_cast<uint16_t>(1u << (2 * p)), high = static_cast<uint16_t>(1u << (2 * p + 1));
        if (c == '1') update(pairWord, low, 0);
        if (c == '0') update(pairWord, 0, low);
        if (c == '2') update(pairWord, high, low);
        if (c == '3') update(pairWord, low | high, 0);
        return;
    }
    if (kind >= kC0 && kind <= kC3 && point > 32) return;
    if (c == '1') update(word, bit, 0);
    if (c == '0') update(word, 0, bit);
}

void StoreMeslReply(LOCAL_PORT_STRUCT* port, const PortState& st, const SCAN_METHOD_STRUCT& m, uint8_t* rx, int32_t n) {
    if (n < 9) return;
    rx[n - 2] = 0;  // the ETX ends the text
    const char* text = reinterpret_cast<const char*>(rx);
    char token[300];
    CommaBlockString tokens;
    tokens.SetSeparator('#');
    int records = 0;
    auto storeRecords = [&] {
        while (!tokens.IsEnd() && records < kMaxRecords) {
            tokens.GetToken(token, sizeof token);
            StoreMeslRecord(port, st, token);
            ++records;
        }
    };
    if (st.commandIndex <= kA3) {
        tokens.Set(text + 7);
        tokens.SetSeparator('#');
        char block[300];
        tokens.GetToken(block, sizeof block);
        if (tokens.IsEnd()) return;
        tokens.GetToken(token, sizeof token);
        const bool echo = std::strlen(token) >= 9 && Decimal(token + 2, 2) == m.station &&
                          std::strncmp(token + 4, "****Q", 5) == 0;
        if (echo) {
            StoreMeslBlockData(port, st, m, block, st.commandIndex);
            storeRecords();
            return;
        }
    }
    tokens.Set(text + 2);
    tokens.SetSeparator('#');
    storeRecords();
}

int32_t ReadExchange(LOCAL_PORT_STRUCT* port, PortState& st, const SCAN_METHOD_STRUCT& m) {
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        const int32_t r = drv::CollectReply(port, st.readStep == 2 ? kReplyRule : kByteRule, reply);
        if (r != drv::kFrameComplete) return r;
        uint8_t* rx = reply.area;
        const int32_t n = *reply.count;
        const uint8_t last = rx[n - 1];
        switch (st.readStep) {
            case 0:  // selection sent: EOT, the station is not ready yet; ACK, it is
                if (last == kEot) {
                    drv::ResetReply(reply, 1);
                    continue;
                }
                if (last != kAck) return PROTOCOL_CODE_BAD;
                st.readStep = 1;
                SendMeslReadRequest(port, st, m.station);
                continue;
            case 1:
                if (last != kEot && !(st.eotFraming && last == kAck)) return PROTOCOL_CODE_BAD;
                st.readStep = 2;
                SendSelectOrPoll(port, st, m.station, true);
                continue;
            case 2: {
                const int32_t checked = CheckMeslReply(port, st, m.station, rx, n);
                // The reply is acknowledged whatever its checks found.
                const uint8_t ack = kAck;
                CallPlcDeviceWriteContinue(&port->device, &ack, 1);
                if (checked != PROTOCOL_OK) return checked;
                StoreMeslReply(port, st, m, rx, n);
                CallDisplaySendCodeNextLine(port->portNumber);
                st.readStep = 3;
                drv::ResetReply(reply, 1);
                continue;
            }
            default: return last == kEot ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
        }
    }
}

// Waits inside the call for one byte of the station; kFrameComplete with it in `answer`.
int32_t AwaitByte(LOCAL_PORT_STRUCT* port, uint8_t& answer) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::AwaitReply(port, kByteRule, reply, {.minLength = 1});
    if (r == drv::kFrameComplete) answer = reply.area[0];
    return r;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (station < 1 || station > 99) return Reject(port, "Write Station Range Error. Station Range = 1 ~ 99");
    int32_t point = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), point)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t command = ParseMeslCommand(extra1, kA4);
    const int32_t highest = command == kA2 ? 384 : 1024;
    if (point < 1 || point > highest) return Reject(port, "Write Address Range Error. Address Range = 1 ~ %d", highest);
    // A command that names nothing is refused before the station is selected, so the line is
    // not left with a selected station waiting for a frame.
    if (command == kNone) {
        return Reject(port,
                      "Write Command Error. Command = A0:개별, A1:Group, A2:Zone,Pattern, A3:감시, A4:조광");
    }
    // A4's level goes as four digits: NaN or an infinity has none. The others take the value as
    // on or off.
    if (command == kA4 && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const uint16_t number = drv::WrapToU16(value);
    drv::FrameWriter f(st->writeFrame, sizeof st->writeFrame);
    f.RawByte(kStx).RawByte('$').Text(kCodes[command]).Decimal(station % 100, 2).Decimal(point, 4);
    if (command == kA4) {
        // The level travels in four digits: a larger one would shift the frame.
        if (!f.RawByte('+').Decimal(number, 4).Ok()) return drv::RefuseTooLong(port, "Dimming Value", number, 9999);
    } else if (command == kA2) {
        f.RawByte(static_cast<uint8_t>('0' + (extra2 == 1 ? 2 : 0) + (number != 0 ? 1 : 0)));
    } else {
        f.RawByte(number != 0 ? '1' : '0');
    }
    f.RawByte(kEtx).Xor8(1);
    if (st->eotFraming) f.RawByte(kEot);
    const int32_t length = f.Length();

    // Selection: only an ACK lets the frame follow.
    uint8_t answer = 0;
    SendSelectOrPoll(port, *st, station, false);
    if (AwaitByte(port, answer) != drv::kFrameComplete || answer != kAck) return PROTOCOL_CODE_BAD;
    drv::SendFrame(port, st->writeFrame, length, true);
    const int32_t r = AwaitByte(port, answer);
    if (r != drv::kFrameComplete) return r;
    // The station takes the frame with ACK or EOT; anything else, or silence, is no success.
    if (answer != kAck && answer != kEot) return PROTOCOL_CODE_BAD;
    if (st->eotFraming) {
        const uint8_t eot = kEot;
        CallPlcDeviceWriteContinue(&port->device, &eot, 1);
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MESL-S NEW Toshiba Light"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint8_t numbering = 0;
        fields.GetByte(numbering);
        st->decadeNumbering = numbering == 1;
        char framing[20] = {};
        fields.GetToken(framing, sizeof framing);
        st->eotFraming = strcasecmp(framing, "P512") == 0;
    }
    return 1;
}

// A read still in its exchange is carried to its end (at most three seconds) so the station is
// not left selected or polled.
int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (DriverStateOf<PortState>(port) && port->readPending && port->readMethodCount > 0) {
        SecondTimer limit;
        limit.Start(0);
        while (DriverRead(port, port->currentMethod) == PROTOCOL_PENDING && !limit.IsExpired(3)) plat::SleepMs(1);
    }
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        port->readPending = 1;
        st->readStep = 0;
        if (m->station < 1 || m->station > 99) {
            SetProtocolErrorText(port, "Read Station Range Error. Station Range = 1 ~ 99");
            return PROTOCOL_DRIVER_ERROR;
        }
        st->commandIndex = ReadCommandOf(*m);
        SendSelectOrPoll(port, *st, m->station, false);
        return PROTOCOL_PENDING;
    }
    return ReadExchange(port, *st, *m);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(
        dc, x, y, "station, read data type, address, buf address, read size (NEW MESL-S Toshiba Light Controller)");
}

// The start address is shown in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    if (!method) return;
    SCAN_METHOD_STRUCT shown = *method;
    shown.hexFlags[1] = 0;
    drv::DrawOneLineRow(dc, x, y, &shown, drv::OneLineLayout{{0, 8, 20, 28, 38}});
}
