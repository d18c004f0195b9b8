#pragma once
// The datagram socket a port of the HICM860 PLUS driver keeps for its controller link: bound to
// a local port on every local address only for the length of one exchange, sending single
// datagrams to the controller and taking single datagrams with their sender. Nothing here
// blocks: the exchanges poll and pace themselves.
#include <cstdint>

namespace hicm {

class ControllerSocket {
public:
    ControllerSocket() = default;
    ~ControllerSocket() { Close(); }
    ControllerSocket(const ControllerSocket&) = delete;
    ControllerSocket& operator=(const ControllerSocket&) = delete;

    // Binds a datagram socket to the local port (any address), with the send buffer set when
    // sendBuffer is above 0. False when the socket cannot be made or the port is held (by another
    // port of this plug-in, or any other program): no address reuse is asked for, so two holders
    // never share a port's datagrams.
    bool Open(uint16_t localPort, int sendBuffer);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // One datagram to address (IPv4, first byte in the top 8 bits) and port.
    bool SendTo(uint32_t address, uint16_t port, const uint8_t* data, int32_t length);
    // Whether a datagram (an empty one too) is waiting.
    bool Readable();
    // Takes one datagram: at most room bytes of it (the rest of a longer one is lost), its
    // sender's address in from. Answers the bytes taken, or -1 when none could be taken.
    int32_t ReceiveFrom(uint8_t* into, int32_t room, uint32_t& from);

private:
    int fd_ = -1;
};

}  // namespace hicm
