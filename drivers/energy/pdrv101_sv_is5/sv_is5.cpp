// SV-iS5 inverter drives over RS-485: ASCII frames ENQ, station (two hexadecimal digits), a
// command letter, hexadecimal fields, the 8-bit sum of the bytes after ENQ as two digits, EOT.
//
//   R  ENQ st R addr(4) count(1) sum EOT      read up to 8 parameter words
//   Y  ENQ st Y sum EOT                       read the registered monitor block
//   W  ENQ st W addr(4) 1 value(4) sum EOT    write one word
//   X  ENQ st X n addr(4) x n sum EOT         register monitor addresses (one, or the MONITOR.INI list)
//   answers: ACK st cmd data(4 per word) sum EOT, or NAK st cmd error(2) sum EOT
//
// A bit write reads its word, changes the bit and writes the word back.
#include <cmath>
#include <cstdio>
#include <string>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kEnq = 0x05, kAck = 0x06, kNak = 0x15, kEot = 0x04;
constexpr int32_t kMinReply = 7, kNakLength = 9, kMaxWords = 8;

struct PortState {
    uint16_t monitorAddresses[kMaxWords] = {};
    uint16_t lastReadWord = 0;
};

// A NAK frame is taken at its ninth byte, before its EOT if need be.
drv::ByteVerdict NakAtNinthByte(const uint8_t* a, int32_t count, void*) {
    return (count >= kNakLength && a[0] == kNak) ? drv::ByteVerdict::CompleteNow() : drv::ByteVerdict::Next();
}
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::Terminator(kEot), .onByte = {NakAtNinthByte, nullptr}};

int32_t ReportNakError(LOCAL_PORT_STRUCT* port, const uint8_t* a) {
    const char c0 = static_cast<char>(a[4]), c1 = static_cast<char>(a[5]);
    const std::string code{c0, c1};
    if (strcasecmp(code.c_str(), "SE") == 0) SetProtocolErrorText(port, "SV-iS5 Protocol Sum Error");
    else if (strcasecmp(code.c_str(), "FE") == 0) SetProtocolErrorText(port, "SV-iS5 Protocol Frame Error");
    else if (strcasecmp(code.c_str(), "FC") == 0)
        SetProtocolErrorText(port, "SV-iS5 Protocol Frame Error(Command). Unused Command.");
    else if (strcasecmp(code.c_str(), "FS") == 0)
        SetProtocolErrorText(port, "SV-iS5 Protocol Frame Error(Size). Size Mismatched.");
    else if (strcasecmp(code.c_str(), "EE") == 0) SetProtocolErrorText(port, "SV-iS5 Protocol Parameter FEP Access Error.");
    else SetProtocolErrorText(port, "SV-iS5 Protocol Error(%c%c) - New Error", c0, c1);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    if (n >= kNakLength && a[0] == kNak) return ReportNakError(port, a);
    if (a[0] != kAck) {
        SetProtocolErrorText(port, "SV-iS5 Protocol Start (ACK) Code Error. Recv Code =%c", a[0]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::memcmp(a + 1, port->requestFrame + 1, 3) != 0) {
        SetProtocolErrorText(port, "SV-iS5 Protocol Station, Read Type Error");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[n - 1] != kEot) {
        SetProtocolErrorText(port, "SV-iS5 Protocol End (EOT) Code Error. Recv Code =%c", a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = drv::Checksum8Range(a, 1, n - 3);
    char need[3];
    std::snprintf(need, sizeof need, "%02X", sum);
    if (a[n - 3] != need[0] || a[n - 2] != need[1]) {
        SetProtocolErrorText(port, "SV-iS5 Protocol Sum Code Error. Recv Sum =%c%c, Need Code = %02X", a[n - 3],
                             a[n - 2], sum);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The fields of a frame after ENQ and the station, then its sum and EOT. A station or address its
// digits cannot carry is refused unsent.
int32_t Finish(drv::FrameWriter& f) {
    f.Sum8Hex(1).RawByte(kEot);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}
bool StartFrame(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f, int32_t station, char command, int32_t& refusal) {
    if (station < 0 || station > 0xFF) {
        refusal = drv::RefuseStationNumber(port, station, 0xFF);
        return false;
    }
    f.RawByte(kEnq).Hex(static_cast<uint64_t>(station), 2).RawByte(static_cast<uint8_t>(command));
    return true;
}
int32_t RefuseAddress(LOCAL_PORT_STRUCT* port, int64_t address) {
    return drv::RefuseTooLong(port, "Address", address, 0xFFFF);
}

int32_t BuildRead(LOCAL_PORT_STRUCT* port, bool monitor, int32_t station, int64_t address, int count) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    int32_t refusal = 0;
    if (!StartFrame(port, f, station, monitor ? 'Y' : 'R', refusal)) return -refusal;
    if (!monitor) {
        if (address < 0 || address > 0xFFFF) return -RefuseAddress(port, address);
        f.Hex(static_cast<uint64_t>(address), 4).Decimal(count, 1);
    }
    return Finish(f);
}

// An exchange inside a write: the answer, checked, or the failure.
int32_t Transaction(LOCAL_PORT_STRUCT* port, int32_t length, int32_t timeoutSec) {
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kReplyRule, reply,
                                    {.clearInputFirst = true, .minLength = kMinReply, .timeoutSec = timeoutSec});
    if (r != drv::kFrameComplete) return r;
    return CheckReplyFrame(port, reply.area, *reply.count);
}

// Up to eight addresses, one a line (its first four characters in hexadecimal, a character that
// is no digit counting 0): an empty line is the address 0000.
int LoadMonitorList(PortState& st) {
    const std::string path = drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\MONITOR.INI");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    int n = 0;
    char line[80];
    while (n < kMaxWords && ReadTextLine(file, line, sizeof line)) {
        char digits[5] = {};
        std::memcpy(digits, line, strnlen(line, 4));
        st.monitorAddresses[n++] = HexToWord(digits);
    }
    std::fclose(file);
    return n;
}

enum class WriteKind { Word, MonitorFile, Monitor, None };

WriteKind ParseWriteCommand(const char* text) {
    if (!text) return WriteKind::None;
    if (strncasecmp(text, "W", 1) == 0) return WriteKind::Word;
    if (strncasecmp(text, "X_FILE", 6) == 0) return WriteKind::MonitorFile;
    if (strncasecmp(text, "X", 1) == 0) return WriteKind::Monitor;
    return WriteKind::None;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState& st, int32_t station, int64_t address, double value,
                         const char* extra1) {
    CallPlcDeviceClear(&port->device);
    const WriteKind kind = ParseWriteCommand(extra1);
    if (kind == WriteKind::None) {
        SetProtocolErrorText(port, "Write Command Error. Command = W, X, X_FILE.");
        return PROTOCOL_DRIVER_ERROR;
    }
    // W sends the value's low 16 bits, which NaN and the infinities have not.
    if (kind == WriteKind::Word && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    int32_t refusal = 0;
    if (!StartFrame(port, f, station, kind == WriteKind::Word ? 'W' : 'X', refusal)) return refusal;
    if (kind == WriteKind::MonitorFile) {
        const int n = LoadMonitorList(st);
        if (n == 0) {
            const std::string path = drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\MONITOR.INI");
            SetProtocolErrorText(port, "%s 파일이 없거나 내용이 없습니다.", path.c_str());
            return PROTOCOL_DRIVER_ERROR;
        }
        f.Decimal(n, 1);
        for (int i = 0; i < n; ++i) f.Hex(st.monitorAddresses[i], 4);
    } else {
        if (address < 0 || address > 0xFFFF) return RefuseAddress(port, address);
        if (kind == WriteKind::Word) f.Hex(static_cast<uint64_t>(address), 4).Text("1").Hex(drv::WrapToU16(value), 4);
        else f.Text("1").Hex(static_cast<uint64_t>(address), 4);
    }
    const int32_t length = Finish(f);
    if (length < 0) return -length;
    return Transaction(port, length, port->writeTimeoutSec);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "LG SV-IS5"); }

// The option text has no effect.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const bool monitor = drv::TypeText(m).c_str()[0] == 'Y' || drv::TypeText(m).c_str()[0] == 'y';
    if (!port->readPending) {
        // The method keeps the lowered size.
        if (!monitor && m->readSize > kMaxWords) drv::StoreMethodField(m->readSize, kMaxWords);
        const int32_t length = BuildRead(port, monitor, m->station, m->startAddress, m->readSize);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, kMinReply, true);
    }
    int32_t r = drv::CollectReply(port, kReplyRule, reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReplyFrame(port, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    // No more words are stored than were asked for (the monitor block holds at most eight).
    int32_t words = (*reply.count - kMinReply) / 4;
    const int32_t asked = monitor ? kMaxWords : m->readSize;
    if (words > asked) words = asked;
    for (int32_t i = 0; i < words; ++i)
        PokeValueFromInt64(port, m, m->bufferAddress + i, HexToWord(reinterpret_cast<const char*>(reply.area + 4 + 4 * i)));
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    return WriteTransaction(port, *st, station, static_cast<uint32_t>(address), value, extra1);
}

// The word of the bit is read first; a failed read-back writes nothing.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const uint32_t word = static_cast<uint32_t>(address) / 16, bit = static_cast<uint32_t>(address) % 16;
    CallPlcDeviceClear(&port->device);
    const int32_t length = BuildRead(port, false, station, word, 1);
    if (length < 0) return -length;
    int32_t r = Transaction(port, length, port->readTimeoutSec);
    if (r != PROTOCOL_OK) return r;
    const drv::ReplyState reply = drv::PortReply(port);
    if (*reply.count < kMinReply + 4) {
        SetProtocolErrorText(port, "SV-iS5 Protocol Data Size Error. Recv Size = %d, Need Size = %d", *reply.count,
                             kMinReply + 4);
        return PROTOCOL_DRIVER_ERROR;
    }
    st->lastReadWord = HexToWord(reinterpret_cast<const char*>(reply.area + 4));
    const uint16_t mask = static_cast<uint16_t>(1u << bit);
    const uint16_t next = value ? static_cast<uint16_t>(st->lastReadWord | mask) : static_cast<uint16_t>(st->lastReadWord & ~mask);
    return WriteTransaction(port, *st, station, word, next, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y,
                          "station,          type,    address,   buf address,  read size (LG SV-IS5 Inverter)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
}
