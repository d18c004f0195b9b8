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
// - RawBlock: a named block mapped with shm_open and mmap alone, as a program that knows nothing of
//   our lock files maps it, or as another local user makes one under our names.
// - NotifySocket: a service manager's notify socket, reachable by a program of another user.
// - WaitUntil: polling with a generous deadline, for a loaded machine under the sanitizers.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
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
    // The program's command line, one word ("Hide=true", as the unit starts it); none by default.
    void SetCommandLine(const std::string& word) { commandLine_ = word; }
    // Runs the program as uid:gid with these supplementary groups (this process must be root):
    // each Start gives the instance's whole folder tree to uid:gid first, as a service's own
    // folders belong to its user.
    void RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups = {});
    // A step the started process takes after fork, before it changes its identity and execs the
    // program: async-signal-safe calls only. A nonzero answer ends the process with that code.
    void BeforeExec(std::function<int()> step) { beforeExec_ = std::move(step); }

    // false when the built program or a plug-in could not be copied, or the start failed. After a
    // Stop or a Kill the same instance starts again, with its prefix and folders.
    bool Start();
    bool Running();
    // A second start of the program while it runs: the same user, prefix and folders (runtime: a
    // runtime folder of its own instead), with the one-word command line, run to its end. Its
    // exit code (-1 when it had to be killed after timeoutMs); its log goes to Log().
    int SecondStart(const std::string& word, int timeoutMs = 30000, const std::string& runtime = std::string());
    // SIGTERM, then the exit code (-1 when it had to be killed after timeoutMs or a signal ended it).
    int Stop(int timeoutMs = 60000);
    // The exit code of a program that ends by itself (-1 when it had to be killed after timeoutMs).
    int Wait(int timeoutMs = 60000);
    // SIGKILL, as a crash or an out-of-memory kill ends it: nothing of the program's stop runs.
    void Kill();
    // The log of every start so far (each appends to it).
    std::string Log() const;
    pid_t pid() const { return pid_; }

    const std::string& prefix() const { return prefix_; }
    const std::string& runtimeDir() const { return runtime_; }
    const std::string& stateDir() const { return state_; }
    std::string projectFolder() const { return root_.path() + "/base/NandFlash/Drovanique/Project"; }
    // "/dev/shm/<prefix><name>": where a block of the instance lies.
    std::string SharedObjectPath(const std::string& name) const { return "/dev/shm/" + prefix_ + name; }
    // "/dev/shm/<prefix>vantorelisk.locks": the folder of its lock files.
    std::string LockFolderPath() const { return SharedObjectPath(kLockFolderName); }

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
    bool SpawnPlain(char** argv, char** envp);
    bool ForkAndExec(char** argv, char** envp);
    vltest::TempDir root_;
    std::string program_;
    std::string prefix_;
    std::string state_;
    std::string runtime_;
    std::string log_;
    std::map<std::string, std::string> extraEnv_;
    std::string commandLine_;
    bool runAs_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::vector<gid_t> groups_;
    std::function<int()> beforeExec_;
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
    void Place(int8_t kind, int port, int station, int32_t address, const std::string& typeText, double value) {
        PlaceWrite(ring_.data(), kind, port, station, address, typeText, value);
    }
    // The same into any mapping of a ring (ring may be null: nothing happens).
    static void PlaceWrite(void* ring, int8_t kind, int port, int station, int32_t address,
                           const std::string& typeText, double value);
    // The mark that tells the program a producer set the ring up (632008 at offset 0).
    static void MarkValid(void* ring);
    // A partner program of another user (uid, primary group gid, the supplementary groups), run
    // in a child of this process (which must be root): once the program takes entries (as Attach
    // waits), it maps the ring as it finds it, marks it valid and places one word write for port.
    // false when the ring could not be mapped or the child could not become that user.
    static bool PlaceWordAsUser(const ProgramInstance& program, uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                                int port, int station, int32_t address, double value);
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

// A named block of an instance ("<prefix><name>" in /dev/shm) mapped with shm_open and mmap only:
// no trust rule and no guard, so a test can make a block as another user would (root makes it
// and gives it away: to the program that is exactly a block that user made) and read or write a
// block of the program's user, which this process's own trust rule would refuse. Unmapped when
// it goes; a block it made is removed then, unless another block has taken its name meanwhile.
class RawBlock {
public:
    RawBlock() = default;
    ~RawBlock() { Close(); }
    RawBlock(const RawBlock&) = delete;
    RawBlock& operator=(const RawBlock&) = delete;

    // Makes the block (it must not exist) of size bytes, owned by uid:gid with mode.
    bool Make(const ProgramInstance& program, const std::string& name, size_t size, uid_t uid, gid_t gid, mode_t mode);
    // Maps an existing block. holdLock: first takes a shared hold of its holder file in the lock
    // folder the way a partner program of the program's lock files does (opened without O_CREAT,
    // flock LOCK_SH, kept while mapped), so the program's last close leaves the block alone and its
    // next start finds it live. The last holder to close removes block and holder file.
    bool Open(const ProgramInstance& program, const std::string& name, bool writable, bool holdLock = false);
    // Open, retried until the block exists (the program makes it at start).
    bool OpenWhenMade(const ProgramInstance& program, const std::string& name, bool writable, bool holdLock = false,
                      int timeoutMs = kDefaultWaitMs);
    void Close();

    bool isOpen() const { return view_ != nullptr; }
    void* data() const { return view_; }
    size_t size() const { return size_; }
    // Scan-memory readings of a mapped WORD or SYSTEM block (0 outside it).
    uint16_t WordCellValue(int cell) const;
    uint32_t SystemCounter(int word) const;

private:
    void* view_ = nullptr;
    size_t size_ = 0;
    std::string shmName_;
    std::string lockPath_;
    int holderFd_ = -1;
    bool made_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// A service manager's notify socket in a folder of its own that a program of any user can reach;
// hand Path() to the program as NOTIFY_SOCKET. A thread reads it all the time, as a service
// manager does: the program's send blocks once the socket's queue is full, and with it the main
// timer that kicks the watchdog.
class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;
    bool Bound() const { return bound_; }
    const std::string& Path() const { return path_; }
    // Waits until the program says the line word ("READY=1") after the lines earlier calls
    // took; false after timeoutMs without.
    bool WaitFor(const std::string& word, int timeoutMs = kDefaultWaitMs);

private:
    void Read();
    vltest::TempDir folder_;
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::mutex lock_;
    std::condition_variable heard_;
    std::vector<std::string> lines_;
    size_t taken_ = 0;  // lines before this one were looked at by WaitFor
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The scan file of a port that reads holding registers 0-9 of the simulator at tcpPort (register 0
// counts its updates) through the Modbus master plug-in, on a scan thread of its own. The read
// time-out stays at its default of 3 s: the response timer counts changes of the clock's second,
// so a limit of 1 s runs out at the next second change, and a reply polled just after one counts
// as a time-out.
std::string ModbusPortScan(int tcpPort);

// Holding register of the simulator read with libmodbus (a client of our own); false on failure.
bool ReadHoldingRegister(int tcpPort, int address, uint16_t& value);
bool WriteHoldingRegister(int tcpPort, int address, uint16_t value);
bool ReadCoil(int tcpPort, int address, bool& on);

// The lines of text that hold fragment.
std::vector<std::string> LinesWith(const std::string& text, const std::string& fragment);

// Named shared memory and semaphores of the instance that still exist (/dev/shm).
std::vector<std::string> LeftoverNamedObjects(const ProgramInstance& program);

// What a clean end of the program leaves in its log: no sanitizer report, no thread left behind.
std::string CleanEndProblems(const std::string& log);

}  // namespace e2e
