#include "scanner/builtin/master_k.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/hex_text.h"
#include "scanner/builtin/exchange.h"
#include "scanner/builtin/method_list.h"
#include "scanner/devices/device_layer.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/protocol_helpers.h"
#include "scanner/host/scan_memory.h"

using namespace builtin;

namespace {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kNak = 0x15;

// The byte-count field has two hexadecimal digits: 127 words is the most one read can ask for.
constexpr int kMaxReadWords = 127;

struct Model {
    uint16_t (*address)(const char* type, uint16_t b);
    const char* nakText;
};

const Model kK10{MasterK10DeviceAddress, "MASTER-K10/60/200 에서 NAK 신호 반송"};
const Model kK30{MasterK30DeviceAddress, "MASTER-K30/50 에서 NAK 신호 반송"};

uint16_t FrameAddress(const Model& model, const char* type, int word) {
    return model.address(TextOrEmpty(type), static_cast<uint16_t>(2 * word));
}

// Appends the byte sum of text[from..] as two hexadecimal digits; returns the new length.
int AppendSum(char* text, int length, int from) {
    const int sum = Checksum8(text + from, length - from);
    std::snprintf(text + length, 3, "%02X", sum);
    return length + 2;
}

// ENQ STX "g"/"h", address, byte count, EOT, sum of bytes 2 to 9: 12 bytes.
void SendAddressFrame(LOCAL_PORT_STRUCT* port, char command, uint16_t address, int byteCount) {
    char f[32];
    int n = std::snprintf(f, sizeof f, "\x05\x02%c%04X%02X\x04", command, address, byteCount & 0xFF);
    n = AppendSum(f, n, 2);
    SendFrame(port, f, n);
}

// ENQ STX, value low byte and high byte, EOT, sum of bytes 2 to 6: 9 bytes.
void SendValueFrame(LOCAL_PORT_STRUCT* port, uint16_t value) {
    char f[32];
    int n = std::snprintf(f, sizeof f, "\x05\x02%02X%02X\x04", value & 0xFF, value >> 8);
    n = AppendSum(f, n, 2);
    SendFrame(port, f, n);
}

// ACK ACK STX, then dataLength characters (covered by the sum), then their sum in two digits.
bool ReplyHeadAndSumGood(const LOCAL_PORT_STRUCT* port, int dataLength) {
    if (ReplyByte(port, 0) != kAck || ReplyByte(port, 1) != kAck || ReplyByte(port, 2) != kStx) return false;
    return Checksum8(port->replyBuffer + 3, dataLength) == HexToByte(port->replyBuffer + 3 + dataLength);
}

// A NAK in place of the reply: the PLC refused the request.
drv::ByteVerdict NakCheck(const uint8_t* reply, int32_t count, void* model) {
    if (count < 1 || reply[0] != kNak) return drv::ByteVerdict::Next();
    TraceText("%s", static_cast<const Model*>(model)->nakText);
    return drv::ByteVerdict::Result(PROTOCOL_DRIVER_ERROR);
}

int Read(const Model& model, LOCAL_PORT_STRUCT* port, int methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method) return PROTOCOL_MEMORY_MISSING;
    const int words = method->readSize;

    if (!port->readPending) {
        // A count that does not fit its two digits would go out as a wider, broken frame.
        if (words > kMaxReadWords) return PROTOCOL_SIZE_TOO_BIG;
        const std::string type(MethodTypeText(method));
        PlcDeviceClear(&port->device);
        SendAddressFrame(port, 'g', FrameAddress(model, type.c_str(), method->startAddress), 2 * words);
        ExpectReply(port, 4 * words + 6);
        RestartResponseTimer(port);
        MarkReadPending(port);
        return PROTOCOL_PENDING;
    }

    const int result = CollectReply(port, OnByte(NakCheck, &model));
    if (result != kReplyComplete) return result;
    if (!ReplyHeadAndSumGood(port, 4 * words + 1)) return PROTOCOL_CODE_BAD;
    for (int i = 0; i < words; ++i) {
        const int low = HexToByte(port->replyBuffer + 3 + 4 * i);
        const int high = HexToByte(port->replyBuffer + 5 + 4 * i);
        PokeByMethodType(port, method, static_cast<uint16_t>(method->bufferAddress + i), high * 256 + low);
    }
    return PROTOCOL_OK;
}

int ReadWord(const Model& model, LOCAL_PORT_STRUCT* port, int wordAddress, const char* typeText, uint16_t* value) {
    PlcDeviceClear(&port->device);
    SendAddressFrame(port, 'g', FrameAddress(model, typeText, wordAddress), 2);
    DisplaySendCodeNextLine(port->portNumber);
    ExpectReply(port, 10);
    RestartResponseTimer(port);
    if (!port->responseTimer) return PROTOCOL_TIMEOUT;
    const int result = AwaitReply(port, *port->responseTimer, port->readTimeoutSec, OnByte(NakCheck, &model));
    if (result != kReplyComplete) return result;
    if (!ReplyHeadAndSumGood(port, 5)) return PROTOCOL_CODE_BAD;
    *value = static_cast<uint16_t>(HexToByte(port->replyBuffer + 3) + 256 * HexToByte(port->replyBuffer + 5));
    return PROTOCOL_OK;
}

// Each frame of a word write is answered by ACK ACK STX, two characters and their sum.
int AwaitWriteAnswer(LOCAL_PORT_STRUCT* port, SecondTimer& timer) {
    ExpectReply(port, 7);
    timer.Reset();
    const int result = AwaitReply(port, timer, port->writeTimeoutSec);
    if (result != kReplyComplete) return result;
    return ReplyHeadAndSumGood(port, 2) ? PROTOCOL_OK : PROTOCOL_CODE_BAD;
}

int SendWord(const Model& model, LOCAL_PORT_STRUCT* port, int wordAddress, uint16_t value, const char* typeText) {
    SecondTimer timer;
    PlcDeviceClear(&port->device);
    SendAddressFrame(port, 'h', FrameAddress(model, typeText, wordAddress), 2);
    if (int result = AwaitWriteAnswer(port, timer); result != PROTOCOL_OK) return result;
    SendValueFrame(port, value);
    return AwaitWriteAnswer(port, timer);
}

int WriteBit(const Model& model, LOCAL_PORT_STRUCT* port, uint16_t bitAddress, uint16_t value, const char* typeText) {
    const int word = bitAddress / 16;
    const int bit = bitAddress % 16;
    uint16_t current = 0;
    if (int result = ReadWord(model, port, word, typeText, &current); result != PROTOCOL_OK) return result;
    current = value ? static_cast<uint16_t>(current | (1u << bit)) : static_cast<uint16_t>(current & ~(1u << bit));
    return SendWord(model, port, word, current, typeText);
}

}  // namespace

uint16_t MasterK10DeviceAddress(const char* typeText, uint16_t b) {
    static const struct {
        const char* type;
        uint16_t base;
    } kAreas[] = {{"D", 0xB000},  {"M", 0xC000},  {"P", 0xC080},  {"K", 0xC0C0}, {"L", 0xC100},
                  {"F", 0xC140},  {"T", 0xC180},  {"C", 0xC1A0},  {"S", 0xC200}, {"TR", 0xC800},
                  {"CR", 0xCA00}, {"TS", 0xCC00}, {"CS", 0xCE00}};
    const char* type = TextOrEmpty(typeText);
    for (const auto& area : kAreas) {
        if (std::strcmp(type, area.type) == 0) return static_cast<uint16_t>(b + area.base);
    }
    return b;
}

uint16_t MasterK30DeviceAddress(const char* typeText, uint16_t b) {
    static const struct {
        const char* type;
        uint16_t base;
        bool byBlock;  // M and K address 16 words per 100h block
    } kAreas[] = {{"HSC", 0x8C00, false}, {"M", 0x9000, true},   {"K", 0x9400, true},   {"T", 0x9600, false},
                  {"C", 0x9700, false},   {"F", 0x9800, false},  {"P", 0x9900, false},  {"D", 0x9A00, false},
                  {"TR", 0x9B00, false},  {"CR", 0x9C00, false}, {"S", 0x9D00, false},  {"TS", 0x9E00, false},
                  {"CS", 0x9F00, false}};
    const char* type = TextOrEmpty(typeText);
    for (const auto& area : kAreas) {
        if (std::strcmp(type, area.type) != 0) continue;
        if (area.byBlock) return static_cast<uint16_t>(area.base + (b / 16) * 0x100 + b % 16);
        return static_cast<uint16_t>(b + area.base);
    }
    return b;
}

void MasterK10DrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address, read size (Master-K10/60/200)");
}
void MasterK30DrawMethodTitle(VlDrawContext* dc, int x, int y) {
    TextOutString(dc, x, y, "station, type, address, buf address, read size (Master-K30/50)");
}
void MasterK10DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}
void MasterK30DrawMethod(VlDrawContext* dc, int x, int y, const SCAN_METHOD_STRUCT* method) {
    DrawMethodRow(dc, x, y, method, RowColumns::kFive);
}

int MasterK10Read(LOCAL_PORT_STRUCT* port, int methodIndex) { return Read(kK10, port, methodIndex); }
int MasterK30Read(LOCAL_PORT_STRUCT* port, int methodIndex) { return Read(kK30, port, methodIndex); }

int MasterK10ReadWord(LOCAL_PORT_STRUCT* port, int wordAddress, const char* typeText, uint16_t* value) {
    return ReadWord(kK10, port, wordAddress, typeText, value);
}
int MasterK30ReadWord(LOCAL_PORT_STRUCT* port, int wordAddress, const char* typeText, uint16_t* value) {
    return ReadWord(kK30, port, wordAddress, typeText, value);
}

int MasterK10SendWord(LOCAL_PORT_STRUCT* port, int wordAddress, uint16_t value, const char* typeText) {
    return SendWord(kK10, port, wordAddress, value, typeText);
}
int MasterK30SendWord(LOCAL_PORT_STRUCT* port, int wordAddress, uint16_t value, const char* typeText) {
    return SendWord(kK30, port, wordAddress, value, typeText);
}

int MasterK10WriteWord(LOCAL_PORT_STRUCT* port, int, uint16_t wordAddress, uint16_t value, const char* typeText) {
    return SendWord(kK10, port, wordAddress, value, typeText);
}
int MasterK30WriteWord(LOCAL_PORT_STRUCT* port, int, uint16_t wordAddress, uint16_t value, const char* typeText) {
    return SendWord(kK30, port, wordAddress, value, typeText);
}

int MasterK10WriteBit(LOCAL_PORT_STRUCT* port, int, uint16_t bitAddress, uint16_t value, const char* typeText) {
    return WriteBit(kK10, port, bitAddress, value, typeText);
}
int MasterK30WriteBit(LOCAL_PORT_STRUCT* port, int, uint16_t bitAddress, uint16_t value, const char* typeText) {
    return WriteBit(kK30, port, bitAddress, value, typeText);
}
