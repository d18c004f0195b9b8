// Orbelink's regions cut (ftruncate) by a member of the sharing group while a server and a client
// map them: both live, the server says the cut once and makes the region anew, and the client,
// this process, reads the server's values and hands it a write again. A program that meets SIGBUS
// itself can switch the library's handler off, and a SIGBUS that is none of the library's reaches
// the handler the program installed before.
//
// The server runs in a forked child as the service's user; this process, as root, cuts as the
// member would and reads as a client. The ids are ones nobody on the machine has.
#include "tagshare/Orbelink.h"
#include "tagshare/TagShareLayout.h"

#include "platform/env.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/as_user.h"
#include "platform/testsupport/child_turns.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "platform/testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <ostream>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kService = 64751;  // the service's user, and its group of the same number
constexpr uid_t kMember = 64752;   // a member of the service's group, whose primary group is its own

struct Region {
    const char* what;
    const char* name;  // with the map number 1 the first server takes
    off_t size;        // of the test's server: two tags, slots of 32 units, one text tag
};

constexpr Region kRegions[] = {
    {"MapNumber", "TagShare_MapNumber", 16},
    {"Information", "TagShare_Information1", 32},
    {"Tags", "TagShare_Memory1", 2 * 600},
    {"Texts", "TagShare_StringMemory1", 32 * 2},
    {"Mailbox", "TagShare_WriteTag1", 10000},
};

struct CutCase {
    Region region;
    bool toHalf;
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.region.what << (c.toHalf ? "ToHalf" : "ToZero"); }

std::string PathOf(const char* name) { return "/dev/shm/" + plat::PrefixedName(name); }

off_t SizeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

template <typename Pred>
bool WaitFor(Pred pred, int ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

double ReadLevel() {
    int32_t hint = -1;
    double value = 0;
    return SharedTagClientGetDOUBLE(u"Level", &hint, &value) == 1 ? value : -1;
}

std::u16string ReadLabel() {
    int32_t hint = -1;
    char16_t text[64] = {};
    return SharedTagClientGetSTRING(u"Label", &hint, text, 64) == 1 ? std::u16string(text) : u"?";
}

// The server program: publishes, lets the member cut, then sets its values again and again,
// taking the client's write requests, until it is told to end.
int Serve(const vltest::Baton& published, const vltest::Baton& cut, const vltest::Baton& end) {
    SharedTagServerInit(2, 32);
    SharedTagServerInitTag(0, u"Level", ORBELINK_TYPE_DOUBLE);
    SharedTagServerInitTag(1, u"Label", ORBELINK_TYPE_STRING);
    SharedTagServerInitSTRING();
    SharedTagServerSetDOUBLE(0, 1.5);
    SharedTagServerSetSTRING(1, u"one");
    if (!published.Pass() || !cut.Take()) return 10;
    double level = 2.5;
    // Never longer than the test can wait: a test that failed early does not end it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!end.Ready() && std::chrono::steady_clock::now() < until) {
        tagshare::SHARED_TAG_WRITE item;
        if (SharedTagServerGetWriteItem(&item, sizeof item) == 1 && item.valueType == ORBELINK_TYPE_DOUBLE) {
            std::memcpy(&level, item.value.bytes, sizeof level);
        }
        SharedTagServerSetDOUBLE(0, level);
        SharedTagServerSetSTRING(1, u"two");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SharedTagServerUnInit();
    return 0;
}

class OrbelinkCut : public ::testing::TestWithParam<CutCase> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids need root";
        for (const unsigned id : {kService, kMember}) {
            if (getpwuid(id) != nullptr || getgrgid(id) != nullptr) GTEST_SKIP() << "id " << id << " is taken";
        }
        // As the package makes it at boot.
        const std::string folder = "/dev/shm/" + plat::PrefixedName("vantorelisk.locks");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 0, kService), 0);
        ASSERT_EQ(chmod(folder.c_str(), 02770), 0);
    }
    void TearDown() override {
        SharedTagClientUnInit();
        vltest::RemovePrefixedObjects(prefix_.c_str());
    }
    static bool CutAsMember(const std::string& path, off_t size) {
        return vltest::CutAs(kMember, kMember, {kMember, kService}, path, size);
    }

private:
    std::string prefix_ = "t" + std::to_string(getpid()) + "oc" + std::to_string(counter_++) + "_";
    vltest::ScopedEnv env_{"VANTORELISK_PREFIX", prefix_.c_str()};
    static inline int counter_ = 0;
};

TEST_P(OrbelinkCut, ServerAndClientLiveAndTheRegionIsMadeAnew) {
    const Region& region = GetParam().region;
    const off_t cutTo = GetParam().toHalf ? region.size / 2 : 0;
    vltest::Baton published, cut, end;
    vltest::LinePipe said;
    const pid_t server = fork();
    if (server == 0) {
        dup2(said.writer(), 2);
        _exit(vltest::BecomeUser(kService, kService, &kService, 1) ? Serve(published, cut, end) : 100);
    }
    ASSERT_GT(server, 0);
    ASSERT_TRUE(published.Take());
    SharedTagClientInit();
    ASSERT_EQ(ReadLevel(), 1.5);
    ASSERT_EQ(ReadLabel(), u"one");
    ASSERT_EQ(SizeOf(PathOf(region.name)), region.size);

    ASSERT_TRUE(CutAsMember(PathOf(region.name), cutTo));
    ASSERT_TRUE(cut.Pass());
    // The client reads through the cut meanwhile, and follows once the server made it anew.
    const bool follows = WaitFor([] {
        SharedTagClientCheckMapChanged();
        return ReadLevel() == 2.5 && ReadLabel() == u"two";
    });
    EXPECT_TRUE(follows);
    // A post that met the cut fails, and is posted again.
    EXPECT_TRUE(WaitFor([] {
        SharedTagClientCheckMapChanged();
        return ReadLevel() == 9.0 || (SharedTagClientWriteDOUBLE(u"Level", 9.0, nullptr, nullptr, nullptr) == 1 &&
                                      WaitFor([] { return ReadLevel() == 9.0; }, 2000));
    }));
    EXPECT_TRUE(WaitFor([&] { return SizeOf(PathOf(region.name)) == region.size; }));
    ASSERT_TRUE(end.Pass());
    const int status = vltest::Reap(server);
    const std::string text = said.All();
    ASSERT_TRUE(WIFEXITED(status)) << "the server ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n" << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    const std::string cutText = plat::PrefixedName(region.name) + " was cut to " + std::to_string(cutTo) +
                                " bytes of its " + std::to_string(region.size);
    EXPECT_NE(text.find(cutText), std::string::npos) << text;
    EXPECT_NE(text.find("it was made anew"), std::string::npos) << text;
    const std::string shown = plat::PrefixedName(region.name) + " was cut";
    EXPECT_EQ(text.find(shown), text.rfind(shown)) << "said once:\n" << text;
}

std::vector<CutCase> AllCuts() {
    std::vector<CutCase> cases;
    for (const Region& region : kRegions) {
        cases.push_back({region, false});
        cases.push_back({region, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Regions, OrbelinkCut, ::testing::ValuesIn(AllCuts()),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.region.what) + (info.param.toHalf ? "ToHalf" : "ToZero");
                         });

// ---- the program's own SIGBUS ------------------------------------------------------------------

constexpr int kOwnHandlerRan = 42;
constexpr int kLived = 7;
void OwnHandler(int, siginfo_t*, void*) { _exit(kOwnHandlerRan); }

// A server in a child whose tag region this process cuts to nothing; the child then sets a value,
// and raises SIGBUS itself when raise is set. With ownBlock, the child also maps a block through
// the platform layer linked into the program itself, a second copy of the guard beside the
// library's, which is cut as well and stored into. Its end status.
int ServerMeetingACut(const std::function<void()>& before, bool ownBlock, bool raiseAfter) {
    vltest::Baton published, cut;
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);  // the sanitizer's report of a SIGBUS let through is no news here
        before();
        plat::SharedMemory own;
        if (ownBlock && !own.Create("ProgramsOwnBlock", 8192)) _exit(11);
        SharedTagServerInit(1, 8);
        SharedTagServerInitTag(0, u"Level", ORBELINK_TYPE_DOUBLE);
        SharedTagServerInitSTRING();
        if (!published.Pass() || !cut.Take()) _exit(10);
        SharedTagServerSetDOUBLE(0, 3.0);
        if (ownBlock) static_cast<volatile char*>(own.data())[8191] = 1;
        if (raiseAfter) raise(SIGBUS);
        _exit(kLived);
    }
    if (child < 0 || !published.Take()) return -1;
    for (const char* name : {"TagShare_Memory1", "ProgramsOwnBlock"}) {
        if (!ownBlock && name[0] == 'P') continue;
        const int fd = open(PathOf(name).c_str(), O_RDWR);
        const bool truncated = fd >= 0 && ftruncate(fd, 0) == 0;
        if (fd >= 0) close(fd);
        if (!truncated) return -1;
    }
    if (!cut.Pass()) return -1;
    return vltest::Reap(child);
}

class OrbelinkSigbus : public ::testing::Test {
    std::string prefix_ = "t" + std::to_string(getpid()) + "os_";
    vltest::ScopedEnv env_{"VANTORELISK_PREFIX", prefix_.c_str()};

protected:
    void TearDown() override { vltest::RemovePrefixedObjects(prefix_.c_str()); }
};

// The program's handler, then the program's copy of the guard, then the library's: both cuts are
// lived through, and the SIGBUS the program raises goes down the chain to its own handler.
TEST_F(OrbelinkSigbus, TheProgramsOwnHandlerGetsWhatIsNotTheLibrarys) {
    auto ownHandler = [] {
        struct sigaction own {};
        own.sa_sigaction = &OwnHandler;
        own.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &own, nullptr);
    };
    const int raised = ServerMeetingACut(ownHandler, true, true);
    EXPECT_TRUE(WIFEXITED(raised) && WEXITSTATUS(raised) == kOwnHandlerRan) << raised;
    const int cut = ServerMeetingACut(ownHandler, true, false);
    EXPECT_TRUE(WIFEXITED(cut) && WEXITSTATUS(cut) == kLived) << cut;
}

TEST_F(OrbelinkSigbus, SwitchedOffACutRegionEndsTheProgram) {
    const int status = ServerMeetingACut([] { setenv("ORBELINK_SIGBUS_HANDLER", "0", 1); }, false, false);
    // Ended by the signal, or by the sanitizer's handler, which then is the only one.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
                (WIFEXITED(status) && WEXITSTATUS(status) != kLived && WEXITSTATUS(status) != 10))
        << status;
    const int lived = ServerMeetingACut([] {}, false, false);
    EXPECT_TRUE(WIFEXITED(lived) && WEXITSTATUS(lived) == kLived) << "with the handler, the same cut is lived through";
}

}  // namespace
