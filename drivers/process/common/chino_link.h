#pragma once
// The CHINO controller link (KP1000, DB1000). Several controllers share one line: a station 1 to
// 99 is first selected with ENQ, two station digits, CR LF and answers ACK, its digits, CR LF;
// station 0 talks without a selection. Requests and commands are STX, text, ETX, the 8-bit sum
// of every byte after STX up to and including the ETX, CR LF. The sum travels as two upper-case
// hexadecimal characters, low nibble first (FDh is sent "DF"). Replies begin with STX or ACK (data,
// command accepted) or NAK and a two-digit device error code; every reply ends in CR LF.
//
// A reply's fields are stored by position only; what a field means is the device's business.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace chino {

constexpr uint8_t kStx = 0x02, kEtx = 0x03, kEnq = 0x05, kAck = 0x06, kNak = 0x15;

// Every reply ends in CR LF; stray bytes before it are kept (the reply then fails its checks).
constexpr drv::FrameRule kReplyRule{.end = drv::EndRule::CrLf()};
// The shortest replies: a selection reply or command reply, and a data reply.
constexpr int32_t kSelectReplyLength = 3;
constexpr int32_t kDataReplyLength = 5;

// The numbers of a type text or command text "c-s-p-n" (defaults 1, 1, 0, 0).
struct CommandNumbers {
    int32_t command = 1;
    int32_t sub = 1;
    int32_t pattern = 0;
    int32_t step = 0;
};
// Up to maxFields numbers separated by '-'; the end of the text or an empty field ends the walk
// and the numbers not reached keep their defaults.
CommandNumbers ParseCommandText(const char* text, int maxFields = 4);

// ---- Frames ------------------------------------------------------------------------------------
// The selection of a station (the low 8 bits of the method's or write's station; 0 selects
// nothing): ENQ, "%02d", CR, LF. Answers 5, or -1 for a station above 99, which two digits
// cannot carry (it would select another controller): refuse it with RefuseSelectStation.
int32_t BuildSelect(uint8_t* frame, int32_t room, uint8_t station);
// "Station Number Error. Station = %d, Need Station = 0 ~ 99" and 2006; nothing is sent.
int32_t RefuseSelectStation(LOCAL_PORT_STRUCT* port, uint8_t station);

// Ends a frame whose STX and text are frame[0, length): ETX, the sum, CR, LF. Answers the new
// length, or -1 when room is short.
int32_t FinishFrame(uint8_t* frame, int32_t room, int32_t length);
// The same with the sum taken from frame[sumFrom] (a frame with a station selection in front of
// its STX, as the SE2000 sends).
int32_t FinishFrameFrom(uint8_t* frame, int32_t room, int32_t length, int32_t sumFrom);
// The read request of a kind (the second number of the type text): " 1, 3," and " 1, 4," with
// the start address (low 16 bits) and read size, each modulo 100, as "%2d,%2d,"; " 1, 5," with
// the start address; any other kind " 1,%2d," with the kind modulo 10.
int32_t BuildReadRequest(uint8_t* frame, int32_t room, int32_t kind, int32_t startAddress, int32_t readSize);
// The two characters of a sum, low nibble first.
void SumCharacters(uint8_t sum, char out[2]);

// ---- Reply checks ------------------------------------------------------------------------------
// Each failed check stores its text (the values needed and received) and answers 2007.
// A selection reply: byte 0 ACK, bytes 1-2 the station's two digits, then CR, LF.
int32_t CheckSelectReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, uint8_t station);
// The same without the ACK test (the station, CR and LF of an ACK reply).
int32_t CheckSelectStation(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, uint8_t station);
// A data or command reply: NAK is the device's error (DescribeDeviceError); else byte 0 must be
// STX or ACK; a command reply (writeReply) needs no more; a data reply ends ETX, sum, CR, LF.
int32_t CheckDataReply(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, bool writeReply);
// The end of a data reply: ETX at n - 5, the sum in the two characters after it, CR, LF.
int32_t CheckDataTrailer(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n);
// The ETX at n - 5 and the sum of bytes [sumFrom, n - 5] in the two characters after it; CR and
// LF are not looked at.
int32_t CheckEtxAndSum(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, int32_t sumFrom);
// The error code of a NAK reply (bytes 1-2, decimal) as the device's text, 2007. Codes 54 and 55
// (no such pattern to read) answer 1000 without a text in reply to a read: the read ends with
// nothing stored.
int32_t DescribeDeviceError(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, bool writeReply);

// ---- Reply fields ------------------------------------------------------------------------------
// The comma-separated fields from reply byte 4 up to the one that begins with ETX (at most 100
// addresses), field i at the method's buffer address + i by its data type. A time field hhh.mm
// (field 7 of kind 1, field 4 of a kind-3 reply whose step kind, field 0, is 2) takes two
// addresses and moves the later fields up by one.
void StoreReplyFields(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const uint8_t* reply, int32_t n,
                      int32_t subCommand);
// "012.30": 12 at address, 30 at address + 1 (when the text has a part after '.').
void StoreTimeField(LOCAL_PORT_STRUCT* port, const SCAN_METHOD_STRUCT* method, const char* text, int32_t address);

// ---- Setting fields ----------------------------------------------------------------------------
// 2 when the value has a second decimal place, 1 when it has only a first, else 0 (single
// precision, truncated: 0.25 gives 2, 12.5 gives 1, 3 gives 0).
int CountDecimalPlaces(float value);
// The value right-aligned in a field of width characters and a comma, written at frame + position:
// with its decimal places (at most width - 2) or as an integer (12.5 in width 5: " 12.5,", 3:
// "    3,"). Answers width + 1, or -1 when the value's text is longer than the field (999999 in
// width 5), is not a finite number or the room is short: the caller refuses the command, since
// a longer text would move every later field of the frame.
int32_t FormatNumberField(uint8_t* frame, int32_t room, int32_t position, int width, float value);
// "%2d,%2d," with the command number modulo 100 and the sub-command at frame + position. Answers
// position + 6, or -1 when the sub-command needs more than two characters or room is short.
int32_t FormatCommandPrefix(uint8_t* frame, int32_t room, int32_t position, const CommandNumbers& numbers);

}  // namespace chino
