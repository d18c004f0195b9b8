#pragma once
// Named mutex test and events.
// - NamedMutex: a lock file "<lock folder>/<name>.mutex" (holder_lock.h: "/dev/shm/<prefix>
//   vantorelisk.locks", a folder no stranger can write) held with an exclusive flock by its owner
//   and removed when it lets go. Like the blocks it is machine-wide, so one owner per prefix on
//   the machine whatever runtime folder each process was given. NamedMutexExists(name) = a
//   non-blocking lock attempt on that file fails. When the shared lock folder cannot be used
//   (another user made it), the mutexes move to the runtime folder: a stranger's folder must not
//   make the program take his lock for the monitoring program's. Any member of the sharing group
//   may hold such a lock: what decides which run of the program runs is instance_lock.h.
// - Event: in-process manual- or auto-reset event.
// - NamedEvent: an event other processes can see, a POSIX named semaphore "/" + prefix + name
//   ("/dev/shm/sem.<prefix><name>", made 0600, then given the sharing group and mode 0660); like
//   the panel's events it disappears when its last holder closes it. What lies under its name is
//   found, judged and replaced as named_object_attach.h says: a partner's event made without our
//   lock file is used as found and left to its maker. A member that cuts its file while we have
//   it mapped does not end us: it is made anew as a cut block is (named_object_remake.h).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/named_object_status.h"

namespace plat {

namespace detail {
class OwnedLockFile;
class WatchedObject;
}

class NamedMutex {
public:
    NamedMutex();
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Takes ownership without waiting. false when another holder owns it (or on failure).
    bool TryAcquire(const std::string& name);
    void Release();
    bool owned() const;
    // After a TryAcquire that answered false: whether another holder owned it, and when none did,
    // why it could not be taken ("cannot make lock file <path>: No space left on device").
    bool heldElsewhere() const { return heldElsewhere_; }
    const std::string& error() const;
    // The owner leaves a short text in the lock file for others to read (NamedMutexNote).
    bool SetNote(const std::string& text);

private:
    std::unique_ptr<detail::OwnedLockFile> lock_;
    bool heldElsewhere_ = false;
};

// True when some process owns the named mutex now.
bool NamedMutexExists(const std::string& name);
// Who owns it, as far as /proc/locks tells ("process 1234 (Vantorelisk) of user ..."; empty when
// nobody does, or when it does not tell).
std::string NamedMutexOwner(const std::string& name);
// The text its owner left (empty when none, or when nobody owns it).
std::string NamedMutexNote(const std::string& name);

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

class Event {
public:
    explicit Event(bool manualReset = true, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set();
    void Reset();
    // true when signalled within timeoutMs (kWaitForever: no limit); an auto-reset event is
    // reset by the wait that sees it.
    bool Wait(uint32_t timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

class NamedEvent {
public:
    NamedEvent();
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    // Create-or-open. createdNew (may be null) tells whether this call made it; the initial
    // state only applies to a new event.
    bool Create(const std::string& name, bool manualReset, bool initialState, bool* createdNew = nullptr);
    bool Open(const std::string& name, bool manualReset);
    void Close();
    bool isOpen() const { return sem_ != nullptr; }

    void Set();
    void Reset();
    bool Wait(uint32_t timeoutMs);
    const std::string& error() const { return status_.text; }
    const NamedObjectStatus& status() const { return status_; }

private:
    bool Attach(const std::string& name, bool create, bool manualReset, bool initialState,
                bool* createdNew);
    bool Fail(NamedObjectProblem problem, const std::string& text);
    void* sem_ = nullptr;  // sem_t*
    int holderFd_ = -1;
    bool manualReset_ = true;
    std::string name_;
    std::string semName_;
    std::string semPath_;
    std::string lockPath_;
    std::string lockFolder_;  // the folder of lockPath_, whose guard the close takes
    // The guard's watch of the semaphore's mapping: a member that cuts its file does not end us
    // (cut_block_guard.h). It keeps the holder file from then on.
    std::unique_ptr<detail::WatchedObject> watched_;
    NamedObjectStatus status_;
};

}  // namespace plat
