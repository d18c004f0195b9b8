// GE PLCs as a CCM master on a serial line:
//   enquiry       "N" station-character ENQ (multidrop) or ENQ alone (point to point)
//   answer        "N" station-character ENQ|ACK, or ENQ|ACK alone
//   header        SOH station type address length(4) source ETB LRC, the fields in ASCII hex
//   data blocks   STX data ETB|ETX LRC, at most 256 data bytes each, each answered by ACK
//   close         EOT from the slave after the last block of a read, then EOT from us
// Reads collect the blocks call by call; writes (enquiry, header, one block, EOT) and the read of
// a word before a bit write wait within their call.
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/serial_master_hooks.h"

namespace {

constexpr uint8_t kSoh = 0x01, kStx = 0x02, kEtx = 0x03, kEot = 0x04, kEnq = 0x05, kAck = 0x06, kEtb = 0x17;

enum Phase : int32_t {
    kEnquiryAnswer = 0,
    kHeaderAck = 1,
    kDataBlocks = 2,
    kEndOfText = 3,
    kWriteHeaderAck = 4,
    kWriteDataAck = 5,
};

struct CcmPort {
    bool pointToPoint = false;
    uint8_t sourceId = 90;
    int32_t phase = kEnquiryAnswer;
    int32_t receivedTotal = 0;
    uint16_t remainingLength = 0;
    uint16_t bitWriteWord = 0;
};

int64_t LeadingNumber(const char* text) { return drv::ParseLongField(text, static_cast<int>(std::strlen(text))); }

bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, std::strlen(prefix)) == 0; }

// ---- Tables ------------------------------------------------------------------------------------

struct Table {
    bool word = false;
    bool packed = false;
    int64_t readType = 0;  // the memory type of a read header
};

Table ParseTable(const char* text) {
    Table t;
    if (StartsWith(text, "R")) {
        t.word = true;
        t.readType = 0x01;
    } else if (StartsWith(text, "AI") || StartsWith(text, "AQ")) {
        t.word = true;
        t.readType = LeadingNumber(text);
    } else if (StartsWith(text, "CS")) {
        t.word = true;
        t.readType = 0x06;
    } else if (StartsWith(text, "DS")) {
        t.word = true;
        t.readType = 0x09;
    } else if (StartsWith(text, "I")) {
        t.readType = 0x02;
    } else if (StartsWith(text, "Q")) {
        t.readType = 0x03;
    } else {
        t.readType = LeadingNumber(text);
    }
    t.packed = !t.word && text[0] && std::toupper(static_cast<unsigned char>(text[1])) == 'X';
    return t;
}

// The memory type of a write header: word writes try R, I, Q, CS, DS; bit writes R, CS, DT, I, Q
// (set and clear types for I and Q); anything else is the text's number plus 80h.
uint8_t WriteMemoryType(const char* text, bool bitWrite, uint16_t value) {
    if (StartsWith(text, "R")) return 0x81;
    if (!bitWrite) {
        if (StartsWith(text, "I")) return 0x82;
        if (StartsWith(text, "Q")) return 0x83;
        if (StartsWith(text, "CS")) return 0x86;
        if (StartsWith(text, "DS")) return 0x89;
    } else {
        if (StartsWith(text, "CS")) return 0x86;
        if (StartsWith(text, "DT")) return 0x89;
        if (StartsWith(text, "I")) return value ? 0x8D : 0x91;
        if (StartsWith(text, "Q")) return value ? 0x8E : 0x92;
    }
    return static_cast<uint8_t>(LeadingNumber(text) + 0x80);
}

// ---- Sending -------------------------------------------------------------------------------------

void Send(LOCAL_PORT_STRUCT* port, const uint8_t* bytes, int32_t n, int32_t expect, bool clearInputFirst = false) {
    drv::SendFrame(port, bytes, n, clearInputFirst);
    drv::ResetReply(drv::PortReply(port), expect);
    if (port->responseTimer) port->responseTimer->Reset();
}

void SendControl(LOCAL_PORT_STRUCT* port, uint8_t code) { Send(port, &code, 1, 1); }

uint8_t StationCharacter(int32_t station) { return static_cast<uint8_t>(station % 91 + 0x20); }

void SendEnquiry(LOCAL_PORT_STRUCT* port, CcmPort* st, int32_t station, bool clearInputFirst = false) {
    st->phase = kEnquiryAnswer;
    const uint8_t multidrop[3] = {'N', StationCharacter(station), kEnq};
    if (st->pointToPoint) {
        Send(port, multidrop + 2, 1, 1, clearInputFirst);
    } else {
        Send(port, multidrop, 3, 3, clearInputFirst);
    }
}

// SOH, station, memory type, address, length (high and low byte), source ID in hexadecimal, ETB
// and the XOR of the fields.
void SendHeader(LOCAL_PORT_STRUCT* port, const CcmPort* st, int32_t station, uint8_t memoryType, uint16_t address,
                uint16_t length) {
    uint8_t* h = port->requestFrame;
    drv::FrameWriter f(h, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kSoh).Hex(static_cast<uint8_t>(station), 2).Hex(memoryType, 2).Hex(address, 4);
    f.Hex(length >> 8, 2).Hex(length & 0xFF, 2).Hex(st->sourceId, 2).RawByte(kEtb);
    f.RawByte(drv::XorRange(h, 1, 15));
    Send(port, h, f.Length(), 1);
}

// ---- Checks --------------------------------------------------------------------------------------

// Every refusal closes the exchange with EOT; the text says what was wrong.
int32_t Refused(LOCAL_PORT_STRUCT* port) {
    SendControl(port, kEot);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckResponse(LOCAL_PORT_STRUCT* port, const CcmPort* st, int32_t station) {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t count = port->receivedCount;
    switch (st->phase) {
        case kEnquiryAnswer: {
            int at = 0;
            if (!st->pointToPoint) {
                if (a[0] != 'N') {
                    SetProtocolErrorText(port, "Recv N Code Error. Recv Start Code = %02X", a[0]);
                    return Refused(port);
                }
                if (a[1] != StationCharacter(station)) {
                    SetProtocolErrorText(port, "Recv Station Code Error. Recv Station Code = %02X", a[1]);
                    return Refused(port);
                }
                at = 2;
            }
            if (a[at] != kEnq && a[at] != kAck) {
                SetProtocolErrorText(port, "Recv ENQ/ACK Code Error. Recv ENQ/ACK Code = %02X", a[at]);
                return Refused(port);
            }
            return PROTOCOL_OK;
        }
        case kHeaderAck:
        case kWriteHeaderAck:
        case kWriteDataAck:
            if (a[0] != kAck) {
                SetProtocolErrorText(port, "Recv ACK Code Error. Recv ACK Code = %02X", a[0]);
                return Refused(port);
            }
            return PROTOCOL_OK;
        case kDataBlocks: {
            if (count < 3) {
                SetProtocolErrorText(port, "Recv Data Size Too Short. Need Recv Data Size >= 3");
                return Refused(port);
            }
            if (a[0] != kStx) {
                SetProtocolErrorText(port, "Recv STX Code Error. Recv STX Code = %02X", a[0]);
                return Refused(port);
            }
            const uint8_t lrc = drv::XorRange(a, 1, count - 2);
            if (lrc != a[count - 1]) {
                SetProtocolErrorText(port, "Recv LRC Code Error. Recv LRC Code = %02X, Need LRC Code = %02X",
                                     a[count - 1], lrc);
                return Refused(port);
            }
            if (a[count - 2] != kEtx && a[count - 2] != kEtb) {
                SetProtocolErrorText(port, "Recv ETX/ETB Code Error. Recv ETX/ETB Code = %02X", a[count - 2]);
                return Refused(port);
            }
            return PROTOCOL_OK;
        }
        default:
            if (a[0] != kEot) {
                SetProtocolErrorText(port, "Recv EOT Code Error. Recv EOT Code = %02X", a[0]);
                return Refused(port);
            }
            return PROTOCOL_OK;
    }
}

// ---- Reads ---------------------------------------------------------------------------------------

// What a read asks for: the header's fields, worked out and checked before anything is sent.
struct ReadJob {
    int32_t station = 0;
    Table table;
    uint16_t address = 0;
    uint16_t length = 0;
    int32_t start = 0;
    int32_t size = 0;
    const SCAN_METHOD_STRUCT* method = nullptr;  // null: the word of a bit write
};

// The header's fields, or the refusal (nothing sent): a field the header cannot carry would shift
// every field after it, and a packed table is decoded from one data block only.
int32_t PlanRead(LOCAL_PORT_STRUCT* port, ReadJob& job) {
    const Table& t = job.table;
    if (t.readType < 0 || t.readType > 0xFF) {
        SetProtocolErrorText(port, "Memory Type Range Error. Memory Type = %lld, Need 0 ~ 255",
                             static_cast<long long>(t.readType));
        return PROTOCOL_BAD_ADDRESS;
    }
    int64_t address = job.start;
    int64_t length = t.word ? int64_t{job.size} * 2 : job.size;
    if (t.packed) {
        const int64_t s = int64_t{job.start} * 10;
        const int64_t n = int64_t{job.size} * 10;
        const int64_t pad = s < 0 ? 0 : (8 - s % 8) % 8;
        address = s < 0 ? s : s / 8;
        length = n / 8 + (pad + int64_t{job.size} * 8 < n ? 1 : 0) + (pad != 0 ? 1 : 0);
        if (length > 256) return drv::RefuseTooLong(port, "Packed Read Bytes", length, 256);
    }
    if (address < 0 || address > 0xFFFF) {
        SetProtocolErrorText(port, "Start Address Range Error. Address = %lld, Need 0 ~ 65535",
                             static_cast<long long>(address));
        return PROTOCOL_BAD_ADDRESS;
    }
    if (length > 0xFFFF) return drv::RefuseTooLong(port, "Read Size", job.size, 32767);
    job.address = static_cast<uint16_t>(address);
    job.length = static_cast<uint16_t>(length);
    return PROTOCOL_OK;
}

// The expected length of the next data block; 256 data bytes at most.
int32_t NextBlockLength(CcmPort* st) {
    if (st->remainingLength <= 256) return st->remainingLength + 3;
    st->remainingLength = static_cast<uint16_t>(st->remainingLength - 256);
    return 259;
}

// Ten points a cell from the packed bit stream of the first data block. Each value takes the bit
// before its ten (the carry) as bit 0 and nine of its own as bits 1 to 9; the last value's tenth
// bit is the carry left over, bit 0 of the cell after the method's cells, where the table's next
// decade begins. Only the block's own bits are read: a value the block does not hold whole is not
// stored, nor anything after it.
void StorePacked(LOCAL_PORT_STRUCT* port, const ReadJob& job, const uint8_t* data, int32_t bytes) {
    const int64_t bits = int64_t{bytes} * 8;
    auto bit = [&](int64_t at) { return (data[at / 8] >> (at % 8)) & 1; };
    const int64_t r = (static_cast<uint32_t>(int64_t{job.start} - 1) * 10u) % 8;
    uint16_t carry = 0;
    for (int32_t i = 0; i < job.size; ++i) {
        const int64_t first = r + int64_t{i} * 10;
        if (first + 8 >= bits) return;
        uint16_t value = carry;
        for (int k = 0; k < 9; ++k) value = static_cast<uint16_t>(value | bit(first + k) << (k + 1));
        PokeWord(port, static_cast<uint16_t>(job.method->bufferAddress + i), value);
        if (first + 9 >= bits) return;
        carry = static_cast<uint16_t>(bit(first + 9));
    }
    PokeWord(port, static_cast<uint16_t>(job.method->bufferAddress + job.size), carry);
}

void StoreBlock(LOCAL_PORT_STRUCT* port, CcmPort* st, const ReadJob& job) {
    const uint8_t* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t dataBytes = port->receivedCount - 3;
    if (!job.method) {  // the word of a bit write
        if (dataBytes >= 2) st->bitWriteWord = static_cast<uint16_t>(a[1] | a[2] << 8);
        return;
    }
    const SCAN_METHOD_STRUCT* m = job.method;
    if (job.table.packed) {
        if (st->receivedTotal == 0) StorePacked(port, job, a + 1, dataBytes);
        st->receivedTotal = job.size;
        return;
    }
    const int size = job.table.word ? 2 : 1;
    int32_t n = dataBytes / size;
    if (n > job.size - st->receivedTotal) n = job.size - st->receivedTotal;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = a + 1 + i * size;
        const int64_t value = size == 2 ? e[0] | e[1] << 8 : e[0];
        PokeValueFromInt64(port, m, static_cast<uint16_t>(m->bufferAddress + st->receivedTotal + i), value);
    }
    st->receivedTotal += n;
}

// The frame the phase waits for: noise before "N" (multidrop enquiry answer) and before STX is
// dropped on reads; a write keeps every byte and tests the receive limit before its time-out.
drv::FrameRule RuleOf(const CcmPort* st, bool dropNoise) {
    drv::FrameRule rule;
    rule.capacity = LOCAL_PORT_REPLY_BUFFER;
    rule.limitBeforeTimeout = !dropNoise;
    if (dropNoise && st->phase == kEnquiryAnswer && !st->pointToPoint) rule.start = drv::StartFilter::Byte('N');
    if (dropNoise && st->phase == kDataBlocks) rule.start = drv::StartFilter::Byte(kStx);
    return rule;
}

// Carries a read on from its phase: non-blocking against the port's response timer (answers 2
// while waiting), or within the call against the same timer, which every send restarts.
int32_t RunRead(LOCAL_PORT_STRUCT* port, CcmPort* st, const ReadJob& job, bool blocking) {
    const drv::ReplyState reply = drv::PortReply(port);
    for (;;) {
        const drv::FrameRule rule = RuleOf(st, true);
        const int32_t r = blocking ? drv::AwaitFrame(drv::PortBytes(port), rule, reply, drv::PortReadDeadline(port))
                                   : drv::CollectReply(port, rule, reply);
        if (r != drv::kFrameComplete) return r;
        const int32_t checked = CheckResponse(port, st, job.station);
        if (checked != PROTOCOL_OK) return checked;
        switch (st->phase) {
            case kEnquiryAnswer:
                st->remainingLength = job.length;
                SendHeader(port, st, job.station, static_cast<uint8_t>(job.table.readType), job.address, job.length);
                st->phase = kHeaderAck;
                break;
            case kHeaderAck:
                st->phase = kDataBlocks;
                drv::ResetReply(reply, NextBlockLength(st));
                break;
            case kDataBlocks: {
                StoreBlock(port, st, job);
                const bool last = reply.area[*reply.count - 2] == kEtx;
                SendControl(port, kAck);
                if (last) {
                    st->phase = kEndOfText;
                } else {
                    *reply.expected = NextBlockLength(st);
                }
                break;
            }
            default:
                SendControl(port, kEot);
                return PROTOCOL_OK;
        }
    }
}

// ---- Writes --------------------------------------------------------------------------------------

// A station the enquiry cannot name is refused: the station character is taken modulo 91, so
// station 92 would reach station 1.
int32_t RefuseWriteStation(LOCAL_PORT_STRUCT* port, const CcmPort* st, int32_t station) {
    const int32_t limit = st->pointToPoint ? 0xFF : 90;
    if (station < 0 || station > limit) return drv::RefuseStationNumber(port, station, limit);
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, CcmPort* st, int32_t station, int32_t address, uint16_t value,
                         const char* text, bool bitWrite) {
    const bool word = ParseTable(text).word;
    int64_t headerAddress = address;
    if (!bitWrite && !word) headerAddress = address == 0 ? 0 : (int64_t{address} - 1) * 8 + 1;
    if (headerAddress < 0 || headerAddress > 0xFFFF) {
        SetProtocolErrorText(port, "Write Address Error. Address = %lld, Need 0 ~ 65535",
                             static_cast<long long>(headerAddress));
        return PROTOCOL_BAD_ADDRESS;
    }
    const uint16_t length = word ? 2 : 1;

    SecondTimer timer;
    timer.Reset();
    const drv::Deadline deadline = drv::Deadline::Seconds(&timer, port->writeTimeoutSec);
    const drv::ReplyState reply = drv::PortReply(port);
    SendEnquiry(port, st, station, true);
    for (;;) {
        const int32_t r = drv::AwaitFrame(drv::PortBytes(port), RuleOf(st, false), reply, deadline);
        if (r != drv::kFrameComplete) return r;
        const int32_t checked = CheckResponse(port, st, station);
        if (checked != PROTOCOL_OK) return checked;
        switch (st->phase) {
            case kEnquiryAnswer:
                SendHeader(port, st, station, WriteMemoryType(text, bitWrite, value),
                           static_cast<uint16_t>(headerAddress), length);
                st->phase = kWriteHeaderAck;
                break;
            case kWriteHeaderAck: {
                uint8_t block[5] = {kStx, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), kEtx, 0};
                const int32_t n = word ? 5 : 4;
                if (!word) block[2] = kEtx;
                block[n - 1] = drv::XorRange(block, 1, n - 2);
                Send(port, block, n, 1);
                st->phase = kWriteDataAck;
                break;
            }
            default:
                SendControl(port, kEot);
                return PROTOCOL_OK;
        }
    }
}

int32_t WriteAddress(LOCAL_PORT_STRUCT* port, int32_t address, int32_t& out) {
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), out)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "GE CCM Serial"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<CcmPort>(port);
    if (!st) return 0;
    // Point to point (non-zero), then the source ID, 1 to 99 (any other value gives 99).
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t p2p = 0;
        fields.GetShort(p2p);
        st->pointToPoint = p2p != 0;
        if (!fields.IsEnd()) {
            uint16_t source = 0;
            fields.GetUShort(source);
            st->sourceId = source >= 1 && source <= 99 ? static_cast<uint8_t>(source) : 99;
        }
    }
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (DriverStateOf<CcmPort>(port)) plca::ReadOnAtStop(port, DriverRead);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<CcmPort>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    ReadJob job;
    job.station = m->station;
    job.table = ParseTable(drv::TypeText(m).c_str());
    job.start = m->startAddress;
    job.size = m->readSize;
    job.method = m;
    const int32_t planned = PlanRead(port, job);
    if (planned != PROTOCOL_OK) return planned;
    if (!port->readPending) {
        st->receivedTotal = 0;
        SendEnquiry(port, st, job.station);
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    return RunRead(port, st, job, false);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<CcmPort>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    int32_t r = RefuseWriteStation(port, st, station);
    int32_t element = 0;
    if (r == PROTOCOL_OK) r = WriteAddress(port, address, element);
    if (r != PROTOCOL_OK) return r;
    // The word is the value's low 16 bits, which a NaN or an infinity has not.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, st, station, element, drv::WrapToU16(value), text, false);
}

// Word tables: the word is read, the bit changed and the word written back; the other tables set
// or clear the point with their own memory types.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t, const char*) {
    auto* st = DriverStateOf<CcmPort>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    int32_t r = RefuseWriteStation(port, st, station);
    if (r != PROTOCOL_OK) return r;
    const Table table = ParseTable(text);
    if (!table.word) {
        int32_t element = 0;
        r = WriteAddress(port, address, element);
        if (r != PROTOCOL_OK) return r;
        return WriteTransaction(port, st, station, element, value, text, true);
    }
    int32_t element = 0, bit = 0;
    if (!drv::SplitBitAddress(static_cast<uint32_t>(address), element, bit)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    ReadJob job;
    job.station = station;
    job.table = table;
    job.table.packed = false;
    job.start = element;
    job.size = 1;
    r = PlanRead(port, job);
    if (r != PROTOCOL_OK) return r;
    st->bitWriteWord = 0;
    SendEnquiry(port, st, station, true);
    r = RunRead(port, st, job, true);
    if (r != PROTOCOL_OK) return r;
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const uint16_t word = value ? static_cast<uint16_t>(st->bitWriteWord | mask)
                                : static_cast<uint16_t>(st->bitWriteWord & ~mask);
    return WriteTransaction(port, st, station, element, word, text, true);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    plca::DrawSerialMasterTitle(dc, x, y, "read size (GE-CCM Serial)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, plca::SerialMasterColumns());
}
