// BASO-2000 data controller: the controller sends its readings on its own, a frame of '$' and 71
// values of four characters each (285 bytes). A read sends nothing: it clears the port's input,
// waits for one whole frame and stores the 71 values from the method's buffer address on by the
// method's data type. The option text 16 reads the values as hexadecimal, anything else as
// decimal. Writes are accepted and do nothing.
#include <cstring>

#include "common/text_number.h"
#include "drivers/framework/driver.h"
#include "drivers/other/common/decimal_field.h"

namespace {

constexpr int32_t kValues = 71;
constexpr int32_t kFieldWidth = 4;
constexpr int32_t kFrameLength = 1 + kValues * kFieldWidth;  // 285
constexpr uint8_t kDollar = '$';

struct PortState {
    int32_t valueBase = 10;
};

// Every '$' starts a new frame: the bytes before it are forgotten, so a frame cut short by the
// controller's next one is discarded and the new one collected.
drv::ByteVerdict RestartAtDollar(const uint8_t* area, int32_t count, void*) {
    if (count > 1 && area[count - 1] == kDollar) return drv::ByteVerdict::DropLeading(count - 1);
    return drv::ByteVerdict::Next();
}

// No start filter: a stream that began without '$' and never brings one fills a frame's length
// and is refused with 1000, as the controller's link expects.
constexpr drv::FrameRule kFrameRule{.end = drv::EndRule::Fixed(), .onByte = {RestartAtDollar, nullptr}};

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "BASO-2000"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    st->valueBase = textnum::ReadDecimal(drv::OptionText(port).c_str()) == 16 ? 16 : 10;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        CallPlcDeviceClear(&port->device);
        return drv::StartListening(port, reply, kFrameLength);
    }
    int32_t r = drv::CollectReply(port, kFrameRule, reply);
    if (r != drv::kFrameComplete) return r;
    const uint8_t* frame = reply.area;
    if (*reply.count < kFrameLength || frame[0] != kDollar) return PROTOCOL_CODE_BAD;

    for (int32_t i = 0; i < kValues; ++i) {
        const int32_t at = 1 + i * kFieldWidth;
        const int32_t cell = method->bufferAddress + i;
        if (st->valueBase == 16) {
            char field[kFieldWidth + 1] = {};
            std::memcpy(field, frame + at, kFieldWidth);
            PokeValueFromInt64(port, method, cell, HexToWord(field));
        } else {
            // A decimal fraction: 0x1F and inf are no numbers of the controller's and read 0.
            PokeValueFromDouble(port, method, cell, other::DecimalField(frame, at, kFieldWidth));
        }
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(dc, x, y, "station, type, address, buf address, read size (BASO 2000 data controller)");
}

// The row prints the start address in decimal however it was written.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method, drv::OneLineLayout{{0, 4, 7, 11, 15}, drv::StartAddressForm::Decimal});
}
