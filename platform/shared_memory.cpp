/*
 * Maps one named block at a time into this process and keeps its holder record until the block is
 * closed. Create and Open both run through Attach, which finds or makes the object under a
 * NameGuard, sizes and backs it, maps it, and hands the mapping to a heap-allocated WatchedObject.
 * Close undoes this in reverse: unwatch, unmap, release the holder. A non-null view_ means open,
 * and watched_ is then non-null too, which Close, cut and RemakeIfCut rely on.
 */
#include "platform/shared_memory.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/holder_lock.h"
#include "platform/named_object_attach.h"
#include "platform/named_object_remake.h"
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

}  // namespace

SharedMemory::SharedMemory() = default;

// Close needs watched_ to unwatch and release the block, so the delete comes last.
SharedMemory::~SharedMemory() {
    Close();
    delete watched_;
}

// Assignment reads the members it replaces; their default initializers make them null here, so its
// Close and delete do nothing.
SharedMemory::SharedMemory(SharedMemory&& other) noexcept { *this = std::move(other); }

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // This object's own block is released through its own watched_, so that must happen before
        // the pointer is replaced. Taking over the source's pointer leaves the watched record at
        // its address, and the nulled view_ keeps the source's destructor from releasing the
        // block.
        Close();
        view_ = std::exchange(other.view_, nullptr);
        size_ = std::exchange(other.size_, 0);
        name_ = std::move(other.name_);
        delete watched_;
        watched_ = std::exchange(other.watched_, nullptr);
        status_ = std::move(other.status_);
    }
    return *this;
}

bool SharedMemory::Create(const std::string& name, size_t size, bool* createdNew, size_t leastSize) {
    // Cleared first, so a caller never reads true after a failure.
    if (createdNew) *createdNew = false;
    if (size == 0) {
        Close();
        status_ = NamedObjectStatus{};
        status_.name = PrefixedName(name);
        return Fail(NamedObjectProblem::Failed, "shared memory " + status_.name + ": size 0");
    }
    return Attach(name, size, true, true, createdNew, leastSize);
}

bool SharedMemory::Open(const std::string& name, bool writable) {
    return Attach(name, 0, false, writable, nullptr, 0);
}

bool SharedMemory::Fail(NamedObjectProblem problem, const std::string& text) {
    status_.problem = problem;
    status_.text = text;
    return false;
}

bool SharedMemory::Attach(const std::string& name, size_t size, bool create, bool writable,
                          bool* createdNew, size_t leastSize) {
    // The earlier block goes before anything can fail: after a failed call the object is closed,
    // even when the name was empty.
    Close();
    status_ = NamedObjectStatus{};
    status_.name = PrefixedName(name);
    const std::string shown = "shared memory " + status_.name;
    if (name.empty()) return Fail(NamedObjectProblem::Failed, "shared memory: empty name");
    detail::NameGuard guard;
    if (!guard.ok()) return Fail(guard.problem(), shown + ": " + guard.error());
    const std::string shmName = ShmName(name);
    const std::string path = std::string(detail::SharedObjectFolder()) + shmName;
    const std::string lockPath = LockFileName(guard.folder(), name);

    detail::NamedObjectKind kind;
    kind.shown = shown;
    kind.path = path;
    kind.absentText = ": no such block";
    kind.access = writable ? O_RDWR : O_RDONLY;
    kind.leastSize = static_cast<off_t>(leastSize);
    // Captures the name by value, because kind is moved into the watched record and outlives this
    // call. O_EXCL makes the call fail on a name already taken instead of opening what lies there.
    kind.make = [shmName] { return shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); };
    kind.renameOver = true;
    detail::AttachedObject object;
    if (!detail::AttachNamedObject(guard, lockPath, kind, create, object, status_)) return false;
    // For failures once the object is attached: gives it back before recording the problem. The
    // text argument is built before the body runs, so errno is read before the cleanup can change
    // it.
    auto fail = [&](NamedObjectProblem problem, const std::string& text) {
        detail::AbandonNamedObject(object, lockPath, path);
        return Fail(problem, text);
    };
    // The second fstat refreshes object.st, from which the mapped size is taken below.
    if (object.created) {
        // ftruncate of a new object gives zero-filled pages.
        if (ftruncate(object.fd, static_cast<off_t>(size)) != 0 || fstat(object.fd, &object.st) != 0) {
            return fail(NamedObjectProblem::Failed, shown + ": cannot size: " + ErrorText(errno));
        }
    }
    // The object's own size counts, not the requested one: Create with size 4096 and the default
    // leastSize that finds a block of 8192 maps 8192.
    const size_t realSize = static_cast<size_t>(object.st.st_size);
    // Open passes a leastSize of 0, so an empty block is refused here; mmap would reject a length
    // of 0.
    if (realSize == 0) return fail(NamedObjectProblem::Failed, shown + ": block has size 0");
    // Only for writable mappings: the descriptor of a read-only one is opened O_RDONLY, and
    // allocating pages needs write access.
    if (writable) {
        if (const int err = detail::BackPages(object.fd, realSize); err != 0) {
            return fail(err == ENOSPC ? NamedObjectProblem::NoSpace : NamedObjectProblem::Failed,
                        shown + " cannot be backed (" + std::to_string(realSize) + " bytes): " + ErrorText(err));
        }
    }
    void* view = mmap(nullptr, realSize, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, object.fd, 0);
    if (view == MAP_FAILED) return fail(NamedObjectProblem::Failed, shown + ": cannot map: " + ErrorText(errno));
    // The mapping stays valid without the descriptor.
    close(object.fd);
    // Reused when present, so a callback set by WhenRemade before this call, or during an earlier
    // block, is kept.
    if (watched_ == nullptr) watched_ = new detail::WatchedObject();
    detail::DescribeAttached(watched_->object, std::move(kind), object, lockPath, guard.folder().path, view, realSize,
                             writable, create);
    watched_->Watch();
    view_ = view;
    size_ = realSize;
    name_ = name;
    if (createdNew) *createdNew = object.created;
    return true;
}

// A second call returns at once, since view_ is null by then. name_ and status_ are left as they
// were, so both can still be read after closing.
void SharedMemory::Close() {
    if (view_ == nullptr) return;
    // Unwatched first: a remake of it that runs now ends before the unmap.
    watched_->Unwatch();
    detail::MappedObject& mapped = watched_->object;
    munmap(view_, size_);
    view_ = nullptr;
    size_ = 0;
    detail::ReleaseNamedObject(mapped.lockFolder, mapped.holder, mapped.lockPath, mapped.kind.path);
    mapped.holder = -1;
}

bool SharedMemory::cut() const { return view_ != nullptr && watched_->cut(); }

bool SharedMemory::RemakeIfCut() { return view_ != nullptr && watched_->RemakeIfCut(); }

// May be called before the first Create or Open, hence the allocation here as well.
void SharedMemory::WhenRemade(std::function<void()> remade, std::string lost) {
    if (watched_ == nullptr) watched_ = new detail::WatchedObject();
    watched_->WhenRemade(std::move(remade), std::move(lost));
}

// Three cases: a held lock file means live, an unheld one means dead even if the block still lies
// there, and with no lock file the block itself decides, which covers blocks made by programs that
// keep none.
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
