#pragma once
// The BACnet network layer header (ASHRAE 135 clause 6.2) and the BACnet/IP frame around it
// (Annex J, Original-Unicast-NPDU).
//
//   bacnet::NpduData npdu;
//   bacnet::InitNpduData(&npdu, true, 0);
//   uint8_t header[bacnet::kMaxNpduHeader];
//   int n = bacnet::EncodeNpdu(header, nullptr, nullptr, &npdu);   // 01 04
//
// Decoding reads at most the length it is given.
#include <cstdint>

namespace bacnet {

constexpr int kMaxNpduHeader = 21;   // version, control, DNET/DLEN/DADR, SNET/SLEN/SADR, hops, type, vendor
constexpr int kMaxBvlcFrame = 1519;  // a frame of 1520 octets or more is not sent
constexpr int kBvlcHeader = 4;

struct BacnetAddress {
    uint8_t macLength = 0;
    uint8_t mac[7] = {};       // BACnet/IP: the IP address followed by the UDP port
    uint16_t network = 0;      // 0 local, FFFFh global broadcast
    uint8_t length = 0;        // 0: a broadcast on the remote network
    uint8_t address[7] = {};
};

struct NpduData {
    uint8_t protocolVersion = 1;
    uint8_t dataExpectingReply = 0;
    uint8_t networkLayerMessage = 0;
    int32_t priority = 0;      // 0 to 3
    int32_t messageType = 256; // 256: no network-layer message
    uint16_t vendorId = 0;
    uint8_t hopCount = 255;
};

void InitNpduData(NpduData* npdu, bool expectingReply, int32_t priority);
void CopyNpduData(NpduData* destination, const NpduData& source);
// The header length; 0 when the buffer or the data are missing.
int EncodeNpdu(uint8_t* p, const BacnetAddress* destination, const BacnetAddress* source, const NpduData* npdu);
// The header length; -1 when a DLEN or SLEN exceeds 7 or the header does not fit in length, 0 when
// the buffer or the data are missing. Absent addresses come back as network 0, length 0.
int DecodeNpdu(const uint8_t* p, int length, BacnetAddress* destination, BacnetAddress* source, NpduData* npdu);
void GetBroadcastAddress(BacnetAddress* address);

// 81h 0Ah, the frame length (big-endian), the NPDU: the frame length, or -1 (nothing written) when
// the frame would reach 1520 octets or the room is short.
int FrameBvlcUnicast(uint8_t* frame, int room, const uint8_t* npdu, int npduLength);

}  // namespace bacnet
