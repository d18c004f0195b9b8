#pragma once
// What the end-to-end tests need to run the real program and watch it from outside, the way other
// programs on a panel do:
// - ProgramInstance: one installation of the built program (its own copy beside a protocol folder
//   holding only the plug-ins a test names), a project under a storage root of its own base
//   folder, and its own name prefix, state and runtime folders, so two instances in one test never
//   meet except over the network. Killed if still running when it goes away.
// - PortMemory: a port's scan memory and SYSTEM words mapped from this process by name.
// - WriteRingProducer: a partner program placing entries in the shared write ring.
// - ModbusSimProcess: bin/vl-modbus-sim on a port it picks itself.
// - WaitUntil: polling with a generous deadline, for a loaded machine under the sanitizers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/testsupport/child_process.h"
#include "platform/testsupport/scoped_env.h"
#include "scanner/host/scan_memory_layout.h"
#include "scanner/host/shared_write_ring.h"

namespace e2e {

inline constexpr int kDefaultWaitMs = 30000;
// The folder of a prefix's lock files in /dev/shm: "<prefix>vantorelisk.locks".
inline constexpr const char* kLockFolderName = "vantorelisk.locks";

// Polls condition every 20 ms until it holds or timeoutMs passed; the last answer.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kDefaultWaitMs);

// The folder of the built programs (VL_TEST_BIN_DIR).
std::string BuildBinDir();

// A TCP or UDP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeTcpPort();
uint16_t FreeUdpPort();

class ProgramInstance {
public:
    // tag goes into the name prefix, so the objects of two instances are told apart.
    ProgramInstance(const std::string& tag, const std::vector<std::string>& plugins);
    ~ProgramInstance();
    ProgramInstance(const ProgramInstance&) = delete;
    ProgramInstance& operator=(const ProgramInstance&) = delete;

    void WriteScanFile(int port, const std::string& text) const;
    // A file below the project folder ("SCAN/SERVER/serv0000.ini").
    void WriteProjectFile(const std::string& relative, const std::string& text) const;
    // A string value in the instance's settings store, persisted before this returns.
    void SetSetting(const std::string& key, const std::string& name, const std::string& value) const;
    // An extra environment variable of the program (set before Start).
    void SetEnv(const std::string& name, const std::string& value) { extraEnv_[name] = value; }

    // false when the built program or a plug-in could not be copied, or the start failed.
    bool Start();
    bool Running();
    // SIGTERM, then the exit code (-1 when it had to be killed after timeoutMs or a signal ended it).
    int Stop(int timeoutMs = 60000);
    std::string Log() const;
    pid_t pid() const { return pid_; }

    const std::string& prefix() const { return prefix_; }
    const std::string& runtimeDir() const { return runtime_; }
    const std::string& stateDir() const { return state_; }
    std::string projectFolder() const { return root_.path() + "/base/NandFlash/Drovanique/Project"; }

    // Points this process's named objects at the instance's for one scope.
    class Scope {
    public:
        explicit Scope(const ProgramInstance& p)
            : prefix_("VANTORELISK_PREFIX", p.prefix().c_str()), runtime_("VANTORELISK_RUNTIME", p.runtimeDir().c_str()) {}

    private:
        vltest::ScopedEnv prefix_;
        vltest::ScopedEnv runtime_;
    };

private:
    vltest::TempDir root_;
    std::string program_;
    std::string prefix_;
    std::string state_;
    std::string runtime_;
    std::string log_;
    std::map<std::string, std::string> extraEnv_;
    pid_t pid_ = -1;
    bool installed_ = false;
};

// A port's scan memory as another program on the panel maps it. The areas are opened lazily, so
// a test can ask before the program has made them.
class PortMemory {
public:
    PortMemory(const ProgramInstance& program, int port) : program_(program), port_(port) {}

    bool Ready();  // WORD and SYSTEM areas exist and are mapped
    // The port's Information block, copied out; false when there is none.
    bool Information(ScanMemoryInformation& out);
    // Whether the area exists now, and its size in bytes.
    bool AreaExists(ScanArea area, size_t* bytes = nullptr);
    // The WORD cell's value and written flag (false when the cell lies outside the area).
    bool Word(int cell, uint16_t& value, bool* written = nullptr);
    uint16_t WordOr(int cell, uint16_t fallback);
    uint16_t SystemWord(int word);
    uint32_t SystemCounter(int word);  // 32-bit counter, low word first
    bool SystemBit(int bit) { return (SystemWord(bit / 16) >> (bit % 16)) & 1u; }
    void Close() {
        words_.Close();
        system_.Close();
    }

private:
    bool Map(ScanArea area, plat::SharedMemory& memory);
    const ProgramInstance& program_;
    int port_;
    plat::SharedMemory words_;
    plat::SharedMemory system_;
};

// A partner program filling the shared write ring "SHARE_MAIN_TARVISK" of an instance.
class WriteRingProducer {
public:
    explicit WriteRingProducer(const ProgramInstance& program) : program_(program) {}
    // Waits for the ring the program makes at start and marks it valid.
    bool Attach(int timeoutMs = kDefaultWaitMs);
    // Places a word (kind 1) or bit (kind 0) write for port, slot filled before the index moves.
    void Place(int8_t kind, int port, int station, int32_t address, const std::string& typeText, double value);
    // Waits until the program has taken every entry placed (a producer must not lap the ring).
    bool WaitTaken(int timeoutMs = kDefaultWaitMs);

private:
    const ProgramInstance& program_;
    plat::SharedMemory ring_;
};

// bin/vl-modbus-sim on 127.0.0.1, on a free port it picks itself unless one is given.
class ModbusSimProcess {
public:
    // extra: more arguments ("--static", "--period", "100", ...).
    bool Start(const std::vector<std::string>& extra = {}, int port = 0);
    // Ends it at once, as a device that loses power.
    void Kill() { child_.Kill(); }
    int port() const { return port_; }

private:
    vltest::ChildProcess child_;
    int port_ = 0;
};

// Holding register of the simulator read with libmodbus (a client of our own); false on failure.
bool ReadHoldingRegister(int tcpPort, int address, uint16_t& value);
bool WriteHoldingRegister(int tcpPort, int address, uint16_t value);
bool ReadCoil(int tcpPort, int address, bool& on);

// Named shared memory and semaphores of the instance that still exist (/dev/shm).
std::vector<std::string> LeftoverNamedObjects(const ProgramInstance& program);

// What a clean end of the program leaves in its log: no sanitizer report, no thread left behind.
std::string CleanEndProblems(const std::string& log);

}  // namespace e2e
