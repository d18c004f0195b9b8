#pragma once
// The devices a plug-in reaches through UDP sockets of its own (its port's device carries no
// traffic), played by the reply fuzzer on loopback: a peer is a socket bound where the driver
// sends its requests, and every datagram it takes is a request the fuzzer answers, each piece of
// the answer a datagram sent from the peer to an address the seeds name.
#include <cstdint>
#include <string>

#include "drivers/framework/testkit/bytes.h"

namespace vl::testkit::fuzz {

struct UdpEndpoint {
    uint32_t address = 0;  // a.b.c.d as a << 24 | b << 16 | c << 8 | d
    uint16_t port = 0;
    bool operator==(const UdpEndpoint&) const = default;
};

// "a.b.c.d:port"; false for anything else (a part above 255, a port of 0 or above 65535).
bool ParseEndpoint(const std::string& text, UdpEndpoint& out);
std::string EndpointText(const UdpEndpoint& at);

class UdpPeer {
public:
    explicit UdpPeer(const UdpEndpoint& at);
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    // False when the address could not be bound (in use, or not a local address); `Error` says why.
    bool Bound() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    // The next datagram waiting, without waiting; false when none is.
    bool Receive(Bytes& out);
    void SendTo(const UdpEndpoint& to, const Bytes& bytes);

private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace vl::testkit::fuzz
