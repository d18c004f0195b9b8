// Blocks a member of the sharing group cuts (ftruncate) while a process has them mapped: the
// process lives through the touch that meets the cut, says which block was cut, and makes it
// anew at the same address, keeping what the cut left and what was stored since. A SIGBUS that
// is none of ours still ends the process, through the handler it had before ours.
//
// Each case runs in a forked child, the process holding the mapping, as the service's user; this
// process, as root, plays the member who cuts. The ids are ones nobody on the machine has.
#include "platform/cut_block_guard.h"
#include "platform/env.h"
#include "platform/named_object_status.h"
#include "platform/named_sync.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/as_user.h"
#include "platform/testsupport/child_turns.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "platform/testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <semaphore.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kService = 64731;  // the service's user, and its group of the same number
constexpr uid_t kMember = 64732;   // a member of the service's group, whose primary group is its own

bool Unused(unsigned id) { return getpwuid(id) == nullptr && getgrgid(id) == nullptr; }

// Blocks the program keeps, by name and size, and its partners' event.
struct Kind {
    const char* what;
    const char* name;
    size_t size;  // 0: the event
};

constexpr Kind kKinds[] = {
    {"ScanBlock", "TarviskPort000_MemoryWORD", 10000 * 4},
    {"SystemWords", "TarviskPort000_MemorySYSTEM", 2000},
    {"Ring", "SHARE_MAIN_TARVISK", 632008},
    {"Event", "EventNetServerToTarvisk", 0},
    {"OrbelinkRegion", "TagShare_Memory1", 20 * 600},
};

struct CutCase {
    Kind kind;
    bool toHalf;  // else to 0
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.kind.what << (c.toHalf ? "ToHalf" : "ToZero"); }

std::string PathOf(const Kind& kind) {
    return "/dev/shm/" + std::string(kind.size == 0 ? "sem." : "") + plat::PrefixedName(kind.name);
}

struct stat StatOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) st.st_size = -1;
    return st;
}

// The service's user, its group and a lock folder as the package makes it, on a prefix of the test.
class CutBlock : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids need root";
        if (!Unused(kService) || !Unused(kMember)) GTEST_SKIP() << "the ids " << kService << ".." << kMember << " are taken";
        const std::string folder = "/dev/shm/" + plat::PrefixedName("vantorelisk.locks");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, kService), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    }
    void TearDown() override { vltest::RemovePrefixLockFolder(prefix_.c_str()); }

    static bool CutAsMember(const std::string& path, off_t size) {
        return vltest::CutAs(kMember, kMember, {kMember, kService}, path, size);
    }

private:
    std::string prefix_ = "t" + std::to_string(getpid()) + "cb_";
    vltest::ScopedEnv env_{"VANTORELISK_PREFIX", prefix_.c_str()};
};

constexpr unsigned char kFill = 0x5A;
constexpr unsigned char kStoredSince = 0x77;

// The service's child: makes the block, fills it, lets the member cut it, touches it past the cut
// and makes it anew. Its answer is the step that failed (0: none); its notices go to said.
int HoldBlock(const Kind& kind, const vltest::Baton& made, const vltest::Baton& cut, const vltest::LinePipe& said) {
    plat::SetNamedObjectNoticeHandler([&](const std::string& text) { said.Put(text); });
    plat::SharedMemory block;
    if (!block.Create(kind.name, kind.size)) return 10;
    auto* bytes = static_cast<unsigned char*>(block.data());
    std::memset(bytes, kFill, kind.size);
    if (!made.Pass() || !cut.Take()) return 11;
    // The last byte lies past any cut; a store there meets it, where a page is gone.
    bytes[kind.size - 1] = kStoredSince;
    const unsigned char first = bytes[0];
    plat::FindCutBlocks();
    plat::RemakeCutBlocks();
    if (block.cut() || block.data() != bytes) return 12;
    // The block under the name is the one mapped here now, whole.
    const struct stat st = StatOf(PathOf(kind));
    if (static_cast<size_t>(st.st_size) != kind.size) return 13;
    plat::SharedMemory other;
    if (!other.Open(kind.name, false) || other.size() != kind.size) return 14;
    const auto* seen = static_cast<const unsigned char*>(other.data());
    bytes[1] = 0x33;
    if (seen[1] != 0x33 || seen[0] != first || seen[kind.size - 1] != kStoredSince) return 15;
    return 0;
}

// The same for the event: a set that meets the cut, and the event made anew carries it.
int HoldEvent(const Kind& kind, const vltest::Baton& made, const vltest::Baton& cut, const vltest::LinePipe& said) {
    plat::SetNamedObjectNoticeHandler([&](const std::string& text) { said.Put(text); });
    plat::NamedEvent event;
    if (!event.Create(kind.name, true, false)) return 20;
    if (!made.Pass() || !cut.Take()) return 21;
    event.Set();
    plat::FindCutBlocks();
    plat::RemakeCutBlocks();
    if (static_cast<size_t>(StatOf(PathOf(kind)).st_size) != sizeof(sem_t)) return 22;
    plat::NamedEvent other;
    if (!other.Open(kind.name, true) || !other.Wait(0)) return 23;
    event.Reset();
    if (other.Wait(0)) return 24;  // one event, seen from both
    return 0;
}

TEST_P(CutBlock, TheHolderLivesSaysItAndMakesItAnew) {
    const CutCase& c = GetParam();
    const Kind& kind = c.kind;
    const off_t cutTo = c.toHalf ? static_cast<off_t>((kind.size == 0 ? sizeof(sem_t) : kind.size) / 2) : 0;
    vltest::Baton made, cut;
    vltest::LinePipe said;
    const pid_t child = fork();
    if (child == 0) {
        _exit(vltest::BecomeUser(kService, kService, &kService, 1)
                  ? (kind.size == 0 ? HoldEvent(kind, made, cut, said) : HoldBlock(kind, made, cut, said))
                  : 100);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(made.Take());
    const struct stat before = StatOf(PathOf(kind));
    ASSERT_TRUE(CutAsMember(PathOf(kind), cutTo));
    ASSERT_TRUE(cut.Pass());
    const int status = vltest::Reap(child);
    const std::string notices = said.All();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << notices;
    EXPECT_EQ(WEXITSTATUS(status), 0) << notices;
    EXPECT_NE(StatOf(PathOf(kind)).st_ino, before.st_ino) << "not made anew";

    const std::string shown = (kind.size == 0 ? "event " : "shared memory ") + plat::PrefixedName(kind.name);
    const std::string cutText = shown + " was cut to " + std::to_string(cutTo) + " bytes of its " +
                                std::to_string(kind.size == 0 ? sizeof(sem_t) : kind.size);
    EXPECT_NE(notices.find(cutText), std::string::npos) << notices;
    EXPECT_NE(notices.find("(uid " + std::to_string(kService) + ")"), std::string::npos) << notices;
    EXPECT_NE(notices.find("; it was made anew"), std::string::npos) << notices;
    // Said once.
    EXPECT_EQ(notices.find(shown + " was cut"), notices.rfind(shown + " was cut")) << notices;
}

std::vector<CutCase> AllCuts() {
    std::vector<CutCase> cases;
    for (const Kind& kind : kKinds) {
        cases.push_back({kind, false});
        cases.push_back({kind, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutBlock, ::testing::ValuesIn(AllCuts()), [](const ::testing::TestParamInfo<CutCase>& info) {
    return std::string(info.param.kind.what) + (info.param.toHalf ? "ToHalf" : "ToZero");
});

// A member holds the ring's lock file, and cuts the ring once the service that made it stopped:
// the service's next create makes it anew whoever holds it, rather than running without it.
TEST_F(CutBlock, ACreateReplacesABlockFoundCutThatAMemberHolds) {
    const Kind ring = kKinds[2];
    const std::string lockPath =
        "/dev/shm/" + plat::PrefixedName("vantorelisk.locks") + "/" + std::string(ring.name) + ".shm.lock";
    for (const off_t cutTo : {off_t{0}, static_cast<off_t>(ring.size / 2)}) {
        SCOPED_TRACE("cut to " + std::to_string(cutTo));
        vltest::Baton made, held;
        const pid_t first = fork();
        if (first == 0) {
            if (!vltest::BecomeUser(kService, kService, &kService, 1)) _exit(100);
            plat::SharedMemory block;
            _exit(block.Create(ring.name, ring.size) && made.Pass() && held.Take() ? 0 : 1);
        }
        ASSERT_TRUE(made.Take());
        const int hold = open(lockPath.c_str(), O_RDONLY);
        ASSERT_GE(hold, 0);
        ASSERT_EQ(flock(hold, LOCK_SH), 0);
        ASSERT_TRUE(held.Pass());
        ASSERT_EQ(vltest::Reap(first), 0);
        ASSERT_TRUE(CutAsMember(PathOf(ring), cutTo));

        vltest::LinePipe said;
        const int again = vltest::RunAsUser(kService, kService, {kService}, [&] {
            plat::SetNamedObjectNoticeHandler([&](const std::string& text) { said.Put(text); });
            plat::SharedMemory block;
            if (!block.Create(ring.name, ring.size, nullptr, ring.size)) return 1;
            plat::ReportNamedObjectStatus(block.status(), "");
            return block.size() == ring.size ? 0 : 2;
        });
        close(hold);
        const std::string notices = said.All();
        EXPECT_EQ(again, 0) << notices;
        EXPECT_NE(notices.find(" had " + std::to_string(cutTo) + " bytes of its " + std::to_string(ring.size) +
                               " (it was cut) and was removed and made anew"),
                  std::string::npos)
            << notices;
        // Left by the service for the member, who let go: nobody else removes it.
        unlink(PathOf(ring).c_str());
        unlink(lockPath.c_str());
    }
}

// ---- a SIGBUS that is none of ours -------------------------------------------------------------

constexpr int kSurvived = 7;
constexpr int kNotSetUp = 8;
constexpr int kPlainHandlerRan = 42;
constexpr int kInfoHandlerRan = 43;

void PlainHandler(int) { _exit(kPlainHandlerRan); }
void InfoHandler(int, siginfo_t*, void*) { _exit(kInfoHandlerRan); }

enum class Before { Nothing, PlainHandler, InfoHandler };
enum class Foreign { Raised, CutOfAFileMappedWithoutUs };

struct ForeignCase {
    const char* what;
    Before before;
    Foreign fault;
};

void PrintTo(const ForeignCase& c, std::ostream* out) { *out << c.what; }

class ForeignSigbus : public ::testing::TestWithParam<ForeignCase> {
    std::string prefix_ = "t" + std::to_string(getpid()) + "fb_";
    vltest::ScopedEnv env_{"VANTORELISK_PREFIX", prefix_.c_str()};

protected:
    void TearDown() override { vltest::RemovePrefixedObjects(prefix_.c_str()); }
};

// With a block of ours mapped, and so the guard's handler in place.
int MeetForeignSigbus(const ForeignCase& c) {
    if (c.before == Before::PlainHandler) signal(SIGBUS, &PlainHandler);
    if (c.before == Before::InfoHandler) {
        struct sigaction action {};
        action.sa_sigaction = &InfoHandler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &action, nullptr);
    }
    plat::SharedMemory ours;
    if (!ours.Create("ForeignSigbusBlock", 8192)) return kNotSetUp;
    static_cast<char*>(ours.data())[0] = 1;
    if (c.fault == Foreign::Raised) {
        raise(SIGBUS);
    } else {
        char path[] = "/tmp/vl-foreign-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || unlink(path) != 0 || ftruncate(fd, 8192) != 0) return kNotSetUp;
        void* mapped = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED || ftruncate(fd, 0) != 0) return kNotSetUp;
        auto* theirs = static_cast<volatile char*>(mapped);
        theirs[0] = 1;
    }
    return kSurvived;
}

TEST_P(ForeignSigbus, GoesOnToWhatCameBefore) {
    const ForeignCase& c = GetParam();
    const pid_t child = fork();
    if (child == 0) {
        // The address sanitizer's report of the default case is no news here.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        _exit(MeetForeignSigbus(c));
    }
    const int status = vltest::Reap(child);
    switch (c.before) {
        case Before::Nothing:
            // Ended by the signal, or by the sanitizer's handler, which was the one before ours.
            EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) != kSurvived && WEXITSTATUS(status) != kNotSetUp))
                << status;
            break;
        case Before::PlainHandler:
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kPlainHandlerRan) << status;
            break;
        case Before::InfoHandler:
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kInfoHandlerRan) << status;
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ForeignSigbus,
    ::testing::Values(ForeignCase{"RaisedEndsTheProcess", Before::Nothing, Foreign::Raised},
                      ForeignCase{"ForeignCutEndsTheProcess", Before::Nothing, Foreign::CutOfAFileMappedWithoutUs},
                      ForeignCase{"RaisedReachesAPlainHandler", Before::PlainHandler, Foreign::Raised},
                      ForeignCase{"ForeignCutReachesAPlainHandler", Before::PlainHandler, Foreign::CutOfAFileMappedWithoutUs},
                      ForeignCase{"RaisedReachesAnInfoHandler", Before::InfoHandler, Foreign::Raised},
                      ForeignCase{"ForeignCutReachesAnInfoHandler", Before::InfoHandler, Foreign::CutOfAFileMappedWithoutUs}),
    [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.what); });

}  // namespace
