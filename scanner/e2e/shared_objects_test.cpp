// The program among other local users' named objects in /dev/shm: a ring a partner made that the
// program cannot open is said once, a stranger's ring and scan memory block are never used, nor
// those of a user who shares only the serial ports' group with the service, a member of the
// service's group shares the ring, under a lock folder root made a program run as root shares
// with that folder's group, links under the program's names are replaced by root, a stranger's
// lock files hold up neither the start nor the stop, a reader that holds a block's lock keeps it
// live through a crash and a restart of the program, and a full /dev/shm costs the blocks, not
// the program. A member who holds the guard holds up neither the start, nor the stop, nor another
// partner's open, and what it held up is published once he lets go; a stranger who uses up the
// inodes of /dev/shm keeps no member from opening a block; and only an instance lock that another
// process holds turns a start into a second start.
//
// The other users are bare ids nobody on the machine has (no account is made): this process, as
// root, makes their objects and gives them away with fchown, which to the program is exactly an
// object that user made, and holds their locks itself, which the program cannot tell apart.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <functional>
#include <iterator>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <semaphore.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/testsupport/as_user.h"
#include "platform/testsupport/no_setgid_filter.h"
#include "scanner/e2e/e2e_support.h"

namespace {

constexpr uid_t kService = 64701;   // the service's user, and its group of the same number
constexpr uid_t kPartner = 64702;   // a partner program's user, in a group of its own
constexpr uid_t kStranger = 64703;  // a local user with no business with the program
constexpr uid_t kMember = 64704;    // a user whose primary group is the service's
// The group the service has beside its own, as its unit gives it "dialout" for the serial ports,
// and a user of that group who is no member of the service's.
constexpr gid_t kSerial = 64705;
constexpr uid_t kSerialUser = 64706;

constexpr const char* kRing = "SHARE_MAIN_TARVISK";
constexpr const char* kWords = "TarviskPort000_MemoryWORD";
constexpr const char* kSystem = "TarviskPort000_MemorySYSTEM";
constexpr size_t kWordBytes = 20 * sizeof(WordCell);  // BUF_LENGTH 20

bool IdsFree() {
    for (const uid_t id : {kService, kPartner, kStranger, kMember, kSerial, kSerialUser}) {
        if (getpwuid(id) != nullptr || getgrgid(static_cast<gid_t>(id)) != nullptr) return false;
    }
    return true;
}

using e2e::LinesWith;

bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

std::string ModeText(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(mode));
    return text;
}


// Waits until the counter in cell 0 of a mapped WORD block moved `moves` times from now.
bool CounterMoves(const e2e::RawBlock& words, int moves) {
    const uint16_t from = words.WordCellValue(0);
    return e2e::WaitUntil([&] { return static_cast<uint16_t>(words.WordCellValue(0) - from) >= moves; });
}

// A program of uid:gid with the supplementary groups, in a child of this process, maps port 0's
// WORD block (holding its lock, as a partner does) once the program made it, and sees its counter
// move.
bool SeesWordsMove(const e2e::ProgramInstance& program, uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
    return vltest::RunAsUser(uid, gid, groups, [&] {
               e2e::RawBlock read;
               if (!read.OpenWhenMade(program, kWords, false, true)) return 1;
               return CounterMoves(read, 2) ? 0 : 2;
           }) == 0;
}

// The program on the simulator, its ready word heard on a notify socket of its own.
class E2eSharedObjectRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(notify.Bound());
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        program.WriteScanFile(0, e2e::ModbusPortScan(sim.port()));
        program.SetEnv("NOTIFY_SOCKET", notify.Path());
    }
    void TearDown() override {
        if (IsSkipped()) return;
        EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
        EXPECT_EQ(e2e::LeftoverNamedObjects(program), std::vector<std::string>{});
    }
    // Starts it and waits until its ports run (READY=1).
    void StartProgram() {
        ASSERT_TRUE(program.Start());
        ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    }
    // As its unit runs it: its own user and group, and the serial ports' group beside them.
    void StartAsService() {
        program.RunAs(kService, kService, {kSerial});
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }
    // The main timer kicks the watchdog at the start of a tick and echoes the status line at its
    // end: two kicks after the ready word mean a whole tick ran since.
    void AwaitWholeTick() {
        ASSERT_TRUE(notify.WaitFor("WATCHDOG=1"));
        ASSERT_TRUE(notify.WaitFor("WATCHDOG=1"));
    }
    void StopCleanly() { EXPECT_EQ(program.Stop(), 0) << program.Log(); }

    e2e::NotifySocket notify;
    e2e::ModbusSimProcess sim;
    e2e::ProgramInstance program{"shobj", {"pdrv003"}};
};

// Other users' ids are taken only by root, and only where nobody has them.
class E2eSharedObjects : public E2eSharedObjectRun {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids need root";
        if (!IdsFree()) GTEST_SKIP() << "the ids " << kService << ".." << kMember << " belong to someone";
        E2eSharedObjectRun::SetUp();
    }
};

// A partner program of another user made the ring for itself (0660, its own group): the program
// cannot open it, says so once with what is lost, and runs on.
TEST_F(E2eSharedObjects, ARingThatCannotBeOpenedIsSaidOnceAndTheProgramRunsOn) {
    e2e::RawBlock ring;
    ASSERT_TRUE(ring.Make(program, kRing, kSharedRingBytes, kPartner, kPartner, 0660));
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    // The status line's echo, had it repeated the notice, is in the log now.
    ASSERT_NO_FATAL_FAILURE(AwaitWholeTick());
    const std::vector<std::string> lines = LinesWith(program.Log(), program.prefix() + kRing);
    ASSERT_EQ(lines.size(), 1u) << program.Log();
    EXPECT_TRUE(Has(lines[0], "cannot be opened")) << lines[0];
    EXPECT_TRUE(Has(lines[0], "writes from other programs are not taken")) << lines[0];
    EXPECT_TRUE(program.Running());
    StopCleanly();
}

// A ring another user made before the program started: whose entries reach the device.
struct RingMaker {
    const char* who;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool taken;
};

void PrintTo(const RingMaker& maker, std::ostream* out) { *out << maker.who; }

class E2eRingMadeByAnother : public E2eSharedObjects, public ::testing::WithParamInterface<RingMaker> {};

TEST_P(E2eRingMadeByAnother, OnlyATrustedMakersEntriesReachTheDevice) {
    const RingMaker& maker = GetParam();
    e2e::RawBlock ring;
    ASSERT_TRUE(ring.Make(program, kRing, kSharedRingBytes, maker.uid, maker.gid, maker.mode));
    e2e::WriteRingProducer::MarkValid(ring.data());
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    e2e::RawBlock words;
    ASSERT_TRUE(words.OpenWhenMade(program, kWords, false)) << program.Log();
    // The program makes the partner mailbox after it has opened the ring (or given it up).
    ASSERT_TRUE(e2e::WaitUntil([&] {
        struct stat st {};
        return stat(program.SharedObjectPath("ShareNetServerTarvisk").c_str(), &st) == 0;
    })) << program.Log();

    e2e::WriteRingProducer::PlaceWrite(ring.data(), kWriteWord, 0, 1, 0x9, "", 31337);
    auto* shared = static_cast<SharedWriteRing*>(ring.data());
    auto readIndex = [&] { return std::atomic_ref<int16_t>(shared->readIndex).load(); };
    uint16_t reg = 0;
    if (maker.taken) {
        EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == 31337; }))
            << reg << "\n" << program.Log();
        EXPECT_EQ(readIndex(), 1) << "the entry was taken";
    } else {
        // Taken, the write would have gone out within a scan cycle or two; the port reads on.
        ASSERT_TRUE(CounterMoves(words, 10)) << program.Log();
        ASSERT_TRUE(e2e::ReadHoldingRegister(sim.port(), 9, reg));
        EXPECT_NE(reg, 31337);
        EXPECT_EQ(readIndex(), 0) << "the program read the ring";
        const std::vector<std::string> lines = LinesWith(program.Log(), program.prefix() + kRing);
        ASSERT_EQ(lines.size(), 1u) << program.Log();
        EXPECT_TRUE(Has(lines[0], "(uid " + std::to_string(maker.uid) + ")")) << lines[0];
        EXPECT_TRUE(Has(lines[0], ModeText(maker.mode))) << lines[0];
    }
    StopCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    Makers, E2eRingMadeByAnother,
    ::testing::Values(RingMaker{"Stranger", kStranger, kStranger, 0666, false},
                      RingMaker{"UserOfTheSerialGroup", kSerialUser, kSerial, 0660, false},
                      RingMaker{"MemberOfTheServicesGroup", kMember, kService, 0660, true}),
    [](const ::testing::TestParamInfo<RingMaker>& info) { return std::string(info.param.who); });

// Another user made port 0's WORD block first and filled it: a stranger, open to everyone, or a
// user of the serial ports' group, for that group. The service cannot remove it and leaves it
// alone; root removes it and publishes into a block of its own.
struct WordBlockCase {
    const char* who;
    bool asService;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    const char* said;
};

void PrintTo(const WordBlockCase& run, std::ostream* out) { *out << run.who; }

class E2eStrangersWordBlock : public E2eSharedObjects, public ::testing::WithParamInterface<WordBlockCase> {};

TEST_P(E2eStrangersWordBlock, IsNeverPublishedInto) {
    const WordBlockCase& run = GetParam();
    e2e::RawBlock stranger;
    ASSERT_TRUE(stranger.Make(program, kWords, kWordBytes, run.uid, run.gid, run.mode));
    std::memset(stranger.data(), 0xA5, kWordBytes);
    if (run.asService) {
        ASSERT_NO_FATAL_FAILURE(StartAsService());
    } else {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    }
    // The port reads meanwhile: its read tries count up in its SYSTEM words.
    e2e::RawBlock system;
    ASSERT_TRUE(system.OpenWhenMade(program, kSystem, false)) << program.Log();
    ASSERT_TRUE(e2e::WaitUntil([&] { return system.SystemCounter(kSysReadTries) >= 20; })) << program.Log();

    const std::vector<uint8_t> pattern(kWordBytes, 0xA5);
    EXPECT_EQ(std::memcmp(stranger.data(), pattern.data(), kWordBytes), 0) << "the program wrote into it";
    const std::vector<std::string> lines = LinesWith(program.Log(), program.prefix() + kWords);
    ASSERT_EQ(lines.size(), 1u) << program.Log();
    EXPECT_TRUE(Has(lines[0], "(uid " + std::to_string(run.uid) + ")")) << lines[0];
    EXPECT_TRUE(Has(lines[0], ModeText(run.mode))) << lines[0];
    EXPECT_TRUE(Has(lines[0], run.said)) << lines[0];
    if (!run.asService) {
        e2e::RawBlock own;
        ASSERT_TRUE(own.Open(program, kWords, false));
        EXPECT_TRUE(CounterMoves(own, 3)) << program.Log();
    }
    StopCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, E2eStrangersWordBlock,
    ::testing::Values(WordBlockCase{"Service", true, kStranger, kStranger, 0666, "port 0's WORD memory is not published"},
                      WordBlockCase{"ServiceAndTheSerialGroup", true, kSerialUser, kSerial, 0660,
                                    "port 0's WORD memory is not published"},
                      WordBlockCase{"Root", false, kStranger, kStranger, 0666, "was removed and made anew"}),
    [](const ::testing::TestParamInfo<WordBlockCase>& info) { return std::string(info.param.who); });

// Lock files a stranger made and holds. Removed, with a folder made for them, when it goes.
class StrangersLocks {
public:
    ~StrangersLocks() {
        for (const int fd : held_) close(fd);
        for (auto at = made_.rbegin(); at != made_.rend(); ++at) {
            std::error_code ec;
            std::filesystem::remove(*at, ec);
        }
    }
    bool Folder(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
        if (mkdir(path.c_str(), 0700) != 0) return false;
        made_.push_back(path);
        return chown(path.c_str(), uid, gid) == 0 && chmod(path.c_str(), mode) == 0;
    }
    // A FIFO of the stranger's: an open of it for reading waits until someone opens it for writing.
    bool Fifo(const std::string& path) {
        if (mkfifo(path.c_str(), 0644) != 0) return false;
        made_.push_back(path);
        return lchown(path.c_str(), kStranger, kStranger) == 0;
    }
    bool HeldFile(const std::string& path) {
        return File(path, kStranger, kStranger, 0666) && flock(held_.back(), LOCK_EX | LOCK_NB) == 0;
    }
    // A file of uid:gid with mode, open (not locked) in this process until the end.
    bool File(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        made_.push_back(path);
        held_.push_back(fd);
        return fchown(fd, uid, gid) == 0 && fchmod(fd, mode) == 0;
    }

private:
    std::vector<std::string> made_;
    std::vector<int> held_;
};

struct LocksCase {
    const char* what;
    bool strangersFolder;  // else the trusted folder, and the stranger's files at the old flat places
};

void PrintTo(const LocksCase& run, std::ostream* out) { *out << run.what; }

class E2eStrangersLocks : public E2eSharedObjects, public ::testing::WithParamInterface<LocksCase> {};

TEST_P(E2eStrangersLocks, HoldUpNeitherTheStartNorTheStop) {
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    const char* const kFiles[] = {"NamedObjects.guard", "TarviskMainFrame.mutex", "HalvorenLocalMainMutex.mutex"};
    if (GetParam().strangersFolder) {
        ASSERT_TRUE(locks.Folder(folder, kStranger, kStranger, 0777));
        for (const char* file : kFiles) ASSERT_TRUE(locks.HeldFile(folder + "/" + file)) << file;
    } else {
        // As the package makes it at boot.
        ASSERT_TRUE(locks.Folder(folder, 0, kService, 02770));
        for (const char* file : kFiles) ASSERT_TRUE(locks.HeldFile(program.SharedObjectPath(file))) << file;
    }
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    if (GetParam().strangersFolder) {
        EXPECT_TRUE(e2e::WaitUntil([&] { return Has(program.Log(), "the lock folder " + folder + " is not used"); }))
            << program.Log();
        // Nothing is shared under a folder a stranger can write.
        struct stat st {};
        EXPECT_NE(stat(program.SharedObjectPath(kWords).c_str(), &st), 0) << program.Log();
    } else {
        e2e::RawBlock words;
        ASSERT_TRUE(words.OpenWhenMade(program, kWords, false)) << program.Log();
        EXPECT_TRUE(CounterMoves(words, 3)) << program.Log();
    }
    StopCleanly();
}

INSTANTIATE_TEST_SUITE_P(
    Places, E2eStrangersLocks,
    ::testing::Values(LocksCase{"InAFolderTheStrangerMade", true}, LocksCase{"AtTheOldFlatPlaces", false}),
    [](const ::testing::TestParamInfo<LocksCase>& info) { return std::string(info.param.what); });

// A user of the serial ports' group made the prefix's lock folder first, for that group (setgid,
// 2770), and a ring with an entry in it. The service trusts neither: it shares nothing, says so,
// and the entry never reaches the device.
TEST_F(E2eSharedObjects, ALockFolderOfTheSerialGroupSharesNothing) {
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    ASSERT_TRUE(locks.Folder(folder, kSerialUser, kSerial, 02770));
    e2e::RawBlock ring;
    ASSERT_TRUE(ring.Make(program, kRing, kSharedRingBytes, kSerialUser, kSerial, 0660));
    e2e::WriteRingProducer::MarkValid(ring.data());
    e2e::WriteRingProducer::PlaceWrite(ring.data(), kWriteWord, 0, 1, 0x9, "", 31337);
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    EXPECT_TRUE(e2e::WaitUntil([&] { return Has(program.Log(), "the lock folder " + folder + " is not used"); }))
        << program.Log();
    // The ring is opened at the start or never; the writes of two whole ticks would have gone out.
    ASSERT_NO_FATAL_FAILURE(AwaitWholeTick());
    ASSERT_NO_FATAL_FAILURE(AwaitWholeTick());
    uint16_t reg = 0;
    ASSERT_TRUE(e2e::ReadHoldingRegister(sim.port(), 9, reg));
    EXPECT_NE(reg, 31337);
    EXPECT_EQ(std::atomic_ref<int16_t>(static_cast<SharedWriteRing*>(ring.data())->readIndex).load(), 0);
    struct stat st {};
    EXPECT_NE(stat(program.SharedObjectPath(kWords).c_str(), &st), 0) << "published under a folder it does not trust";
    StopCleanly();
}

// Root run beside the package: the lock folder root made for the service's group (2770) is used,
// and the blocks root publishes carry that group, so a partner whose primary group is its own and
// who is a member of the service's reads them, and its ring entries reach the device.
TEST_F(E2eSharedObjects, RootUnderThePackagesFolderSharesWithItsGroup) {
    StrangersLocks locks;
    ASSERT_TRUE(locks.Folder(program.LockFolderPath(), 0, kService, 02770));
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    e2e::RawBlock words;
    ASSERT_TRUE(words.OpenWhenMade(program, kWords, false)) << program.Log();
    for (const char* name : {kWords, kRing, "ShareNetServerTarvisk"}) {
        struct stat st {};
        ASSERT_TRUE(e2e::WaitUntil([&] { return stat(program.SharedObjectPath(name).c_str(), &st) == 0; })) << name;
        EXPECT_EQ(st.st_gid, kService) << name;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << name;
    }
    EXPECT_FALSE(Has(program.Log(), "is not used")) << program.Log();

    const std::vector<gid_t> partnerGroups{kPartner, kService};
    EXPECT_TRUE(SeesWordsMove(program, kPartner, kPartner, partnerGroups));
    EXPECT_TRUE(e2e::WriteRingProducer::PlaceWordAsUser(program, kPartner, kPartner, partnerGroups, 0, 1, 0x9, 31337));
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == 31337; }))
        << reg << "\n" << program.Log();
    StopCleanly();
}

// A stranger put links under port 0's WORD block and the ring. Root never follows them: it
// removes each, says so, and publishes into blocks of its own; the file they named is untouched.
TEST_F(E2eSharedObjects, LinksUnderTheBlocksNamesAreReplacedByRoot) {
    vltest::TempDir elsewhere;
    const std::string victim = elsewhere / "victim";
    std::ofstream(victim) << "keep";
    for (const char* name : {kWords, kRing}) {
        const std::string path = program.SharedObjectPath(name);
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0) << path;
        ASSERT_EQ(lchown(path.c_str(), kStranger, kStranger), 0);
    }
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    e2e::RawBlock words;
    ASSERT_TRUE(words.OpenWhenMade(program, kWords, false)) << program.Log();
    EXPECT_TRUE(CounterMoves(words, 3)) << program.Log();
    e2e::WriteRingProducer producer(program);
    ASSERT_TRUE(producer.Attach()) << program.Log();
    producer.Place(kWriteWord, 0, 1, 0x9, "", 4242);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == 4242; }))
        << reg << "\n" << program.Log();
    for (const char* name : {kWords, kRing}) {
        const std::vector<std::string> lines = LinesWith(program.Log(), program.prefix() + name + " of ");
        ASSERT_EQ(lines.size(), 1u) << program.Log();
        EXPECT_TRUE(Has(lines[0], "it is a symbolic link") && Has(lines[0], "was removed and made anew")) << lines[0];
    }
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    StopCleanly();
}

// A program whose /dev/shm is full (a 2 MB tmpfs of its own, filled to the last page) cannot back
// its blocks: it says so and runs without them, where a store into an unbacked page would end it
// with SIGBUS. This process never sees that /dev/shm; the log and the exit tell.
TEST_F(E2eSharedObjectRun, AFullSharedMemoryFolderCostsTheBlocksNotTheProgram) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount of its own needs root";
    const pid_t probe = fork();
    if (probe == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : (errno == EPERM || errno == EINVAL) ? 1 : 2);
    int probed = 0;
    ASSERT_EQ(waitpid(probe, &probed, 0), probe);
    ASSERT_TRUE(WIFEXITED(probed));
    if (WEXITSTATUS(probed) == 1) GTEST_SKIP() << "no mount namespace can be made here";

    static char filler[4096];
    program.BeforeExec([] {
        if (unshare(CLONE_NEWNS) != 0) return 120;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 121;
        if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=1777") != 0) return 122;
        const int fd = open("/dev/shm/filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return 123;
        while (write(fd, filler, sizeof filler) > 0) {
        }
        const bool full = errno == ENOSPC;
        close(fd);
        return full ? 0 : 124;
    });
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(e2e::WaitUntil([&] { return Has(program.Log(), "cannot be backed"); })) << program.Log();
    EXPECT_TRUE(Has(program.Log(), "No space left on device")) << program.Log();
    EXPECT_TRUE(program.Running());
    StopCleanly();
}

// A partner program reading port 0's WORD block keeps its mapping through a crash and a restart of
// the program (and through a stop and a start) as long as it holds the block's lock, as the
// program's own holders do: the program then finds the block live and publishes into it again.
// A reader without the lock keeps a block the next start no longer uses; its values stand still.
TEST_F(E2eSharedObjectRun, AReaderHoldingABlocksLockKeepsLiveValuesThroughARestart) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    struct Case {
        const char* what;
        bool holdLock;
        bool crash;  // else a stop
    };
    const Case cases[] = {
        {"holding the lock, through a crash", true, true},
        {"without the lock, through a crash", false, true},
        {"holding the lock, through a stop", true, false},
        {"without the lock, through a stop", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::RawBlock reader;
        ASSERT_TRUE(reader.OpenWhenMade(program, kWords, false, c.holdLock)) << program.Log();
        ASSERT_TRUE(CounterMoves(reader, 2)) << program.Log();
        if (c.crash) {
            program.Kill();
        } else {
            ASSERT_EQ(program.Stop(), 0) << program.Log();
        }
        const uint16_t before = reader.WordCellValue(0);
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        // The program publishes again, seen in the block it uses now.
        e2e::RawBlock current;
        ASSERT_TRUE(current.OpenWhenMade(program, kWords, false)) << program.Log();
        ASSERT_TRUE(CounterMoves(current, 3)) << program.Log();
        if (c.holdLock) {
            EXPECT_TRUE(e2e::WaitUntil([&] { return reader.WordCellValue(0) != before; })) << program.Log();
            EXPECT_TRUE(CounterMoves(reader, 2)) << program.Log();
        } else {
            EXPECT_EQ(reader.WordCellValue(0), before);
        }
    }
    StopCleanly();
}

// A stranger put FIFOs under port 0's WORD block's name and, before the package's folder was made
// root's, as its guard and the ring's lock file. Nothing waits on them: the program starts, says
// once that it does not use his WORD block (the service, which may not remove it) or that it
// replaced it (root), makes the lock files anew, takes a member's ring entry, and stops on SIGTERM.
class E2eStrangersFifos : public E2eSharedObjects, public ::testing::WithParamInterface<bool> {};

TEST_P(E2eStrangersFifos, HoldUpNothingAndAreReplacedWhereTheyMayBe) {
    const bool asRoot = GetParam();
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    ASSERT_TRUE(locks.Folder(folder, 0, kService, 02770));
    for (const std::string& path : {program.SharedObjectPath(kWords), folder + "/NamedObjects.guard",
                                    folder + "/" + std::string(kRing) + ".shm.lock"}) {
        ASSERT_TRUE(locks.Fifo(path)) << path;
    }
    if (asRoot) {
        ASSERT_NO_FATAL_FAILURE(StartProgram());
    } else {
        ASSERT_NO_FATAL_FAILURE(StartAsService());
    }
    ASSERT_NO_FATAL_FAILURE(AwaitWholeTick());
    const std::vector<std::string> words = LinesWith(program.Log(), program.prefix() + kWords);
    ASSERT_EQ(words.size(), 1u) << program.Log();
    EXPECT_TRUE(Has(words[0], "it is not a plain file") && Has(words[0], "(uid " + std::to_string(kStranger) + ")"))
        << words[0];
    EXPECT_EQ(Has(words[0], "was removed and made anew"), asRoot) << words[0];
    struct stat st {};
    EXPECT_EQ(lstat(program.SharedObjectPath(kWords).c_str(), &st) == 0 && S_ISFIFO(st.st_mode), !asRoot);
    for (const char* file : {"NamedObjects.guard", "SHARE_MAIN_TARVISK.shm.lock"}) {
        const std::vector<std::string> lines = LinesWith(program.Log(), folder + "/" + file);
        ASSERT_EQ(lines.size(), 1u) << program.Log();
        EXPECT_TRUE(Has(lines[0], "it is not a plain file") && Has(lines[0], "was removed")) << lines[0];
    }
    EXPECT_TRUE(e2e::WriteRingProducer::PlaceWordAsUser(program, kMember, kMember, {kMember, kService}, 0, 1, 0x9, 31337));
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == 31337; }))
        << reg << "\n" << program.Log();
    StopCleanly();
}

INSTANTIATE_TEST_SUITE_P(Programs, E2eStrangersFifos, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Root" : "Service"; });

// Under a filter that refuses the setgid bit, as the unit's RestrictSUIDSGID=yes does, the service
// on a prefix without a package folder makes its lock folder itself (1770, its group), and a
// program of its group reads its blocks.
TEST_F(E2eSharedObjects, TheServiceMakesItsLockFolderWhereTheSetgidBitIsRefused) {
    // The filter refuses what it should, or this case would prove nothing.
    const pid_t probe = fork();
    if (probe == 0) {
        char folder[] = "/tmp/vl-sgid-XXXXXX";
        if (mkdtemp(folder) == nullptr || !vltest::RefuseSetuidSetgidBits()) _exit(2);
        const bool refused = chmod(folder, 02770) != 0 && errno == EPERM && chmod(folder, 0770) == 0;
        rmdir(folder);
        _exit(refused ? 0 : 1);
    }
    int probed = -1;
    ASSERT_EQ(waitpid(probe, &probed, 0), probe);
    ASSERT_TRUE(WIFEXITED(probed) && WEXITSTATUS(probed) == 0) << probed;

    program.BeforeExec([] { return vltest::RefuseSetuidSetgidBits() ? 0 : 120; });
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    struct stat st {};
    ASSERT_EQ(lstat(program.LockFolderPath().c_str(), &st), 0) << program.Log();
    EXPECT_EQ(st.st_uid, kService);
    EXPECT_EQ(st.st_gid, kService);
    EXPECT_EQ(st.st_mode & 07777, 01770u);
    EXPECT_TRUE(SeesWordsMove(program, kMember, kService, {kService})) << program.Log();
    EXPECT_FALSE(Has(program.Log(), "cannot make the lock folder")) << program.Log();
    StopCleanly();
}

// A partner of the service's user, under umask 022, made port 0's WORD block first (0644), and a
// stranger opened it then. The service does not publish into that block, where the stranger's
// descriptor would see every value: nobody of ours holds it, so it is made anew.
TEST_F(E2eSharedObjects, AnOwnBlockOthersMayReadIsMadeAnewBeforeAValueGoesIn) {
    e2e::RawBlock opened;  // the stranger's mapping, made while the block was 0644
    ASSERT_TRUE(opened.Make(program, kWords, kWordBytes, kService, kService, 0644));
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    e2e::RawBlock words;
    ASSERT_TRUE(words.OpenWhenMade(program, kWords, false)) << program.Log();
    ASSERT_TRUE(CounterMoves(words, 3)) << program.Log();
    const std::vector<uint8_t> zeros(kWordBytes, 0);
    EXPECT_EQ(std::memcmp(opened.data(), zeros.data(), kWordBytes), 0) << "a value reached the stranger's descriptor";
    const std::vector<std::string> lines = LinesWith(program.Log(), program.prefix() + kWords);
    ASSERT_EQ(lines.size(), 1u) << program.Log();
    EXPECT_TRUE(Has(lines[0], "users outside its group may read it") && Has(lines[0], "was removed and made anew"))
        << lines[0];
    StopCleanly();
}

// A root run on a prefix makes the prefix's lock folder itself, as root's, and removes it when it
// stops. The service started on that prefix afterwards makes its own, and a program of its group
// reads its blocks.
TEST_F(E2eSharedObjects, AfterARootRunTheServiceOnItsPrefixSharesWithItsGroup) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    struct stat st {};
    ASSERT_EQ(lstat(program.LockFolderPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    StopCleanly();
    EXPECT_NE(lstat(program.LockFolderPath().c_str(), &st), 0) << "root's folder was left behind";
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    EXPECT_TRUE(SeesWordsMove(program, kMember, kService, {kService})) << program.Log();
    StopCleanly();
}

// A partner program made the event EventNetServerToTarvisk as the README says (0600, then the
// service's group, then 0660), before the service started, and did not take the event's lock
// file. The service uses it rather than refusing it; root started afterwards uses it too, and
// leaves it to its maker when it stops.
TEST_F(E2eSharedObjects, APartnersEventIsUsedByTheServiceAndByRoot) {
    StrangersLocks locks;
    ASSERT_TRUE(locks.Folder(program.LockFolderPath(), 0, kService, 02770));
    const std::string semName = "/" + program.prefix() + "EventNetServerToTarvisk";
    const std::string semPath = "/dev/shm/sem." + program.prefix() + "EventNetServerToTarvisk";
    sem_t* partners = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(partners, SEM_FAILED);
    ASSERT_EQ(chown(semPath.c_str(), kMember, kService), 0);
    ASSERT_EQ(chmod(semPath.c_str(), 0660), 0);
    struct stat made {};
    ASSERT_EQ(lstat(semPath.c_str(), &made), 0);
    auto sameEvent = [&] {
        struct stat now {};
        return lstat(semPath.c_str(), &now) == 0 && now.st_ino == made.st_ino;
    };
    for (const bool asRoot : {false, true}) {
        SCOPED_TRACE(asRoot ? "root" : "the service");
        if (asRoot) {
            program.RunAs(0, 0, {0});
            ASSERT_NO_FATAL_FAILURE(StartProgram());
        } else {
            ASSERT_NO_FATAL_FAILURE(StartAsService());
        }
        ASSERT_NO_FATAL_FAILURE(AwaitWholeTick());
        EXPECT_TRUE(sameEvent());
        StopCleanly();
        EXPECT_TRUE(sameEvent()) << "the partner's event was removed";
    }
    EXPECT_TRUE(LinesWith(program.Log(), "EventNetServerToTarvisk").empty()) << program.Log();
    sem_close(partners);
    sem_unlink(semName.c_str());
}

// A process of uid (its own group, and the service's) that holds an exclusive flock on an
// existing file until it goes, as a member of the group can.
class HeldByAMember {
public:
    bool Start(const std::string& path, uid_t uid = kMember) {
        int ready[2], done[2];
        // Close-on-exec: a program started meanwhile must not keep the holder from seeing the end.
        if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) return false;
        const gid_t groups[] = {uid, kService};
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(done[1]);
            int fd = -1;
            const bool held = vltest::BecomeUser(uid, uid, groups, 2) &&
                              (fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)) >= 0 && flock(fd, LOCK_EX) == 0;
            const char word = held ? 'y' : 'n';
            if (write(ready[1], &word, 1) != 1) _exit(1);
            char end;
            while (read(done[0], &end, 1) > 0) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(done[0]);
        done_ = done[1];
        char word = 0;
        const bool answered = pid_ > 0 && read(ready[0], &word, 1) == 1;
        close(ready[0]);
        return answered && word == 'y';
    }
    // Lets go (the process ends).
    void Stop() {
        if (done_ >= 0) close(done_);
        done_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~HeldByAMember() { Stop(); }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int done_ = -1;
};

// Whether the process blocks SIGTERM now ("SigBlk:" of its status, a hexadecimal mask).
bool StopSignalsBlocked(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u;
    }
    return false;
}

double SecondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Whether this process may make a mount namespace of its own (a container may refuse it).
bool MountNamespacesWork() {
    const pid_t probe = fork();
    if (probe == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int probed = 0;
    return waitpid(probe, &probed, 0) == probe && WIFEXITED(probed) && WEXITSTATUS(probed) == 0;
}

// Makes empty files in folder until no inode is left; 0 then. Async-signal-safe.
int UseUpInodesIn(const char* folder) {
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 125;
    char name[] = "filler-000000";
    for (unsigned n = 0;; ++n) {
        for (unsigned i = 0, v = n; i < 6; ++i, v /= 10) name[sizeof name - 2 - i] = static_cast<char>('0' + v % 10);
        const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int code = errno == ENOSPC ? 0 : 124;
            close(dir);
            return code;
        }
        close(fd);
    }
}

int UseUpInodes() { return UseUpInodesIn("/dev/shm"); }

// A /dev/shm of the program's own (a tmpfs in a mount namespace of its own, of inodes files
// at most) for the step before its exec; async-signal-safe. folder: a lock folder made in it for
// the service's group first, or null; fill: every inode left is then taken by empty files.
int SmallSharedMemoryFolder(const char* inodes, const char* folder, bool fill) {
    if (unshare(CLONE_NEWNS) != 0) return 120;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 121;
    if (mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, inodes) != 0) return 122;
    if (folder != nullptr && (mkdir(folder, 0700) != 0 || chown(folder, 0, kService) != 0 || chmod(folder, 02770) != 0)) {
        return 123;
    }
    return fill ? UseUpInodes() : 0;
}

// A runtime folder of the program's own (a tmpfs in a mount namespace of its own, of two inodes,
// both taken) for the step before its exec; async-signal-safe.
int FullRuntimeFolder(const char* folder, const char* options) {
    if (unshare(CLONE_NEWNS) != 0) return 120;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 121;
    if (mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) return 122;
    return UseUpInodesIn(folder);
}

// Why a start could not take the instance lock TarviskMainFrame (the lock file beside its
// command socket in its runtime folder), made so before the start as the service, and what the
// start then does: only a lock another process of its user holds, or an earlier run of its user
// on the same names, turns it into a second start (which, hidden as the service starts, ends at
// once with 0 and says why); a run of another user on the same names, or any other failure, ends
// it with 2 and says why.
struct InstanceLockCase {
    const char* what;
    int exitCode;
    const char* said;
    const char* reason;  // null: the holder's process
};

void PrintTo(const InstanceLockCase& run, std::ostream* out) { *out << run.what; }

class E2eInstanceLock : public E2eSharedObjects, public ::testing::WithParamInterface<InstanceLockCase> {};

TEST_P(E2eInstanceLock, OnlyARunOfThisUserMakesASecondStart) {
    const InstanceLockCase& run = GetParam();
    const std::string what = run.what;
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    const std::string lock = program.runtimeDir() + "/" + program.prefix() + "TarviskMainFrame.lock";
    HeldByAMember holder;
    e2e::ProgramInstance membersRun{"member", {}};
    pid_t holderPid = 0;
    static std::string runtime, options;
    ASSERT_TRUE(locks.Folder(folder, 0, kService, 03770));
    if (what == "HeldByThisUser") {
        // The service's folders are its own before it starts, as its unit makes them.
        const std::string instance = std::filesystem::path(program.runtimeDir()).parent_path();
        ASSERT_TRUE(chown(instance.c_str(), kService, kService) == 0 && chown(program.runtimeDir().c_str(), kService, kService) == 0);
        ASSERT_TRUE(locks.File(lock, kService, kService, 0600));
        ASSERT_TRUE(holder.Start(lock, kService));
        holderPid = holder.pid();
    } else if (what == "ARunOfAMember") {
        // The member runs the program himself, on the service's names.
        membersRun.SetEnv("VANTORELISK_PREFIX", program.prefix());
        membersRun.SetCommandLine("Hide=true");
        membersRun.RunAs(kMember, kMember, {kMember, kService});
        ASSERT_TRUE(membersRun.Start());
        ASSERT_TRUE(e2e::WaitUntil([&] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
                if (Has(entry.path().filename(), ".running")) return true;
            }
            return false;
        })) << membersRun.Log();
        holderPid = membersRun.pid();
    } else if (what == "NoInodeLeft") {
        if (!MountNamespacesWork()) GTEST_SKIP() << "no mount namespace can be made here";
        runtime = program.runtimeDir();
        options = "size=64k,nr_inodes=2,mode=0700,uid=" + std::to_string(kService) + ",gid=" + std::to_string(kService);
        program.BeforeExec([] { return FullRuntimeFolder(runtime.c_str(), options.c_str()); });
    } else if (what == "NameTooLong") {
        program.SetEnv("VANTORELISK_PREFIX", std::string(300, 'x'));
    } else if (what == "ALinkUnderItsName") {
        // Never followed, wherever it leads.
        ASSERT_EQ(symlink("/dev/null", lock.c_str()), 0);
    }
    program.SetCommandLine("Hide=true");
    program.RunAs(kService, kService, {kSerial});
    ASSERT_TRUE(program.Start());
    EXPECT_EQ(program.Wait(20000), run.exitCode) << program.Log();
    const std::vector<std::string> lines = LinesWith(program.Log(), run.said);
    ASSERT_EQ(lines.size(), 1u) << program.Log();
    const std::string reason = run.reason == nullptr ? "process " + std::to_string(holderPid) + " " : run.reason;
    EXPECT_TRUE(Has(lines[0], reason)) << lines[0];
    if (what == "ARunOfAMember") {
        EXPECT_TRUE(Has(lines[0], "(uid " + std::to_string(kMember) + ") runs this program on the same names")) << lines[0];
        EXPECT_EQ(membersRun.Stop(), 0) << membersRun.Log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, E2eInstanceLock,
    ::testing::Values(
        InstanceLockCase{"HeldByThisUser", 0, "another instance holds the lock TarviskMainFrame", nullptr},
        InstanceLockCase{"ARunOfAMember", 2, "cannot take the instance lock TarviskMainFrame: process ", nullptr},
        InstanceLockCase{"NoInodeLeft", 2, "cannot take the instance lock TarviskMainFrame: cannot make ",
                         ": No space left on device"},
        InstanceLockCase{"NameTooLong", 2, "cannot take the instance lock TarviskMainFrame: ", ": File name too long"},
        InstanceLockCase{"ALinkUnderItsName", 2, "cannot take the instance lock TarviskMainFrame: cannot make ",
                         ": Too many levels of symbolic links"}),
    [](const ::testing::TestParamInfo<InstanceLockCase>& info) { return std::string(info.param.what); });

// Before the service starts, a member holds the lock file that was the instance lock once
// (TarviskMainFrame.mutex in the package's lock folder), or leaves a folder of his under its
// name. Neither is a run of the program: the service starts and publishes.
class E2eOldInstanceLockName : public E2eSharedObjects, public ::testing::WithParamInterface<bool> {};

TEST_P(E2eOldInstanceLockName, KeepsNoServiceFromStarting) {
    const bool folderOfHis = GetParam();
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    const std::string old = folder + "/TarviskMainFrame.mutex";
    ASSERT_TRUE(locks.Folder(folder, 0, kService, 03770));
    HeldByAMember member;
    if (folderOfHis) {
        ASSERT_EQ(vltest::RunAsUser(kMember, kMember, {kMember, kService}, [&] {
                      if (mkdir(old.c_str(), 0700) != 0) return 1;
                      std::ofstream(old + "/his") << "his";
                      return 0;
                  }),
                  0);
    } else {
        ASSERT_TRUE(locks.File(old, kMember, kService, 0660));
        ASSERT_TRUE(member.Start(old));
    }
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    EXPECT_TRUE(SeesWordsMove(program, kPartner, kPartner, {kPartner, kService})) << program.Log();
    StopCleanly();
    member.Stop();
    std::error_code ec;
    std::filesystem::remove_all(old, ec);
}

INSTANTIATE_TEST_SUITE_P(Members, E2eOldInstanceLockName, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MadeAFolderUnderIt" : "HoldsIt";
                         });

// While the service runs, a member removes whatever he may from a lock folder as an earlier
// package made it (without the sticky bit). The lock beside the service's socket is out of his
// reach: the README's second start as the service's user reaches the running service, which
// restarts its port, and ends with 0 at once.
TEST_F(E2eSharedObjects, ASecondStartAfterAMembersRemovalsReachesTheRunningService) {
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    ASSERT_TRUE(locks.Folder(folder, 0, kService, 02770));
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    const int removed = vltest::RunAsUser(kMember, kMember, {kMember, kService}, [&] {
        int done = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) done += unlink(entry.path().c_str()) == 0;
        return done;
    });
    EXPECT_GT(removed, 0) << "the folder held nothing of the service's";
    EXPECT_EQ(program.SecondStart("PortReset=5000"), 0) << program.Log();
    EXPECT_TRUE(program.Running());
    StopCleanly();
}

// A member holds the monitoring program's lock (HalvorenLocalMainMutex.mutex in the package's
// lock folder). It refuses no stop: SIGTERM ends the service in order with 0, well within the
// unit's TimeoutStopSec, and the service says once that the lock was held.
TEST_F(E2eSharedObjects, ASigtermWhileAMemberHoldsTheMonitoringLockEndsTheServiceWith0) {
    StrangersLocks locks;
    const std::string folder = program.LockFolderPath();
    const std::string monitor = folder + "/HalvorenLocalMainMutex.mutex";
    ASSERT_TRUE(locks.Folder(folder, 0, kService, 03770));
    ASSERT_TRUE(locks.File(monitor, kMember, kService, 0660));
    HeldByAMember member;
    ASSERT_TRUE(member.Start(monitor));
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(program.Stop(60000), 0) << program.Log();
    EXPECT_LT(SecondsSince(stopping), 60.0);
    const std::vector<std::string> said = LinesWith(program.Log(), "the monitoring program's lock HalvorenLocalMainMutex");
    ASSERT_EQ(said.size(), 1u) << program.Log();
    EXPECT_TRUE(Has(said[0], "is held by process " + std::to_string(member.pid()) + " ") &&
                Has(said[0], "; the stop by SIGTERM goes on"))
        << said[0];
}

// A stranger uses up the inodes of /dev/shm (here the program's own small tmpfs, which the test
// enters) while the service runs. A member still opens port 0's WORD block and reads its values:
// an open needs no new file, the guard being kept in the lock folder between opens.
TEST_F(E2eSharedObjects, UsedUpInodesKeepNoMemberFromOpeningABlock) {
    if (!MountNamespacesWork()) GTEST_SKIP() << "no mount namespace can be made here";
    program.BeforeExec([] { return SmallSharedMemoryFolder("size=8m,nr_inodes=400,mode=1777", nullptr, false); });
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    ASSERT_NO_FATAL_FAILURE(AwaitWholeTick());
    const std::string mounts = "/proc/" + std::to_string(program.pid()) + "/ns/mnt";
    const e2e::ProgramInstance::Scope scope(program);
    const int opened = vltest::RunAsUser(0, 0, {0}, [&] {
        const int ns = open(mounts.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNS) != 0) return 10;
        // The stranger's files take every inode there is.
        if (vltest::RunAsUser(kStranger, kStranger, {kStranger}, [] { return UseUpInodes(); }) != 0) return 11;
        const gid_t groups[] = {kService};
        if (!vltest::BecomeUser(kMember, kService, groups, 1)) return 12;
        plat::SharedMemory words;
        if (!words.Open(kWords, false)) {
            std::fprintf(stderr, "the member's open: %s\n", words.error().c_str());
            return 13;
        }
        const auto* cells = static_cast<const WordCell*>(words.data());
        const uint16_t from = __atomic_load_n(&cells[0].value, __ATOMIC_RELAXED);
        return e2e::WaitUntil([&] { return __atomic_load_n(&cells[0].value, __ATOMIC_RELAXED) != from; }) ? 0 : 14;
    });
    EXPECT_EQ(opened, 0) << program.Log();
    StopCleanly();
}

// The package's lock folder, with a guard a member made.
class E2eHeldGuard : public E2eSharedObjects {
protected:
    void MakeMembersGuard(StrangersLocks& locks, std::string& guard) {
        const std::string folder = program.LockFolderPath();
        guard = folder + "/NamedObjects.guard";
        ASSERT_TRUE(locks.Folder(folder, 0, kService, 02770));
        ASSERT_TRUE(locks.File(guard, kMember, kService, 0660));
    }
};

// A member holds the guard of the package's lock folder from before the start. The start waits
// for it a few seconds, gives up what it cannot open (saying who holds the guard) and says it is
// ready; another partner's open gives up as soon; once the member lets go, the service publishes
// port 0's words and takes ring entries. Held again, it holds up no stop: SIGTERM ends the
// service with 0 at once, leaving its blocks to the next start, which makes them anew.
TEST_F(E2eHeldGuard, HoldsUpNeitherTheStartNorAPartnersOpenNorTheStop) {
    StrangersLocks locks;
    std::string guard;
    ASSERT_NO_FATAL_FAILURE(MakeMembersGuard(locks, guard));
    auto member = std::make_unique<HeldByAMember>();
    ASSERT_TRUE(member->Start(guard));

    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    EXPECT_LT(SecondsSince(start), 15.0) << program.Log();
    const std::vector<std::string> ring = LinesWith(program.Log(), program.prefix() + kRing);
    ASSERT_EQ(ring.size(), 1u) << program.Log();
    EXPECT_TRUE(Has(ring[0], "lock file " + guard + " is held by process " + std::to_string(member->pid())) &&
                Has(ring[0], "(uid " + std::to_string(kMember) + ")") && Has(ring[0], "tried again"))
        << ring[0];

    const auto opening = std::chrono::steady_clock::now();
    const e2e::ProgramInstance::Scope scope(program);
    const int partner = vltest::RunAsUser(kPartner, kPartner, {kPartner, kService}, [] {
        plat::SharedMemory words;
        return !words.Open(kWords, false) && words.status().problem == plat::NamedObjectProblem::Busy ? 0 : 1;
    });
    EXPECT_EQ(partner, 0);
    EXPECT_LT(SecondsSince(opening), 10.0);

    member.reset();  // lets go
    EXPECT_TRUE(e2e::WaitUntil([&] { return Has(program.Log(), "SHARE_MAIN_TARVISK is opened now"); })) << program.Log();
    e2e::RawBlock words;
    ASSERT_TRUE(words.OpenWhenMade(program, kWords, false)) << program.Log();
    EXPECT_TRUE(CounterMoves(words, 2)) << program.Log();
    e2e::RawBlock shared;
    ASSERT_TRUE(shared.Open(program, kRing, true));
    e2e::WriteRingProducer::MarkValid(shared.data());
    e2e::WriteRingProducer::PlaceWrite(shared.data(), kWriteWord, 0, 1, 0x9, "", 31337);
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == 31337; }))
        << reg << "\n" << program.Log();
    shared.Close();
    words.Close();

    member = std::make_unique<HeldByAMember>();
    ASSERT_TRUE(member->Start(guard));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(program.Stop(20000), 0) << program.Log();
    EXPECT_LT(SecondsSince(stopping), 10.0);
    member.reset();
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    StopCleanly();
}

// A SIGTERM while the start waits for a guard a member holds ends the program in order, at once.
TEST_F(E2eHeldGuard, ASigtermWhileTheStartWaitsForItEndsTheProgramInOrder) {
    StrangersLocks locks;
    std::string guard;
    ASSERT_NO_FATAL_FAILURE(MakeMembersGuard(locks, guard));
    HeldByAMember member;
    ASSERT_TRUE(member.Start(guard));
    program.RunAs(kService, kService, {kSerial});
    ASSERT_TRUE(program.Start());
    // Once the program blocks the stop signals (its first step), a SIGTERM waits for it to read it;
    // its start opens its first block meanwhile, and waits for the guard.
    ASSERT_TRUE(e2e::WaitUntil([&] { return StopSignalsBlocked(program.pid()); })) << program.Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(program.Stop(20000), 0) << program.Log();
    EXPECT_LT(SecondsSince(stopping), 10.0);
    EXPECT_TRUE(Has(program.Log(), "not waited for, the program stops")) << program.Log();
    EXPECT_TRUE(Has(program.Log(), "close requested by signal SIGTERM")) << program.Log();
    EXPECT_TRUE(notify.WaitFor("READY=1", 1000)) << "the start did not end before the stop";
    member.Stop();
    ASSERT_NO_FATAL_FAILURE(StartAsService());
    StopCleanly();
}

}  // namespace
