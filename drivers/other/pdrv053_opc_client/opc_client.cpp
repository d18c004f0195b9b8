// OPC client link: reads and writes OPC server items through a separate DB read/write engine,
// with frames marked "OPC_CLIENT", a two-byte total length, a command, a transaction number and a
// 16-bit byte sum at the end (high byte first). A read may be answered in several packets, each
// but the last acknowledged with 06h; replies with another transaction number are dropped.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drivers/framework/driver.h"
#include "drivers/other/common/engine_link.h"
#include "platform/clock.h"

namespace {

constexpr char kMarker[] = "OPC_CLIENT";
constexpr int32_t kReceiveArea = 10000;
constexpr uint8_t kReadCommand = 100, kWriteCommand = 200, kAck = 0x06;

struct PortState {
    uint16_t tns = 0;
    uint32_t expectedCommand = 0;
    drv::ReplyBuffer<kReceiveArea> reply;
    char serverName[256] = {};
    char groupName[256] = {};
    char itemName[256] = {};
    char stringValue[256] = {};
};

const drv::FrameRule kReplyRule = other::engine::ReplyRule(kMarker, kReceiveArea);

const char* ErrorCodeText(uint8_t code) {
    switch (code) {
        case 1: return "Received 'CRC' Code from DB Read/Write Engine. Error No = %02Xh";
        case 2: return "Received 'Timeout' Code from DB Read/Write Engine. Error No = %02Xh";
        case 3: return "Received 'Data does not Exist' Code from DB Read/Write Engine. Error No = %02Xh";
        case 4:
        case 5: return "Received Group Name is does not Exist. Error No = %02Xh";
        case 6: return "Received Item Name is does not Exist. Error No = %02Xh";
        case 7: return "Server Connection Error. Error No = %02Xh";
        case 8: return "Write Item Error ( Item is Read Only or Data Type Error ). Error No = %02Xh";
        case 9: return "Write Item Read Error ( Unable To Read for Write ). Error No = %02Xh";
        case 10: return "Write Item Data Type Error ( Input Correct Data type, Double/String.... ). Error No = %02Xh";
        case 11: return "Requested Item Data Size Too Long. Error No = %02Xh";
        case 12: return "Received 'Unknown' Code from DB Read/Write Engine. Error No = %02Xh";
        default: return "Received New Error Code from DB Read/Write Engine. Error No = %02Xh";
    }
}

using other::engine::Be16;
using other::engine::Check;
using other::engine::kHeader;

Check CheckFrame(LOCAL_PORT_STRUCT* port, const PortState* st, const uint8_t* rx, int32_t n) {
    return other::engine::CheckFrame(port, rx, n, st->expectedCommand, st->tns, ErrorCodeText);
}

bool IsLastPacket(const uint8_t* rx, int32_t n) { return n >= 25 && rx[n - 3] == 1; }

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, float v) {
    PokeWord(port, cell, drv::WrapToU16(v));
    PokeFloat(port, cell, v);
    PokeDword(port, cell, drv::WrapToU32(v));
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
    PokeString(port, cell, text);
}

// The items of a packet; an item that would run past the item area (which ends at the offset
// field, L - 5) ends the packet there.
void StoreItems(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* m, const uint8_t* rx, int32_t n) {
    if (n <= 25) return;
    const int32_t base = m->bufferAddress + Be16(rx + n - 5);
    const int32_t count = Be16(rx + 16);
    const int32_t end = n - 5;
    int32_t p = 18;
    for (int32_t i = 0; i < count && p < end; ++i) {
        const uint8_t kind = rx[p];
        if (kind == 1) {
            if (p + 5 > end) return;
            StoreNumber(port, base + i, drv::GetFloat(rx + p + 1, drv::ByteOrder::BigEndian));
            p += 5;
        } else if (kind == 2) {
            if (p + 9 > end) return;
            StoreNumber(port, base + i, static_cast<float>(drv::GetDouble(rx + p + 1, drv::ByteOrder::BigEndian)));
            p += 9;
        } else if (kind == 3 || kind == 4) {
            if (p + 2 > end) return;
            const int32_t len = rx[p + 1];
            if (p + 2 + len > end) return;
            char text[80] = {};
            std::memcpy(text, rx + p + 2, static_cast<size_t>(len < 79 ? len : 79));
            PokeString(port, base + i, text);
            p += 2 + len;
        } else {
            other::engine::ClearWrittenMark(port, m->dataType, base + i);
            p += 1;
        }
    }
}

drv::FrameWriter StartFrame(LOCAL_PORT_STRUCT* port, PortState* st, uint8_t command) {
    st->expectedCommand = command;
    return other::engine::Start(port, kMarker, command, st->tns);
}

using other::engine::LengthText;

int32_t Refuse(LOCAL_PORT_STRUCT* port, const char* text) {
    SetProtocolErrorText(port, "%s", text);
    return PROTOCOL_DRIVER_ERROR;
}

// Names (and text value) from the command file N: lines 1-3, and line 4 for a text write.
int32_t LoadCommandFile(LOCAL_PORT_STRUCT* port, PortState* st, const char* extra1) {
    const std::string panel = drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\itemWriteCommand%05d.ini",
                                                       std::atoi(extra1));
    std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
    if (!f) {
        SetProtocolErrorText(port, "Write OpcItem Command File does not Exist.\nFile Name = %s", panel.c_str());
        return PROTOCOL_DRIVER_ERROR;
    }
    const char* missing = nullptr;
    if (!ReadTextLine(f, st->serverName, 256)) {
        missing = "Write OpcItem Command Server Name Input Error.";
    } else if (!ReadTextLine(f, st->groupName, 256)) {
        missing = "Write OpcItem Command Group Name Input Error.";
    } else if (!ReadTextLine(f, st->itemName, 256)) {
        missing = "Write OpcItem Command Item Name Input Error.";
    } else if (!ReadTextLine(f, st->stringValue, 256)) {
        st->stringValue[0] = '\0';
    }
    std::fclose(f);
    return missing ? Refuse(port, missing) : PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* extra1, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* text = extra1 ? extra1 : "";
    st->serverName[0] = st->groupName[0] = st->itemName[0] = st->stringValue[0] = '\0';
    if (extra2 >= 1 && extra2 <= 3) {
        if (int32_t r = LoadCommandFile(port, st, text); r != PROTOCOL_OK) return r;
    } else {
        CommaBlockString parts;
        parts.Set(text);
        parts.SetSeparator('.');
        parts.GetToken(st->serverName, 80);
        parts.GetToken(st->groupName, 80);
        parts.GetToken(st->itemName, 80);
    }
    if (st->serverName[0] == '\0') return Refuse(port, "Write OpcItem Command Server Name is Blank.");
    if (st->itemName[0] == '\0') return Refuse(port, "Write OpcItem Command Item Name is Blank.");
    CallPlcDeviceClear(&port->device);
    drv::FrameWriter f = StartFrame(port, st, kWriteCommand);
    LengthText(f, st->serverName);
    LengthText(f, st->groupName);
    LengthText(f, st->itemName);
    if (extra2 == 2 || extra2 == 3) {
        f.RawByte(static_cast<uint8_t>(extra2 + 1));
        LengthText(f, st->stringValue);
    } else {
        uint8_t bytes[8];
        drv::PutDouble(bytes, value, drv::ByteOrder::LittleEndian);
        f.RawByte(2).Bytes(bytes, 8);
    }
    f.Word(static_cast<uint16_t>(address));
    const int32_t length = other::engine::Finish(port, f);
    if (length == 0) return drv::RefuseTooLong(port, "Write Request", f.Length() + 2, LOCAL_PORT_REQUEST_FRAME);
    const drv::ReplyState reply = st->reply.State();
    // A reply to an earlier request is dropped; the write's own timer runs on, so the wait keeps
    // its one deadline. The engine link ends the send line of the code view there as well, so the
    // view shows a line for each reply the write passed over.
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kReplyRule, reply, {.minLength = kHeader},
                                         drv::AfterDroppedFrame::KeepDeadline, [&](const uint8_t* rx, int32_t n) -> int32_t {
                                             switch (CheckFrame(port, st, rx, n)) {
                                                 case Check::Ok: return drv::kFrameComplete;
                                                 case Check::Failed: return PROTOCOL_DRIVER_ERROR;
                                                 case Check::OtherTns: break;
                                             }
                                             CallDisplaySendCodeNextLine(port->portNumber);
                                             return drv::kDropFrame;
                                         });
    return r == drv::kFrameComplete ? PROTOCOL_OK : r;
}

// The address goes into the request's 16-bit field as the decimal number its hexadecimal digits
// spell; an address holding A-F names no such number and is refused instead of being cut at the
// letter, and one past 65535 instead of being cut to another address.
int32_t WriteAtAddress(LOCAL_PORT_STRUCT* port, int32_t address, double value, const char* extra1, uint16_t extra2) {
    int32_t decimal = 0;
    if (int32_t r = drv::TypedWriteAddress(port, address, 0xFFFF, decimal); r != PROTOCOL_OK) return r;
    return WriteTransaction(port, decimal, value, extra1, extra2);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "OPC Client Data Read/Write"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = st->reply.State();
    if (!port->readPending) {
        // The start number travels in 16 bits: cut, 70000 would ask for the items from 4464.
        if (m->startAddress < 0 || m->startAddress > 0xFFFF)
            return drv::RefuseTooLong(port, "Start Address", m->startAddress, 0xFFFF);
        const auto server = drv::StationText(m);
        const auto group = drv::TypeText(m);
        drv::FrameWriter f = StartFrame(port, st, kReadCommand);
        LengthText(f, server.c_str());
        LengthText(f, group.c_str());
        f.Word(static_cast<uint16_t>(m->startAddress)).Word(m->readSize);
        const int32_t length = other::engine::Finish(port, f);
        return drv::StartRead(port, port->requestFrame, length, reply, kHeader, true);
    }
    for (;;) {
        const int32_t r = drv::CollectReply(port, kReplyRule, reply);
        if (r != drv::kFrameComplete) return r;
        const uint8_t* rx = reply.area;
        const int32_t n = *reply.count;
        const bool last = IsLastPacket(rx, n);
        const Check c = CheckFrame(port, st, rx, n);
        if (c == Check::Ok) {
            if (!last) {
                const uint8_t ack = kAck;
                drv::SendFrame(port, &ack, 1);
            }
            StoreItems(port, m, rx, n);
            if (last) return PROTOCOL_OK;
            // Every packet gets the full time-out: the wait for the next one starts afresh.
            drv::BeginReadWait(port);
            if (port->responseTimer) port->responseTimer->Reset();
        } else if (c == Check::Failed && last) {
            return PROTOCOL_DRIVER_ERROR;
        } else {
            // A packet of another transaction, or a failed one not marked last, is passed over
            // and the response timer starts again.
            drv::RestartReadWait(port);
        }
        drv::ResetReply(reply, kHeader);
    }
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteAtAddress(port, address, value, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteAtAddress(port, address, value, extra1, extra2);
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
    l.dwordRowShift = 6;
    return l;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Server Name,", "Group Name,", " Data Type,", "buf address,",
                                            "read size(OPC Client Program Data Read/Write)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
