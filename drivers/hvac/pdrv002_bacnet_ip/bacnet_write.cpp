// Writes of the BACnet/IP client: the present-value of one object at a priority. The datatype of
// a present-value is not configured, so every write reads the value back first
// (ReadPropertyMultiple) and encodes the new value with the application tag the device answered
// (WriteProperty). Both transactions wait for their replies inside the write call, each against
// the port's read time-out.
#include <cmath>

#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_ip.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_link.h"

using namespace bacnet_ip;

namespace {

// Waits for the acknowledgement of the request just sent, against the read time-out. A foreign
// frame is forgotten and an acknowledged segment taken; either starts the time-out again, within
// four time-outs.
int32_t AwaitAcknowledgement(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, uint8_t service) {
    const int32_t r = drv::AwaitReplyUntil(port, ReplyRule(), st.reply.State(),
                                           {.minLength = kHeaderLength, .timeoutSec = port->readTimeoutSec},
                                           drv::AfterDroppedFrame::RestartTimer, [&](const uint8_t*, int32_t) {
                                               const int32_t t = TakeReply(port, st, station, service);
                                               return t == kSegmentTaken ? kDiscard : t;
                                           });
    return r == kAccepted ? PROTOCOL_OK : r;
}

int32_t RefuseNullValue(LOCAL_PORT_STRUCT* port) {
    SetProtocolErrorText(port, "Write Object Error. Write Object Value Is NULL.");
    return PROTOCOL_REPLY_REJECTED;
}

// The application tag of the read-back's first value, whatever result it lies in: a read-back
// answered with a propertyAccessError gives the error class's Enumerated.
int32_t DecodeValueTag(LOCAL_PORT_STRUCT* port, DriverState& st) {
    if (st.dataLength <= 1) return RefuseNullValue(port);
    bool found = false;
    bool number = false;
    WalkReadAccessResults(st, AccessErrors::Include, [&](uint16_t, uint32_t, const bacnet::BacnetValue& v) {
        found = true;
        bacnet::ApplicationValueToDouble(v.tag, v, &number);
        st.valueTag = v.tag;
        return false;
    });
    if (!found || !number) return RefuseNullValue(port);
    return PROTOCOL_OK;
}

// Unsigned, Signed and Enumerated carry the value as an integer, the two strings as its "%1f" text
// and a Bit String as its "%1d" text: a value that is no finite number has none of these (it would
// go out as 0, or as "nan"). BOOLEAN, REAL and Double take it as it stands.
bool TagNeedsFiniteValue(uint8_t tag) {
    switch (tag) {
        case bacnet::kTagUnsigned: case bacnet::kTagSigned: case bacnet::kTagEnumerated:
        case bacnet::kTagOctetString: case bacnet::kTagCharacterString: case bacnet::kTagBitString: return true;
        default: return false;
    }
}

int32_t SendWriteProperty(LOCAL_PORT_STRUCT* port, DriverState& st, int32_t station, uint32_t instance, double value,
                          uint16_t priority) {
    bacnet::BacnetValue v;
    v.tag = static_cast<uint8_t>(st.valueTag);
    if (!std::isfinite(value) && TagNeedsFiniteValue(v.tag)) return drv::RefuseNonFiniteValue(port, value);
    if (!bacnet::DoubleToApplicationValue(&v, value)) {
        SetProtocolErrorText(port, "Write Object Value Type Error. Unsupported Object value.");
        return PROTOCOL_REPLY_REJECTED;
    }
    bacnet::WritePropertyData w;
    w.objectType = static_cast<uint16_t>(st.requestObjectType);
    w.instance = instance;
    w.property = bacnet::kPresentValue;
    w.valueLength = bacnet::EncodeApplicationData(w.value, v);
    w.priority = priority ? priority : 2;
    CallPlcDeviceClear(&port->device);
    int32_t n = BeginNpdu(st, station);
    ++st.invokeId;
    n += bacnet::EncodeWritePropertyRequest(st.txBuffer + n, st.invokeId, w);
    // A value of a character string can make the frame too long for one datagram.
    if (SendRequestFrame(port, st, n) < 0) return drv::RefuseTooLong(port, "Frame", n + bacnet::kBvlcHeader,
                                                                      bacnet::kMaxBvlcFrame);
    st.dataLength = 0;
    return PROTOCOL_OK;
}

// The host hands the address as the number its address text gave read as hexadecimal: printed
// with "%08X" and read back as decimal, it is the instance typed. An address holding a digit A-F
// names no instance (reading up to the letter would write another object): refused, unsent.
int32_t WriteObject(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* typeText, double value,
                    uint16_t priority) {
    auto* st = DriverStateOf<DriverState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    int32_t instance = 0;
    if (!drv::HexDigitsAsDecimal(static_cast<uint32_t>(address), instance)) {
        return drv::RefuseNotDecimalAddress(port, static_cast<uint32_t>(address));
    }
    const int32_t type = ObjectTypeFromText(typeText, 0);
    if (type < 0) {
        SetProtocolErrorText(port, "Write Object Input Error. Available Object = AI, AO, BI, BO, ANALOG, BINARY.");
        return PROTOCOL_REPLY_REJECTED;
    }
    int32_t r = SendReadPropertyMultiple(port, *st, station, typeText, instance, 1);
    if (r != PROTOCOL_OK) return r;
    r = AwaitAcknowledgement(port, *st, station, 14);
    if (r != PROTOCOL_OK) return r;
    r = DecodeValueTag(port, *st);
    if (r != PROTOCOL_OK) return r;
    st->requestObjectType = type;
    r = SendWriteProperty(port, *st, station, static_cast<uint32_t>(instance), value, priority);
    if (r != PROTOCOL_OK) return r;
    return AwaitAcknowledgement(port, *st, station, 15);
}

}  // namespace

// A write leaves readPending alone; it shares the reply area and the invoke ID with the reads,
// so a read in progress loses its reply and ends in its time-out.
int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t value, const char* extra1,
                       uint16_t extra2, const char*) {
    return WriteObject(port, station, address, extra1, static_cast<double>(value), extra2);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double value, const char* extra1,
                        uint16_t extra2, const char*) {
    return WriteObject(port, station, address, extra1, value, extra2);
}
