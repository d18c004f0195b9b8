#include "scanner/devices/read_ahead.h"

#include <sys/socket.h>
#include <unistd.h>

int ReceiveFromSocketNow(int socket, uint8_t* into, int capacity) {
    if (socket < 0 || capacity <= 0) return 0;
    ssize_t n = ::recv(socket, into, static_cast<size_t>(capacity), MSG_DONTWAIT);
    return n > 0 ? static_cast<int>(n) : 0;
}

int ReadFromLineNow(int fd, uint8_t* into, int capacity) {
    if (fd < 0 || capacity <= 0) return 0;
    ssize_t n = ::read(fd, into, static_cast<size_t>(capacity));
    return n > 0 ? static_cast<int>(n) : 0;
}
