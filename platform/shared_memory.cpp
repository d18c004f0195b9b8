#include "platform/shared_memory.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/holder_lock.h"
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace plat {
namespace {

std::string ShmName(const std::string& name) { return "/" + PrefixedName(name); }

std::string LockFileName(const detail::LockFolder& folder, const std::string& name) {
    return folder.File(name, ".shm.lock");
}

// Gives every page of the first `size` bytes of the block its memory now, so no later store into
// the mapping can fault for want of it. 0, or the error (ENOSPC when /dev/shm is full). A file
// system without fallocate (never /dev/shm's tmpfs) is left as it is.
int BackPages(int fd, size_t size) {
    int r;
    do {
        r = fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR);
    if (r == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return 0;
    return errno;
}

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
        lockFolder_ = std::move(other.lockFolder_);
        status_ = std::move(other.status_);
    }
    return *this;
}

bool SharedMemory::Create(const std::string& name, size_t size, bool* createdNew) {
    if (createdNew) *createdNew = false;
    if (size == 0) {
        Close();
        status_ = NamedObjectStatus{};
        status_.name = PrefixedName(name);
        return Fail(NamedObjectProblem::Failed, "shared memory " + status_.name + ": size 0");
    }
    return Attach(name, size, true, true, createdNew);
}

bool SharedMemory::Open(const std::string& name, bool writable) {
    return Attach(name, 0, false, writable, nullptr);
}

bool SharedMemory::Fail(NamedObjectProblem problem, const std::string& text) {
    status_.problem = problem;
    status_.text = text;
    return false;
}

bool SharedMemory::Attach(const std::string& name, size_t size, bool create, bool writable,
                          bool* createdNew) {
    Close();
    status_ = NamedObjectStatus{};
    status_.name = PrefixedName(name);
    const std::string shown = "shared memory " + status_.name;
    if (name.empty()) return Fail(NamedObjectProblem::Failed, "shared memory: empty name");
    detail::NameGuard guard;
    if (!guard.ok()) return Fail(NamedObjectProblem::NoLockFolder, shown + ": " + guard.error());
    const std::string shmName = ShmName(name);
    const std::string lockPath = LockFileName(guard.folder(), name);
    const int openFlags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;

    std::string why;
    int holder = detail::OpenHolderFile(guard.folder(), lockPath, false, &why);
    if (holder < 0 && errno != ENOENT) return Fail(NamedObjectProblem::Failed, shown + ": " + why);
    // Some process of ours holds the block now; a holder file nobody holds was left by holders
    // that all died, and whatever lies under the name is stale.
    const bool live = holder >= 0 && !detail::TryHoldAlone(holder);
    const bool stale = holder >= 0 && !live;

    bool created = false;
    int fd = -1;
    // Lets go of what this call took: the holder (and the block when it was the last, or made
    // here), and the descriptor.
    auto fail = [&](NamedObjectProblem problem, const std::string& text) {
        if (fd >= 0) close(fd);
        if (holder >= 0 && (detail::ReleaseHolder(holder, lockPath) || created)) shm_unlink(shmName.c_str());
        return Fail(problem, text);
    };

    const gid_t sharingGroup = guard.folder().sharingGroup;
    // shm_open never follows a link under the name (ELOOP); the link is judged as itself.
    fd = shm_open(shmName.c_str(), openFlags, 0);
    int openError = fd < 0 ? errno : 0;
    struct stat st {};
    detail::TrustVerdict verdict{true, std::string()};
    if (fd >= 0) {
        if (fstat(fd, &st) != 0) return fail(NamedObjectProblem::Failed, shown + ": cannot stat: " + ErrorText(errno));
        verdict = detail::JudgeObject(st, sharingGroup, fd);
    } else if (openError == ELOOP && detail::LinkUnderName(detail::SharedObjectFolder() + shmName, &st)) {
        verdict = {false, detail::kLinkVerdict};
    }
    if (!verdict.trusted) {
        const std::string owner = detail::OwnerText(st);
        if (fd >= 0) close(fd);
        fd = -1;
        if (!create || live || shm_unlink(shmName.c_str()) != 0) {
            return fail(NamedObjectProblem::Untrusted, shown + " is not used: " + owner + ": " + verdict.why);
        }
        status_.replaced = true;
        status_.text = shown + " of " + owner + " (" + verdict.why + ") was removed and made anew";
        openError = ENOENT;
    } else if (stale && openError != ENOENT && shm_unlink(shmName.c_str()) == 0) {
        // A fresh block takes the place of a stale one; one we may not remove is used as it is.
        if (fd >= 0) close(fd);
        fd = -1;
        openError = ENOENT;
    }
    if (fd < 0) {
        if (openError != ENOENT) {
            return fail(detail::ProblemOfOpenError(openError),
                        shown + " exists but cannot be opened: " + ErrorText(openError));
        }
        if (!create) return fail(NamedObjectProblem::Absent, shown + ": no such block");
        if (holder < 0) {
            holder = detail::OpenHolderFile(guard.folder(), lockPath, true, &why);
            if (holder < 0) return fail(NamedObjectProblem::Failed, shown + ": " + why);
        }
        fd = shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
        if (fd < 0) return fail(NamedObjectProblem::Failed, shown + ": cannot create: " + ErrorText(errno));
        created = true;
        detail::ShareWithGroup(fd, sharingGroup);
        // ftruncate of a new object gives zero-filled pages.
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            return fail(NamedObjectProblem::Failed, shown + ": cannot size: " + ErrorText(errno));
        }
        if (fstat(fd, &st) != 0) return fail(NamedObjectProblem::Failed, shown + ": cannot stat: " + ErrorText(errno));
    }
    const size_t realSize = static_cast<size_t>(st.st_size);
    if (realSize == 0) return fail(NamedObjectProblem::Failed, shown + ": block has size 0");
    if (writable) {
        if (const int err = BackPages(fd, realSize); err != 0) {
            return fail(err == ENOSPC ? NamedObjectProblem::NoSpace : NamedObjectProblem::Failed,
                        shown + " cannot be backed (" + std::to_string(realSize) + " bytes): " + ErrorText(err));
        }
    }
    if (holder >= 0 && !detail::HoldShared(holder)) {
        return fail(NamedObjectProblem::Failed, shown + ": cannot lock: " + ErrorText(errno));
    }
    void* view = mmap(nullptr, realSize, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return fail(NamedObjectProblem::Failed, shown + ": cannot map: " + ErrorText(errno));
    close(fd);
    view_ = view;
    size_ = realSize;
    holderFd_ = holder;
    name_ = name;
    shmName_ = shmName;
    lockPath_ = lockPath;
    lockFolder_ = guard.folder().path;
    if (createdNew) *createdNew = created;
    return true;
}

void SharedMemory::Close() {
    if (view_) {
        munmap(view_, size_);
        view_ = nullptr;
    }
    if (holderFd_ >= 0) {
        detail::NameGuard guard(lockFolder_);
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
    if (detail::HolderFileHeld(guard.folder(), LockFileName(guard.folder(), name), &lockFile)) return true;
    if (lockFile) return false;  // left by holders that died; the next create replaces it
    struct stat st {};
    return stat((std::string(detail::SharedObjectFolder()) + ShmName(name)).c_str(), &st) == 0;
}

}  // namespace plat
