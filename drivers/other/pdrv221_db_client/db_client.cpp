// Database engine client: reads numeric columns of database tables through the DB read/write
// engine with "DB_DATA_RW" frames (the OPC client's framing: length, command letter, transaction
// number, error code, 16-bit byte sum). Each read method names a table (station text) and a
// column (type text); the values come back in one reply, each with a flag and a float32. Writes
// do nothing.
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/other/common/engine_link.h"

namespace {

constexpr char kMarker[] = "DB_DATA_RW";
constexpr int32_t kReceiveArea = 10100;

struct PortState {
    uint16_t tns = 0;
    uint8_t command = 0;
    drv::ReplyBuffer<kReceiveArea> reply;
};

const drv::FrameRule kReplyRule = other::engine::ReplyRule(kMarker, kReceiveArea);

const char* ErrorCodeText(uint8_t code) {
    switch (code) {
        case 1: return "Received 'CRC' Code from DB Read/Write Engine. Error No = %02X";
        case 2: return "Received 'Timeout' Code from DB Read/Write Engine. Error No = %02X";
        case 3: return "Received 'Data does not Exist' Code from DB Read/Write Engine. Error No = %02X";
        case 4: return "Received 'DSN does not Exist' Code from DB Read/Write Engine. Error No = %02X";
        case 5: return "Received 'Table Name is Blank' Code from DB Read/Write Engine. Error No = %02X";
        case 6: return "Received 'Column Name is Blank' Code from DB Read/Write Engine. Error No = %02X";
        case 7: return "Received 'DB Open Error' Code from DB Read/Write Engine. Error No = %02X";
        case 8: return "Where String Data File Number Input Error. File No = 0 ~ 9999. Error No = %02X";
        case 9: return "Where String Data File Does Not Exist or Read Error( Data Empty Etc... ). Error No = %02X";
        case 10: return "Received 'Unknown' Code from DB Read/Write Engine. Error No = %02X";
        default: return "Received New Error Code from DB Read/Write Engine. Error No = %02X";
    }
}

uint8_t CommandLetter(int32_t startAddress) {
    switch (startAddress) {
        case 1: return 'e';
        case 2: return 'h';
        case 3: return 'i';
        default: return 'd';
    }
}

// The values, when the reply's length holds exactly its count of five-byte values.
void StoreValues(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* rx, int32_t n) {
    const int32_t count = other::engine::Be16(rx + 16);
    if ((n - 20) / 5 != count) return;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* v = rx + 18 + 5 * i;
        const auto cell = static_cast<uint16_t>(m->bufferAddress + i);
        // A value flagged absent: its cell no longer counts as read.
        if (v[0] == 0) {
            other::engine::ClearWrittenMark(port, m->dataType, cell);
            continue;
        }
        PokeValueFromDouble(port, m, cell, drv::GetFloat(v + 1, drv::ByteOrder::BigEndian));
    }
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DB DATA READ/WRITE"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = st->reply.State();
    if (!port->readPending) {
        // The start address travels in 16 bits: cut, 70000 would ask from 4464.
        if (m->startAddress < 0 || m->startAddress > 0xFFFF)
            return drv::RefuseTooLong(port, "Start Address", m->startAddress, 0xFFFF);
        CallPlcDeviceClear(&port->device);
        st->command = CommandLetter(m->startAddress);
        drv::FrameWriter f = other::engine::Start(port, kMarker, st->command, st->tns);
        const auto table = drv::StationText(m);
        const auto column = drv::TypeText(m);
        if (table.c_str()[0] == '\0') {
            SetProtocolErrorText(port, "Table Name ( Station Field ), Column Name ( Data Type Field ) Input Error");
            return PROTOCOL_DRIVER_ERROR;
        }
        other::engine::LengthText(f, table.c_str());
        other::engine::LengthText(f, column.c_str());
        f.Word(static_cast<uint16_t>(m->startAddress)).Word(m->readSize);
        const int32_t length = other::engine::Finish(port, f);
        return drv::StartRead(port, port->requestFrame, length, reply, other::engine::kHeader);
    }
    for (;;) {
        const int32_t r = drv::CollectReply(port, kReplyRule, reply);
        if (r != drv::kFrameComplete) return r;
        const other::engine::Check c =
            other::engine::CheckFrame(port, reply.area, *reply.count, st->command, st->tns, ErrorCodeText);
        if (c == other::engine::Check::Failed) return PROTOCOL_DRIVER_ERROR;
        if (c == other::engine::Check::Ok) {
            StoreValues(port, m, reply.area, *reply.count);
            return PROTOCOL_OK;
        }
        // A reply to an earlier request: dropped, and the response timer starts again.
        drv::ResetReply(reply, other::engine::kHeader);
        drv::RestartReadWait(port);
        CallDisplaySendCodeNextLine(port->portNumber);
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout l;
    const int widths[6] = {20, 20, 12, 14, 30, 3};
    for (int i = 0; i < 6; ++i) l.widths[i] = widths[i];
    l.count = 6;
    l.lastCellStart = 4;
    l.lastCellEnd = 34;
    l.dwordRowShift = 6;
    return l;
}
drv::ColumnLayout RowColumns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(20, 20, 12, 14, 30);
    l.dwordRowShift = 6;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Table Name,", "Column Name,", " Data Type,", "buf address,",
                                            "read size(DB DATA READ/WRITE)", ""};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, RowColumns());
}
