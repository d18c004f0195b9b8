// The package's install on a running system, where another local user may have made the lock
// folder's name in /dev/shm first: the install's own script (packaging/make-lock-folder, the file
// postinst runs) takes away whatever lies under the name and is not root's own folder, his files
// with it, following no link, and makes root's folder for the service's group; a folder of root's
// keeps its files; while the service runs, a folder not root's is left to it. After the script the
// service starts under the new folder and shares its ring with a member of its group. A user who
// makes the name again as fast as he can, as a folder, a link or both in turn, does not win; a
// root run's folder the script adopts stays the service's when that run ends, and one a killed
// root run left, with nothing in it held, is replaced.
//
// The other users are bare ids nobody on the machine has (no account is made): this process, as
// root, makes their objects and gives them away, which to the script and the program is exactly
// an object that user made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <ostream>
#include <pwd.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/testsupport/as_user.h"
#include "scanner/e2e/e2e_support.h"

extern char** environ;

namespace {

constexpr uid_t kService = 64731;   // the service's user, and its group of the same number
constexpr gid_t kSerial = 64732;    // the group its unit adds for the serial ports
constexpr uid_t kMember = 64733;    // a user in a group of his own, and a member of the service's
constexpr uid_t kStranger = 64734;  // a local user with no business with the program

constexpr const char* kRing = "SHARE_MAIN_TARVISK";
// The script answers this when it could not be run in a mount namespace of its own.
constexpr int kNoNamespace = 120;

// Runs the package's script as postinst runs it, for the instance's prefix and the service's
// group; its exit code (-1 when it did not end normally). serviceRuns: in a mount namespace of
// its own whose /run says that systemd runs, with a systemctl that calls the service active.
int RunMakeLockFolder(const e2e::ProgramInstance& program, bool serviceRuns = false) {
    vltest::TempDir shim;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/sbin:/usr/bin:/sbin:/bin";
    if (serviceRuns) {
        const std::string systemctl = shim / "systemctl";
        std::ofstream(systemctl) << "#!/bin/sh\n[ \"$*\" = 'is-active --quiet vantorelisk.service' ]\n";
        if (chmod(systemctl.c_str(), 0755) != 0) return -1;
        path = shim.path() + ":" + path;
    }
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VANTORELISK_PREFIX=", 19) != 0 && std::strncmp(*e, "PATH=", 5) != 0) entries.push_back(*e);
    }
    entries.push_back("VANTORELISK_PREFIX=" + program.prefix());
    entries.push_back("PATH=" + path);
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string script = VL_MAKE_LOCK_FOLDER;
    std::string group = std::to_string(kService);
    char* argv[] = {script.data(), group.data(), nullptr};

    const pid_t pid = fork();
    if (pid == 0) {
        if (serviceRuns) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
                _exit(kNoNamespace);
            }
            if (mkdir("/run/systemd", 0755) != 0 || mkdir("/run/systemd/system", 0755) != 0) _exit(kNoNamespace + 1);
        }
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Owner, group and mode of what lies under path (never followed), and its kind.
std::string Described(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::string("nothing: ") + std::strerror(errno);
    const char* kind = S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : S_ISREG(st.st_mode) ? "file" : "other";
    char text[96];
    std::snprintf(text, sizeof text, "%s %u:%u %04o", kind, static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(st.st_gid), static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

std::string RootsFolder() { return "folder 0:" + std::to_string(kService) + " 3770"; }
// Root's guard, as the script makes it in root's folder.
std::string RootsGuard() { return "file 0:" + std::to_string(kService) + " 0660"; }
const std::vector<std::string> kGuardOnly = {"NamedObjects.guard"};

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Everything of the instance's prefix in /dev/shm that belongs to uid, never following a link
// (other tests of the same users run beside this one).
std::vector<std::string> OwnedBy(uid_t uid, const e2e::ProgramInstance& program) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto at = std::filesystem::recursive_directory_iterator(
             "/dev/shm", std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && at != std::filesystem::recursive_directory_iterator(); at.increment(ec)) {
        struct stat st {};
        if (at->path().string().find(program.prefix()) != std::string::npos && lstat(at->path().c_str(), &st) == 0 &&
            st.st_uid == uid) {
            found.push_back(at->path());
        }
    }
    return found;
}

// What a folder holds, for a before-and-after comparison: every name's owner, mode and content.
std::string Snapshot(const std::string& folder) {
    std::ostringstream out;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        out << path << ": " << Described(path);
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
            std::ifstream in(path);
            out << " " << std::string(std::istreambuf_iterator<char>(in), {});
        }
        out << "\n";
    }
    return out.str();
}

// A file of uid's under path (a plain file, or a FIFO).
bool MakeFileOf(const std::string& path, uid_t uid, mode_t mode, bool fifo = false) {
    if (fifo) {
        if (mkfifo(path.c_str(), 0600) != 0) return false;
    } else {
        std::ofstream(path) << "his";
    }
    return lchown(path.c_str(), uid, uid) == 0 && chmod(path.c_str(), mode) == 0;
}

bool MakeFolderOf(const std::string& path, uid_t uid, gid_t gid, mode_t mode) {
    return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), uid, gid) == 0 && chmod(path.c_str(), mode) == 0;
}

bool IdsFree() {
    for (const uid_t id : {kService, kSerial, kMember, kStranger}) {
        if (getpwuid(id) != nullptr || getgrgid(static_cast<gid_t>(id)) != nullptr) return false;
    }
    return true;
}

// The program started as the service under the folder the script made: a member's ring entry
// reaches the device, and the service stops cleanly.
void ServiceSharesItsRing(e2e::ProgramInstance& program, e2e::NotifySocket& notify, const e2e::ModbusSimProcess& sim) {
    program.RunAs(kService, kService, {kSerial});
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    EXPECT_TRUE(e2e::WriteRingProducer::PlaceWordAsUser(program, kMember, kMember, {kMember, kService}, 0, 1, 0x9, 31337));
    uint16_t reg = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::ReadHoldingRegister(sim.port(), 9, reg) && reg == 31337; }))
        << reg << "\n" << program.Log();
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(e2e::CleanEndProblems(program.Log()), "");
}

class E2ePackageLockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "other users' ids and the package's script need root";
        if (!IdsFree()) GTEST_SKIP() << "the ids " << kService << ".." << kStranger << " belong to someone";
    }
    e2e::ProgramInstance program{"pkglocks", {"pdrv003"}};
};

// With port 0 on the simulator, its ready word heard on a notify socket of its own.
class E2ePackageLockFolderRun : public E2ePackageLockFolder {
protected:
    void SetUp() override {
        E2ePackageLockFolder::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(notify.Bound());
        ASSERT_TRUE(sim.Start({"--period", "100"}));
        program.WriteScanFile(0, e2e::ModbusPortScan(sim.port()));
        program.SetEnv("NOTIFY_SOCKET", notify.Path());
    }
    e2e::NotifySocket notify;
    e2e::ModbusSimProcess sim;
};

// A stranger made the folder first, open to everyone, with a FIFO under the guard's name, which
// would hold up the service's start and stop, and a lock file of the ring's, which would turn the
// service away from its own ring. After the script the folder is root's for the service's group
// and holds nothing of his; the service starts, a member's ring entry reaches the device, and it
// stops.
TEST_F(E2ePackageLockFolderRun, AStrangersFolderGoesWithHisFilesAndTheServiceSharesItsRing) {

    const std::string folder = program.LockFolderPath();
    ASSERT_TRUE(MakeFolderOf(folder, kStranger, kStranger, 0777));
    ASSERT_TRUE(MakeFileOf(folder + "/NamedObjects.guard", kStranger, 0644, true));
    ASSERT_TRUE(MakeFileOf(folder + "/" + kRing + ".shm.lock", kStranger, 0644));

    ASSERT_EQ(RunMakeLockFolder(program), 0);
    EXPECT_EQ(Described(folder), RootsFolder());
    EXPECT_EQ(Entries(folder), kGuardOnly);
    EXPECT_EQ(Described(folder + "/NamedObjects.guard"), RootsGuard());
    EXPECT_EQ(OwnedBy(kStranger, program), std::vector<std::string>{}) << "his files are still in /dev/shm";

    ASSERT_NO_FATAL_FAILURE(ServiceSharesItsRing(program, notify, sim));
    EXPECT_EQ(e2e::LeftoverNamedObjects(program), std::vector<std::string>{});
}

// What lies under the folder's name before the script runs, made by make(name, elsewhere), and
// what the folder holds afterwards. Whatever lies elsewhere (a link's target) is never touched.
struct NameCase {
    const char* what;
    std::function<bool(const std::string& name, const std::string& elsewhere)> make;
    bool serviceRuns;
    std::string after;               // Described() of the folder afterwards
    std::vector<std::string> holds;  // its names afterwards
};

void PrintTo(const NameCase& run, std::ostream* out) { *out << run.what; }

class E2eWhatLiesUnderTheName : public E2ePackageLockFolder, public ::testing::WithParamInterface<NameCase> {};

TEST_P(E2eWhatLiesUnderTheName, IsTakenAwayUnlessItIsRootsFolderOrTheServiceRuns) {
    const NameCase& run = GetParam();
    const std::string folder = program.LockFolderPath();
    vltest::TempDir elsewhere;
    std::ofstream(elsewhere / "file") << "keep";
    ASSERT_EQ(mkdir((elsewhere / "folder").c_str(), 0755), 0);
    std::ofstream(elsewhere / "folder/inside") << "keep";
    const std::string before = Snapshot(elsewhere.path());
    ASSERT_TRUE(run.make(folder, elsewhere.path()));

    const int code = RunMakeLockFolder(program, run.serviceRuns);
    std::error_code ec;
    if (code == kNoNamespace) {
        std::filesystem::remove_all(folder, ec);
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Described(folder), run.after);
    EXPECT_EQ(Entries(folder), run.holds);
    EXPECT_EQ(Snapshot(elsewhere.path()), before);
    // A link left under the name would lead this process's clean-up elsewhere.
    std::filesystem::remove_all(folder, ec);
}

bool LinkOf(const std::string& name, const std::string& target) {
    return symlink(target.c_str(), name.c_str()) == 0 && lchown(name.c_str(), kStranger, kStranger) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Names, E2eWhatLiesUnderTheName,
    ::testing::Values(
        NameCase{"ALinkToAFileElsewhere",
                 [](const std::string& name, const std::string& elsewhere) { return LinkOf(name, elsewhere + "/file"); },
                 false, RootsFolder(), kGuardOnly},
        NameCase{"ALinkToAFolderElsewhere",
                 [](const std::string& name, const std::string& elsewhere) { return LinkOf(name, elsewhere + "/folder"); },
                 false, RootsFolder(), kGuardOnly},
        NameCase{"APlainFile", [](const std::string& name, const std::string&) { return MakeFileOf(name, kStranger, 0666); },
                 false, RootsFolder(), kGuardOnly},
        NameCase{"AFifo", [](const std::string& name, const std::string&) { return MakeFileOf(name, kStranger, 0666, true); },
                 false, RootsFolder(), kGuardOnly},
        NameCase{"RootsFolderWithAFileOfRoots",
                 [](const std::string& name, const std::string&) {
                     return MakeFolderOf(name, 0, 0, 0755) &&
                            (std::ofstream(name + "/HalvorenLocalMainMutex.mutex") << "root's").good();
                 },
                 false, RootsFolder(), {"HalvorenLocalMainMutex.mutex", "NamedObjects.guard"}},
        NameCase{"AStrangersFolderWhileTheServiceRuns",
                 [](const std::string& name, const std::string&) {
                     return MakeFolderOf(name, kStranger, kStranger, 0777) &&
                            MakeFileOf(name + "/NamedObjects.guard", kStranger, 0644, true);
                 },
                 true, "folder " + std::to_string(kStranger) + ":" + std::to_string(kStranger) + " 0777",
                 {"NamedObjects.guard"}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.what); });


// A stranger who makes the folder's name again as soon as it is gone, for the whole run of the
// script: as a folder, as a link, or flipping between the two. The script still ends with root's
// folder, and nothing of his is left in /dev/shm.
enum class Racer { Folder, Link, Flipping };

void PrintTo(Racer racer, std::ostream* out) {
    *out << (racer == Racer::Folder ? "Folder" : racer == Racer::Link ? "Link" : "Flipping");
}

class E2eARacerForTheName : public E2ePackageLockFolder, public ::testing::WithParamInterface<Racer> {};

TEST_P(E2eARacerForTheName, DoesNotWin) {
    const std::string folder = program.LockFolderPath();
    vltest::TempDir elsewhere;
    const std::string target = elsewhere / "his";
    const Racer racer = GetParam();
    const char* name = folder.c_str();
    const char* link = target.c_str();
    const pid_t pid = fork();
    if (pid == 0) {
        const gid_t groups[] = {kStranger};
        if (setgroups(1, groups) != 0 || setresgid(kStranger, kStranger, kStranger) != 0 ||
            setresuid(kStranger, kStranger, kStranger) != 0) {
            _exit(1);
        }
        for (bool asFolder = racer != Racer::Link;;) {
            // Flipping, whatever of his lies there goes, and the other kind takes its place at once.
            if (racer == Racer::Flipping) {
                if (rmdir(name) != 0) unlink(name);
                asFolder = !asFolder;
            }
            if (asFolder) {
                mkdir(name, 0777);
            } else {
                symlink(link, name);
            }
        }
    }
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        struct stat st {};
        return lstat(name, &st) == 0 && st.st_uid == kStranger;
    }));
    const int code = RunMakeLockFolder(program);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Described(folder), RootsFolder());
    EXPECT_EQ(Entries(folder), kGuardOnly);
    EXPECT_EQ(OwnedBy(kStranger, program), std::vector<std::string>{}) << "his things are still in /dev/shm";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

INSTANTIATE_TEST_SUITE_P(Racers, E2eARacerForTheName, ::testing::Values(Racer::Folder, Racer::Link, Racer::Flipping),
                         [](const ::testing::TestParamInfo<Racer>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// The inode of what lies under path (0 when nothing does).
ino_t InodeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A run as root makes the prefix's folder for itself (root's group, 1770). The package's script,
// run meanwhile, adopts it for the service's group, since the run holds its blocks in it. The run
// ends and leaves it: it is the service's now, and the service shares its ring through it.
TEST_F(E2ePackageLockFolderRun, ARootRunsFolderAdoptedMeanwhileStaysWhenTheRunEnds) {
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    const std::string folder = program.LockFolderPath();
    ASSERT_EQ(Described(folder), "folder 0:0 1770");
    const ino_t made = InodeOf(folder);

    ASSERT_EQ(RunMakeLockFolder(program), 0);
    EXPECT_EQ(Described(folder), RootsFolder());
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    EXPECT_EQ(Described(folder), RootsFolder()) << "the run removed the folder the script adopted";
    EXPECT_EQ(InodeOf(folder), made);

    ASSERT_NO_FATAL_FAILURE(ServiceSharesItsRing(program, notify, sim));
}

// A run as root is killed: its folder (root's group, 1770) stays, with its lock files, held by
// nobody. The service cannot enter it, and is told which command frees the name, not to join the
// group root. The package's script replaces it with root's folder for the service's group.
TEST_F(E2ePackageLockFolder, AKilledRootRunsFolderIsReplaced) {
    e2e::NotifySocket notify;
    ASSERT_TRUE(notify.Bound());
    program.SetEnv("NOTIFY_SOCKET", notify.Path());
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    program.Kill();
    const std::string folder = program.LockFolderPath();
    ASSERT_EQ(Described(folder), "folder 0:0 1770");
    ASSERT_NE(Entries(folder), kGuardOnly);
    const ino_t left = InodeOf(folder);

    program.RunAs(kService, kService, {kSerial});
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(notify.WaitFor("READY=1")) << program.Log();
    EXPECT_EQ(program.Stop(), 0) << program.Log();
    const std::string log = program.Log();
    const size_t said = log.find("the lock folder " + folder + " cannot be used: Permission denied");
    ASSERT_NE(said, std::string::npos) << log;
    const std::string line = log.substr(said, log.find('\n', said) - said);
    EXPECT_NE(line.find("VANTORELISK_PREFIX=" + program.prefix() + " "), std::string::npos) << line;
    EXPECT_NE(line.find("/make-lock-folder "), std::string::npos) << line;
    EXPECT_EQ(line.find("join the group"), std::string::npos) << line;

    ASSERT_EQ(RunMakeLockFolder(program), 0);
    EXPECT_EQ(Described(folder), RootsFolder());
    EXPECT_NE(InodeOf(folder), left);
    EXPECT_EQ(Entries(folder), kGuardOnly);
    // The killed run's blocks stay in /dev/shm, root's alone: they are not the folder's to remove.
    for (const std::string& name : e2e::LeftoverNamedObjects(program)) unlink(("/dev/shm/" + name).c_str());
}

// Root's folder as an earlier package made it (no sticky bit), where a member moved the guard
// aside and left a folder of his under its name. The script keeps root's folder, makes it sticky
// and puts root's guard in place of his folder; from then on the member may neither rename nor
// remove the guard, and the service starts and shares its ring.
TEST_F(E2ePackageLockFolderRun, AMembersFolderUnderTheGuardsNameGivesWayToRootsGuard) {
    const std::string folder = program.LockFolderPath();
    const std::string guard = folder + "/NamedObjects.guard";
    ASSERT_TRUE(MakeFolderOf(folder, 0, kService, 02770));
    ASSERT_TRUE(MakeFolderOf(guard, kMember, kMember, 0700));
    ASSERT_TRUE(MakeFileOf(guard + "/his", kMember, 0600));

    ASSERT_EQ(RunMakeLockFolder(program), 0);
    EXPECT_EQ(Described(folder), RootsFolder());
    EXPECT_EQ(Described(guard), RootsGuard());
    EXPECT_EQ(OwnedBy(kMember, program), std::vector<std::string>{}) << "his folder is still in /dev/shm";
    const int moved = vltest::RunAsUser(kMember, kMember, {kMember, kService}, [&] {
        if (rename(guard.c_str(), (guard + ".aside").c_str()) == 0) return 1;
        if (errno != EPERM) return 2;
        return unlink(guard.c_str()) == 0 ? 3 : 0;
    });
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(Described(guard), RootsGuard());

    ASSERT_NO_FATAL_FAILURE(ServiceSharesItsRing(program, notify, sim));
}

}  // namespace
