// PLC-BUS power-line lighting through its serial interface. A write sends one command frame
// (ON/OFF, DIM, BRIGHT or a user command) to a user code and unit and waits until the interface
// reports that command back from the bus. Reads send nothing: they listen, at most once a
// listen period, for the frames the interface reports and store their two data bytes into the
// read method of the frame's user code and unit. The WORD memory is kept across restarts in a
// file of raw 16-bit values.
//
// Reported frame: STX, length L, L bytes (user code, unit, command, data 1, data 2, ...), a check
// byte that makes the frame's bytes sum to 0 modulo 256.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/framework/support/ms_timer.h"
#include "drivers/lighting/common/kept_file.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int32_t kShortest = 3;

enum Kind : int32_t { kOnOff = 2, kDim = 3, kBright = 4, kUser = 9, kNone = 10 };

constexpr char kSaveHeader[] = "PLC-BUS CONT WORD Memory Save ";
constexpr size_t kSaveHeaderLength = 30;
static_assert(sizeof kSaveHeader - 1 == kSaveHeaderLength);

struct PortState {
    bool commandEchoed = false;
    bool saveWordMemory = true;
    int32_t commandKind = 0;
    int32_t userCommand = 0;
    MsTimer listenTimer;
    int32_t listenPeriodMs = 3000;
    uint8_t sentUser = 0, sentUnit = 0, sentCommand = 0;  // the command awaiting its report
};

constexpr drv::Keyword kKinds[] = {{"ONOFF", kOnOff}, {"DIM", kDim}, {"BRIGHT", kBright}, {"USER.", kUser}};
constexpr drv::KeywordTable kKindTable(kKinds, drv::KeywordCase::IgnoreCase);

int32_t CommandKindOf(const char* text) { return kKindTable.Lookup(text, kNone); }

constexpr drv::FrameRule kRule{.start = drv::StartFilter::Byte(kStx),
                               .end = drv::EndRule::LengthField(kShortest, 1, 1, true, 3)};
// A write's wait tests the full receive area before its time-out.
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte(kStx),
                                    .end = drv::EndRule::LengthField(kShortest, 1, 1, true, 3),
                                    .limitBeforeTimeout = true};

void ResetReceive(LOCAL_PORT_STRUCT* port) { drv::ResetReply(drv::PortReply(port), kShortest); }

int32_t CheckPlcBusFrame(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n) {
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 3", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t need = static_cast<uint8_t>(-ByteSum8(f, n - 1));
    if (f[n - 1] != need) {
        SetProtocolErrorText(port, "Received Check Sum Error. Recv Sum = %02Xh, Need Sum = %02Xh", f[n - 1], need);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Stores a checked frame's two data bytes into the read method of its user code and unit, and
// (while a write waits) notes whether it reports the command sent. A frame too short to hold
// the bytes before its check byte neither answers nor stores.
void StorePlcBusFrame(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* f, int32_t n, bool writing) {
    st.commandEchoed = false;
    if (n < 6) return;
    const int32_t code = f[4] & 0x1F;
    const int32_t kind = code == 0x02 || code == 0x03 ? kOnOff : code == 0x04 ? kDim : code == 0x05 ? kBright : kNone;
    if (writing) {
        st.commandEchoed = f[2] == st.sentUser && f[3] == st.sentUnit && code == (st.sentCommand & 0x1F);
    }
    if (kind == kNone || n < 8) return;
    for (int32_t i = 0; i < port->readMethodCount; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if ((m->station & 0xFF) != f[2] || (m->startAddress & 0xFF) != f[3]) continue;
        // The first method of the user code and unit decides: another kind stores nothing.
        if (CommandKindOf(drv::TypeText(m).c_str()) == kind) {
            PokeWordDwordFloatDoubleFromDouble(port, m->bufferAddress, f[5]);
            PokeWordDwordFloatDoubleFromDouble(port, m->bufferAddress + 1, f[6]);
        }
        return;
    }
}

std::string SavePath(const LOCAL_PORT_STRUCT* port) {
    return drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\saveWordMem.%03d", port->portNumber);
}

// A file with another header is passed over; a shorter one restores the cells it holds.
void LoadWordMemory(LOCAL_PORT_STRUCT* port) {
    std::FILE* f = std::fopen(SavePath(port).c_str(), "rb");
    if (!f) return;
    char header[kSaveHeaderLength];
    if (std::fread(header, 1, sizeof header, f) == sizeof header &&
        std::memcmp(header, kSaveHeader, kSaveHeaderLength) == 0) {
        uint8_t v[2];
        for (int32_t i = 0; i < port->wordCount && std::fread(v, 1, 2, f) == 2; ++i) {
            PokeWord(port, i, static_cast<uint16_t>(v[0] | v[1] << 8));
        }
    }
    std::fclose(f);
}

void SaveWordMemory(const LOCAL_PORT_STRUCT* port) {
    int32_t n = 0;
    for (int32_t i = 0; i < port->wordCount; ++i) {
        if (PeekWORD(port, i) != 0) n = i + 1;
    }
    if (n == 0) return;
    std::string bytes(kSaveHeader, kSaveHeaderLength);
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t v = PeekWORD(port, i);
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    lighting::WriteFileWhole(SavePath(port), bytes);
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const int32_t kind = CommandKindOf(extra1);
    // DIM and BRIGHT send the value's two bytes: NaN or an infinity has none.
    if ((kind == kDim || kind == kBright) && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    st->commandKind = kind;
    if (st->commandKind == kNone) {
        SetProtocolErrorText(port, "Please Input Write Command. Command = ONOFF, DIM, BRIGHT, USER.xx");
        return PROTOCOL_REPLY_REJECTED;
    }
    const int64_t integer = drv::TruncToInt64(value);
    uint8_t code = 0, data1 = 0, data2 = 0;
    switch (st->commandKind) {
        case kOnOff: code = static_cast<uint16_t>(integer) != 0 ? 0x02 : 0x03; break;
        case kDim:
        case kBright:
            code = st->commandKind == kDim ? 0x04 : 0x05;
            data1 = static_cast<uint8_t>(integer);
            data2 = static_cast<uint8_t>(integer >> 8);
            break;
        default: {
            CommaBlockString fields(extra1);
            fields.SetSeparator('.');
            char part[16];
            fields.GetToken(part, sizeof part);
            char digits[3] = {};
            fields.GetToken(digits, sizeof digits);
            st->userCommand = digits[0] ? HexToByte(digits) : -1;
            if (st->userCommand < 0 || st->userCommand > 0x1F) {
                SetProtocolErrorText(port,
                                     "User Defined Command No. Input Command. Command = USER.xx, xx = 00h ~ 1Fh");
                return PROTOCOL_REPLY_REJECTED;
            }
            code = static_cast<uint8_t>(st->userCommand);
        }
    }
    st->sentUser = static_cast<uint8_t>(station);
    st->sentUnit = static_cast<uint8_t>(address);
    st->sentCommand = static_cast<uint8_t>(0x20 + (extra2 == 1 ? 0x40 : 0) + code);
    const uint8_t frame[] = {kStx, 0x05, st->sentUser, st->sentUnit, st->sentCommand, data1, data2, kEtx};
    port->requestLength = sizeof frame;
    // A report of another command is stored and the wait starts again with a full time-out
    // (within four of them in all).
    const int32_t r = drv::ExchangeUntil(
        port, frame, sizeof frame, kWriteRule, drv::PortReply(port), {.minLength = kShortest},
        drv::AfterDroppedFrame::RestartTimer,
        [&](const uint8_t* f, int32_t n) {
            const int32_t c = CheckPlcBusFrame(port, f, n);
            if (c != PROTOCOL_OK) return c;
            StorePlcBusFrame(port, *st, f, n, true);
            return st->commandEchoed ? PROTOCOL_OK : drv::kDropFrame;
        });
    ResetReceive(port);
    return r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "PLC-BUS Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    ResetReceive(port);
    const std::string option = drv::OptionText(port).c_str();
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        uint16_t save = 0, period = 0;
        fields.GetUShort(save);
        fields.GetUShort(period);
        st->saveWordMemory = save == 1;
        st->listenPeriodMs = period;
    }
    // The first read listens at once; the period runs from it.
    MsTimerStart(st->listenTimer, st->listenPeriodMs);
    if (st->saveWordMemory) LoadWordMemory(port);
    return 1;
}

int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    const auto* st = DriverStateOf<PortState>(port);
    if (st && st->saveWordMemory) SaveWordMemory(port);
    FreeDriverState(port);
    return 1;
}

// A listening read; the host's method index is not used. A frame begun before the read is
// finished by it.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        if (st->listenPeriodMs != 0) {
            if (!MsTimerElapsed(st->listenTimer, static_cast<uint32_t>(st->listenPeriodMs))) return PROTOCOL_NOT_COUNTED;
            MsTimerReset(st->listenTimer);
        }
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
    }
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::CollectReply(port, kRule, reply, drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    if (r == PROTOCOL_SIZE_TOO_BIG) ResetReceive(port);
    if (r != drv::kFrameComplete) return r;
    const int32_t c = CheckPlcBusFrame(port, reply.area, *reply.count);
    if (c == PROTOCOL_OK) StorePlcBusFrame(port, *st, reply.area, *reply.count, false);
    ResetReceive(port);
    return c;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(PLC-BUS Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}
