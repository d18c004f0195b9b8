// DONGA Hitech RPPS power supply controller: settings kept in ten steps (0 to 9), an ASCII
// protocol of STX, a four-digit station, a command letter, data, the 8-bit sum of everything
// after STX in two hexadecimal digits, and ETX.
//
//   status read     STX station(4) 'A' sum ETX                                  9 bytes
//   setting read    STX station(4) 'R' step(4) sum ETX                          13 bytes
//   STATUS write    STX station(4) 'S' status word(4 hex) sum ETX               13 bytes
//   SET write       STX station(4) 'W' step(4) wide(6) nine fields(4 each) sum ETX   55 bytes
//   answer          STX station(4) code or data sum(2) ETX; NAK 15h, SET acknowledged by ACK
//
// A write reads the current status or step first, so its frame carries the whole status word or
// the whole step with only the addressed part changed.
#include <strings.h>

#include <cmath>

#include "drivers/energy/common/method_rows.h"
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15;
constexpr int32_t kShortestAnswer = 9;
// A status answer carries its fields up to byte 43, a setting answer up to byte 51; then the sum
// and ETX.
constexpr int32_t kStatusAnswer = 47, kSettingAnswer = 55;

enum Code : int32_t { kStatusRead = 0, kSettingRead = 1, kStatusWrite = 2, kSetWrite = 3, kUnknownWrite = 4 };

struct PortState {
    int32_t commandCode = kStatusRead;
    uint16_t statusWord = 0;
    uint32_t stepWideField = 0;
    uint32_t stepFields[9] = {};
};

constexpr drv::FrameRule kAnswerRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Terminator(kEtx)};
// The write's own answer is taken at 9 bytes, ETX or not.
constexpr drv::FrameRule kWriteAnswerRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::Fixed()};

constexpr drv::Keyword kWriteKeywords[] = {{"STATUS", kStatusWrite}, {"SET", kSetWrite}};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

bool IsSettingRead(const char* typeText) { return strncasecmp(typeText, "SET", 3) == 0; }

// The frames carry the station, the step and the setting fields in fixed decimal widths; a number
// that needs more digits would name another station or set another value, so the frame fails
// and the request is refused unsent.
int32_t Finish(drv::FrameWriter& f) { return f.Sum8Hex(1).RawByte(kEtx).LengthOr(PROTOCOL_SIZE_TOO_BIG); }

int32_t BuildReadRequest(uint8_t* frame, int32_t station, int32_t code, int32_t step) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Decimal(station, 4);
    if (code == kSettingRead) {
        f.RawByte('R').Decimal(step, 4);
    } else {
        f.RawByte('A');
    }
    return Finish(f);
}

int32_t BuildWriteRequest(uint8_t* frame, const PortState& st, int32_t station, int32_t step) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Decimal(station, 4);
    if (st.commandCode == kStatusWrite) {
        f.RawByte('S').Hex(st.statusWord, 4);
    } else {
        f.RawByte('W').Decimal(step, 4).Decimal(st.stepWideField, 6);
        for (uint32_t field : st.stepFields) f.Decimal(field, 4);
    }
    return Finish(f);
}

int32_t RefuseStation(LOCAL_PORT_STRUCT* port, int32_t station) {
    return drv::RefuseTooLong(port, "Station", station, 9999);
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n, int32_t station,
                        int32_t step) {
    const auto received = static_cast<int32_t>(drv::ParseLongField(reinterpret_cast<const char*>(a + 1), 4));
    if (received != station) {
        SetProtocolErrorText(port, "Received Station Error. Need Station = %02d, Received station = %02d", station,
                             received);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t need = drv::Checksum8Range(a, 1, n - 3);
    const uint8_t bcc = HexToByte(reinterpret_cast<const char*>(a + n - 3));
    if (bcc != need) {
        SetProtocolErrorText(port, "Received BCC Code Error. Need BCC = %02X, Received BCC = %02X", need, bcc);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n == kShortestAnswer && a[5] == kNak) {
        SetProtocolErrorText(port, "Velto RRPS Controller Send NAK Code. (%02X)", a[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    // A read answer holds its fields at fixed places; one too short for them is refused rather
    // than read past its bytes.
    const int32_t fieldsEnd = st.commandCode == kStatusRead ? kStatusAnswer
                              : st.commandCode == kSettingRead ? kSettingAnswer
                                                               : 0;
    if (n < fieldsEnd) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= %d", n, fieldsEnd);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st.commandCode == kSettingRead) {
        const auto readStep = static_cast<int32_t>(drv::ParseLongField(reinterpret_cast<const char*>(a + 6), 4));
        if (readStep != step) {
            SetProtocolErrorText(port, "Received Step No. Error. Need Step No. = %02d, Received Step No. = %02d", step,
                                 readStep);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    if (st.commandCode == kSetWrite && a[5] != kAck) {
        SetProtocolErrorText(port, "Write Setting Data Receive Code Error.\nNeed Code = ACK(06h), Received Code = %02Xh", a[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

uint32_t Field(const uint8_t* a, int position, int width) {
    return static_cast<uint32_t>(drv::ParseLongField(reinterpret_cast<const char*>(a + position), width));
}

void StoreReplyValues(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t cell) {
    if (st.commandCode == kSettingRead) {
        PokeWordDwordFloatFromDword(port, cell, Field(a, 10, 6));
        for (int i = 0; i < 9; ++i) PokeWordDwordFloatFromDword(port, cell + 1 + i, Field(a, 16 + 4 * i, 4));
        return;
    }
    struct At {
        uint8_t position, width;
    };
    static constexpr At kStatusFields[] = {{6, 1},  {7, 1},  {8, 1},  {9, 1},  {10, 4}, {14, 6},
                                           {20, 4}, {24, 4}, {28, 4}, {32, 4}, {36, 8}};
    for (const At& f : kStatusFields) PokeWordDwordFloatFromDword(port, cell++, Field(a, f.position, f.width));
}

// Status addresses: the bit each one sets or clears; 10 is the field of bits 4-7.
int StatusBit(int32_t address) {
    switch (address) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 30: return 12;
        case 31: return 13;
        default: return -1;
    }
}

// Bits 4-7 take the value as written when it is 0 to 9; any other leaves the word as it was, also
// 4294967301 and -4294967291, whose low 32 bits would pass as 5. A bit is set by a value whose low
// 32 bits are not 0.
uint16_t ChangeStatus(uint16_t word, int32_t address, int64_t written) {
    if (address == 10) {
        return written >= 0 && written <= 9 ? static_cast<uint16_t>((word & ~0x00F0u) | (written << 4)) : word;
    }
    const auto mask = static_cast<uint16_t>(1u << StatusBit(address));
    const bool on = static_cast<uint32_t>(written) != 0;
    return on ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t step) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t code = kWriteTable.Lookup(extra1, kUnknownWrite);
    if (code == kUnknownWrite) {
        SetProtocolErrorText(port, "Write Command Input Error. Write Command = STATUS or SET");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (code == kStatusWrite && address != 10 && StatusBit(address) < 0) {
        SetProtocolErrorText(port, "Write Status Address Input Error. Address = 0, 1, 2, 10, 30, 31");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (code == kSetWrite && (address < 0 || address > 9)) {
        SetProtocolErrorText(port, "Write Setting Data Address Input Error. Address = 0 ~ 9");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (code == kSetWrite && step > 9) {
        SetProtocolErrorText(port, "Write Setting Data Step No. Input Error. Step No. = 0 ~ 9");
        return PROTOCOL_REPLY_REJECTED;
    }
    // A setting value and the field of bits 4-7 are integers, which NaN and the infinities are not:
    // refused before the status or step is read. A status bit only asks whether the value is 0.
    const bool integerField = code == kSetWrite || (code == kStatusWrite && address == 10);
    if (integerField && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    // A setting value that its field cannot carry would set another value: refused unsent. It is
    // held to the field as written, as its low 32 bits would pass 4294967297 as 000001.
    const int64_t written = drv::TruncToInt64(value);
    const uint32_t v = static_cast<uint32_t>(written);
    const int64_t fieldLimit = address == 0 ? 999999 : 9999;
    if (code == kSetWrite && (written < 0 || written > fieldLimit)) {
        return drv::RefuseTooLong(port, "Setting Value", written, fieldLimit);
    }

    // The current status or step, read within the call under the read time-out.
    st->commandCode = code == kSetWrite ? kSettingRead : kStatusRead;
    int32_t length = BuildReadRequest(port->requestFrame, station, st->commandCode, step);
    if (length < 0) return RefuseStation(port, station);
    const drv::ReplyState reply = drv::PortReply(port);
    int32_t r = drv::Exchange(port, port->requestFrame, length, kAnswerRule, reply,
                              {.clearInputFirst = true, .minLength = kShortestAnswer, .timeoutSec = port->readTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, *st, reply.area, *reply.count, station, step);
    if (r != PROTOCOL_OK) return r;

    st->commandCode = code;
    if (code == kStatusWrite) {
        st->statusWord = HexToWord(reinterpret_cast<const char*>(reply.area + 6));
        st->statusWord = ChangeStatus(st->statusWord, address, written);
    } else {
        st->stepWideField = Field(reply.area, 10, 6);
        for (int i = 0; i < 9; ++i) st->stepFields[i] = Field(reply.area, 16 + 4 * i, 4);
        if (address == 0) {
            st->stepWideField = v;
        } else {
            st->stepFields[address - 1] = v;
        }
    }
    length = BuildWriteRequest(port->requestFrame, *st, station, step);
    if (length < 0) return RefuseStation(port, station);
    r = drv::Exchange(port, port->requestFrame, length, kWriteAnswerRule, reply,
                      {.clearInputFirst = true, .minLength = kShortestAnswer});
    if (r != drv::kFrameComplete) return r;
    return CheckReplyFrame(port, *st, reply.area, *reply.count, station, step);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DONGA Hitech Velto RPPS"); }

// The option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    // The step is the start address's low byte (258 reads step 2); the answer's step is held
    // against that byte.
    const int32_t step = static_cast<uint8_t>(method->startAddress);
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandCode = IsSettingRead(drv::TypeText(method).c_str()) ? kSettingRead : kStatusRead;
        const int32_t length = BuildReadRequest(port->requestFrame, method->station, st->commandCode, step);
        if (length < 0) return RefuseStation(port, method->station);
        return drv::StartRead(port, port->requestFrame, length, reply, kShortestAnswer, true);
    }
    int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, *st, reply.area, *reply.count, method->station, step);
    if (r != PROTOCOL_OK) return r;
    StoreReplyValues(port, *st, reply.area, method->bufferAddress);
    return PROTOCOL_OK;
}

// The tag's hexadecimal digits are the decimal address (0010h is address 10); a tag whose digits
// hold A-F is refused unsent rather than read up to its letter (001Ah would have been bit 1).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction,
                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 drv::AddressForm::HexDigitsAsDecimal);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Step Number,", "buf address,",
                                            "read size(DONGA Hitech Velto RPPS)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawMethodCells(dc, x, y, method);
}
