#include "platform/shared_memory.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/holder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat {
namespace {

std::string ShmName(const std::string& name) { return "/" + PrefixedName(name); }

std::string LockPath(const std::string& name) { return detail::SharedObjectLockPath(name, ".shm.lock"); }

}  // namespace

SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        Close();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        holderFd_ = std::exchange(other.holderFd_, -1);
        name_ = std::move(other.name_);
        shmName_ = std::move(other.shmName_);
        lockPath_ = std::move(other.lockPath_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedMemory::Create(const std::string& name, size_t size, bool* createdNew) {
    if (createdNew) *createdNew = false;
    if (size == 0) {
        Close();
        error_ = "shared memory " + name + ": size 0";
        return false;
    }
    return Attach(name, size, true, true, createdNew);
}

bool SharedMemory::Open(const std::string& name, bool writable) {
    return Attach(name, 0, false, writable, nullptr);
}

bool SharedMemory::Attach(const std::string& name, size_t size, bool create, bool writable,
                          bool* createdNew) {
    Close();
    error_.clear();
    if (name.empty()) {
        error_ = "shared memory: empty name";
        return false;
    }
    detail::NameGuard guard;
    if (!guard.ok()) {
        error_ = guard.error();
        return false;
    }
    const std::string shmName = ShmName(name);
    const std::string lockPath = LockPath(name);
    const int openFlags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    auto createNew = [&] { return shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660); };
    int holder = detail::OpenHolderFile(lockPath, false);
    bool created = false;
    int fd = -1;
    if (holder >= 0) {
        if (detail::TryHoldAlone(holder)) {
            // Our holders all died without closing: whatever is there is stale. Start afresh.
            shm_unlink(shmName.c_str());
            if (!create) {
                detail::ReleaseHolder(holder, lockPath);
                error_ = "shared memory " + name + ": no such block";
                return false;
            }
            fd = createNew();
            created = fd >= 0;
        } else {
            fd = shm_open(shmName.c_str(), openFlags, 0);
            if (fd < 0 && errno == ENOENT && create) {
                fd = createNew();
                created = fd >= 0;
            }
        }
    } else {
        // No holder file: either no block, or one another program made by name without our
        // lock files. Such a block is used as it is, and left for its maker to remove.
        fd = shm_open(shmName.c_str(), openFlags, 0);
        if (fd < 0 && errno == ENOENT) {
            if (!create) {
                error_ = "shared memory " + name + ": no such block";
                return false;
            }
            holder = detail::OpenHolderFile(lockPath, true);
            if (holder < 0) {
                error_ = "shared memory " + name + ": cannot create lock file " + lockPath + ": " +
                         ErrorText(errno);
                return false;
            }
            fd = createNew();
            created = fd >= 0;
        }
    }
    auto fail = [&](const std::string& what) {
        error_ = "shared memory " + name + ": " + what;
        if (fd >= 0) close(fd);
        if (holder >= 0 && (detail::ReleaseHolder(holder, lockPath) || created)) shm_unlink(shmName.c_str());
        return false;
    };
    if (fd < 0) return fail(std::string("cannot open: ") + ErrorText(errno));
    if (created) {
        fchmod(fd, 0660);
        // ftruncate of a new object gives zero-filled pages.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            return fail(std::string("cannot size: ") + ErrorText(errno));
        }
    }
    if (holder >= 0 && !detail::HoldShared(holder)) return fail(std::string("cannot lock: ") + ErrorText(errno));
    struct stat st {};
    if (fstat(fd, &st) != 0) return fail(std::string("cannot stat: ") + ErrorText(errno));
    const size_t realSize = static_cast<size_t>(st.st_size);
    if (realSize == 0) return fail("block has size 0");
    void* view = mmap(nullptr, realSize, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return fail(std::string("cannot map: ") + ErrorText(errno));
    close(fd);
    view_ = view;
    size_ = realSize;
    holderFd_ = holder;
    name_ = name;
    shmName_ = shmName;
    lockPath_ = lockPath;
    if (createdNew) *createdNew = created;
    return true;
}

void SharedMemory::Close() {
    if (view_) {
        munmap(view_, size_);
        view_ = nullptr;
    }
    if (holderFd_ >= 0) {
        detail::NameGuard guard;
        // Without the guard we cannot tell safely whether we are last; leaving the block
        // behind is the harmless choice (the next creator replaces it).
        if (guard.ok()) {
            if (detail::ReleaseHolder(holderFd_, lockPath_)) shm_unlink(shmName_.c_str());
        } else {
            close(holderFd_);
        }
        holderFd_ = -1;
    }
    size_ = 0;
}

bool SharedMemory::Exists(const std::string& name) {
    detail::NameGuard guard;
    if (!guard.ok()) return false;
    bool lockFile = false;
    if (detail::HolderFileHeld(LockPath(name), &lockFile)) return true;
    if (lockFile) return false;  // left by holders that died; the next create replaces it
    struct stat st {};
    return stat((std::string(detail::SharedObjectFolder()) + ShmName(name)).c_str(), &st) == 0;
}

}  // namespace plat
