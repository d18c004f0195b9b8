// BS-7220 instruments send their readings by themselves; the driver only listens:
//
//   CR LF status value CR LF        status one character ("S" stable), value a decimal text
//
// A read that hears no whole frame within the read time-out answers 3 (not counted) and keeps
// what it holds, so a frame split across two scan steps is still taken whole by the next read.
// Writes do nothing.
#include <cstring>

#include "drivers/process/common/answer_characters.h"
#include "drivers/process/common/driver_checks.h"
#include "drivers/process/common/driver_pattern.h"

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr int32_t kEndTestFrom = 5;
constexpr int32_t kShortest = 6;
constexpr int kLongestValue = 19;

struct PortState {
    bool stableOnly = false;
};

// A frame starts with CR LF: a first byte other than CR is dropped; a second byte that is not LF
// drops both, unless it is a CR, which may start the frame itself.
drv::ByteVerdict KeepCrLfStart(const uint8_t* a, int32_t count, void*) {
    if (count == 1 && a[0] != kCr) return drv::ByteVerdict::DropLeading(0);
    if (count == 2 && !(a[0] == kCr && a[1] == kLf)) {
        return a[1] == kCr ? drv::ByteVerdict::DropLeading(1) : drv::ByteVerdict::DropLeading(0);
    }
    return drv::ByteVerdict::Next();
}

constexpr drv::FrameRule kFrame{.end = drv::EndRule::CrLf(), .onByte = {KeepCrLfStart, nullptr}};

int32_t CheckFrame(LOCAL_PORT_STRUCT* port, const uint8_t* a, int32_t n) {
    if (n < kShortest) {
        SetProtocolErrorText(port, "Received Data Size Too Short. Need Size > 6, Received Size = %d.", n);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!proc::CheckAnswerCharacters(a, n)) {
        SetProtocolErrorText(
            port, "Received Data Exist Unknown Control or Data Code. (ASCII 코드가 아닌 문자가 존재함)");
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

void StoreStatusAndValue(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t b, const uint8_t* a, int32_t n) {
    if (proc::CellInRange(b)) PokeWordDwordFloatFromDouble(port, b, a[2]);
    if (st.stableOnly && a[2] != 'S') return;
    char text[kLongestValue + 1] = {};
    const int32_t length = n - 5 > kLongestValue ? kLongestValue : n - 5;
    std::memcpy(text, a + 3, static_cast<size_t>(length));
    if (proc::CellInRange(int64_t{b} + 1)) PokeWordDwordFloatFromDouble(port, b + 1, textnum::ReadDouble(text));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "BS-7220"); }

// The option's first field 1 stores values of stable frames only.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->stableOnly = proc::FirstOptionField(port) == 1;
    drv::ResetReply(drv::PortReply(port), kEndTestFrom);
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* m = MethodAt(port, methodIndex);
    if (!st || !m) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // What the last read left of a frame stays: only the wait starts again.
        if (port->responseTimer) port->responseTimer->Reset();
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    const int32_t r =
        drv::CollectReply(port, kFrame, reply, drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED));
    if (r == PROTOCOL_SIZE_TOO_BIG) drv::ResetReply(reply, kEndTestFrom);
    if (r != drv::kFrameComplete) return r;
    const int32_t n = *reply.count;
    const int32_t checked = CheckFrame(port, reply.area, n);
    if (checked == PROTOCOL_OK) StoreStatusAndValue(port, *st, m->bufferAddress, reply.area, n);
    drv::ResetReply(reply, kEndTestFrom);
    return checked;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read type,", "start address,", "buf address,",
                                            "read size(BS-7220)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::Widths(15, 15, 12, 14, 50));
}
