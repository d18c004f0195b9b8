#pragma once
// Exchanges on the CHINO link that the KP1000 and DB1000 drivers run the same way: the read of a
// method (selection, request, data reply, fields), the blocking exchange of a write (selection,
// then a command or a read-back request, then its reply), and the command text a setting write
// builds field by field. What differs between the controllers is their Link: the stray first
// bytes they drop, their reply checks and the shortest reply to a read request.
#include <cstdint>
#include <string>

#include "drivers/process/common/chino_link.h"

namespace chino {

struct Link {
    drv::FrameRule readRule;   // a read's replies
    drv::FrameRule writeRule;  // the replies within a write (a stray first byte dropped)
    int32_t (*checkSelect)(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, uint8_t station);
    int32_t (*checkReply)(LOCAL_PORT_STRUCT* port, const uint8_t* reply, int32_t n, bool writeReply);
    bool clearBeforeSelect;         // empty the input before a selection too
    int32_t requestReplyLength;     // the shortest reply to a read request
};

// The KP1000's write replies: a lone first byte other than STX, ACK or NAK is dropped.
inline constexpr drv::FrameRule kWriteReplyRule{.start = drv::StartFilter::Bytes(kStx, kAck, kNak),
                                                .end = drv::EndRule::CrLf()};

// One step of a read of method m: the selection of its station (low 8 bits; 0 selects nothing),
// then within the same call its request (numbers: the type text's), and the data reply's fields
// stored by position. dataRequestSent tells which of the two is in flight. A NAK 54 or 55 (no
// such pattern) ends the read with nothing stored.
int32_t ReadMethod(LOCAL_PORT_STRUCT* port, const Link& link, const SCAN_METHOD_STRUCT* m, CommandNumbers& numbers,
                   bool& dataRequestSent);

// The selection of station (1-99) within a write and its reply, checked, against timeoutSec.
int32_t SelectStation(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, int32_t timeoutSec);

// A blocking exchange of a write: the selection of station when it is not 0 and its reply, then
// frame (sent with the input emptied first, and kept in the port's request frame) and its reply
// checked as a command reply (writeReply) or a data reply. Each wait has timeoutSec; a reply to
// frame is awaited from minLength bytes. Answers 1 or the first failure.
int32_t Transact(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, int32_t timeoutSec,
                 const uint8_t* frame, int32_t length, int32_t minLength, bool writeReply);

// The text of a setting command, field by field, each ending with a comma. A value whose text is
// longer than its field is not written (it would move every later field): the command is then
// refused with Refuse().
class CommandText {
public:
    // "%2d," of the command number modulo 100.
    explicit CommandText(int32_t command);
    // The prefix of an operation or pattern command: "%2d,%2d," (FormatCommandPrefix).
    explicit CommandText(const CommandNumbers& numbers);
    CommandText& Number(int width, float value);            // FormatNumberField
    CommandText& Blank(int width);                          // width blanks
    // "%<width>d," modulo 10^width up to four digits; a wider field takes its number whole and
    // refuses one it cannot carry.
    CommandText& Digits(int width, int64_t value);
    CommandText& ZeroDigits(int width, int64_t value);      // "%0<width>d," modulo 10^width
    CommandText& Flag(int64_t value);                       // "1," when not 0, else "0,"
    CommandText& Time(int64_t hundreds, int64_t rest);      // "%03d.%02d,"
    CommandText& Text(const char* text);
    bool Fits() const { return fits_; }
    // "Setting Value Error. Value = %g does not fit its field of %d characters." and 2006.
    int32_t Refuse(LOCAL_PORT_STRUCT* port) const;
    // STX, the text, ETX, the sum, CR, LF into frame; the length, or -1 when room is short.
    int32_t Frame(uint8_t* frame, int32_t room) const;
    const std::string& Str() const { return text_; }

private:
    void Unfit(float value, int width);
    std::string text_;
    bool fits_ = true;
    float badValue_ = 0;
    int badWidth_ = 0;
};

// A setting value that is no finite number has digits for no field of `width` characters: it is
// refused as a value too long for its field is ("Setting Value Error. Value = %g does not fit its
// field of %d characters." and 2006), before anything is sent, read back or kept. True with the
// refusal in result.
bool RefusedNotFinite(LOCAL_PORT_STRUCT* port, double value, int width, int32_t& result);

// The address of a setting write: the host's number whose hexadecimal digits the operator typed,
// read whole as decimal (10005h is 10005, left to the command's own limits). Only the commands
// that write it into a field or pick a member or setting with it look at it; there a digit A-F
// would name another target than the one typed, and Refused answers 2002 with its text.
struct WriteAddress {
    explicit WriteAddress(uint32_t address);
    bool Refused(LOCAL_PORT_STRUCT* port, int32_t& result) const;
    uint32_t raw;
    int32_t value = 0;
    bool decimal;
};

// Sends a setting command within a write (Transact against the write time-out, the reply a
// command reply). A text with a value too long for its field, or whose frame the transmit area
// cannot carry ("Request Too Long. ..." and 2003), is refused and nothing is sent.
int32_t SendCommand(LOCAL_PORT_STRUCT* port, const Link& link, uint8_t station, const CommandText& text);

}  // namespace chino
