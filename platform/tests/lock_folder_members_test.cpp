// What a member of the sharing group can do to the lock folder, and what the service then does:
// he holds or makes a name first, removes or renames what he can, or races a stranger's make of a
// block's name into its remake. Nothing of his decides which run of the service runs, no name is
// lost for good, and the name of a remade block is never another user's.
//
// This process, as root, plays root and hands the names it makes to their users; the service, the
// member and the stranger are bare ids nobody on the machine has, run in children.
#include "platform/cut_block_guard.h"
#include "platform/env.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/as_user.h"
#include "platform/testsupport/child_process.h"
#include "platform/testsupport/child_turns.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "platform/testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <ostream>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t kService = 64761;   // the service's user, and its group of the same number
constexpr uid_t kMember = 64762;    // a member of the service's group, whose primary group is its own
constexpr uid_t kStranger = 64763;  // a local user with no business with the program

bool IdsFree() {
    for (const uid_t id : {kService, kMember, kStranger}) {
        if (getpwuid(id) != nullptr || getgrgid(static_cast<gid_t>(id)) != nullptr) return false;
    }
    return true;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Helper() { return plat::ProgramFolder() + "/platform_test_helper"; }

std::vector<std::string> As(uid_t uid, std::vector<uid_t> groups, std::vector<std::string> args) {
    std::string list;
    for (const uid_t g : groups) list += (list.empty() ? "" : ",") + std::to_string(g);
    args.insert(args.begin(), {"as", std::to_string(uid), std::to_string(uid), list});
    return args;
}
std::vector<std::string> AsService(std::vector<std::string> args) { return As(kService, {kService}, std::move(args)); }
std::vector<std::string> AsMember(std::vector<std::string> args) {
    return As(kMember, {kMember, kService}, std::move(args));
}

// Runs the helper once and gives its first line; a holding command lets go after it.
std::string Once(const std::vector<std::string>& args) { return vltest::FirstLineOf(Helper(), args); }

// A file of uid:gid with mode under path.
bool MakeFile(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool made = fd >= 0 && fchown(fd, uid, gid) == 0 && fchmod(fd, mode) == 0;
    if (fd >= 0) close(fd);
    return made;
}

// A folder of the member's under path, with a file of his in it: nobody else can remove it.
bool MembersFolder(const std::string& path) {
    return vltest::RunAsUser(kMember, kMember, {kMember, kService}, [&] {
               if (mkdir(path.c_str(), 0700) != 0) return 1;
               std::ofstream(path + "/his") << "his";
               return 0;
           }) == 0;
}

// Runs body as the service, in a child of its own.
int AsServiceDo(const std::function<int()>& body) { return vltest::RunAsUser(kService, kService, {kService}, body); }

// A runtime folder of the service's, as its unit gives it one.
class ServiceRuntime {
public:
    ServiceRuntime() { chown(folder_.path().c_str(), kService, kService); }
    const std::string& path() const { return folder_.path(); }

private:
    vltest::TempDir folder_;
};

// What one case leaves of the service's lock folder, its runtime folder and its prefix.
class MemberInTheLockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids need root";
        if (!IdsFree()) GTEST_SKIP() << "the ids " << kService << ".." << kStranger << " are taken";
    }
    void TearDown() override {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove_all(entry.path(), ec);
        vltest::RemovePrefixedObjects(prefix_.c_str());
    }
    // The folder as the package makes it: root's, for the service's group, sticky, with root's guard
    // (withGuard) made first.
    void MakePackagesFolder(bool withGuard = true, mode_t mode = 03770) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(chown(folder.c_str(), 0, kService) == 0 && chmod(folder.c_str(), mode) == 0);
        if (withGuard) {
            ASSERT_TRUE(MakeFile(folder + "/NamedObjects.guard", 0, kService, 0660));
        }
    }
    // The service's create of a block: 0 when made, else its problem (as a number) + 10, with
    // the text in *said.
    int ServiceCreates(const std::string& name, std::string* said) {
        vltest::LinePipe text;
        const int code = AsServiceDo([&] {
            plat::SharedMemory block;
            if (block.Create(name, 64)) return 0;
            text.Put(block.error());
            return 10 + static_cast<int>(block.status().problem);
        });
        if (said) *said = text.All();
        return code;
    }

    std::string prefix_ = "t" + std::to_string(getpid()) + "mf_";
    vltest::ScopedEnv env_{"VANTORELISK_PREFIX", prefix_.c_str()};
    std::string folder = "/dev/shm/" + prefix_ + "vantorelisk.locks";
    ServiceRuntime runtime;
    vltest::ScopedEnv runtimeEnv_{"VANTORELISK_RUNTIME", runtime.path().c_str()};
};

// ---- the instance lock ----------------------------------------------------------------------

// What the member does before the service starts, and whether the start then runs.
struct BeforeTheStart {
    const char* what;
    std::function<bool(const std::string& folder, vltest::ChildProcess& holder)> member;
};

void PrintTo(const BeforeTheStart& c, std::ostream* out) { *out << c.what; }

class MemberBeforeTheStart : public MemberInTheLockFolder, public ::testing::WithParamInterface<BeforeTheStart> {};

TEST_P(MemberBeforeTheStart, DecidesNothingAboutTheServicesInstance) {
    ASSERT_NO_FATAL_FAILURE(MakePackagesFolder());
    vltest::ChildProcess holder;
    ASSERT_TRUE(GetParam().member(folder, holder));
    vltest::ChildProcess service;
    ASSERT_TRUE(service.Start(Helper(), AsService({"instance-hold", "TarviskMainFrame"})));
    EXPECT_EQ(service.ReadLine(), "taken");
}

INSTANTIATE_TEST_SUITE_P(
    Names, MemberBeforeTheStart,
    ::testing::Values(
        BeforeTheStart{"HoldsTheOldInstanceLockName",
                       [](const std::string& folder, vltest::ChildProcess& holder) {
                           const std::string path = folder + "/TarviskMainFrame.mutex";
                           return MakeFile(path, kMember, kService, 0660) &&
                                  holder.Start(Helper(), AsMember({"flock-hold", path})) && holder.ReadLine() == "held";
                       }},
        BeforeTheStart{"MadeAFolderUnderTheOldInstanceLockName",
                       [](const std::string& folder, vltest::ChildProcess&) {
                           return MembersFolder(folder + "/TarviskMainFrame.mutex");
                       }}),
    [](const ::testing::TestParamInfo<BeforeTheStart>& info) { return std::string(info.param.what); });

// While the service runs, the member removes or renames whatever he can in a lock folder as an
// earlier package made it, without the sticky bit. The lock beside the service's socket is out of
// his reach, so a second start of the service's user with its runtime folder finds the running
// service and gets where it listens.
TEST_F(MemberInTheLockFolder, RemovesNothingThatDecidesTheRunningInstance) {
    ASSERT_NO_FATAL_FAILURE(MakePackagesFolder(true, 02770));
    vltest::ChildProcess running;
    ASSERT_TRUE(running.Start(Helper(), AsService({"instance-hold", "TarviskMainFrame"})));
    ASSERT_EQ(running.ReadLine(), "taken");

    const int removed = vltest::RunAsUser(kMember, kMember, {kMember, kService}, [&] {
        int done = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string path = entry.path();
            if (path.find("NamedObjects.guard") == std::string::npos) done += unlink(path.c_str()) == 0;
        }
        return done;
    });
    EXPECT_GT(removed, 0) << "nothing of the running service's in the folder";

    EXPECT_EQ(Once(AsService({"instance-hold", "TarviskMainFrame"})), "held " + runtime.path() + "/TarviskMainFrame.sock");
    running.CloseInput();
    EXPECT_EQ(running.Wait(), 0);
}

// ---- the guard and the blocks' lock files -------------------------------------------------

// In a folder the service made itself (no package), the member may not move the guard aside
// and leave a folder of his under its name: the folder is sticky.
TEST_F(MemberInTheLockFolder, CannotMoveTheGuardOfAFolderTheServiceMade) {
    ASSERT_EQ(ServiceCreates("MadeTheFolder", nullptr), 0);
    const std::string guard = folder + "/NamedObjects.guard";
    const int moved = vltest::RunAsUser(kMember, kService, {kService}, [&] {
        if (rename(guard.c_str(), (guard + ".aside").c_str()) == 0) return 1;
        if (unlink(guard.c_str()) == 0) return 2;
        return errno == EPERM ? 0 : 3;
    });
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(ServiceCreates("AfterTheMember", nullptr), 0);
}

// A name in the lock folder the service can neither use nor remove (a member's folder under the
// guard's name where no guard was made, or under a block's lock file): the create says which
// command frees it, gives Busy, so the owner tries it again, and makes the block once root
// freed the name.
struct SquattedName {
    const char* what;
    const char* file;
    bool withGuard;
};

void PrintTo(const SquattedName& c, std::ostream* out) { *out << c.what; }

class MemberSquats : public MemberInTheLockFolder, public ::testing::WithParamInterface<SquattedName> {};

TEST_P(MemberSquats, TheNameIsSaidWithItsRemedyAndTriedAgain) {
    const SquattedName& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakePackagesFolder(c.withGuard));
    const std::string path = folder + "/" + c.file;
    ASSERT_TRUE(MembersFolder(path));
    std::string said;
    EXPECT_EQ(ServiceCreates("SquattedBlock", &said), 10 + static_cast<int>(plat::NamedObjectProblem::Busy)) << said;
    EXPECT_TRUE(Has(said, "lock file " + path + " is not used: user ") && Has(said, "(uid " + std::to_string(kMember) + ")") &&
                Has(said, "`sudo rm -r -- " + path + "` frees it"))
        << said;

    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // root frees it
    EXPECT_EQ(ServiceCreates("SquattedBlock", &said), 0) << said;
}

INSTANTIATE_TEST_SUITE_P(Names, MemberSquats,
                         ::testing::Values(SquattedName{"TheGuardsName", "NamedObjects.guard", false},
                                           SquattedName{"ABlocksLockFile", "SquattedBlock.shm.lock", true}),
                         [](const ::testing::TestParamInfo<SquattedName>& info) { return std::string(info.param.what); });

// ---- a remake with a stranger racing for the name -------------------------------------------

// The member cuts the service's block again and again, while a stranger makes the block's name
// as fast as he can. The service makes the block whole each time, and the name never becomes his:
// it stays the service's block, the one it maps.
TEST_F(MemberInTheLockFolder, AStrangerRacingForACutBlocksNameNeverGetsIt) {
    ASSERT_NO_FATAL_FAILURE(MakePackagesFolder());
    constexpr int kRounds = 40;
    constexpr size_t kSize = 65536;
    const std::string name = "RacedBlock";
    const std::string path = "/dev/shm/" + plat::PrefixedName(name);
    vltest::Baton made, cut, remade;
    vltest::LinePipe said;
    const pid_t service = fork();
    if (service == 0) {
        const gid_t groups[] = {kService};
        if (!vltest::BecomeUser(kService, kService, groups, 1)) _exit(100);
        plat::SetNamedObjectNoticeHandler([&](const std::string& text) { said.Put(text); });
        plat::SharedMemory block;
        if (!block.Create(name, kSize)) _exit(10);
        auto* bytes = static_cast<unsigned char*>(block.data());
        struct stat first {};
        if (stat(path.c_str(), &first) != 0 || !made.Pass()) _exit(11);
        for (int round = 0; round < kRounds; ++round) {
            if (!cut.Take()) _exit(12);
            bytes[kSize - 1] = static_cast<unsigned char>(round);  // meets the cut
            for (int tries = 0; block.cut() && tries < 100; ++tries) {
                plat::RemakeCutBlocks();
                if (block.cut()) usleep(20000);
            }
            struct stat now {};
            if (block.cut() || stat(path.c_str(), &now) != 0 || now.st_ino != first.st_ino || now.st_uid != kService ||
                now.st_size != static_cast<off_t>(kSize) || bytes[kSize - 1] != static_cast<unsigned char>(round)) {
                _exit(13);
            }
            if (!remade.Pass()) _exit(14);
        }
        _exit(0);
    }
    ASSERT_GT(service, 0);
    ASSERT_TRUE(made.Take());
    vltest::ChildProcess stranger;
    ASSERT_TRUE(stranger.Start(Helper(), As(kStranger, {kStranger}, {"race-make", path})));
    bool allRemade = true;
    for (int round = 0; round < kRounds && allRemade; ++round) {
        ASSERT_TRUE(vltest::CutAs(kMember, kMember, {kMember, kService}, path, 0));
        ASSERT_TRUE(cut.Pass());
        allRemade = remade.Take();
    }
    stranger.CloseInput();
    const std::string raced = stranger.ReadLine();
    const int status = vltest::Reap(service);
    EXPECT_TRUE(allRemade);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << said.All();
    EXPECT_EQ(raced, "lost") << said.All();
}

}  // namespace
