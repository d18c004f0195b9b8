#include "drivers/modbus/common/master_engine.h"

#include <strings.h>

#include <cstring>
#include <new>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "platform/clock.h"

namespace mb {

using drv::RefuseTooLong;

namespace {

constexpr int32_t kReceiveLimit = LOCAL_PORT_REPLY_BUFFER;
constexpr int kTransRtuLength = 226;
constexpr int kTransTcpLength = 230;

inline uint16_t Reg(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline void PutReg(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

bool SameText(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// The option text is a fixed 80-character field that need not end in a zero.
void OptionText(const LOCAL_PORT_STRUCT* port, char (&out)[LOCAL_PORT_OPTION_TEXT + 1]) {
    std::memcpy(out, port->optionText, LOCAL_PORT_OPTION_TEXT);
    out[LOCAL_PORT_OPTION_TEXT] = '\0';
}

void ParseOptions(LOCAL_PORT_STRUCT* port, MasterState* st) {
    char text[LOCAL_PORT_OPTION_TEXT + 1];
    OptionText(port, text);
    if (text[0] == '\0') return;
    CommaBlockString tokens(text);
    int fields = 0;
    switch (st->config->options) {
        case OptionSet::Master10: fields = 10; break;
        case OptionSet::Master7: fields = 7; break;
        case OptionSet::Five: fields = 5; break;
        case OptionSet::CrcAndTcp: fields = 2; break;
        case OptionSet::CrcOnly: fields = 1; break;
    }
    for (int field = 1; field <= fields; ++field) {
        int16_t v = 0;
        tokens.GetShort(v);
        // The two-field form has TCP second; the others keep the order of the full table.
        int meaning = (st->config->options == OptionSet::CrcAndTcp && field == 2) ? 3 : field;
        switch (meaning) {
            case 1: st->checkCrc = v == 1; break;
            case 2: st->coilOn = static_cast<uint16_t>(v); break;
            case 3: st->tcp = st->config->tcp && v == 1; break;
            case 4: st->coilOff = static_cast<uint16_t>(v); break;
            case 5: st->oneRegisterPerValue = v == 1; break;
            case 6: st->queuedMode = v == 1; break;
            case 7: st->statusAddress = (v >= 0 && v <= 9999) ? v : 1000; break;
            case 8: st->acceptWrongLength = v == 1; break;
            case 9: st->writePauseMs = (v >= 0 && v <= 2000) ? static_cast<uint32_t>(v) : 50; break;
            case 10: st->rawBlockAddress = v == 1; break;
        }
        if (tokens.IsEnd()) break;
    }
}

// Time-outs: the seconds timers of the port record, or the driver's millisecond stopwatch.
struct Deadline {
    SecondTimer* seconds = nullptr;
    TickStopwatch* ms = nullptr;
    int32_t limit = 0;
    bool Expired() {
        if (ms) return ms->IsExpired(limit > 0 ? static_cast<uint32_t>(limit) : 0);
        return seconds && seconds->IsExpired(limit);
    }
};

SecondTimer* PortTimer(LOCAL_PORT_STRUCT* port, MasterState* st) {
    return port->responseTimer ? port->responseTimer : &st->ownTimer;
}

void RestartReadTimer(LOCAL_PORT_STRUCT* port, MasterState* st) {
    if (st->config->milliseconds) {
        st->readWatch.Reset();
    } else {
        PortTimer(port, st)->Reset();
    }
}

// Drops a first byte that cannot start a reply: in RTU the station; in TCP the transaction
// number's two bytes.
void Resync(MasterState* st, const uint8_t* rx, int32_t& count, uint8_t station) {
    if (!st->tcp) {
        if (count == 1 && rx[0] != station) count = 0;
        return;
    }
    uint8_t high = static_cast<uint8_t>(st->transaction >> 8), low = static_cast<uint8_t>(st->transaction);
    if (count == 1 && rx[0] != high) {
        count = 0;
    } else if (count == 2 && rx[1] != low) {
        if (rx[1] == high) {
            const_cast<uint8_t*>(rx)[0] = rx[1];
            count = 1;
        } else {
            count = 0;
        }
    }
}

int32_t FixLength(MasterState* st, const uint8_t* rx, LengthRule rule) {
    switch (rule) {
        case LengthRule::ReadHeader:
            if (st->transPending) return st->tcp ? kTransTcpLength : kTransRtuLength;
            if (st->tcp) return Reg(rx + 4) + 6;
            return st->config->registerCountByte ? rx[2] * 2 + 5 : rx[2] + 5;
        case LengthRule::Echo:
            if (st->tcp) return st->config->tcpEcho == TcpEcho::Fixed ? 12 : Reg(rx + 4) + 6;
            return 8;
        case LengthRule::EchoField: return st->tcp ? Reg(rx + 4) + 6 : 8;
    }
    return 8;
}

bool ReadMethodText(const SCAN_METHOD_STRUCT* method, char (&out)[sizeof(SCAN_METHOD_STRUCT::typeText) + 1]) {
    std::memcpy(out, method->typeText, sizeof method->typeText);
    out[sizeof method->typeText] = '\0';
    return true;
}

int32_t StoreModbusReply(LOCAL_PORT_STRUCT* port, MasterState* st, const SCAN_METHOD_STRUCT* method) {
    const uint8_t* rx = Rx(port);
    if (st->transPending) {
        StoreTransRecord(port, rx + (st->tcp ? 8 : 2), method->bufferAddress, st->config->transIntegers);
        return PROTOCOL_OK;
    }
    StoreReadValues(port, method, st->valueType, rx + (st->tcp ? 9 : 3), method->readSize, method->bufferAddress);
    return PROTOCOL_OK;
}

// ---- "TRANS" on demand ----------------------------------------------------------------------

int32_t ReadTransRecord(LOCAL_PORT_STRUCT* port, uint8_t station, uint16_t address, int32_t first) {
    MasterState* st = StateOf(port);
    int32_t r = SendModbusRequest(port, "TRANS", station, address, 1);
    if (r != PROTOCOL_OK) return r;
    r = CollectReply(port, station, LengthRule::ReadHeader, true, true);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    WritePause(st);
    StoreTransRecord(port, Rx(port) + (st->tcp ? 8 : 2), first, st->config->transIntegers);
    return PROTOCOL_OK;
}

// ---- Queued value lists ---------------------------------------------------------------------

constexpr const char* kListEmpty = "저장된 쓰기 자료가 하나도 없습니다.";
constexpr const char* kListFull = "저장할 수 있는 데이터 개수를 초과 하였습니다. (%d)";
constexpr const char* kListCheck = "Multi Write Data Check Error.";

// Sends frame[0..length) from the state's frame area and waits for the echo.
int32_t SendAndAwaitEcho(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, const uint8_t* frame,
                         int length, uint8_t function) {
    bool header = function > 9;
    ArmReply(port, st->tcp ? (header ? 8 : 12) : (header ? 4 : 8), !header);
    CallPlcDeviceWriteContinue(&port->device, frame, length);
    CallDisplaySendCodeNextLine(port->portNumber);
    int32_t r = CollectReply(port, station, LengthRule::Echo, true, false);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    return kComplete;
}

// Builds a multi-value request in the state's frame area: header, function, address, for 0Fh
// and 10h the quantity and byte count, then `count` values laid by `encode`. Answers the frame
// length, or a refusal (negative: -code) when a field cannot carry the count.
template <typename Encode>
int32_t BuildMultiFrame(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint8_t function,
                        uint16_t address, int count, WriteShape perValue, Encode encode) {
    if (function == 0x0F || function == 0x10) {
        int quantity = count * perValue.quantity, bytes = count * perValue.byteCount;
        // Quantity and byte count go out as single bytes behind a zero: a list that needs more
        // is refused rather than sent with its counts cut.
        if (quantity > 255) return -RefuseTooLong(port, "Register Count", quantity, 255);
        if (bytes > 255) return -RefuseTooLong(port, "Byte Count", bytes, 255);
    }
    uint8_t* f = st->queuedFrame;
    uint16_t savedTransaction = st->transaction;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = function;
    PutReg(f + n, address);
    n += 2;
    if (function == 0x0F || function == 0x10) {
        f[n++] = 0;
        f[n++] = static_cast<uint8_t>(count * perValue.quantity);
        f[n++] = static_cast<uint8_t>(count * perValue.byteCount);
    }
    for (int i = 0; i < count; ++i) {
        int k = encode(i, f + n);
        if (k < 0) {
            st->transaction = savedTransaction;
            return -RefuseTooLong(port, "Text Value Length", -k, 16);
        }
        n += k;
    }
    return FinishFrame(st, f, n);
}

int32_t WriteQueuedValues(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t address,
                          const char* extra1) {
    if (st->queuedCount > st->config->queueCapacity) st->queuedCount = st->config->queueCapacity;
    CallPlcDeviceClear(&port->device);
    uint8_t function = LeadingFunction(extra1);
    if (function == 0) function = 0x10;
    uint32_t code = ParseValueLetters(extra1, st->config->letters, TextUse::Write);
    st->valueType = code;
    const uint32_t element = ElementCode(code);
    int32_t length = BuildMultiFrame(port, st, station, function, address, st->queuedCount, WriteShapeOf(element),
                                     [&](int i, uint8_t* out) {
                                         return EncodeValue(element, NumberOf(st->queued[i]), DigitGroups::Int32, out);
                                     });
    if (length < 0) return -length;
    int32_t r = SendAndAwaitEcho(port, st, station, st->queuedFrame, length, function);
    if (r != kComplete) return r;
    WritePause(st);
    return CheckModbusReply(port, station, false);
}

bool ListValueMatches(uint32_t code, double listed, const uint8_t* p) {
    switch (code) {
        case kCoils16:
        case kCoilsPacked:
        case kSwappedRegister:
            return static_cast<uint16_t>(drv::WrapToU32(listed)) == static_cast<uint16_t>(p[1] << 8 | p[0]);
        case kOneByte: return static_cast<uint8_t>(drv::WrapToU32(listed)) == p[0];
        case kLongLowFirst:
        case kLongHighFirst:
        case kMod10000Low:
        case kMod10000High:
        case kText16: return static_cast<int32_t>(DecodeValue(code, p).integer) == drv::WrapToI32(listed);
        case kFloatCdab:
        case kFloatAbcd:
        case kFloatDcba:
        case kFloatBadc: return static_cast<float>(DecodeValue(code, p).real) == static_cast<float>(listed);
        case kDoubleLowFirst:
        case kDoubleHighFirst: return DecodeValue(code, p).real == listed;
        default: return static_cast<uint16_t>(drv::WrapToU32(listed)) == Reg(p);
    }
}

int32_t VerifyQueuedValues(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, const char* extra1,
                           uint16_t address) {
    CallPlcDeviceClear(&port->device);
    int32_t r = SendModbusRequest(port, extra1, station, address, static_cast<uint32_t>(st->queuedCount));
    if (r != PROTOCOL_OK) return r;
    r = CollectReply(port, station, LengthRule::ReadHeader, true, true);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    uint32_t code = st->valueType;
    int width = ShapeOf(code).bytes;
    const uint8_t* data = Rx(port) + (st->tcp ? 9 : 3);
    int32_t dataBytes = port->receivedCount - (st->tcp ? 9 : 5);
    for (int i = 0; i < st->queuedCount; ++i) {
        // A value the reply does not hold (the packed-coil form carries fewer bytes than
        // values) cannot be confirmed.
        if ((i + 1) * width > dataBytes || !ListValueMatches(code, st->queued[i], data + i * width)) {
            SetProtocolErrorMessage(port, kListCheck);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

int32_t QueuedListCommand(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t address,
                          double value, const char* extra1, int command) {
    switch (command) {
        case 1:
            if (st->queuedCount >= st->config->queueCapacity) {
                SetProtocolErrorText(port, kListFull, st->config->queueCapacity);
                return PROTOCOL_REPLY_REJECTED;
            }
            st->queued[st->queuedCount++] = value;
            return PROTOCOL_WRITE_CONSUMED;
        case 2:
            if (st->queuedCount <= 0) {
                SetProtocolErrorMessage(port, kListEmpty);
                return PROTOCOL_REPLY_REJECTED;
            }
            return WriteQueuedValues(port, st, station, address, extra1);
        case 3: st->queuedCount = 0; return PROTOCOL_WRITE_CONSUMED;
        case 4: {
            if (st->queuedCount <= 0) {
                SetProtocolErrorMessage(port, kListEmpty);
                return PROTOCOL_REPLY_REJECTED;
            }
            PokeWord(port, st->statusAddress, 2);
            int32_t r = VerifyQueuedValues(port, st, station, extra1, address);
            if (r != PROTOCOL_OK) {
                PokeWord(port, st->statusAddress, 0);
                st->queuedCount = 0;
                return r;
            }
            PokeWord(port, st->statusAddress, 1);
            return PROTOCOL_WRITE_CONSUMED;
        }
    }
    return 0;
}

// ---- Device event record ("XGIPAM_EVENT") -----------------------------------------------------

struct EventItem {
    uint16_t identifier;
    int16_t index;
    int16_t size;
};

// The rows of the device's event item table that are known here, sorted by identifier. The full
// table of the device holds more identifiers (1000 to 9002); an item missing here ends the walk
// of a body, and what was stored up to it stays.
constexpr EventItem kEventItems[] = {
    {1000, 1, 4}, {1000, 2, 4}, {1000, 3, 4}, {1001, 0, 2}, {1001, 2, 4}, {1001, 6, 2}, {1001, 8, 4},
#define VL_EVENT_2100(i) {2100, i, 4},
    VL_EVENT_2100(0) VL_EVENT_2100(1) VL_EVENT_2100(2) VL_EVENT_2100(3) VL_EVENT_2100(4) VL_EVENT_2100(5)
    VL_EVENT_2100(6) VL_EVENT_2100(7) VL_EVENT_2100(8) VL_EVENT_2100(9) VL_EVENT_2100(10) VL_EVENT_2100(11)
    VL_EVENT_2100(12) VL_EVENT_2100(13) VL_EVENT_2100(14) VL_EVENT_2100(15) VL_EVENT_2100(16) VL_EVENT_2100(17)
    VL_EVENT_2100(18) VL_EVENT_2100(19) VL_EVENT_2100(20) VL_EVENT_2100(21) VL_EVENT_2100(22) VL_EVENT_2100(23)
    VL_EVENT_2100(24) VL_EVENT_2100(25) VL_EVENT_2100(26) VL_EVENT_2100(27) VL_EVENT_2100(28) VL_EVENT_2100(29)
    VL_EVENT_2100(30) VL_EVENT_2100(31) VL_EVENT_2100(32) VL_EVENT_2100(33) VL_EVENT_2100(34) VL_EVENT_2100(35)
    VL_EVENT_2100(36) VL_EVENT_2100(37) VL_EVENT_2100(38) VL_EVENT_2100(39) VL_EVENT_2100(40) VL_EVENT_2100(41)
    VL_EVENT_2100(42) VL_EVENT_2100(43) VL_EVENT_2100(44) VL_EVENT_2100(45) VL_EVENT_2100(46) VL_EVENT_2100(47)
    VL_EVENT_2100(48) VL_EVENT_2100(49) VL_EVENT_2100(50) VL_EVENT_2100(51) VL_EVENT_2100(52) VL_EVENT_2100(53)
    VL_EVENT_2100(54) VL_EVENT_2100(55) VL_EVENT_2100(56) VL_EVENT_2100(57) VL_EVENT_2100(58) VL_EVENT_2100(59)
    VL_EVENT_2100(60) VL_EVENT_2100(61) VL_EVENT_2100(62) VL_EVENT_2100(63) VL_EVENT_2100(64) VL_EVENT_2100(65)
    VL_EVENT_2100(66) VL_EVENT_2100(67) VL_EVENT_2100(68) VL_EVENT_2100(69) VL_EVENT_2100(70) VL_EVENT_2100(71)
    VL_EVENT_2100(72) VL_EVENT_2100(73) VL_EVENT_2100(74) VL_EVENT_2100(75) VL_EVENT_2100(76)
#undef VL_EVENT_2100
    {8004, 0, 2}, {8004, 1, 32},
};

void StoreWordDword(LOCAL_PORT_STRUCT* port, int32_t address, uint32_t value) {
    drv::StoreUnsignedTo(port, address, value, drv::kStoreWord | drv::kStoreDword);
}

int32_t ReadEventRegisters(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, int32_t s, bool header) {
    CallPlcDeviceClear(&port->device);
    int32_t r = SendModbusRequest(port, "3", station, header ? 10000 : 10017, header ? 13 : 32);
    if (r != PROTOCOL_OK) return r;
    r = CollectReply(port, station, LengthRule::ReadHeader, true, true);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    const uint8_t* data = Rx(port) + (st->tcp ? 9 : 3);
    if (header) {
        static const int kKept[6] = {0, 5, 6, 7, 11, 12};
        for (int i = 0; i < 6; ++i) st->eventHeader[i] = Reg(data + 2 * kKept[i]);
    } else {
        const uint16_t* h = st->eventHeader;
        uint32_t t = (uint32_t{h[2]} & 0x07FFu) * 65536u + h[3];
        uint32_t fields[8] = {h[0], (h[1] >> 8) + 2000u, h[1] & 0xFFu, uint32_t{h[2]} >> 11,
                              (t / 3600000u) % 24u, (t / 60000u) % 60u, (t / 1000u) % 60u, t % 1000u};
        for (int i = 0; i < 8; ++i) StoreWordDword(port, s + 1 + i, fields[i]);
        int32_t end = port->receivedCount - (st->tcp ? 0 : 2);  // the CRC is not item data
        int32_t at = st->tcp ? 9 : 3;
        const uint8_t* rx = Rx(port);
        for (int taken = 0; taken < h[5]; ++taken) {
            if (end - at < 4) break;
            uint16_t id = Reg(rx + at);
            int16_t index = static_cast<int16_t>(Reg(rx + at + 2));
            int32_t size = EventItemSize(id, index);
            if (size == 0) break;
            if (id == 2100) {
                if (at + 4 + size > end) break;
                if (size == 4) {
                    uint32_t bits = drv::GetBigEndianDword(rx + at + 4);
                    float f;
                    std::memcpy(&f, &bits, sizeof f);
                    int32_t address = s + 11 + index;
                    PokeFloat(port, address, f);
                    StoreWordDword(port, address, bits);
                }
            }
            at += 4 + size;
        }
    }
    WritePause(st);
    return PROTOCOL_OK;
}

int32_t AckEventRecord(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station) {
    CallPlcDeviceClear(&port->device);
    uint8_t* f = port->requestFrame;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = 0x10;
    PutReg(f + n, 10013);
    f[n + 2] = 0;
    f[n + 3] = 4;
    f[n + 4] = 8;
    n += 5;
    for (int i = 0; i < 4; ++i, n += 2) PutReg(f + n, st->eventHeader[i]);
    n = FinishFrame(st, f, n);
    ArmReply(port, st->tcp ? 8 : 4, false);
    CallPlcDeviceWriteContinue(&port->device, f, n);
    CallDisplaySendCodeNextLine(port->portNumber);
    int32_t r = CollectReply(port, station, LengthRule::EchoField, true, false);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    return CheckModbusReply(port, station, false);
}

int32_t ReadEventRecord(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t s) {
    StoreWordDword(port, s, 2);
    int32_t r = ReadEventRegisters(port, st, station, s, true);
    if (r != PROTOCOL_OK) {
        StoreWordDword(port, s, 1);
        return r;
    }
    if (st->eventHeader[5] == 0) {
        StoreWordDword(port, s, 0);
        StoreWordDword(port, s + 1, st->eventHeader[0]);
        return PROTOCOL_OK;
    }
    r = AckEventRecord(port, st, station);
    if (r != PROTOCOL_OK) {
        StoreWordDword(port, s, 1);
        return r;
    }
    plat::SleepMs(500);
    r = ReadEventRegisters(port, st, station, s, false);
    if (r != PROTOCOL_OK) {
        StoreWordDword(port, s, 1);
        return r;
    }
    StoreWordDword(port, s, 0);
    return PROTOCOL_OK;
}

// ---- Block writes ---------------------------------------------------------------------------

int BlockWidth(uint8_t type) {
    switch (type) {
        case BLOCK_WRITE_BYTE: return 1;
        case BLOCK_WRITE_USHORT: return 2;
        case BLOCK_WRITE_UINT:
        case BLOCK_WRITE_ULONG:
        case BLOCK_WRITE_FLOAT: return 4;
        case BLOCK_WRITE_DOUBLE: return 8;
        default: return 0;
    }
}

// An element of a block as the layouts take it: byte and ushort unsigned, uint and ulong as signed
// 32-bit integers, float and double with the fraction dropped; the number itself for the float
// and double layouts.
WriteNumber ReadElement(const uint8_t* p, uint8_t type) {
    switch (type) {
        case BLOCK_WRITE_BYTE: return {p[0], static_cast<double>(p[0])};
        case BLOCK_WRITE_USHORT: {
            uint16_t v = drv::GetLittleEndianWord(p);
            return {v, static_cast<double>(v)};
        }
        case BLOCK_WRITE_UINT:
        case BLOCK_WRITE_ULONG: {
            int32_t v = static_cast<int32_t>(drv::GetLittleEndianDword(p));
            return {v, static_cast<double>(v)};
        }
        case BLOCK_WRITE_FLOAT: return NumberOf(drv::GetFloat(p, drv::ByteOrder::LittleEndian));
        default: return NumberOf(drv::GetDouble(p, drv::ByteOrder::LittleEndian));
    }
}

// A block element by its layout; a coil element sends the coil ON word when its low 16 bits are
// not 0, else the OFF word.
int EncodeBlockElement(const MasterState* st, uint32_t code, WriteNumber e, uint8_t* out) {
    if (code == kCoils16) {
        uint16_t word = (e.integer & 0xFFFF) ? st->coilOn : st->coilOff;
        e = {word, static_cast<double>(word)};
    }
    return EncodeValue(code, e, DigitGroups::Int32, out);
}

}  // namespace

// ---- State and options ----------------------------------------------------------------------

MasterState* InitMaster(LOCAL_PORT_STRUCT* port, const EngineConfig& config) {
    void* block = AllocDriverState(port, sizeof(MasterState));
    if (!block) return nullptr;
    auto* st = new (block) MasterState;
    st->config = &config;
    st->coilOn = config.coilOnStart;
    if (config.fixedStatusAddress >= 0) st->statusAddress = config.fixedStatusAddress;
    st->queuedMode = config.queueAlwaysOn ? 1 : 0;
    st->rawBlockAddress = config.rawBlockAddress ? 1 : 0;
    ParseOptions(port, st);
    return st;
}

MasterState* StateOf(LOCAL_PORT_STRUCT* port) { return static_cast<MasterState*>(port->driverState); }

int BeginFrame(MasterState* st, uint8_t* f) {
    if (!st->tcp) return 0;
    ++st->transaction;
    PutReg(f, st->transaction);
    PutReg(f + 2, 0);
    PutReg(f + 4, 0);
    return 6;
}

int FinishFrame(MasterState* st, uint8_t* f, int length) {
    if (st->tcp) {
        PutReg(f + 4, static_cast<uint32_t>(length - 6));
        return length;
    }
    return AppendCrc(f, length);
}

void ArmReply(LOCAL_PORT_STRUCT* port, int32_t expected, bool lengthKnown) {
    port->replyLength = expected;
    port->receivedCount = 0;
    if (MasterState* st = StateOf(port)) st->lengthKnown = lengthKnown ? 1 : 0;
}

void WritePause(MasterState* st) {
    if (st->writePauseMs > 0) plat::SleepMs(st->writePauseMs);
}

// ---- Read request and reply -------------------------------------------------------------------

int32_t SendModbusRequest(LOCAL_PORT_STRUCT* port, const char* commandText, uint8_t station, int32_t address,
                          uint32_t size) {
    MasterState* st = StateOf(port);
    const EngineConfig& cfg = *st->config;
    if (address < 0 || address > 0xFFFF) {
        SetProtocolErrorText(port, "Read Address Error. Address = %d, Need 0 ~ 65535", address);
        return PROTOCOL_BAD_ADDRESS;
    }
    bool trans = cfg.transRecord && SameText(commandText, "TRANS");
    uint8_t function = trans ? 0x41 : LeadingFunction(commandText);
    uint32_t code = ParseValueLetters(commandText, cfg.letters, TextUse::Read);
    ReadShape shape = ReadShapeOf(code, size, st->oneRegisterPerValue != 0);
    bool countByte = cfg.userFunction44 && !trans && std::atoi(commandText ? commandText : "") == 68;
    if (!trans) {
        if (countByte && shape.dataBytes > 255) return RefuseTooLong(port, "Data Byte Count", shape.dataBytes, 255);
        if (!countByte && shape.quantity > 0xFFFF)
            return RefuseTooLong(port, "Read Quantity", static_cast<int32_t>(shape.quantity), 0xFFFF);
    }

    CallPlcDeviceClear(&port->device);
    uint8_t* f = port->requestFrame;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = function;
    st->transPending = trans ? 1 : 0;
    st->function44Request = countByte ? 1 : 0;
    PutReg(f + n, static_cast<uint32_t>(address));
    n += 2;
    st->valueType = code;
    if (trans) {
        st->expectedDataBytes = 221;
    } else {
        st->expectedDataBytes = shape.dataBytes;
        if (countByte) {
            f[n++] = static_cast<uint8_t>(shape.dataBytes);
        } else {
            PutReg(f + n, shape.quantity);
            n += 2;
        }
    }
    n = FinishFrame(st, f, n);
    port->requestLength = n;
    CallPlcDeviceWriteContinue(&port->device, f, n);
    ArmReply(port, st->tcp ? 8 : 4, false);
    RestartReadTimer(port, st);
    CallDisplaySendCodeNextLine(port->portNumber);
    return PROTOCOL_OK;
}

int32_t ReportModbusException(LOCAL_PORT_STRUCT* port, uint8_t code) {
    CallDisplayRecvCodeNextLine(port->portNumber);
    SetExceptionText(port, "Modbus", code);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t CollectReply(LOCAL_PORT_STRUCT* port, uint8_t station, LengthRule rule, bool blocking, bool readTimeout) {
    MasterState* st = StateOf(port);
    const EngineConfig& cfg = *st->config;
    uint8_t* rx = Rx(port);
    Deadline deadline;
    SecondTimer privateSeconds;
    TickStopwatch privateMs;
    if (blocking) {
        if (cfg.milliseconds) {
            deadline.ms = &privateMs;
            deadline.limit = readTimeout ? port->readTimeoutMs : port->writeTimeoutMs;
        } else {
            deadline.seconds = &privateSeconds;
            deadline.limit = readTimeout ? port->readTimeoutSec : port->writeTimeoutSec;
        }
    } else if (cfg.milliseconds) {
        deadline.ms = &st->readWatch;
        deadline.limit = port->readTimeoutMs;
    } else {
        deadline.seconds = PortTimer(port, st);
        deadline.limit = port->readTimeoutSec;
    }
    for (;;) {
        if (deadline.Expired()) return PROTOCOL_TIMEOUT;
        if (port->receivedCount >= kReceiveLimit) return PROTOCOL_SIZE_TOO_BIG;
        if (CallPlcDeviceReadContinue(&port->device, rx + port->receivedCount, 1) <= 0) {
            if (!blocking) return PROTOCOL_PENDING;
            plat::SleepMs(1);
            continue;
        }
        int32_t count = ++port->receivedCount;
        if (cfg.resync) {
            Resync(st, rx, count, station);
            port->receivedCount = count;
        }
        if (!st->tcp && count == 5 && (rx[1] & 0x80)) return ReportModbusException(port, rx[2]);
        if (st->tcp && count == 9 && (rx[7] & 0x80)) return ReportModbusException(port, rx[8]);
        if (count < port->replyLength) continue;
        if (st->lengthKnown) return kComplete;
        port->replyLength = FixLength(st, rx, rule);
        st->lengthKnown = 1;
    }
}

int32_t CheckModbusReply(LOCAL_PORT_STRUCT* port, uint8_t station, bool checkSize) {
    MasterState* st = StateOf(port);
    const uint8_t* rx = Rx(port);
    int32_t count = port->receivedCount;
    if (st->tcp) {
        if (Reg(rx) != st->transaction) {
            SetProtocolErrorText(port, kTnsError, Reg(rx), st->transaction);
            return PROTOCOL_REPLY_REJECTED;
        }
        if (Reg(rx + 2) != 0) {
            SetProtocolErrorText(port, kProtocolIdError, Reg(rx + 2));
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    uint8_t unit = st->tcp ? rx[6] : rx[0];
    if (unit != station) {
        SetProtocolErrorText(port, kStationError, unit, station);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (checkSize) {
        int32_t need = st->expectedDataBytes + (st->tcp ? 9 : 5);
        if (count != need) {
            if (st->acceptWrongLength) return PROTOCOL_CODE_BAD;
            SetProtocolErrorText(port, kSizeError, count, need);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    if (st->checkCrc && !st->tcp && !CrcMatches(rx, count)) {
        SetProtocolErrorText(port, kCrcError, ReceivedCrc(rx, count), Crc16ModbusBitwise(rx, count - 2));
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t MasterRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    MasterState* st = StateOf(port);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    uint8_t station = static_cast<uint8_t>(method->station);
    if (!port->readPending) {
        char text[sizeof method->typeText + 1];
        ReadMethodText(method, text);
        int32_t r = SendModbusRequest(port, text, station, method->startAddress, method->readSize);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    int32_t r = CollectReply(port, station, LengthRule::ReadHeader, false, true);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    return StoreModbusReply(port, st, method);
}

// ---- Writes ----------------------------------------------------------------------------------

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t station, uint16_t address, double value,
                         const char* extra1, bool bitWrite) {
    MasterState* st = StateOf(port);
    CallPlcDeviceClear(&port->device);
    uint8_t function = LeadingFunction(extra1);
    if (function == 0) function = bitWrite ? 0x05 : 0x06;
    uint32_t code = bitWrite ? kCoils16 : ParseValueLetters(extra1, st->config->letters, TextUse::Write);
    st->valueType = code;
    uint8_t* f = port->requestFrame;
    uint16_t savedTransaction = st->transaction;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = function;
    PutReg(f + n, address);
    n += 2;
    if (function == 0x0F || function == 0x10) {
        WriteShape shape = WriteShapeOf(code);
        f[n++] = 0;
        f[n++] = static_cast<uint8_t>(shape.quantity);
        f[n++] = static_cast<uint8_t>(shape.byteCount);
    }
    int k = EncodeValue(code, NumberOf(value), DigitGroups::Int32, f + n);
    if (k < 0) {
        st->transaction = savedTransaction;
        return RefuseTooLong(port, "Text Value Length", -k, 16);
    }
    n = FinishFrame(st, f, n + k);
    port->requestLength = n;
    // A header first for the multi-register functions, except the local-time write, whose reply
    // is taken as complete at 8 bytes in both framings.
    bool header = function > 9 && code != kLocalTime;
    int32_t expected = st->tcp ? (function > 9 ? 8 : 12) : (header ? 4 : 8);
    ArmReply(port, expected, !header);
    CallPlcDeviceWriteContinue(&port->device, f, n);
    CallDisplaySendCodeNextLine(port->portNumber);
    int32_t r = CollectReply(port, station, LengthRule::Echo, true, false);
    if (r != kComplete) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    WritePause(st);
    return CheckModbusReply(port, station, false);
}

int32_t MasterWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t bit,
                       const char* extra1, uint16_t extra2) {
    MasterState* st = StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    uint16_t converted = 0;
    if (!ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    uint8_t unit = static_cast<uint8_t>(station);
    st->transPending = 0;
    if (st->config->eventRecord && SameText(extra1, "XGIPAM_EVENT")) return ReadEventRecord(port, st, unit, converted);
    if (st->config->transRecord && SameText(extra1, "TRANS")) return ReadTransRecord(port, unit, converted, extra2);
    return WriteTransaction(port, unit, converted, bit ? st->coilOn : st->coilOff, extra1, true);
}

int32_t MasterWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2) {
    MasterState* st = StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    uint16_t converted = 0;
    if (!ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    uint8_t unit = static_cast<uint8_t>(station);
    st->transPending = 0;
    if (st->config->eventRecord && SameText(extra1, "XGIPAM_EVENT")) return ReadEventRecord(port, st, unit, converted);
    if (st->config->transRecord && SameText(extra1, "TRANS")) return ReadTransRecord(port, unit, converted, extra2);
    if (st->config->queuedLists && st->queuedMode) {
        int16_t command = static_cast<int16_t>(extra2);
        if (command >= 1 && command <= 4) {
            return QueuedListCommand(port, st, unit, converted, value, extra1, command);
        }
    }
    return WriteTransaction(port, unit, converted, value, extra1, false);
}

int32_t MasterWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block,
                         int32_t size, uint8_t blockType, const char* extra1) {
    MasterState* st = StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    uint16_t converted = 0;
    if (st->rawBlockAddress) {
        if (address < 0 || address > 0xFFFF) {
            SetProtocolErrorText(port, kAddressError, static_cast<unsigned>(address));
            return PROTOCOL_BAD_ADDRESS;
        }
        converted = static_cast<uint16_t>(address);
    } else if (!ConvertWriteAddress(port, address, converted)) {
        return PROTOCOL_BAD_ADDRESS;
    }
    int width = BlockWidth(blockType);
    if (width == 0) {
        SetProtocolErrorMessage(port,
                                "Array Data Type Error. \nNeeded Data Type = byte, ushort, uint, ulong, float, double");
        return PROTOCOL_REPLY_REJECTED;
    }
    int count = (size > 0 && block) ? size / width : 0;
    if (count <= 0) {
        SetProtocolErrorMessage(port, "Write Block Data Input Error. Please Input Setting Data.");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (count > 250) count = 250;
    uint32_t code = ParseValueLetters(extra1, st->config->letters, TextUse::Write);
    st->valueType = code;
    if (code == kText16) {
        SetProtocolErrorMessage(port,
                                "Write Block Does Not Support String( s ) Command. Please Input Another Command.");
        return PROTOCOL_REPLY_REJECTED;
    }
    CallPlcDeviceClear(&port->device);
    uint8_t function = LeadingFunction(extra1);
    if (function == 0) function = 0x10;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // A block carries each element as the layout names it (the local-time letter as one register)
    // and announces exactly that.
    const uint32_t element = ElementCode(code);
    int32_t length = BuildMultiFrame(port, st, static_cast<uint8_t>(station), function, converted, count,
                                     WriteShapeOf(element), [&](int i, uint8_t* out) {
                                         return EncodeBlockElement(st, element, ReadElement(bytes + i * width, blockType), out);
                                     });
    if (length < 0) return -length;
    int32_t r = SendAndAwaitEcho(port, st, static_cast<uint8_t>(station), st->queuedFrame, length, function);
    if (r != kComplete) return r;
    return CheckModbusReply(port, static_cast<uint8_t>(station), false);
}

int32_t EventItemSize(uint16_t identifier, int16_t index) {
    for (const EventItem& item : kEventItems) {
        if (item.identifier > identifier) break;
        if (item.identifier == identifier && item.index == index) return item.size;
    }
    return 0;
}

}  // namespace mb
