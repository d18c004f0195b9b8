// Q-Light signal tower lamp: red, yellow, green, blue and gray lamp units and a buzzer. A read
// asks the tower's state with a fixed eight-byte request and stores the first eight reply bytes;
// a write sets one lamp or the buzzer of one of eight tower models. Frames carry no check byte.
//
// Read request: 'R', 00h, 00h, then five 64h. Write request: 'W', model, then the RED, YELLOW,
// GREEN, BLUE, GRAY and BEEP bytes: the chosen lamp's byte carries the setting, every other 64h
// (leave as is). Reply: ten bytes from 'A'.
#include <cmath>

#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kReplyStart = 0x41;
constexpr uint8_t kKeep = 0x64;
constexpr int32_t kReplyLength = 10;
constexpr int32_t kStoredBytes = 8;
constexpr int32_t kModels = 8;

enum Lamp { kRed, kYellow, kGreen, kBlue, kGray, kBeep, kNoLamp };

struct PortState {
    int32_t lampIndex = kNoLamp;  // the lamp of the write in progress
};

constexpr drv::Keyword kLamps[] = {{"RED", kRed},   {"YELLOW", kYellow}, {"GREEN", kGreen},
                                   {"BLUE", kBlue}, {"GRAY", kGray},     {"BEEP", kBeep}};
constexpr drv::KeywordTable kLampTable(kLamps, drv::KeywordCase::IgnoreCase);

// Bytes before the first 'A' are dropped; the reply is its ten bytes from there.
constexpr drv::FrameRule kReply{.start = drv::StartFilter::Byte(kReplyStart), .end = drv::EndRule::Fixed()};
constexpr drv::FrameRule kWriteReply{
    .start = drv::StartFilter::Byte(kReplyStart), .end = drv::EndRule::Fixed(), .limitBeforeTimeout = true};

int32_t CheckSize(LOCAL_PORT_STRUCT* port, int32_t count) {
    if (count >= kReplyLength) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received Data Size Too Short. Recv Size = %d, Need Size >= 10", count);
    return PROTOCOL_REPLY_REJECTED;
}

// The model is the write address as given: its low 16 bits would pass 65539 as model 3.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t model, int32_t value, const char* extra1,
                         uint16_t extra2, bool bit) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (model < 0 || model >= kModels) {
        SetProtocolErrorText(port,
                             "Write Model No. Input Error. \nModel No : 0 = WS, 1 = WP, 2 = WM(1), 3 = WA(1), "
                             "4 = WB, 5 = Buzz, 6 = WM(8), 7 = WA(8)");
        return PROTOCOL_REPLY_REJECTED;
    }
    st->lampIndex = kLampTable.Lookup(extra1, kNoLamp);
    if (st->lampIndex == kNoLamp) {
        SetProtocolErrorText(port, "Write Command Input Error. Command = RED, YELLOW, GREEN, BLUE, GRAY, BEEP.");
        return PROTOCOL_REPLY_REJECTED;
    }
    uint8_t setting = static_cast<uint8_t>(value & 0xFF);
    if (bit) setting = value == 0 ? 0 : (extra2 == 1 ? 2 : 1);

    uint8_t* frame = port->requestFrame;
    frame[0] = 'W';
    frame[1] = static_cast<uint8_t>(model);
    for (int32_t lamp = kRed; lamp <= kBeep; ++lamp) frame[2 + lamp] = lamp == st->lampIndex ? setting : kKeep;
    const drv::ReplyState reply = drv::PortReply(port);
    // A tower that does not answer has still taken the setting: the time-out counts as done.
    const int32_t r = drv::Exchange(port, frame, kStoredBytes, kWriteReply, reply,
                                    {.clearInputFirst = true, .minLength = kReplyLength,
                                     .timeoutResult = PROTOCOL_OK});
    if (r != drv::kFrameComplete) return r;
    return CheckSize(port, *reply.count);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "Q-Light Tower Lamp"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t index) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, index);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    const int32_t r = drv::ReadStep(port, kReply, reply,
                                    {.frame = port->requestFrame, .minLength = kReplyLength, .clearInputFirst = true},
                                    [](uint8_t* f, int32_t room) {
                                        return drv::FrameWriter(f, room)
                                            .RawByte('R').RawByte(0).RawByte(0)
                                            .RawByte(kKeep).RawByte(kKeep).RawByte(kKeep).RawByte(kKeep).RawByte(kKeep)
                                            .LengthOr(PROTOCOL_SIZE_TOO_BIG);
                                    });
    if (r != drv::kFrameComplete) return r;
    const int32_t checked = CheckSize(port, *reply.count);
    if (checked != PROTOCOL_OK) return checked;
    const auto* rx = static_cast<const uint8_t*>(reply.area);
    for (int32_t i = 0; i < kStoredBytes; ++i) PokeValueFromInt64(port, m, m->bufferAddress + i, rx[i]);
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, address, value, extra1, extra2, true);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    // A word write's setting is the value's low byte: NaN or an infinity has none.
    if (!std::isfinite(value)) return drv::RefuseNonFiniteValue(port, value);
    return WriteTransaction(port, address, static_cast<uint16_t>(static_cast<uint64_t>(drv::TruncToInt64(value))),
                            extra1, extra2, false);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(Q-Light Tower Lamp)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    // The captions' own columns and unit: the read size under its caption, not indented.
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow().LastCellInColumn());
}
