// Named objects among several local users: modes that the umask does not narrow, objects and lock
// folders another user made first, and a service, a member of its group and a stranger sharing
// one prefix. The cases with other owners need root (CI runs as root) and are skipped otherwise.
#include "platform/env.h"
#include "platform/holder_lock.h"
#include "platform/named_object_status.h"
#include "platform/named_sync.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "platform/testsupport/child_process.h"
#include "platform/testsupport/lock_folder_cleanup.h"
#include "platform/testsupport/scoped_env.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <pwd.h>
#include <semaphore.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string Helper() { return plat::ProgramFolder() + "/platform_test_helper"; }

std::string LockFolderPath() { return "/dev/shm/" + plat::PrefixedName("vantorelisk.locks"); }

// -1 when nothing is there.
int ModeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Ids no user or group on this machine has: the identities of the cases, made by setresuid alone.
// serial: a group the service has beside its own, as its unit gives it "dialout" for the serial
// ports; serialUser: a user of that group, not of the service's.
// users: a primary group that members of the service's group share with users outside it (many
// sites give everyone "users"); usersOnly: a user of that group alone.
struct Ids {
    uid_t service = 64711, member = 64712, stranger = 64713, serial = 64714, serialUser = 64715;
    gid_t users = 64716;
    uid_t usersOnly = 64717;
    static bool Unused(unsigned id) { return getpwuid(id) == nullptr && getgrgid(id) == nullptr; }
    bool Free() const {
        return Unused(service) && Unused(member) && Unused(stranger) && Unused(serial) && Unused(serialUser) &&
               Unused(users) && Unused(usersOnly);
    }
};

// The helper's command line run as uid with the primary group gid and the supplementary groups.
std::vector<std::string> As(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, std::vector<std::string> args) {
    std::string list;
    for (const gid_t g : groups) list += (list.empty() ? "" : ",") + std::to_string(g);
    args.insert(args.begin(), {"as", std::to_string(uid), std::to_string(gid), list});
    return args;
}

// Runs the helper once and gives its first line; a holding command lets go after it.
std::string Once(const std::vector<std::string>& args) { return vltest::FirstLineOf(Helper(), args); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A folder for the prefix's lock files, made before any program of ours runs.
bool MakeLockFolder(uid_t uid, gid_t gid, mode_t mode) {
    const std::string folder = LockFolderPath();
    return mkdir(folder.c_str(), 0700) == 0 && chown(folder.c_str(), uid, gid) == 0 && chmod(folder.c_str(), mode) == 0;
}

// Owner, group and mode of what lies under a path (the link itself for a link).
struct stat StatOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

// A prefix of its own for one test, with its lock folder gone at the end.
class OwnPrefix {
public:
    explicit OwnPrefix(const std::string& tag)
        : prefix_("t" + std::to_string(getpid()) + tag + "_"), env_("VANTORELISK_PREFIX", prefix_.c_str()) {}
    ~OwnPrefix() { vltest::RemovePrefixLockFolder(prefix_.c_str()); }
    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;
    vltest::ScopedEnv env_;
};

// A block as any program on the machine makes one, then handed to uid:gid with mode.
bool MakeForeignBlock(const std::string& name, uid_t uid, gid_t gid, mode_t mode, unsigned char fill) {
    const std::string path = "/" + plat::PrefixedName(name);
    const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, 64) == 0;
    if (ok) {
        void* view = mmap(nullptr, 64, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = view != MAP_FAILED;
        if (ok) {
            std::memset(view, fill, 64);
            munmap(view, 64);
        }
    }
    ok = ok && fchown(fd, uid, gid) == 0 && fchmod(fd, mode) == 0;
    close(fd);
    return ok;
}

// Collects the platform's notices for one scope.
class Notices {
public:
    Notices() {
        plat::SetNamedObjectNoticeHandler([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(text);
        });
    }
    ~Notices() { plat::SetNamedObjectNoticeHandler(nullptr); }
    std::vector<std::string> Containing(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> found;
        for (const std::string& t : texts_) {
            if (t.find(part) != std::string::npos) found.push_back(t);
        }
        return found;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

TEST(NamedObjectModes, NewObjectsAre0660WhateverTheUmask) {
    // The umask of a service manager: it must narrow nothing that partner programs of the
    // group open.
    const mode_t old = umask(022);
    plat::SharedMemory block;
    plat::NamedEvent event;
    plat::NamedMutex mutex;
    const bool made = block.Create("ModeBlock", 64) && event.Create("ModeEvent", true, false) &&
                      mutex.TryAcquire("ModeMutex");
    umask(old);
    ASSERT_TRUE(made) << block.error() << event.error();

    const std::string folder = LockFolderPath();
    EXPECT_EQ(ModeOf(folder), 01770) << "sticky, no setgid bit: a service may not set it, and every maker sets the group";
    for (const std::string& path : {"/dev/shm/" + plat::PrefixedName("ModeBlock"),
                                    "/dev/shm/sem." + plat::PrefixedName("ModeEvent"), folder + "/ModeBlock.shm.lock",
                                    folder + "/ModeEvent.sem.lock", folder + "/ModeMutex.mutex"}) {
        EXPECT_EQ(ModeOf(path), 0660) << path;
    }
}

TEST(ForeignBlocks, UsedOnlyWhenATrustedUserMadeThem) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* what;
        bool otherUser;  // a uid that is not ours (needs root to make)
        bool ourGroup;
        mode_t mode;
        bool used;
        mode_t modeAfter;
    };
    const Case cases[] = {
        {"ours", false, true, 0660, true, 0660},
        {"ours, others may read", false, true, 0644, false, 0644},
        {"ours, others may write", false, true, 0666, false, 0666},
        {"another user of our group", true, true, 0660, true, 0660},
        {"another user of our group, others may read", true, true, 0664, false, 0664},
        {"a stranger, only he may use it", true, false, 0600, false, 0600},
        {"a stranger, everybody may use it", true, false, 0666, false, 0666},
    };
    const Ids ids;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUser && (!root || !ids.Free())) continue;
        const std::string name = "ForeignBlock" + std::to_string(n++);
        const uid_t uid = c.otherUser ? ids.stranger : geteuid();
        const gid_t gid = c.ourGroup ? getegid() : ids.stranger;
        ASSERT_TRUE(MakeForeignBlock(name, uid, gid, c.mode, 0x5A));
        plat::SharedMemory reader;
        EXPECT_EQ(reader.Open(name, false), c.used) << reader.error();
        if (c.used) {
            EXPECT_EQ(static_cast<const unsigned char*>(reader.data())[63], 0x5A);
        } else {
            EXPECT_EQ(reader.status().problem, plat::NamedObjectProblem::Untrusted);
            char mode[16];
            std::snprintf(mode, sizeof mode, "mode %04o", static_cast<unsigned>(c.mode));
            EXPECT_NE(reader.error().find(mode), std::string::npos)
                << reader.error();
            EXPECT_NE(reader.error().find("uid " + std::to_string(uid)), std::string::npos) << reader.error();
        }
        EXPECT_EQ(ModeOf("/dev/shm/" + plat::PrefixedName(name)), static_cast<int>(c.modeAfter));
        reader.Close();
        shm_unlink(("/" + plat::PrefixedName(name)).c_str());
    }
}

TEST(ForeignBlocks, RootReplacesAStrangersBlockThatNoHolderOfOursUses) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    ASSERT_TRUE(MakeForeignBlock("StrangersBlock", ids.stranger, ids.stranger, 0666, 0x77));
    plat::SharedMemory mine;
    bool created = false;
    ASSERT_TRUE(mine.Create("StrangersBlock", 128, &created)) << mine.error();
    EXPECT_TRUE(created);
    EXPECT_TRUE(mine.status().replaced);
    EXPECT_NE(mine.error().find("was removed and made anew"), std::string::npos) << mine.error();
    EXPECT_EQ(mine.size(), 128u);
    EXPECT_EQ(static_cast<unsigned char*>(mine.data())[0], 0) << "a fresh block, not the stranger's bytes";
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + plat::PrefixedName("StrangersBlock")).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // One that a holder of ours keeps is not taken away from it, even by root.
    ASSERT_TRUE(MakeForeignBlock("HeldStrangersBlock", ids.stranger, ids.stranger, 0666, 0x77));
    const plat::detail::LockFolder folder = plat::detail::SharedLockFolder();
    ASSERT_TRUE(folder.usable()) << folder.error;
    const int holder = plat::detail::OpenHolderFile(folder, folder.File("HeldStrangersBlock", ".shm.lock"), true, nullptr);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(plat::detail::HoldShared(holder, folder.File("HeldStrangersBlock", ".shm.lock"), nullptr),
              plat::detail::LockOutcome::Taken);
    plat::SharedMemory refused;
    EXPECT_FALSE(refused.Create("HeldStrangersBlock", 64));
    EXPECT_EQ(refused.status().problem, plat::NamedObjectProblem::Untrusted);
    EXPECT_EQ(ModeOf("/dev/shm/" + plat::PrefixedName("HeldStrangersBlock")), 0666);
    close(holder);
    unlink(folder.File("HeldStrangersBlock", ".shm.lock").c_str());
    shm_unlink(("/" + plat::PrefixedName("HeldStrangersBlock")).c_str());
}

TEST(LockFolder, OneOfAnotherUserIsNotUsedAndSaidOnce) {
    const Ids ids;
    struct Case {
        const char* what;
        bool needsRoot;
    };
    const Case cases[] = {{"a folder every user may write", true}, {"a link", false}, {"a plain file", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        if (c.needsRoot && (geteuid() != 0 || !ids.Free())) continue;
        OwnPrefix own("sq" + std::to_string(i));
        vltest::TempDir runtime;
        vltest::ScopedEnv runtimeEnv("VANTORELISK_RUNTIME", runtime.path().c_str());
        const std::string folder = LockFolderPath();
        if (std::string(c.what) == "a link") {
            ASSERT_EQ(symlink(runtime.path().c_str(), folder.c_str()), 0);
        } else if (std::string(c.what) == "a plain file") {
            std::ofstream(folder) << "x";
        } else {
            ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
            ASSERT_EQ(chown(folder.c_str(), ids.stranger, ids.stranger), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
            // His guard and his monitoring program's lock, held: neither may hold us up or count.
            for (const char* file : {"/NamedObjects.guard", "/HalvorenLocalMainMutex.mutex"}) {
                const int fd = open((folder + file).c_str(), O_RDWR | O_CREAT, 0666);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(fchown(fd, ids.stranger, ids.stranger), 0);
                ASSERT_EQ(flock(fd, LOCK_EX), 0);  // held by this process for the rest of the case
            }
        }
        Notices notices;
        plat::SharedMemory a, b;
        EXPECT_FALSE(a.Create("SquattedBlock", 64));
        EXPECT_FALSE(b.Create("SquattedBlock", 64));
        EXPECT_EQ(a.status().problem, plat::NamedObjectProblem::NoLockFolder);
        EXPECT_EQ(ModeOf("/dev/shm/" + plat::PrefixedName("SquattedBlock")), -1) << "nothing made without its locks";
        EXPECT_EQ(notices.Containing(folder).size(), 1u) << "said once, however often it is met";

        // Named mutexes only say who runs: they go to the runtime folder, where a second owner
        // of this user is still kept out, and the stranger's monitoring lock is not taken for one.
        EXPECT_FALSE(plat::NamedMutexExists("HalvorenLocalMainMutex"));
        plat::NamedMutex instance, second;
        ASSERT_TRUE(instance.TryAcquire("TarviskMainFrame"));
        EXPECT_TRUE(plat::NamedMutexExists("TarviskMainFrame"));
        EXPECT_FALSE(second.TryAcquire("TarviskMainFrame"));
        instance.Release();

        if (std::string(c.what) == "a folder every user may write") {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        } else {
            unlink(folder.c_str());
        }
    }
}

TEST(LockFolder, AStrangersFileInOurFolderIsReplacedNotWaitedOn) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    OwnPrefix own("lf");
    const plat::detail::LockFolder folder = plat::detail::SharedLockFolder();
    ASSERT_TRUE(folder.usable()) << folder.error;
    // Left from before the folder was made ours (a package sets its owner at boot), and held.
    const std::string guard = folder.File("NamedObjects", ".guard");
    unlink(guard.c_str());  // the one made with the folder
    const int fd = open(guard.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchown(fd, ids.stranger, ids.stranger), 0);
    ASSERT_EQ(fchmod(fd, 0666), 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    auto made = std::async(std::launch::async, [] {
        plat::SharedMemory block;
        return block.Create("AfterAStrangersGuard", 64);
    });
    const bool done = made.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    close(fd);  // lets a create that waited on the stranger's lock end, whatever the outcome
    ASSERT_TRUE(done) << "the create waited on a lock the stranger holds";
    EXPECT_TRUE(made.get());
}

// A service, a member of its group and a stranger share one prefix, as the program under its unit
// (umask 022), a partner program and another local user do.
TEST(NamedObjectUsers, AMemberOfTheGroupSharesWhatTheServiceMadeAndAStrangerIsRefused) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    OwnPrefix own("ids");
    const mode_t old = umask(022);
    // The member runs with the service's group as its primary group, as a partner program must
    // where the service made the lock folder itself.
    auto asService = [&](std::vector<std::string> a) {
        return As(ids.service, ids.service, {ids.service, ids.serial}, std::move(a));
    };
    auto asMember = [&](std::vector<std::string> a) {
        return As(ids.member, ids.service, {ids.service, ids.member}, std::move(a));
    };
    auto asStranger = [&](std::vector<std::string> a) { return As(ids.stranger, ids.stranger, {ids.stranger}, std::move(a)); };

    vltest::ChildProcess block, ring, event;
    ASSERT_TRUE(block.Start(Helper(), asService({"shm-create", "UsersBlock", "4096", "7"})));
    ASSERT_EQ(block.ReadLine(), "created=1 size=4096");
    ASSERT_TRUE(ring.Start(Helper(), asService({"shm-create", "SHARE_MAIN_TARVISK", "632008", "0"})));
    ASSERT_EQ(ring.ReadLine(), "created=1 size=632008");
    ASSERT_TRUE(event.Start(Helper(), asService({"event-create", "EventNetServerToTarvisk"})));
    ASSERT_EQ(event.ReadLine(), "created=1");
    umask(old);

    EXPECT_EQ(Once(asMember({"shm-read", "UsersBlock"})), "size=4096 first=7");
    EXPECT_EQ(Once(asMember({"shm-write", "SHARE_MAIN_TARVISK", "9"})), "wrote");
    EXPECT_EQ(Once(asService({"shm-read", "SHARE_MAIN_TARVISK"})), "size=632008 first=9");
    EXPECT_EQ(Once(asMember({"event-set", "EventNetServerToTarvisk"})), "set");
    EXPECT_EQ(Once(asService({"event-wait", "EventNetServerToTarvisk", "0"})), "signalled");

    // The stranger reaches none of it: not through our locks, and not as any program would.
    for (const char* name : {"UsersBlock", "SHARE_MAIN_TARVISK"}) {
        SCOPED_TRACE(name);
        const std::string read = Once(asStranger({"shm-read", name}));
        EXPECT_EQ(read.rfind("error ", 0), 0u) << read;
        EXPECT_NE(read.find("Permission denied"), std::string::npos) << read;
        EXPECT_EQ(Once(asStranger({"raw-open", name})), "error Permission denied");
    }
    const std::string set = Once(asStranger({"event-set", "EventNetServerToTarvisk"}));
    EXPECT_EQ(set.rfind("error ", 0), 0u) << set;

    // While the service holds the guard (as it does while it opens or closes a block), a member's
    // open waits for it instead of failing: the guard file is the service's, and an O_CREAT open
    // of another user's file in sticky /dev/shm is refused under fs.protected_regular.
    std::ifstream setting("/proc/sys/fs/protected_regular");
    int protectedRegular = 0;
    setting >> protectedRegular;
    if (protectedRegular == 0) {
        std::printf("note: fs.protected_regular is 0 here, so this case cannot show an O_CREAT open failing\n");
    }
    vltest::ChildProcess guard, waiter;
    ASSERT_TRUE(guard.Start(Helper(), asService({"guard-hold"})));
    ASSERT_EQ(guard.ReadLine(), "held");
    ASSERT_TRUE(waiter.Start(Helper(), asMember({"shm-read", "UsersBlock"})));
    EXPECT_EQ(waiter.ReadLine(500), "") << "the member did not wait for the guard";
    guard.CloseInput();
    EXPECT_EQ(guard.Wait(), 0);
    EXPECT_EQ(waiter.ReadLine(), "size=4096 first=7");

    for (vltest::ChildProcess* holder : {&block, &ring, &event}) {
        holder->CloseInput();
        EXPECT_EQ(holder->Wait(), 0);
    }
    EXPECT_EQ(ModeOf("/dev/shm/" + plat::PrefixedName("UsersBlock")), -1) << "gone with its last holder";
}

// The service has a group beside its own (the serial ports' "dialout"), which many local users
// share. A user of that group alone, who gives a block, an event or a lock folder that group,
// reaches nothing of the service's: the group grants nothing but access to the ports.
TEST(SharingGroup, AGroupOfTheServiceBesideItsOwnGrantsNothing) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    auto asService = [&](std::vector<std::string> a) {
        return As(ids.service, ids.service, {ids.service, ids.serial}, std::move(a));
    };
    {
        OwnPrefix own("sg");
        ASSERT_TRUE(MakeForeignBlock("SerialUsersBlock", ids.serialUser, ids.serial, 0660, 0x31));
        ASSERT_TRUE(MakeForeignBlock("SHARE_MAIN_TARVISK", ids.serialUser, ids.serial, 0660, 0x31));
        sem_t* sem = sem_open(("/" + plat::PrefixedName("SerialUsersEvent")).c_str(), O_CREAT | O_EXCL, 0600, 0);
        ASSERT_NE(sem, SEM_FAILED);
        sem_close(sem);
        const std::string semPath = "/dev/shm/sem." + plat::PrefixedName("SerialUsersEvent");
        ASSERT_EQ(chown(semPath.c_str(), ids.serialUser, ids.serial), 0);
        ASSERT_EQ(chmod(semPath.c_str(), 0660), 0);

        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"shm-read", "SerialUsersBlock"},
              std::vector<std::string>{"shm-create", "SHARE_MAIN_TARVISK", "632008", "0"},
              std::vector<std::string>{"event-create", "SerialUsersEvent"}}) {
            SCOPED_TRACE(command[0]);
            const std::string said = Once(asService(command));
            EXPECT_TRUE(Contains(said, "is not used: ") && Contains(said, "(uid " + std::to_string(ids.serialUser) + ")") &&
                        Contains(said, "made by a user this program does not trust"))
                << said;
        }
        for (const char* name : {"SerialUsersBlock", "SHARE_MAIN_TARVISK"}) {
            const struct stat st = StatOf("/dev/shm/" + plat::PrefixedName(name));
            EXPECT_EQ(st.st_uid, ids.serialUser) << name << " was left to its maker";
            shm_unlink(("/" + plat::PrefixedName(name)).c_str());
        }
        unlink(semPath.c_str());
    }
    {
        // A prefix's lock folder that user made first, for the group (setgid, 2770).
        OwnPrefix own("sgf");
        ASSERT_TRUE(MakeLockFolder(ids.serialUser, ids.serial, 02770));
        const std::string said = Once(asService({"shm-create", "SHARE_MAIN_TARVISK", "632008", "0"}));
        EXPECT_TRUE(Contains(said, "the lock folder " + LockFolderPath() + " is not used")) << said;
        EXPECT_EQ(ModeOf("/dev/shm/" + plat::PrefixedName("SHARE_MAIN_TARVISK")), -1) << "nothing made without its locks";
    }
}

// Under a lock folder root made for a group (the package's, "root:vantorelisk" 2770), that group is
// the one every program of ours shares with, whatever its own primary group: root's objects carry
// it, and so do those of a member whose primary group is its own.
TEST(SharingGroup, UnderRootsFolderEveryProgramSharesWithItsGroup) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    OwnPrefix own("rf");
    const gid_t group = ids.service;
    ASSERT_TRUE(MakeLockFolder(0, group, 02770));
    const mode_t old = umask(022);
    plat::SharedMemory block, ring;
    plat::NamedEvent event;
    const bool made = block.Create("RootsBlock", 4096) && ring.Create("SHARE_MAIN_TARVISK", 632008) &&
                      event.Create("RootsEvent", true, false);
    umask(old);
    ASSERT_TRUE(made) << block.error() << ring.error() << event.error();
    static_cast<unsigned char*>(block.data())[0] = 66;
    for (const std::string& path : {"/dev/shm/" + plat::PrefixedName("RootsBlock"),
                                    "/dev/shm/" + plat::PrefixedName("SHARE_MAIN_TARVISK"),
                                    "/dev/shm/sem." + plat::PrefixedName("RootsEvent"),
                                    LockFolderPath() + "/RootsBlock.shm.lock"}) {
        const struct stat st = StatOf(path);
        EXPECT_EQ(st.st_gid, group) << path;
        EXPECT_EQ(st.st_mode & 07777, 0660u) << path;
    }

    auto asMember = [&](std::vector<std::string> a) { return As(ids.member, ids.member, {ids.member, group}, std::move(a)); };
    EXPECT_EQ(Once(asMember({"shm-read", "RootsBlock"})), "size=4096 first=66");
    EXPECT_EQ(Once(asMember({"shm-write", "SHARE_MAIN_TARVISK", "9"})), "wrote");
    EXPECT_EQ(static_cast<unsigned char*>(ring.data())[0], 9);
    EXPECT_EQ(Once(asMember({"event-set", "RootsEvent"})), "set");
    EXPECT_TRUE(event.Wait(0));

    // The member's own block carries the group too, so the service (of that primary group) and
    // root take it.
    vltest::ChildProcess membersBlock;
    ASSERT_TRUE(membersBlock.Start(Helper(), asMember({"shm-create", "MembersBlock", "64", "5"})));
    ASSERT_EQ(membersBlock.ReadLine(), "created=1 size=64");
    EXPECT_EQ(StatOf("/dev/shm/" + plat::PrefixedName("MembersBlock")).st_gid, group);
    EXPECT_EQ(Once(As(ids.service, group, {group}, {"shm-read", "MembersBlock"})), "size=64 first=5");
    plat::SharedMemory taken;
    EXPECT_TRUE(taken.Open("MembersBlock", false)) << taken.error();
    taken.Close();
    membersBlock.CloseInput();
    EXPECT_EQ(membersBlock.Wait(), 0);

    // A user outside the group cannot enter the folder, and is told what helps.
    const std::string refused = Once(As(ids.stranger, ids.stranger, {ids.stranger}, {"shm-read", "RootsBlock"}));
    EXPECT_TRUE(Contains(refused, "Permission denied") && Contains(refused, "join the group") &&
                Contains(refused, "VANTORELISK_PREFIX"))
        << refused;
}

// A link under one of our names is never followed. Root removes it and makes the object anew,
// leaving the file it named alone; a program that cannot remove it says it is not used.
TEST(LinksUnderOurNames, AreReplacedByRootAndNeverFollowed) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    vltest::TempDir elsewhere;
    const std::string target = elsewhere / "victim";
    std::ofstream(target) << "keep";
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    auto linkUnder = [&](const std::string& path) {
        return symlink(target.c_str(), path.c_str()) == 0 && lchown(path.c_str(), ids.stranger, ids.stranger) == 0;
    };
    for (const bool root : {true, false}) {
        SCOPED_TRACE(root ? "root" : "the service");
        OwnPrefix own(root ? "lr" : "ls");
        const std::string blockPath = "/dev/shm/" + plat::PrefixedName("LinkedBlock");
        const std::string eventPath = "/dev/shm/sem." + plat::PrefixedName("LinkedEvent");
        ASSERT_TRUE(linkUnder(blockPath) && linkUnder(eventPath));
        if (root) {
            plat::SharedMemory block;
            plat::NamedEvent event;
            ASSERT_TRUE(block.Create("LinkedBlock", 64)) << block.error();
            ASSERT_TRUE(event.Create("LinkedEvent", true, false)) << event.error();
            for (const plat::NamedObjectStatus* status : {&block.status(), &event.status()}) {
                EXPECT_TRUE(status->replaced);
                EXPECT_TRUE(Contains(status->text, "it is a symbolic link") && Contains(status->text, "was removed and made anew"))
                    << status->text;
            }
            for (const std::string& path : {blockPath, eventPath}) EXPECT_TRUE(S_ISREG(StatOf(path).st_mode)) << path;
        } else {
            auto asService = [&](std::vector<std::string> a) { return As(ids.service, ids.service, {ids.service}, std::move(a)); };
            for (const std::vector<std::string>& command : {std::vector<std::string>{"shm-create", "LinkedBlock", "64", "0"},
                                                            std::vector<std::string>{"event-create", "LinkedEvent"}}) {
                const std::string said = Once(asService(command));
                EXPECT_TRUE(Contains(said, "is not used: ") && Contains(said, "it is a symbolic link")) << said;
            }
            for (const std::string& path : {blockPath, eventPath}) {
                EXPECT_TRUE(S_ISLNK(StatOf(path).st_mode)) << path;
                unlink(path.c_str());
            }
        }
        std::ifstream victim(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
        EXPECT_EQ(StatOf(target).st_size, 4);
        EXPECT_EQ(StatOf(target).st_mode & 07777, 0666u);
    }
}

// A member whose primary group is shared with users outside the sharing group, under umask 002,
// makes and closes blocks, the ring, an event and a lock file over and over under a root-made
// folder. A user of that primary group alone, opening their names all the while, never gets a
// descriptor of any of them: nothing is open to anyone but its maker before it carries the
// sharing group.
TEST(CreationWindow, AUserOfTheMakersPrimaryGroupNeverGetsADescriptor) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    OwnPrefix own("cw");
    ASSERT_TRUE(MakeLockFolder(0, ids.service, 02770));
    const std::string folder = LockFolderPath();
    std::vector<std::string> spin{"spin"};
    for (const char* name : {"WindowBlock", "SHARE_MAIN_TARVISK"}) spin.push_back("/dev/shm/" + plat::PrefixedName(name));
    spin.push_back("/dev/shm/sem." + plat::PrefixedName("WindowEvent"));
    spin.push_back(folder + "/WindowBlock.shm.lock");
    spin.push_back(folder + "/WindowMutex.mutex");
    vltest::ChildProcess spinner, maker;
    ASSERT_TRUE(spinner.Start(Helper(), As(ids.usersOnly, ids.users, {ids.users}, spin)));
    const mode_t old = umask(002);
    const bool started = maker.Start(Helper(), As(ids.member, ids.users, {ids.users, ids.service}, {"churn", "200"}));
    umask(old);
    ASSERT_TRUE(started);
    EXPECT_EQ(maker.ReadLine(120000), "done");
    spinner.CloseInput();
    EXPECT_EQ(spinner.ReadLine(), "opened=0");
}

// What a stranger can put under one of our names besides a file we could judge: a FIFO (an open
// for reading would wait for a writer, with the guard held), a socket, a folder, or a lock file
// of his inside our folder. Nothing waits on any of them. The service, which may not remove his
// names from the sticky /dev/shm, says it does not use them; root removes the name itself (a
// folder only when empty) and makes its own. Inside the group's lock folder the service removes
// what is not a trusted file, unless someone holds it.
TEST(OddThingsUnderOurNames, AreNeverWaitedOnAndReplacedWhereTheyMayBe) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    enum class Thing { Fifo, Socket, EmptyFolder, FullFolder, File, HeldFile, LeasedFile };
    enum class Where { Block, Read, Event, Holder, Guard };
    struct Case {
        const char* what;
        Thing thing;
        Where where;
        bool root;
        const char* said;  // null: the object is made; else the refusal says this
    };
    const Case cases[] = {
        {"a FIFO under a block's name, made by the service", Thing::Fifo, Where::Block, false, "it is not a plain file"},
        {"a FIFO under a block's name, read by the service", Thing::Fifo, Where::Read, false, "it is not a plain file"},
        {"a FIFO under a block's name, made by root", Thing::Fifo, Where::Block, true, nullptr},
        {"a socket under an event's name, made by the service", Thing::Socket, Where::Event, false, "it is not a plain file"},
        {"a socket under an event's name, made by root", Thing::Socket, Where::Event, true, nullptr},
        {"an empty folder under a block's name, made by root", Thing::EmptyFolder, Where::Block, true, nullptr},
        {"a folder with a file in it under a block's name, made by root", Thing::FullFolder, Where::Block, true,
         "it is not a plain file; a folder that is not empty is not removed"},
        {"a FIFO as a block's lock file, the service", Thing::Fifo, Where::Holder, false, nullptr},
        {"a FIFO as the guard, the service", Thing::Fifo, Where::Guard, false, nullptr},
        {"his file as a block's lock file, the service", Thing::File, Where::Holder, false, nullptr},
        {"his file as a block's lock file, held, the service", Thing::HeldFile, Where::Holder, false,
         "made by a user this program does not trust"},
        // A write lease makes every open of the file by another process fail (EWOULDBLOCK), root's too.
        {"his leased file under a block's name, made by root", Thing::LeasedFile, Where::Block, true, nullptr},
        {"his leased file under a block's name, made by the service", Thing::LeasedFile, Where::Block, false,
         "made by a user this program does not trust"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        OwnPrefix own("odd" + std::to_string(i));
        ASSERT_TRUE(MakeLockFolder(0, ids.service, 02770));
        std::string path;
        std::vector<std::string> command;
        switch (c.where) {
        case Where::Block: path = "/dev/shm/" + plat::PrefixedName("OddBlock"); command = {"shm-create", "OddBlock", "64", "0"}; break;
        case Where::Read: path = "/dev/shm/" + plat::PrefixedName("OddBlock"); command = {"shm-read", "OddBlock"}; break;
        case Where::Event: path = "/dev/shm/sem." + plat::PrefixedName("OddEvent"); command = {"event-create", "OddEvent"}; break;
        case Where::Holder: path = LockFolderPath() + "/OddBlock.shm.lock"; command = {"shm-create", "OddBlock", "64", "0"}; break;
        case Where::Guard: path = LockFolderPath() + "/NamedObjects.guard"; command = {"shm-create", "OddBlock", "64", "0"}; break;
        }
        int held = -1;
        switch (c.thing) {
        case Thing::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        case Thing::Socket: {
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            close(fd);
            break;
        }
        case Thing::EmptyFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
        case Thing::FullFolder:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            std::ofstream(path + "/his") << "x";
            break;
        case Thing::LeasedFile:
            std::ofstream(path) << "his";
            break;
        case Thing::File:
        case Thing::HeldFile:
            held = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(held, 0);
            // One that he holds is one we can open and see held (0666); one we cannot open
            // nobody of ours holds.
            if (c.thing == Thing::HeldFile) {
                ASSERT_TRUE(fchmod(held, 0666) == 0 && flock(held, LOCK_EX) == 0);
            }
            break;
        }
        ASSERT_EQ(lchown(path.c_str(), ids.stranger, ids.stranger), 0);
        const mode_t type = StatOf(path).st_mode & S_IFMT;
        vltest::ChildProcess lease;  // only the file's owner may lease it
        if (c.thing == Thing::LeasedFile) {
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // whoever opens it meets the lease, not the mode
            ASSERT_TRUE(lease.Start(Helper(), As(ids.stranger, ids.stranger, {ids.stranger}, {"lease-hold", path})));
            ASSERT_EQ(lease.ReadLine(), "leased");
        }

        vltest::ChildProcess child;
        ASSERT_TRUE(child.Start(Helper(), c.root ? command : As(ids.service, ids.service, {ids.service}, command)));
        const std::string said = child.ReadLine();
        if (said.empty()) child.Kill();  // it waits on the stranger's object
        child.CloseInput();
        EXPECT_EQ(child.Wait(), c.said ? (c.where == Where::Read ? 0 : 1) : 0) << said;
        if (c.said) {
            EXPECT_TRUE(Contains(said, "is not used: ") && Contains(said, "(uid " + std::to_string(ids.stranger) + ")") &&
                        Contains(said, c.said))
                << said;
            EXPECT_EQ(StatOf(path).st_mode & S_IFMT, type) << "left as it was";
        } else {
            EXPECT_EQ(said.rfind("created=1", 0), 0u) << said;
            // Replaced, and the object made in its place went with its last holder.
            EXPECT_NE(StatOf(path).st_mode & S_IFMT, type) << said;
        }
        if (held >= 0) close(held);
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
}

// A partner program made the event the way the README says (0600, then the sharing group, then
// 0660) and keeps it, without our lock file. The service uses it rather than making its own, and
// the partner's post reaches it; root uses it too and leaves it to its maker on its last close.
TEST(PartnersEvent, IsUsedAsFoundAndLeftToItsMaker) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    OwnPrefix own("pe");
    ASSERT_TRUE(MakeLockFolder(0, ids.service, 02770));
    const std::string semName = "/" + plat::PrefixedName("PartnersEvent");
    const std::string semPath = "/dev/shm/sem." + plat::PrefixedName("PartnersEvent");
    sem_t* partners = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(partners, SEM_FAILED);
    ASSERT_EQ(chown(semPath.c_str(), ids.member, ids.service), 0);
    ASSERT_EQ(chmod(semPath.c_str(), 0660), 0);
    const ino_t made = StatOf(semPath).st_ino;

    auto asService = [&](std::vector<std::string> a) { return As(ids.service, ids.service, {ids.service}, std::move(a)); };
    vltest::ChildProcess service;
    ASSERT_TRUE(service.Start(Helper(), asService({"event-create", "PartnersEvent"})));
    EXPECT_EQ(service.ReadLine(), "created=0");
    sem_post(partners);
    EXPECT_EQ(Once(asService({"event-wait", "PartnersEvent", "5000"})), "signalled");
    service.CloseInput();
    EXPECT_EQ(service.Wait(), 0);
    {
        plat::NamedEvent root;
        bool created = true;
        ASSERT_TRUE(root.Create("PartnersEvent", true, false, &created)) << root.error();
        EXPECT_FALSE(created);
        EXPECT_EQ(StatOf(semPath).st_ino, made);
    }
    EXPECT_EQ(StatOf(semPath).st_ino, made) << "root's last close removed the partner's event";
    sem_close(partners);
    sem_unlink(semName.c_str());
}

// A lock folder a root run made itself goes when that run ends and leaves it empty: kept as
// root's, it would name root's group for every later program on the prefix. The service then
// makes its own, for its group. One that root did not make (the package's) stays.
TEST(LockFolder, ARootRunRemovesTheFolderItMadeWhenItEnds) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    {
        OwnPrefix own("rr");
        EXPECT_EQ(Once({"shm-create", "RootsOwnBlock", "64", "0"}), "created=1 size=64");
        EXPECT_EQ(ModeOf(LockFolderPath()), -1);
        vltest::ChildProcess service;
        ASSERT_TRUE(service.Start(Helper(), As(ids.service, ids.service, {ids.service}, {"shm-create", "ServicesBlock", "64", "9"})));
        ASSERT_EQ(service.ReadLine(), "created=1 size=64");
        EXPECT_EQ(Once(As(ids.member, ids.service, {ids.service, ids.member}, {"shm-read", "ServicesBlock"})), "size=64 first=9");
        service.CloseInput();
        EXPECT_EQ(service.Wait(), 0);
    }
    {
        OwnPrefix own("rp");
        ASSERT_TRUE(MakeLockFolder(0, ids.service, 02770));
        EXPECT_EQ(Once({"shm-create", "RootsOwnBlock", "64", "0"}), "created=1 size=64");
        EXPECT_EQ(ModeOf(LockFolderPath()), 02770);
    }
    {
        // The package's make-lock-folder adopts the folder of a root run that still runs, for the
        // service's group: it is the service's folder from then on, and the run leaves it.
        OwnPrefix own("ra");
        vltest::ChildProcess run;
        ASSERT_TRUE(run.Start(Helper(), {"shm-create", "RootsOwnBlock", "64", "0"}));
        ASSERT_EQ(run.ReadLine(), "created=1 size=64");
        const std::string folder = LockFolderPath();
        ASSERT_EQ(ModeOf(folder), 01770);
        const ino_t made = StatOf(folder).st_ino;
        ASSERT_TRUE(chown(folder.c_str(), 0, ids.service) == 0 && chmod(folder.c_str(), 03770) == 0);
        run.CloseInput();
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_EQ(ModeOf(folder), 03770) << "the adopted folder was removed";
        EXPECT_EQ(StatOf(folder).st_ino, made);
    }
}

// A member of the group holds the guard, or a block's lock file alone, for as long as he likes.
// An open waits for it a few seconds at most, then gives the object up and says which file who
// holds; a stop asked for meanwhile ends the wait at once. Once given up on, the file is only
// looked at by the next open until it is had again, so a start that opens many blocks does not
// wait once for each.
std::atomic<bool> g_stopAsked{false};
bool StopAsked() { return g_stopAsked.load(); }

TEST(HeldLocks, AreWaitedForAFewSecondsAtMostAndTheOpenSaysWhoHoldsThem) {
    const Ids ids;
    if (geteuid() != 0 || !ids.Free()) GTEST_SKIP() << "needs root and free ids";
    struct Case {
        const char* what;
        bool guard;  // else the block's lock file
        bool stop;   // a stop is asked for during the wait
        const char* said;
    };
    const Case cases[] = {
        {"the guard", true, false, " and was not let go within "},
        {"the guard, and a stop during the wait", true, true, "; not waited for, the program stops"},
        {"a block's lock file, held alone", false, false, " and was not let go within "},
    };
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        OwnPrefix own("hl" + std::to_string(i));
        ASSERT_TRUE(MakeLockFolder(0, ids.service, 02770));
        const std::string path = c.guard ? LockFolderPath() + "/NamedObjects.guard" : LockFolderPath() + "/HeldBlock.shm.lock";
        const int made = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        ASSERT_TRUE(fchown(made, ids.member, ids.service) == 0 && fchmod(made, 0660) == 0);
        close(made);
        vltest::ChildProcess member;
        ASSERT_TRUE(member.Start(Helper(), As(ids.member, ids.member, {ids.member, ids.service}, {"flock-hold", path})));
        ASSERT_EQ(member.ReadLine(), "held");

        g_stopAsked.store(false);
        plat::SetNamedObjectStopCheck(&StopAsked);
        auto stopper = std::async(std::launch::async, [&] {
            if (!c.stop) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            g_stopAsked.store(true);
        });
        const Clock::time_point start = Clock::now();
        auto made1 = std::async(std::launch::async, [] {
            plat::SharedMemory block;
            block.Create("HeldBlock", 64);
            return block.status();
        });
        const bool answered = made1.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        const double took = seconds(start);
        if (!answered) member.Kill();  // lets the hung open end, whatever it then finds
        ASSERT_TRUE(answered) << "the open waited on as long as the member held " << path;
        const plat::NamedObjectStatus status = made1.get();
        EXPECT_EQ(status.problem, plat::NamedObjectProblem::Busy) << status.text;
        EXPECT_TRUE(Contains(status.text, "lock file " + path + " is held by process " + std::to_string(member.pid())) &&
                    Contains(status.text, "(uid " + std::to_string(ids.member) + ")") && Contains(status.text, c.said))
            << status.text;
        EXPECT_LT(took, c.stop ? 2.5 : 8.0);
        if (!c.stop) {
            EXPECT_GE(took, 2.5) << "not waited for a few seconds";
            // The next open, with the file still held, only looks.
            const Clock::time_point again = Clock::now();
            plat::SharedMemory second;
            EXPECT_FALSE(second.Create("HeldBlock", 64));
            EXPECT_EQ(second.status().problem, plat::NamedObjectProblem::Busy);
            EXPECT_LT(seconds(again), 1.0);
        }
        stopper.wait();
        plat::SetNamedObjectStopCheck(nullptr);
        member.CloseInput();
        EXPECT_EQ(member.Wait(), 0);
        // Let go, the object is had again.
        plat::SharedMemory after;
        EXPECT_TRUE(after.Create("HeldBlock", 64)) << after.error();
    }
}

}  // namespace
