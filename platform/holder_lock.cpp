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

}  // namespace

RuntimeGuard::RuntimeGuard() {
    dir_ = EnsureRuntimeDir();
    if (dir_.empty()) {
        error_ = "cannot create the runtime folder " + RuntimeDir();
        return;
    }
    fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open the runtime folder " + dir_ + ": " + ErrorText(errno);
        return;
    }
    if (FlockRetry(fd_, LOCK_EX) != 0) {
        error_ = "cannot lock the runtime folder " + dir_ + ": " + ErrorText(errno);
        close(fd_);
        fd_ = -1;
    }
}

RuntimeGuard::~RuntimeGuard() {
    if (fd_ >= 0) close(fd_);  // closing drops the flock
}

int OpenHolderFile(const std::string& path, bool create) {
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int fd = open(path.c_str(), flags, 0660);
    if (fd < 0 && !create && errno == EACCES) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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

}  // namespace plat::detail
