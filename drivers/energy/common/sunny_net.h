#pragma once
// The Sunny Net telegrams of SMA inverter networks: requests built and sent by the network's
// master, the collector's rule for their replies, and the checks a reply passes before anything
// of it is used.
//
// A telegram carries source and destination address, control byte, packet counter, command and
// data; multi-byte fields go low byte first. A port uses one of two framings:
//   plain  [AA AA] 68 n n 68 | src dst ctrl counter command data(n) | sum16 of | 16
//   HDLC   7E stuffed( FF 03 40 41 | src dst ctrl counter command data | CRC-16/X.25 ) 7E
// Both put the fields at the same places: source at byte 4, destination 6, control 8, counter
// 9, command 10 and the data from 11 (plain counted from the first 68h, HDLC from FFh once the
// stuffing is undone). A reply comes back with source and destination exchanged and bit 40h set
// in its control byte; a long reply comes in packets whose counter counts down to 0, and the
// master asks for each further packet with a follow-up carrying the counter just received.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/support/collector.h"

namespace energy::sunny {

enum Command : uint8_t {
    kChannelInfo = 9,
    kTimeSync = 10,
    kGetData = 11,
    kSetData = 12,
};

// The channel type of the spot values an inverter is asked for, and of its channel list.
constexpr uint16_t kSpotChannels = 0x090F;

// A reply is never complete below this many bytes.
constexpr int32_t kMinReplyLength = 7;

// The port's side of the link: its framing and address, and what the last request asked, which
// its reply is judged against.
struct Link {
    uint16_t ownAddress = 0;
    bool preamble = false;     // plain telegrams start with AA AA
    bool hdlcFraming = false;
    uint16_t channelType = 0;  // of the last request; 0 for a follow-up
    uint8_t channelIndex = 0;
    uint8_t packetCounter = 0; // of the last checked reply; 0 = its last packet
    uint8_t command = 0;
};

// One request. A get-data or channel-information request with channel type 0 is a follow-up
// and carries the link's packet counter. The value of a set-data request goes in one byte for
// value width 2, in four for width 1 and in two for any other width.
struct Request {
    uint8_t command = kGetData;
    uint16_t channelType = 0;
    uint8_t channelIndex = 0;
    uint32_t value = 0;
    int32_t valueWidth = 0;
};

// The value bytes of a set-data request of that width (1, 2 or 4).
int32_t SetDataValueBytes(int32_t valueWidth);

// The telegram of a request from the link's own address to station, as it goes on the wire.
// Answers its length, or -1 when it does not fit the room. A time synchronisation carries
// LocalSecondsSince1970 and goes to address 0.
int32_t BuildTelegram(const Link& link, uint16_t station, const Request& request, uint8_t* out, int32_t room);

// Sends a request: the device's pending input dropped, the telegram sent and the code view's
// send line ended; the command, channel type and index kept in the link for the reply's checks;
// the port's reply area reset to wait for kMinReplyLength bytes and the response timer
// restarted. Answers 1, or 2003 (nothing sent) when the telegram does not fit the port's
// request area.
int32_t SendTelegram(LOCAL_PORT_STRUCT* port, Link& link, uint16_t station, const Request& request);

// The collector's rule for the link's replies: a reply starts with 68h (plain) or 7Eh (HDLC),
// bytes before it are dropped, and with HDLC a closing flag followed by an opening one starts
// the reply at the second. Plain replies end at length byte 1 + 14 bytes, HDLC replies at a 7Eh.
const drv::FrameRule& ReplyRule(const Link& link);

// Checks the complete reply in the port's reply area against the link's last request; an HDLC
// reply is unstuffed in place first (the receive count becomes its unstuffed length). Answers 1,
// or 2007 with the port's failure text set.
int32_t CheckReply(LOCAL_PORT_STRUCT* port, const Link& link, uint16_t station);

// Bytes after the data of a reply: the CRC (HDLC) or the sum and the end code (plain).
inline int32_t TrailerLength(const Link& link) { return link.hdlcFraming ? 2 : 3; }

// The panel's local clock as seconds since 1970-01-01 00:00, as if it were UTC (no time-zone
// shift); 0 for a clock before 1970.
uint32_t LocalSecondsSince1970();

}  // namespace energy::sunny
