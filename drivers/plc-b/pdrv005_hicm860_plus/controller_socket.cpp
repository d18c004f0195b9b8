#include "drivers/plc-b/pdrv005_hicm860_plus/controller_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace hicm {

bool ControllerSocket::Open(uint16_t localPort, int sendBuffer) {
    Close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(localPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return false;
    }
    if (sendBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    fd_ = fd;
    return true;
}

void ControllerSocket::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool ControllerSocket::SendTo(uint32_t address, uint16_t port, const uint8_t* data, int32_t length) {
    if (fd_ < 0 || length < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    const ssize_t sent = ::sendto(fd_, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == length;
}

bool ControllerSocket::Readable() {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

int32_t ControllerSocket::ReceiveFrom(uint8_t* into, int32_t room, uint32_t& from) {
    if (fd_ < 0 || room < 0) return -1;
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const ssize_t got = ::recvfrom(fd_, into, static_cast<size_t>(room), 0, reinterpret_cast<sockaddr*>(&sender), &size);
    if (got < 0) return -1;
    from = ntohl(sender.sin_addr.s_addr);
    return static_cast<int32_t>(got);
}

}  // namespace hicm
