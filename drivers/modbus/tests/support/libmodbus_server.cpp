#include "drivers/modbus/tests/support/libmodbus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace vl::modbustest {

namespace {
constexpr int kMapSize = 1000;

bool WaitReadable(int fd, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval wait{0, ms * 1000};
    return select(fd + 1, &set, nullptr, nullptr, &wait) > 0;
}
}  // namespace

std::unique_ptr<LibmodbusServer> LibmodbusServer::Tcp() {
    std::unique_ptr<LibmodbusServer> s(new LibmodbusServer);
    s->ctx_ = modbus_new_tcp("127.0.0.1", 0);
    s->map_ = modbus_mapping_new(kMapSize, kMapSize, kMapSize, kMapSize);
    if (!s->ctx_ || !s->map_) {
        s->error_ = "libmodbus context";
        return s;
    }
    s->listenSocket_ = modbus_tcp_listen(s->ctx_, 4);
    if (s->listenSocket_ < 0) {
        s->error_ = std::string("listen: ") + modbus_strerror(errno);
        return s;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(s->listenSocket_, reinterpret_cast<sockaddr*>(&bound), &length);
    s->port_ = ntohs(bound.sin_port);
    s->ok_ = true;
    s->thread_ = std::thread([p = s.get()] { p->ServeTcp(); });
    return s;
}

std::unique_ptr<LibmodbusServer> LibmodbusServer::Rtu(int unit) {
    std::unique_ptr<LibmodbusServer> s(new LibmodbusServer);
    char name[128] = {};
    if (openpty(&s->masterFd_, &s->slaveFd_, name, nullptr, nullptr) != 0) {
        s->error_ = std::string("openpty: ") + std::strerror(errno);
        return s;
    }
    termios raw{};
    tcgetattr(s->masterFd_, &raw);
    cfmakeraw(&raw);
    tcsetattr(s->masterFd_, TCSANOW, &raw);
    fcntl(s->masterFd_, F_SETFL, fcntl(s->masterFd_, F_GETFL) | O_NONBLOCK);
    // libmodbus opens the slave side by name and sets its own line settings (raw, 8N1).
    s->ctx_ = modbus_new_rtu(name, 115200, 'N', 8, 1);
    s->map_ = modbus_mapping_new(kMapSize, kMapSize, kMapSize, kMapSize);
    if (getenv("VL_MODBUS_DEBUG") && s->ctx_) modbus_set_debug(s->ctx_, 1);
    if (!s->ctx_ || !s->map_ || modbus_set_slave(s->ctx_, unit) != 0 || modbus_connect(s->ctx_) != 0) {
        s->error_ = std::string("libmodbus rtu: ") + modbus_strerror(errno);
        return s;
    }
    s->ok_ = true;
    s->thread_ = std::thread([p = s.get()] { p->ServeRtu(); });
    return s;
}

LibmodbusServer::~LibmodbusServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenSocket_ >= 0) ::close(listenSocket_);
    if (ctx_) {
        modbus_close(ctx_);
        modbus_free(ctx_);
    }
    if (map_) modbus_mapping_free(map_);
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (masterFd_ >= 0) ::close(masterFd_);
}

void LibmodbusServer::ServeTcp() {
    std::set<int> clients;
    std::vector<uint8_t> query(MODBUS_TCP_MAX_ADU_LENGTH);
    while (!stop_) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listenSocket_, &readable);
        int highest = listenSocket_;
        for (int c : clients) {
            FD_SET(c, &readable);
            if (c > highest) highest = c;
        }
        timeval wait{0, 20000};
        if (select(highest + 1, &readable, nullptr, nullptr, &wait) <= 0) continue;
        if (FD_ISSET(listenSocket_, &readable)) {
            int c = accept(listenSocket_, nullptr, nullptr);
            if (c >= 0) clients.insert(c);
        }
        for (auto it = clients.begin(); it != clients.end();) {
            if (!FD_ISSET(*it, &readable)) {
                ++it;
                continue;
            }
            modbus_set_socket(ctx_, *it);
            int length = modbus_receive(ctx_, query.data());
            if (length == -1) {
                ::close(*it);
                it = clients.erase(it);
                continue;
            }
            if (length > 0) {
                std::lock_guard lock(mutex_);
                modbus_reply(ctx_, query.data(), length, map_);
                ++requests_;
            }
            ++it;
        }
    }
    for (int c : clients) ::close(c);
    modbus_set_socket(ctx_, -1);
}

void LibmodbusServer::ServeRtu() {
    std::vector<uint8_t> query(MODBUS_RTU_MAX_ADU_LENGTH);
    int fd = modbus_get_socket(ctx_);
    while (!stop_) {
        if (!WaitReadable(fd, 20)) continue;
        int length = modbus_receive(ctx_, query.data());
        if (length > 0) {
            std::lock_guard lock(mutex_);
            modbus_reply(ctx_, query.data(), length, map_);
            ++requests_;
        } else if (length == -1) {
            modbus_flush(ctx_);  // a broken frame: start over with the next one
        }
    }
}

void LibmodbusServer::SetHolding(int a, uint16_t v) {
    std::lock_guard lock(mutex_);
    if (a >= 0 && a < kMapSize) map_->tab_registers[a] = v;
}
uint16_t LibmodbusServer::Holding(int a) {
    std::lock_guard lock(mutex_);
    return (a >= 0 && a < kMapSize) ? map_->tab_registers[a] : 0;
}
void LibmodbusServer::SetInput(int a, uint16_t v) {
    std::lock_guard lock(mutex_);
    if (a >= 0 && a < kMapSize) map_->tab_input_registers[a] = v;
}
void LibmodbusServer::SetCoil(int a, bool on) {
    std::lock_guard lock(mutex_);
    if (a >= 0 && a < kMapSize) map_->tab_bits[a] = on ? 1 : 0;
}
bool LibmodbusServer::Coil(int a) {
    std::lock_guard lock(mutex_);
    return a >= 0 && a < kMapSize && map_->tab_bits[a] != 0;
}
void LibmodbusServer::SetDiscrete(int a, bool on) {
    std::lock_guard lock(mutex_);
    if (a >= 0 && a < kMapSize) map_->tab_input_bits[a] = on ? 1 : 0;
}

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

}  // namespace vl::modbustest
