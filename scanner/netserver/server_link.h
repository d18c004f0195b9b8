#pragma once
// The byte pipes of the network memory server: a direct serial line, one accepted TCP client and
// a UDP socket, behind one small interface, with the listening socket that yields TCP clients.
// Reads never wait; each link keeps a small buffer so the server can take its input a byte at a
// time without a system call per byte.
//
// The serial line and the TCP client are gates of the gate library. The UDP link is the server's
// own: it must know the sender of every frame, which a UDP gate's ring does not keep. It drops
// datagrams of addresses outside the instance's client filter unread, and answers only the
// address it was told to (the client that selected ports), not whoever sent last.
#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace netserver {

enum LinkKind : int { kLinkCom = 1, kLinkTcp = 2, kLinkUdp = 3 };

// IPv4 addresses (network byte order) that may talk to an instance. An unrestricted filter
// allows every address; a restricted one only those listed (none, when no entry could be read).
struct ClientFilter {
    bool restricted = false;
    std::vector<uint32_t> allowed;
    int instance = 0;  // named in the refusal message
    bool Allows(uint32_t address) const;
    // Allows, and a refused address is reported once (the first time it is turned away; a
    // bounded number of addresses is remembered, so a flood of strangers cannot grow it).
    bool Admits(uint32_t address);

private:
    std::vector<uint32_t> reported_;
};

// Serial settings of the NULL connect method.
struct ComSetting {
    uint8_t portIndex = 0;  // COM1 is 0
    uint32_t baud = 19200;
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;   // 1: one stop bit; any other value: two
    uint8_t parity = 0;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
};

class ServerLink {
public:
    virtual ~ServerLink() = default;
    virtual int Kind() const = 0;
    // Bytes waiting, at most room; 0 when none. Never waits.
    virtual int Read(uint8_t* out, int room) = 0;
    // Sends the bytes; false when they could not be sent.
    virtual bool Write(const uint8_t* data, int length) = 0;
    // One line for the status window: "COM%d, %lu, %d, %d, %d, NULL Modem", "TCPIP, %s, %d,",
    // "UDPIP, %s, %d,".
    virtual std::string Describe() const = 0;
    // TCP: the client's connection was reset or failed, or the client closed its side (a
    // half-close too) and every byte it sent before has been read.
    virtual bool PeerClosed() { return false; }
    // UDP: the sender of the bytes Read returned last (network order), 0 before any.
    virtual uint32_t CurrentSender() const { return 0; }
    // UDP: where Write sends from now on (network order), at the link's own port.
    virtual void SetDestination(uint32_t /*address*/) {}
};

// Opens the serial port (its device path from the settings, COMn) and sets its line through the
// gate library. Null when it cannot be opened.
std::unique_ptr<ServerLink> OpenComLink(const ComSetting& setting);
// A datagram socket bound to bindAddress (network order, 0 any) at port. Null on failure.
std::unique_ptr<ServerLink> OpenUdpLink(uint32_t bindAddress, uint16_t port, const ClientFilter& filter);
// Wraps an accepted TCP client; the link owns the socket.
std::unique_ptr<ServerLink> MakeTcpLink(int socket, const sockaddr_in& peer, uint16_t port);

// Connections accepted but not yet served, oldest first; the sockets are the list's until taken.
// Closing a listening socket resets every connection the kernel has completed on it, with what
// the client sent, so an instance that takes a client first accepts everyone already waiting and
// serves them in turn, one at a time, before it listens again.
class WaitingClients {
public:
    // As many as a full backlog and the few that complete while it is taken; beyond that a
    // connection stays with the kernel.
    static constexpr size_t kCapacity = 16;

    WaitingClients() = default;
    WaitingClients(const WaitingClients&) = delete;
    WaitingClients& operator=(const WaitingClients&) = delete;
    ~WaitingClients() { Clear(); }
    bool Empty() const { return clients_.empty(); }
    bool Full() const { return clients_.size() >= kCapacity; }
    size_t Size() const { return clients_.size(); }
    // Keeps the socket (closed at once when the list is full).
    void Push(int socket, const sockaddr_in& peer);
    // The oldest; false when none waits.
    bool Take(int& socket, sockaddr_in& peer);
    // Closes every socket still waiting.
    void Clear();

private:
    struct Waiting {
        int socket;
        sockaddr_in peer;
    };
    std::deque<Waiting> clients_;
};

// A listening TCP socket, polled for clients.
class ListenSocket {
public:
    // Room for a few clients that connect in the same moment: the kernel completes that many, and
    // the instance takes them all before it stops listening (with a backlog of 1, a third client's
    // handshake was left unfinished and reset when the listener closed, after its connect had
    // succeeded and its write had been sent).
    static constexpr int kBacklog = 8;

    ~ListenSocket() { Close(); }
    // Creates, binds and listens (kBacklog). 0 on success, else the failing step (1 socket,
    // 2 bind, 3 listen) with errno kept in error().
    int Open(uint32_t bindAddress, uint16_t port);
    bool IsOpen() const { return fd_ >= 0; }
    // The port really bound (the one asked for, or the system's pick for 0).
    uint16_t BoundPort() const { return boundPort_; }
    // A pending client, or -1 when none waits.
    int Accept(sockaddr_in& peer);
    void Close();
    int error() const { return error_; }

private:
    int fd_ = -1;
    uint16_t boundPort_ = 0;
    int error_ = 0;
};

// Dotted form of an address in network order.
std::string DottedAddress(uint32_t address);
// Parses a dotted IPv4 address; false when the text is not one.
bool ParseDottedAddress(const std::string& text, uint32_t& address);

}  // namespace netserver
