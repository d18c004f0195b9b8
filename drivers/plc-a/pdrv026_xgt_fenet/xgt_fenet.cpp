// LS XGT controllers through the FEnet Ethernet module's dedicated protocol: a 20-byte header
// with the "LSIS-XGT" company identifier, then a read or write instruction naming the memory by a
// direct variable (%MB200, %MX0123, %ZRB20). The station number is not used.
//
// A reply is complete at 20 bytes plus the length field of its header, and never before 28 bytes
// (a read waits for a 29th); a first byte other than 'L' is dropped. The checks come in a fixed
// order with a text each. Word writes may go through a per-port queue of up to 300 values that is
// sent as one block and verified by reading it back (option 2).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/fenet_frame.h"
#include "drivers/plc-a/common/write_value_queue.h"
#include "drivers/plc-a/common/xgt_devices.h"

namespace {

constexpr int32_t kAreaSize = 2048;
constexpr int32_t kMinFrame = 28;
constexpr int32_t kQueueSize = 300;
constexpr const char* kCompanyId = "LSIS-XGT";
constexpr const char* kMemoryTypeText =
    "Memory Type Input Error. Memory Type = P, M, K, T, C, U, Z, S, L, N, D, R, ZR";
constexpr auto kLow = drv::WordOrder::LowFirst;
constexpr uint8_t kHeaderRoom[fenet::kHeaderSize] = {};  // written over by FinishRequest
const drv::ColumnLayout kColumns = fenet::FenetColumns();

struct PortState {
    int32_t dataByteCount = 0;  // device bytes of the last read request
    int32_t dataSize = fenet::kXgtWord;
    uint16_t invokeId = 0;
    bool checkSlave = false;
    bool multiWrite = false;
    int32_t statusCell = 500;
    int32_t queuedCount = 0;
    double queue[kQueueSize] = {};
    drv::ReplyBuffer<kAreaSize> reply;
    uint8_t request[kAreaSize] = {};
};

// A reply's length is 20 + its length field (bytes 16-17). A read takes one byte past the 28
// it waits for before it looks, so a read reply announcing 8 bytes or less never completes; a
// write looks at once, so such a reply ends at 28 bytes.
int32_t ReplyLength(const uint8_t* a, int32_t, int32_t least) {
    return std::max(least, fenet::kHeaderSize + drv::GetLittleEndianWord(a + 16));
}
int32_t ReadReplyLength(const uint8_t* a, int32_t count, void*) { return ReplyLength(a, count, kMinFrame + 1); }
int32_t WriteReplyLength(const uint8_t* a, int32_t count, void*) { return ReplyLength(a, count, kMinFrame); }

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte('L'),
                                   .end = drv::EndRule::LengthFrom(kMinFrame, ReadReplyLength),
                                   .capacity = kAreaSize};
// Bit and word writes test the receive limit before their time-out.
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte('L'),
                                    .end = drv::EndRule::LengthFrom(kMinFrame, WriteReplyLength),
                                    .capacity = kAreaSize,
                                    .limitBeforeTimeout = true};

// Three fields: slave check, multi-write commands, status cell (0 to 9999, else 500).
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    int16_t v = 0;
    t.GetShort(v);
    st->checkSlave = v != 0;
    if (t.IsEnd()) return;
    t.GetShort(v);
    st->multiWrite = v != 0;
    if (t.IsEnd()) return;
    t.GetShort(v);
    const auto cell = static_cast<uint16_t>(v);
    st->statusCell = cell > 9999 ? 500 : cell;
}

// Puts the header in front of the instruction written after it and answers the frame's length.
int32_t FinishRequest(PortState* st, drv::FrameWriter& f) {
    if (!f.Ok()) return -PROTOCOL_SIZE_TOO_BIG;
    ++st->invokeId;
    fenet::BuildFenetHeader(st->request, kCompanyId, 0xA0, st->invokeId,
                            static_cast<uint16_t>(f.Length() - fenet::kHeaderSize));
    return f.Length();
}

int32_t RefuseMemoryType(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, kMemoryTypeText);
    return PROTOCOL_REPLY_REJECTED;
}

// The read request of a device text from start for size elements: its length, or minus a
// refusal (nothing is sent). Also the request of the queue's verify read.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int64_t start, int64_t size) {
    if (!text || text[0] == '\0') return -RefuseMemoryType(port);
    const fenet::XgtDevice d = fenet::ParseXgtDeviceText(text, fenet::XgtTextUse::Read);
    if (start < 0) {
        SetProtocolErrorText(port, "Read Address Error. Address = %lld, Need 0 or more", static_cast<long long>(start));
        return -PROTOCOL_BAD_ADDRESS;
    }
    const int64_t count = fenet::XgtByteCountFor(start, size, d.dataSize);
    if (count > 0xFFFF) return -drv::RefuseTooLong(port, "Read Byte Count", count, 0xFFFF);
    char name[40];
    std::snprintf(name, sizeof name, "%%%sB%02lld", d.letters,
                  static_cast<long long>(fenet::XgtByteOffsetFor(start, d.dataSize)));
    drv::FrameWriter f(st->request, kAreaSize);
    f.Bytes(kHeaderRoom, fenet::kHeaderSize);
    fenet::PutReadInstruction(f, name, count);
    st->dataSize = d.dataSize;
    st->dataByteCount = static_cast<int32_t>(count);
    return FinishRequest(st, f);
}

// The checks of a complete reply, in order; the first that fails sets its text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState* st, bool forRead) {
    const uint8_t* a = st->reply.bytes;
    const int32_t n = st->reply.count;
    if (std::memcmp(a, kCompanyId, 8) != 0) {
        SetProtocolErrorText(port,
                             "Received Start LSIS-XGT Code Error. Need Code = LSIS-XGT, Received Code = "
                             "%c%c%c%c%c%c%c%c",
                             a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st->checkSlave && (a[11] & 0x40) != 0) {
        SetProtocolErrorMessage(port, "Linked Ethernet Module Is Slave.");
        return PROTOCOL_REPLY_TIMEOUT;
    }
    const uint16_t tns = drv::GetLittleEndianWord(a + 14);
    if (tns != st->invokeId) {
        SetProtocolErrorText(port, "Received Tns Code Error. Need Tns = %04Xh, Received Tns = %04Xh", st->invokeId,
                             tns);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (a[19] != fenet::HeaderCheck(a)) {
        SetProtocolErrorText(port, "Received Header Bcc Error. Need Bcc = %02Xh, Received Bcc = %02Xh",
                             fenet::HeaderCheck(a), a[19]);
        return PROTOCOL_REPLY_REJECTED;
    }
    // An error status comes with its code in byte 28; a write reply that ended at 28 bytes has
    // none, and is refused as too short below.
    if ((a[27] != 0 || a[26] != 0) && n > 28) {
        SetProtocolErrorText(port, "Error Send from XGT PLC. Error Code:%02Xh(%02d)", a[28], a[28]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (n < 29) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", 29, n);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t length = drv::GetLittleEndianWord(a + 16);
    const int32_t needLength = forRead ? st->dataByteCount + 12 : 10;
    if (length != needLength) {
        SetProtocolErrorText(port, "Received Data Size Mismatched. Need Size = %02d, Received Size = %02d",
                             needLength, length);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t command = drv::GetLittleEndianWord(a + 20);
    const uint16_t needCommand = forRead ? 0x0054 : 0x0058;
    if (command != needCommand && command != needCommand + 1) {
        SetProtocolErrorText(port, "Received Command Error. Need Command = %04Xh ~ %04Xh, Received Command = %04Xh",
                             needCommand, needCommand + 1, command);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (!forRead) return PROTOCOL_OK;
    // A read reply that passed the length check holds its 32 bytes and the data.
    const uint16_t blocks = drv::GetLittleEndianWord(a + 28);
    if (blocks != 1) {
        SetProtocolErrorText(port, "Received Block Count Size Error. Need Size = 0001h, Received Size = %04Xh", blocks);
        return PROTOCOL_REPLY_REJECTED;
    }
    const int32_t dataSize = drv::GetLittleEndianWord(a + 30);
    if (dataSize != st->dataByteCount) {
        SetProtocolErrorText(port, "Received Data Size Error. Need Size = %d, Received Size = %d", st->dataByteCount,
                             dataSize);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// Sends the request built in st->request and waits in the call; answers CheckReply's result.
int32_t Transact(LOCAL_PORT_STRUCT* port, PortState* st, int32_t length, bool forRead) {
    if (length < 0) return -length;
    const drv::FrameRule& rule = forRead ? kReadRule : kWriteRule;
    int32_t r = drv::Exchange(port, st->request, length, rule, st->reply.State(),
                              {.clearInputFirst = true, .minLength = kMinFrame,
                               .timeoutSec = forRead ? port->readTimeoutSec : port->writeTimeoutSec});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, st, forRead);
}

// The instruction of a write from byte 20: write request, data type, reserved, one block, the
// variable's name.
drv::FrameWriter WriteInstruction(PortState* st, uint16_t dataType, const char* name) {
    drv::FrameWriter f(st->request, kAreaSize);
    f.Bytes(kHeaderRoom, fenet::kHeaderSize);
    f.Word(0x0058, kLow).Word(dataType, kLow).Word(0, kLow).Word(1, kLow);
    f.Word(static_cast<uint32_t>(std::strlen(name)), kLow).Text(name);
    return f;
}

// One value, or the whole queue in a batch write, from the word at the decimal address.
int32_t BuildWordWriteRequest(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int32_t address,
                              double value, bool batch) {
    const fenet::XgtDevice d = fenet::ParseXgtDeviceText(text, fenet::XgtTextUse::WordWrite);
    if (d.memoryType == fenet::kMemoryRefused) return -RefuseMemoryType(port);
    const int32_t n = batch ? st->queuedCount : 1;
    if (fenet::XgtTakesInteger(d.dataSize)) {
        const int32_t refused = plca::RefuseNonFiniteValues(port, batch ? st->queue : &value, n);
        if (refused != PROTOCOL_OK) return -refused;
    }
    const int32_t width = fenet::XgtElementWidth(d.dataSize);
    char name[40];
    std::snprintf(name, sizeof name, "%%%sB%lld", d.letters, static_cast<long long>(int64_t{address} * width));
    drv::FrameWriter f = WriteInstruction(st, 0x0014, name);
    f.Word(static_cast<uint32_t>(n * width), kLow);
    for (int32_t i = 0; i < n; ++i) fenet::PutXgtValue(f, d.dataSize, batch ? st->queue[i] : value);
    return FinishRequest(st, f);
}

int32_t RefuseQueueEmpty(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorMessage(port, "저장된 쓰기 자료가 하나도 없습니다.");
    return PROTOCOL_REPLY_REJECTED;
}

int32_t QueueMultiWriteValue(LOCAL_PORT_STRUCT* port, PortState* st, double value) {
    if (st->queuedCount >= kQueueSize) {
        SetProtocolErrorText(port, "저장할 수 있는 데이터 개수를 초과 하였습니다. (%d)", kQueueSize);
        return PROTOCOL_REPLY_REJECTED;
    }
    st->queue[st->queuedCount++] = value;
    return PROTOCOL_WRITE_CONSUMED;
}

// Reads the queued number of elements back from the address and compares them with the queue,
// each converted as it was sent. An element the reply does not hold counts as a difference.
int32_t VerifyMultiWrite(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int32_t address) {
    int32_t r = Transact(port, st, BuildReadRequest(port, st, text, address, st->queuedCount), true);
    if (r != PROTOCOL_OK) return r;
    const int32_t width = fenet::XgtElementWidth(st->dataSize);
    for (int32_t i = 0; i < st->queuedCount; ++i) {
        const int32_t at = fenet::kReadDataOffset + i * width;
        if (at + width > st->reply.count || !fenet::SameXgtValue(st->reply.bytes + at, st->dataSize, st->queue[i])) {
            SetProtocolErrorMessage(port, "Multi Write Data Check Error.");
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    return PROTOCOL_OK;
}

// Command 4: the status cell holds 2 during the verify, then 1 or 0; the queue is emptied
// whatever the outcome.
int32_t VerifyQueue(LOCAL_PORT_STRUCT* port, PortState* st, const char* text, int32_t address) {
    PokeWord(port, st->statusCell, 2);
    const int32_t r = VerifyMultiWrite(port, st, text, address);
    st->queuedCount = 0;
    PokeWord(port, st->statusCell, r == PROTOCOL_OK ? 1 : 0);
    return r == PROTOCOL_OK ? PROTOCOL_WRITE_CONSUMED : r;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "XGT Ethernet2"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "start address,", "buf address,",
                                            "read size(XGT Ethernet)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, kColumns);
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    int32_t r = drv::ReadStep(port, kReadRule, st->reply.State(),
                              {.frame = st->request, .room = kAreaSize, .minLength = kMinFrame,
                               .clearInputFirst = true},
                              [&](uint8_t*, int32_t) {
                                  return BuildReadRequest(port, st, drv::TypeText(m).c_str(), m->startAddress,
                                                          m->readSize);
                              });
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, st, true);
    if (r != PROTOCOL_OK) return r;
    fenet::StoreXgtValues(port, m, st->dataSize, st->reply.bytes + fenet::kReadDataOffset,
                          st->reply.count - fenet::kReadDataOffset);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const fenet::XgtDevice d = fenet::ParseXgtDeviceText(extra1, fenet::XgtTextUse::BitWrite);
    if (d.memoryType == fenet::kMemoryRefused) return RefuseMemoryType(port);
    const auto a = static_cast<uint32_t>(address);
    char name[40];
    if (d.dataSize == fenet::kXgtWord) {
        // A word suffix: a decimal word number followed by a hexadecimal bit digit.
        int32_t word = 0;
        if (!drv::HexDigitsAsDecimal(a >> 4, word)) return drv::RefuseNotDecimalAddress(port, a);
        std::snprintf(name, sizeof name, "%%%sX%04lld", d.letters,
                      static_cast<long long>(int64_t{word} * 16 + (a & 0xF)));
    } else {
        std::snprintf(name, sizeof name, "%%%sX%04X", d.letters, a);
    }
    drv::FrameWriter f = WriteInstruction(st, 0x0000, name);
    f.Word(1, kLow).RawByte(static_cast<uint8_t>(value));
    return Transact(port, st, FinishRequest(st, f), false);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    bool batch = false;
    if (st->multiWrite) {
        switch (extra2) {
            case 1: return QueueMultiWriteValue(port, st, value);
            case 3: st->queuedCount = 0; return PROTOCOL_WRITE_CONSUMED;
            case 2:
            case 4:
                if (st->queuedCount < 1) return RefuseQueueEmpty(port);
                batch = extra2 == 2;
                break;
            default: break;
        }
    }
    // The address's hexadecimal digits are the decimal word number typed (0100h is 100).
    int32_t decimal = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), decimal)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    if (st->multiWrite && extra2 == 4) return VerifyQueue(port, st, extra1, decimal);
    return Transact(port, st, BuildWordWriteRequest(port, st, extra1, decimal, value, batch), false);
}
