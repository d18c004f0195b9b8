// HIVO protocol devices: a three-byte request ('s', the station's low nibble as a raw byte, 'e')
// and a character reply 's', station, two decimal digits, three state letters, ..., 'e'. Writes
// are not served.
#include "drivers/framework/driver.h"

namespace {

constexpr uint8_t kStart = 's', kEnd = 'e';
constexpr int32_t kMinReply = 8;

// Bytes before an 's' are dropped; a reply is complete at an 'e' once eight bytes are in.
constexpr drv::FrameRule kReply{.start = drv::StartFilter::Byte(kStart), .end = drv::EndRule::Terminator(kEnd)};

struct PortState {};  // the device needs no state of its own

// 1 for `one`, 0 for `zero`, 2 for any other letter.
uint16_t StateLetter(uint8_t c, uint8_t one, uint8_t zero) { return c == one ? 1 : c == zero ? 0 : 2; }

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "HIVO Protocol"); }

int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "Command,", "Start Address,", "Buf address,",
                                            "Read Size(HIVO Protocol)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, drv::ColumnLayout::Standard());
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!method || !DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const uint8_t station = static_cast<uint8_t>((method->station & 0xFF) % 16);
    const drv::ReplyState reply = drv::PortReply(port);

    if (!port->readPending) {
        uint8_t* f = port->requestFrame;
        f[0] = kStart;
        f[1] = station;
        f[2] = kEnd;
        return drv::StartRead(port, f, 3, reply, kMinReply, true);
    }
    // A silent device is not counted as a failure. A reply of another station is ignored and the
    // response timer starts again; the whole wait still ends within four time-outs, so a chatty
    // line cannot hold the read open.
    const drv::Deadline deadline = drv::PortReadDeadline(port).Answering(PROTOCOL_NOT_COUNTED);
    for (;;) {
        int32_t r = drv::CollectReply(port, kReply, reply, deadline);
        if (r != drv::kFrameComplete) return r;
        if (reply.area[1] == station) break;
        drv::ResetReply(reply, kMinReply);
        drv::RestartReadWait(port);
    }
    const uint8_t* b = reply.area;
    // The number: the leading digits of bytes 2-3 (0 when there are none).
    uint16_t number = 0;
    for (int i = 2; i < 4 && b[i] >= '0' && b[i] <= '9'; ++i) number = static_cast<uint16_t>(number * 10 + (b[i] - '0'));
    const int32_t a = method->bufferAddress;
    PokeWordDwordFloatDoubleFromWord(port, a, number);
    PokeWordDwordFloatDoubleFromWord(port, a + 1, StateLetter(b[4], 'D', 'S'));
    PokeWordDwordFloatDoubleFromWord(port, a + 2, StateLetter(b[5], 'O', 'X'));
    PokeWordDwordFloatDoubleFromWord(port, a + 3, StateLetter(b[6], 'O', 'X'));
    return PROTOCOL_OK;
}

// Writes are not served: nothing is sent.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT*, int32_t, int32_t, uint16_t, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT*, int32_t, int32_t, double, const char*, uint16_t, const char*) {
    return PROTOCOL_OK;
}

// Block writes are refused with the proper-array-type text.
int32_t DriverWriteBlock(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const void* block, int16_t count,
                         uint8_t blockType, const char* extra1, uint16_t extra2, const char* addressHex) {
    return WriteBlockProperTypeError(port, station, address, block, count, blockType, extra1, extra2, addressHex);
}
