// KEYENCE LS-3002/3004 laser scan micrometer controller: one-character requests and commands (a
// set value follows as a short decimal text and CR); answers are 7-bit ASCII text ended by CR:
// PASS, ERROR or measured values. A read sends M (one value) or H (a record of five fields with
// the markers S, U and L); writes send the controller's one-letter commands, S, U and L followed
// by their set value once the controller has answered PASS.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kCr = 0x0D;

struct PortState {};

// An answer ends with CR once two bytes are in; bit 7 of every byte is no part of the character.
drv::ByteVerdict EndsWithCr(const uint8_t* area, int32_t count, void*) {
    return count >= 2 && (area[count - 1] & 0x7F) == kCr ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Terminator(kCr), .onByte = {EndsWithCr, nullptr}};

// The answer as 7-bit text, its CR included.
struct Answer {
    char text[LOCAL_PORT_REPLY_BUFFER + 1] = {};
    int32_t length = 0;
};
void TakeAnswer(const drv::ReplyState& reply, Answer& a) {
    a.length = std::min<int32_t>(*reply.count, LOCAL_PORT_REPLY_BUFFER);
    for (int32_t i = 0; i < a.length; ++i) a.text[i] = static_cast<char>(reply.area[i] & 0x7F);
    a.text[a.length] = '\0';
}

enum Kind { kError = 0, kPass = 1, kValues = 2 };
Kind AnswerKind(const Answer& a) {
    if (strncasecmp(a.text, "PASS", 4) == 0) return kPass;
    if (strncasecmp(a.text, "ERROR", 5) == 0) return kError;
    for (int32_t i = 0; i < a.length; ++i) {
        if (std::isdigit(static_cast<unsigned char>(a.text[i])) || a.text[i] == '.') return kValues;
    }
    return kError;
}

// A decimal field of the answer stored as WORD, DWORD and FLOAT; only the characters the answer
// holds (before its CR) are read.
void StoreDecimalField(LOCAL_PORT_STRUCT* port, const Answer& a, int32_t offset, int32_t width, int32_t cell) {
    char field[11] = {};
    const int32_t end = a.length - 1;
    const int32_t n = std::clamp(end - offset, 0, std::min(width, 10));
    if (n > 0) std::memcpy(field, a.text + offset, static_cast<size_t>(n));
    PokeWordDwordFloatFromFloat(port, cell, static_cast<float>(std::strtod(field, nullptr)));
}

bool MarkerAt(const Answer& a, int32_t offset, char marker) {
    return offset < a.length - 1 && std::toupper(static_cast<unsigned char>(a.text[offset])) == marker;
}

int MeasurementItemCode(const Answer& a) {
    static const char* const kItems[] = {" DIA", "EDG1", "EDG2", " GAP", "CAL1", "CAL2"};
    if (a.length - 1 < 7) return 0;
    for (int i = 0; i < 6; ++i) {
        if (strncasecmp(a.text + 3, kItems[i], 4) == 0) return i + 1;
    }
    return 0;
}

int32_t ParseMeasurementAnswer(LOCAL_PORT_STRUCT* port, const Answer& a, char letter, int32_t cell) {
    const Kind kind = AnswerKind(a);
    if (kind == kError) return PROTOCOL_CODE_BAD;
    if (kind == kPass) return PROTOCOL_OK;
    if (letter == 'M') {
        int32_t width = (a.length - 1) % 256;
        if (width == 0) width = 1;
        StoreDecimalField(port, a, 0, std::min(width, 10), cell);
        return PROTOCOL_OK;
    }
    // The record by position; fields stored before a missing marker stay stored.
    StoreDecimalField(port, a, 0, 3, cell);
    PokeWordDwordFloatFromFloat(port, cell + 1, static_cast<float>(MeasurementItemCode(a)));
    if (!MarkerAt(a, 7, 'S')) return PROTOCOL_CODE_BAD;
    StoreDecimalField(port, a, 8, 5, cell + 2);
    if (!MarkerAt(a, 13, 'U')) return PROTOCOL_CODE_BAD;
    StoreDecimalField(port, a, 14, 4, cell + 3);
    if (!MarkerAt(a, 18, 'L')) return PROTOCOL_CODE_BAD;
    StoreDecimalField(port, a, 19, 4, cell + 4);
    return PROTOCOL_OK;
}

char ReadLetter(const SCAN_METHOD_STRUCT* m) { return (m->typeText[0] == 'H' || m->typeText[0] == 'h') ? 'H' : 'M'; }

// Sends the bytes and waits within the call for the answer against the write time-out.
int32_t Transact(LOCAL_PORT_STRUCT* port, const char* bytes, int32_t length, Answer& a) {
    std::memcpy(port->requestFrame, bytes, static_cast<size_t>(length));
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kAnswerRule, reply, {.minLength = 2});
    if (r != drv::kFrameComplete) return r;
    TakeAnswer(reply, a);
    return drv::kFrameComplete;
}

int32_t SetValueTransaction(LOCAL_PORT_STRUCT* port, char letter, double value) {
    char text[16];
    const int32_t v = drv::WrapToI32(value);
    if (letter == 'S') {
        std::snprintf(text, sizeof text, "%5d\r", v % 100000);
    } else {
        std::snprintf(text, sizeof text, "%4d\r", static_cast<uint16_t>(v) % 10000);
    }
    Answer a;
    const int32_t r = Transact(port, text, static_cast<int32_t>(std::strlen(text)), a);
    if (r != drv::kFrameComplete) return r;
    return AnswerKind(a) == kPass ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1, double value) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    char command = 0;
    if (strncasecmp(text, "SAMPLE", 6) == 0) {
        // The range holds for the value as written: its low 16 bits would pass 65539 as 3.
        const int64_t n = drv::TruncToInt64(value);
        if (n < 1 || n > 7) {
            SetProtocolErrorText(port, "Sample Write Data Range Error. Data Range = 1 ~ 7. (8 ~ 512 Count)");
            return PROTOCOL_DRIVER_ERROR;
        }
        command = static_cast<char>('0' + n);
    } else if (strncasecmp(text, "MANUAL", 6) == 0) {
        command = 'Q';
    } else if (text[0] != '\0' && std::strchr("BDEFGSULHM", std::toupper(static_cast<unsigned char>(text[0])))) {
        command = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    } else {
        SetProtocolErrorText(port, "Write Command Error. Command = B, D, E, F, G, H, M, S, U, L, SAMPLE, MANUAL.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // S, U and L go on to send the value's digits; one that is no number has none (it went out as
    // 0), so not even the letter is sent.
    if ((command == 'S' || command == 'U' || command == 'L') && !std::isfinite(value)) {
        return drv::RefuseNonFiniteValue(port, value);
    }
    // Only H and M store their answer, from the cell after the write address's decimal digits;
    // an address with a digit A-F names no cell, and one whose next cell passes 65535 no 16-bit
    // cell (cut, it would store at another). The other commands do not use the address.
    int32_t cell = 0;
    if (command == 'H' || command == 'M') {
        if (int32_t r = drv::TypedWriteAddress(port, address, 0xFFFE, cell); r != PROTOCOL_OK) return r;
    }
    Answer a;
    const int32_t r = Transact(port, &command, 1, a);
    if (r != drv::kFrameComplete) return r;
    const Kind kind = AnswerKind(a);
    if (kind == kError) return PROTOCOL_CODE_BAD;
    if (command == 'S' || command == 'U' || command == 'L') {
        return kind == kPass ? SetValueTransaction(port, command, value) : PROTOCOL_OK;
    }
    if ((command == 'H' || command == 'M') && kind == kValues) ParseMeasurementAnswer(port, a, command, cell + 1);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "KEYENCE LS-3002/3004"); }

// The driver has no options; a given option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const char letter = ReadLetter(m);
    if (!port->readPending) {
        port->requestFrame[0] = static_cast<uint8_t>(letter);
        return drv::StartRead(port, port->requestFrame, 1, reply, 2);
    }
    const int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r != drv::kFrameComplete) return r;
    Answer a;
    TakeAnswer(reply, a);
    return ParseMeasurementAnswer(port, a, letter, m->bufferAddress);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, address, extra1, value != 0 ? 1.0 : 0.0);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, address, extra1, value);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,           type,      address,   buf address,   read size (Keyence LS-3002/3004)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
