#pragma once
// A Modbus device that no one here wrote: libmodbus serving a register map on its own thread,
// over loopback TCP (an ephemeral port) or over a pseudo-terminal pair for RTU. The Modbus
// drivers are tested against it besides their frame tables.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace vl::modbustest {

class LibmodbusServer {
public:
    // 1000 coils, discrete inputs, holding and input registers each.
    static std::unique_ptr<LibmodbusServer> Tcp();
    // RTU answering as unit `unit` on the slave side of a new pseudo-terminal; the master side is
    // the device end for the driver (MasterFd, non-blocking, owned by the server).
    static std::unique_ptr<LibmodbusServer> Rtu(int unit);
    ~LibmodbusServer();
    LibmodbusServer(const LibmodbusServer&) = delete;
    LibmodbusServer& operator=(const LibmodbusServer&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    int Port() const { return port_; }
    int MasterFd() const { return masterFd_; }

    void SetHolding(int address, uint16_t value);
    uint16_t Holding(int address);
    void SetInput(int address, uint16_t value);
    void SetCoil(int address, bool on);
    bool Coil(int address);
    void SetDiscrete(int address, bool on);
    // Requests answered so far.
    int Requests() const { return requests_.load(); }

private:
    LibmodbusServer() = default;
    void ServeTcp();
    void ServeRtu();

    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listenSocket_ = -1;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    int port_ = 0;
    bool ok_ = false;
    std::string error_;
    std::mutex mutex_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// A non-blocking TCP connection to 127.0.0.1:port; -1 when it cannot connect.
int ConnectLoopback(int port);

}  // namespace vl::modbustest
