// NDL frame receiver: the port listens for 11-byte NDL frames, each carrying one value for one
// address, and hands every frame meant for its station to the host as a word write queued on
// another port, whose own driver carries it out. Nothing is sent and nothing is stored here.
//
// Frame: "NDL", "E", station, address, extra, value, the 16-bit byte sum of bytes 0 to 7 (high
// byte first), one byte not examined.
#include "common/checksum.h"
#include "drivers/framework/driver.h"
#include "drivers/framework/support/text_table.h"
#include "drivers/lighting/common/write_only_display.h"

namespace {

constexpr int32_t kFrameLength = 11;
constexpr int kRounds = 2000;

// The option text "station,target port". Kept per port: each listening port checks the station
// and forwards to the target its own option names (one setting for every port of the plug-in would
// let the port opened last send another port's frames to its own target).
struct PortState {
    int32_t station = 0;
    int32_t targetPort = 0;
};

void TakeFrame(const PortState& st, const uint8_t* f) {
    const uint16_t sum = Checksum16(f, 8);
    if (f[8] != (sum >> 8) || f[9] != (sum & 0xFF) || f[3] != 'E' || f[4] != st.station) return;
    CallAddWaitWriteAnalogOut(st.targetPort, 0, f[5], "", f[6], f[7]);
}

// The first three bytes must be "NDL": a byte that does not fit is dropped with what was held (it
// does not start a new frame).
drv::ByteVerdict CheckLead(const uint8_t* area, int32_t count, void*) {
    static const char kLead[] = "NDL";
    if (count <= 3 && area[count - 1] != static_cast<uint8_t>(kLead[count - 1])) return drv::ByteVerdict::DropLeading(0);
    return drv::ByteVerdict::Next();
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "NDL Receiver"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    CommaBlockString fields(drv::OptionText(port).c_str());
    fields.GetInt(st->station);
    fields.GetInt(st->targetPort);
    port->receivedCount = 0;
    return 1;
}

// Takes what has arrived, one byte a round and at most kRounds bytes a call; a partial frame waits
// in the port's receive area for the next read. Every read answers 1.
int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t) {
    const auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    drv::FrameRule rule;
    rule.start = drv::StartFilter::Byte('N');
    rule.capacity = kFrameLength;
    rule.onByte = drv::ByteHook{CheckLead, nullptr};
    rule.lineEnd = false;
    drv::ByteBudget budget{port, kRounds};
    const drv::ByteSource source = drv::PortBytesWithin(&budget);
    const drv::ReplyState state = drv::PortReply(port);
    if (port->receivedCount < 0 || port->receivedCount >= kFrameLength) port->receivedCount = 0;
    port->replyLength = kFrameLength;
    while (drv::CollectFrame(source, rule, state, drv::Deadline::Never()) == drv::kFrameComplete) {
        TakeFrame(*st, reinterpret_cast<const uint8_t*>(port->replyBuffer));
        drv::ResetReply(state, kFrameLength);
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    SetProtocolErrorText(port, "NDL Receive Protocol은 Write Bit 명령어가 없습니다.");
    return PROTOCOL_DRIVER_ERROR;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    SetProtocolErrorText(port, "NDL Receive Protocol은 Write Word 명령어가 없습니다.");
    return PROTOCOL_DRIVER_ERROR;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, drv::UiIsKorean() ? "Read, 로 표기하면 됨" : "Only One Read, need");
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    lighting::DrawDecimalRow(dc, x, y, method);
}
