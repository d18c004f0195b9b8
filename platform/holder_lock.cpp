#include "platform/holder_lock.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/named_object_status.h"
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// Made under a name of our own and then moved into place, so nobody ever sees the folder with a
// mode the umask narrowed, and an existing folder (even an empty one) is never replaced.
bool MakeSharedFolder(const std::string& path) {
    std::string temp = std::string(SharedObjectFolder()) + "/." + PrefixedName(kLockFolderName) + ".XXXXXX";
    if (mkdtemp(temp.data()) == nullptr) return false;
    if (chmod(temp.c_str(), 02770) != 0 ||
        renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        rmdir(temp.c_str());
        errno = err;
        return false;
    }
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
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        const int openError = fd < 0 ? errno : 0;
        struct stat st {};
        TrustVerdict verdict;
        if (fd >= 0) {
            if (fstat(fd, &st) != 0) {
                const int err = errno;
                close(fd);
                return failed(err, "cannot look at lock file " + path + ": " + ErrorText(err));
            }
            verdict = S_ISREG(st.st_mode) ? JudgeObject(st, folder.sharingGroup, fd)
                                          : TrustVerdict{false, "it is not a plain file"};
            if (verdict.trusted) return fd;
            close(fd);
        } else if (openError == ELOOP && LinkUnderName(path, &st)) {
            verdict = {false, kLinkVerdict};
        } else if (openError != ENOENT) {
            return failed(openError, "cannot open lock file " + path + ": " + ErrorText(openError));
        }
        if (fd >= 0 || openError == ELOOP) {
            // Only members may make files in the folder; a file of someone else's was there before
            // the folder became ours. The folder is ours to write, so it goes.
            if (create && unlink(path.c_str()) == 0) continue;
            return failed(EPERM, "lock file " + path + " is not used: " + OwnerText(st) + ": " + verdict.why);
        }
        if (!create) return failed(ENOENT, "there is no lock file " + path);
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd >= 0) {
            ShareWithGroup(fd, folder.sharingGroup);
            return fd;
        }
        if (errno != EEXIST) return failed(errno, "cannot make lock file " + path + ": " + ErrorText(errno));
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

NameGuard::NameGuard() : folder_(SharedLockFolder()) { Take(true); }

NameGuard::NameGuard(const std::string& folderPath) : folder_(LockFolderAt(folderPath)) { Take(false); }

void NameGuard::Take(bool say) {
    if (!folder_.usable()) {
        error_ = folder_.error;  // SharedLockFolder said it
        return;
    }
    const std::string path = folder_.File("NamedObjects", ".guard");
    if (!lock_.Acquire(folder_, path, true)) {
        error_ = lock_.error().empty() ? "cannot lock " + path : lock_.error();
        if (say) ReportNamedObjectNotice(path, error_ + kNotShared);
    }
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
