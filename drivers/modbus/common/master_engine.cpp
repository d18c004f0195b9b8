// The engine's state, options, read cycle and single writes. Replies are gathered by the
// framework's collector: a read step by step (2 while bytes are missing), a write within the call.
#include "drivers/modbus/common/master_engine.h"

#include <strings.h>

#include <cstdlib>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "platform/clock.h"

namespace mb {

using drv::RefuseTooLong;

namespace {

constexpr int32_t kTransRtuLength = 226;
constexpr int32_t kTransTcpLength = 230;

inline uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }
inline Framing FramingOf(const MasterState* st) { return st->tcp ? Framing::Tcp : Framing::Rtu; }

bool SameText(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

// Each field is read with GetShort (an empty field reads 0), applied at once, and parsing stops
// when the text is used up: the fields behind keep their start values.
void ParseOptions(LOCAL_PORT_STRUCT* port, MasterState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString tokens(text.c_str());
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

// The rule of the reply st->expect describes. The resynchronising variants drop a first byte
// that is not the station (RTU) or the transaction number's (TCP).
drv::FrameRule RuleOf(MasterState* st, uint8_t station) {
    const ReplyStart* start = nullptr;
    if (st->config->resync) {
        st->replyStart.bytes[0] = st->tcp ? static_cast<uint8_t>(st->transaction >> 8) : station;
        st->replyStart.bytes[1] = static_cast<uint8_t>(st->transaction);
        start = &st->replyStart;
    }
    return ReplyRule(FramingOf(st), st->expect.end, start);
}

// An exception reply is reported; any other complete frame goes on to the checks. A TCP
// exception frame of another transaction (a late reply of an earlier request that merely looks
// like one) is refused with the transaction text instead of reporting an exception the device
// never sent.
int32_t ExceptionOr(LOCAL_PORT_STRUCT* port, MasterState* st, int32_t r) {
    if (r != kComplete) return r;
    const Framing framing = FramingOf(st);
    if (IsException(framing, Rx(port), port->receivedCount)) {
        if (framing == Framing::Tcp) {
            if (int32_t refused = RefuseOtherTransaction(port, Rx(port), st->transaction, PROTOCOL_REPLY_REJECTED)) {
                return refused;
            }
        }
        return ReportModbusException(port, ExceptionCode(framing, Rx(port)));
    }
    return kComplete;
}

// The non-blocking collection of a read: the port's seconds timer (the state's own when the host
// gave the port none) or the state's millisecond stopwatch.
int32_t CollectRead(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station) {
    drv::Deadline deadline =
        st->config->milliseconds
            ? drv::Deadline::Millis(&st->readWatch, port->readTimeoutMs)
            : drv::Deadline::Seconds(port->responseTimer ? port->responseTimer : &st->ownTimer, port->readTimeoutSec);
    return ExceptionOr(port, st, drv::CollectReply(port, RuleOf(st, station), drv::PortReply(port), deadline));
}

void RestartReadTimer(LOCAL_PORT_STRUCT* port, MasterState* st) {
    if (st->config->milliseconds) {
        st->readWatch.Reset();
    } else {
        (port->responseTimer ? port->responseTimer : &st->ownTimer)->Reset();
    }
}

int32_t StoreModbusReply(LOCAL_PORT_STRUCT* port, MasterState* st, const SCAN_METHOD_STRUCT* method) {
    const uint8_t* rx = Rx(port);
    const int data = DataAt(FramingOf(st));
    if (st->transPending) {
        StoreTransRecord(port, rx + data - 1, method->bufferAddress, st->config->transIntegers);
    } else {
        StoreReadValues(port, method, st->valueType, rx + data, method->readSize, method->bufferAddress);
    }
    return PROTOCOL_OK;
}

// The "TRANS" record on demand, stored from `first` on.
int32_t ReadTransRecord(LOCAL_PORT_STRUCT* port, uint8_t station, uint16_t address, int32_t first) {
    MasterState* st = StateOf(port);
    int32_t r = SendModbusRequest(port, "TRANS", station, address, 1);
    if (r != PROTOCOL_OK) return r;
    r = AwaitReply(port, station, Wait::Read);
    if (r != kComplete) return r;
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    WritePause(st);
    // The record has no byte count: its data start one byte earlier than a read's.
    StoreTransRecord(port, Rx(port) + DataAt(FramingOf(st)) - 1, first, st->config->transIntegers);
    return PROTOCOL_OK;
}

}  // namespace

// ---- State and options ----------------------------------------------------------------------

MasterState* InitMaster(LOCAL_PORT_STRUCT* port, const EngineConfig& config) {
    auto* st = NewDriverState<MasterState>(port);
    if (!st) return nullptr;
    st->config = &config;
    st->coilOn = config.coilOnStart;
    if (config.fixedStatusAddress >= 0) st->statusAddress = config.fixedStatusAddress;
    st->queuedMode = config.queueAlwaysOn ? 1 : 0;
    st->rawBlockAddress = config.rawBlockAddress ? 1 : 0;
    ParseOptions(port, st);
    return st;
}

MasterState* StateOf(LOCAL_PORT_STRUCT* port) { return DriverStateOf<MasterState>(port); }

int BeginFrame(MasterState* st, uint8_t* f) { return BeginRequest(FramingOf(st), st->transaction, f); }

int FinishFrame(MasterState* st, uint8_t* f, int length) { return FinishRequest(FramingOf(st), f, length); }

void WritePause(MasterState* st) {
    if (st->writePauseMs > 0) plat::SleepMs(st->writePauseMs);
}

Expect EchoOf(const MasterState* st, uint8_t function) {
    if (st->tcp && function > 9 && st->config->tcpEcho == TcpEcho::LengthField) {
        return {ReplyEnd::ByteCount, HeaderLength(Framing::Tcp)};
    }
    return {ReplyEnd::Fixed, st->tcp ? 12 : 8};
}

// ---- Read request and reply -------------------------------------------------------------------

int32_t SendModbusRequest(LOCAL_PORT_STRUCT* port, const char* commandText, uint8_t station, int32_t address,
                          uint32_t size) {
    MasterState* st = StateOf(port);
    const EngineConfig& cfg = *st->config;
    if (address < 0 || address > 0xFFFF) return RefuseReadAddress(port, address);
    bool trans = cfg.transRecord && SameText(commandText, "TRANS");
    uint8_t function = trans ? 0x41 : LeadingFunction(commandText);
    uint32_t code = ParseValueLetters(commandText, cfg.letters, TextUse::Read);
    ReadShape shape = ReadShapeOf(code, size, st->oneRegisterPerValue != 0);
    bool countByte = cfg.userFunction44 && !trans && std::atoi(commandText ? commandText : "") == 68;
    if (!trans) {
        if (countByte && shape.dataBytes > 255) return RefuseTooLong(port, "Data Byte Count", shape.dataBytes, 255);
        if (!countByte && shape.quantity > 0xFFFF) return RefuseTooLong(port, "Read Quantity", shape.quantity, 0xFFFF);
    }

    uint8_t* f = port->requestFrame;
    int n = BeginFrame(st, f);
    f[n++] = station;
    f[n++] = function;
    st->transPending = trans ? 1 : 0;
    drv::PutBigEndianWord(f + n, static_cast<uint16_t>(address));
    n += 2;
    st->valueType = code;
    if (trans) {
        st->expectedDataBytes = kTransRecordBytes - 1;
        // The record has no byte count: its whole length is fixed.
        st->expect = {ReplyEnd::Fixed, st->tcp ? kTransTcpLength : kTransRtuLength};
    } else {
        st->expectedDataBytes = shape.dataBytes;
        if (countByte) {
            f[n++] = static_cast<uint8_t>(shape.dataBytes);
        } else {
            drv::PutBigEndianWord(f + n, static_cast<uint16_t>(shape.quantity));
            n += 2;
        }
        const ReplyEnd end = cfg.registerCountByte ? ReplyEnd::RegisterCount : ReplyEnd::ByteCount;
        st->expect = {end, HeaderLength(FramingOf(st))};
    }
    n = FinishFrame(st, f, n);
    port->requestLength = n;
    drv::SendFrame(port, f, n, true);
    drv::ResetReply(drv::PortReply(port), st->expect.minLength);
    RestartReadTimer(port, st);
    return PROTOCOL_OK;
}

int32_t ReportModbusException(LOCAL_PORT_STRUCT* port, uint8_t code) {
    SetExceptionText(port, "Modbus", code);
    return PROTOCOL_REPLY_REJECTED;
}

int32_t AwaitReply(LOCAL_PORT_STRUCT* port, uint8_t station, Wait wait) {
    MasterState* st = StateOf(port);
    drv::ExchangeOptions options;
    options.minLength = st->expect.minLength;
    const bool read = wait == Wait::Read;
    if (st->config->milliseconds) {
        options.timeoutMs = read ? port->readTimeoutMs : port->writeTimeoutMs;
    } else {
        options.timeoutSec = read ? port->readTimeoutSec : port->writeTimeoutSec;
    }
    return ExceptionOr(port, st, drv::AwaitReply(port, RuleOf(st, station), drv::PortReply(port), options));
}

int32_t SendAndAwait(LOCAL_PORT_STRUCT* port, uint8_t station, const uint8_t* frame, int length, Expect expect) {
    StateOf(port)->expect = expect;
    drv::SendFrame(port, frame, length, true);
    return AwaitReply(port, station, Wait::Write);
}

int32_t CheckModbusReply(LOCAL_PORT_STRUCT* port, uint8_t station, bool checkSize) {
    MasterState* st = StateOf(port);
    ReplyCheck check;
    check.framing = FramingOf(st);
    check.station = station;
    check.transaction = st->transaction;
    if (checkSize) check.length = st->expectedDataBytes + DataAt(check.framing) + (st->tcp ? 0 : 2);
    check.wrongLength = st->acceptWrongLength ? PROTOCOL_CODE_BAD : 0;
    check.crc = st->checkCrc != 0;
    return CheckReply(port, check);
}

int32_t MasterRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    MasterState* st = StateOf(port);
    if (!method || !st) return PROTOCOL_BAD_COMMAND;
    uint8_t station = static_cast<uint8_t>(method->station);
    if (!port->readPending) {
        int32_t r = SendModbusRequest(port, drv::TypeText(method).c_str(), station, method->startAddress,
                                      method->readSize);
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    int32_t r = CollectRead(port, st, station);
    if (r != kComplete) return r;
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    return StoreModbusReply(port, st, method);
}

// ---- Writes ----------------------------------------------------------------------------------

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t station, uint16_t address, double value,
                         const char* extra1, bool bitWrite) {
    MasterState* st = StateOf(port);
    uint8_t function = LeadingFunction(extra1);
    if (function == 0) function = bitWrite ? 0x05 : 0x06;
    uint32_t code = bitWrite ? kCoils16 : ParseValueLetters(extra1, st->config->letters, TextUse::Write);
    if (NoNumberFor(code, value)) return drv::RefuseNonFiniteValue(port, value);
    st->valueType = code;
    uint8_t* f = port->requestFrame;
    auto encode = [&](int, uint8_t* out) { return EncodeValue(code, NumberOf(value), DigitGroups::Int32, out); };
    int32_t n = BuildWriteFrame(port, st, f, station, function, address, 1, WriteShapeOf(code), encode);
    if (n < 0) return -n;
    port->requestLength = n;
    // The local-time write's answer is complete at 8 bytes in both framings.
    Expect echo = (function > 9 && code == kLocalTime) ? Expect{ReplyEnd::Fixed, 8} : EchoOf(st, function);
    int32_t r = SendAndAwait(port, station, f, n, echo);
    if (r != kComplete) return r;
    WritePause(st);
    return CheckModbusReply(port, station, false);
}

// What bit and word writes share: the address read as a decimal register number, and the
// "XGIPAM_EVENT" and "TRANS" commands, which read instead of writing. Answers their result, or
// kComplete when the write is the caller's to make.
static int32_t WriteCommands(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, int32_t address,
                             const char* extra1, uint16_t extra2, uint16_t& converted) {
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    st->transPending = 0;
    const EngineConfig& cfg = *st->config;
    if (cfg.eventRecord && SameText(extra1, "XGIPAM_EVENT")) return ReadEventRecord(port, st, station, converted);
    if (cfg.transRecord && SameText(extra1, "TRANS")) return ReadTransRecord(port, station, converted, extra2);
    return kComplete;
}

int32_t MasterWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t bit,
                       const char* extra1, uint16_t extra2) {
    MasterState* st = StateOf(port);
    uint8_t unit = static_cast<uint8_t>(station);
    uint16_t converted = 0;
    int32_t r = WriteCommands(port, st, unit, address, extra1, extra2, converted);
    if (r != kComplete) return r;
    return WriteTransaction(port, unit, converted, bit ? st->coilOn : st->coilOff, extra1, true);
}

int32_t MasterWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2) {
    MasterState* st = StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    uint8_t unit = static_cast<uint8_t>(station);
    const EngineConfig& cfg = *st->config;
    const int16_t command = static_cast<int16_t>(extra2);
    const bool queued = cfg.queuedLists && st->queuedMode && command >= 1 && command <= 4;
    const bool reads = (cfg.eventRecord && SameText(extra1, "XGIPAM_EVENT")) || (cfg.transRecord && SameText(extra1, "TRANS"));
    // Appending a value to the list and emptying it send nothing and name no register: an address
    // they do not use is not refused.
    if (queued && !reads && (command == 1 || command == 3)) {
        st->transPending = 0;
        return QueuedListCommand(port, st, unit, 0, value, extra1, command);
    }
    uint16_t converted = 0;
    int32_t r = WriteCommands(port, st, unit, address, extra1, extra2, converted);
    if (r != kComplete) return r;
    if (queued) return QueuedListCommand(port, st, unit, converted, value, extra1, command);
    return WriteTransaction(port, unit, converted, value, extra1, false);
}

}  // namespace mb
