// MCU_256L lighting controller: relays, relay groups, group switches, group and schedule tables
// and a clock, on stations 0-63 of one line. Reads fetch the data, switch, group, time and
// schedule tables; writes switch relays and groups, send setting tables from the SET_DATA side
// file, set the clock and clear; a write named like a read makes that read.
//
// Request: STX, OP code, station (30h + station modulo 64), data, check, ETX. Reply: SOH, OP
// code, station, data, check, EOT. The check is the XOR of every byte before it with bit 7 set.
// Table data travel one hexadecimal digit per byte, offset by 30h.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drivers/framework/driver.h"
#include "drivers/lighting/common/wide_columns.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kSoh = 0x01, kEot = 0x04, kNak = 0x9E;
constexpr int32_t kShortest = 4;
constexpr int kSetDataBytes = 200;

enum Type {
    kData, kSwitch, kGroupSwitchRead, kGroupData, kTime, kSchedule,
    kRelay, kGroup, kAllGroup, kGroupSet, kSwitchSet, kGroupSwitchSet, kScheduleSet, kSetTime, kClear,
};
constexpr uint8_t kOpCodes[] = {0x80, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F, 0x83, 0x84,
                                0x86, 0x90, 0x92, 0x93, 0x94, 0x95, 0x96};

struct PortState {
    int32_t commandType = kData;
    uint8_t setData[kSetDataBytes] = {};
    int32_t setDataCount = 0;
};

constexpr drv::Keyword kReadTypes[] = {{"DATA", kData},       {"SWITCH", kSwitch}, {"G_SW", kGroupSwitchRead},
                                       {"G_DATA", kGroupData}, {"TIME", kTime},     {"SCH", kSchedule}};
constexpr drv::KeywordTable kReadTable(kReadTypes, drv::KeywordCase::IgnoreCase);
constexpr drv::Keyword kWriteCommands[] = {
    {"RELAY", kRelay},     {"GROUP", kGroup},           {"A_GROUP", kAllGroup},     {"G_SET", kGroupSet},
    {"S_SET", kSwitchSet}, {"G_SW", kGroupSwitchSet},   {"SCH_SET", kScheduleSet},  {"S_TIME", kSetTime},
    {"CLEAR", kClear}};
constexpr drv::KeywordTable kWriteTable(kWriteCommands, drv::KeywordCase::IgnoreCase);

bool IsRead(int32_t type) { return type <= kSchedule; }

uint8_t ReplyOpCode(int32_t type) {
    if (type == kData || type == kRelay || type == kGroup || type == kAllGroup) return 0x82;
    return IsRead(type) ? kOpCodes[type] : 0x9D;
}

uint8_t McuCheckByte(const uint8_t* data, int32_t length) {
    return static_cast<uint8_t>(drv::XorBytes(data, length) | 0x80);
}

uint8_t StationByte(int32_t station) { return static_cast<uint8_t>((station & 0xFF) % 64 + 0x30); }

constexpr drv::FrameRule kReadRule{.start = drv::StartFilter::Byte(kSoh), .end = drv::EndRule::Terminator(kEot)};
constexpr drv::FrameRule kWriteRule{.start = drv::StartFilter::Byte(kSoh),
                                    .end = drv::EndRule::Terminator(kEot),
                                    .limitBeforeTimeout = true};

// The checks of a complete reply in their order: a frame of another station is passed over.
int32_t CheckMcuReply(LOCAL_PORT_STRUCT* port, int32_t type, int32_t station, const uint8_t* rx, int32_t n) {
    if (n < 5) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 5", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (static_cast<uint8_t>(rx[2] - 0x30) % 64 != (station & 0xFF) % 64) return drv::kDropFrame;
    if (rx[1] == kNak) {
        SetProtocolErrorText(port, "Received NAK Message. Recv OP Code = %02Xh", rx[1]);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t op = ReplyOpCode(type);
    if (rx[1] != op) {
        SetProtocolErrorText(port, "Received OP Code Error. Recv OP Code = %02Xh, Need OP Code = %02Xh", rx[1], op);
        return PROTOCOL_REPLY_REJECTED;
    }
    const uint8_t bcc = McuCheckByte(rx, n - 2);
    if (rx[n - 2] != bcc) {
        SetProtocolErrorText(port, "Received BCC Error. Need BCC = %02Xh, Received BCC = %02Xh", bcc, rx[n - 2]);
        return PROTOCOL_REPLY_REJECTED;
    }
    if (type == kData && n != 27) {
        SetProtocolErrorText(port, "Received Data Size Error. Recv Size = %d, Need Size = 27", n);
        return PROTOCOL_REPLY_REJECTED;
    }
    return drv::kFrameComplete;
}

// Digits (byte - 30h, modulo 16), four to a cell, the first the least significant; a last
// shorter group is a cell too. Answers the next cell.
int32_t PackMcuDigits(LOCAL_PORT_STRUCT* port, int32_t cell, const uint8_t* data, int32_t count) {
    for (int32_t i = 0; i < count; i += 4) {
        int32_t value = 0;
        for (int32_t k = 0; k < 4 && i + k < count; ++k) value |= ((data[i + k] - 0x30) & 0x0F) << (4 * k);
        PokeWordDwordFloatFromInt(port, cell++, value);
    }
    return cell;
}

void StoreMcuReply(LOCAL_PORT_STRUCT* port, int32_t type, int32_t cell, const uint8_t* rx, int32_t n) {
    const uint8_t* data = rx + 3;
    const int32_t count = n - 5;
    if (type == kData) {  // 27 bytes, checked
        cell = PackMcuDigits(port, cell, rx + 3, 16);
        cell = PackMcuDigits(port, cell, rx + 19, 3);
        cell = PackMcuDigits(port, cell, rx + 22, 2);
        PokeWordDwordFloatFromInt(port, cell, rx[24] - 0x30);
    } else if (type == kTime) {
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t b = data[i] > 0x2F ? static_cast<uint8_t>(data[i] - 0x30) : data[i];
            PokeWordDwordFloatFromInt(port, cell++, (b >> 4) * 10 + (b & 0x0F));
        }
    } else {
        PackMcuDigits(port, cell, data, count);
    }
}

// The first line of the SET_DATA file: comma-separated fields whose first two characters are a
// hexadecimal byte, at most 200.
int32_t LoadSetData(LOCAL_PORT_STRUCT* port, PortState& st, uint16_t number) {
    std::memset(st.setData, 0x20, sizeof st.setData);
    st.setDataCount = 0;
    const std::string panel =
        drv::ProjectPanelPathFor(drv::ProjectFolderRule::Registry, "SCAN\\SET_DATA_%03d.ini", number);
    std::FILE* f = std::fopen(drv::HostFilePath(panel).c_str(), "rb");
    char line[260] = {};
    const bool read = f && ReadTextLine(f, line, sizeof line) == 1;
    if (f) std::fclose(f);
    if (!read) {
        SetProtocolErrorText(port, "Setting Data File not Exist.\nfilename = %s", panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    CommaBlockString fields(line);
    while (st.setDataCount < kSetDataBytes && !fields.IsEnd()) {
        char field[3] = {};
        fields.GetToken(field, sizeof field);
        st.setData[st.setDataCount++] = HexToByte(field);
    }
    if (st.setDataCount == 0) {
        SetProtocolErrorText(port, "Setting Data File is Empty.\nfilename = %s", panel.c_str());
        return PROTOCOL_REPLY_REJECTED;
    }
    return PROTOCOL_OK;
}

uint8_t BcdDigits(int value) { return static_cast<uint8_t>(((value / 10 % 10) << 4 | value % 10) + 0x30); }

// The request of a read or write type; answers its length.
int32_t BuildFrame(const PortState& st, int32_t type, int32_t station, int32_t address, int64_t value, uint8_t* out) {
    drv::FrameWriter f(out, LOCAL_PORT_REQUEST_FRAME);
    f.RawByte(kStx).RawByte(kOpCodes[type]).RawByte(StationByte(station));
    const uint8_t on = value == 1 ? 0x3F : 0x30;
    const auto index = [&](int modulo) { return static_cast<uint8_t>(address % modulo + 0x30); };
    switch (type) {
        case kRelay: f.RawByte(index(64)).RawByte(on); break;
        case kGroup:
        case kAllGroup: f.RawByte(index(13)).RawByte(on); break;
        case kGroupSet: f.RawByte(index(13)).Bytes(st.setData, st.setDataCount); break;
        case kSwitchSet: f.RawByte(index(16)).Bytes(st.setData, st.setDataCount); break;
        case kGroupSwitchSet: f.RawByte(index(40)).Bytes(st.setData, st.setDataCount); break;
        case kScheduleSet: f.RawByte(index(48)).Bytes(st.setData, st.setDataCount); break;
        case kSetTime: {
            const plat::LocalTime t = plat::GetLocalTime();
            for (int v : {t.second, t.minute, t.hour, t.day, t.month, t.dayOfWeek, t.year % 100}) f.RawByte(BcdDigits(v));
            break;
        }
        case kClear: f.RawByte(static_cast<uint8_t>(static_cast<uint64_t>(value) + 0x90)); break;  // no overflow
        default: break;  // reads carry no data
    }
    f.RawByte(McuCheckByte(out, f.Length())).RawByte(kEtx);
    return f.Length();
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1, double v,
                         uint16_t extra2) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t type = kWriteTable.Lookup(extra1, -1);
    if (type < 0) type = kReadTable.Lookup(extra1, -1);
    if (type < 0) {
        return drv::RejectUnknownKeyword(port, kWriteTable, "Write Command Input Error. \nCommand = ",
                                         PROTOCOL_REPLY_REJECTED);
    }
    // CLEAR sends the value as a number; NaN or an infinity has none.
    if (type == kClear && !std::isfinite(v)) return drv::RefuseNonFiniteValue(port, v);
    st->commandType = type;
    if (type >= kGroupSet && type <= kScheduleSet) {
        const int32_t r = LoadSetData(port, *st, extra2);
        if (r != PROTOCOL_OK) return r;
    }
    const int32_t length = BuildFrame(*st, type, station, address, drv::TruncToInt64(v), port->requestFrame);
    // A frame of another station is passed over; the write's own time-out keeps running.
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ExchangeUntil(port, port->requestFrame, length, kWriteRule, reply,
                                         {.clearInputFirst = true, .minLength = kShortest},
                                         drv::AfterDroppedFrame::KeepDeadline,
                                         [&](const uint8_t* rx, int32_t n) {
                                             return CheckMcuReply(port, type, station, rx, n);
                                         });
    if (r != drv::kFrameComplete) return r;
    if (IsRead(type)) StoreMcuReply(port, type, extra2, reply.area, *reply.count);
    return PROTOCOL_OK;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "MCU_256L Lighting Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    if (!NewDriverState<PortState>(port)) return 0;
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        st->commandType = kReadTable.Lookup(drv::TypeText(m).c_str(), kData);
        const int32_t length = BuildFrame(*st, st->commandType, m->station, 0, 0, port->requestFrame);
        return drv::StartRead(port, port->requestFrame, length, reply, kShortest, true);
    }
    // A frame of another station is passed over and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, kReadRule, reply, kShortest, drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t n) {
                                                 return CheckMcuReply(port, st->commandType, m->station, rx, n);
                                             });
    if (r != drv::kFrameComplete) return r;
    StoreMcuReply(port, st->commandType, m->bufferAddress, reply.area, *reply.count);
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return drv::ForwardWriteWord(port, station, address, value, extra1, extra2, WriteTransaction);
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return drv::ForwardWriteBit(port, station, address, value, extra1, extra2, WriteTransaction);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Velto ON MCU_256L Lighting Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, lighting::WideColumns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, lighting::WideColumns().LastCellInColumn());
}
