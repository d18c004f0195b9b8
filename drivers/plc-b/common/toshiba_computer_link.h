#pragma once
// The Toshiba computer link as the EX100 and the T series speak it: every text is
//   "(" "A" station(2 digits) command [parameters] "&" sum(2 hex digits) ")" CR
// where the sum is the 8-bit sum of every character from "(" through "&". A device that cannot
// carry out a request answers CE (link error) or EE (execution error) in place of the command,
// with a two-digit decimal error number.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace toshiba {

// A reply ends at ")" CR, at least six characters in.
const drv::FrameRule& LinkReplyRule();

// "&", the sum of everything written so far as two upper-case hexadecimal digits, ")" CR; the
// frame's length, or minus 2003 when the transmit area cannot hold it.
int32_t FinishLinkFrame(drv::FrameWriter& f);

// The device's CE or EE text with its error number ("Checksum Error. Error Number = 03") as the
// port's failure text; answers 2006.
int32_t ReportLinkError(LOCAL_PORT_STRUCT* port, bool execution, int32_t number);

// A register number goes out in a fixed number of decimal digits: one past them would shift
// every field after it. True when 0 <= reg <= limit; else false with the port's failure text
// ("Register Number Range Error. Register Number = 10005, Need 0 ~ 9999"), and nothing is sent.
bool RegisterFits(LOCAL_PORT_STRUCT* port, int32_t reg, int32_t limit);

}  // namespace toshiba
