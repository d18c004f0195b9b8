// The engine's multi-value requests: queued value lists (Extra2 1 to 4 of word writes with the
// queued mode on) and block writes. Both build one 0Fh/10h-style request in the state's frame
// area, each value laid by the one register-shape table and the request announcing exactly what
// it carries; a request whose single-byte counts cannot carry the values is refused unsent.
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/master_engine.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace mb {

namespace {

inline uint16_t Reg(const uint8_t* p) { return drv::GetBigEndianWord(p); }
inline uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

constexpr const char* kListEmpty = "저장된 쓰기 자료가 하나도 없습니다.";
constexpr const char* kListFull = "저장할 수 있는 데이터 개수를 초과 하였습니다. (%d)";
constexpr const char* kListCheck = "Multi Write Data Check Error.";

int32_t WriteQueuedValues(LOCAL_PORT_STRUCT* port, MasterState* st, uint8_t station, uint16_t address,
                          const char* extra1) {
    if (st->queuedCount > st->config->queueCapacity) st->queuedCount = st->config->queueCapacity;
    uint8_t function = LeadingFunction(extra1);
    if (function == 0) function = 0x10;
    uint32_t code = ParseValueLetters(extra1, st->config->letters, TextUse::Write);
    const uint32_t element = ElementCode(code);
    // A list is sent whole or not at all: a value its layout cannot carry keeps all of it back,
    // and the list stays as it was.
    for (int i = 0; i < st->queuedCount; ++i) {
        if (NoNumberFor(element, st->queued[i])) return drv::RefuseNonFiniteValue(port, st->queued[i]);
    }
    st->valueType = code;
    int32_t length = BuildWriteFrame(port, st, st->queuedFrame, station, function, address, st->queuedCount,
                                     WriteShapeOf(element),
                                     [&](int i, uint8_t* out) {
                                         return EncodeValue(element, NumberOf(st->queued[i]), DigitGroups::Int32, out);
                                     });
    if (length < 0) return -length;
    int32_t r = SendAndAwait(port, station, st->queuedFrame, length, EchoOf(st, function));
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
    r = AwaitReply(port, station, Wait::Read);
    if (r != kComplete) return r;
    r = CheckModbusReply(port, station, true);
    if (r != PROTOCOL_OK) return r;
    uint32_t code = st->valueType;
    int width = ShapeOf(code).bytes;
    const Framing framing = st->tcp ? Framing::Tcp : Framing::Rtu;
    const uint8_t* data = Rx(port) + DataAt(framing);
    int32_t dataBytes = port->receivedCount - DataAt(framing) - (st->tcp ? 0 : 2);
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


int32_t MasterWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block,
                         int32_t size, uint8_t blockType, const char* extra1) {
    MasterState* st = StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    uint16_t converted = 0;
    if (st->rawBlockAddress) {
        if (address < 0 || address > 0xFFFF) return RefuseWriteAddress(port, address);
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
    if (code == kText16) {
        st->valueType = code;
        SetProtocolErrorMessage(port,
                                "Write Block Does Not Support String( s ) Command. Please Input Another Command.");
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t function = LeadingFunction(extra1);
    if (function == 0) function = 0x10;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // A block carries each element as the layout names it (the local-time letter as one register)
    // and announces exactly that.
    const uint32_t element = ElementCode(code);
    // A float or double element that is no finite number has no integer for an integer layout
    // (nor low 16 bits for the coil test): the block is refused whole, before anything is sent.
    for (int i = 0; i < count; ++i) {
        const double real = ReadElement(bytes + i * width, blockType).real;
        if (NoNumberFor(element, real)) return drv::RefuseNonFiniteValue(port, real);
    }
    st->valueType = code;
    auto encode = [&](int i, uint8_t* out) {
        return EncodeBlockElement(st, element, ReadElement(bytes + i * width, blockType), out);
    };
    int32_t length = BuildWriteFrame(port, st, st->queuedFrame, static_cast<uint8_t>(station), function, converted,
                                     count, WriteShapeOf(element), encode);
    if (length < 0) return -length;
    int32_t r = SendAndAwait(port, static_cast<uint8_t>(station), st->queuedFrame, length, EchoOf(st, function));
    if (r != kComplete) return r;
    return CheckModbusReply(port, static_cast<uint8_t>(station), false);
}

}  // namespace mb
