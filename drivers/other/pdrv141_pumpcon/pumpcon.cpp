// S.D PUMPCON pump controller: ASCII frames STX, a command letter and text, ETX, CR both ways; the
// station is never part of a frame. A read sends 'R' and the type text and stores the answer's
// '.'-separated decimal fields; bit writes send switch commands ('0'/'1', or the six outputs of CE
// at once), word writes setting commands of zero-padded decimal fields, several-field settings
// staged one address at a time. Both writes await the controller's answer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "drivers/framework/driver.h"
#include "drivers/other/common/step_row.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kCr = 0x0D;
constexpr int kMaxFields = 10;
constexpr int32_t kAnswerTextRoom = 299;  // longer answer texts are cut: their further fields read 0

struct PortState {
    int32_t stagedFields[kMaxFields] = {};
};

// The CE outputs are one image for every port of the plug-in: the controller's six outputs are
// set one bit write at a time and sent together with the sixth.
std::mutex ceLock;
char ceBitImage[7] = "000000";

// Complete once four bytes are in and the last two are ETX CR.
drv::ByteVerdict EndsWithEtxCr(const uint8_t* area, int32_t count, void*) {
    return count >= 4 && area[count - 2] == kEtx && area[count - 1] == kCr ? drv::ByteVerdict::CompleteNow()
                                                                          : drv::ByteVerdict::Next();
}
// The end is the hook's alone: the expected length is never reached before the receive limit.
constexpr int32_t kNoLength = LOCAL_PORT_REPLY_BUFFER + 1;
constexpr drv::FrameRule kAnswerRule{.end = drv::EndRule::Fixed(), .onByte = {EndsWithEtxCr, nullptr}};

const char* const kSwitchCommands[] = {"WA", "CC", "CD", "CH", "CI", "CL", "NA", "MA", "PA", "YA", "YC", "TA", "TB"};

enum class BitKind { OneCharacter, Alone, OutputImage, NotBit };
BitKind BitCommandKind(const char* c) {
    if (std::strncmp(c, "WB", 2) == 0 || std::strncmp(c, "WC", 2) == 0) return BitKind::Alone;
    if (std::strncmp(c, "CE", 2) == 0) return BitKind::OutputImage;
    for (const char* s : kSwitchCommands) {
        if (std::strncmp(c, s, 2) == 0) return BitKind::OneCharacter;
    }
    return BitKind::NotBit;
}

struct FieldRow {
    const char* command;
    int count;
    int widths[kMaxFields];
};
constexpr FieldRow kFieldRows[] = {
    {"CA", 1, {3}},  {"CB", 7, {4, 2, 2, 2, 2, 2, 1}},
    {"CE", 1, {6}},  {"CF", 1, {4}},
    {"CG", 1, {1}},  {"CJ", 1, {3}},
    {"CK", 2, {3, 2}}, {"CM", 1, {2}},
    {"CN", 1, {3}},  {"CO", 1, {3}},
    {"CP", 1, {3}},  {"CQ", 1, {3}},
    {"CR", 1, {3}},  {"CS", 1, {3}},
    {"SA", 1, {2}},  {"SB", 1, {2}},
    {"SC", 1, {3}},  {"SD", 1, {3}},
    {"IA", 1, {2}},  {"IB", 1, {2}},
    {"IC", 1, {1}},  {"ID", 4, {1, 2, 2, 2}},
    {"IE", 2, {2, 2}}, {"IF", 1, {2}},
    {"IG", 1, {1}},  {"IH", 2, {2, 2}},
    {"NB", 1, {1}},  {"NC", 4, {2, 2, 2, 2}},
    {"ND", 1, {3}},  {"MB", 6, {3, 3, 3, 3, 3, 3}},
    {"PB", 6, {1, 2, 2, 2, 2, 2}}, {"YB", 8, {1, 1, 2, 2, 2, 2, 3, 6}},
    {"YD", 10, {2, 1, 2, 2, 2, 2, 2, 2, 3, 6}}, {"TC", 6, {3, 3, 3, 3, 3, 3}},
    {"TE", 1, {6}},  {"TF", 6, {4, 2, 2, 2, 2, 1}},
};

const FieldRow* RowOf(const char* command) {
    for (const FieldRow& r : kFieldRows) {
        if (std::strncmp(command, r.command, 2) == 0) return &r;
    }
    return nullptr;
}

int CommandFieldCount(const char* command) {
    const FieldRow* r = RowOf(command);
    return r ? r->count : 1;
}

// The digits of field i: the row's when the command text is exactly the row's, else 1. A
// single-field command written at another address takes its one field's width.
int CommandFieldWidth(const char* command, int i) {
    const FieldRow* r = RowOf(command);
    if (!r || std::strcmp(command, r->command) != 0) return 1;
    return r->widths[i < r->count ? i : 0];
}

void AppendField(drv::FrameWriter& f, int32_t value, int width) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    f.Text(text);
}

// Sends the frame and waits within the call for the controller's answer (write time-out).
int32_t SendAndAwait(LOCAL_PORT_STRUCT* port, drv::FrameWriter& f) {
    f.RawByte(kEtx).RawByte(kCr);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, f.Length(), kAnswerRule, reply, {.minLength = kNoLength});
    if (r != drv::kFrameComplete) return r;
    return reply.area[0] == kStx ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int32_t RefuseEmptyCommand(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Command Type Error. Input Command Type. (WA, WB, WC, CC ...)");
    return PROTOCOL_DRIVER_ERROR;
}

drv::FrameWriter StartWrite(LOCAL_PORT_STRUCT* port, const char* command) {
    drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte('W').RawByte(static_cast<uint8_t>(command[0])).RawByte(static_cast<uint8_t>(command[1]));
    return f;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "S.D PUMPCON"); }

// The driver has no options; a given option text is not read.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    if (!DriverStateOf<PortState>(port) || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* m = &port->readMethods[methodIndex];
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        drv::FrameWriter f(port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
        f.RawByte(kStx).RawByte('R').Text(drv::TypeText(m).c_str()).RawByte(kEtx).RawByte(kCr);
        if (m->readSize == 0) drv::StoreMethodField(m->readSize, 1);
        return drv::StartRead(port, port->requestFrame, f.Length(), reply, kNoLength, true);
    }
    const int32_t r = drv::CollectReply(port, kAnswerRule, reply);
    if (r != drv::kFrameComplete) return r;
    if (reply.area[0] != kStx) return PROTOCOL_CODE_BAD;
    char text[kAnswerTextRoom + 1] = {};
    std::memcpy(text, reply.area + 1, static_cast<size_t>(std::min(*reply.count - 3, kAnswerTextRoom)));
    CommaBlockString fields;
    fields.Set(text);
    fields.SetSeparator('.');
    for (int32_t i = 0; i < m->readSize; ++i) {
        float value = 0;
        fields.GetFloat(value);
        PokeValueFromDouble(port, m, static_cast<uint16_t>(m->bufferAddress + i), value);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1, uint16_t,
                       const char*) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const char* command = extra1 ? extra1 : "";
    if (command[0] == '\0') return RefuseEmptyCommand(port);
    const BitKind kind = BitCommandKind(command);
    if (kind == BitKind::NotBit) {
        SetProtocolErrorText(port, "Command Type Is Analog.");
        return PROTOCOL_DRIVER_ERROR;
    }
    drv::FrameWriter f = StartWrite(port, command);
    if (kind == BitKind::OneCharacter) f.RawByte(value != 0 ? '1' : '0');
    if (kind == BitKind::OutputImage) {
        if (address < 0 || address > 5) {
            SetProtocolErrorText(port, "Address Input Error. (address = 0 ~ 5)");
            return PROTOCOL_DRIVER_ERROR;
        }
        std::lock_guard<std::mutex> hold(ceLock);
        ceBitImage[address] = value != 0 ? '1' : '0';
        if (address < 5) return PROTOCOL_WRITE_CONSUMED;
        f.Text(ceBitImage);
    }
    return SendAndAwait(port, f);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1, uint16_t,
                        const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    CallPlcDeviceClear(&port->device);
    const char* command = extra1 ? extra1 : "";
    if (command[0] == '\0') return RefuseEmptyCommand(port);
    const int n = CommandFieldCount(command);
    // A field sent or staged holds the value's digits; one that is no number has none (it went
    // out, or was staged, as 0). The write that sends the staged fields takes any value.
    const bool takesValue = n == 1 || (address >= 0 && address < n);
    if (takesValue && !std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    drv::FrameWriter f = StartWrite(port, command);
    const int32_t v = drv::WrapToI32(value);
    if (n == 1) {
        AppendField(f, v, CommandFieldWidth(command, address));
    } else if (address >= 0 && address < n) {
        st->stagedFields[address] = v;
        return PROTOCOL_OK;
    } else {
        for (int i = 0; i < n; ++i) {
            if (i > 0) f.RawByte('.');
            AppendField(f, st->stagedFields[i], CommandFieldWidth(command, i));
        }
    }
    return SendAndAwait(port, f);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (SD PUMPCON)");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    other::DrawStepRow(dc, x, y, method);
}
