#include "platform/holder_lock.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/named_object_status.h"
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::detail {
namespace {

constexpr const char* kLockFolderName = "vantorelisk.locks";
constexpr const char* kNotShared = "; named shared memory and named events are not shared with other programs";
// Rounds of "it was there / it is gone again" before an open gives up: another process removes
// a lock file only as it lets go, so a second round normally finds it settled.
constexpr int kOpenRounds = 8;

int FlockRetry(int fd, int op) {
    int r;
    do {
        r = flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

// The path still names the file open on fd (it was not removed or replaced meanwhile).
bool StillNamed(int fd, const std::string& path) {
    struct stat open {}, named {};
    if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::string SafeName(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (c == '/' || c == '\\') c = '_';
    }
    return out;
}

// Lock folders this process made while running as root, removed at its end when empty: left
// behind, root's folder would name root's group as the sharing group, and every later program on
// that prefix would be told to join it. Plain arrays: they are read after static destructors ran.
constexpr int kRootFolders = 8;
char g_rootFolders[kRootFolders][256];
int g_rootFolderCount = 0;

void RememberRootFolder(const std::string& path) {
    if (g_rootFolderCount >= kRootFolders || path.size() >= sizeof g_rootFolders[0]) return;
    for (int i = 0; i < g_rootFolderCount; ++i) {
        if (path == g_rootFolders[i]) return;
    }
    std::memcpy(g_rootFolders[g_rootFolderCount], path.c_str(), path.size() + 1);
    ++g_rootFolderCount;
}

// Runs after every static object's destructor, so after the last close of a block held in one.
// rmdir removes a folder only when it is empty: one in which any program still holds something
// (its files are in it) stays.
__attribute__((destructor)) void RemoveRootFolders() {
    for (int i = 0; i < g_rootFolderCount; ++i) rmdir(g_rootFolders[i]);
}

// Made under a name of our own and then moved into place, so nobody ever sees the folder with a
// mode the umask narrowed, and an existing folder (even an empty one) is never replaced. It gets
// 0770 and our primary group, without the setgid bit: a service may not set that bit (systemd's
// RestrictSUIDSGID=yes), and every maker of a file in the folder gives it the sharing group
// itself.
bool MakeSharedFolder(const std::string& path) {
    std::string temp = std::string(SharedObjectFolder()) + "/." + PrefixedName(kLockFolderName) + ".XXXXXX";
    if (mkdtemp(temp.data()) == nullptr) return false;
    if (chown(temp.c_str(), static_cast<uid_t>(-1), getegid()) != 0 || chmod(temp.c_str(), 0770) != 0 ||
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        rmdir(temp.c_str());
        errno = err;
        return false;
    }
    if (geteuid() == 0) RememberRootFolder(path);
    return true;
}

}  // namespace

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
            // A folder its group alone may enter: a package's, where this user is no member.
            if (seen && err == EACCES) {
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
                                 (create || !held ? RemovalNote(err) : std::string()));
    }
    return failed(EAGAIN, "lock file " + path + " keeps changing");
}

bool OwnedLockFile::Acquire(const LockFolder& folder, const std::string& path, bool wait) {
    Release();
    error_.clear();
    while (true) {
        const int fd = OpenLockFile(folder, path, true, &error_);
        if (fd < 0) return false;
        if (FlockRetry(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            close(fd);
            if (err != EWOULDBLOCK) error_ = "cannot lock " + path + ": " + ErrorText(err);
            errno = err;
            return false;
        }
        // The previous owner removes the file as it lets go: a lock on a removed file is no lock.
        if (StillNamed(fd, path)) {
            fd_ = fd;
            path_ = path;
            return true;
        }
        close(fd);
    }
}

void OwnedLockFile::Release() {
    if (fd_ < 0) return;
    // Removed while still locked, so whoever waits on this file sees it gone and starts afresh.
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    path_.clear();
}

NameGuard::NameGuard() : folder_(SharedLockFolder()) {
    // A root run removes the folder it made as it ends, when the folder is empty: one that went
    // between our look at it and the make of our guard file is made again.
    for (int round = 1; !Take(false); ++round) {
        struct stat st {};
        const bool gone = folder_.usable() && lstat(folder_.path.c_str(), &st) != 0 && errno == ENOENT;
        if (!gone || round >= kOpenRounds) {
            if (folder_.usable()) ReportNamedObjectNotice(folder_.File("NamedObjects", ".guard"), error_ + kNotShared);
            return;
        }
        folder_ = SharedLockFolder();
    }
}

NameGuard::NameGuard(const std::string& folderPath) : folder_(LockFolderAt(folderPath)) { Take(false); }

bool NameGuard::Take(bool say) {
    error_.clear();
    if (!folder_.usable()) {
        error_ = folder_.error;  // SharedLockFolder said it
        return false;
    }
    const std::string path = folder_.File("NamedObjects", ".guard");
    if (!lock_.Acquire(folder_, path, true)) {
        error_ = lock_.error().empty() ? "cannot lock " + path : lock_.error();
        if (say) ReportNamedObjectNotice(path, error_ + kNotShared);
        return false;
    }
    return true;
}

int OpenHolderFile(const LockFolder& folder, const std::string& path, bool create, std::string* why) {
    return OpenLockFile(folder, path, create, why);
}

bool TryHoldAlone(int fd) { return FlockRetry(fd, LOCK_EX | LOCK_NB) == 0; }

bool HoldShared(int fd) { return FlockRetry(fd, LOCK_SH) == 0; }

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
