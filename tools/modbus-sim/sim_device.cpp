#include "tools/modbus-sim/sim_device.h"

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace vlsim {

namespace {

constexpr int kMaxRegisters = 10000;
constexpr int kMaxCoils = 10000;

// The MBAP header: transaction (2), protocol (2), length (2) of what follows it, unit (1).
constexpr size_t kMbapBytes = 7;
// The length field counts the unit and the PDU: 1 + at most 253.
constexpr int kLeastMbapLength = 2;
constexpr int kMostMbapLength = 254;

// The PDU length a request of this function must have, from what has arrived of it; -1 when the
// function's length is not known here (libmodbus answers such a function as illegal).
int ExpectedPduLength(const uint8_t* pdu, size_t length) {
    switch (pdu[0]) {
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: return 5;
        case 0x0F:
        case 0x10: return length >= 6 ? 6 + pdu[5] : 6;
        case 0x16: return 7;
        case 0x17: return length >= 10 ? 10 + pdu[9] : 10;
        case 0x07: case 0x0B: case 0x0C: case 0x11: return 1;
        default: return -1;
    }
}

bool ParseInt(const char* text, int low, int high, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

SimDevice::SimDevice(const SimOptions& options) : options_(options) {}

SimDevice::~SimDevice() {
    if (listenSocket_ >= 0) ::close(listenSocket_);
    if (map_) modbus_mapping_free(map_);
    if (ctx_) modbus_free(ctx_);
}

bool SimDevice::Listen(std::string& error) {
    ctx_ = modbus_new_tcp(options_.listenAddress.c_str(), options_.port);
    if (!ctx_) {
        error = std::string("cannot create the Modbus context: ") + modbus_strerror(errno);
        return false;
    }
    map_ = modbus_mapping_new(options_.coils, options_.coils, options_.registers, options_.registers);
    if (!map_) {
        error = std::string("cannot allocate the register map: ") + modbus_strerror(errno);
        return false;
    }
    listenSocket_ = modbus_tcp_listen(ctx_, 8);
    if (listenSocket_ < 0) {
        error = "cannot listen on " + options_.listenAddress + ":" + std::to_string(options_.port) + ": " +
                modbus_strerror(errno);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        port_ = ntohs(bound.sin_port);
    }
    Update();
    return true;
}

void SimDevice::Update() {
    std::lock_guard lock(mutex_);
    if (!map_ || !options_.moving) return;
    ++steps_;
    seconds_ += static_cast<uint32_t>(options_.periodMs >= 1000 ? options_.periodMs / 1000 : 1);
    auto setHolding = [this](int a, uint16_t v) {
        if (a < map_->nb_registers) map_->tab_registers[a] = v;
    };
    setHolding(0, static_cast<uint16_t>(seconds_));
    uint32_t phase = steps_ % 200;
    setHolding(1, static_cast<uint16_t>(phase <= 100 ? phase : 200 - phase));
    float temperature = 20.0f + 5.0f * static_cast<float>(std::sin(steps_ * 0.1));
    uint32_t bits;
    std::memcpy(&bits, &temperature, sizeof bits);
    setHolding(2, static_cast<uint16_t>(bits >> 16));
    setHolding(3, static_cast<uint16_t>(bits));
    setHolding(4, static_cast<uint16_t>(seconds_ >> 16));
    setHolding(5, static_cast<uint16_t>(seconds_));
    for (int a = 0; a < 10 && a < map_->nb_input_registers; ++a) {
        random_ = random_ * 1103515245u + 12345u;
        int step = static_cast<int>((random_ >> 16) % 21) - 10;
        int v = map_->tab_input_registers[a] + step;
        map_->tab_input_registers[a] = static_cast<uint16_t>(v < 0 ? 0 : v > 1000 ? 1000 : v);
    }
    if (map_->nb_bits > 0) map_->tab_bits[0] = map_->tab_bits[0] ? 0 : 1;
    for (int a = 0; a < 8 && a < map_->nb_input_bits; ++a) map_->tab_input_bits[a] = (seconds_ >> a) & 1u;
}

void SimDevice::Trace(const uint8_t* adu, size_t length) {
    if (options_.traceFile.empty()) return;
    std::string line;
    char pair[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", adu[i]);
        line += pair;
    }
    line += '\n';
    if (FILE* f = std::fopen(options_.traceFile.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fclose(f);
    }
}

void SimDevice::Serve(int client, const uint8_t* adu, size_t length) {
    Trace(adu, length);
    // Another protocol on the port: not a Modbus request, dropped as a device does.
    if (adu[2] != 0 || adu[3] != 0) return;
    const uint8_t* pdu = adu + kMbapBytes;
    const size_t pduLength = length - kMbapBytes;
    modbus_set_socket(ctx_, client);
    std::lock_guard lock(mutex_);
    const int expected = ExpectedPduLength(pdu, pduLength);
    if (expected >= 0 && static_cast<size_t>(expected) != pduLength) {
        // A request whose length does not match its function (06h with two registers) is
        // answered with "illegal data value"; its bytes are not taken as a part of the next one.
        modbus_reply_exception(ctx_, adu, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        return;
    }
    modbus_reply(ctx_, adu, static_cast<int>(length), map_);
}

bool SimDevice::TakeRequests(int client, std::vector<uint8_t>& pending) {
    // Each request is framed by its own MBAP length field, as a device frames them: whatever
    // its function, the next request starts right behind it.
    while (pending.size() >= kMbapBytes) {
        const int field = pending[4] << 8 | pending[5];
        if (field < kLeastMbapLength || field > kMostMbapLength) return false;  // no frame to resume from
        const size_t total = 6 + static_cast<size_t>(field);
        if (pending.size() < total) break;
        Serve(client, pending.data(), total);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(total));
    }
    return true;
}

void SimDevice::Run(const std::atomic<bool>& stop) {
    std::map<int, std::vector<uint8_t>> clients;  // socket, bytes of its request not yet complete
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.periodMs);
    uint8_t chunk[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop.load()) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listenSocket_, &readable);
        int highest = listenSocket_;
        for (const auto& [c, pending] : clients) {
            FD_SET(c, &readable);
            if (c > highest) highest = c;
        }
        timeval wait{0, 50000};
        int ready = select(highest + 1, &readable, nullptr, nullptr, &wait);
        if (ready > 0 && FD_ISSET(listenSocket_, &readable)) {
            int c = accept(listenSocket_, nullptr, nullptr);
            if (c >= 0) {
                if (c < FD_SETSIZE) {
                    clients[c];
                } else {
                    ::close(c);
                }
            }
        }
        if (ready > 0) {
            for (auto it = clients.begin(); it != clients.end();) {
                const int c = it->first;
                if (!FD_ISSET(c, &readable)) {
                    ++it;
                    continue;
                }
                const ssize_t got = ::recv(c, chunk, sizeof chunk, MSG_DONTWAIT);
                bool keep = got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
                if (got > 0) {
                    it->second.insert(it->second.end(), chunk, chunk + got);
                    keep = TakeRequests(c, it->second);
                }
                if (keep) {
                    ++it;
                } else {
                    ::close(c);
                    it = clients.erase(it);
                }
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= next) {
            Update();
            next = now + std::chrono::milliseconds(options_.periodMs);
        }
    }
    for (const auto& [c, pending] : clients) ::close(c);
}

uint16_t SimDevice::HoldingRegister(int address) {
    std::lock_guard lock(mutex_);
    return (map_ && address >= 0 && address < map_->nb_registers) ? map_->tab_registers[address] : 0;
}

uint8_t SimDevice::Coil(int address) {
    std::lock_guard lock(mutex_);
    return (map_ && address >= 0 && address < map_->nb_bits) ? map_->tab_bits[address] : 0;
}

bool ParseSimArguments(int argc, char** argv, SimOptions& out, std::string& message) {
    static const char kUsage[] =
        "usage: vl-modbus-sim [--listen ADDRESS] [--port N] [--registers N] [--coils N]\n"
        "                     [--period MS] [--static] [--trace FILE]\n"
        "A Modbus TCP device whose values move:\n"
        "  holding 0 seconds, 1 triangle 0..100, 2-3 float temperature (high word first),\n"
        "  4-5 seconds as 32 bits (high word first), 6+ kept as written;\n"
        "  input 0-9 random walks 0..1000; coil 0 blinks, coils 1+ kept as written;\n"
        "  discrete inputs 0-7 the seconds' low bits.\n"
        "--trace appends each request's bytes to FILE, one line of hexadecimal pairs each.\n"
        "Defaults: --listen 127.0.0.1 --port 1502 --registers 100 --coils 16 --period 1000\n";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (a == "--help" || a == "-h") {
            message = kUsage;
            return false;
        } else if (a == "--static") {
            out.moving = false;
            continue;
        } else if (a == "--listen" && value) {
            out.listenAddress = value;
        } else if (a == "--trace" && value && *value) {
            out.traceFile = value;
        } else if (a == "--port") {
            ok = ParseInt(value, 0, 65535, out.port);
        } else if (a == "--registers") {
            ok = ParseInt(value, 6, kMaxRegisters, out.registers);
        } else if (a == "--coils") {
            ok = ParseInt(value, 1, kMaxCoils, out.coils);
        } else if (a == "--period") {
            ok = ParseInt(value, 10, 3600000, out.periodMs);
        } else {
            ok = false;
        }
        if (!ok) {
            message = "bad argument: " + a + (value ? std::string(" ") + value : std::string()) + "\n" + kUsage;
            return false;
        }
        ++i;
    }
    return true;
}

}  // namespace vlsim
