#pragma once
// CIM1000 card machine (KYTronics): card dispenser, magnetic-stripe reader/writer, IC contact unit
// and RF module behind one serial link. What the reads and the writes share: the request frame,
// the ACK / ENQ exchange, the reply checks, the status cells and the storage of reply data.
//
//   request  01 00 nH nL 02 c1 c2 c3 parameters 03 BCC     n = 3 + parameter bytes
//   reply    01 xx nH nL 02 c1 c2 c3 rH rL xx data 03 BCC  r = result code, 0000h success
//   BCC      XOR of every byte after the first up to the ETX
//
// The machine answers a request with ACK (06h) or NAK (15h); after an ACK the driver asks for the
// reply with ENQ (05h). Bytes before a frame that are none of 01h, 06h and 15h are dropped.
//
// Cells from a first cell s (reads: the buffer address; writes: extra2), each number into WORD,
// DWORD and FLOAT of its index, each text into STRING:
//   s      2 while the request is out, 0 after an accepted reply, 1 after a failure
//   s + 1  the machine's result code of the last complete reply (1 after a NAK)
//   s + 2  the reply's data, by command
#include <cstdint>

#include "drivers/framework/driver.h"

namespace cim {

// Command codes of the read and write tables; kUnknownRead is a read keyword the driver does not
// know (sent, status and result code stored), kNotCommand a write text in neither table.
enum Code : uint32_t {
    kC11 = 0, kC12 = 1, kC13 = 2, kC16 = 3, kC52 = 4, kC21 = 5, kC23 = 6, kC24 = 7,
    kM31 = 8, kM35 = 9, kR31 = 10, kR36 = 11, kR61 = 12, kU31 = 13, kU41 = 14, kUnknownRead = 15,
    kC40 = 16, kC31 = 17, kC32 = 18, kC33 = 19, kC34 = 20, kC36 = 21, kM33 = 22, kM34 = 23,
    kM51 = 24, kI21 = 25, kI22 = 26, kR32 = 27, kR37 = 28, kR41 = 29, kR42 = 30, kR51 = 31,
    kR52 = 32, kR53 = 33, kR54 = 34, kR55 = 35, kR56 = 36, kU32 = 37, kNotCommand = 38,
};

// The transmit area: 260 bytes.
constexpr int32_t kRequestRoom = 260;

struct PortState {
    uint32_t commandType = kM31;
    uint16_t icLength = 0;
    uint16_t magneticLength = 0;
    char magneticText[80] = {};
    uint8_t icData[262] = {};
    uint8_t rfData[48] = {};
    // Where the RF key of the request being sent lies (-1: the request carries none), so the
    // code view never shows it.
    int32_t keyAt = -1;
    int32_t keyLength = 0;
    uint8_t request[kRequestRoom] = {};
    int32_t requestLength = 0;
};

// The read table's code of an upper-case text; an unmatched text gives kUnknownRead (kM31 when
// shorter than three characters) for a read and kNotCommand for a write.
uint32_t ReadCommandCode(const char* text, bool forRead);

// A request: the header and the three command characters, then the caller's parameter bytes;
// Finish fills in the length and the BCC and answers the frame's length, or refuses with 2003
// and its text when the parameters do not fit.
class Request {
public:
    Request(PortState& st, const char* command);
    drv::FrameWriter& Put() { return writer_; }
    int32_t Finish(LOCAL_PORT_STRUCT* port);

private:
    PortState& st_;
    drv::FrameWriter writer_;
};

// The read request of a read keyword with its parameter p (the track, block or sector number).
int32_t BuildReadRequest(LOCAL_PORT_STRUCT* port, PortState& st, const char* upperText, uint8_t p);

// The reply as the collector gathers it: the ACK answered with ENQ, a NAK ending the wait with
// kNakReceived, the length field giving the frame's end.
constexpr int32_t kNakReceived = -10;
constexpr int32_t kReplyMinimum = 4;
drv::FrameRule ReplyRule(LOCAL_PORT_STRUCT* port);

// A complete frame judged: its result code into cell s + 1 whatever the verdict; a frame of
// another request is dropped (kDropFrame), an accepted one kept (kFrameComplete), else 2007.
int32_t TakeReply(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t s, const uint8_t* rx, int32_t count);

// The end of an exchange from the collector's answer: the status cells, the NAK text, the data.
int32_t Conclude(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t collected, int32_t s);

void StoreNumber(LOCAL_PORT_STRUCT* port, int32_t cell, double value);

}  // namespace cim
