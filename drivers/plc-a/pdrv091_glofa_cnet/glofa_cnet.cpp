// LS (LG) Glofa PLCs through their Cnet computer link: continuous reads (rSB) of the M, I and Q
// areas as words, double words and floats, individual bit writes (wSS) and continuous word
// writes (wSB), and a stored-value list that collects write values and sends them as one
// multi-value write. Only the port's byte stream is used, whatever its device.
//
// A device keyword is compared without letter case over each entry's length, in table order, so
// "M" matches any text that begins with M; I and Q variables are named base.slot.element.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/plc-a/common/cnet_frame.h"
#include "drivers/plc-a/common/station_field.h"
#include "drivers/plc-a/common/write_value_queue.h"
#include "platform/clock.h"

namespace {

constexpr int32_t kReceiveArea = LOCAL_PORT_REPLY_BUFFER;
constexpr int32_t kFrameRoom = 2000;
constexpr int32_t kStoredValueLimit = 100;
constexpr int32_t kMaxWriteDelayMs = 500;

// The keywords in the order they are tried; the bit areas only in writes.
struct CnetDevice {
    const char* canonical;
    int32_t kind;
};
constexpr CnetDevice kDevices[] = {
    {"MX", cnet::kBit},   {"IX", cnet::kBit},   {"QX", cnet::kBit},           {"MD", cnet::kDword},
    {"ID", cnet::kDword}, {"QD", cnet::kDword}, {"MD", cnet::kFloatReversed}, {"MD", cnet::kFloat},
    {"ID", cnet::kFloat}, {"QD", cnet::kFloat}, {"MW", cnet::kWord},          {"IW", cnet::kWord},
    {"QW", cnet::kWord}};
constexpr drv::Keyword kWriteKeywords[] = {{"MX", 0},  {"IX", 1},  {"QX", 2}, {"MD", 3}, {"ID", 4},
                                           {"QD", 5},  {"MF2", 6}, {"MF", 7}, {"IF", 8}, {"QF", 9},
                                           {"M", 10},  {"I", 11},  {"Q", 12}};
constexpr drv::Keyword kReadKeywords[] = {{"MD", 3}, {"ID", 4}, {"QD", 5}, {"MF2", 6}, {"MF", 7}, {"IF", 8},
                                          {"QF", 9}, {"M", 10}, {"I", 11}, {"Q", 12}};
constexpr drv::KeywordTable kWriteTable(kWriteKeywords, drv::KeywordCase::IgnoreCase);
constexpr drv::KeywordTable kReadTable(kReadKeywords, drv::KeywordCase::IgnoreCase);

struct PortState {
    char keyword[12] = {};  // the canonical keyword of the last parse
    int32_t deviceKind = cnet::kWord;
    int32_t writeDelayMs = 0;
    int32_t storedCount = 0;
    double storedValues[kStoredValueLimit] = {};
    cnet::ReplyLengths lengths{};
    uint8_t frame[kFrameRoom] = {};
};

// The one option field: the pause after each write reply, 0 to 500 ms.
void ParseDriverOptions(LOCAL_PORT_STRUCT* port, PortState* st) {
    const auto text = drv::OptionText(port);
    if (text.empty()) return;
    CommaBlockString t(text.c_str());
    int32_t ms = 0;
    t.GetInt(ms);
    st->writeDelayMs = ms < 0 ? 0 : (ms > kMaxWriteDelayMs ? kMaxWriteDelayMs : ms);
}

// Sets the canonical keyword and the kind. A read never fails on its keyword: an unknown one
// reads the M area in words; a write's unknown keyword is kind 5.
void ParseCnetDeviceKeyword(PortState* st, const char* text, bool forWrite) {
    const drv::Keyword* k = (forWrite ? kWriteTable : kReadTable).Find(text);
    CnetDevice d{"MW", cnet::kWord};
    if (k) {
        d = kDevices[k->code];
    } else if (forWrite) {
        d = CnetDevice{"", cnet::kUnknown};
    }
    std::snprintf(st->keyword, sizeof st->keyword, "%s", d.canonical);
    st->deviceKind = d.kind;
}

bool IsIoKeyword(const char* text) { return text[0] == 'I' || text[0] == 'Q'; }

drv::FrameRule ReplyRule(PortState* st) {
    return drv::FrameRule{.start = drv::StartFilter::Bytes(cnet::kAck, cnet::kNak),
                          .end = drv::EndRule::LengthFrom(1, cnet::ReplyLength, &st->lengths),
                          .capacity = kReceiveArea};
}

// The checks of a complete reply, in order, each with its text; a good reply to a list write
// empties the stored list.
int32_t CheckCnetReply(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, bool listWrite) {
    const auto* a = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (a[0] == cnet::kNak) return cnet::ReportCnetNak(port, a);
    const uint8_t replyStation = HexToByte(reinterpret_cast<const char*>(a + 1));
    if (replyStation != (station & 0xFF)) {
        SetProtocolErrorText(port, "Read Station Error. Need Station = %02d, Read Station = %02d", station & 0xFF,
                             replyStation);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (std::memcmp(a + 3, st->frame + 3, 3) != 0) {
        SetProtocolErrorText(port, "Read Command Error. Need Command = %c%c%c, Read Command = %c%c%c", st->frame[3],
                             st->frame[4], st->frame[5], a[3], a[4], a[5]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[n - 3] != cnet::kEtx) {
        SetProtocolErrorText(port, "Read ETX Code Error. Need Code = EXT ( 03 ), Read Code = %02X", a[n - 3]);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (cnet::NeedBcc(a, n) != cnet::ReceivedBcc(a, n)) {
        SetProtocolErrorText(port, "Read CRC Error. Need CRC = %02X, Read CRC = %02X", cnet::NeedBcc(a, n),
                             cnet::ReceivedBcc(a, n));
        return PROTOCOL_DRIVER_ERROR;
    }
    if (listWrite) st->storedCount = 0;
    return PROTOCOL_OK;
}

int32_t StoreCnetReadData(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const char* a = port->replyBuffer;
    const int32_t blocks = HexToByte(a + 6);
    if (blocks != 1) {
        SetProtocolErrorText(port, "Read Block Size Error. Need Block Size = 1, Read Block Size = %02d", blocks);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t bytes = HexToByte(a + 8);
    const int32_t needBytes = (port->receivedCount - cnet::kReadReplyOverhead) / 2;
    if (bytes != needBytes) {
        SetProtocolErrorText(port, "Read Byte Size Error. Need Byte Size = %02d, Read Byte Size = %02d", needBytes,
                             bytes);
        return PROTOCOL_DRIVER_ERROR;
    }
    const int32_t digits = cnet::DigitsPerElement(st->deviceKind);
    for (int32_t i = 0; i < m->readSize; ++i) {
        cnet::StoreElement(port, m, m->bufferAddress + i, st->deviceKind, a + 10 + digits * i);
    }
    return PROTOCOL_OK;
}

// The read request (SendCnetReadRequest): its length, or minus a refusal (nothing is sent). A read
// whose reply cannot fit the receive area is refused unsent: the panel sent it and then filled
// the area without ever completing it.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState* st, const SCAN_METHOD_STRUCT* m) {
    if (m->station > plca::kMaxHexStation) return -plca::RefuseStationNumber(port, m->station);
    const int32_t digits = cnet::DigitsPerElement(st->deviceKind);
    const int32_t limit = (kReceiveArea - cnet::kReadReplyOverhead) / digits;
    if (m->readSize > limit) return -drv::RefuseTooLong(port, "Read Size", m->readSize, limit);
    char name[64];
    if (IsIoKeyword(st->keyword)) {
        std::snprintf(name, sizeof name, "%%%s%u.%u.%d", st->keyword, m->extraParam[0], m->extraParam[1],
                      m->startAddress);
    } else {
        std::snprintf(name, sizeof name, "%%%s%04d", st->keyword, m->startAddress);
    }
    drv::FrameWriter f(st->frame, kFrameRoom);
    cnet::BeginRequest(f, m->station, "rSB");
    cnet::PutName(f, name).Hex(m->readSize, 2);
    st->lengths = {cnet::kReadReplyOverhead + digits * m->readSize, cnet::kNakLength};
    return cnet::FinishRequest(f);
}

int32_t AddStoredWriteValue(LOCAL_PORT_STRUCT* port, PortState* st, double value) {
    if (st->storedCount >= kStoredValueLimit) {
        SetProtocolErrorText(port, "저장할 수 있는 데이터 개수를 초과 하였습니다. (%d)", kStoredValueLimit);
        return PROTOCOL_DRIVER_ERROR;
    }
    st->storedValues[st->storedCount++] = value;
    return PROTOCOL_WRITE_CONSUMED;
}

int32_t CheckWriteArea(LOCAL_PORT_STRUCT* port, const PortState* st, bool bitMode, bool listWrite) {
    if (listWrite && st->storedCount < 1) {
        SetProtocolErrorMessage(port, "저장된 쓰기 자료가 하나도 없습니다.");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (bitMode && st->deviceKind != cnet::kBit && st->deviceKind != cnet::kWord) {
        SetProtocolErrorMessage(port, "비트 쓰기는 DWORD/FLOAT 영역은 출력할 수 없습니다.");
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The individual bit write (wSS): one block, or one block per stored value from the bit number
// on. The address's digits are the decimal bit number typed; on a word area the last digit is the
// bit of the word (1005: word 100, bit 5, so bit 1605).
int32_t BuildBitWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                      uint16_t extra2, bool listWrite) {
    int32_t r = CheckWriteArea(port, st, true, listWrite);
    if (r != PROTOCOL_OK) return -r;
    int32_t bit = 0;
    int32_t word = 0;
    if (st->deviceKind == cnet::kBit ? !drv::HexDigitsAsDecimal(address, bit)
                                     : !drv::SplitBitAddress(address, word, bit)) {
        return -drv::RefuseNotDecimalAddress(port, address);
    }
    const int64_t bitNumber = int64_t{word} * 16 + bit;
    const int32_t blocks = listWrite ? st->storedCount : 1;
    // Each bit is the low byte of a value's integer, which a NaN or an infinity has not.
    r = plca::RefuseNonFiniteValues(port, listWrite ? st->storedValues : &value, blocks);
    if (r != PROTOCOL_OK) return -r;
    drv::FrameWriter f(st->frame, kFrameRoom);
    cnet::BeginRequest(f, station, "wSS").Hex(static_cast<uint64_t>(blocks), 2);
    for (int32_t i = 0; i < blocks; ++i) {
        char name[64];
        if (IsIoKeyword(st->keyword)) {
            std::snprintf(name, sizeof name, "%%%cX%u.%lld.%lld", st->keyword[0], extra2,
                          static_cast<long long>(bitNumber / 100), static_cast<long long>(bitNumber % 100));
        } else {
            std::snprintf(name, sizeof name, "%%%cX%04lld", st->keyword[0], static_cast<long long>(bitNumber + i));
        }
        cnet::PutName(f, name).Hex(drv::WrapToU32(listWrite ? st->storedValues[i] : value) & 0xFF, 2);
    }
    return cnet::FinishRequest(f);
}

// The continuous word write (wSB) of the value, or of every stored value from the element on.
int32_t BuildWordWrite(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                       bool listWrite) {
    int32_t r = CheckWriteArea(port, st, false, listWrite);
    if (r != PROTOCOL_OK) return -r;
    int32_t element = 0;
    if (!drv::HexDigitsAsDecimal(address, element)) return -drv::RefuseNotDecimalAddress(port, address);
    const int32_t count = listWrite ? st->storedCount : 1;
    if (cnet::TakesInteger(st->deviceKind)) {
        r = plca::RefuseNonFiniteValues(port, listWrite ? st->storedValues : &value, count);
        if (r != PROTOCOL_OK) return -r;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%%%s%04d", st->keyword, element);
    drv::FrameWriter f(st->frame, kFrameRoom);
    cnet::BeginRequest(f, station, "wSB");
    cnet::PutName(f, name).Hex(static_cast<uint64_t>(count), 2);
    for (int32_t i = 0; i < count; ++i) cnet::PutValue(f, st->deviceKind, listWrite ? st->storedValues[i] : value);
    return cnet::FinishRequest(f);
}

// One write: the keyword, the extra2 list commands (not for I and Q areas, whose extra2 is the
// base of a bit write), the request and its reply awaited in the call.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, PortState* st, int32_t station, uint32_t address, double value,
                         const char* extra1, uint16_t extra2, bool bitMode) {
    const char* text = extra1 ? extra1 : "";
    ParseCnetDeviceKeyword(st, text, true);
    if (st->deviceKind == cnet::kUnknown && extra2 != 1 && extra2 != 3) {
        SetProtocolErrorMessage(port, "Write Data Type Input Error. Data Type = M(MW), MD, MF, I(IW), ID, IF, Q(QW), QD, QF");
        return PROTOCOL_DRIVER_ERROR;
    }
    if (st->deviceKind == cnet::kBit) bitMode = true;
    bool listWrite = false;
    const bool ioArea = text[0] != '\0' && std::strchr("QIiq", text[0]) != nullptr;
    if (!ioArea) {
        switch (extra2) {
            case 1: return AddStoredWriteValue(port, st, value);
            case 2: listWrite = true; break;
            case 3: st->storedCount = 0; return PROTOCOL_OK;
            default: break;
        }
    }
    if (station < 0 || station > plca::kMaxHexStation) return plca::RefuseStationNumber(port, station);
    const int32_t length = bitMode ? BuildBitWrite(port, st, station, address, value, extra2, listWrite)
                                   : BuildWordWrite(port, st, station, address, value, listWrite);
    if (length < 0) return -length;
    st->lengths = {cnet::kWriteReplyLength, cnet::kNakLength};
    int32_t r = drv::Exchange(port, st->frame, length, ReplyRule(st), drv::PortReply(port),
                              {.clearInputFirst = true, .minLength = 1});
    if (r != drv::kFrameComplete) return r;
    if (st->writeDelayMs > 0) plat::SleepMs(static_cast<uint32_t>(st->writeDelayMs));
    return CheckCnetReply(port, st, station, listWrite);
}

constexpr int kColumnWidths[] = {12, 12, 17, 12, 12, 12, 40};

VL_RECT Cell(int32_t left, int32_t top, int32_t right, int32_t height) { return VL_RECT{left, top, right, top + height}; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Glofa CNET2"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    ParseDriverOptions(port, st);
    return 1;
}

int32_t DriverConfigOption(VlHostWindow*, intptr_t, intptr_t, intptr_t) { return 1; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,",    "Data Type,", "Start Address,",
                                            "buf address,", "read size", "Base address",
                                            "Slot address (LG Glofa CNET2)"};
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    int32_t left = x;
    for (int i = 0; i < 7; ++i) {
        const int32_t right = left + unit * kColumnWidths[i];
        const VL_RECT r = Cell(left, y, right, height);
        DrawTextInRect(dc, kCaptions[i], &r, i < 6 ? VL_DT_CENTER : VL_DT_LEFT);
        left = right;
    }
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* m) {
    if (!m) return;
    const int32_t unit = drv::CharacterUnit(dc);
    const int32_t height = drv::FontHeight(dc);
    char cells[7][64];
    std::snprintf(cells[0], sizeof cells[0], "%s", drv::StationText(m).c_str());
    std::snprintf(cells[1], sizeof cells[1], "%s", drv::TypeText(m).c_str());
    drv::FormatStartAddress(m, cells[2], sizeof cells[2]);
    std::snprintf(cells[3], sizeof cells[3], "%3d", m->bufferAddress);
    std::snprintf(cells[4], sizeof cells[4], "%3d", drv::LoadMethodField(m->readSize));
    std::snprintf(cells[5], sizeof cells[5], "%3d", static_cast<int32_t>(m->extraParam[0]));
    std::snprintf(cells[6], sizeof cells[6], "%3d", static_cast<int32_t>(m->extraParam[1]));
    const int cellCount = IsIoKeyword(m->typeText) ? 7 : 5;
    int32_t left = x + (m->dataType == DATA_TYPE_DWORD ? 6 * unit : 0);
    for (int i = 0; i < cellCount; ++i) {
        const int32_t right = left + unit * kColumnWidths[i];
        // The slot's cell starts 2 units into its column and is left-aligned.
        const VL_RECT r = Cell(i < 6 ? left : left + 2 * unit, y, right, height);
        DrawTextInRect(dc, cells[i], &r, i < 6 ? VL_DT_CENTER : VL_DT_LEFT);
        left = right;
    }
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    // A read size of 0 is made 1 in the method itself, which the host keeps.
    auto* m = const_cast<SCAN_METHOD_STRUCT*>(MethodAt(port, methodIndex));
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        if (m->readSize == 0) drv::StoreMethodField(m->readSize, 1);
        ParseCnetDeviceKeyword(st, drv::TypeText(m).c_str(), false);
        const int32_t length = BuildReadRequest(port, st, m);
        if (length < 0) return -length;
        return drv::StartRead(port, st->frame, length, drv::PortReply(port), 1, true);
    }
    int32_t r = drv::CollectReply(port, ReplyRule(st), drv::PortReply(port));
    if (r != drv::kFrameComplete) return r;
    r = CheckCnetReply(port, st, m->station, false);
    if (r != PROTOCOL_OK) return r;
    return StoreCnetReadData(port, st, m);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    return WriteTransaction(port, st, station, static_cast<uint32_t>(address), value, extra1, extra2, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    return WriteTransaction(port, st, station, static_cast<uint32_t>(address), value, extra1, extra2, false);
}
