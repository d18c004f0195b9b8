#pragma once
// The socket calls every network part of the program shares (the scan ports' TCP and UDP
// devices and the network memory server's gate): peer addresses from host texts, connects that
// give up after a set time, and sends whose whole length is bounded in time, so a peer that is
// gone or drains slowly never holds a port thread for long.
#include <netinet/in.h>

#include <cstdint>

namespace plat {

// True when the text holds only digits and dots; an empty text counts as dotted.
bool IsDottedAddress(const char* text);

// Fills an IPv4 socket address for host and port. A dotted host is converted as a numeric address
// (a text that does not convert leaves the address 0, which IsClientAddress refuses); any other
// host is looked up by name and its first IPv4 address taken. 0, or the lookup's EAI_* code.
int ResolveIpv4(const char* host, uint16_t port, sockaddr_in& out);

// 0.0.0.0 would reach this machine's own services on Linux (the panel's stack refused it), and
// 255.255.255.255 is a broadcast: neither is a peer to connect or send to.
bool IsClientAddress(const sockaddr_in& address);

// How long a connect may take: the setting "nTcpConnectTimeoutMs" (DWORD under
// "Software\Halvoren\Tarvisk\Tarvisk"), 3000 ms when it is missing or not above 0. Read at each
// connect, so a change applies to the next one.
inline constexpr int kDefaultTcpConnectLimitMs = 3000;
inline constexpr const char* kTcpConnectLimitKey = "Software\\Halvoren\\Tarvisk\\Tarvisk";
inline constexpr const char* kTcpConnectLimitName = "nTcpConnectTimeoutMs";
int TcpConnectLimitMs();

// Connects, waiting at most limitMs for the handshake, and leaves the socket's blocking mode as it
// was. 0, or an errno value: EADDRNOTAVAIL for an address that is no peer, ETIMEDOUT when the
// time ran out.
int ConnectWithin(int fd, const sockaddr_in& peer, int limitMs);

// Sends the whole buffer within limitMs in all (MSG_NOSIGNAL: a peer that has gone never raises
// SIGPIPE). 0, or an errno value: ETIMEDOUT when the time ran out before the last byte left.
int SendAllWithin(int fd, const uint8_t* data, int length, int limitMs);

}  // namespace plat
