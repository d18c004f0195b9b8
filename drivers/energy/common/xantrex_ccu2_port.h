#pragma once
// The port side every CCU2 driver shares, whatever carries its frames: the option text with the
// port's own password, and the turnaround of a write's keyword and tag into a CCU2 command.
#include <cstdint>

#include "drivers/energy/common/xantrex_ccu2.h"
#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace energy::ccu2 {

// The session's password from the settings, then the option text: a first number the driver
// reads for itself (firstField, left as it is when the option text is empty; an empty field is
// 0), then, when present and not empty, the port's own password. Answers whether the option
// text had a first field.
bool ReadPortOptions(const LOCAL_PORT_STRUCT* port, Session& session, int16_t& firstField);

// A write's command and the fields its frame carries. The parameter address is the tag's
// hexadecimal digits read as a decimal number (a bit write's last digit is the bit number and
// is dropped); only EXT and ID carry it, and for them a tag whose digits hold A-F, or a number
// past 16 bits, is refused unsent (2002); ID sends the number's low byte. An unknown keyword is
// refused with its text (2007). A value that is NaN or an infinity, for a command that carries
// it, is refused unsent with the value text (2003); the others keep its low 32 bits.
// PROTOCOL_OK otherwise.
int32_t PrepareWrite(LOCAL_PORT_STRUCT* port, const char* extra1, uint32_t tagAddress, bool bitWrite, double value,
                     int32_t& command, RequestFields& fields);

// The code a write's first request carries: the pending login step, else the command.
void BeginWrite(Session& session, int32_t command);

// The end of a read's wait: a time-out counts toward the next login, and the command's own reply
// (kFrameComplete) is stored from the method's buffer address with result 1; any other result is
// the read's.
int32_t FinishRead(LOCAL_PORT_STRUCT* port, Session& session, int32_t waited, const drv::ReplyState& reply,
                   const SCAN_METHOD_STRUCT* method);
// The end of a write's wait: a time-out counts toward the next login; the answer (kFrameComplete)
// is 1, any other result the write's.
int32_t FinishWrite(Session& session, int32_t waited);

}  // namespace energy::ccu2
