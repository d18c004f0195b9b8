// DSR466sd room controllers addressed by an ID on one line. A read stores six state bytes of a
// controller; a write changes one of four settings (power, mode, water, temperature), the other
// three sent as FFh. Requests and replies are 9-byte frames closed by the one's complement of the
// 8-bit sum of the bytes before it.
#include <cmath>

#include "drivers/framework/driver.h"

namespace {

constexpr int32_t kFrameSize = 9;
constexpr uint8_t kReadCode = 0x92, kWriteCode = 0x93, kReplyCode = 0x82;
constexpr int32_t kNoSetting = 255;

struct PortState {
    int32_t settingIndex = kNoSetting;  // 0 POWER, 1 MODE, 2 WATER, 3 TEMP
};

constexpr drv::Keyword kSettings[] = {
    {"POWER", 0},
    {"MODE", 1},
    {"WATER", 2},
    {"TEMP", 3},
};
constexpr drv::KeywordTable kSettingTable(kSettings, drv::KeywordCase::IgnoreCase);

// A read waits against its time-out before it looks at the receive limit; a write the other way.
constexpr drv::FrameRule kReadReply{.start = drv::StartFilter::Byte(kReplyCode), .end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kWriteReply{.start = drv::StartFilter::Byte(kReplyCode),
                                     .end = drv::EndRule::Fixed(),
                                     .limitBeforeTimeout = true};

uint8_t Checksum8Inverted(const uint8_t* data, int32_t length) {
    uint8_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return static_cast<uint8_t>(~sum);
}

int32_t BuildFrame(uint8_t* f, uint8_t code, uint8_t id, const uint8_t settings[4]) {
    f[0] = code;
    f[1] = id;
    for (int i = 0; i < 4; ++i) f[2 + i] = settings[i];
    f[6] = f[7] = 0;
    f[8] = Checksum8Inverted(f, 8);
    return kFrameSize;
}

int32_t CheckDsrReply(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n, uint8_t id) {
    if (n < kFrameSize) {
        SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", kFrameSize,
                             n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (a[1] != id) {
        SetProtocolErrorText(port, "Received ID Number Error. Need ID = %02d, Received ID = %02d", id, a[1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    const uint8_t sum = Checksum8Inverted(a, n - 1);
    if (sum != a[n - 1]) {
        SetProtocolErrorText(port, "Received Check Sum Code Error. Need Sum = %02Xh, Received Sum = %02Xh", sum,
                             a[n - 1]);
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, uint16_t station, const char* extra1, uint16_t value) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    st->settingIndex = kSettingTable.Lookup(extra1 ? extra1 : "", kNoSetting);
    if (st->settingIndex == kNoSetting) {
        SetProtocolErrorText(port, "Write Command Error. Command = POWER, MODE, WATER, TEMP");
        return PROTOCOL_DRIVER_ERROR;
    }
    uint8_t settings[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    settings[st->settingIndex] = static_cast<uint8_t>(value);
    const uint8_t id = static_cast<uint8_t>(station);
    const int32_t length = BuildFrame(port->requestFrame, kWriteCode, id, settings);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::Exchange(port, port->requestFrame, length, kWriteReply, reply,
                                    {.clearInputFirst = true, .minLength = kFrameSize});
    if (r != drv::kFrameComplete) return r;
    return CheckDsrReply(port, reply.area, *reply.count, id);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "DSR466sd Room Controller"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!DriverStateOf<PortState>(port) || !m) return PROTOCOL_BAD_COMMAND;
    const uint8_t id = static_cast<uint8_t>(m->station);
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReadReply, reply,
                                    {.frame = port->requestFrame, .minLength = kFrameSize, .clearInputFirst = true},
                                    [&](uint8_t* f, int32_t) {
                                        static constexpr uint8_t kNone[4] = {0, 0, 0, 0};
                                        return BuildFrame(f, kReadCode, id, kNone);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t c = CheckDsrReply(port, reply.area, *reply.count, id);
    if (c != PROTOCOL_OK) return c;
    for (int i = 0; i < 6; ++i) PokeValueFromInt64(port, m, m->bufferAddress + i, reply.area[2 + i]);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, uint16_t value, const char* extra1,
                       uint16_t, const char*) {
    return WriteTransaction(port, static_cast<uint16_t>(station), extra1, value);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t, double value, const char* extra1,
                        uint16_t, const char*) {
    // Every setting sends the value's low byte: one that is no finite number has none.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, static_cast<uint16_t>(station), extra1, drv::WrapToU16(value));
}

namespace {
const drv::ColumnLayout kColumns = drv::ColumnLayout::Widths(15, 15, 12, 14, 50);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"station,", "Command,", "read address,", "buf address,",
                                            "read size(DSR466sd Room Controller)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, kColumns);
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, kColumns.LastCellInColumn());
}
