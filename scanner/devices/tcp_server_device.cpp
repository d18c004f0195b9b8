/*
 * Runs a one-client TCP server by polling: each read or write first goes through TcpServerPoll,
 * which ages the idle counter, accepts a waiting connection and notices a client that has left.
 * The listening socket and the client socket take turns: an accept closes the listener, and losing
 * the client, by its own close, a failed send or the idle limit, opens it again. Received bytes
 * pass through the read-ahead buffer and, while the secure channel is in force, through the
 * channel before the caller gets them.
 */
#include "scanner/devices/tcp_server_device.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/comma_block_string.h"
#include "platform/clock.h"
#include "scanner/devices/secure_channel_link.h"
#include "scanner/devices/socket_support.h"
#include "scanner/host/code_capture.h"

namespace {

// The zero timeout makes this a pure check. A failed poll, an interrupted one included, counts as
// no event, and the next call looks again.
short PendingEvents(int fd, short events) {
    pollfd p{fd, events, 0};
    if (::poll(&p, 1, 0) <= 0) return 0;
    return p.revents;
}

}  // namespace

int TcpServerOpen(TcpServerDevice& device, CommaBlockString& fields) {
    device.clientSocket = -1;
    device.clientConnected = 0;
    if (!ReadPortNumberField(fields, "TCP-Server", device.listenPort)) return 0;
    fields.GetInt(device.idleLimit);
    // A limit of 0 left in place would be reached at the first change of second and close
    // everything.
    if (device.idleLimit <= 0) device.idleLimit = kDefaultIdleLimitSeconds;
    device.idleCounter = 0;
    return TcpServerListen(device);
}

int TcpServerListen(TcpServerDevice& device) {
    // Overwrites the descriptor, so the old listener must be closed by now. It stays -1 on each
    // failure path, and the poll then has nothing to accept from.
    device.listenSocket = -1;
    int fd = CreateTcpSocket();
    if (fd < 0) {
        ReportSocketError("socket() error", WsaErrorCode(errno));
        return 0;
    }
    // Without it the port cannot be bound again while the last client's connection is in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(device.listenPort);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Taken before close and the formatting, either of which may change errno.
        int code = WsaErrorCode(errno);
        ::close(fd);
        char text[64];
        std::snprintf(text, sizeof text, "bind() error - tcp_port:%d", device.listenPort);
        ReportSocketError(text, code);
        return 0;
    }
    if (::listen(fd, 1) != 0) {
        int code = WsaErrorCode(errno);
        ::close(fd);
        ReportSocketError("listen() error", code);
        return 0;
    }
    // Accept only runs when poll saw a connection, but one that is reset in between must not
    // block the port thread.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    device.listenSocket = fd;
    return 1;
}

int TcpServerPoll(TcpServerDevice& device) {
    // Counts changes of the clock's second between polls, not elapsed time: after a poll at second
    // 10, polls at 10, 11 and 15 add 0, 1 and 1.
    uint8_t second = static_cast<uint8_t>(plat::GetLocalTime().second);
    if (second != device.lastSecond) {
        device.lastSecond = second;
        // This runs without a client too, so a listener that could not be opened is tried again
        // after each idle limit.
        if (++device.idleCounter >= device.idleLimit) {
            device.idleCounter = 0;
            TcpServerCloseAll(device);
            TcpServerListen(device);
            return 0;
        }
    }
    if (device.listenSocket >= 0 && (PendingEvents(device.listenSocket, POLLIN) & POLLIN)) TcpServerAccept(device);
    if (!device.clientConnected) return 0;
    // A reply sent just before the close is still read before the close is taken: the bytes held
    // here, and with the secure channel the plaintext it has already deciphered from them, which
    // a protocol reading a byte at a time takes over several reads.
    const int unread = device.received.Held() + ChannelUnread(device.channel);
    if (StreamPeerGone(device.clientSocket, unread)) TcpServerClientClosed(device);
    // Still 1 on the call that takes the client's close, so the read and the write test the client
    // again for themselves.
    return 1;
}

void TcpServerAccept(TcpServerDevice& device) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so the client
    // socket starts out blocking.
    int fd = ::accept4(device.listenSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) return;
    device.clientSocket = fd;
    device.clientConnected = 1;
    std::snprintf(device.clientAddress, sizeof device.clientAddress, "%s", DottedText(peer).c_str());
    TcpServerCloseListener(device);
    // A client that arrives just before the idle limit would otherwise be dropped at once.
    device.idleCounter = 0;
    char text[64];
    std::snprintf(text, sizeof text, "Client Connected. (IP=%s)", device.clientAddress);
    DisplaySendText(device.portNumber, text);
    DisplaySendCodeNextLine(device.portNumber);
}

void TcpServerClientClosed(TcpServerDevice& device) {
    if (device.clientSocket >= 0) ::close(device.clientSocket);
    // Otherwise the next client's first read would begin with this one's leftover bytes.
    device.received.Drop();
    device.clientSocket = -1;
    device.clientConnected = 0;
    DisplaySendText(device.portNumber, "Client Closed.");
    DisplaySendCodeNextLine(device.portNumber);
    TcpServerListen(device);
}

void TcpServerCloseListener(TcpServerDevice& device) {
    if (device.listenSocket < 0) return;
    ::shutdown(device.listenSocket, SHUT_RD);
    ::close(device.listenSocket);
    device.listenSocket = -1;
}

// Leaves no listener behind; a caller that keeps the device in use calls TcpServerListen next.
int TcpServerCloseAll(TcpServerDevice& device) {
    TcpServerCloseListener(device);
    device.received.Drop();
    if (device.clientSocket >= 0) {
        device.clientConnected = 0;
        ShutdownAndClose(device.clientSocket);
    }
    device.clientConnected = 0;
    return 1;
}

int TcpServerRead(TcpServerDevice& device, uint8_t* buffer, int maximum) {
    if (!TcpServerPoll(device)) return 0;
    if (maximum <= 0 || buffer == nullptr || device.clientSocket < 0) return 0;
    const int socket = device.clientSocket;
    auto receive = [socket](uint8_t* into, int capacity) { return ReceiveFromSocketNow(socket, into, capacity); };
    if (!ChannelInForce(device.channel)) {
        int n = device.received.Read(buffer, maximum, receive);
        if (n <= 0) return 0;
        for (int i = 0; i < n; ++i) DisplayRecvCode(device.portNumber, buffer[i]);
        device.idleCounter = 0;
        return n;
    }
    // Plaintext left from an earlier call is handed out first, and the socket is read only when
    // there is none.
    int count = ChannelRead(device.channel, buffer, maximum);
    if (count > 0) return count;
    int got = device.received.TakeAll(receive, [&device](uint8_t byte) {
        DisplayRecvCode(device.portNumber, byte);
        ChannelReceiveByte(device.channel, byte);
    });
    if (got <= 0) return 0;
    DisplayRecvCodeNextLine(device.portNumber);
    // Bytes from the socket count as activity even if they yield no plaintext in this call.
    device.idleCounter = 0;
    return ChannelRead(device.channel, buffer, maximum);
}

int TcpServerWrite(TcpServerDevice& device, const uint8_t* data, int length) {
    // With no client nothing is sent, and the protocol is told so.
    if (!TcpServerPoll(device) || !device.clientConnected) return 0;
    const uint8_t* bytes = nullptr;
    int count = 0;
    if (!ChannelWireBytes(device.channel, data, length, bytes, count)) return 0;
    // A failed send ends the connection, and nothing of the message is shown as sent.
    if (SendAll(device.clientSocket, bytes, count) != 0) {
        TcpServerCloseAll(device);
        TcpServerListen(device);
        return 0;
    }
    // Sending does not restart the idle counter: a client that only receives is still dropped at
    // the limit.
    for (int i = 0; i < count; ++i) DisplaySendCode(device.portNumber, bytes[i]);
    return 1;
}

int TcpServerClear(TcpServerDevice& device) {
    // Both places are emptied, the bytes read ahead and those still in the socket; either could
    // pass for the next reply.
    device.received.Drop();
    if (device.clientConnected && device.clientSocket >= 0) DrainWaiting(device.clientSocket);
    return 1;
}
