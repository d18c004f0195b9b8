// SEC UPS: ASCII frames "^", a type letter, a three-digit length (the characters after it, the
// CRC not counted), the command and its data, and in CRC mode four hexadecimal CRC digits
// (CRC-16/XMODEM over the frame from the type letter on).
//
//   poll   ^P003XXX crc        (the CRC is always sent with a poll)
//   data   ^Dnnn f0,f1,...[crc]  fields stored from the buffer address
//   ^0, ^1, ^* end a read at once; ^Q makes the read wait for a fresh answer
//   set    ^Snnn CMD data crc   accepted with ^1 (AP0: a poll, answered with ^D)
//
// CRC mode is the first option field (not 0); then every answer carries the CRC and it is checked,
// and the port sends AP0 when it starts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "drivers/energy/common/one_line_rows.h"
#include "drivers/energy/common/option_flag.h"
#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kHeader = 5;
constexpr const char* kValueError = "Command Value Error. Check User Manual.";

struct PortState {
    bool crcMode = false;
};

// The whole answer's length from its header: 5 + the announced length (+ 4 CRC digits).
int32_t AnswerLength(const uint8_t* a, int32_t, void* context) {
    const char digits[4] = {static_cast<char>(a[2]), static_cast<char>(a[3]), static_cast<char>(a[4]), 0};
    const int n = std::atoi(digits);
    return kHeader + (n > 0 ? n : 0) + (static_cast<const PortState*>(context)->crcMode ? 4 : 0);
}

// Reads: an answer ^0, ^1 or ^* ends the read as soon as its type letter is in.
drv::ByteVerdict ShortAnswer(const uint8_t* a, int32_t count, void*) {
    if (count == 2 && (a[1] == '*' || a[1] == '0' || a[1] == '1')) return drv::ByteVerdict::Result(PROTOCOL_OK);
    return drv::ByteVerdict::Next();
}

drv::FrameRule AnswerRule(PortState* st, bool read) {
    drv::FrameRule rule{.start = drv::StartFilter::Byte('^'), .end = drv::EndRule::LengthFrom(kHeader, AnswerLength, st)};
    if (read) rule.onByte = {ShortAnswer, nullptr};
    return rule;
}

int32_t CheckCrc(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* a, int32_t n) {
    if (!st.crcMode) return PROTOCOL_OK;
    const uint16_t computed = drv::Crc16Xmodem(a + 1, n - 5);
    const uint16_t received = HexToWord(reinterpret_cast<const char*>(a + n - 4));
    if (computed == received) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received Packet CRC Error. Need CRC = %04X, Received CRC = %04X", computed, received);
    return PROTOCOL_DRIVER_ERROR;
}

// The fields from byte 5 to the data's end, separated by commas, each stored as a number (its
// first 29 characters; an empty field as 0).
void StoreFields(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const PortState& st, const uint8_t* a,
                 int32_t n) {
    const int32_t end = st.crcMode ? n - 4 : n;
    int32_t from = kHeader;
    for (int32_t i = 0;; ++i) {
        int32_t to = from;
        while (to < end && a[to] != ',') ++to;
        const std::string field(reinterpret_cast<const char*>(a + from), static_cast<size_t>(std::min(to - from, 29)));
        PokeValueFromDouble(port, m, m->bufferAddress + i, std::atof(field.c_str()));
        if (to >= end) break;
        from = to + 1;
    }
}

// The set commands in table order; the index is the command code.
constexpr const char* kSetCommands[] = {"ATR", "NOM", "PSD", "RWD", "SDA", "STD", "TST",
                                        "UBR", "UID", "CN1", "CN2", "CN3", "AP0"};
enum SetCommand { kAtr, kNom, kPsd, kRwd, kSda, kStd, kTst, kUbr, kUid, kCn1, kCn2, kCn3, kAp0, kNone };

SetCommand FindSetCommand(const char* text) {
    for (int i = 0; i < kNone; ++i)
        if (text && strncasecmp(text, kSetCommands[i], 3) == 0) return static_cast<SetCommand>(i);
    return kNone;
}

// The side file's first line: twelve fields, each within its width, separated by commas. A
// field longer than its width is refused rather than cut to another number.
bool LoadNominalData(LOCAL_PORT_STRUCT* port, std::string& data) {
    static constexpr size_t kWidths[12] = {3, 3, 3, 3, 5, 5, 2, 1, 3, 3, 8, 5};
    const std::string path =
        drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\NOM_DATA.%03d", port->portNumber);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char line[200] = {};
    const int got = ReadTextLine(file, line, sizeof line);
    std::fclose(file);
    if (!got || line[0] == '\0') return false;
    CommaBlockString fields(line);
    data.clear();
    for (size_t i = 0; i < 12; ++i) {
        char field[20];
        fields.GetToken(field, sizeof field);
        if (std::strlen(field) > kWidths[i]) return false;
        if (i) data += ',';
        data += field;
    }
    return true;
}

// The data of a set command, or false when the value is refused.
bool EncodeSetValue(LOCAL_PORT_STRUCT* port, SetCommand command, double value, std::string& data) {
    const float v = static_cast<float>(value);
    const bool nonzero = drv::WrapToU16(v) != 0;
    char text[16];
    switch (command) {
        case kAtr:
        case kSda: data = nonzero ? "1" : "2"; return true;
        case kCn1:
        case kCn2:
        case kCn3: data = nonzero ? "1" : "0"; return true;
        case kPsd:
        case kRwd:
        case kStd: {
            // Seven characters hold 0 .. 9999999; a longer number is refused, not cut.
            const double t = std::trunc(v);
            if (!(t >= 0 && t <= 9999999)) return false;
            std::snprintf(text, sizeof text, "%d", static_cast<int>(t));
            data = text;
            return true;
        }
        case kTst:
            if (v == -1.0f) data = "-1";
            else if (v >= 0 && v <= 3) data = std::to_string(static_cast<int>(v));
            else return false;
            return true;
        case kUbr:
            if (v == 1200 || v == 2400 || v == 4800 || v == 9600 || v == 19200) {
                data = std::to_string(static_cast<int>(v));
                if (data.size() < 4) data.insert(0, 4 - data.size(), '0');
                return true;
            }
            return false;
        case kNom:
        case kUid: return LoadNominalData(port, data);
        case kAp0: data.clear(); return true;
        case kNone: break;
    }
    return false;
}

int32_t SetTransaction(LOCAL_PORT_STRUCT* port, const char* extra1, double value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const SetCommand command = FindSetCommand(extra1);
    if (command == kNone) {
        SetProtocolErrorText(port, "Set Command Error. Command = ATR, NOM, PSD, RWD, SDA, STD, TST, UBR, UID.");
        return PROTOCOL_DRIVER_ERROR;
    }
    std::string data;
    if (!EncodeSetValue(port, command, value, data)) {
        SetProtocolErrorText(port, "%s", kValueError);
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte('^').RawByte(command == kAp0 ? 'P' : 'S').Decimal(static_cast<int64_t>(3 + data.size()), 3);
    int32_t length = f.Text(kSetCommands[command]).Text(data.c_str()).LengthOr(PROTOCOL_SIZE_TOO_BIG);
    if (length < 0) return -length;
    // Every set command carries its CRC; AP0 only with a value other than 0.
    if (command != kAp0 || drv::WrapToU16(static_cast<float>(value)) != 0)
        length = drv::AppendCheckHex16(port->requestFrame, length, drv::Crc16Xmodem(port->requestFrame + 1, length - 1));
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, AnswerRule(st, false), reply,
                                    {.minLength = kHeader});
    if (r != drv::kFrameComplete) return r;
    const uint8_t want = command == kAp0 ? 'D' : '1';
    if (reply.area[1] != want) return PROTOCOL_CODE_BAD;
    return CheckCrc(port, *st, reply.area, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SEC UPS"); }

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double value, const char* extra1, uint16_t,
                        const char*) {
    return SetTransaction(port, extra1, value);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char* addressText) {
    return DriverWriteWord(port, station, address, value, extra1, extra2, addressText);
}

// Option field 1: CRC mode when not 0; the port then announces it with AP0 (its answer is not
// used).
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->crcMode = energy::FirstOptionFieldSet(port, false);
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    if (st->crcMode) SetTransaction(port, "AP0", 0);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!m || !st) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        if (m->readSize < 1) drv::StoreMethodField(m->readSize, 1);
        // The type text's first three characters (its terminator when shorter), then the CRC.
        const auto type = drv::TypeText(m);
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        f.Text("^P003").Bytes(type.c_str(), 3);
        const int32_t length = drv::AppendCheckHex16(port->requestFrame, f.Length(),
                                                     drv::Crc16Xmodem(port->requestFrame + 1, f.Length() - 1));
        return drv::StartRead(port, port->requestFrame, length, reply, kHeader, true);
    }
    const drv::FrameRule rule = AnswerRule(st, true);
    // ^Q: the UPS asks for a fresh wait, time-out included.
    int32_t r = drv::CollectReplyUntil(port, rule, reply, kHeader, drv::AfterDroppedFrame::RestartTimer,
                                       [&](const uint8_t* a, int32_t) { return a[1] == 'Q' ? drv::kDropFrame : drv::kFrameComplete; });
    if (r != drv::kFrameComplete) return r;
    if (reply.area[1] != 'D') return PROTOCOL_CODE_BAD;
    r = CheckCrc(port, *st, reply.area, *reply.count);
    if (r != PROTOCOL_OK) return r;
    StoreFields(port, m, *st, reply.area, *reply.count);
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (SEC UPS)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    energy::DrawOneLineMethodRow(dc, x, y, method);
}
