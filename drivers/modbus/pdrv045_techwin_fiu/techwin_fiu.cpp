// TECHWIN FIU field interface controllers: a Modbus-like serial protocol with a two-byte station
// and the CRC-16/MODBUS sent high byte first. Reads of inputs and device data; point events that
// the controller announces in any reply (bit 7 of its first byte) are fetched within the same
// read; writes of outputs, clock, reset, and configuration and logic downloads from the project.
//
// A reply is checked (station, acknowledge, CRC, and that it carries the data its command reads)
// before anything of it is stored. A read drops a reply to another command and waits again with a
// full time-out, within four time-outs, so stray frames cannot keep a read alive.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/comma_block_string.h"
#include "drivers/framework/driver.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "platform/clock.h"

namespace {

constexpr int kWriteFrameLimit = 4998;  // bytes before the CRC
constexpr int kEventRecordSize = 13;

enum Command : uint8_t {
    kDi = 0x02, kAi = 0x04, kEventFetch = 0x30, kConfig = 0x31, kLogic = 0x32, kComm = 0x33, kTime = 0x34,
    kReset = 0x35, kUpload = 0x36, kModule = 0x37, kDo = 0x05, kAo = 0x06,
};

struct DriverState {
    uint8_t command = 0;
    uint8_t storeEvents = 0;
    uint16_t eventBase = 500;
    uint16_t station = 0;
    uint16_t readSize = 0;
    uint8_t frame[kWriteFrameLimit + 2] = {};
};

uint8_t* Rx(LOCAL_PORT_STRUCT* port) { return reinterpret_cast<uint8_t*>(port->replyBuffer); }

int AppendCrcHighFirst(uint8_t* frame, int length) {
    return drv::AppendCheck16(frame, length, mb::Crc16ModbusBitwise(frame, length), drv::WordOrder::HighFirst);
}

// A reply: two station bytes, command, data length n, n data bytes, CRC: n + 6 bytes, the length
// known once five bytes are in (a reply is always at least one byte longer than that).
int32_t ReplyLength(const uint8_t* a, int32_t, void*) { return a[3] + 6 > 6 ? a[3] + 6 : 6; }
constexpr int32_t kReplyHeader = 5;

// An exception reply to a read: command byte with 80h set, the code in the fourth byte, six bytes.
drv::ByteVerdict EndException(const uint8_t* a, int32_t count, void*) {
    return count == 6 && (a[2] & 0x80) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}

// Reads end the code view's received line themselves: an exception reply leaves it open.
constexpr drv::FrameRule kReadReply{.end = drv::EndRule::LengthFrom(kReplyHeader, ReplyLength),
                                    .onByte = {EndException, nullptr},
                                    .lineEnd = false};
// A read command sent as a write waits by the same length rule, without the exception test.
constexpr drv::FrameRule kReadAnswer{.end = drv::EndRule::LengthFrom(kReplyHeader, ReplyLength)};
constexpr drv::FrameRule kWriteAnswer{.end = drv::EndRule::Fixed()};

uint8_t ReadCommandOf(const char* text) {
    if (strcasecmp(text, "DI") == 0) return kDi;
    if (strcasecmp(text, "COMM") == 0) return kComm;
    if (strcasecmp(text, "UPLOAD") == 0) return kUpload;
    if (strcasecmp(text, "MODULE") == 0) return kModule;
    return kAi;
}

bool IsReadCommandText(const char* text) {
    return strcasecmp(text, "DI") == 0 || strcasecmp(text, "AI") == 0 || strcasecmp(text, "COMM") == 0 ||
           strcasecmp(text, "UPLOAD") == 0 || strcasecmp(text, "MODULE") == 0;
}

// Builds and sends a read request (DI and AI with address and count; the others bare) and arms
// the wait for its reply.
void SendRead(LOCAL_PORT_STRUCT* port, DriverState* st, uint8_t command, uint16_t station, uint16_t address,
              uint16_t count) {
    uint8_t* f = port->requestFrame;
    int n = 0;
    f[n++] = static_cast<uint8_t>(station >> 8);
    f[n++] = static_cast<uint8_t>(station);
    f[n++] = command;
    if (command == kDi || command == kAi) {
        drv::PutBigEndianWord(f + n, address);
        drv::PutBigEndianWord(f + n + 2, count);
        n += 4;
    }
    n = AppendCrcHighFirst(f, n);
    port->requestLength = n;
    st->command = command;
    st->station = station;
    st->readSize = count;
    drv::SendFrame(port, f, n, true);
    drv::ResetReply(drv::PortReply(port), kReplyHeader);
    // Every request (an event fetch within a read too) starts its wait afresh.
    drv::BeginReadWait(port);
    if (port->responseTimer) port->responseTimer->Reset();
}

// Station, acknowledge (TIME and RESET) and CRC of a complete frame.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, uint16_t station, uint8_t command) {
    const uint8_t* rx = Rx(port);
    int32_t count = port->receivedCount;
    if (rx[1] != static_cast<uint8_t>(station)) {
        SetProtocolErrorMessage(port, "Recviced Station Error.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if ((command == kTime || command == kReset) && rx[3] != 0) {
        SetProtocolErrorText(port, "Write Ack Error. Recv Code = %02X", rx[3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    uint16_t received = static_cast<uint16_t>(rx[count - 2] << 8 | rx[count - 1]);
    uint16_t need = mb::Crc16ModbusBitwise(rx, count - 2);
    if (received != need) {
        SetProtocolErrorText(port, "CRC Error. recv = %04X, need = %04X", received, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// Data bytes a reply to the command must carry before its values are taken.
int32_t NeededData(uint8_t command, uint16_t size) {
    switch (command) {
        case kDi: return (size + 7) / 8;
        case kAi: return size * 2;
        case kComm: return 4;
        default: return 0;
    }
}

int32_t CheckDataLength(LOCAL_PORT_STRUCT* port, uint8_t command, uint16_t size) {
    int32_t n = Rx(port)[3];
    int32_t need = NeededData(command, size);
    if (n < need) {
        SetProtocolErrorText(port, "Received Data Size Error. Recv Data Size = %d, Need Data Size = %d", n, need);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

float LittleEndianFloat(const uint8_t* p) { return drv::GetFloat(p, drv::ByteOrder::LittleEndian); }

void StoreReadData(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, uint8_t command, uint16_t size) {
    const uint8_t* data = Rx(port) + 4;
    int32_t n = Rx(port)[3];
    int32_t base = method->bufferAddress;
    switch (command) {
        case kDi:
            for (int i = 0; i < (size + 7) / 8; ++i) PokeValueFromInt64(port, method, base + i, data[i]);
            break;
        case kComm: PokeValueFromDouble(port, method, base, LittleEndianFloat(data)); break;
        case kUpload:
        case kModule:
            for (int i = 0; i < n; ++i) PokeValueFromInt64(port, method, base + i, data[i]);
            break;
        default:
            for (int i = 0; i < size; ++i) {
                PokeValueFromInt64(port, method, base + i, drv::GetBigEndianWord(data + 2 * i));
            }
            break;
    }
}

void ApplyEvents(LOCAL_PORT_STRUCT* port, const DriverState* st) {
    const uint8_t* rx = Rx(port);
    int32_t count = port->receivedCount;
    int records = count / kEventRecordSize;
    for (int k = 0; k < records; ++k) {
        const uint8_t* r = rx + 5 + k * kEventRecordSize;
        // Records lie between the unused byte and the CRC; one that does not fit is not read.
        if (5 + (k + 1) * kEventRecordSize > count - 2) break;
        uint8_t station = r[0];
        int32_t point = r[1] << 8 | r[2];
        bool on = r[3] & 1;
        for (int32_t m = 0; m < port->readMethodCount; ++m) {
            const SCAN_METHOD_STRUCT& method = port->readMethods[m];
            if (static_cast<uint8_t>(method.station) != station || method.dataType != DATA_TYPE_WORD) continue;
            if (point < method.startAddress || point >= method.startAddress + method.readSize) continue;
            int32_t offset = point - method.startAddress;
            int32_t cell = method.bufferAddress + offset / 8;
            uint16_t v = PeekWORD(port, cell);
            uint16_t mask = static_cast<uint16_t>(1u << (offset % 8));
            PokeWord(port, cell, on ? static_cast<uint16_t>(v | mask) : static_cast<uint16_t>(v & ~mask));
        }
        if (st->storeEvents) {
            uint16_t fields[10] = {station,
                                   static_cast<uint16_t>(point),
                                   r[3],
                                   static_cast<uint16_t>(r[4] << 8 | r[5]),
                                   r[6],
                                   r[7],
                                   r[8],
                                   r[9],
                                   r[10],
                                   static_cast<uint16_t>(r[11] << 8 | r[12])};
            uint16_t first = static_cast<uint16_t>(st->eventBase + 10 * k);
            for (int i = 0; i < 10; ++i) PokeWord(port, static_cast<uint16_t>(first + i), fields[i]);
        }
    }
}

// The configuration file: decimal numbers, comma separated, one byte each; a line ends at its
// first empty field, the file at an empty line or after 102 lines.
bool LoadConfigFile(const std::string& path, uint8_t* out, int room, int& count) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char line[1024];
    for (int lines = 0; lines < 102 && count < room; ++lines) {
        if (!ReadTextLine(f, line, sizeof line) || line[0] == '\0') break;
        CommaBlockString tokens(line);
        for (int k = 0; k < 102 && count < room && !tokens.IsEnd(); ++k) {
            char field[32];
            tokens.GetToken(field, sizeof field);
            if (field[0] == '\0') break;
            out[count++] = static_cast<uint8_t>(std::atoi(field));
        }
    }
    std::fclose(f);
    return true;
}

bool LoadBinaryFile(const std::string& path, uint8_t* out, int room, int& count) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    count += static_cast<int>(std::fread(out + count, 1, static_cast<size_t>(room - count), f));
    std::fclose(f);
    return true;
}

// Sends frame[0..length) (CRC appended) and waits within the call for its `answer` bytes.
int32_t SendAndAwait(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length, int32_t answer) {
    int n = AppendCrcHighFirst(frame, length);
    if (port->responseTimer) port->responseTimer->Reset();
    return drv::Exchange(port, frame, n, kWriteAnswer, drv::PortReply(port),
                         {.clearInputFirst = true, .minLength = answer});
}

// The write address of the commands that use it, read as the decimal number typed: a register,
// point or channel its 16-bit field carries (DO, DIRECT, AO, DI, AI), or LOGIC's file number. The
// other commands send no address, so none is refused for them.
bool WriteAddressOf(LOCAL_PORT_STRUCT* port, const char* text, int32_t typed, int32_t& address) {
    const bool frameField = strcasecmp(text, "DO") == 0 || strcasecmp(text, "DIRECT") == 0 ||
                            strcasecmp(text, "AO") == 0 || strcasecmp(text, "DI") == 0 || strcasecmp(text, "AI") == 0;
    if (frameField) {
        uint16_t reg = 0;
        if (!mb::ConvertWriteAddress(port, typed, reg)) return false;
        address = reg;
        return true;
    }
    if (strcasecmp(text, "LOGIC") == 0) return mb::WriteAddressDigits(port, typed, address);
    address = 0;
    return true;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, const char* extra1, int32_t typedAddress,
                         double value, uint16_t extra2) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // The station goes out as two bytes: a larger one would reach the station of its low 16 bits.
    if (station < 0 || station > 0xFFFF) return drv::RefuseStationNumber(port, station, 0xFFFF);
    const char* text = extra1 ? extra1 : "";
    int32_t address = 0;
    if (!WriteAddressOf(port, text, typedAddress, address)) return PROTOCOL_BAD_ADDRESS;
    uint16_t unit = static_cast<uint16_t>(station);
    uint8_t* f = st->frame;
    f[0] = static_cast<uint8_t>(unit >> 8);
    f[1] = static_cast<uint8_t>(unit);
    // DI and AI take the value as their count, DO and DIRECT the test of its integer's low 16 bits
    // and AO those bits: a value that is no finite number has no integer for any of them.
    const bool valueUsed = strcasecmp(text, "DI") == 0 || strcasecmp(text, "AI") == 0 || strcasecmp(text, "DO") == 0 ||
                           strcasecmp(text, "DIRECT") == 0 || strcasecmp(text, "AO") == 0;
    if (valueUsed && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    uint16_t word = drv::WrapToU16(value);
    uint16_t coil = word ? 0xFF00 : 0x0000;
    int n = 2;
    int32_t minimum = 6;
    uint8_t command;
    if (IsReadCommandText(text)) {
        command = ReadCommandOf(text);
        // DI and AI carry the written value as their count in two bytes: one they cannot carry
        // would go out by its low 16 bits (65538 as 2), so it is refused unsent.
        const int64_t count = drv::TruncToInt64(value);
        if ((command == kDi || command == kAi) && (count < 0 || count > 0xFFFF)) {
            return drv::RefuseTooLong(port, "Read Count", count, 0xFFFF);
        }
        SendRead(port, st, command, unit, static_cast<uint16_t>(address), word);
        int32_t r = drv::AwaitReply(port, kReadAnswer, drv::PortReply(port), {.minLength = kReplyHeader});
        if (r != drv::kFrameComplete) return r;
        r = CheckReply(port, unit, command);
        if (r == PROTOCOL_OK) r = CheckDataLength(port, command, word);
        if (r != PROTOCOL_OK) return r;
        const uint8_t* data = Rx(port) + 4;
        int32_t bytes = Rx(port)[3];
        switch (command) {
            case kComm: PokeFloat(port, extra2, LittleEndianFloat(data)); break;
            case kAi:
                for (int i = 0; i < bytes / 2; ++i) PokeWord(port, extra2 + i, drv::GetBigEndianWord(data + 2 * i));
                break;
            default:
                for (int i = 0; i < bytes; ++i) PokeWord(port, extra2 + i, data[i]);
                break;
        }
        return PROTOCOL_OK;
    }
    if (strcasecmp(text, "DO") == 0 || strcasecmp(text, "DIRECT") == 0) {
        command = kDo;
        bool select = strcasecmp(text, "DO") == 0;
        uint8_t body[] = {kDo, static_cast<uint8_t>(select ? 1 : 0), 0, static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address), static_cast<uint8_t>(coil >> 8), static_cast<uint8_t>(coil)};
        std::memcpy(f + n, body, sizeof body);
        n += sizeof body;
        minimum = 11;
        int32_t r = SendAndAwait(port, f, n, minimum);
        if (r == drv::kFrameComplete) r = CheckReply(port, unit, command);
        if (r != PROTOCOL_OK || !select) return r;
        // The select is followed by the same frame that executes it.
        f[4] = 1;
        r = SendAndAwait(port, f, n, minimum);
        return r == drv::kFrameComplete ? CheckReply(port, unit, command) : r;
    }
    if (strcasecmp(text, "AO") == 0) {
        command = kAo;
        uint8_t body[] = {kAo, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                          static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
        std::memcpy(f + n, body, sizeof body);
        n += sizeof body;
        minimum = 9;
    } else if (strcasecmp(text, "CONFIG") == 0 || strcasecmp(text, "LOGIC") == 0) {
        bool config = strcasecmp(text, "CONFIG") == 0;
        command = config ? kConfig : kLogic;
        std::string path = config ? drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\%s",
                                                            "CFG_DOWNLOAD.TXT")
                                  : drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\LOGIC%04d.txt",
                                                            address);
        int count = 0;
        uint8_t* data = f + 4;
        int room = kWriteFrameLimit - 4;
        bool loaded = config ? LoadConfigFile(path, data, room, count) : LoadBinaryFile(path, data, room, count);
        if (!loaded) {
            SetProtocolErrorText(port, "Config Data File is not Exist.  Filename = %s", path.c_str());
            return PROTOCOL_DRIVER_ERROR;
        }
        // The length byte carries the count's low byte: the controller takes downloads of up to
        // 4994 data bytes by the frame's own length, and relies on that byte as it stands.
        f[2] = command;
        f[3] = static_cast<uint8_t>(count);
        n = 4 + count;
    } else if (strcasecmp(text, "TIME") == 0) {
        command = kTime;
        plat::LocalTime t = plat::GetLocalTime();
        uint8_t body[] = {kTime,
                          static_cast<uint8_t>(t.year >> 8),
                          static_cast<uint8_t>(t.year),
                          static_cast<uint8_t>(t.month),
                          static_cast<uint8_t>(t.day),
                          static_cast<uint8_t>(t.hour),
                          static_cast<uint8_t>(t.minute),
                          static_cast<uint8_t>(t.second),
                          static_cast<uint8_t>(t.millisecond >> 8),
                          static_cast<uint8_t>(t.millisecond)};
        std::memcpy(f + n, body, sizeof body);
        n += sizeof body;
    } else if (strcasecmp(text, "RESET") == 0) {
        command = kReset;
        f[n++] = kReset;
    } else {
        SetProtocolErrorMessage(port, "Write Command Error.  Write Command = DO, CONFIG, LOGIC, TIME.");
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t r = SendAndAwait(port, f, n, minimum);
    return r == drv::kFrameComplete ? CheckReply(port, unit, command) : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "TECHWIN FIU"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<DriverState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    const auto text = drv::OptionText(port);
    if (!text.empty()) {
        CommaBlockString tokens(text.c_str());
        int16_t store = 0;
        tokens.GetShort(store);
        st->storeEvents = store != 0;
        if (!tokens.IsEnd()) {
            uint16_t base = 0;
            tokens.GetUShort(base);
            st->eventBase = base;
        }
    }
    CallPlcDeviceClear(&port->device);
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,       read type,    address,   buf address,  read size (TECHWIN FIU Controller)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<DriverState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        const uint8_t command = ReadCommandOf(drv::TypeText(method).c_str());
        // DI and AI send the start address in two bytes: a larger one would read other points.
        const bool addressed = command == kDi || command == kAi;
        if (addressed && (method->startAddress < 0 || method->startAddress > 0xFFFF)) {
            return mb::RefuseReadAddress(port, method->startAddress);
        }
        SendRead(port, st, command, method->station, static_cast<uint16_t>(method->startAddress), method->readSize);
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const uint8_t* rx = Rx(port);
    for (;;) {
        // A reply to another command is dropped and the time-out starts again.
        int32_t r = drv::CollectReplyUntil(port, kReadReply, drv::PortReply(port), kReplyHeader,
                                           drv::AfterDroppedFrame::RestartTimer,
                                           [&](const uint8_t* frame, int32_t count) -> int32_t {
                                               if (count == 6 && (frame[2] & 0x80)) {
                                                   mb::SetExceptionText(port, "Modbus", frame[3]);
                                                   return PROTOCOL_DRIVER_ERROR;
                                               }
                                               CallDisplayRecvCodeNextLine(port->portNumber);
                                               return frame[2] == st->command ? drv::kFrameComplete : drv::kDropFrame;
                                           });
        if (r != drv::kFrameComplete) return r;
        r = CheckReply(port, st->station, st->command);
        if (r == PROTOCOL_OK && st->command != kEventFetch) r = CheckDataLength(port, st->command, st->readSize);
        if (r != PROTOCOL_OK) return r;
        if (st->command == kEventFetch) {
            ApplyEvents(port, st);
        } else {
            StoreReadData(port, method, st->command, st->readSize);
        }
        if (!(rx[0] & 0x80)) return PROTOCOL_OK;
        SendRead(port, st, kEventFetch, st->station, 0, 0);
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, extra1, address, value ? 1.0 : 0.0, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, extra1, address, value, extra2);
}
