#pragma once
// The BACnet/IP client's per-port state and the request, framing and reply acceptance that its
// reads (bacnet_ip.cpp) and writes (bacnet_write.cpp) share.
#include <cstdint>

#include "drivers/framework/driver.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_apdu.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_services.h"

namespace bacnet_ip {

constexpr int kReadLists = 256;
constexpr int kListEntries = 256;
constexpr int kStations = 257;
constexpr int kDataArea = 5000;
constexpr int kTxBuffer = 5002;
constexpr int32_t kListRequest = -2;
// The shortest frame: version, function, length and the NPDU version are in by then.
constexpr int32_t kHeaderLength = 8;
// A receive area for the largest frame the driver invites (1476-octet APDUs).
constexpr int32_t kReceiveArea = 1536;

struct LogicalStation {
    bool configured = false;
    uint16_t network = 0;
    uint8_t address[6] = {};
};

struct ReadList {
    bool loaded = false;
    int32_t count = 0;
    // An instance past 22 bits keeps its entry (and so the cells of the entries after it) but is
    // left out of the request: its object identifier would name another object.
    int32_t types[kListEntries] = {};
    int32_t instances[kListEntries] = {};
};

struct DriverState {
    uint8_t dataArea[kDataArea] = {};  // the acknowledgement's service data, reassembled over segments
    int32_t dataLength = 0;
    uint8_t nextSegment = 0;           // the sequence number the next segment must carry
    bool segmentDropped = false;       // a segment did not fit: the later ones are not appended
    uint8_t txBuffer[kTxBuffer] = {};
    uint8_t invokeId = 0;
    int32_t requestObjectType = 0;
    bacnet::ApduAckInfo ackInfo{};
    int32_t pduType = 0;
    int32_t valueTag = 0;
    uint16_t apduOffset = 0;
    uint8_t serviceChoice = 0;
    drv::ReplyBuffer<kReceiveArea> reply;
    ReadList readLists[kReadLists];
    LogicalStation stations[kStations];
};

// Type texts: "ANALOG", "AI", "AO", "DIGITAL", the whole text "BINARY", "DI", "DO", "BI", "BO",
// "AV", "BV", "MV" at the start of the text, any case. Unknown: -1, or with allowList -2 for
// "INI" and 3 (binary-input) for anything else.
int32_t ObjectTypeFromText(const char* text, int allowList);
const char* ObjectTypeName(int32_t type);

bool IsLocalStation(const DriverState& st, int32_t station);

// The reply end rule: the BVLC length in octets 2-3 once eight octets are in.
const drv::FrameRule& ReplyRule();

// Builds and sends a ReadPropertyMultiple of the present-value of `count` objects of the type text
// from start on (or of the read list `start` for "INI"); 1, or a refusal with its text and nothing
// sent: 2002 for instances past 22 bits, 2003 for a frame past 1519 octets.
int32_t SendReadPropertyMultiple(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, const char* typeText,
                                 int32_t start, int32_t count);
// Frames the NPDU in txBuffer (length octets), sends it and ends the code view's send line; then
// the reply starts afresh and the port's response timer restarts. Answers the frame length or -1.
int32_t SendRequestFrame(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t length);
// The NPDU header for a station from txBuffer[0] on (version, control, destination); its length.
int32_t BeginNpdu(DriverState& st, int32_t station);

// What TakeReply makes of a complete frame.
constexpr int32_t kAccepted = drv::kFrameComplete;
constexpr int32_t kDiscard = drv::kDropFrame;
constexpr int32_t kSegmentTaken = -3;  // a segment was acknowledged; more follow
// Checks the frame in the reply area and accepts it (its service data in dataArea), discards it,
// takes a segment, or refuses the exchange with 2007 and the PDU's text.
int32_t TakeReply(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, uint8_t expectedService);

// Which values the acknowledgement walk hands on: a reading passes over the error class and code
// of a propertyAccessError ([5]); the datatype read-back of a write takes the first value
// whatever result it lies in.
enum class AccessErrors : uint8_t { PassOver, Include };

// The acknowledgement walk: calls use(type, instance, value) for each application-tagged value of
// the service data, up to 1025 steps; stops when use answers false.
template <typename Use>
void WalkReadAccessResults(const DriverState& st, AccessErrors errors, Use use) {
    const uint8_t* data = st.dataArea;
    const int length = st.dataLength;
    uint16_t type = 0;
    uint32_t instance = 0;
    int pos = bacnet::DecodeReadAccessResultStart(data, length, &type, &instance);
    if (pos <= 0) pos = 1;
    uint8_t lastTag = 0;
    for (int step = 0; step < 1025 && pos < length; ++step) {
        uint16_t t = 0;
        uint32_t i = 0;
        const int start = bacnet::DecodeReadAccessResultStart(data + pos, length - pos, &t, &i);
        if (start > 0) {
            type = t;
            instance = i;
            pos += start;
            if (pos >= length) break;
        }
        if (bacnet::IsContextSpecificTag(data[pos])) {
            uint8_t tag = 0;
            const int n = bacnet::DecodePropertyReference(data + pos, length - pos, nullptr, nullptr, &tag);
            if (n > 0) {
                pos += n;
                lastTag = tag;
            }
            continue;
        }
        bacnet::BacnetValue value;
        const int n = bacnet::DecodeApplicationData(data + pos, length - pos, &value);
        if (n <= 0) continue;  // stays put; the step count ends the walk
        pos += n;
        // A value inside a propertyAccessError ([5]) is the error's class or code, not a reading.
        if (lastTag == 5 && errors == AccessErrors::PassOver) continue;
        if (!use(type, instance, value)) return;
    }
}


}  // namespace bacnet_ip
