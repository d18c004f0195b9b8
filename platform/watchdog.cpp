/*
 * Sends each state text as one datagram on a socket opened and closed within the call, reading the
 * environment anew every time.
 */
#include "platform/watchdog.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

bool ServiceWatchdogPresent() {
    const char* path = std::getenv("NOTIFY_SOCKET");
    return path && *path;
}

bool ServiceNotify(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || !*path) return false;
    const size_t len = std::strlen(path);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A name that fills sun_path is refused too, so a path keeps the terminating zero that addr{}
    // provides.
    if (len >= sizeof addr.sun_path) return false;
    if (path[0] != '/' && path[0] != '@') return false;
    std::memcpy(addr.sun_path, path, len);
    if (path[0] == '@') addr.sun_path[0] = '\0';  // abstract name: no trailing zero counted
    // "/run/n" counts 7 bytes, its zero included; "@n" counts 2, as every counted byte belongs to
    // an abstract name.
    const socklen_t addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len +
                                                     (path[0] == '@' ? 0 : 1));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&addr), addrLen);
    close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

bool WatchdogKick() { return ServiceNotify("WATCHDOG=1"); }

}  // namespace plat
