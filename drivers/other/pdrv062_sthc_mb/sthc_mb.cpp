// STHC-MB units: binary read and write requests with an 8-bit sum check. A read names a station,
// a memory area, a start address and a count of data units; its reply is split into byte and
// word items by an item-type table the read's command text chooses, one item a cell.
//
//   read    02 stH stL srcH srcL 91 77 unit area sub start 01 k k*unit SUM
//   write   02 00 stL srcH srcL 90 77 w area address 00 01 01 w 77 value SUM   (w: 1 byte, 2 word)
//   reply   02 srcH srcL stH stL 06 xx e7 e8 e9 e10 xx xx xx xx data SUM
//
// The read's command text is "u.t": u the unit size ('1' one byte, '6' six, anything else two),
// t the item-type table. Tables 0 and 1 are built in; tables 2 to 255 come from
// "SCAN\ReadInfoNNN.ini" in the project folder: one line of item codes, "B" a byte, "W" a word
// low byte first, "W2" a word high byte first. The option text's first field is the driver's own
// address on the line (default FEDEh).
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/text_number.h"
#include "drivers/framework/driver.h"
#include "drivers/other/common/first_option.h"

namespace {

constexpr uint8_t kStx = 0x02, kAck = 0x06;
constexpr uint16_t kDefaultSource = 0xFEDE;
constexpr int32_t kShortest = 15;
constexpr int32_t kWriteReply = 15;

enum ItemType : uint8_t { kByte = 0, kWordLowFirst = 1, kWordHighFirst = 21 };

struct ItemTable {
    uint8_t itemType[256] = {};
    uint16_t itemCount = 0;
};

struct PortState {
    uint32_t tableNumber = 0;
    uint16_t sourceAddress = kDefaultSource;
    uint8_t unitSize = 2;
    ItemTable itemTables[256];
};

// Runs of one item type, in order; every item after them is a byte.
struct Run {
    int count;
    ItemType type;
};
constexpr Run kTable0[] = {{2, kWordLowFirst}, {12, kByte}, {3, kWordLowFirst}, {4, kByte}, {2, kWordLowFirst},
                           {28, kByte},        {1, kWordLowFirst}, {4, kByte}};
constexpr Run kTable1[] = {{5, kWordLowFirst}, {6, kByte},  {3, kWordLowFirst}, {4, kByte},
                           {1, kWordLowFirst}, {32, kByte}, {2, kWordLowFirst}};

// The built-in tables keep an item count of 0, so a read naming them falls back as an empty
// table does: to table 1 when the method's seventh field is 1, else to table 0.
template <size_t N>
void BuildTable(ItemTable& table, const Run (&runs)[N]) {
    int i = 0;
    for (const Run& run : runs) {
        for (int k = 0; k < run.count; ++k) table.itemType[i++] = run.type;
    }
}

uint8_t ItemTypeCode(const char* text) {
    if (std::strncmp(text, "W2", 2) == 0) return kWordHighFirst;
    if (text[0] == 'W') return kWordLowFirst;
    return kByte;
}

// The first line of the table's file; a missing file or an empty line leaves the table empty.
void LoadReadInfo(ItemTable& table, int number) {
    const std::string path = drv::ProjectFilePathFor(drv::ProjectFolderRule::Registry, "SCAN\\ReadInfo%03d.ini", number);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    char line[5000];
    if (ReadTextLine(f, line, sizeof line)) {
        CommaBlockString fields(line);
        int n = 0;
        while (n < 256 && !fields.IsEnd()) {
            char code[8] = {};
            fields.GetToken(code, sizeof code);
            table.itemType[n++] = ItemTypeCode(code);
        }
        table.itemCount = static_cast<uint16_t>(n);
    }
    std::fclose(f);
}

// "u.t": the unit size from the first character, the table from the number after the point.
void ParseCommand(PortState& st, const char* text) {
    st.unitSize = text[0] == '1' ? 1 : text[0] == '6' ? 6 : 2;
    st.tableNumber = 0;
    if (std::strlen(text) > 2 && text[1] == '.') {
        const int64_t n = textnum::ReadDecimal(text + 2);
        st.tableNumber = n >= 0 && n <= 255 ? static_cast<uint32_t>(n) : 0;
    }
}

int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, uint8_t* frame, PortState& st, const SCAN_METHOD_STRUCT* m) {
    ParseCommand(st, drv::TypeText(m).c_str());
    // The start address travels in one byte: cut, 300 would read address 44.
    if (m->startAddress < 0 || m->startAddress > 0xFF) {
        return -drv::RefuseTooLong(port, "Start Address", m->startAddress, 0xFF);
    }
    // The count and the byte count travel in one byte each; a read they cannot carry is refused.
    const int32_t units = m->readSize;
    if (units > 255 || units * st.unitSize > 255) {
        return -drv::RefuseTooLong(port, "Read bytes", units * st.unitSize, 255);
    }
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).Word(m->station).Word(st.sourceAddress).RawByte(0x91).RawByte(0x77).RawByte(st.unitSize);
    f.RawByte(static_cast<uint8_t>(m->extraParam[0])).RawByte(static_cast<uint8_t>(m->extraParam[1]));
    f.RawByte(static_cast<uint8_t>(m->startAddress)).RawByte(1).RawByte(static_cast<uint8_t>(units));
    return f.RawByte(static_cast<uint8_t>(units * st.unitSize)).Sum8().LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

int32_t BuildWriteRequest(uint8_t* frame, const PortState& st, int32_t station, const char* text, int32_t address,
                          double value, uint16_t extra2) {
    const bool byteWrite = extra2 == 1;
    const uint8_t area = text[0] != '\0' ? static_cast<uint8_t>(textnum::ReadDecimal(text)) : 0x10;
    drv::FrameWriter f(frame, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte(0).RawByte(static_cast<uint8_t>(station)).Word(st.sourceAddress).RawByte(0x90);
    f.RawByte(0x77).RawByte(byteWrite ? 1 : 2).RawByte(area).RawByte(static_cast<uint8_t>(address));
    f.RawByte(0).RawByte(1).RawByte(1).RawByte(byteWrite ? 1 : 2).RawByte(0x77);
    const uint16_t v = drv::WrapToU16(value);
    if (byteWrite) f.RawByte(static_cast<uint8_t>(v));
    else f.Word(v);
    return f.Sum8().LengthOr(PROTOCOL_SIZE_TOO_BIG);
}

// Judges a complete frame against the request sent: 1, PROTOCOL_CODE_BAD for the reply of
// another exchange, or 2007 with its text.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const PortState& st, const uint8_t* rx, int32_t count, bool write) {
    if (count < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 15", count);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[0] != kStx) {
        SetProtocolErrorText(port, "Start STX Receive Error. Recv Code = %02Xh, Need Code = 02h", rx[0]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (rx[5] != kAck) {
        SetProtocolErrorText(port, "ACK Data Receive Error. Recv Code = %02Xh, Need Code = ACK(06h)", rx[5]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t* request = port->requestFrame;
    if (drv::GetBigEndianWord(rx + 1) != st.sourceAddress || std::memcmp(rx + 3, request + 1, 2) != 0 ||
        rx[7] != request[7] || rx[8] != request[8]) {
        return PROTOCOL_CODE_BAD;
    }
    if (!write && (rx[9] != request[9] || rx[10] != request[10])) return PROTOCOL_CODE_BAD;
    const uint8_t sum = drv::Checksum8Range(rx, 0, count - 1);
    if (sum != rx[count - 1]) {
        SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02Xh, Recevice BCC = %02Xh", sum,
                             rx[count - 1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

int32_t Take(int32_t checked) {
    if (checked == PROTOCOL_CODE_BAD) return drv::kDropFrame;
    return checked == PROTOCOL_OK ? drv::kFrameComplete : checked;
}

// The items of the reply's data (offset 15 up to the sum), one a cell from b.
void StoreItems(LOCAL_PORT_STRUCT* port, const ItemTable& table, const uint8_t* rx, int32_t count, int32_t b) {
    int32_t p = 15, cell = b;
    for (int i = 0; i < 256 && p < count - 1; ++i, ++cell) {
        const uint8_t type = table.itemType[i];
        if (type == kByte) {
            PokeWordDwordFloatFromWord(port, cell, rx[p++]);
            continue;
        }
        if (p >= count - 2) return;
        const uint16_t word = type == kWordHighFirst ? drv::GetBigEndianWord(rx + p) : drv::GetLittleEndianWord(rx + p);
        PokeWordDwordFloatFromWord(port, cell, word);
        p += 2;
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "STHC-MB"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    BuildTable(st->itemTables[0], kTable0);
    BuildTable(st->itemTables[1], kTable1);
    for (int n = 2; n < 256; ++n) LoadReadInfo(st->itemTables[n], n);
    // The option text's first field: the driver's own address on the line.
    if (int16_t source = 0; other::FirstOptionShort(port, source)) st->sourceAddress = static_cast<uint16_t>(source);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildReadRequest(port, port->requestFrame, *st, m);
        if (length < 0) return -length;
        return drv::StartRead(port, port->requestFrame, length, reply, (m->readSize & 0xFF) * st->unitSize + 16, true);
    }
    const drv::FrameRule rule{.start = drv::StartFilter::Byte(kStx)};
    const int32_t b = m->bufferAddress;
    // The reply of another exchange is skipped and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, rule, reply, *reply.expected, drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t* rx, int32_t n) {
        const int32_t checked = CheckReply(port, *st, rx, n, false);
        // Offsets 8-9 of every complete frame go to the cell after the first.
        PokeWordDwordFloatFromDouble(port, b + 1, drv::GetBigEndianWord(rx + 8));
        return Take(checked);
    });
    if (r != drv::kFrameComplete) return r;
    if (st->itemTables[st->tableNumber].itemCount == 0) st->tableNumber = m->extraParam[1] == 1 ? 1 : 0;
    StoreItems(port, st->itemTables[st->tableNumber], reinterpret_cast<const uint8_t*>(port->replyBuffer),
               port->receivedCount, b);
    return PROTOCOL_OK;
}

namespace {

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double value,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    // A write carries the station and the address in one byte each (a read the station in two):
    // cut, station 300 would write station 44 and address 10012 address 28.
    if (station < 0 || station > 0xFF) return drv::RefuseStationNumber(port, station, 0xFF);
    if (address > 0xFF) return drv::RefuseTooLong(port, "Write Address", address, 0xFF, PROTOCOL_BAD_ADDRESS);
    // A value that is no number has no bits to send (it went out as 0, or FFFFh for infinity).
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    const int32_t length = BuildWriteRequest(port->requestFrame, *st, station, extra1, address, value, extra2);
    if (length < 0) return -length;
    // Writes wait against the port's read time-out, started again by the reply of another
    // exchange; nothing is stored.
    const drv::FrameRule rule{.start = drv::StartFilter::Byte(kStx)};
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, rule, drv::PortReply(port),
                                         {.clearInputFirst = true, .minLength = kWriteReply,
                                          .timeoutSec = port->readTimeoutSec},
                                         drv::AfterDroppedFrame::RestartTimer,
                                         [&](const uint8_t* rx, int32_t n) {
                                             return Take(CheckReply(port, *st, rx, n, true));
                                         });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

drv::ColumnLayout Columns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Widths(12, 20, 17, 17, 50);
    layout.unit = drv::UnitRule::AveWidthPlusLeading;
    return layout;
}

}  // namespace

// The write address is the device address as the operator typed it (12 means 12).
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value,
                       const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction,
                                drv::AddressForm::HexDigitsAsDecimal);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value,
                        const char* extra1, uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction,
                                 drv::AddressForm::HexDigitsAsDecimal);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(STHC-MB)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
