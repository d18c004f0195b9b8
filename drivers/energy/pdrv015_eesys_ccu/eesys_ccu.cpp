// EESYS CCU, the charge control unit of an electric-vehicle charger, and the charging server on
// the same port. CCU frames: 'S', a big-endian data length, the op code, data, CRC-16/UMTS over
// length, op and data, 'E'. Server frames: 'S', op, data, a 16-bit byte sum, 'E', with no length:
// a server frame ends at the first 'E' from its seventh byte on. The CCU is polled for its data
// ('D', 'P'), acknowledged ('A') once the values are stored and answered with 'N' when a frame's
// CRC is wrong; the commands R, B, F and S and the server's CHARGE and FARE are writes.
#include <cstring>
#include <string>

#include "common/checksum.h"
#include "drivers/energy/pdrv015_eesys_ccu/charge_record.h"
#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kCharge = 1;
constexpr int32_t kFare = 2;
constexpr int32_t kMinFrame = 7;
constexpr int32_t kDataReply = 85;
constexpr int32_t kModuleReply = 355;
constexpr uint8_t kServerTaken = 3;
constexpr uint8_t kServerRefused = 4;
constexpr uint8_t kServerFare = 5;

struct PortState {
    int32_t command = 0;
    uint8_t replyOp = 0;
    int16_t chargeSequence = 0;
    eesys::PlugStatus plug;
    eesys::ChargeStatus charge;
};

constexpr auto kUmtsTable = drv::MakeMsbFirstTable16(0x8005);
uint16_t Crc16Umts(const uint8_t* p, int32_t n) { return drv::Crc16MsbFirst(kUmtsTable, 0, p, n); }

bool IsServerCommand(int32_t command) { return command == kCharge || command == kFare; }

// A CCU frame's length is known once its first seven bytes are in; a frame whose byte at that
// length is not 'E' goes on to the next 'E'.
drv::ByteVerdict FixExpectedLength(const uint8_t* area, int32_t count, void* expected) {
    if (count == kMinFrame) *static_cast<int32_t*>(expected) = (area[1] << 8 | area[2]) + kMinFrame;
    return drv::ByteVerdict::Next();
}

drv::FrameRule RuleFor(int32_t command, const drv::ReplyState& reply) {
    drv::FrameRule rule{.start = drv::StartFilter::Byte('S'), .end = drv::EndRule::TerminatorPlusCheck('E', 0)};
    if (!IsServerCommand(command)) rule.onByte = drv::ByteHook{FixExpectedLength, reply.expected};
    return rule;
}

const std::string& ProjectPath(const LOCAL_PORT_STRUCT* port, const char* format, std::string& out) {
    out = drv::ProjectFilePathFor(drv::ProjectFolderRule::RegistryProbedTwoLevel, format, port->portNumber);
    return out;
}

std::string ChargeStatusPath(const LOCAL_PORT_STRUCT* port) {
    std::string path;
    return ProjectPath(port, "SCAN\\chargeStatus_%03d.ini", path);
}

int32_t BuildShortFrame(const PortState& st, uint8_t op, uint8_t data, uint8_t* f) {
    uint8_t payload[14];
    int32_t n = 1;
    payload[0] = data;
    if (op == 'F') {
        eesys::PlugStatusData(st.plug, payload);
        n = 14;
    }
    f[0] = 'S';
    f[1] = static_cast<uint8_t>(n >> 8);
    f[2] = static_cast<uint8_t>(n);
    f[3] = op;
    std::memcpy(f + 4, payload, static_cast<size_t>(n));
    const uint16_t crc = Crc16Umts(f + 1, 3 + n);
    f[4 + n] = static_cast<uint8_t>(crc >> 8);
    f[5 + n] = static_cast<uint8_t>(crc);
    f[6 + n] = 'E';
    return n + 7;
}

void SendShortFrame(LOCAL_PORT_STRUCT* port, const PortState& st, uint8_t op) {
    const int32_t n = BuildShortFrame(st, op, 0xFF, port->requestFrame);
    drv::SendFrame(port, port->requestFrame, n, true);
}

// The frame of a read or write command: CHARGE and FARE to the server, the others to the CCU;
// -2007 when the charge record does not fit its frame.
int32_t BuildRequest(LOCAL_PORT_STRUCT* port, PortState& st, double value) {
    uint8_t* f = port->requestFrame;
    if (st.command == kCharge) {
        const auto sequence = static_cast<uint16_t>(st.chargeSequence + 1);
        const int32_t n = eesys::BuildChargeFrame(port, st.charge, sequence, f);
        if (n > 0) st.chargeSequence = static_cast<int16_t>(sequence);
        return n;
    }
    if (st.command == kFare) return eesys::BuildFareFrame(st.charge, f);
    const uint8_t data = st.command == 'R' ? (drv::WrapToU16(value) == 1 ? 0x01 : 0x00) : 0xFF;
    return BuildShortFrame(st, static_cast<uint8_t>(st.command), data, f);
}

int32_t SizeTest(LOCAL_PORT_STRUCT* port, int32_t command, int32_t count) {
    const int32_t need = command == 'B' || command == 'D' || command == 'F' || command == 'S' ? kDataReply
                                                                                                : kModuleReply;
    if (count == need) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received Data Size Mismatched. Recv Size = %1d, Need Size = %1d", count, need);
    return PROTOCOL_REPLY_REJECTED;
}

// 1, 2007 with its text, or 1000 for a CCU frame that answers something else (passed over).
int32_t CheckReplyFrame(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* f, int32_t n) {
    const uint16_t received = static_cast<uint16_t>(f[n - 3] << 8 | f[n - 2]);
    if (IsServerCommand(st.command)) {
        const uint16_t sum = Checksum16(f + 1, n - 4);
        if (sum != received) {
            SetProtocolErrorText(port, "Received BCC Error. Recv BCC = %04Xh, Need BCC = %04Xh", received, sum);
            return PROTOCOL_REPLY_REJECTED;
        }
        if ((st.command == kFare && f[1] == kServerFare) || (st.command == kCharge && f[1] == kServerTaken)) {
            return PROTOCOL_OK;
        }
        if (st.command == kCharge && f[1] == kServerRefused) {
            SetProtocolErrorText(port, "Received NAK from Server. Recv OP Code = %02Xh, Need OP Code = 03h", f[1]);
        } else {
            SetProtocolErrorText(port, "Received Unknown OP Code from Server. Recv OP Code = %02Xh", f[1]);
        }
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint16_t crc = Crc16Umts(f + 1, n - 4);
    if (crc != received) {
        SendShortFrame(port, st, 'N');
        SetProtocolErrorText(port, "Received CRC Error. Recv CRC = %04Xh, Need CRC = %04Xh", received, crc);
        return PROTOCOL_REPLY_REJECTED;
    }
    st.replyOp = f[3];
    const uint8_t op = st.replyOp;
    switch (st.command) {
        case 'D': return op == 'F' || op == 'S' || op == 'B' ? SizeTest(port, 'D', n) : PROTOCOL_CODE_BAD;
        case 'P': return op == 'R' ? SizeTest(port, 'P', n) : PROTOCOL_CODE_BAD;
        case 'R':
            if (op == 'A') return PROTOCOL_OK;
            SetProtocolErrorText(port, "Unknown Error Code Returned. Error Code = %02xh", op);
            return PROTOCOL_REPLY_REJECTED;
        default:  // B, F, S
            if (op == 'A') return PROTOCOL_OK;
            if (op == 'D') return SizeTest(port, st.command, n);
            if (op == 'N') {
                SetProtocolErrorText(port, "Received NAK OP Code. Check CCU Status or OP Code.");
            } else {
                // A zero op code as a character would end the text before its own code.
                SetProtocolErrorText(port, "Received Unknown OP Code. OP Code = %c(%02Xh).", op != 0 ? op : '?', op);
            }
            return PROTOCOL_REPLY_REJECTED;
    }
}

void StoreValue(LOCAL_PORT_STRUCT* port, int32_t cell, uint16_t v) { PokeWordDwordFloatDoubleInt64FromWord(port, cell, v); }

// Bytes b0 b1 b2 hold two 12-bit values.
int32_t StoreTwelveBitPair(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* b) {
    StoreValue(port, cell, static_cast<uint16_t>(b[0] * 16 + b[1] / 16));
    StoreValue(port, cell + 1, static_cast<uint16_t>((b[1] % 16) * 256 + b[2]));
    return cell + 2;
}

int32_t StoreBytes(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) StoreValue(port, cell++, b[i]);
    return cell;
}

int32_t StoreWords(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) StoreValue(port, cell++, static_cast<uint16_t>(b[2 * i] << 8 | b[2 * i + 1]));
    return cell;
}

// A checked data reply of 85 or 355 bytes (the size test has passed).
void StoreCcuData(LOCAL_PORT_STRUCT* port, const uint8_t* f, int32_t n, int32_t cell) {
    if (n == kDataReply) StoreValue(port, cell++, f[3]);
    cell = StoreWords(port, cell, f + 4, 6);
    cell = StoreBytes(port, cell, f + 16, 4);
    cell = StoreBytes(port, cell, f + 20, 12);
    if (n == kDataReply) {
        StoreBytes(port, cell, f + 32, 50);
        return;
    }
    for (int m = 0; m < 10; ++m) {
        const uint8_t* b = f + 32 + 32 * m;
        cell = StoreTwelveBitPair(port, cell, b);
        cell = StoreTwelveBitPair(port, cell, b + 3);
        cell = StoreBytes(port, cell, b + 6, 2);
        cell = StoreTwelveBitPair(port, cell, b + 8);
        cell = StoreWords(port, cell, b + 11, 2);
        cell = StoreBytes(port, cell, b + 15, 1);
        cell = StoreTwelveBitPair(port, cell, b + 16);
        cell = StoreBytes(port, cell, b + 19, 5);
        cell = StoreBytes(port, cell, b + 24, 8);
    }
}

int32_t TakeReply(LOCAL_PORT_STRUCT* port, PortState& st, const uint8_t* f, int32_t n) {
    const int32_t r = CheckReplyFrame(port, st, f, n);
    return r == PROTOCOL_CODE_BAD ? drv::kDropFrame : r == PROTOCOL_OK ? drv::kFrameComplete : r;
}

constexpr drv::Keyword kReadKeywords[] = {{"CHARGE", kCharge}, {"FARE", kFare}, {"P", 'P'}, {"D", 'D'}};
constexpr drv::KeywordTable kReadTable{kReadKeywords, drv::KeywordCase::IgnoreCase};
int32_t ParseReadCommand(const char* type) { return kReadTable.Lookup(type, 'P'); }

constexpr drv::Keyword kWriteKeywords[] = {{"CHARGE", kCharge}, {"FARE", kFare}, {"R", 'R'},
                                           {"F", 'F'},          {"B", 'B'},      {"S", 'S'}};
constexpr drv::KeywordTable kWriteTable{kWriteKeywords, drv::KeywordCase::IgnoreCase};

// The fare goes to the first read method that reads FARE, when there is one.
void StoreFareReply(LOCAL_PORT_STRUCT* port, const uint8_t* f) {
    for (int32_t i = 0;; ++i) {
        const SCAN_METHOD_STRUCT* m = MethodAt(port, i);
        if (!m) return;
        if (ParseReadCommand(drv::TypeText(m).c_str()) == kFare) {
            StoreValue(port, m->bufferAddress, static_cast<uint16_t>(f[2] << 8 | f[3]));
            return;
        }
    }
}

// The address picks a fault byte, a module or a plug status value only; it reaches their setters
// whole, and the commands that do not use it take any address.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1, double value, uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    const char* keyword = extra1 ? extra1 : "";
    const auto tag = static_cast<uint32_t>(address);
    st->command = eesys::ParseStatusField(keyword);
    if (st->command != eesys::kNoStatusField) {
        return eesys::SetChargeStatusField(port, st->charge, st->command, tag, value);
    }
    st->command = kWriteTable.Lookup(keyword, 0);
    if (st->command == 0) {
        SetProtocolErrorText(port, "Please Input Write Command(Extra1). Command = R, B, F, S, CHARGE, FARE.....");
        return PROTOCOL_REPLY_REJECTED;
    }
    if (st->command == 'F' && extra2 == 1) return eesys::SetPlugStatusValue(port, st->plug, tag, value);
    const int32_t n = BuildRequest(port, *st, value);
    if (n < 0) return -n;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, n, RuleFor(st->command, reply), reply,
                                         {.clearInputFirst = true, .minLength = kMinFrame},
                                         drv::AfterDroppedFrame::RestartTimer,
                                         [&](const uint8_t* f, int32_t count) { return TakeReply(port, *st, f, count); });
    if (r != drv::kFrameComplete) return r;
    if (st->command == kFare) StoreFareReply(port, reply.area);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "EESYS CCU Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    std::string path;
    eesys::LoadPlugStatus(ProjectPath(port, "SCAN\\plugStatus_%03d.ini", path), st->plug);
    eesys::LoadChargeStatus(ChargeStatusPath(port), st->charge);
    return 1;
}

// The charge record is kept for the next start.
int32_t DriverUnInit(LOCAL_PORT_STRUCT* port) {
    if (auto* st = DriverStateOf<PortState>(port)) eesys::SaveChargeStatus(ChargeStatusPath(port), st->charge);
    FreeDriverState(port);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->command = ParseReadCommand(drv::TypeText(m).c_str());
        const int32_t n = BuildRequest(port, *st, 0);
        if (n < 0) return -n;
        // The reply is listened for in the same call.
        drv::StartRead(port, port->requestFrame, n, reply, kMinFrame, true);
    }
    // A CCU frame that answers another request is passed over and the wait starts again.
    const int32_t r = drv::CollectReplyUntil(port, RuleFor(st->command, reply), reply, kMinFrame,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* f, int32_t n) { return TakeReply(port, *st, f, n); });
    if (r != drv::kFrameComplete) return r;
    if (st->command == kFare) {
        StoreValue(port, m->bufferAddress, static_cast<uint16_t>(reply.area[2] << 8 | reply.area[3]));
    } else if (st->command != kCharge) {
        StoreCcuData(port, reply.area, *reply.count, m->bufferAddress);
        SendShortFrame(port, *st, 'A');
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, address, extra1, value, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, address, extra1, value, extra2);
}

int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockArrayTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    const char* const captions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                    "read Size(EESYS CCU Controller)"};
    drv::DrawCaptionRow(dc, x, y, captions, drv::ColumnLayout::Standard());
}
