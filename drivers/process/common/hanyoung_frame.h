#pragma once
// The HanYoung controller frame (NP series, SM100): STX, the station as two decimal digits, three
// command letters and their comma-separated fields, optionally the 8-bit sum of every byte after
// STX as two upper-case hexadecimal digits, CR LF. Replies have the same shape: STX, station,
// command letters, ",OK" or the device's error, the values, [sum], CR LF.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace hanyoung {

constexpr uint8_t kStx = 0x02;

// Bytes before STX are dropped; a reply ends on CR LF once the shortest reply is in.
constexpr drv::FrameRule kReplyRule{.start = drv::StartFilter::Byte(kStx), .end = drv::EndRule::CrLf()};

// STX and the station modulo 100 as two digits (station 101 is spoken to as 01).
drv::FrameWriter& Begin(drv::FrameWriter& f, int32_t station);
// The sum when withSum, then CR LF. Answers the frame's length, or -1 when it did not fit.
int32_t Finish(drv::FrameWriter& f, bool withSum);

// A register read: command ("DRS", "IRS"), ',', the count as two digits, ',', the first register
// modulo 10000 as four digits. A count the two digits cannot carry (above 99) answers -1.
int32_t BuildRegisterRead(uint8_t* frame, int32_t room, int32_t station, const char* command, int32_t count,
                          int32_t start, bool withSum);
// A one-register write: command ("DWS", "IWS"), ",01,", the register modulo 10000 as four
// digits, ',', the value's text.
int32_t BuildRegisterWrite(uint8_t* frame, int32_t room, int32_t station, const char* command, int32_t reg,
                           const char* value, bool withSum);

// The sum a reply of n bytes (n >= 5) carries in the two characters before its CR LF, read as
// upper-case hexadecimal, and the 8-bit sum of its bytes 1 to n - 5 that it must equal.
struct ReplySum {
    uint8_t received = 0;
    uint8_t computed = 0;
    bool Matches() const { return received == computed; }
};
ReplySum SumOfReply(const uint8_t* reply, int32_t n);

}  // namespace hanyoung
