#pragma once
// The BACnet/IP link of the stack: frames go to the port's device (the host's UDP device, whose
// peer is the port's set-up), never to a socket of the plug-in's own, so a broadcast here only
// means the NPDU's global-broadcast destination; the BVLC function stays Original-Unicast-NPDU.
//
//   bacnet::SendWhoIs(port);   // 81 0A 00 0E 01 20 FF FF 00 FF 10 08 09 00 1B 3F FF FF
#include <cstdint>

#include "drivers/framework/abi/port_records.h"
#include "drivers/hvac/pdrv002_bacnet_ip/bacnet_npdu.h"

namespace bacnet {

// Frames a whole NPDU and writes it to the port's device in one write; the frame length, or -1
// (nothing sent) when the frame would reach 1520 octets.
int SendBvlcFrame(LOCAL_PORT_STRUCT* port, const uint8_t* npdu, int npduLength);
// The stack's sender of a PDU: -4 (nothing sent) when the PDU with the largest NPDU header (17
// octets) would reach 1520 octets. The destination and the NPDU data are not used.
int SendBvlcUnicastPdu(const BacnetAddress* destination, const NpduData* npdu, const uint8_t* pdu, int pduLength,
                       LOCAL_PORT_STRUCT* port);
// A global-broadcast Who-Is over all devices; both entry points send the same frame.
int SendWhoIs(LOCAL_PORT_STRUCT* port);
int SendWhoIsGlobal(LOCAL_PORT_STRUCT* port);

// The layer's link handle word: 0 at load and never set (the link is the port's device).
bool IsLinkHandleSet();
int32_t ClearLinkHandle(int32_t value);

}  // namespace bacnet
