#pragma once
// The small RTU request/reply cycle of the meter drivers that address the device by blocks and
// keywords (ELVIC, Algodue): one 8-byte request, a reply whose byte count fixes its length, and
// the checks a reply passes before any value of it is stored.
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/framework/core/host_table.h"

namespace mb {

struct RtuCycle {
    uint8_t lengthKnown = 0;
    uint8_t station = 0;
    uint8_t function = 0;
    int32_t dataBytes = 0;  // data bytes the reply must carry
};

// Sends station, function, address, quantity and CRC; arms the wait (5 bytes first) on the
// port's response timer.
void SendRtuRead(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, uint8_t station, uint8_t function, uint16_t address,
                 uint16_t quantity, int32_t dataBytes);
// One read step: 2 while bytes are missing, 1001, 2003, 2006 for an exception (text set, prefix
// "Modbus"), 0 when the frame is complete.
int32_t CollectRtuRead(LOCAL_PORT_STRUCT* port, RtuCycle& cycle);
// Station, function, byte count and CRC of a complete read reply: 1, or 2007 with its text.
int32_t CheckRtuReadReply(LOCAL_PORT_STRUCT* port, const RtuCycle& cycle);
// Sends a write frame (CRC appended) and waits within the call for its 8-byte answer, polling
// against the write time-out in seconds. 1 when the answer came from the station with the
// function and a good CRC; 1001, 2003, 2006 (exception) or 2007.
int32_t RtuWriteTransaction(LOCAL_PORT_STRUCT* port, uint8_t* frame, int length);

// One call of a read: the first sends the request (send() answers 1 or a refusal, passed on)
// and answers 2; the next ones collect the reply, and a complete one that passes the checks is
// stored (store()) and answers 1.
template <typename Send, typename Store>
int32_t RtuReadStep(LOCAL_PORT_STRUCT* port, RtuCycle& cycle, Send send, Store store) {
    if (!port->readPending) {
        int32_t r = send();
        if (r != PROTOCOL_OK) return r;
        port->readPending = 1;
        return PROTOCOL_PENDING;
    }
    int32_t r = CollectRtuRead(port, cycle);
    if (r != 0) return r;
    CallDisplayRecvCodeNextLine(port->portNumber);
    r = CheckRtuReadReply(port, cycle);
    if (r != PROTOCOL_OK) return r;
    store();
    return PROTOCOL_OK;
}

}  // namespace mb
