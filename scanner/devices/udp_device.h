#pragma once
// The UDP/IP kind: datagrams with one peer. Ports that talk on the same UDP port number share one
// bound socket; a receive pump, run from the reads and clears of every UDP port, sorts incoming
// datagrams into per-port receive rings by the sender's IPv4 address.
#include <netinet/in.h>

#include <cstdint>

#include "scanner/devices/read_ahead.h"

class CommaBlockString;

inline constexpr int kUdpHostChars = 40;
inline constexpr int kUdpRingBytes = 4096;  // at most 4095 bytes wait

struct UdpDevice {
    int32_t portNumber = 0;
    char host[kUdpHostChars] = {};
    uint16_t udpPort = 0;  // the local port of the shared socket and the peer's port
    sockaddr_in peer{};
    ReadAhead received;  // taken from the port's ring, not yet read by the protocol
};

// Fields 2 (peer host) and 3 (UDP port) of the DEVICE text. Always answers 1: name, socket and
// bind failures, and a UDP port past 0..65535, are reported and leave a port that receives nothing
// and cannot send.
int UdpOpen(UdpDevice& device, CommaBlockString& fields);
int UdpRead(UdpDevice& device, uint8_t* buffer, int maximum);
int UdpWrite(UdpDevice& device, const uint8_t* data, int length);
int UdpClear(UdpDevice& device);
int UdpClose(UdpDevice& device);

// Takes every waiting datagram of every shared socket and queues it for its port. Returns at once
// when another thread is pumping.
void UdpReceivePump();
// The first port (0..255) whose slot is open on localPort and names sender's address; -1 if none.
int UdpFindPortForSender(const sockaddr_in& sender, int localPort);

// Test and diagnostics: the shared-socket entry a port uses (-1 for none) and that entry's users.
int UdpSocketIndexOfPort(int port);
int UdpSocketUsers(int index);
