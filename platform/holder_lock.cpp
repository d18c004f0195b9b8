#include "platform/holder_lock.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/named_object_status.h"
#include "platform/paths.h"
#include "platform/shared_object_trust.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::detail {
namespace {

constexpr const char* kLockFolderName = "vantorelisk.locks";
constexpr const char* kNotShared = "; named shared memory and named events are not shared with other programs";
constexpr const char* kNotSharedUntil =
    "; until then named shared memory and named events are not shared with other programs";
// Rounds of "it was there / it is gone again" before an open gives up: another process removes
// a lock file only as it lets go, so a second round normally finds it settled.
constexpr int kOpenRounds = 8;

std::string SafeName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c == '/' || c == '\\') c = '_';
    }
    return out;
}

constexpr const char* kGuardName = "NamedObjects.guard";
// The mode of a lock folder a program makes itself: its group may make files in it, and the
// sticky bit keeps each user's files his own.
constexpr mode_t kMadeFolderMode = 01770;

// Lock folders this process made while running as root, removed at its end: left behind, root's
// folder would name root's group as the sharing group, and every later program on that prefix
// would be told to join it. Plain arrays: they are read after static destructors ran.
struct RootFolder {
    char path[256];
    dev_t dev;
    ino_t ino;
    gid_t gid;
};
constexpr int kRootFolders = 8;
RootFolder g_rootFolders[kRootFolders];
int g_rootFolderCount = 0;

void RememberRootFolder(const std::string& path, const struct stat& st) {
    if (g_rootFolderCount >= kRootFolders || path.size() >= sizeof g_rootFolders[0].path) return;
    for (int i = 0; i < g_rootFolderCount; ++i) {
        if (path == g_rootFolders[i].path) return;
    }
    RootFolder& made = g_rootFolders[g_rootFolderCount++];
    std::memcpy(made.path, path.c_str(), path.size() + 1);
    made.dev = st.st_dev;
    made.ino = st.st_ino;
    made.gid = st.st_gid;
}

// Removes the folder this run made, but only while it is still that folder as it was made: the
// package's make-lock-folder may have adopted it meanwhile for the service (same inode, root and
// the service's group, 3770), or put a folder of its own there. It goes only when nothing but a
// guard nobody holds is left in it: a file of any other holder means a program still uses it.
void RemoveRootFolder(const RootFolder& made) {
    const int dir = open(made.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (dir < 0) return;
    auto same = [&](const struct stat& st) {
        return st.st_dev == made.dev && st.st_ino == made.ino && st.st_uid == 0 && st.st_gid == made.gid &&
               (st.st_mode & 07777) == kMadeFolderMode;
    };
    struct stat st {};
    bool empty = fstat(dir, &st) == 0 && same(st);
    if (empty) {
        const int listed = dup(dir);
        DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
        if (entries == nullptr && listed >= 0) close(listed);
        empty = entries != nullptr;
        while (empty) {
            const dirent* entry = readdir(entries);
            if (entry == nullptr) break;
            const std::string name = entry->d_name;
            empty = name == "." || name == ".." || name == kGuardName;
        }
        if (entries != nullptr) closedir(entries);
    }
    // The guard is removed while we hold it, so a program that waits on it starts afresh (and
    // makes the folder again, if it needs one).
    const int guard = empty ? openat(dir, kGuardName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    if (guard >= 0 && (FlockRetry(guard, LOCK_EX | LOCK_NB) != 0 || unlinkat(dir, kGuardName, 0) != 0)) empty = false;
    struct stat named {};
    if (empty && lstat(made.path, &named) == 0 && same(named)) rmdir(made.path);  // only when empty
    if (guard >= 0) close(guard);
    close(dir);
}

// Runs after every static object's destructor, so after the last close of a block held in one.
__attribute__((destructor)) void RemoveRootFolders() {
    for (int i = 0; i < g_rootFolderCount; ++i) RemoveRootFolder(g_rootFolders[i]);
}

// Made under a name of our own and then moved into place, so nobody ever sees the folder with a
// mode the umask narrowed, and an existing folder (even an empty one) is never replaced. It gets
// 1770 and our primary group, without the setgid bit: a service may not set that bit (systemd's
// RestrictSUIDSGID=yes), and every maker of a file in the folder gives it the sharing group
// itself. The sticky bit keeps every member from removing or renaming another user's files in
// it. The guard is made in it first, while nobody else can enter it, so no member can take its
// name before us.
bool MakeSharedFolder(const std::string& path) {
    std::string temp = std::string(SharedObjectFolder()) + "/." + PrefixedName(kLockFolderName) + ".XXXXXX";
    if (mkdtemp(temp.data()) == nullptr) return false;
    const std::string guardPath = temp + "/" + kGuardName;
    const int guard = open(guardPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (guard >= 0) {
        ShareWithGroup(guard, getegid());
        close(guard);
    }
    struct stat st {};
    if (guard < 0 || chown(temp.c_str(), static_cast<uid_t>(-1), getegid()) != 0 ||
        chmod(temp.c_str(), kMadeFolderMode) != 0 || lstat(temp.c_str(), &st) != 0 ||
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        unlink(guardPath.c_str());
        rmdir(temp.c_str());
        errno = err;
        return false;
    }
    if (geteuid() == 0) RememberRootFolder(path, st);
    return true;
}

// A word of a command line as the shell reads it back.
std::string ShellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-/+=:") ==
                             std::string::npos) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What a program that may not enter a folder root made for root's group alone, 0770, is told:
// a run as root makes such a folder and removes it as it ends, so one is left only by a run that
// still runs or that was killed. Joining the group root is no remedy; the package's script frees
// the name for this program's group.
std::string RootRunFolderNote() {
    const std::string prefix = NamePrefix();
    return ": a run as root made it, and removes it when it ends; if none runs, `sudo " +
           (prefix.empty() ? std::string() : "VANTORELISK_PREFIX=" + ShellWord(prefix) + " ") +
           ShellWord(ProgramFolder() + "/make-lock-folder") + " " + ShellWord(GroupText(getegid())) +
           "` frees the name for this program's group";
}

// What a program that may not remove a name in the lock folder says: only root may then free it
// (the sticky bit keeps it its maker's), and the program tries the name again meanwhile.
std::string FreeingNote(const std::string& path) { return "; `sudo rm -r -- " + ShellWord(path) + "` frees it"; }

std::string GuardPath(const LockFolder& folder) { return folder.path + "/" + kGuardName; }

// A folder an earlier version made without the sticky bit counts too.
bool RootRunsFolder(const struct stat& st) {
    const mode_t mode = st.st_mode & 07777;
    return S_ISDIR(st.st_mode) && st.st_uid == 0 && st.st_gid == 0 && (mode == kMadeFolderMode || mode == 0770);
}

// Paths of lock files a wait gave up on, not taken since: later waits only look (see the header).
std::mutex g_heldOutLock;
std::set<std::string> g_heldOut;

bool GivenUpOn(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_heldOutLock);
    return g_heldOut.count(path) != 0;
}

void MarkGivenUp(const std::string& path, bool givenUp) {
    std::lock_guard<std::mutex> lock(g_heldOutLock);
    if (givenUp) {
        g_heldOut.insert(path);
    } else {
        g_heldOut.erase(path);
    }
}

// The text of a wait that ended without the lock. A later look at a file given up on belongs to
// the same wait, which lasted the whole time.
std::string HeldLockText(int fd, const std::string& path, LockOutcome outcome) {
    const std::string holders = LockHolders(fd);
    std::string text = "lock file " + path + " is held by " + (holders.empty() ? "another process" : holders);
    if (outcome == LockOutcome::Stopped) return text + "; not waited for, the program stops";
    return text + " and was not let go within " + std::to_string(kHeldLockWaitMs / 1000) + " s";
}

}  // namespace

int FlockRetry(int fd, int op) {
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

bool StillNamed(int fd, const std::string& path) {
    struct stat open {}, named {};
    if (fstat(fd, &open) != 0 || lstat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

const char* SharedObjectFolder() { return "/dev/shm"; }

std::string LockFolder::File(const std::string& name, const char* suffix) const {
    return path + "/" + SafeName(name) + suffix;
}

namespace {

// The folder at path, judged; made when missing (make).
LockFolder OpenLockFolder(const std::string& path, bool make) {
    LockFolder folder;
    for (int round = 0; round < kOpenRounds && folder.error.empty(); ++round) {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat st {};
            const int statted = fstat(fd, &st);
            const int err = errno;
            close(fd);
            if (statted != 0) {
                folder.error = "the lock folder " + path + " cannot be used: " + ErrorText(err);
                break;
            }
            const TrustVerdict verdict = JudgeFolder(st, &folder.sharingGroup);
            if (verdict.trusted) {
                folder.path = path;
                return folder;
            }
            folder.error = "the lock folder " + path + " is not used: " + OwnerText(st) + ": " + verdict.why;
            break;
        }
        const int err = errno;
        if (err == ENOENT) {
            if (!make) {
                folder.error = "there is no lock folder " + path;
                return folder;
            }
            if (MakeSharedFolder(path) || errno == EEXIST) continue;
            folder.error = "cannot make the lock folder " + path + ": " + ErrorText(errno);
            break;
        }
        struct stat st {};
        const bool seen = lstat(path.c_str(), &st) == 0;
        if (seen && !S_ISDIR(st.st_mode)) {
            folder.error = "the lock folder " + path + " is not used: " + OwnerText(st) + ": it is not a folder";
        } else {
            folder.error = "the lock folder " + path + " cannot be used: " + ErrorText(err) +
                           (seen ? " (" + OwnerText(st) + ")" : std::string());
            if (seen && err == EACCES && RootRunsFolder(st)) {
                folder.error += RootRunFolderNote();
            } else if (seen && err == EACCES) {
                // A folder its group alone may enter: a package's, where this user is no member.
                folder.error += "; join the group " + GroupText(st.st_gid) +
                                " to share with its programs, or set a VANTORELISK_PREFIX of your own";
            }
        }
    }
    if (folder.error.empty()) folder.error = "the lock folder " + path + " keeps changing";
    return folder;
}

}  // namespace

LockFolder SharedLockFolder() {
    const std::string path = std::string(SharedObjectFolder()) + "/" + PrefixedName(kLockFolderName);
    LockFolder folder = OpenLockFolder(path, true);
    if (!folder.usable()) ReportNamedObjectNotice(path, folder.error + kNotShared);
    return folder;
}

LockFolder LockFolderAt(const std::string& path) { return OpenLockFolder(path, false); }

LockFolder RuntimeLockFolder() {
    LockFolder folder;
    const std::string runtime = EnsureRuntimeDir();
    if (runtime.empty()) {
        folder.error = "the runtime folder " + RuntimeDir() + " cannot be used";
        return folder;
    }
    const std::string path = runtime + "/" + PrefixedName(kLockFolderName);
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        folder.error = "cannot make " + path + ": " + ErrorText(errno);
        return folder;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        folder.error = path + " is not a folder of this program's user";
        return folder;
    }
    folder.path = path;
    folder.sharingGroup = getegid();
    return folder;
}

int OpenLockFile(const LockFolder& folder, const std::string& path, bool create, std::string* why) {
    auto failed = [&](int err, const std::string& text) {
        if (why) *why = text;
        errno = err;
        return -1;
    };
    if (!folder.usable()) return failed(ENOENT, folder.error);
    for (int round = 0; round < kOpenRounds; ++round) {
        int fd = OpenUnderName(path, O_RDWR);
        if (fd < 0 && errno == EACCES) fd = OpenUnderName(path, O_RDONLY);
        const int openError = fd < 0 ? errno : 0;
        struct stat st {};
        TrustVerdict verdict;
        bool held = false;
        if (fd >= 0) {
            if (fstat(fd, &st) != 0) {
                const int err = errno;
                close(fd);
                return failed(err, "cannot look at lock file " + path + ": " + ErrorText(err));
            }
            verdict = JudgeObject(st, folder.sharingGroup);
            if (verdict.trusted) return fd;
            held = FlockRetry(fd, LOCK_EX | LOCK_NB) != 0;  // a lock got here goes with the close
            close(fd);
        } else if (openError == ENOENT) {
            if (!create) return failed(ENOENT, "there is no lock file " + path);
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                ShareWithGroup(fd, folder.sharingGroup);
                return fd;
            }
            if (errno != EEXIST) return failed(errno, "cannot make lock file " + path + ": " + ErrorText(errno));
            continue;
        } else {
            // Not opened: a link, a socket, a folder, or a file its maker kept to himself. None of
            // ours can open it, so none of ours holds it.
            const bool seen = lstat(path.c_str(), &st) == 0;
            if (seen) verdict = JudgeObject(st, folder.sharingGroup);
            if (!seen || verdict.trusted) {
                return failed(openError, "cannot open lock file " + path + ": " + ErrorText(openError));
            }
        }
        // Only members may make files in the folder; a file of someone else's, or anything but a
        // plain file, was there before the folder became ours. The folder is ours to write, so it
        // goes: always when we are to make the file, else when nobody holds it.
        const std::string owner = OwnerText(st);
        if ((create || !held) && RemoveName(path, st) == 0) {
            ReportNamedObjectNotice(path + ":replaced", "lock file " + path + " of " + owner + " (" + verdict.why +
                                                            (create ? ") was removed and made anew" : ") was removed"));
            continue;
        }
        const int err = errno;
        return failed(EPERM, "lock file " + path + " is not used: " + owner + ": " + verdict.why +
                                 (create || !held ? RemovalNote(err) : std::string()) + FreeingNote(path));
    }
    return failed(EAGAIN, "lock file " + path + " keeps changing");
}

std::string LockFileKey(dev_t dev, ino_t ino) {
    // /proc/locks writes "major:minor:inode", the device numbers in hexadecimal.
    char key[64];
    std::snprintf(key, sizeof key, "%02x:%02x:%lu", major(dev), minor(dev), static_cast<unsigned long>(ino));
    return key;
}

std::map<std::string, std::vector<long>> LockHoldersByFile() {
    std::map<std::string, std::vector<long>> held;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF": the pid stands before "major:minor:inode";
    // lines with "->" are waiters, not holders.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos) continue;
        std::istringstream words(line);
        std::string previous, word;
        while (words >> word && std::count(word.begin(), word.end(), ':') != 2) previous = word;
        if (std::count(word.begin(), word.end(), ':') != 2) continue;
        char* end = nullptr;
        const long pid = std::strtol(previous.c_str(), &end, 10);
        if (end == previous.c_str() || *end != '\0' || pid <= 0) continue;  // another pid namespace's
        std::vector<long>& pids = held[word];
        if (std::find(pids.begin(), pids.end(), pid) == pids.end()) pids.push_back(pid);
    }
    return held;
}

LockHolder DescribeLockHolder(long pid) {
    LockHolder holder;
    holder.pid = pid;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string status;
    std::getline(std::ifstream(proc + "/comm"), holder.name);
    holder.text = "process " + std::to_string(pid) + (holder.name.empty() ? "" : " (" + holder.name + ")");
    std::ifstream statusFile(proc + "/status");
    while (std::getline(statusFile, status)) {
        if (status.rfind("Uid:", 0) != 0) continue;
        unsigned long uid = 0;
        if (std::sscanf(status.c_str(), "Uid: %lu", &uid) == 1) {
            holder.uidKnown = true;
            holder.uid = static_cast<uid_t>(uid);
            holder.text += " of " + UserText(holder.uid);
        }
        break;
    }
    return holder;
}

std::vector<LockHolder> FindLockHolders(int fd) {
    std::vector<LockHolder> holders;
    struct stat st {};
    if (fstat(fd, &st) != 0) return holders;
    const auto held = LockHoldersByFile();
    const auto found = held.find(LockFileKey(st.st_dev, st.st_ino));
    if (found == held.end()) return holders;
    for (const long pid : found->second) {
        if (holders.size() >= 4) break;
        holders.push_back(DescribeLockHolder(pid));
    }
    return holders;
}

std::string LockHolders(int fd) {
    std::string text;
    for (const LockHolder& h : FindLockHolders(fd)) text += (text.empty() ? "" : ", ") + h.text;
    return text;
}

LockOutcome TakeLockWithin(int fd, int op, const std::string& path, std::string* why) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const int limitMs = GivenUpOn(path) ? kHeldLockRecheckMs : kHeldLockWaitMs;
    while (true) {
        if (FlockRetry(fd, op | LOCK_NB) == 0) {
            MarkGivenUp(path, false);
            return LockOutcome::Taken;
        }
        if (errno != EWOULDBLOCK) return LockOutcome::Failed;
        const int waitedMs =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        const bool stop = NamedObjectStopRequested();
        if (stop || waitedMs >= limitMs) {
            const LockOutcome outcome = stop ? LockOutcome::Stopped : LockOutcome::Held;
            if (!stop) MarkGivenUp(path, true);
            if (why) *why = HeldLockText(fd, path, outcome);
            return outcome;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LockOutcome OwnedLockFile::Acquire(const LockFolder& folder, const std::string& path, bool wait, bool keepFile) {
    Release();
    error_.clear();
    errorCode_ = 0;
    for (int round = 0; round < kOpenRounds; ++round) {
        const int fd = OpenLockFile(folder, path, true, &error_);
        if (fd < 0) {
            errorCode_ = errno;
            return LockOutcome::Failed;
        }
        LockOutcome outcome;
        if (wait) {
            outcome = TakeLockWithin(fd, LOCK_EX, path, &error_);
        } else {
            outcome = FlockRetry(fd, LOCK_EX | LOCK_NB) == 0 ? LockOutcome::Taken
                      : errno == EWOULDBLOCK                 ? LockOutcome::Held
                                                             : LockOutcome::Failed;
        }
        if (outcome == LockOutcome::Failed) {
            errorCode_ = errno;
            error_ = "cannot lock " + path + ": " + ErrorText(errorCode_);
        }
        if (outcome != LockOutcome::Taken) {
            close(fd);
            return outcome;
        }
        // A lock on a file removed meanwhile (its owner let go, or the folder went) is no lock.
        if (StillNamed(fd, path)) {
            fd_ = fd;
            keepFile_ = keepFile;
            path_ = path;
            return LockOutcome::Taken;
        }
        close(fd);
    }
    errorCode_ = EAGAIN;
    error_ = "lock file " + path + " keeps changing";
    return LockOutcome::Failed;
}

void OwnedLockFile::Release() {
    if (fd_ < 0) return;
    // Removed while still locked, so whoever waits on this file sees it gone and starts afresh. A
    // kept file (the guard) needs no such care: the next owner locks the same file.
    if (!keepFile_) unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    path_.clear();
}

NameGuard::NameGuard() : folder_(SharedLockFolder()) {
    // A root run removes the folder it made as it ends, when the folder is empty: one that went
    // between our look at it and the make of our guard file is made again.
    for (int round = 1;; ++round) {
        const LockOutcome outcome = Take();
        if (outcome == LockOutcome::Taken || outcome == LockOutcome::Held || outcome == LockOutcome::Stopped) return;
        struct stat st {};
        const bool gone = folder_.usable() && lstat(folder_.path.c_str(), &st) != 0 && errno == ENOENT;
        if (!gone || round >= kOpenRounds) {
            if (folder_.usable()) ReportNamedObjectNotice(GuardPath(folder_), error_ + (busy_ ? kNotSharedUntil : kNotShared));
            return;
        }
        folder_ = SharedLockFolder();
    }
}

NameGuard::NameGuard(const std::string& folderPath) : folder_(LockFolderAt(folderPath)) { Take(); }

LockOutcome NameGuard::Take() {
    error_.clear();
    busy_ = false;
    if (!folder_.usable()) {
        error_ = folder_.error;  // SharedLockFolder said it
        return LockOutcome::Failed;
    }
    const std::string path = GuardPath(folder_);
    // Kept between uses (see the header). What its removal at each release did stays done:
    // - the guard's users rely on one owner at a time, never on a fresh file: a waiter now locks
    //   the very file its owner let go, and the check that the locked file is still the one named
    //   stays for the ways a guard still goes (a root run's folder removed as it ends, the folder
    //   replaced by make-lock-folder, an untrusted guard replaced), so two owners never exist;
    // - a holder file still goes with its last holder, under the guard, so "no holder file" still
    //   means "nobody holds the object", and a named mutex still goes with its owner, so its note
    //   is never read from a file nobody holds;
    // - the folder does not fill up: there is one guard per folder, made once.
    const LockOutcome outcome = lock_.Acquire(folder_, path, true, true);
    if (outcome != LockOutcome::Taken) {
        // A name that cannot be used and that we may not remove (a member's folder under it) is
        // tried again like a held guard: root may free it at any time.
        busy_ = outcome == LockOutcome::Held || outcome == LockOutcome::Stopped ||
                (outcome == LockOutcome::Failed && lock_.errorCode() == EPERM);
        error_ = lock_.error().empty() ? "cannot lock " + path : lock_.error();
    }
    return outcome;
}

int OpenHolderFile(const LockFolder& folder, const std::string& path, bool create, std::string* why) {
    return OpenLockFile(folder, path, create, why);
}

bool TryHoldAlone(int fd) { return FlockRetry(fd, LOCK_EX | LOCK_NB) == 0; }

LockOutcome HoldShared(int fd, const std::string& path, std::string* why) {
    const LockOutcome outcome = TakeLockWithin(fd, LOCK_SH, path, why);
    if (outcome == LockOutcome::Failed && why) *why = "cannot lock " + path + ": " + ErrorText(errno);
    return outcome;
}

bool ReleaseHolder(int fd, const std::string& path) {
    if (fd < 0) return false;
    // Converting shared to exclusive drops the shared lock first; that is fine, we are leaving.
    const bool last = TryHoldAlone(fd);
    if (last) unlink(path.c_str());
    close(fd);
    return last;
}

bool HolderFileHeld(const LockFolder& folder, const std::string& path, bool* fileExists) {
    const int fd = OpenHolderFile(folder, path, false, nullptr);
    if (fileExists) *fileExists = fd >= 0;
    if (fd < 0) return false;
    const bool held = !TryHoldAlone(fd);
    close(fd);
    return held;
}

}  // namespace plat::detail
