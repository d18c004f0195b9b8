// CIMON PLC on a serial line: bit and word devices, timer/counter points and registered monitor
// frames are read; words, double words and bits are written, monitor frames registered and the
// CPU mode changed.
//
// Every exchange is one ASCII frame (sums: the 8-bit byte sum as two hexadecimal characters):
//   request  ENQ  station(2)  command(1)  length(2)  body  sum(2)  EOT
//   reply    STX  station(2)  command(1)  length(2)  data  sum(2)  ETX
// The length counts the body's characters; the sum covers the command through the body. A reply
// whose command is not the request's carries an error code in its characters 6-7.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "drivers/framework/driver.h"
#include "drivers/plc-b/common/cimon_devices.h"
#include "drivers/plc-b/common/cimon_method_list.h"

namespace {

constexpr uint8_t kEnq = 0x05, kEot = 0x04, kStx = 0x02, kEtx = 0x03;
constexpr int32_t kMinReply = 9;       // STX, station, command, length, sum, ETX
constexpr int32_t kReceiveLimit = 2048;

struct PortState {
    drv::ReplyBuffer<kReceiveLimit> reply;
};

// A reply is complete at the first ETX once nine characters are in.
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator(kEtx), .capacity = kReceiveLimit};

// DD, a double-word device of this driver only, is sent like the bit devices.
constexpr cimon::Device kDoubleWord{"DD", 2, cimon::AddressForm::WordAndBit, false};

const cimon::Device* FindDevice(std::string_view keyword) {
    if (keyword == kDoubleWord.keyword) return &kDoubleWord;
    return cimon::FindDevice(keyword);
}

enum class Kind { Device, Monitor, Mode };

Kind KindOf(std::string_view keyword) {
    if (keyword.substr(0, 3) == "MON") return Kind::Monitor;
    return keyword == "MODE" ? Kind::Mode : Kind::Device;
}

// The frame around a body: ENQ, station, command, a placeholder length, the body the caller
// writes, then the length, the sum and EOT. Answers the frame's length, or -2003 when the body
// does not fit the transmit area or its length the two characters.
template <typename Body>
int32_t BuildRequest(uint8_t* frame, int32_t station, char command, Body body) {
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kEnq).Hex(static_cast<uint8_t>(station), 2).RawByte(static_cast<uint8_t>(command)).Text("00");
    body(f);
    if (!f.Ok() || !drv::PutHexField(reinterpret_cast<char*>(frame) + 4, 2, static_cast<uint64_t>(f.Length() - 6))) {
        return -PROTOCOL_SIZE_TOO_BIG;
    }
    return f.Sum8Hex(3).RawByte(kEot).LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t BuildWordRead(uint8_t* frame, int32_t station, const cimon::Device& device, int32_t word, int32_t count) {
    const char command = cimon::IsTimerCounterBit(device.keyword) ? 'r' : 'R';
    return BuildRequest(frame, station, command, [&](drv::FrameWriter& f) {
        cimon::PutAddress(cimon::PutKeyword(f, device.keyword), device.form, word).Hex(static_cast<uint64_t>(count), 2);
    });
}

const drv::CodeText kCimonErrors[] = {
    {0x01, "알 수 없는 명령코드 수신. Error Code = %02X.", nullptr},
    {0x02, "BCC 오류. Error Code = %02X.", nullptr},
    {0x03, "CPU의 응답이 없음. Error Code = %02X.", nullptr},
    {0x04, "알 수 없는 디바이스 코드 수신. Error Code = %02X.", nullptr},
    {0x05, "읽고자 하는 영역 초과. Error Code = %02X.", nullptr},
    {0x06, "잘못된 어드레스. Error Code = %02X.", nullptr},
    {0x07, "내부 오류. Error Code = %02X.", nullptr},
    {0x08, "잘못된 데이터 갯수가 수신. Error Code = %02X.", nullptr},
    {0x09, "잘못된 데이터. Error Code = %02X.", nullptr},
    {0x0A, "등록(초기화)되지 않은 Frame No. Error Code = %02X.", nullptr},
    {0x0B, "Invalid Monitor No. (0h ~ Fh) 허용되지 않은 프레임 번호. Error Code = %02X.", nullptr},
    {0x0C, "CPU가 REMOTE 상태가 아님. Error Code = %02X.", nullptr},
    {0x0D, "잘못된 CPU 상태 지정. Error Code = %02X.", nullptr},
    {0x0E, "쓰고자하는 데이터 크기 오류. Error Code = %04X.", nullptr},
    {0x0F, "쓰기 금지 상태임. Error Code = %02X.", nullptr},
    {0x10, "모드 변경 금지 상태임. Error Code = %02X.", nullptr},
};
constexpr drv::CodeText kNewError{0, "New Error. 사용설명서 참조. Error Code = %02X.", nullptr};

int32_t ReportCimonError(LOCAL_PORT_STRUCT* port, uint8_t code) {
    SetProtocolErrorText(port, drv::CodeTextFor(kCimonErrors, code, kNewError), code);
    return PROTOCOL_DRIVER_ERROR;
}

// The checks of every reply against its request, in order: frame ends, station, sum, command.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t n, const uint8_t* tx) {
    if (rx[0] != kStx || rx[n - 1] != kEtx) {
        SetProtocolErrorText(port, "Recv STX or ETX Code Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[1] != tx[1] || rx[2] != tx[2]) {
        SetProtocolErrorText(port, "Recv Station Error. Need Station %c%c, Recv Station %c%c.", tx[1], tx[2], rx[1],
                             rx[2]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t received = HexToByte(reinterpret_cast<const char*>(rx + n - 3));
    const uint8_t computed = static_cast<uint8_t>(Checksum8(rx + 3, n - 6));
    if (received != computed) {
        SetProtocolErrorText(port, "Sum Code Error. Recv Code = %02X, Need Code = %02X.", received, computed);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[3] != tx[3]) return ReportCimonError(port, HexToByte(reinterpret_cast<const char*>(rx + 6)));
    return PROTOCOL_OK;
}

// A reply must carry the data of every value it is read for: 'count' values of 'width'
// characters from character 6, then the sum and ETX. A shorter one is refused rather than read
// past its end.
bool HoldsValues(LOCAL_PORT_STRUCT* port, int32_t n, int32_t count, int32_t width) {
    const int32_t need = count * width;
    if (n - kMinReply >= need) return true;
    drv::RefuseSize(port, n - kMinReply, need);
    return false;
}

int HexDigitValue(uint8_t c) {
    int v = drv::HexDigitAnyCase(static_cast<char>(c));
    return v < 0 ? 255 : v;
}

int32_t StoreReadReply(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m) {
    const uint8_t* rx = st->reply.bytes;
    const int32_t n = st->reply.count;
    int32_t r = CheckReply(port, rx, n, port->requestFrame);
    if (r != PROTOCOL_OK) return r;
    const std::string keyword = drv::TypeText(m).c_str();
    auto store = [&](int32_t i, uint16_t value) { PokeValueFromInt64(port, m, m->bufferAddress + i, value); };
    if (KindOf(keyword) == Kind::Monitor) {
        // A reply for another frame than the one asked is not this method's: nothing is stored.
        if (HexDigitValue(rx[6]) != (m->startAddress & 0xFF)) return PROTOCOL_OK;
        for (int32_t i = 0; i < (n - 10) / 4; ++i) store(i, HexToWord(reinterpret_cast<const char*>(rx + 7 + 4 * i)));
        return PROTOCOL_OK;
    }
    const bool points = cimon::IsTimerCounterBit(keyword);
    const int32_t width = points ? 10 : 4;
    if (!HoldsValues(port, n, m->readSize, width)) return PROTOCOL_REPLY_REJECTED;
    for (int32_t i = 0; i < m->readSize; ++i) {
        const char* at = reinterpret_cast<const char*>(rx + 6 + width * i);
        store(i, points ? cimon::BitCharsToWord(at) : HexToWord(at));
    }
    return PROTOCOL_OK;
}

// The read request of a method; the type text is upper-cased in place, and a keyword the PLC
// does not know becomes "M" for good.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, SCAN_METHOD_STRUCT* m) {
    const std::string keyword = drv::UpperCaseTypeText(m);
    if (KindOf(keyword) == Kind::Monitor) {
        const uint32_t frameNo = static_cast<uint32_t>(m->startAddress);
        if (frameNo > 15) return -drv::RefuseTooLong(port, "Monitor Frame No", frameNo, 15);
        return BuildRequest(port->requestFrame, m->station, 'Y',
                            [&](drv::FrameWriter& f) { f.Hex(frameNo, 1); });
    }
    const cimon::Device* device = FindDevice(keyword);
    if (!device) {
        drv::StoreMethodText(m->typeText, "M");
        device = FindDevice("M");
    }
    // The count is one byte: 255 words, or 25 timer/counter points of ten characters each.
    const bool points = cimon::IsTimerCounterBit(device->keyword);
    const int32_t limit = points ? 25 : 255;
    if (m->readSize > limit) return -drv::RefuseTooLong(port, "Read Size", m->readSize, limit);
    return BuildWordRead(port->requestFrame, m->station, *device, m->startAddress & 0xFFFF,
                         points ? m->readSize * 10 : m->readSize);
}

// Sends a request and waits for its reply within the call, then checks it.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length, int32_t timeoutSec) {
    if (length < 0) return -length;
    int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, st->reply.State(),
                              {.clearInputFirst = true, .minLength = kMinReply, .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st->reply.bytes, st->reply.count, port->requestFrame);
}

// The word a bit write changes, read within the call against the read time-out.
int32_t ReadOneWord(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, const cimon::Device& device,
                    int32_t word, uint16_t& value) {
    int32_t r = Transact(port, st, BuildWordRead(port->requestFrame, station, device, word, 1), port->readTimeoutSec);
    if (r != PROTOCOL_OK) return r;
    if (!HoldsValues(port, st->reply.count, 1, 4)) return PROTOCOL_REPLY_REJECTED;
    value = HexToWord(reinterpret_cast<const char*>(st->reply.bytes + 6));
    return PROTOCOL_OK;
}

int32_t RefuseWriteKeyword(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Write Command Error. Command = X, Y, M, L, K, F, T, C, S, D, TC, TS, CC, CS or MON_X etc.");
    return PROTOCOL_DRIVER_ERROR;
}

struct WriteRequest {
    int32_t station;
    int32_t word;       // the decimal word address (or number of a bit)
    int32_t bit;        // the bit of a 'w' frame
    int32_t value;      // the write's value truncated toward zero
    std::string keyword;
    int32_t count;
    bool bitFrame;
};

int32_t BuildWriteRequest(LOCAL_PORT_STRUCT* port, const WriteRequest& w) {
    switch (KindOf(w.keyword)) {
        case Kind::Monitor: {
            // "MON_X" registers device X: the keyword after the first four characters.
            const cimon::Device* device = FindDevice(std::string_view(w.keyword).substr(w.keyword.size() > 4 ? 4 : w.keyword.size()));
            if (!device) {
                SetProtocolErrorText(port, "Memory Monitor Command Error. Command = MON_X, MON_Y, ...MON_CC, MON_CS.");
                return -PROTOCOL_DRIVER_ERROR;
            }
            if (w.count > 255 || w.count < 0) return -drv::RefuseTooLong(port, "Monitor Count", w.count, 255);
            if (!cimon::AddressFits(port, device->form, w.word)) return -PROTOCOL_SIZE_TOO_BIG;
            return BuildRequest(port->requestFrame, w.station, 'X', [&](drv::FrameWriter& f) {
                f.Hex(static_cast<uint32_t>(w.value) & 0xF, 1);
                cimon::PutAddress(cimon::PutKeyword(f, device->keyword), device->form, w.word)
                    .Hex(static_cast<uint64_t>(w.count), 2);
            });
        }
        case Kind::Mode:
            return BuildRequest(port->requestFrame, w.station, 'M', [&](drv::FrameWriter& f) {
                f.Text(w.value != 0 ? "0" : (w.word == 0 ? "1" : "2"));
            });
        case Kind::Device:
            break;
    }
    const cimon::Device* device = FindDevice(w.keyword);
    if (!cimon::AddressFits(port, w.bitFrame ? cimon::AddressForm::WordAndBit : device->form, w.word)) {
        return -PROTOCOL_SIZE_TOO_BIG;
    }
    if (w.bitFrame) {
        return BuildRequest(port->requestFrame, w.station, 'w', [&](drv::FrameWriter& f) {
            cimon::PutAddress(cimon::PutKeyword(f, device->keyword), cimon::AddressForm::WordAndBit, w.word, w.bit)
                .Text("01")
                .Text(w.value != 0 ? "1" : "0");
        });
    }
    // Each word goes as four characters: the low 16 bits of the value (an out-of-range value
    // printed whole would have made the data longer than its count says), then for a double word
    // the high 16 bits.
    const uint32_t v = static_cast<uint32_t>(w.value);
    return BuildRequest(port->requestFrame, w.station, 'W', [&](drv::FrameWriter& f) {
        cimon::PutAddress(cimon::PutKeyword(f, device->keyword), device->form, w.word).Hex(static_cast<uint64_t>(w.count), 2);
        f.Hex(v & 0xFFFF, 4);
        if (w.count == 2) f.Hex(v >> 16, 4);
    });
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, const WriteRequest& w) {
    return Transact(port, st, BuildWriteRequest(port, w), port->writeTimeoutSec);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CIMON PLC Serial(RS-232C...)"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        const int32_t length = BuildReadRequest(port, m);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, st->reply.State(), kMinReply, true);
    }
    int32_t r = drv::CollectReply(port, kReplyRule, st->reply.State());
    if (r != drv::kFrameComplete) return r;
    return StoreReadReply(port, st, m);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    WriteRequest w{station, 0, 0, drv::WrapToI32(value), cimon::UpperCase(extra1, 64), 1, false};
    const Kind kind = KindOf(w.keyword);
    if (kind == Kind::Device && !FindDevice(w.keyword)) return RefuseWriteKeyword(port);
    if (!cimon::WriteWordAddress(port, address, w.word)) return PROTOCOL_BAD_ADDRESS;
    // A word and the monitor's frame number are digits of the value's integer, which a NaN or an
    // infinity has not; MODE only compares it with 0.
    if (kind != Kind::Mode && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    w.count = kind != Kind::Device ? extra2 : (extra2 >= 2 ? 2 : 1);
    return WriteTransaction(port, st, w);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    WriteRequest w{station, 0, 0, value, cimon::UpperCase(extra1, 64), 1, true};
    const Kind kind = KindOf(w.keyword);
    if (kind != Kind::Device) {
        // Monitor registration and mode change go as the word write does.
        if (!cimon::WriteWordAddress(port, address, w.word)) return PROTOCOL_BAD_ADDRESS;
        w.count = extra2;
        return WriteTransaction(port, st, w);
    }
    const cimon::Device* device = FindDevice(w.keyword);
    if (!device) return RefuseWriteKeyword(port);
    if (!cimon::WriteBitAddress(port, address, w.word, w.bit)) return PROTOCOL_BAD_ADDRESS;
    if (!device->wordDevice) return WriteTransaction(port, st, w);

    // A bit of a word device: read the word, change the bit, write the word back.
    if (!cimon::AddressFits(port, device->form, w.word)) return PROTOCOL_SIZE_TOO_BIG;
    uint16_t word = 0;
    int32_t r = ReadOneWord(port, st, station, *device, w.word, word);
    if (r != PROTOCOL_OK) return r;
    const uint16_t mask = static_cast<uint16_t>(1u << w.bit);
    w.value = value ? (word | mask) : (word & ~mask);
    w.bitFrame = false;
    return WriteTransaction(port, st, w);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,           type,      address,   buf address,  read size, Extend Type (CIMON PLC "
                          "Serial RS-232C ...)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    cimon::DrawMethodRow(dc, x, y, m);
}
