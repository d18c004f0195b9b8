#include "platform/named_sync.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/holder_lock.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace plat {
namespace {

std::string MutexPath(const std::string& name) { return detail::SharedObjectLockPath(name, ".mutex"); }

}  // namespace

// ---- named mutex -------------------------------------------------------------------------

NamedMutex::NamedMutex() : lock_(std::make_unique<detail::OwnedLockFile>()) {}

NamedMutex::~NamedMutex() { Release(); }

bool NamedMutex::TryAcquire(const std::string& name) { return lock_->Acquire(MutexPath(name), false); }

void NamedMutex::Release() { lock_->Release(); }

bool NamedMutex::owned() const { return lock_->owned(); }

bool NamedMutex::SetNote(const std::string& text) {
    if (!lock_->owned()) return false;
    const int fd = lock_->fd();
    if (ftruncate(fd, 0) != 0) return false;
    return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

bool NamedMutexExists(const std::string& name) {
    const int fd = open(MutexPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);  // also drops the lock when we got it
    return held;
}

std::string NamedMutexNote(const std::string& name) {
    const int fd = open(MutexPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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

bool NamedEvent::Create(const std::string& name, bool manualReset, bool initialState,
                        bool* createdNew) {
    return Attach(name, true, manualReset, initialState, createdNew);
}

bool NamedEvent::Open(const std::string& name, bool manualReset) {
    return Attach(name, false, manualReset, false, nullptr);
}

bool NamedEvent::Attach(const std::string& name, bool create, bool manualReset, bool initialState,
                        bool* createdNew) {
    Close();
    if (createdNew) *createdNew = false;
    error_.clear();
    detail::NameGuard guard;
    if (!guard.ok()) {
        error_ = guard.error();
        return false;
    }
    const std::string semName = "/" + PrefixedName(name);
    const std::string lockPath = detail::SharedObjectLockPath(name, ".sem.lock");
    const int holder = detail::OpenHolderFile(lockPath, create);
    if (holder < 0) {
        error_ = "event " + name + (create ? ": cannot create lock file" : ": no such event");
        return false;
    }
    sem_t* sem = SEM_FAILED;
    bool created = false;
    if (detail::TryHoldAlone(holder)) {
        sem_unlink(semName.c_str());  // left by holders that died
        if (create) {
            sem = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0660, initialState ? 1u : 0u);
            created = sem != SEM_FAILED;
        }
    } else {
        sem = sem_open(semName.c_str(), 0);
        if (sem == SEM_FAILED && errno == ENOENT && create) {
            sem = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0660, initialState ? 1u : 0u);
            created = sem != SEM_FAILED;
        }
    }
    if (sem == SEM_FAILED || !detail::HoldShared(holder)) {
        error_ = "event " + name + ": " + (create ? ErrorText(errno) : std::string("no such event"));
        if (sem != SEM_FAILED) sem_close(sem);
        if (detail::ReleaseHolder(holder, lockPath) || created) sem_unlink(semName.c_str());
        return false;
    }
    sem_ = sem;
    holderFd_ = holder;
    manualReset_ = manualReset;
    name_ = name;
    semName_ = semName;
    lockPath_ = lockPath;
    if (createdNew) *createdNew = created;
    return true;
}

void NamedEvent::Close() {
    if (!sem_) return;
    sem_close(static_cast<sem_t*>(sem_));
    sem_ = nullptr;
    detail::NameGuard guard;
    if (guard.ok()) {
        if (detail::ReleaseHolder(holderFd_, lockPath_)) sem_unlink(semName_.c_str());
    } else {
        close(holderFd_);
    }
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
