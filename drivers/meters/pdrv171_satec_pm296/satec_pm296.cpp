// SATEC PM296 power meters over Modbus RTU: reads with function 03h, writes with 06h. A read
// method names a data area of the meter by a keyword in its type text and its start address is
// the register offset in that area; the read size is cut to the area's size (the cut size stays
// in the read method) and to 125 registers. A write names its area by a keyword in its extra1
// text. Replies are checked for station and CRC before anything is stored; an exception reply
// ends a read or write with its text.
#include <strings.h>

#include <cmath>
#include <cstdio>

#include "drivers/framework/driver.h"
#include "drivers/meters/pdrv171_satec_pm296/satec_areas.h"
#include "drivers/modbus/common/modbus_crc.h"
#include "drivers/modbus/common/modbus_frames.h"
#include "drivers/modbus/common/modbus_texts.h"
#include "drivers/modbus/common/register_address.h"
#include "platform/clock.h"

namespace {

using satec::Area;

struct PortState {};

constexpr int32_t kMaxRegisters = 125;
// A reply of n registers is 2n + 5 bytes and must fit the port's reply area.
constexpr int32_t kMaxReplyRegisters = (LOCAL_PORT_REPLY_BUFFER - 5) / 2;
constexpr int32_t kWriteEcho = 8;
constexpr uint32_t kResetPauseMs = 2000;

// A reply is as long as the request says; an exception reply ends at its fifth byte.
const drv::FrameRule& ReplyRule() {
    static const drv::FrameRule rule = mb::ReplyRule(mb::Framing::Rtu, mb::ReplyEnd::Fixed);
    return rule;
}

const uint8_t* Received(const LOCAL_PORT_STRUCT* port) { return reinterpret_cast<const uint8_t*>(port->replyBuffer); }

// The exception, station and CRC checks of a complete reply; the function code, byte count and
// an echo's register and value are not examined.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, uint8_t station) {
    const uint8_t* rx = Received(port);
    const int32_t count = port->receivedCount;
    if (mb::IsException(mb::Framing::Rtu, rx, count)) {
        mb::SetExceptionText(port, "Modbus", mb::ExceptionCode(mb::Framing::Rtu, rx));
        return PROTOCOL_DRIVER_ERROR;
    }
    if (rx[0] != station) {
        SetProtocolErrorText(port, "Recv Satec Address Error. Read Addr = %02X, Want Addr = %02X.", rx[0], station);
        return PROTOCOL_DRIVER_ERROR;
    }
    if (!mb::CrcMatches(rx, count)) {
        SetProtocolErrorText(port, "CRC Code Error. recv Code = %04X, CRC = %04X.", mb::ReceivedCrc(rx, count),
                             mb::Crc16ModbusBitwise(rx, count - 2));
        return PROTOCOL_DRIVER_ERROR;
    }
    return PROTOCOL_OK;
}

// The read size of an area-bounded read: cut to what lies in the area after the start (when the
// start is inside it), then to 125 registers; a DIRECT read keeps its size.
uint16_t ClampReadSize(Area area, uint32_t extended, uint32_t start, uint16_t size) {
    const int32_t areaSize = satec::AreaRegisterCount(area, extended);
    if (areaSize < 0) return size;
    uint32_t n = size;
    if (start + n > static_cast<uint32_t>(areaSize) && static_cast<uint32_t>(areaSize) > start) n = areaSize - start;
    return static_cast<uint16_t>(n > kMaxRegisters ? kMaxRegisters : n);
}

// Builds the read request of the method into the port's request area; answers its length or
// minus a refusal (nothing is sent). A register past 65535 would wrap to another area, and a
// DIRECT read whose reply cannot fit the reply area could never complete: both are refused.
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, SCAN_METHOD_STRUCT* method) {
    const Area area = satec::LookupReadArea(drv::TypeText(method).c_str());
    const uint32_t extended = method->extraParam[0] & 0xFFFF;
    const int64_t reg = int64_t{satec::AreaBaseRegister(area, extended)} + method->startAddress;
    if (method->startAddress < 0 || reg > 0xFFFF) return -mb::RefuseReadAddress(port, reg);
    drv::StoreMethodField(method->readSize,
                          ClampReadSize(area, extended, static_cast<uint32_t>(method->startAddress), method->readSize));
    if (method->readSize > kMaxReplyRegisters) {
        return -drv::RefuseTooLong(port, "Read Size", method->readSize, kMaxReplyRegisters);
    }
    return mb::BuildRtuRead(port->requestFrame, static_cast<uint8_t>(method->station), 0x03, static_cast<uint16_t>(reg),
                            method->readSize);
}

// Builds the write request into the port's request area; answers its length or minus a refusal.
int32_t BuildWriteRequest(LOCAL_PORT_STRUCT* port, uint8_t station, Area area, int32_t offset, double value,
                          uint16_t extended) {
    if (area == satec::kClear && offset > 14) {
        SetProtocolErrorText(
            port, "Reset/Clear Address Error. address = 0 ~ 14. address 0 = Energy, 1 = Maximum Demands, ....");
        return -PROTOCOL_DRIVER_ERROR;
    }
    if (area == satec::kExtendWrite && offset > 60) {
        SetProtocolErrorText(port, "Write extend Data Areal Error. Data Area = 0 ~ 60, 0 - Rela Time Value, ...");
        return -PROTOCOL_DRIVER_ERROR;
    }
    // A register past 65535 would wrap to another area of the meter.
    const int64_t reg = int64_t{satec::AreaBaseRegister(area, extended)} + offset;
    if (reg > 0xFFFF) return -mb::RefuseWriteRegister(port, reg);
    // The register takes the value's low 16 bits, which NaN and the infinities have not.
    if (!std::isfinite(value)) return -drv::RefuseNonFiniteValue(port, value);
    uint8_t* frame = port->requestFrame;
    frame[0] = station;
    frame[1] = 0x06;
    drv::PutBigEndianWord(frame + 2, static_cast<uint16_t>(reg));
    drv::PutBigEndianWord(frame + 4, drv::WrapToU16(value));
    return mb::AppendCrc(frame, 6);
}

// The write address's hexadecimal digits are the decimal register offset the operator typed, read
// whole so that the area's own limits (CLEAR 0 ~ 14, EXTEND 0 ~ 60, a register within 65535)
// judge it; an address with a digit A-F names no offset and is refused (the meter would be
// written at another register). The command is judged first.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                         uint16_t extra2) {
    if (!DriverStateOf<PortState>(port)) return PROTOCOL_BAD_COMMAND;
    const Area area = satec::LookupWriteArea(extra1 ? extra1 : "");
    if (area == satec::kUnknownWrite) {
        SetProtocolErrorMessage(port, satec::kWriteCommandError);
        return PROTOCOL_DRIVER_ERROR;
    }
    int32_t offset = 0;
    if (!mb::WriteAddressDigits(port, address, offset)) return PROTOCOL_BAD_ADDRESS;
    const uint8_t unit = static_cast<uint8_t>(station);
    const int32_t length = BuildWriteRequest(port, unit, area, offset, value, extra2);
    if (length < 0) return -length;
    port->requestLength = length;
    const drv::ReplyState reply = drv::PortReply(port);
    if (area == satec::kReset) {
        // The meter restarts: its echo is not awaited.
        drv::SendFrame(port, port->requestFrame, length, true);
        drv::ResetReply(reply, kWriteEcho);
        plat::SleepMs(kResetPauseMs);
        return PROTOCOL_OK;
    }
    int32_t r = drv::Exchange(port, port->requestFrame, length, ReplyRule(), reply,
                              {.clearInputFirst = true, .minLength = kWriteEcho});
    if (r != drv::kFrameComplete) return r;
    return CheckReply(port, unit);
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "SATEC PM296"); }

// The option text is not used.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) { return NewDriverState<PortState>(port) ? 1 : 0; }

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    if (!DriverStateOf<PortState>(port) || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT* method = &port->readMethods[methodIndex];
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        const int32_t length = BuildReadRequest(port, method);
        if (length < 0) return -length;
        port->requestLength = length;
        return drv::StartRead(port, port->requestFrame, length, reply, 2 * method->readSize + 5, true);
    }
    int32_t r = drv::CollectReply(port, ReplyRule(), reply);
    if (r != drv::kFrameComplete) return r;
    r = CheckReply(port, static_cast<uint8_t>(method->station));
    if (r != PROTOCOL_OK) return r;
    const uint8_t* data = Received(port) + 3;
    for (int32_t i = 0; i < method->readSize; ++i) {
        PokeValueFromInt64(port, method, method->bufferAddress + i, drv::GetBigEndianWord(data + 2 * i));
    }
    return PROTOCOL_OK;
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value != 0 ? 1.0 : 0.0, extra1, extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteTransaction(port, station, address, value, extra1, extra2);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    drv::DrawOneLineTitle(
        dc, x, y, "station,           type,      address,   buf address,  read size, Extend Type (SATEC PM296)");
}

// The one-line row, and an EXTEND read's extended area number at 50 units.
void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawOneLineRow(dc, x, y, method);
    if (!method || strncasecmp(drv::TypeText(method).c_str(), "EXTEND", 6) != 0) return;
    char text[16];
    std::snprintf(text, sizeof text, "%3d", static_cast<int>(method->extraParam[0]));
    drv::TextOutString(dc, x + 50 * drv::CharacterUnit(dc), y, text);
}
