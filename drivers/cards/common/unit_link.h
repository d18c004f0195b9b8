#pragma once
// The link of the Sin Young unit family (the access control units and the DCU-100C): a request
// framed by STX and ETX, an answer by SOH and EOT, each closed by a BCC with bit 7 set.
//
//   request  02 code station parameters BCC 03   BCC = XOR of STX .. last parameter, OR 80h
//   answer   01 code station data BCC 04         BCC = XOR of SOH .. last data byte, OR 80h
//
// The station goes as one character, '0' + its number.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace cards {

constexpr uint8_t kUnitStx = 0x02, kUnitEtx = 0x03, kUnitSoh = 0x01, kUnitEot = 0x04;

// The XOR of the bytes with bit 7 set.
uint8_t BccXorBit7(const uint8_t* bytes, int32_t count);

// STX, the command code and the station character; the parameters follow, then CloseUnitRequest.
void OpenUnitRequest(drv::FrameWriter& f, uint8_t code, uint8_t stationCharacter);
// The BCC of everything before it, and the ETX.
void CloseUnitRequest(drv::FrameWriter& f);

// An answer starts at its SOH (a first byte that is not one is dropped) and is complete at an EOT
// once minLength bytes are in. limitFirst: the receive limit is tested before the time-out.
drv::FrameRule UnitAnswerRule(bool limitFirst);

// The first and the last of an answer's checks, each with its failure text, answering 1 or 2006:
// at least `minimum` bytes, and the BCC before the EOT.
int32_t CheckUnitAnswerSize(LOCAL_PORT_STRUCT* port, int32_t count, int32_t minimum);
int32_t CheckUnitAnswerBcc(LOCAL_PORT_STRUCT* port, const uint8_t* rx, int32_t count);

}  // namespace cards
