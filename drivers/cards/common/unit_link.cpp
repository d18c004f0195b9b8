#include "drivers/cards/common/unit_link.h"

namespace cards {

uint8_t BccXorBit7(const uint8_t* bytes, int32_t count) {
    return static_cast<uint8_t>(drv::XorBytes(bytes, count > 0 ? count : 0) | 0x80);
}

void OpenUnitRequest(drv::FrameWriter& f, uint8_t code, uint8_t stationCharacter) {
    f.RawByte(kUnitStx).RawByte(code).RawByte(stationCharacter);
}

void CloseUnitRequest(drv::FrameWriter& f) {
    const uint8_t bcc = BccXorBit7(f.Data(), f.Length());
    f.RawByte(bcc).RawByte(kUnitEtx);
}

drv::FrameRule UnitAnswerRule(bool limitFirst) {
    drv::FrameRule rule;
    rule.start = drv::StartFilter::Byte(kUnitSoh);
    rule.end = drv::EndRule::Terminator(kUnitEot);
    rule.limitBeforeTimeout = limitFirst;
    return rule;
}

int32_t CheckUnitAnswerSize(LOCAL_PORT_STRUCT* port, int32_t count, int32_t minimum) {
    if (count >= minimum) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received Packet Size is Too Short. Need Size >= %d, Received Size = %d", minimum,
                         count);
    return PROTOCOL_DRIVER_ERROR;
}

int32_t CheckUnitAnswerBcc(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count) {
    const uint8_t bcc = BccXorBit7(rx, count - 2);
    if (bcc == rx[count - 2]) return PROTOCOL_OK;
    SetProtocolErrorText(port, "Received BCC Data Error. Need BCC = %02X, Received BCC = %02X", bcc, rx[count - 2]);
    return PROTOCOL_DRIVER_ERROR;
}

}  // namespace cards
