#include "platform/holder_lock.h"

#include "platform/diagnostics.h"
#include "platform/env.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::detail {
namespace {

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

}  // namespace

const char* SharedObjectFolder() { return "/dev/shm"; }

std::string SharedObjectLockPath(const std::string& name, const char* suffix) {
    return std::string(SharedObjectFolder()) + "/" + PrefixedName(name) + suffix;
}

bool OwnedLockFile::Acquire(const std::string& path, bool wait) {
    Release();
    while (true) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
        if (fd < 0) return false;
        fchmod(fd, 0660);  // the umask must not narrow it
        if (FlockRetry(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
            close(fd);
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

NameGuard::NameGuard() {
    const std::string path = SharedObjectLockPath("NamedObjects", ".guard");
    if (!lock_.Acquire(path, true)) error_ = "cannot lock " + path + ": " + ErrorText(errno);
}

int OpenHolderFile(const std::string& path, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0660);
    if (fd < 0 && !create && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && create) fchmod(fd, 0660);  // the umask must not narrow it
    return fd;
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

bool HolderFileHeld(const std::string& path, bool* fileExists) {
    const int fd = OpenHolderFile(path, false);
    if (fileExists) *fileExists = fd >= 0;
    if (fd < 0) return false;
    const bool held = !TryHoldAlone(fd);
    close(fd);
    return held;
}

}  // namespace plat::detail
