#include "scanner/devices/tcp_client_device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/comma_block_string.h"
#include "platform/clock.h"
#include "scanner/devices/secure_channel_link.h"
#include "scanner/devices/socket_support.h"
#include "scanner/host/code_capture.h"
#include "scanner/host/last_message.h"

namespace {

constexpr int kReceiveBufferBytes = 60000;

int CurrentPort(const TcpClientDevice& device) { return device.ports[device.currentIndex]; }

void ReportSocketCreateFailure() { ReportSocketError("socket() error", WsaErrorCode(errno)); }

}  // namespace

int TcpClientOpen(TcpClientDevice& device, CommaBlockString& fields) {
    device.socket = -1;
    device.connected = 0;
    fields.GetToken(device.host, sizeof device.host);
    device.currentIndex = 0;
    device.failureCount = 0;
    // Any slot may be dialled after a loss, so one number past the port range refuses the whole
    // device: nothing connects until the text is mended.
    for (uint16_t& port : device.ports) {
        if (!ReadPortNumberField(fields, "TCP/IP", port)) return 0;
    }

    device.socket = CreateTcpSocket();
    if (device.socket < 0) {
        ReportSocketCreateFailure();
        return 0;
    }
    device.connectTime = GetLocalSystemTime();
    sockaddr_in peer{};
    if (!ResolvePeerAddress(device.host, static_cast<uint16_t>(CurrentPort(device)), peer, SocketTable::kTcp)) {
        ::close(device.socket);
        device.socket = -1;
        return 0;
    }
    int code = ConnectPeer(device.socket, peer);
    if (code != 0) {
        char text[160];
        std::snprintf(text, sizeof text, "connect() error - Host(%s),Port(%d)", device.host, CurrentPort(device));
        ReportSocketError(text, code);
        device.connected = 0;
        return 1;
    }
    device.connectTime = GetLocalSystemTime();
    device.connected = 1;
    int size = kReceiveBufferBytes;
    ::setsockopt(device.socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return 1;
}

int TcpClientEnsureConnected(TcpClientDevice& device) {
    if (device.socket < 0) return 0;
    if (!device.connected) {
        uint8_t second = static_cast<uint8_t>(plat::GetLocalTime().second);
        if (second != device.lastSecond) {
            device.lastSecond = second;
            ++device.failureCount;
        }
    }
    if (device.failureCount < 2) return 1;

    // Move on to the next port slot that holds a number (back to the same one when it is alone).
    const int start = device.currentIndex;
    do {
        device.currentIndex = (device.currentIndex + 1) % kTcpClientPortSlots;
    } while (device.ports[device.currentIndex] == 0 && device.currentIndex != start);
    device.failureCount = 0;
    ::close(device.socket);
    device.received.Drop();
    device.connected = 0;
    device.socket = CreateTcpSocket();
    if (device.socket < 0) {
        ReportSocketCreateFailure();
        return 0;
    }
    sockaddr_in peer{};
    if (!ResolvePeerAddress(device.host, static_cast<uint16_t>(CurrentPort(device)), peer, SocketTable::kTcp)) return 0;
    int code = ConnectPeer(device.socket, peer);
    if (code != 0) {
        char text[200];
        std::snprintf(text, sizeof text, "Tcp/ip connect() error - ErrorCode(%d) IP:%s, Port:%d", code, device.host,
                      CurrentPort(device));
        MessageDisplay(text);
        return 0;
    }
    device.connectTime = GetLocalSystemTime();
    device.connected = 1;
    return 1;
}

int TcpClientRead(TcpClientDevice& device, uint8_t* buffer, int maximum) {
    if (!TcpClientEnsureConnected(device)) return 0;
    if (maximum <= 0 || buffer == nullptr) return 0;
    auto receive = [&device](uint8_t* into, int capacity) { return ReceiveFromSocketNow(device.socket, into, capacity); };
    if (!ChannelInForce(device.channel)) {
        int n = device.received.Read(buffer, maximum, receive);
        for (int i = 0; i < n; ++i) DisplayRecvCode(device.portNumber, buffer[i]);
        return n;
    }
    int count = ChannelRead(device.channel, buffer, maximum);
    if (count > 0) return count;
    int got = device.received.TakeAll(receive, [&device](uint8_t byte) {
        DisplayRecvCode(device.portNumber, byte);
        ChannelReceiveByte(device.channel, byte);
    });
    if (got <= 0) return 0;
    DisplayRecvCodeNextLine(device.portNumber);
    return ChannelRead(device.channel, buffer, maximum);
}

int TcpClientWrite(TcpClientDevice& device, const uint8_t* data, int length) {
    // Nothing can be sent without a connection: say so, so the protocol does not wait for a reply.
    if (!TcpClientEnsureConnected(device) || !device.connected) return 0;
    const uint8_t* bytes = nullptr;
    int count = 0;
    if (!ChannelWireBytes(device.channel, data, length, bytes, count)) return 0;
    int code = SendAll(device.socket, bytes, count);
    if (code != 0) {
        ++device.failureCount;
        char text[200];
        std::snprintf(text, sizeof text, "TCP/IP send() error - ErrorCode(%d) IP:%s, Port:%d", code, device.host,
                      CurrentPort(device));
        MessageDisplay(text);
        return 0;
    }
    device.failureCount = 0;
    for (int i = 0; i < count; ++i) DisplaySendCode(device.portNumber, bytes[i]);
    return 1;
}

int TcpClientClear(TcpClientDevice& device) {
    device.received.Drop();
    if (device.connected && device.socket >= 0) DrainWaiting(device.socket);
    return 1;
}

int TcpClientClose(TcpClientDevice& device) {
    device.received.Drop();
    if (device.socket >= 0) {
        device.connected = 0;
        ShutdownAndClose(device.socket);
    }
    return 1;
}

int TcpClientGetInfo(TcpClientDevice& device, int infoType, char* out) {
    if (out == nullptr) return 0;
    switch (infoType) {
    case 1:
        out[0] = static_cast<char>(device.connected ? 1 : 0);
        return 1;
    case 2: {
        const SYSTEMTIME& t = device.connectTime;
        const uint8_t bytes[9] = {static_cast<uint8_t>(t.year & 0xFF), static_cast<uint8_t>(t.year >> 8),
                                  static_cast<uint8_t>(t.month), static_cast<uint8_t>(t.day),
                                  static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute),
                                  static_cast<uint8_t>(t.second), static_cast<uint8_t>(t.milliseconds & 0xFF),
                                  static_cast<uint8_t>(t.milliseconds >> 8)};
        for (int i = 0; i < 9; ++i) out[i] = static_cast<char>(bytes[i]);
        return 9;
    }
    default: return 0;
    }
}
