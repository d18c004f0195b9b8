#include "scanner/builtin/host_link.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/hex_text.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/builtin/xor_checks.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr char kCr = '\r';
constexpr int kShortReply = 11;  // "@", unit, command, end code, FCS, "*", CR

struct Area {
    const char* name;
    const char* read;
    const char* write;
};

const Area kAreas[] = {
    {"IR", "RR", "WR"}, {"HR", "RH", "WH"}, {"AR", "RJ", "WJ"}, {"LR", "RL", "WL"},  {"TC", nullptr, nullptr},
    {"DM", "RD", "WD"}, {"FMI", nullptr, nullptr}, {"FMD", nullptr, nullptr}, {"PV", "RC", "WC"},
    {"STAT", nullptr, "SC"},
};

const Area* FindArea(const char* type) {
    for (const Area& area : kAreas) {
        if (std::strcmp(type, area.name) == 0) return &area;
    }
    return nullptr;
}

void TraceMissingCommand(const char* type) {
    char text[160];
    std::snprintf(text, sizeof text, "Omron Protocol 미완성 type[%s]", type);
    TraceText("%s", text);
}

// Unit (two digits), word and count (four digits each) and mode (two hexadecimal digits) must fit
// their fields; a wider number would shift every field after it.
constexpr FrameFields kFields{"HOST-LINK", "unit", 99, "word", 9999};

// Frame text, then FCS over it, "*" and CR.
void SendWithFcs(LOCAL_PORT_STRUCT* port, const char* text) {
    char frame[64];
    const int n = static_cast<int>(std::strlen(text));
    std::snprintf(frame, sizeof frame, "%s%02X*\r", text, HostLinkFcs(text, n));
    SendFrame(port, frame, n + 4);
}

void SendReadFrame(LOCAL_PORT_STRUCT* port, int unit, const char* command, int word, int count) {
    char text[32];
    std::snprintf(text, sizeof text, "@%02d%s%04d%04d", unit, command, word, count);
    SendWithFcs(port, text);
}

// A short reply ended by CR whose end code is not "00": the PLC refused the command.
drv::ByteVerdict ErrorReplyCheck(const uint8_t* reply, int32_t count, void*) {
    if (count < kShortReply || reply[10] != kCr) return drv::ByteVerdict::Next();
    if (reply[5] == '0' && reply[6] == '0') return drv::ByteVerdict::Next();
    HostLinkTraceEndCode(HexToByte(reinterpret_cast<const char*>(reply) + 5));
    return drv::ByteVerdict::Result(PROTOCOL_DRIVER_ERROR);
}

}  // namespace

bool HostLinkCheckType(const char* typeText) {
    const char* type = TextOrEmpty(typeText);
    if (FindArea(type)) return true;
    char text[160];
    std::snprintf(text, sizeof text, "TYPE[%s] 는 OMRON PLC Plc에 없는 디바이스 영역", type);
    TraceText("%s", text);
    return false;
}

const char* HostLinkReadHeader(const char* typeText) {
    const Area* area = FindArea(TextOrEmpty(typeText));
    if (area && area->read) return area->read;
    TraceMissingCommand(TextOrEmpty(typeText));
    return nullptr;
}

const char* HostLinkWriteHeader(const char* typeText) {
    const Area* area = FindArea(TextOrEmpty(typeText));
    if (area && area->write) return area->write;
    TraceMissingCommand(TextOrEmpty(typeText));
    return nullptr;
}

void HostLinkTraceEndCode(int endCode) {
    char text[160];
    if (endCode == 0x01) {
        std::snprintf(text, sizeof text, "Omron Plc Returned Error Code-%02X (Run중에는 사용 불가)", endCode);
    } else if (endCode == 0x13) {
        std::snprintf(text, sizeof text, "Omron Plc Returned Error Code-%02X (checksum error)", endCode);
    } else {
        std::snprintf(text, sizeof text, "Omron Plc Returned Error Code-%02X", endCode);
    }
    TraceText("%s", text);
}

void HostLinkDrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "unit NO, type, address, buf address, read size (OMRON)");
}

void HostLinkDrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int HostLinkRead(LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const std::string type(MethodTypeText(method));
    if (!HostLinkCheckType(type.c_str())) return PROTOCOL_DRIVER_ERROR;
    const char* command = HostLinkReadHeader(type.c_str());
    if (!command) return PROTOCOL_DRIVER_ERROR;
    const int words = method->readSize;

    if (!port->readPending) {
        if (!FieldsFit(kFields, method->station, method->startAddress)) return PROTOCOL_DRIVER_ERROR;
        // A count beyond four digits has no frame, and its reply could not fit anyway.
        if (words > 9999) return PROTOCOL_SIZE_TOO_BIG;
        PlcDeviceClear(&port->device);
        SendReadFrame(port, method->station, command, method->startAddress, words);
        ExpectReply(port, 4 * words + 11);
        RestartResponseTimer(port);
        if (port->replyLength > kReplyBufferBytes) return PROTOCOL_SIZE_TOO_BIG;  // the request has gone
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    // The reply's FCS is not checked: the PLC's own end code and the closing CR decide.
    if (int result = CollectReply(port, OnByte(ErrorReplyCheck)); result != kReplyComplete) return result;
    if (port->replyBuffer[port->replyLength - 1] != kCr) return PROTOCOL_CODE_BAD;
    for (int i = 0; i < words; ++i) {
        const uint16_t value = HexToWord(port->replyBuffer + 7 + 4 * i);
        PokeByMethodType(port, method, static_cast<uint16_t>(method->bufferAddress + i), value);
    }
    return PROTOCOL_OK;
}

int HostLinkWriteWord(LOCAL_PORT_STRUCT* port, int unit, uint16_t wordAddress, uint16_t value, const char* typeText) {
    const char* type = TextOrEmpty(typeText);
    if (!HostLinkCheckType(type)) return PROTOCOL_DRIVER_ERROR;
    const char* command = HostLinkWriteHeader(type);
    if (!command) return PROTOCOL_DRIVER_ERROR;
    const bool mode = std::strcmp(type, "STAT") == 0;
    if (!FieldsFit(kFields, unit, mode ? 0 : wordAddress)) return PROTOCOL_DRIVER_ERROR;
    if (mode && value > 0xFF) {
        TraceText("HOST-LINK mode %u does not fit its frame field", static_cast<unsigned>(value));
        return PROTOCOL_DRIVER_ERROR;
    }

    SecondTimer timer;
    PlcDeviceClear(&port->device);
    char text[32];
    if (mode) {
        std::snprintf(text, sizeof text, "@%02dSC%02X", unit, static_cast<unsigned>(value));
    } else {
        std::snprintf(text, sizeof text, "@%02d%s%04d%04X", unit, command, wordAddress, static_cast<unsigned>(value));
    }
    SendWithFcs(port, text);
    ExpectReply(port, kShortReply);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    if (result != kReplyComplete) return result;
    if (port->replyBuffer[10] != kCr) return PROTOCOL_CODE_BAD;
    if (port->replyBuffer[5] == '0' && port->replyBuffer[6] == '0') return PROTOCOL_OK;
    HostLinkTraceEndCode(HexToByte(port->replyBuffer + 5));
    return PROTOCOL_DRIVER_ERROR;
}

int HostLinkReadWord(LOCAL_PORT_STRUCT* port, int unit, int word, uint16_t* value, const char* typeText) {
    const char* type = TextOrEmpty(typeText);
    if (!HostLinkCheckType(type)) return PROTOCOL_DRIVER_ERROR;
    const char* command = HostLinkReadHeader(type);
    if (!command) return PROTOCOL_DRIVER_ERROR;
    if (!FieldsFit(kFields, unit, word)) return PROTOCOL_DRIVER_ERROR;

    PlcDeviceClear(&port->device);
    SendReadFrame(port, unit, command, word, 1);
    ExpectReply(port, 15);
    SecondTimer timer;
    const int result = AwaitReply(port, timer, port->readTimeoutSec, OnByte(ErrorReplyCheck));
    if (result != kReplyComplete) return result;
    if (port->replyBuffer[14] != kCr) return PROTOCOL_CODE_BAD;
    *value = HexToWord(port->replyBuffer + 7);
    return PROTOCOL_OK;
}

int HostLinkWriteBit(LOCAL_PORT_STRUCT* port, int unit, uint16_t bitAddress, uint16_t value, const char* typeText) {
    const int word = bitAddress / 16;
    const int bit = bitAddress % 16;
    uint16_t current = 0;
    if (int result = HostLinkReadWord(port, unit, word, &current, typeText); result != PROTOCOL_OK) return result;
    current = value ? static_cast<uint16_t>(current | (1u << bit)) : static_cast<uint16_t>(current & ~(1u << bit));
    return HostLinkWriteWord(port, unit, static_cast<uint16_t>(word), current, typeText);
}
