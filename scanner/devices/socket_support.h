#pragma once
// What the TCP client, TCP server and UDP devices share: peer-address resolution, the operator
// texts of socket error numbers (the panel's numbering, mapped from errno), and the few socket
// calls whose Linux defaults would hurt a port thread (signals on a closed peer, unbounded
// connects, TIME_WAIT on re-listen).
#include <netinet/in.h>

#include <cstdint>
#include <string>

class CommaBlockString;

// plat::ResolveIpv4 with the operator's report. A dotted host is converted as a numeric address
// (a text that does not parse leaves the address 0, which no connect or send will use); any
// other host is resolved by name and its first IPv4 address taken. Resolution failure: reports
// "gethostbyname() error HostName(%s)" through ReportSocketError with the given table and answers 0.
enum class SocketTable { kTcp, kUdp };
int ResolvePeerAddress(const char* host, uint16_t port, sockaddr_in& out, SocketTable table);

// The socket error number the operator's texts use, from an errno value (or a getaddrinfo code
// given as a negative EAI_* value through ResolverErrorCode).
int WsaErrorCode(int errnum);
int ResolverErrorCode(int eaiCode);

// Operator text of a socket error number. The TCP table knows 10060; the UDP table does not.
std::string WsaErrorText(int code, SocketTable table = SocketTable::kTcp);
// WsaErrorText of the code, "\n", then the message, to the last message.
void ReportSocketError(const std::string& message, int code, SocketTable table = SocketTable::kTcp);

// A port number from its DEVICE text field (at most 9 characters), read wide: a number the
// 16-bit port cannot carry (past 65535, or negative) would reach another service through its low
// bits (70000 is port 4464), so it is refused at open instead. Answers true when the number
// fits and stores it in port; otherwise reports "<kind> port number error - Port(%d) is not
// 0 ~ 65535" to the last message and answers false, port untouched.
bool ReadPortNumberField(CommaBlockString& fields, const char* kind, uint16_t& port);

// A TCP socket, close-on-exec, that never raises SIGPIPE. -1 on failure (errno set).
int CreateTcpSocket();
// Connects within the connect time-out setting (plat::TcpConnectLimitMs, 3 s unless set). 0 on
// success, else the socket error number (10060 on time-out). An address of 0 or 255.255.255.255
// is refused at once with 10049, as the panel's stack refused it, instead of reaching this
// machine's own services.
int ConnectPeer(int fd, const sockaddr_in& peer);
// Sends the whole buffer within kSendLimitMs in all, however slowly the peer drains it
// (MSG_NOSIGNAL). 0 on success, else the socket error number (10060 when the time ran out).
int SendAll(int fd, const uint8_t* data, int length);
// Bytes waiting to be read on a stream socket; -1 when the query fails.
int BytesWaiting(int fd);
// Whether the peer of a connected stream socket is gone. A reset or a failed connection ends it
// at once; an orderly close (FIN, a half-close too) only once every byte the peer sent before it
// has been read, off the socket and out of the `unread` bytes the caller took ahead, so the last
// request a peer sends before it closes is still carried out. Never waits.
bool StreamPeerGone(int fd, int unread);
// Receives and drops every byte waiting on a stream socket; shows nothing.
void DrainWaiting(int fd);
// Shuts down sending, waits 500 ms so the peer can take the last bytes, closes. fd becomes -1.
void ShutdownAndClose(int& fd);

std::string DottedText(const sockaddr_in& address);

// How long one whole send may hold the port thread.
inline constexpr int kSendLimitMs = 2000;
