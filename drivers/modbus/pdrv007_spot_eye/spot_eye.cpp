// Spot Eye Modbus: the Modbus master engine in RTU framing only, timed in milliseconds, with a
// stray first byte dropped, a queued value list of 50 that is always on, the "READ" write command
// that reads a register range on demand, and block writes of 16-bit values.
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/modbus/common/master_engine.h"
#include "drivers/modbus/common/modbus_texts.h"

namespace {

const mb::EngineConfig kConfig = [] {
    mb::EngineConfig c;
    c.options = mb::OptionSet::CrcOnly;
    c.letters.doubles = false;
    c.letters.localTime = false;
    c.tcp = false;
    c.transRecord = false;
    c.eventRecord = false;
    c.queueAlwaysOn = true;
    c.queueCapacity = 50;
    c.fixedStatusAddress = 1000;
    c.resync = true;
    c.milliseconds = true;
    return c;
}();

constexpr int kBlockRegisterLimit = 50;

// "READ.<command>.<count>": the command text (default "3") and the value count (1 to 255, else 15).
struct ReadCommandText {
    char command[20] = "3";
    uint8_t count = 15;
};

ReadCommandText ParseReadCommand(const char* extra1) {
    ReadCommandText c;
    CommaBlockString tokens(extra1 ? extra1 : "");
    tokens.SetSeparator('.');
    if (tokens.IsEnd()) return c;
    char word[32];
    tokens.GetToken(word, sizeof word);
    if (tokens.IsEnd()) return c;
    tokens.GetToken(c.command, sizeof c.command);
    if (tokens.IsEnd()) return c;
    int16_t count = 0;
    tokens.GetShort(count);
    c.count = (count >= 1 && count <= 255) ? static_cast<uint8_t>(count) : 15;
    return c;
}

// Stores a "READ" reply from first on into fixed memories by its value type.
int32_t StoreReadCommandReply(LOCAL_PORT_STRUCT* port, const mb::MasterState* st, int readCount, int32_t first) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(port->replyBuffer) + 3;
    int32_t n = port->receivedCount - 5;
    uint32_t code = st->valueType;
    switch (code) {
        case mb::kOneByte:
            for (int i = 0; i < n; ++i) PokeWord(port, first + i, data[i]);
            return PROTOCOL_OK;
        case mb::kLongLowFirst:
        case mb::kLongHighFirst:
        case mb::kMod10000Low:
        case mb::kMod10000High:
        case mb::kText16: {
            int width = code == mb::kText16 ? 16 : 4;
            for (int i = 0; i < n / width; ++i) {
                PokeDword(port, first + i, static_cast<uint32_t>(mb::DecodeValue(code, data + i * width).integer));
            }
            return PROTOCOL_OK;
        }
        case mb::kFloatCdab:
        case mb::kFloatAbcd:
        case mb::kFloatDcba:
        case mb::kFloatBadc:
            for (int i = 0; i < n / 4; ++i) {
                PokeFloat(port, first + i, static_cast<float>(mb::DecodeValue(code, data + i * 4).real));
            }
            return PROTOCOL_OK;
        case mb::kCoilsPacked: {
            // The count rule needs (count + 7) / 8 bytes; a shorter reply stores nothing.
            int count = readCount;
            if (n < (count + 7) / 8) {
                SetProtocolErrorText(port, mb::kSizeError, port->receivedCount, (count + 7) / 8 + 5);
                return PROTOCOL_REPLY_REJECTED;
            }
            int pairs = (count + 7) / 16;
            for (int i = 0; i < pairs; ++i) PokeWord(port, first + i, drv::GetLittleEndianWord(data + 2 * i));
            int rest = count % 16;
            if (rest >= 1 && rest <= 8) PokeWord(port, first + pairs, data[2 * pairs]);
            return PROTOCOL_OK;
        }
        default:
            for (int i = 0; i < n / 2; ++i) {
                PokeWord(port, first + i, static_cast<uint16_t>(mb::DecodeValue(code, data + 2 * i).integer));
            }
            return PROTOCOL_OK;
    }
}

int32_t ReadCommand(LOCAL_PORT_STRUCT* port, mb::MasterState* st, uint8_t station, uint16_t address,
                    const char* extra1, uint16_t extra2) {
    const ReadCommandText command = ParseReadCommand(extra1);
    int32_t r = mb::SendModbusRequest(port, command.command, station, address, command.count);
    if (r != PROTOCOL_OK) return r;
    r = mb::AwaitReply(port, station, mb::Wait::Write);
    if (r != mb::kComplete) return r;
    r = mb::CheckModbusReply(port, station, false);
    if (r != PROTOCOL_OK) return r;
    return StoreReadCommandReply(port, st, command.count, extra2);
}

bool IsReadCommand(const char* extra1) { return extra1 && std::strncmp(extra1, "READ", 4) == 0; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Spot Eye Modbus"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return mb::InitMaster(port, kConfig) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Spot Eye Modbus)"};
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 20, 17, 17, 60);
    layout.unit = drv::UnitRule::AveWidthPlusLeading;
    drv::DrawCaptionRow(dc, x, y, kCaptions, layout);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 20, 17, 17, 60);
    layout.unit = drv::UnitRule::AveWidthPlusLeading;
    drv::DrawMethodRow(dc, x, y, method, layout);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) { return mb::MasterRead(port, methodIndex); }

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    mb::MasterState* st = mb::StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    uint16_t converted = 0;
    if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
    uint8_t unit = static_cast<uint8_t>(station);
    if (IsReadCommand(extra1)) return ReadCommand(port, st, unit, converted, extra1, extra2);
    return mb::WriteTransaction(port, unit, converted, value ? st->coilOn : st->coilOff, extra1, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    mb::MasterState* st = mb::StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (IsReadCommand(extra1)) {
        uint16_t converted = 0;
        if (!mb::ConvertWriteAddress(port, address, converted)) return PROTOCOL_BAD_ADDRESS;
        return ReadCommand(port, st, static_cast<uint8_t>(station), converted, extra1, extra2);
    }
    return mb::MasterWriteWord(port, station, address, value, extra1, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t size,
                         uint8_t blockType, const char* extra1, uint16_t, const char*) {
    mb::MasterState* st = mb::StateOf(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (blockType != BLOCK_WRITE_USHORT) {
        SetProtocolErrorMessage(port, "This protocol does not support Ulong/DoubleString/Etc BLOCK Write.");
        return PROTOCOL_DRIVER_ERROR;
    }
    int registers = size / 2;
    if (registers <= 0 || !block) {
        SetProtocolErrorMessage(port, "Block Write Data does not Exist. Please Input Block Write Data.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // The block address goes out as passed; one its 16-bit field cannot carry is refused.
    if (address < 0 || address > 0xFFFF) return mb::RefuseWriteAddress(port, address);
    if (registers > kBlockRegisterLimit) registers = kBlockRegisterLimit;
    uint8_t* f = st->queuedFrame;
    int n = 0;
    f[n++] = static_cast<uint8_t>(station);
    f[n++] = (extra1 && *extra1) ? mb::LeadingFunction(extra1) : 0x10;
    f[n++] = static_cast<uint8_t>(address >> 8);
    f[n++] = static_cast<uint8_t>(address);
    f[n++] = 0;
    f[n++] = static_cast<uint8_t>(registers);
    f[n++] = static_cast<uint8_t>(registers * 2);
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    for (int i = 0; i < registers; ++i) {
        f[n++] = bytes[2 * i + 1];
        f[n++] = bytes[2 * i];
    }
    n = mb::FinishFrame(st, f, n);
    int32_t r = mb::SendAndAwait(port, static_cast<uint8_t>(station), f, n, {mb::ReplyEnd::Fixed, 8});
    if (r != mb::kComplete) return r;
    return mb::CheckModbusReply(port, static_cast<uint8_t>(station), false);
}
