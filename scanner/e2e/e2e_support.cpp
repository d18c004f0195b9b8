/*
 * Drives the real program from end-to-end tests. A ProgramInstance copies the binary and its
 * plug-ins into a folder of its own, starts them under a name prefix no other instance shares, and
 * ends and reaps the process. The helpers around it look at that instance from outside: PortMemory
 * reads its shared memory, WriteRingProducer places write requests in its ring, RawBlock maps or
 * makes blocks directly, and NotifySocket collects its notification lines. Project files, settings
 * and the user to run as must be in place before Start, as that is when the environment and the
 * child are built. Because the program works in its own time, the helpers poll through WaitUntil
 * or Reap with a deadline, and failure comes back as false, 0 or -1.
 */
#include "scanner/e2e/e2e_support.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <modbus.h>
#include <mutex>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/registry.h"
#include "platform/testsupport/as_user.h"
#include "platform/testsupport/lock_folder_cleanup.h"

extern char** environ;

namespace e2e {
namespace fs = std::filesystem;

// The condition runs at least once, even with a timeout of 0, and once more when the deadline has
// passed, so a change during the last sleep still counts. It may run many times, so it must bear
// repeating.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string BuildBinDir() {
    const char* bin = std::getenv("VL_TEST_BIN_DIR");
    return bin ? bin : ".";
}

namespace {

// The address is zeroed, so the bind asks for port 0 and the kernel picks an unused one, which
// getsockname then reports. TCP and UDP have separate port spaces, hence the type. A result of 0
// means that no port could be had.
uint16_t FreePort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    ::close(fd);
    return port;
}

std::atomic<int> g_instanceCount{0};

// The prefixes of this process's instances. A program leaves its lock folder for the next start
// with its prefix; no start follows, so each goes when this process ends, after the static
// objects (a test's mapping of an instance's block may still close there). Never freed: it must
// outlive them.
std::vector<std::string>* g_prefixes = new std::vector<std::string>();
// Guards the list while constructors add to it, as instances may be made on several threads.
std::mutex g_prefixesLock;

__attribute__((destructor)) void RemoveInstanceLockFolders() {
    for (const std::string& prefix : *g_prefixes) vltest::RemovePrefixLockFolder(prefix.c_str());
}

// Polls for the child's end, so that a hanging program cannot hang the test. Returns the exit
// code, or -1 when a signal ended the child, when waitpid failed, or when the time ran out and the
// child was killed here. In each timeout case the child is also collected, so no zombie stays
// behind.
int Reap(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // An interrupted call is simply tried again. Another error, such as ECHILD when the child
        // was already collected, can never turn into a result.
        if (done < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }
uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }

// ---- ProgramInstance --------------------------------------------------------------------------

ProgramInstance::ProgramInstance(const std::string& tag, const std::vector<std::string>& plugins) {
    const std::string bin = BuildBinDir();
    fs::create_directories(root_.path() + "/bin/protocol");
    program_ = root_.path() + "/bin/Vantorelisk";
    std::error_code ec;
    installed_ = fs::copy_file(bin + "/Vantorelisk", program_, ec);
    for (const std::string& plugin : plugins) {
        // The copy stands left of the && so that each plug-in is tried even after a failure, while
        // one failure keeps installed_ false for good. The error code overload makes a missing
        // file a false result here, and Start reports it.
        installed_ = fs::copy_file(bin + "/protocol/" + plugin + ".so", root_.path() + "/bin/protocol/" + plugin + ".so", ec) &&
                     installed_;
    }
    fs::create_directories(projectFolder() + "/SCAN");
    state_ = root_.path() + "/state";
    runtime_ = root_.path() + "/run";
    fs::create_directories(state_);
    fs::create_directories(runtime_);
    // Leaves both folders open to their owner only, whatever the umask made of them.
    fs::permissions(state_, fs::perms::owner_all, ec);
    fs::permissions(runtime_, fs::perms::owner_all, ec);
    // The process id separates test processes that run at once, and the counter separates
    // instances within one process. With process 4242, the first instance and the tag "demo", the
    // prefix is "e4242_0demo_".
    prefix_ = "e" + std::to_string(getpid()) + "_" + std::to_string(g_instanceCount++) + tag + "_";
    {
        std::lock_guard<std::mutex> lock(g_prefixesLock);
        g_prefixes->push_back(prefix_);
    }
    log_ = root_.path() + "/program.log";
}

ProgramInstance::~ProgramInstance() {
    // The test for a positive pid matters: pid_ is -1 when nothing runs, and kill with -1 would
    // signal every process this user may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        Reap(pid_, 10000);
    }
}

void ProgramInstance::WriteScanFile(int port, const std::string& text) const {
    char name[32];
    // The number is padded to three digits, so port 7 is written to SCAN/SCAN.007.
    std::snprintf(name, sizeof name, "SCAN/SCAN.%03d", port);
    WriteProjectFile(name, text);
}

void ProgramInstance::WriteProjectFile(const std::string& relative, const std::string& text) const {
    const fs::path path = fs::path(projectFolder()) / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file when the method returns.
    std::ofstream(path, std::ios::binary) << text;
}

// Writes into the state folder that Start hands to the program. The store is flushed and closed
// before returning, so this process no longer holds it when the program starts.
void ProgramInstance::SetSetting(const std::string& key, const std::string& name, const std::string& value) const {
    plat::RegistryStore store(state_ + "/registry.db");
    store.SetString(key, name, value);
    store.Flush();
    store.Close();
}

// Only records the identity. The next Start acts on it, and takes the fork path because of it.
void ProgramInstance::RunAs(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
    runAs_ = true;
    uid_ = uid;
    gid_ = gid;
    groups_ = std::move(groups);
}

// Builds the child's environment and arguments, then launches it in one of two ways. True means
// that the process was created, not that the program is ready; callers wait for a sign of
// readiness themselves.
bool ProgramInstance::Start() {
    if (!installed_) {
        std::fprintf(stderr, "the program or a plug-in is missing from %s\n", BuildBinDir().c_str());
        return false;
    }
    // A map keeps one value per name, so the settings below replace inherited ones instead of
    // standing beside them.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Headless whatever the developer's session offers.
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env["VANTORELISK_BASE"] = root_.path() + "/base";
    env["VANTORELISK_PREFIX"] = prefix_;
    env["VANTORELISK_STATE"] = state_;
    env["VANTORELISK_RUNTIME"] = runtime_;
    // Applied last so that a test can override even the four values above; SecondStart relies on
    // this to give another runtime folder.
    for (const auto& [name, value] : extraEnv_) env[name] = value;
    std::vector<std::string> entries;
    for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
    // The pointers are taken only after entries is complete, since a later push_back could move
    // the strings and leave them dangling. The null at the end closes the list, as exec requires.
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    // With an empty command line the second element is null and the list ends there, so the
    // program gets no argument at all rather than an empty one.
    char* argv[] = {program_.data(), commandLine_.empty() ? nullptr : commandLine_.data(), nullptr};
    // posix_spawn can neither run a step of the test's nor switch to another user and groups, so
    // either wish needs the explicit fork.
    const bool started = (runAs_ || beforeExec_) ? ForkAndExec(argv, envp.data()) : SpawnPlain(argv, envp.data());
    if (!started) pid_ = -1;
    return started;
}

bool ProgramInstance::SpawnPlain(char** argv, char** envp) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in the order added: descriptor 1 must be the log before 2 is made a copy of
    // it. The log is opened for appending, so later starts of the same instance add to it and Log
    // returns the output of them all.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = posix_spawn(&pid_, program_.c_str(), &fa, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0;
}

// Starts the program with an optional step of the test's and an optional change of user between
// fork and exec. Those run in the child, so a failure there shows as an exit code and not as a
// false return: 126 for the redirection, 125 for the change of user, 127 for the exec, or the
// step's own code.
bool ProgramInstance::ForkAndExec(char** argv, char** envp) {
    if (runAs_) {
        // The program's folders are its user's, as a service's state and runtime folders are.
        std::error_code ec;
        bool given = ::lchown(root_.path().c_str(), uid_, gid_) == 0;
        for (const auto& entry : fs::recursive_directory_iterator(root_.path(), ec)) {
            // The call stands before given, so every entry is changed even after one has failed.
            // lchown changes a symbolic link itself and not what it points to.
            given = ::lchown(entry.path().c_str(), uid_, gid_) == 0 && given;
        }
        if (!given || ec) {
            std::fprintf(stderr, "cannot give %s to %u:%u\n", root_.path().c_str(), static_cast<unsigned>(uid_),
                         static_cast<unsigned>(gid_));
            return false;
        }
    }
    // Everything the child needs is made here: after the fork only async-signal-safe calls run.
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Opened before the fork with the test's own rights, so the log works whoever the program runs
    // as. O_CLOEXEC drops this descriptor at the exec, while the copies that dup2 puts on 1 and 2
    // stay open.
    const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (input < 0 || log < 0) {
        if (input >= 0) ::close(input);
        if (log >= 0) ::close(log);
        return false;
    }
    const char* path = program_.c_str();
    const bool runAs = runAs_;
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    const gid_t* groups = groups_.data();
    const size_t groupCount = groups_.size();
    const std::function<int()>* step = beforeExec_ ? &beforeExec_ : nullptr;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(input, 0) < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(126);
        // The step runs before the change of user, so it still has the test process's rights. A
        // nonzero result ends the child before the program is started.
        if (step != nullptr) {
            if (const int code = (*step)(); code != 0) ::_exit(code);
        }
        // On failure the child ends here, as going on would run the program under the test's own
        // identity.
        if (runAs && !vltest::BecomeUser(uid, gid, groups, groupCount)) ::_exit(125);
        ::execve(path, argv, envp);
        ::_exit(127);
    }
    ::close(input);
    ::close(log);
    if (pid < 0) return false;
    pid_ = pid;
    return true;
}

bool ProgramInstance::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // This call also collects a child that has ended, so its exit code is gone afterwards. pid_ is
    // cleared because the number may be given to another process, and a later Stop or Wait returns
    // -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Starts the program again beside the running one, with the same prefix and state, and returns the
// exit code of that second process. One that outlives the timeout is killed and gives -1.
int ProgramInstance::SecondStart(const std::string& word, int timeoutMs, const std::string& runtime) {
    const pid_t running = pid_;
    const std::string commandLine = commandLine_;
    const std::map<std::string, std::string> extraEnv = extraEnv_;
    // Start works from the members and overwrites pid_, so they are borrowed for this one launch
    // and put back before the wait. Without that the first process would be lost to Stop and to
    // the destructor.
    commandLine_ = word;
    if (!runtime.empty()) extraEnv_["VANTORELISK_RUNTIME"] = runtime;
    const bool started = Start();
    const pid_t second = pid_;
    pid_ = running;
    commandLine_ = commandLine;
    extraEnv_ = extraEnv;
    return started ? Reap(second, timeoutMs) : -1;
}

// Asks for an orderly end with SIGTERM and returns the exit code. A result of -1 covers no
// process, death by a signal and a timeout, after which the process is killed.
int ProgramInstance::Stop(int timeoutMs) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const int code = Reap(pid_, timeoutMs);
    pid_ = -1;
    return code;
}

// As Stop, but sends no signal at first: the program is expected to end by itself, and is killed
// only when the time runs out.
int ProgramInstance::Wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const int code = Reap(pid_, timeoutMs);
    pid_ = -1;
    return code;
}

void ProgramInstance::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Reap(pid_, 10000);
    pid_ = -1;
}

std::string ProgramInstance::Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns an empty string when none of the markers occurs, otherwise the first one in list order
// followed by the whole log, ready to be a test's failure message.
std::string CleanEndProblems(const std::string& log) {
    for (const char* bad : {"Sanitizer", "runtime error", "still running after the stop"}) {
        if (log.find(bad) != std::string::npos) return std::string("the log shows \"") + bad + "\":\n" + log;
    }
    return std::string();
}

std::vector<std::string> LinesWith(const std::string& text, const std::string& fragment) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.find(fragment) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Lists what still carries the instance's prefix in /dev/shm, where Linux keeps shared memory
// under its plain name and named semaphores with "sem." in front. Meant for after the program has
// ended, since a running one has objects there by right.
std::vector<std::string> LeftoverNamedObjects(const ProgramInstance& program) {
    std::vector<std::string> left;
    std::error_code ec;
    // The lock folder and its guard stay by design; any other lock file left in it is a leftover.
    const std::string lockFolder = program.prefix() + kLockFolderName;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        // Must come before the prefix test below, because the lock folder's name starts with the
        // prefix too and would itself be reported.
        if (name == lockFolder) {
            for (const auto& lock : fs::directory_iterator(entry.path(), ec)) {
                if (lock.path().filename() != "NamedObjects.guard") left.push_back(name + "/" + lock.path().filename().string());
            }
        } else if (name.rfind(program.prefix(), 0) == 0 || name.rfind("sem." + program.prefix(), 0) == 0) {
            left.push_back(name);
        }
    }
    return left;
}

// ---- PortMemory ---------------------------------------------------------------------------------

namespace {

std::string AreaName(int port, ScanArea area) {
    // Indexed by the ScanArea value, so the order here must follow that enumeration. Port 3 with
    // the area value 0 gives "TarviskPort003_MemoryWORD".
    static const char* const kSuffix[] = {"WORD", "DWORD", "FLOAT", "STRING", "SYSTEM", "DOUBLE", "INT64"};
    char name[64];
    std::snprintf(name, sizeof name, "TarviskPort%03d_Memory%s", port, kSuffix[area]);
    return name;
}

}  // namespace

// Maps the area on first use and keeps it, so later reads cost no lookup. While the area does not
// exist the result is false and nothing is kept, which lets a caller poll. The Scope object lives
// until the return and so covers both lookups.
bool PortMemory::Map(ScanArea area, plat::SharedMemory& memory) {
    if (memory.isOpen()) return true;
    const std::string name = AreaName(port_, area);
    ProgramInstance::Scope scope(program_);
    if (!plat::SharedMemory::Exists(name)) return false;
    return memory.Open(name, /*writable=*/false);
}

bool PortMemory::Information(ScanMemoryInformation& out) {
    char name[64];
    std::snprintf(name, sizeof name, "TarviskPort%03d_Information", port_);
    ProgramInstance::Scope scope(program_);
    plat::SharedMemory block;
    // A block smaller than the structure is refused, as the copy below would read past its end.
    if (!block.Open(name, /*writable=*/false) || block.size() < sizeof out) return false;
    std::memcpy(&out, block.data(), sizeof out);
    return true;
}

bool PortMemory::AreaExists(ScanArea area, size_t* bytes) {
    ProgramInstance::Scope scope(program_);
    plat::SharedMemory block;
    if (!block.Open(AreaName(port_, area), /*writable=*/false)) return false;
    if (bytes) *bytes = block.size();
    return true;
}

bool PortMemory::Ready() { return Map(kAreaWord, words_) && Map(kAreaSystem, system_); }

// Returns false, with the outputs untouched, when the area is not there yet or the cell lies
// outside it. The whole cell must fit: cell 9 needs a block of at least ten cells.
bool PortMemory::Word(int cell, uint16_t& value, bool* written) {
    if (!Map(kAreaWord, words_) || cell < 0 ||
        static_cast<size_t>(cell + 1) * sizeof(WordCell) > words_.size()) {
        return false;
    }
    auto* cells = static_cast<WordCell*>(words_.data());
    // Another process writes these cells while they are read, so each load is atomic; acquire
    // pairs with a release store on the writing side.
    value = std::atomic_ref<uint16_t>(cells[cell].value).load(std::memory_order_acquire);
    if (written) *written = std::atomic_ref<uint8_t>(cells[cell].written).load(std::memory_order_acquire) != 0;
    return true;
}

uint16_t PortMemory::WordOr(int cell, uint16_t fallback) {
    uint16_t value = 0;
    return Word(cell, value) ? value : fallback;
}

// Gives 0 for a missing area or a word out of range, which a caller cannot tell from a stored 0;
// Ready tells whether the area is mapped.
uint16_t PortMemory::SystemWord(int word) {
    if (!Map(kAreaSystem, system_) || word < 0 || word >= kSystemWordCount) return 0;
    auto* words = static_cast<uint16_t*>(system_.data());
    return std::atomic_ref<uint16_t>(words[word]).load(std::memory_order_acquire);
}

// Joins two neighbouring words, low half first: the words 1 and 2 give 1 + 2 * 65536 = 131073.
uint32_t PortMemory::SystemCounter(int word) {
    return static_cast<uint32_t>(SystemWord(word)) | (static_cast<uint32_t>(SystemWord(word + 1)) << 16);
}

// ---- WriteRingProducer -------------------------------------------------------------------------

bool WriteRingProducer::Attach(int timeoutMs) {
    // The program skips what waits in the ring when it opens it, and makes the partner mailbox
    // only after that: once the mailbox exists, an entry placed is one it will take.
    const bool open = WaitUntil(
        [&] {
            // A new scope for each attempt, held only while the names are looked up and not during
            // the sleeps between.
            ProgramInstance::Scope scope(program_);
            return plat::SharedMemory::Exists("ShareNetServerTarvisk") && ring_.Open("SHARE_MAIN_TARVISK");
        },
        timeoutMs);
    if (!open || ring_.size() < sizeof(SharedWriteRing)) return false;
    MarkValid(ring_.data());
    return true;
}

void WriteRingProducer::PlaceWrite(void* block, int8_t kind, int port, int station, int32_t address,
                                   const std::string& typeText, double value) {
    auto* ring = static_cast<SharedWriteRing*>(block);
    if (ring == nullptr) return;
    WriteEntry e;
    // The whole structure is copied into shared memory, so unused text characters and padding are
    // zeroed first.
    std::memset(&e, 0, sizeof e);
    e.kind = kind;
    e.port = static_cast<int16_t>(port);
    e.station = static_cast<int16_t>(station);
    e.address = address;
    for (size_t i = 0; i < typeText.size() && i < kWriteTypeTextChars; ++i) {
        // The step through unsigned char keeps bytes above 127 from being sign-extended: 0xE9
        // becomes 0x00E9 and not 0xFFE9. Text beyond kWriteTypeTextChars is cut.
        e.typeText[i] = static_cast<char16_t>(static_cast<unsigned char>(typeText[i]));
    }
    e.value = value;
    std::atomic_ref<int16_t> writeIndex(ring->writeIndex);
    // writeIndex names the slot filled last, so the entry goes into the one after it, and after
    // slot kSharedRingSlots - 1 comes slot 0. Load and store are separate steps, so only one
    // producer may write at a time.
    const int16_t next = static_cast<int16_t>((writeIndex.load(std::memory_order_relaxed) + 1) % kSharedRingSlots);
    std::memcpy(&ring->slots[next], &e, sizeof e);
    // The index moves only after the slot is filled, and the release order makes the entry visible
    // to a reader that sees the new index. The other way round, the reader could take a
    // half-written entry.
    writeIndex.store(next, std::memory_order_release);
}

void WriteRingProducer::MarkValid(void* block) {
    if (block == nullptr) return;
    auto* ring = static_cast<SharedWriteRing*>(block);
    // The mark is the ring's size in bytes.
    std::atomic_ref<int32_t>(ring->validityMark).store(kSharedRingBytes, std::memory_order_release);
}

bool WriteRingProducer::PlaceWordAsUser(const ProgramInstance& program, uid_t uid, gid_t gid,
                                        const std::vector<gid_t>& groups, int port, int station, int32_t address,
                                        double value) {
    const std::string mailbox = program.SharedObjectPath("ShareNetServerTarvisk");
    // Waits for the mailbox for the same reason as Attach, but by its path, so this process maps
    // nothing.
    if (!WaitUntil([&] {
            struct stat st {};
            return ::stat(mailbox.c_str(), &st) == 0;
        })) {
        return false;
    }
    // The block is opened inside the callback, so the access check is made against the given user.
    // Both a refused open and a block that is too small give false.
    return vltest::RunAsUser(uid, gid, groups, [&] {
               RawBlock ring;
               if (!ring.Open(program, "SHARE_MAIN_TARVISK", true) || ring.size() < sizeof(SharedWriteRing)) return 1;
               MarkValid(ring.data());
               PlaceWrite(ring.data(), kWriteWord, port, station, address, "", value);
               return 0;
           }) == 0;
}

// The ring is drained when the reader's index has caught up with the writer's. This shows that the
// entries were taken, not that the writes have reached a device.
bool WriteRingProducer::WaitTaken(int timeoutMs) {
    auto* ring = static_cast<SharedWriteRing*>(ring_.data());
    if (ring == nullptr) return false;
    return WaitUntil(
        [&] {
            return std::atomic_ref<int16_t>(ring->readIndex).load(std::memory_order_acquire) ==
                   std::atomic_ref<int16_t>(ring->writeIndex).load(std::memory_order_relaxed);
        },
        timeoutMs);
}

// ---- RawBlock ------------------------------------------------------------------------------------

bool RawBlock::Make(const ProgramInstance& program, const std::string& name, size_t size, uid_t uid, gid_t gid,
                    mode_t mode) {
    Close();
    const std::string shmName = "/" + program.prefix() + name;
    // O_EXCL makes an existing name a failure, so a block of the program's is never taken over.
    // The mode is narrow at first, and the requested one is set after the owner.
    const int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    void* view = MAP_FAILED;
    // A new object is empty and must get its size before it is mapped. fchmod sets the mode
    // exactly, as the umask applies only at creation, and fstat records the identity that Close
    // compares. A size of 0 fails at mmap, and the name is removed again.
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0 && ::fchown(fd, uid, gid) == 0 && ::fchmod(fd, mode) == 0 &&
        ::fstat(fd, &st) == 0) {
        view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (view == MAP_FAILED) {
        ::shm_unlink(shmName.c_str());
        return false;
    }
    view_ = view;
    size_ = size;
    shmName_ = shmName;
    made_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

// With holdLock this mapping counts as a holder of the block, as the program's own do, through a
// shared lock on the holder file. Without it the block is only looked at, and Close removes
// nothing.
bool RawBlock::Open(const ProgramInstance& program, const std::string& name, bool writable, bool holdLock) {
    Close();
    const std::string shmName = "/" + program.prefix() + name;
    const std::string lockPath = program.LockFolderPath() + "/" + name + ".shm.lock";
    int holder = -1;
    if (holdLock) {
        // Never O_CREAT: a holder file exists only while the block is alive, and making one would
        // take the program's own decision about the block's life out of its hands.
        holder = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (holder < 0) return false;
        int r;
        do {
            // Waits while another process has the file locked exclusively, and tries again when a
            // signal interrupts the wait.
            r = ::flock(holder, LOCK_SH);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(holder);
            return false;
        }
    }
    const int fd = ::shm_open(shmName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    struct stat st {};
    void* view = MAP_FAILED;
    // A block that has been created but not yet sized counts as not there, so OpenWhenMade tries
    // again instead of failing on an empty mapping.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
        const int protection = PROT_READ | (writable ? PROT_WRITE : 0);
        view = ::mmap(nullptr, static_cast<size_t>(st.st_size), protection, MAP_SHARED, fd, 0);
    }
    if (fd >= 0) ::close(fd);
    if (view == MAP_FAILED) {
        // Closing the descriptor also drops the shared lock.
        if (holder >= 0) ::close(holder);
        return false;
    }
    view_ = view;
    size_ = static_cast<size_t>(st.st_size);
    shmName_ = shmName;
    lockPath_ = lockPath;
    holderFd_ = holder;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return true;
}

bool RawBlock::OpenWhenMade(const ProgramInstance& program, const std::string& name, bool writable, bool holdLock,
                            int timeoutMs) {
    return WaitUntil([&] { return Open(program, name, writable, holdLock); }, timeoutMs);
}

void RawBlock::Close() {
    // Lets Make and Open call this first on an unused object, and makes a second Close harmless.
    if (view_ == nullptr) return;
    ::munmap(view_, size_);
    view_ = nullptr;
    size_ = 0;
    // Only the block this one mapped goes, never one made under its name since.
    auto stillNamed = [&] {
        // The name alone proves nothing, since the block may have been removed and made anew.
        // Device and inode together tell whether the name still leads to the block mapped here.
        struct stat st {};
        return ::stat(("/dev/shm" + shmName_).c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
    };
    if (holderFd_ >= 0) {
        // The last holder ends the block, as the program's own last close does.
        if (::flock(holderFd_, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(lockPath_.c_str());
            if (stillNamed()) ::shm_unlink(shmName_.c_str());
        }
        ::close(holderFd_);
        holderFd_ = -1;
    } else if (made_ && stillNamed()) {
        ::shm_unlink(shmName_.c_str());
    }
    made_ = false;
}

uint16_t RawBlock::WordCellValue(int cell) const {
    if (view_ == nullptr || cell < 0 || static_cast<size_t>(cell + 1) * sizeof(WordCell) > size_) return 0;
    auto* cells = static_cast<WordCell*>(view_);
    return std::atomic_ref<uint16_t>(cells[cell].value).load(std::memory_order_acquire);
}

uint32_t RawBlock::SystemCounter(int word) const {
    // Both halves must fit: word 3 needs (3 + 2) * 2 = 10 bytes.
    if (view_ == nullptr || word < 0 || static_cast<size_t>(word + 2) * sizeof(uint16_t) > size_) return 0;
    auto* words = static_cast<uint16_t*>(view_);
    const uint32_t low = std::atomic_ref<uint16_t>(words[word]).load(std::memory_order_acquire);
    const uint32_t high = std::atomic_ref<uint16_t>(words[word + 1]).load(std::memory_order_acquire);
    return low | (high << 16);
}

// ---- NotifySocket -------------------------------------------------------------------------------

NotifySocket::NotifySocket() : path_(folder_.path() + "/notify"), fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    // A program of another user must reach the socket: it needs to pass the folder and write the socket.
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
             ::chmod(folder_.path().c_str(), 0755) == 0 && ::chmod(path_.c_str(), 0666) == 0;
    // Without a bound socket no reader is started; the destructor copes with that through
    // joinable.
    if (!bound_) return;
    // The receive gives up after 200000 microseconds, 0.2 seconds, so the reader gets to look at
    // stop_ even when nothing arrives.
    timeval wait{0, 200000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    reader_ = std::thread([this] { Read(); });
}

NotifySocket::~NotifySocket() {
    // The order matters: the flag ends the loop, the join waits for it, and only then is the
    // descriptor closed, so the reader never receives on a closed or reused number.
    stop_.store(true);
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
}

void NotifySocket::Read() {
    while (!stop_.load()) {
        char text[256] = {};
        const ssize_t got = ::recv(fd_, text, sizeof text - 1, 0);
        // Zero or less is mostly the receive timeout, so the loop just goes round and checks stop_
        // again.
        if (got <= 0) continue;
        // One datagram may carry several lines ("READY=1\nSTATUS=...").
        std::istringstream in(std::string(text, static_cast<size_t>(got)));
        std::lock_guard<std::mutex> hold(lock_);
        for (std::string line; std::getline(in, line);) lines_.push_back(line);
        heard_.notify_all();
    }
}

// Waits for a line equal to the word as a whole and uses up everything up to it, so waits must
// follow the order in which the lines are sent. After "READY=1", "STOPPING=1", a wait for
// "STOPPING=1" passes over "READY=1", and a later wait for that needs a new one. A wait that times
// out has used up the lines heard so far.
bool NotifySocket::WaitFor(const std::string& word, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return heard_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        for (; taken_ < lines_.size(); ++taken_) {
            if (lines_[taken_] == word) {
                // Steps past the match, since return skips the loop's own increment and the same
                // line would answer the next wait too.
                ++taken_;
                return true;
            }
        }
        return false;
    });
}

// Only the TCP port in the DEVICE line varies; it is the one on which the simulator listens.
std::string ModbusPortScan(int tcpPort) {
    return "TITLE, simulator\n"
           "DEVICE, TCP/IP, 127.0.0.1, " + std::to_string(tcpPort) + "\n"
           "PROTOCOL, DLL-MODBUS2, 0, 65280, 1\n"
           "ActiveThread, 1\n"
           "ThreadCycle, 20\n"
           "BUF_LENGTH, 20\n"
           "READ, 1, 3, 0, 0, 10\n";
}

// ---- Modbus simulator --------------------------------------------------------------------------

bool ModbusSimProcess::Start(const std::vector<std::string>& extra, int port) {
    // Returns once the simulator has said that it listens, so a client may connect at once. The
    // port is taken from that line and not from the argument.
    std::vector<std::string> args = {"--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!child_.Start(BuildBinDir() + "/vl-modbus-sim", args)) return false;
    // "vl-modbus-sim: listening on 127.0.0.1:<port>"
    const std::string line = child_.ReadLine(30000);
    const size_t colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos) return false;
    port_ = std::atoi(line.c_str() + colon + 1);
    return port_ > 0;
}

namespace {

// One request on a fresh connection to the simulator.
template <typename Request>
bool WithModbus(int tcpPort, Request request) {
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", tcpPort);
    if (ctx == nullptr) return false;
    modbus_set_response_timeout(ctx, 5, 0);
    // The request runs only on an established connection, and the context is closed and freed on
    // both outcomes.
    const bool ok = modbus_connect(ctx) == 0 && request(ctx);
    modbus_close(ctx);
    modbus_free(ctx);
    return ok;
}

}  // namespace

// libmodbus returns the number of registers read, so anything but 1 is a failure; value then holds
// no result.
bool ReadHoldingRegister(int tcpPort, int address, uint16_t& value) {
    return WithModbus(tcpPort, [&](modbus_t* ctx) { return modbus_read_registers(ctx, address, 1, &value) == 1; });
}

bool WriteHoldingRegister(int tcpPort, int address, uint16_t value) {
    return WithModbus(tcpPort, [&](modbus_t* ctx) { return modbus_write_register(ctx, address, value) == 1; });
}

// When the read fails, on is set to false, so the return value must be checked before on is
// believed.
bool ReadCoil(int tcpPort, int address, bool& on) {
    uint8_t bit = 0;
    const bool ok = WithModbus(tcpPort, [&](modbus_t* ctx) { return modbus_read_bits(ctx, address, 1, &bit) == 1; });
    on = bit != 0;
    return ok;
}

}  // namespace e2e
