#include "scanner/devices/udp_device.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/comma_block_string.h"
#include "scanner/devices/socket_support.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"

namespace {

constexpr int kPortSlots = 256;
constexpr int kReceiveBufferBytes = 60000;
constexpr int kMaxDatagram = 65536;
// Datagrams taken from one socket in one pump, so a flooding sender cannot hold a port thread.
constexpr int kDatagramsPerPump = 64;

struct UdpPortSlot {
    sockaddr_in peer{};
    std::unique_ptr<uint8_t[]> ring;  // kUdpRingBytes while the port is open
    uint16_t writePosition = 0;
    uint16_t readPosition = 0;
    int32_t localPort = 0;
    int32_t socketIndex = -1;
};

struct UdpSharedSocket {
    int socket = -1;  // -1: the entry is free for reuse
    int32_t localPort = 0;
    int32_t users = 0;
};

// Ports open and close on their own threads while any UDP port's thread may be pumping, so the
// table, the socket list and the rings are kept under one lock; every step under it is short and
// never waits.
std::mutex g_lock;
UdpPortSlot g_slots[kPortSlots];
std::vector<UdpSharedSocket> g_sockets;
std::atomic_flag g_pumpBusy = ATOMIC_FLAG_INIT;

bool ValidPort(int port) { return port >= 0 && port < kPortSlots; }

int RingUsed(const UdpPortSlot& slot) {
    return (slot.writePosition - slot.readPosition + kUdpRingBytes) % kUdpRingBytes;
}

// Appends a datagram to a port's ring. When it does not fit, the oldest bytes give way (the ring
// keeps the newest 4095); answers how many bytes were dropped.
int AppendToRing(UdpPortSlot& slot, const uint8_t* data, int length) {
    constexpr int kCapacity = kUdpRingBytes - 1;
    int dropped = 0;
    if (length > kCapacity) {
        dropped += length - kCapacity;
        data += length - kCapacity;
        length = kCapacity;
    }
    int used = RingUsed(slot);
    int excess = used + length - kCapacity;
    if (excess > 0) {
        slot.readPosition = static_cast<uint16_t>((slot.readPosition + excess) % kUdpRingBytes);
        dropped += excess;
    }
    for (int i = 0; i < length; ++i) {
        slot.ring[slot.writePosition] = data[i];
        slot.writePosition = static_cast<uint16_t>((slot.writePosition + 1) % kUdpRingBytes);
    }
    return dropped;
}

int FindPortLocked(const sockaddr_in& sender, int localPort) {
    for (int port = 0; port < kPortSlots; ++port) {
        const UdpPortSlot& slot = g_slots[port];
        if (slot.ring && slot.localPort == localPort && slot.peer.sin_addr.s_addr == sender.sin_addr.s_addr) return port;
    }
    return -1;
}

bool CreateSocketLocked(const UdpDevice& device, UdpSharedSocket& entry) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ReportSocketError("socket() error", WsaErrorCode(errno), SocketTable::kUdp);
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(device.udpPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        int code = WsaErrorCode(errno);
        ::close(fd);
        ReportSocketError("bind() error", code, SocketTable::kUdp);
        entry.socket = -1;
        return false;
    }
    int size = kReceiveBufferBytes;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    entry.socket = fd;
    entry.users = 1;
    entry.localPort = device.udpPort;
    return true;
}

int AcquireSocketLocked(const UdpDevice& device) {
    for (size_t i = 0; i < g_sockets.size(); ++i) {
        if (g_sockets[i].socket >= 0 && g_sockets[i].localPort == device.udpPort) {
            ++g_sockets[i].users;
            return static_cast<int>(i);
        }
    }
    for (size_t i = 0; i < g_sockets.size(); ++i) {
        if (g_sockets[i].socket < 0) return CreateSocketLocked(device, g_sockets[i]) ? static_cast<int>(i) : -1;
    }
    UdpSharedSocket entry;
    if (!CreateSocketLocked(device, entry)) return -1;
    g_sockets.push_back(entry);
    return static_cast<int>(g_sockets.size() - 1);
}

void ReleaseSocketLocked(int index) {
    if (index < 0 || index >= static_cast<int>(g_sockets.size())) return;
    UdpSharedSocket& entry = g_sockets[static_cast<size_t>(index)];
    if (entry.socket < 0) return;
    if (entry.users < 2) {
        ::close(entry.socket);
        entry.socket = -1;
        entry.users = 0;
    } else {
        --entry.users;
    }
}

void ReportOverrun(int port, int dropped) {
    char text[128];
    std::snprintf(text, sizeof text, "UDP/IP receive buffer overrun - Port=%d, %d oldest bytes dropped", port, dropped);
    MessageDisplay(text);
}

}  // namespace

int UdpOpen(UdpDevice& device, CommaBlockString& fields) {
    fields.GetToken(device.host, sizeof device.host);
    // A number past the port range is reported like a bind failure: the port opens with no
    // socket, so it neither binds nor sends anywhere, and no socket's datagrams are queued for it.
    const bool portFits = ReadPortNumberField(fields, "UDP/IP", device.udpPort);
    if (!ValidPort(device.portNumber)) return 1;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        UdpPortSlot& slot = g_slots[device.portNumber];
        slot.writePosition = 0;
        slot.readPosition = 0;
        slot.localPort = portFits ? device.udpPort : -1;
        if (!slot.ring) slot.ring = std::make_unique<uint8_t[]>(kUdpRingBytes);
        if (!portFits) {
            slot.peer = sockaddr_in{};
            slot.socketIndex = -1;
            return 1;
        }
    }
    // Resolution may take a while; it runs outside the lock so other ports keep pumping.
    ResolvePeerAddress(device.host, device.udpPort, device.peer, SocketTable::kUdp);
    std::lock_guard<std::mutex> guard(g_lock);
    UdpPortSlot& slot = g_slots[device.portNumber];
    slot.peer = device.peer;
    slot.socketIndex = AcquireSocketLocked(device);
    return 1;
}

void UdpReceivePump() {
    if (g_pumpBusy.test_and_set(std::memory_order_acquire)) return;
    static uint8_t datagram[kMaxDatagram];  // used only by the one thread that holds the busy mark
    struct Overrun {
        int port;
        int dropped;
    };
    std::vector<Overrun> overruns;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const UdpSharedSocket& entry : g_sockets) {
            if (entry.socket < 0) continue;
            // Each datagram is taken with recvfrom as soon as poll says one is there: an empty
            // datagram shows as 0 bytes waiting, yet still has to be taken off the socket.
            for (int taken = 0; taken < kDatagramsPerPump; ++taken) {
                pollfd p{entry.socket, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
                sockaddr_in sender{};
                socklen_t senderLength = sizeof sender;
                ssize_t n = ::recvfrom(entry.socket, datagram, sizeof datagram, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    break;  // nothing after all, or an error reported for an earlier send
                }
                int port = FindPortLocked(sender, entry.localPort);
                if (port < 0) continue;  // from an address no port names: dropped
                for (ssize_t i = 0; i < n; ++i) DisplayRecvCode(port, datagram[i]);
                int dropped = AppendToRing(g_slots[port], datagram, static_cast<int>(n));
                if (dropped > 0) overruns.push_back({port, dropped});
            }
        }
    }
    g_pumpBusy.clear(std::memory_order_release);
    for (const Overrun& overrun : overruns) ReportOverrun(overrun.port, overrun.dropped);
}

int UdpFindPortForSender(const sockaddr_in& sender, int localPort) {
    std::lock_guard<std::mutex> guard(g_lock);
    return FindPortLocked(sender, localPort);
}

int UdpRead(UdpDevice& device, uint8_t* buffer, int maximum) {
    if (buffer == nullptr || maximum <= 0) return 0;
    // Held bytes are served without the pump and the shared lock; only a read they do not cover
    // pumps the sockets and empties the ring into the device.
    return device.received.Read(buffer, maximum, [&device](uint8_t* into, int capacity) {
        UdpReceivePump();
        if (!ValidPort(device.portNumber)) return 0;
        std::lock_guard<std::mutex> guard(g_lock);
        UdpPortSlot& slot = g_slots[device.portNumber];
        if (!slot.ring) return 0;
        int count = 0;
        while (slot.readPosition != slot.writePosition && count < capacity) {
            into[count++] = slot.ring[slot.readPosition];
            slot.readPosition = static_cast<uint16_t>((slot.readPosition + 1) % kUdpRingBytes);
        }
        return count;
    });
}

int UdpWrite(UdpDevice& device, const uint8_t* data, int length) {
    if (!ValidPort(device.portNumber) || length < 0 || (length > 0 && data == nullptr)) return 0;
    int fd;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        int index = g_slots[device.portNumber].socketIndex;
        if (index < 0 || index >= static_cast<int>(g_sockets.size())) return 0;
        fd = g_sockets[static_cast<size_t>(index)].socket;
    }
    // A peer that did not resolve has no address; sent to 0.0.0.0 Linux would deliver the request
    // to this machine's own port instead of failing as the panel's stack did.
    if (fd < 0 || device.peer.sin_addr.s_addr == htonl(INADDR_ANY)) return 0;
    ssize_t n = ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&device.peer), sizeof device.peer);
    if (n != length) return 0;
    for (int i = 0; i < length; ++i) DisplaySendCode(device.portNumber, data[i]);
    return 1;
}

int UdpClear(UdpDevice& device) {
    device.received.Drop();
    UdpReceivePump();
    if (!ValidPort(device.portNumber)) return 1;
    std::lock_guard<std::mutex> guard(g_lock);
    UdpPortSlot& slot = g_slots[device.portNumber];
    slot.writePosition = slot.readPosition;
    return 1;
}

int UdpClose(UdpDevice& device) {
    device.received.Drop();
    if (!ValidPort(device.portNumber)) return 1;
    std::lock_guard<std::mutex> guard(g_lock);
    UdpPortSlot& slot = g_slots[device.portNumber];
    slot.ring.reset();
    ReleaseSocketLocked(slot.socketIndex);
    slot.socketIndex = -1;
    return 1;
}

int UdpSocketIndexOfPort(int port) {
    if (!ValidPort(port)) return -1;
    std::lock_guard<std::mutex> guard(g_lock);
    return g_slots[port].socketIndex;
}

int UdpSocketUsers(int index) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (index < 0 || index >= static_cast<int>(g_sockets.size())) return 0;
    const UdpSharedSocket& entry = g_sockets[static_cast<size_t>(index)];
    return entry.socket >= 0 ? entry.users : 0;
}
