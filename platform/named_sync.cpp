#include "platform/named_sync.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/holder_lock.h"
#include "platform/named_object_attach.h"
#include "platform/named_object_remake.h"
#include "platform/shared_object_trust.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace plat {
namespace {

// Where named mutexes lie now: the prefix's shared lock folder, or, when another user made that
// folder, this user's runtime folder (said once).
detail::LockFolder MutexFolder() {
    detail::LockFolder shared = detail::SharedLockFolder();
    if (shared.usable()) return shared;
    detail::LockFolder own = detail::RuntimeLockFolder();
    if (own.usable()) {
        ReportNamedObjectNotice("mutexes:" + own.path, "named locks of this program are kept in " + own.path +
                                                            " meanwhile, where only its user's programs meet them");
    }
    return own;
}

// The existing mutex file, opened to be looked at; -1 when there is none, or when it is not one
// this process trusts (said once: it is not taken for a running program's lock).
int OpenMutexFile(const std::string& name) {
    const detail::LockFolder folder = MutexFolder();
    const std::string path = folder.File(name, ".mutex");
    std::string why;
    const int fd = detail::OpenLockFile(folder, path, false, &why);
    if (fd < 0 && errno == EPERM) ReportNamedObjectNotice(path, why + "; it is not taken for a running program's lock");
    return fd;
}

}  // namespace

// ---- named mutex -------------------------------------------------------------------------

NamedMutex::NamedMutex() : lock_(std::make_unique<detail::OwnedLockFile>()) {}

NamedMutex::~NamedMutex() { Release(); }

bool NamedMutex::TryAcquire(const std::string& name) {
    const detail::LockFolder folder = MutexFolder();
    const std::string path = folder.File(name, ".mutex");
    const detail::LockOutcome outcome = lock_->Acquire(folder, path, false);
    heldElsewhere_ = outcome == detail::LockOutcome::Held;
    // A name this process may neither use nor remove (a member's folder under it) stays until root
    // frees it; every later try looks again, and it is said once.
    if (outcome == detail::LockOutcome::Failed && lock_->errorCode() == EPERM) {
        ReportNamedObjectNotice(path + ":unusable", lock_->error() + "; it is tried again at every use");
    }
    return outcome == detail::LockOutcome::Taken;
}

void NamedMutex::Release() { lock_->Release(); }

bool NamedMutex::owned() const { return lock_->owned(); }

const std::string& NamedMutex::error() const { return lock_->error(); }

bool NamedMutex::SetNote(const std::string& text) {
    if (!lock_->owned()) return false;
    const int fd = lock_->fd();
    if (ftruncate(fd, 0) != 0) return false;
    return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

bool NamedMutexExists(const std::string& name) {
    const int fd = OpenMutexFile(name);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the lock when we got it
    return held;
}

std::string NamedMutexOwner(const std::string& name) {
    const int fd = OpenMutexFile(name);
    if (fd < 0) return std::string();
    const std::string owner = detail::LockHolders(fd);
    close(fd);
    return owner;
}

std::string NamedMutexNote(const std::string& name) {
    const int fd = OpenMutexFile(name);
    if (fd < 0) return std::string();
    char buffer[1024];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// ---- in-process event --------------------------------------------------------------------

struct Event::State {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    bool manual = true;
};

Event::Event(bool manualReset, bool initialState) : state_(std::make_unique<State>()) {
    state_->manual = manualReset;
    state_->signalled = initialState;
}

Event::~Event() = default;

void Event::Set() {
    {
        std::lock_guard<std::mutex> lock(state_->m);
        state_->signalled = true;
    }
    if (state_->manual) {
        state_->cv.notify_all();
    } else {
        state_->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->signalled = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(state_->m);
    auto ready = [this] { return state_->signalled; };
    if (timeoutMs == kWaitForever) {
        state_->cv.wait(lock, ready);
    } else if (!state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (!state_->manual) state_->signalled = false;
    return true;
}

// ---- named event -------------------------------------------------------------------------

NamedEvent::NamedEvent() = default;

NamedEvent::~NamedEvent() { Close(); }

bool NamedEvent::Create(const std::string& name, bool manualReset, bool initialState,
                        bool* createdNew) {
    return Attach(name, true, manualReset, initialState, createdNew);
}

bool NamedEvent::Open(const std::string& name, bool manualReset) {
    return Attach(name, false, manualReset, false, nullptr);
}

bool NamedEvent::Fail(NamedObjectProblem problem, const std::string& text) {
    status_.problem = problem;
    status_.text = text;
    return false;
}

bool NamedEvent::Attach(const std::string& name, bool create, bool manualReset, bool initialState,
                        bool* createdNew) {
    Close();
    if (createdNew) *createdNew = false;
    status_ = NamedObjectStatus{};
    status_.name = PrefixedName(name);
    const std::string shown = "event " + status_.name;
    detail::NameGuard guard;
    if (!guard.ok()) return Fail(guard.problem(), shown + ": " + guard.error());
    const std::string semName = "/" + status_.name;
    // Where glibc keeps a named semaphore: it is looked at, judged and shared there.
    const std::string semPath = std::string(detail::SharedObjectFolder()) + "/sem." + status_.name;
    const std::string lockPath = guard.folder().File(name, ".sem.lock");

    sem_t* sem = SEM_FAILED;
    detail::NamedObjectKind kind;
    kind.shown = shown;
    kind.path = semPath;
    kind.absentText = ": no such event";
    kind.access = O_RDWR;
    kind.make = [&] {
        // sem_open writes the semaphore under a name of its own and links it into place, with the
        // mode given less the umask: 0600 keeps everyone else out until it carries our group.
        sem = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0600, initialState ? 1u : 0u);
        if (sem == SEM_FAILED) return -1;
        const int fd = detail::OpenUnderName(semPath, O_RDONLY);
        if (fd < 0) {
            const int err = errno;
            sem_close(sem);
            sem = SEM_FAILED;
            sem_unlink(semName.c_str());
            errno = err;
        }
        return fd;
    };
    detail::AttachedObject object;
    if (!detail::AttachNamedObject(guard, lockPath, kind, create, object, status_)) return false;
    if (!object.created && object.st.st_size < static_cast<off_t>(sizeof(sem_t))) {
        // sem_open maps a whole semaphore: a shorter file would end us with SIGBUS at its first use.
        detail::AbandonNamedObject(object, lockPath, semPath);
        return Fail(NamedObjectProblem::Failed, shown + " is not used: it is too small for an event");
    }
    if (sem == SEM_FAILED) {
        // The one just judged: nobody else may change what lies under the name while we hold the
        // guard, and a stranger may not remove or replace another user's file in sticky /dev/shm.
        sem = sem_open(semName.c_str(), 0);
        if (sem == SEM_FAILED) {
            const int err = errno;
            detail::AbandonNamedObject(object, lockPath, semPath);
            return Fail(detail::ProblemOfOpenError(err), shown + " exists but cannot be opened: " + ErrorText(err));
        }
    }
    close(object.fd);
    // Made anew, the file gets what the mapping holds: a semaphore is nothing but its 32 bytes.
    kind.make = [semPath] { return open(semPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); };
    watched_ = std::make_unique<detail::WatchedObject>();
    detail::DescribeAttached(watched_->object, std::move(kind), object, lockPath, guard.folder().path, sem,
                             sizeof(sem_t), true, create);
    watched_->Watch();
    sem_ = sem;
    holderFd_ = object.holder;
    manualReset_ = manualReset;
    name_ = name;
    semName_ = semName;
    semPath_ = semPath;
    lockPath_ = lockPath;
    lockFolder_ = guard.folder().path;
    if (createdNew) *createdNew = object.created;
    return true;
}

void NamedEvent::Close() {
    if (!sem_) return;
    if (watched_) {
        watched_->Unwatch();
        holderFd_ = watched_->object.holder;
        watched_.reset();
    }
    sem_close(static_cast<sem_t*>(sem_));
    sem_ = nullptr;
    detail::ReleaseNamedObject(lockFolder_, holderFd_, lockPath_, semPath_);
    holderFd_ = -1;
}

void NamedEvent::Set() {
    if (!sem_) return;
    auto* sem = static_cast<sem_t*>(sem_);
    int value = 0;
    // An event is signalled or not; keep the count at most 1.
    if (sem_getvalue(sem, &value) == 0 && value > 0) return;
    sem_post(sem);
}

void NamedEvent::Reset() {
    if (!sem_) return;
    auto* sem = static_cast<sem_t*>(sem_);
    while (sem_trywait(sem) == 0) {
    }
}

bool NamedEvent::Wait(uint32_t timeoutMs) {
    if (!sem_) return false;
    auto* sem = static_cast<sem_t*>(sem_);
    int r;
    if (timeoutMs == kWaitForever) {
        do {
            r = sem_wait(sem);
        } while (r != 0 && errno == EINTR);
    } else {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        do {
            r = sem_clockwait(sem, CLOCK_MONOTONIC, &deadline);
        } while (r != 0 && errno == EINTR);
    }
    if (r != 0) return false;
    // A manual-reset event stays signalled for every other waiter until Reset.
    if (manualReset_) sem_post(sem);
    return true;
}

}  // namespace plat
