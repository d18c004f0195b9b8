// Landis+Gyr ZMD405 electricity meter: DLMS/COSEM short-name reads in HDLC frames of format
// type 3, each with a header and a frame check sequence (CRC-16/X.25, low byte first).
//
//   7E A0 length dest src control HCS(2) information FCS(2) 7E     (length: the bytes between flags)
//
// Every read runs the whole exchange: SNRM, AARQ, then a ReadRequest for one short name or for
// the name list of the method's index (SCAN\R_DATAnnn.ini in the project folder), each waiting
// for its answer; the values of the ReadResponse go to every numeric memory, one cell each.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "drivers/framework/driver.h"

namespace {

constexpr int kNameLists = 256;
constexpr int kMaxNames = 19;
constexpr uint8_t kFlag = 0x7E;

struct NameList {
    int32_t count = 0;
    uint16_t names[kMaxNames] = {};
};

struct PortState {
    bool useSingleName = true;
    int32_t step = 0;  // 0 SNRM, 1 AARQ, 2 ReadRequest
    uint8_t clientAddress = 33;
    NameList lists[kNameLists];
};

constexpr drv::ProjectFolderRule kFolder = drv::ProjectFolderRule::Registry;

// The first line of R_DATAnnn.ini: up to 19 short names in hexadecimal, comma-separated.
void LoadNameList(int index, NameList& list) {
    list = NameList{};
    std::FILE* file = std::fopen(drv::ProjectFilePathFor(kFolder, "SCAN\\R_DATA%03d.ini", index).c_str(), "rb");
    if (!file) return;
    char line[5000];
    const bool read = ReadTextLine(file, line, sizeof line) != 0;
    std::fclose(file);
    if (!read || line[0] == '\0') return;
    CommaBlockString fields(line);
    while (list.count < kMaxNames && !fields.IsEnd()) {
        int16_t name = 0;
        fields.GetHexShort(name);
        list.names[list.count++] = static_cast<uint16_t>(name);
    }
}

// ---- Requests ----------------------------------------------------------------------------------

constexpr uint8_t kSnrmInfo[] = {0x81, 0x80, 0x14, 0x05, 0x02, 0x07, 0xD0, 0x06, 0x02, 0x07, 0xD0, 0x07,
                                 0x04, 0x00, 0x00, 0x00, 0x01, 0x08, 0x04, 0x00, 0x00, 0x00, 0x01};
constexpr uint8_t kAarqInfo[] = {0xE6, 0xE6, 0x00, 0x60, 0x20, 0x80, 0x02, 0x07, 0x80, 0xA1, 0x09, 0x06,
                                 0x07, 0x60, 0x85, 0x74, 0x05, 0x08, 0x01, 0x02, 0xBE, 0x0F, 0x04, 0x0D,
                                 0x01, 0x00, 0x00, 0x00, 0x06, 0x5F, 0x04, 0x00, 0x18, 0x02, 0x20, 0x00, 0x00};
constexpr uint8_t kControl[] = {0x93, 0x10, 0x32};

// The request of the state's step; its length, or minus the refusal.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m, uint8_t* tx,
                     int32_t room) {
    uint8_t info[64];
    int32_t n = 0;
    if (st->step == 0) {
        std::memcpy(info, kSnrmInfo, sizeof kSnrmInfo);
        n = sizeof kSnrmInfo;
    } else if (st->step == 1) {
        std::memcpy(info, kAarqInfo, sizeof kAarqInfo);
        n = sizeof kAarqInfo;
    } else {
        // A short name is 16 bits: a start address past them names no object of the meter.
        if (m->startAddress < 0 || m->startAddress > 0xFFFF) {
            return -drv::RefuseTooLong(port, "Short name", m->startAddress, 0xFFFF);
        }
        const auto start = static_cast<uint16_t>(m->startAddress);
        const NameList* list = (!st->useSingleName && start <= 255) ? &st->lists[start] : nullptr;
        const bool single = !list || list->count == 0;
        const int32_t k = single ? 1 : list->count;
        info[n++] = 0xE6;
        info[n++] = 0xE6;
        info[n++] = 0x00;
        info[n++] = 0x05;
        info[n++] = static_cast<uint8_t>(k);
        for (int32_t i = 0; i < k; ++i) {
            const uint16_t name = single ? start : list->names[i];
            info[n++] = 0x02;
            info[n++] = static_cast<uint8_t>(name >> 8);
            info[n++] = static_cast<uint8_t>(name);
        }
    }
    drv::FrameWriter f(tx, room);
    f.RawByte(kFlag).RawByte(0xA0).Byte(static_cast<uint32_t>(9 + n));
    f.RawByte(static_cast<uint8_t>(m->station)).RawByte(st->clientAddress).RawByte(kControl[st->step]);
    f.Check16(drv::Crc16X25(tx + 1, 5), drv::WordOrder::LowFirst);
    f.Bytes(info, n);
    f.Check16(drv::Crc16X25(tx + 1, 7 + n), drv::WordOrder::LowFirst);
    f.RawByte(kFlag);
    return f.LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// ---- Replies -----------------------------------------------------------------------------------

// Complete at a closing flag once the length byte's count of bytes (and its two flags) is in.
int32_t FrameLength(const uint8_t* a, int32_t count, void*) {
    return (a[count - 1] == kFlag && count >= a[2] + 2) ? count : -1;
}
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kFlag),
                                    .end = drv::EndRule::LengthFrom(3, FrameLength)};
constexpr int32_t kHeaderLength = 3;

// 1, 1000 for a frame of another address pair (dropped), or 2007 with its text.
int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const uint8_t* r = reinterpret_cast<const uint8_t*>(port->replyBuffer);
    const int32_t n = port->receivedCount;
    if (n <= 7) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 8", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (r[3] != st->clientAddress || r[4] != static_cast<uint8_t>(m->station)) return PROTOCOL_CODE_BAD;
    if (n >= 11) {
        const uint16_t need = drv::Crc16X25(r + 1, 5);
        const uint16_t got = drv::GetLittleEndianWord(r + 6);
        if (got != need) {
            SetProtocolErrorText(port, "Received Header CRC Error. Recv CRC = %04Xh, Need CRC = %04Xh", got, need);
            return PROTOCOL_REPLY_REJECTED;
        }
    }
    const uint16_t need = drv::Crc16X25(r + 1, n - 4);
    const uint16_t got = drv::GetLittleEndianWord(r + n - 3);
    if (got != need) {
        SetProtocolErrorText(port, "Received Frame Check(End) CRC Error. Recv CRC = %04Xh, Need CRC = %04Xh", got,
                             need);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

// The values of the ReadResponse from the cell on. The data end where the frame check begins; an
// item that would run into it ends the decoding before anything of it is stored.
class ResponseStore {
public:
    ResponseStore(LOCAL_PORT_STRUCT* port, int32_t cell)
        : port_(port), r_(reinterpret_cast<const uint8_t*>(port->replyBuffer)), end_(port->receivedCount - 3),
          cell_(cell) {}

    void Store() {
        if (end_ + 3 <= 10 || r_[11] != 0x0C) return;
        const int32_t results = end_ > 12 ? r_[12] : 0;
        int32_t at = 13;
        for (int32_t i = 0; i < results; ++i) {
            if (at >= end_ || r_[at] != 0) return;  // an access error ends the storing
            at = Decode(at + 1);
            if (at < 1) return;
        }
    }

private:
    bool Has(int32_t at, int32_t size) const { return at + size <= end_; }
    uint32_t Be(int32_t at, int size) const {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i) v = v << 8 | r_[at + i];
        return v;
    }
    void Unsigned(uint32_t v) { drv::StoreUnsignedTo(port_, cell_++, v, drv::kStoreAllNumbers); }
    // Single bytes and big-endian words of a date or time, each into its own cell.
    int32_t Fields(int32_t at, std::initializer_list<int> widths) {
        int32_t size = 0;
        for (int w : widths) size += w;
        if (!Has(at, size)) return -1;
        for (int w : widths) {
            Unsigned(Be(at, w));
            at += w;
        }
        return at;
    }

    // One data item at its tag; the position after it, or -1 when it cannot be decoded.
    int32_t Decode(int32_t at) {
        if (!Has(at, 1)) return -1;
        const uint8_t tag = r_[at++];
        switch (tag) {
            case 0x02: {
                if (!Has(at, 1)) return -1;
                const int32_t elements = r_[at++];
                for (int32_t i = 0; i < elements && at >= 1; ++i) at = Decode(at);
                return at;
            }
            case 0x05: case 0x06: return Fields(at, {4});
            case 0x0F: case 0x11: case 0x16: return Fields(at, {1});
            case 0x10: case 0x12: return Fields(at, {2});
            case 0x14: case 0x15: {
                if (!Has(at, 8)) return -1;
                drv::StoreSignedTo(port_, cell_++, static_cast<int64_t>(drv::GetQword(r_ + at, drv::ByteOrder::BigEndian)),
                                   drv::kStoreAllNumbers);
                return at + 8;
            }
            case 0x17: {
                if (!Has(at, 4)) return -1;
                drv::StoreDoubleTo(port_, cell_++, drv::GetFloat(r_ + at, drv::ByteOrder::BigEndian), drv::kStoreAllNumbers);
                return at + 4;
            }
            case 0x18: {
                if (!Has(at, 8)) return -1;
                drv::StoreDoubleTo(port_, cell_++, drv::GetDouble(r_ + at, drv::ByteOrder::BigEndian), drv::kStoreAllNumbers);
                return at + 8;
            }
            case 0x19: return Fields(at, {2, 1, 1, 1, 1, 1, 1, 1, 2, 1});
            case 0x1A: return Fields(at, {2, 1, 1, 1});
            case 0x1B: return Fields(at, {1, 1, 1, 1});
            default: return -1;
        }
    }

    LOCAL_PORT_STRUCT* port_;
    const uint8_t* r_;
    int32_t end_;
    int32_t cell_;
};

int32_t SendStep(LOCAL_PORT_STRUCT* port, const PortState* st, const SCAN_METHOD_STRUCT* m) {
    const int32_t length = BuildRequest(port, st, m, port->requestFrame, LOCAL_PORT_REQUEST_FRAME);
    if (length < 0) return -length;
    return drv::StartRead(port, port->requestFrame, length, drv::PortReply(port), kHeaderLength);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ZMD405 Meter(Landis+Gyr)"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    drv::ProjectFolder(kFolder);
    const auto option = drv::OptionText(port);
    if (!option.empty()) {
        CommaBlockString fields(option.c_str());
        int16_t client = 0;
        fields.GetShort(client);
        if (client >= 0 && client <= 255) st->clientAddress = static_cast<uint8_t>(client);
    }
    for (int i = 0; i < kNameLists; ++i) LoadNameList(i, st->lists[i]);
    return 1;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "read Command,", "Read Address,", "buf address,",
                                            "read Size(ZMD405 Meter(Landis+Gyr))"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m || !port->responseTimer) return PROTOCOL_BAD_COMMAND;
    if (!port->readPending) {
        st->step = 0;
        st->useSingleName = strncasecmp(drv::TypeText(m).c_str(), "INI", 3) != 0;
        SendStep(port, st, m);
    }
    // Each answer sends the next request within the same call; a frame of another address pair
    // is dropped and the response timer starts again (within the bound on the whole wait).
    for (;;) {
        const int32_t r = drv::CollectReply(port, kReplyRule, drv::PortReply(port));
        if (r != drv::kFrameComplete) return r;
        const int32_t c = CheckFrame(port, st, m);
        if (c == PROTOCOL_CODE_BAD) {
            drv::ResetReply(drv::PortReply(port), kHeaderLength);
            drv::RestartReadWait(port);
            continue;
        }
        if (c != PROTOCOL_OK) return c;
        if (st->step == 2) {
            ResponseStore(port, m->bufferAddress).Store();
            return PROTOCOL_OK;
        }
        ++st->step;
        const int32_t sent = SendStep(port, st, m);
        if (sent != PROTOCOL_PENDING) return sent;
    }
}

// The meter is read only: a write is taken as done and nothing is sent.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}
