#pragma once
// The ZBus-LCMS frame engine, shared by the ZBus-LCMS controller driver and the TEC2000 system
// monitor, which speaks the same frames on the same line.
//
// Frame (requests and replies): STX, total length (STX and ETX included), 01h, 11h in requests
// and a frame marker in replies, the command or reply code, data, ETX. There is no check code.
// A reply may come in several frames: the last one carries a marker whose two nibbles are equal.
//
// A command text ("60.1.12.5") is up to four hexadecimal fields separated by '.': the command
// code and, for command 60h (data of one LPCU relayed by the controller), the LPCU data kind,
// the sub-command and a parameter.
#include <cstdint>

#include "drivers/framework/driver.h"

namespace lighting {

struct LcmsCommand {
    int32_t command = 0;
    uint8_t lpcuKind = 0;
    uint8_t lpcuSub = 0;
    uint8_t lpcuParam = 0;
};

constexpr int32_t kLcmsLpcuCommand = 0x60;
constexpr int32_t kLcmsControlCommand = 0x71;  // a control write the controller does not answer
constexpr int32_t kLcmsShortestFrame = 6;

// Empty text: command 11h. 60h: kind 2, sub-command 00h, parameter 1 unless the text says more.
void ParseLcmsCommandText(const char* text, LcmsCommand& c);

// The read request of a command into frame (room bytes); answers its length.
int32_t BuildLcmsReadRequest(uint8_t* frame, int32_t room, const LcmsCommand& c, uint16_t station);

// The reply codes that answer a request: the request's own code, and 10h-F0h, 11h-F1h,
// 12h-F2h, 13h/14h-F4h, 15h-F5h, 71h-72h, 73h-F0h, 74h-F1h.
bool LcmsReplyMatches(uint8_t replyCode, int32_t command);
// The frame marker of the last frame of a reply: both nibbles equal.
inline bool IsLastLcmsFrame(uint8_t marker) { return (marker >> 4) == (marker & 0x0F); }

// How a reply is taken: the ZBus-LCMS driver asks and drops bytes before STX; the TEC2000
// monitor only listens, keeps whatever byte comes first and stores a few tables differently.
struct LcmsRole {
    bool transmitsReads;   // a read sends its request (else the request is built, not sent)
    bool dropsBadStart;    // a lone first byte other than STX is dropped
    bool tecTables;        // B0h stores nothing, every F1h record is stored, fewer LPCU tables
};

// The per-port state of both drivers: the command of the exchange in progress.
struct LcmsPortState {
    LcmsCommand command;
};

// The checks of a complete frame: a short frame, and the NAK of commands 21h, 22h, 31h, 32h,
// 73h and 74h with its text. Answers 1 or 2006.
int32_t CheckLcmsReply(LOCAL_PORT_STRUCT* port, const LcmsCommand& c, const uint8_t* rx, int32_t n);

// One step of a read: the first call builds the request (sent or not, by role) and answers 2;
// later calls collect frames, store those that answer the method's command and answer 1 after
// the last frame of the reply, 2 while waiting, 1001, 2003 or 2006. Every frame that does not
// end the read restarts the response timer (the whole read ends within four time-outs).
int32_t LcmsReadStep(LOCAL_PORT_STRUCT* port, LcmsCommand& c, const SCAN_METHOD_STRUCT& method,
                     const LcmsRole& role);
// DriverRead of both drivers: the step with the port's LcmsPortState and its read method.
int32_t LcmsDriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex, const LcmsRole& role);

// The wait of a write whose frame has gone: the first checked frame that answers c.command
// gives 1; frames that answer nothing else are passed over, each starting the write time-out
// again (within four of them in all). 1001 at the write time-out, 2003 at 1024 bytes, 2006 from
// the checks. The control command 71h is not answered: 1 at once.
int32_t AwaitLcmsAnswer(LOCAL_PORT_STRUCT* port, const LcmsCommand& c, const LcmsRole& role);

// The columns of both drivers: widths 15, 15, 12, 14 and 50; the row's read size lies in its
// caption's column.
void DrawLcmsCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* lastCaption);
void DrawLcmsRow(VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method);

}  // namespace lighting
