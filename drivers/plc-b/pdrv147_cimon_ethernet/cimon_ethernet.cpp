// CIMON PLC over Ethernet: bit and word devices, timer/counter points and 32-bit values (double
// words or floats, in either word order) are read; words, double words, floats and bits are
// written.
//
// Every exchange is one binary frame closed by the 16-bit byte sum of all bytes before it:
//   request  "KDT_PLC_M" seq cmd 00 length(2) keyword(2) address(6) count(2) [data] sum(2)
//   reply    "KDT_PLC_S" seq cmd 00 length(2) body sum(2)
// The length counts the body's bytes, from the keyword on. A reply whose command is not the
// request's (or a write's answer other than 'A' with code 0) carries the PLC's error code.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/cimon_devices.h"
#include "drivers/plc-b/common/cimon_method_list.h"

namespace {

constexpr int32_t kHeader = 16;  // the reply's fixed part up to and with its first body word
constexpr int32_t kDataAt = 24;  // where a read reply's values start
constexpr int32_t kFrameBytes = kDataAt + 2;
constexpr int32_t kReceiveLimit = 2048;

struct PortState {
    drv::ReplyBuffer<kReceiveLimit> reply;
    uint8_t frameCounter = 0;
    uint8_t lastSequence = 0;
};

constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::LengthField(kHeader, 12, 2, true, kHeader),
                                    .capacity = kReceiveLimit};

// How a read's values or a write's data are laid out: plain words, or 32-bit values in D
// registers (the address doubled, two words a value).
enum class ValueKind : uint8_t { Words = 0, DwordLowFirst = 1, DwordHighFirst = 2, FloatLowFirst = 3, FloatHighFirst = 4 };

ValueKind ValueKindOf(std::string_view keyword) {
    if (keyword.rfind("DD2", 0) == 0) return ValueKind::DwordHighFirst;
    if (keyword.rfind("DD", 0) == 0) return ValueKind::DwordLowFirst;
    if (keyword.rfind("DF2", 0) == 0) return ValueKind::FloatHighFirst;
    if (keyword.rfind("DF", 0) == 0) return ValueKind::FloatLowFirst;
    return ValueKind::Words;
}

// The 32-bit keywords go out as D.
constexpr cimon::Device kDoubleRegisters{"D", 1, cimon::AddressForm::Word, true};

struct Target {
    const cimon::Device* device = nullptr;
    ValueKind kind = ValueKind::Words;
    bool Wide() const { return kind != ValueKind::Words; }
    bool Points() const { return cimon::IsTimerCounterBit(device->keyword); }
};

// The keyword's device and value kind; a null device for a keyword the PLC does not know.
Target TargetOf(std::string_view keyword) {
    Target t;
    t.kind = ValueKindOf(keyword);
    t.device = t.Wide() ? &kDoubleRegisters : cimon::FindDevice(keyword);
    return t;
}

// A request: the head with the next sequence number, the body the caller writes, its length
// and the sum. Answers the frame's length, or minus the refusal.
template <typename Body>
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, PortState* st, char command, Body body) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    const uint8_t sequence = st->frameCounter % 128;
    f.Text("KDT_PLC_M").RawByte(sequence).RawByte(static_cast<uint8_t>(command)).RawByte(0).Word(0);
    body(f);
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    const int32_t bodyLength = f.Length() - 14;
    port->requestFrame[12] = static_cast<uint8_t>(bodyLength >> 8);
    port->requestFrame[13] = static_cast<uint8_t>(bodyLength);
    f.Word(Checksum16(port->requestFrame, f.Length()));
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    st->lastSequence = sequence;
    ++st->frameCounter;
    return f.Length();
}

// The device's keyword and address: twice the address for the 32-bit values.
drv::FrameWriter& PutTarget(drv::FrameWriter& f, const Target& t, int32_t word, int32_t bit = 0,
                            bool bitFrame = false) {
    cimon::PutKeyword(f, t.device->keyword);
    const int32_t address = t.Wide() ? word * 2 : word;
    return cimon::PutAddress(f, bitFrame ? cimon::AddressForm::WordAndBit : t.device->form, address, bit);
}

// Words, points of ten characters, or 32-bit values of four bytes.
int32_t ValueWidth(const Target& t) { return t.Points() ? 10 : t.Wide() ? 4 : 2; }

// A read of `count` values. The reply must fit the receive area with its 26 bytes of frame
// (1011 words, 505 32-bit values or 202 points): a longer read is refused unsent with the
// result the full area would give.
int32_t BuildRead(LOCAL_PORT_STRUCT* port, PortState* st, const Target& t, int32_t word, int32_t count) {
    const int32_t width = ValueWidth(t);
    const int32_t limit = (kReceiveLimit - kFrameBytes) / width;
    if (count > limit) return -drv::RefuseTooLong(port, "Read Size", count, limit);
    if (!cimon::AddressFits(port, t.device->form, t.Wide() ? word * 2 : word)) return -PROTOCOL_SIZE_TOO_BIG;
    const uint32_t wordsAsked = static_cast<uint32_t>(count * (t.Points() ? 10 : t.Wide() ? 2 : 1));
    return BuildRequest(port, st, t.Points() ? 'r' : 'R',
                        [&](drv::FrameWriter& f) { PutTarget(f, t, word).Word(wordsAsked); });
}

const drv::CodeText kCimonErrors[] = {
    {0x0001, "System Error. 시스템 이상(CPU 와 연결 불가). Error Code = %04X.", nullptr},
    {0x0002, "Invalid Device Prefix. Error Code = %04X.", nullptr},
    {0x0003, "Invalid Device Address. 존재하지 않은 번지 입력. Error Code = %04X.", nullptr},
    {0x0004, "TCP/UDP Read Size Error. Error Code = %04X.", nullptr},
    {0x0005, "TCP/UDP Read Block Size Error. Error Code = %04X.", nullptr},
    {0x0006, "Buf Memory Error. 버퍼 메모리에서 데이터와 사이즈 에러를 보내옴. Error Code = %04X.", nullptr},
    {0x0007, "Recv Buf Size Error. 수신버퍼 용량초과. Error Code = %04X.", nullptr},
    {0x0008, "Send TimeOut Error. 송신시간 초과. Error Code = %04X.", nullptr},
    {0x0009, "TCP/UDP Head Error. Error Code = %04X.", nullptr},
    {0x000A, "Recv Data Check Sum Error. Error Code = %04X.", nullptr},
    {0x000B, "Frame Length Error. Error Code = %04X.", nullptr},
    {0x000C, "Write Data Size Error. Error Code = %04X.", nullptr},
    {0x000D, "Unknown Bit Value. 비트쓰기 데이터 이상. Error Code = %04X.", nullptr},
    {0x000E, "Unknown Command. Error Code = %04X.", nullptr},
    {0x000F, "Write Prohibited. 쓰기금지 상태. Error Code = %04X.", nullptr},
    {0x0010, "CPU Error. CPU 처리에러. Error Code = %04X.", nullptr},
};
constexpr drv::CodeText kNewError{0, "New Error. 사용설명서 참조. Error Code = %04X.", nullptr};

uint32_t BigEndian16(const uint8_t* p) { return static_cast<uint32_t>((p[0] << 8) | p[1]); }

int32_t ReportCimonError(LOCAL_PORT_STRUCT* port, const uint8_t* rx) {
    const uint32_t code = BigEndian16(rx + 14);
    SetProtocolErrorText(port, drv::CodeTextFor(kCimonErrors, static_cast<int32_t>(code), kNewError), code);
    return PROTOCOL_DRIVER_ERROR;
}

// The first checks of every complete frame: the PLC's mark, then the sequence number of the
// last request. A reply to an earlier request is forgotten and the wait goes on, so a late
// answer neither ends the exchange nor makes a write go out again: a read's response timer
// starts again, a write or the read before a bit write keeps its own deadline.
int32_t TakeFrame(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* rx) {
    if (strncasecmp(reinterpret_cast<const char*>(rx), "KDT_PLC_S", 9) != 0) {
        SetProtocolErrorMessage(port, "Recv Cimon PLC ID Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[9] % 128 != st->lastSequence) return drv::kDropFrame;
    return drv::kFrameComplete;
}

int32_t CheckSum(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n) {
    const uint32_t received = BigEndian16(rx + n - 2);
    const uint32_t computed = Checksum16(rx, n - 2);
    if (received == computed) return PROTOCOL_OK;
    SetProtocolErrorText(port, "CRC Code Error. recv Code = %04X, CRC = %04X.", received, computed);
    return PROTOCOL_DRIVER_ERROR;
}

// A read reply: its sum and command, and data for every value asked (a shorter reply is refused
// rather than read past its end).
int32_t CheckReadReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, int32_t need) {
    int32_t r = CheckSum(port, rx, n);
    if (r != PROTOCOL_OK) return r;
    if (rx[10] != port->requestFrame[10]) return ReportCimonError(port, rx);
    const int32_t held = n - kFrameBytes;
    if (held < need) return drv::RefuseSize(port, held < 0 ? 0 : held, need);
    return PROTOCOL_OK;
}

// The four bytes of a 32-bit value in its kind's word order.
uint32_t Value32(const uint8_t* p, ValueKind kind) {
    const uint32_t first = BigEndian16(p), second = BigEndian16(p + 2);
    return kind == ValueKind::DwordLowFirst || kind == ValueKind::FloatLowFirst ? (second << 16) | first
                                                                                : (first << 16) | second;
}

void StoreValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const Target& t, const uint8_t* data) {
    for (int32_t i = 0; i < m->readSize; ++i) {
        const int32_t cell = m->bufferAddress + i;
        if (t.Points()) {
            PokeValueFromInt64(port, m, cell, cimon::BitCharsToWord(reinterpret_cast<const char*>(data + 10 * i)));
        } else if (t.kind == ValueKind::FloatLowFirst || t.kind == ValueKind::FloatHighFirst) {
            float f;
            const uint32_t bits = Value32(data + 4 * i, t.kind);
            std::memcpy(&f, &bits, sizeof f);
            PokeValueFromDouble(port, m, cell, f);
        } else if (t.Wide()) {
            PokeValueFromInt64(port, m, cell, Value32(data + 4 * i, t.kind));
        } else {
            PokeValueFromInt64(port, m, cell, BigEndian16(data + 2 * i));
        }
    }
}

// Sends a request and waits for its answer within the call; answers kFrameComplete or the
// failure.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length, int32_t timeoutSec) {
    if (length < 0) return -length;
    return drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, st->reply.State(),
                              {.clearInputFirst = true, .minLength = kHeader, .timeoutSec = timeoutSec},
                              drv::AfterDroppedFrame::KeepDeadline,
                              [&](const uint8_t* rx, int32_t) { return TakeFrame(port, st, rx); });
}

// A write and its answer: command 'A' with code 0, anything else the PLC's error code.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length) {
    const int32_t r = Transact(port, st, length, port->writeTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = st->reply.bytes;
    const int32_t checked = CheckSum(port, rx, st->reply.count);
    if (checked != PROTOCOL_OK) return checked;
    if (rx[10] != 'A' || BigEndian16(rx + 14) != 0) return ReportCimonError(port, rx);
    return PROTOCOL_OK;
}

// The value a bit write changes (a word, or the 32-bit value of a wide keyword), read within
// the call against the read time-out.
int32_t ReadOneValue(LOCAL_PORT_STRUCT* port, PortState* st, const Target& t, int32_t word, uint32_t& value) {
    int32_t r = Transact(port, st, BuildRead(port, st, t, word, 1), port->readTimeoutSec);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* rx = st->reply.bytes;
    r = CheckReadReply(port, rx, st->reply.count, ValueWidth(t));
    if (r != PROTOCOL_OK) return r;
    value = t.Wide() ? Value32(rx + kDataAt, t.kind) : BigEndian16(rx + kDataAt);
    return PROTOCOL_OK;
}

int32_t RefuseWriteKeyword(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port,
                            "Write Command Error. Command = X, Y, M, L, K, F, T, C, S, D, DD, DD2, DF, DF2, TC, TS, "
                            "CC, CS.");
    return PROTOCOL_DRIVER_ERROR;
}

// A word write of `count` words (1 or 2) or of one 32-bit value; `raw` is the value as the
// frame carries it (a float's bit pattern for DF and DF2).
int32_t WriteValue(LOCAL_PORT_STRUCT* port, PortState* st, const Target& t, int32_t word, uint32_t raw,
                   int32_t count) {
    if (!cimon::AddressFits(port, t.device->form, t.Wide() ? word * 2 : word)) return PROTOCOL_SIZE_TOO_BIG;
    if (t.Wide()) count = 2;
    const int32_t length = BuildRequest(port, st, 'W', [&](drv::FrameWriter& f) {
        PutTarget(f, t, word).Word(static_cast<uint32_t>(count));
        if (count == 1) {
            f.Word(raw & 0xFFFF);
        } else if (t.kind == ValueKind::DwordHighFirst || t.kind == ValueKind::FloatHighFirst) {
            f.Dword(raw);
        } else {
            f.Word(raw & 0xFFFF).Word(raw >> 16);
        }
    });
    return WriteTransaction(port, st, length);
}

uint32_t FloatBits(double value) {
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CIMON PLC Ethernet"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        // The type text is upper-cased in place, and a keyword the PLC does not know becomes "M".
        const std::string keyword = drv::UpperCaseTypeText(m);
        if (!TargetOf(keyword).device) drv::StoreMethodText(m->typeText, "M");
    }
    const Target t = TargetOf(drv::TypeText(m).c_str());
    if (!port->readPending) {
        const int32_t length = BuildRead(port, st, t, m->startAddress & 0xFFFF, m->readSize);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, st->reply.State(), kHeader, true);
    }
    int32_t r = drv::CollectReplyUntil(port, kReplyRule, st->reply.State(), kHeader,
                                       drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* rx, int32_t) { return TakeFrame(port, st, rx); });
    if (r != drv::kFrameComplete) return r;
    r = CheckReadReply(port, st->reply.bytes, st->reply.count, m->readSize * ValueWidth(t));
    if (r != PROTOCOL_OK) return r;
    StoreValues(port, m, t, st->reply.bytes + kDataAt);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Target t = TargetOf(cimon::UpperCase(extra1, 64));
    if (!t.device) return RefuseWriteKeyword(port);
    int32_t word = 0;
    if (!cimon::WriteWordAddress(port, address, word)) return PROTOCOL_BAD_ADDRESS;
    const bool isFloat = t.kind == ValueKind::FloatLowFirst || t.kind == ValueKind::FloatHighFirst;
    // Words and double words take the value's integer, which a NaN or an infinity has not; a
    // float carries the single's bits.
    if (!isFloat && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteValue(port, st, t, word, isFloat ? FloatBits(value) : drv::WrapToU32(value), extra2 >= 2 ? 2 : 1);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const Target t = TargetOf(cimon::UpperCase(extra1, 64));
    if (!t.device) return RefuseWriteKeyword(port);
    int32_t word = 0, bit = 0;
    if (!cimon::WriteBitAddress(port, address, word, bit)) return PROTOCOL_BAD_ADDRESS;
    if (!t.device->wordDevice) {
        if (!cimon::AddressFits(port, cimon::AddressForm::WordAndBit, word)) return PROTOCOL_SIZE_TOO_BIG;
        const int32_t length = BuildRequest(port, st, 'w', [&](drv::FrameWriter& f) {
            PutTarget(f, t, word, bit, true).Word(1).Text(value ? "1" : "0");
        });
        return WriteTransaction(port, st, length);
    }
    // A bit of a word device: read the word, change the bit, write the word back. For the
    // 32-bit keywords the whole value is read and written back with its bit (of the low 16)
    // changed, so its other word goes back as it was read.
    if (!cimon::AddressFits(port, t.device->form, t.Wide() ? word * 2 : word)) return PROTOCOL_SIZE_TOO_BIG;
    uint32_t current = 0;
    const int32_t r = ReadOneValue(port, st, t, word, current);
    if (r != PROTOCOL_OK) return r;
    const uint32_t mask = 1u << bit;
    return WriteValue(port, st, t, word, value ? current | mask : current & ~mask, 1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,           type,      address,   buf address,  read size, Extend Type (CIMON PLC "
                          "Loader)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    cimon::DrawMethodRow(dc, x, y, m);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}
