// CORELEX PAN controller: a byte link, not text. A frame is a preamble, AAh, the payload with
// every byte sent as two code symbols (one per nibble, high first) and FAh. The 16 symbols differ
// pairwise in at least four bits, so a symbol with one wrong bit still decodes; none is AAh or
// FAh. Requests carry ID, command and the CRC-16/ARC of the two (high byte first); answers decode
// to AAh, ID, 50h, the value (high first), ..., the CRC of the bytes from the ID on, FAh.
//
// Reads ask for status (STS), current (CUR), voltage (VOL) or power (POW) of a unit; writes switch
// it on or off, reset it (RESET, RST) or fetch one of those values into a WORD cell.
#include <strings.h>

#include <array>
#include <cstring>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 0xAA, kEnd = 0xFA, kAnswerMark = 0x50;
constexpr uint8_t kOn = 1, kOff = 2, kStatus = 3, kReset = 7;
constexpr int32_t kRequestLength = 16;
// AAh, ID, 50h, the value's two bytes, the CRC's two bytes, FAh.
constexpr int32_t kShortestAnswer = 8;

constexpr uint8_t kSymbols[16] = {0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F,
                                  0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA};
constexpr uint8_t kInvalid = 0xFF;

// Received byte -> nibble: the symbol at most one bit away, else invalid.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        t[b] = kInvalid;
        for (uint8_t n = 0; n < 16; ++n) {
            const unsigned diff = static_cast<unsigned>(b ^ kSymbols[n]);
            if ((diff & (diff - 1)) == 0) t[b] = n;  // 0 or one bit
        }
    }
    return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// The answer from its AAh to its FAh. Bytes before the AAh are held (a line of noise without one
// fills the receive area) until the AAh arrives and takes the first place.
drv::ByteVerdict StartAtFirstAa(const uint8_t* area, int32_t count, void*) {
    if (count > 1 && area[0] != kStart && area[count - 1] == kStart) return drv::ByteVerdict::DropLeading(count - 1);
    return drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::StartAndEnd(kStart, kEnd),
                                     .onByte = {StartAtFirstAa, nullptr}};

struct PortState {};

int32_t BuildRequest(uint8_t* frame, uint8_t id, uint8_t command) {
    const uint8_t payload[2] = {id, command};
    const uint16_t crc = Crc16Arc(payload, 2);
    const uint8_t bytes[4] = {id, command, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    int32_t n = 0;
    for (int i = 0; i < 5; ++i) frame[n++] = 0xFF;
    frame[n++] = kStart;
    for (uint8_t b : bytes) {
        frame[n++] = kSymbols[b >> 4];
        frame[n++] = kSymbols[b & 0x0F];
    }
    frame[n++] = kEnd;
    frame[n++] = 0xFF;
    return n;
}

// Decodes and checks the answer; the value on success, -1 for any fault (no text: the device has
// none). The decoded bytes are shown in the code view on a line of their own.
int32_t DecodePanAnswer(LOCAL_PORT_STRUCT* port, const uint8_t* raw, int32_t count, uint8_t id) {
    uint8_t decoded[LOCAL_PORT_REPLY_BUFFER / 2 + 2];
    int32_t n = 0;
    decoded[n++] = raw[0];
    const int32_t pairs = (count - 2) / 2;
    bool valid = true;
    for (int32_t i = 0; i < pairs; ++i) {
        const uint8_t hi = kDecode[raw[1 + 2 * i]], lo = kDecode[raw[2 + 2 * i]];
        if (hi == kInvalid || lo == kInvalid) {
            valid = false;
            break;
        }
        decoded[n++] = static_cast<uint8_t>(hi << 4 | lo);
    }
    if (valid) decoded[n++] = raw[count - 1];
    for (int32_t i = 0; i < n; ++i) CallDisplayRecvCode(port->portNumber, decoded[i]);
    CallDisplayRecvCodeNextLine(port->portNumber);
    // A shorter answer has no value and CRC to read: refused before either is read.
    if (!valid || n < kShortestAnswer) return -1;
    if (decoded[0] != kStart || decoded[1] != id || decoded[2] != kAnswerMark || decoded[n - 1] != kEnd) return -1;
    const uint16_t crc = Crc16Arc(decoded + 1, n - 4);
    if (decoded[n - 3] != (crc >> 8) || decoded[n - 2] != (crc & 0xFF)) return -1;
    return decoded[3] << 8 | decoded[4];
}

uint8_t PanReadCommand(const char* text) {
    static const char* const kNames[] = {"STS", "CUR", "VOL", "POW"};
    for (uint8_t i = 0; i < 4; ++i) {
        if (strncasecmp(text, kNames[i], 3) == 0) return static_cast<uint8_t>(kStatus + i);
    }
    return kStatus;
}

uint8_t PanWriteCommand(const char* text, double value) {
    if (strncasecmp(text, "RESET", 5) == 0 || strncasecmp(text, "RST", 3) == 0) return kReset;
    static const char* const kNames[] = {"STS", "CUR", "VOL", "POW"};
    for (uint8_t i = 0; i < 4; ++i) {
        if (strncasecmp(text, kNames[i], 3) == 0) return static_cast<uint8_t>(kStatus + i);
    }
    return drv::WrapToU16(value) != 0 ? kOn : kOff;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CORELEX PAN Controller"); }

// The driver has no options; a given option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const uint8_t id = static_cast<uint8_t>(m->station);
    if (!port->readPending) {
        const int32_t length = BuildRequest(port->requestFrame, id, PanReadCommand(drv::TypeText(m).c_str()));
        return drv::StartRead(port, port->requestFrame, length, reply, 2, true);
    }
    const int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r != drv::kFrameComplete) return r;
    const int32_t value = DecodePanAnswer(port, reply.area, *reply.count, id);
    if (value < 0) return PROTOCOL_CODE_BAD;
    PokeValueFromInt64(port, m, m->bufferAddress, value);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const uint8_t id = static_cast<uint8_t>(station);
    const uint8_t command = PanWriteCommand(extra1 ? extra1 : "", value);
    // Only a fetch stores, in the cell the address's digits name; an address with a digit A-F
    // names none, and one past 65535 no 16-bit cell (cut, it would store at another). Switching
    // and reset do not use the address.
    int32_t cell = 0;
    if (command >= kStatus && command != kReset) {
        if (int32_t r = drv::TypedWriteAddress(port, address, 0xFFFF, cell); r != PROTOCOL_OK) return r;
    }
    const int32_t length = BuildRequest(port->requestFrame, id, command);
    if (command == kReset) {
        drv::SendFrame(port, port->requestFrame, length);
        return PROTOCOL_OK;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kAnswerRule, reply, {.minLength = 2});
    if (r != drv::kFrameComplete) return r;
    const int32_t answered = DecodePanAnswer(port, reply.area, *reply.count, id);
    if (answered < 0) return PROTOCOL_CODE_BAD;
    if (command >= kStatus) PokeWord(port, cell, static_cast<uint16_t>(answered));
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* text) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, text);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "     ID,  Read DataType,  Read Address,  Buf Address,  Read Size (CORELEX PAN Controller)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{2, 9, 23, 34, 47}});
}
