#pragma once
// A Modbus TCP device on libmodbus whose values move: what vl-modbus-sim serves, kept apart from
// main() so a test can run it in a thread.
//
// Map (addresses from 0; unit id ignored, as a TCP gateway device would):
//   holding register 0      seconds counter (+1 per second of updates)
//   holding register 1      triangle wave 0..100..0, one step per update
//   holding registers 2-3   temperature as an IEEE float, high word first (20.0 +/- 5.0)
//   holding registers 4-5   the seconds counter as a 32-bit number, high word first
//   holding registers 6+    left to clients: what they write stays
//   input registers 0-9     slow random walks 0..1000
//   coil 0                  toggles on every update; coils 1+ left to clients
//   discrete inputs 0-7     the low eight bits of the seconds counter
//
// Requests are framed by their MBAP length field, as a device frames them: a request whose length
// does not fit its function (06h with two registers) is answered with exception 03h (illegal data
// value) and the next one is read from its own header; a header whose length field no request can
// have ends the connection.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

typedef struct _modbus modbus_t;
typedef struct _modbus_mapping_t modbus_mapping_t;

namespace vlsim {

struct SimOptions {
    std::string listenAddress = "127.0.0.1";
    int port = 1502;           // 0: any free port (read it back with Port())
    int registers = 100;       // holding and input registers
    int coils = 16;            // coils and discrete inputs
    int periodMs = 1000;       // value update period
    bool moving = true;        // false: values stay as clients write them
    std::string traceFile;     // set: each request's bytes appended as one line of hexadecimal pairs
};

class SimDevice {
public:
    explicit SimDevice(const SimOptions& options);
    ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    // Binds and listens; false with a reason when it cannot.
    bool Listen(std::string& error);
    int Port() const { return port_; }
    // Serves clients and updates the values until stop is set (checked every 50 ms at most).
    void Run(const std::atomic<bool>& stop);
    // One value update (Run calls it every period).
    void Update();

    // Thread-safe reads of the map, for tests.
    uint16_t HoldingRegister(int address);
    uint8_t Coil(int address);

private:
    // Serves the complete requests at the front of a client's pending bytes; false when its
    // stream holds a header no request can have (the connection is then closed).
    bool TakeRequests(int client, std::vector<uint8_t>& pending);
    void Serve(int client, const uint8_t* adu, size_t length);
    void Trace(const uint8_t* adu, size_t length);

    SimOptions options_;
    modbus_t* ctx_ = nullptr;
    modbus_mapping_t* map_ = nullptr;
    int listenSocket_ = -1;
    int port_ = 0;
    uint32_t seconds_ = 0;
    uint32_t steps_ = 0;
    uint32_t random_ = 12345;
    std::mutex mutex_;
};

// Parses the command line; false with a message for --help or a bad argument.
bool ParseSimArguments(int argc, char** argv, SimOptions& out, std::string& message);

}  // namespace vlsim
