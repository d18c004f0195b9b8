#pragma once
// Lifetime of named objects shared between processes (shared memory, named semaphores, named
// mutexes).
//
// Named objects are machine-wide: two processes with the same name prefix share them whatever
// runtime folder each was given (a service and a login shell differ in XDG_RUNTIME_DIR). So every
// lock file that decides an object's life lies beside the objects themselves, in the shared-memory
// folder, never in a per-session folder.
//
// POSIX names outlive their users, the panel's named objects do not. Each holder keeps a shared
// flock on "<shm folder>/<prefixed name><suffix>"; whoever can take that lock exclusively holds the
// object alone. Every create, open and last-close test runs under the exclusive lock of the
// prefix's guard file, so "I am the last holder, remove it" never races a new holder's open.
#include <string>

namespace plat::detail {

// The folder where POSIX shared memory and named semaphores live, and our lock files beside them.
const char* SharedObjectFolder();
// "<shm folder>/<prefixed name><suffix>".
std::string SharedObjectLockPath(const std::string& name, const char* suffix);

// A lock file that is removed when its owner lets go, so nothing is left behind in the shared
// folder. A waiter that got the lock of a file removed meanwhile notices it and tries again, so
// two owners never exist at once.
class OwnedLockFile {
public:
    OwnedLockFile() = default;
    ~OwnedLockFile() { Release(); }
    OwnedLockFile(const OwnedLockFile&) = delete;
    OwnedLockFile& operator=(const OwnedLockFile&) = delete;
    // wait: block until it is ours; otherwise false at once when another owner holds it.
    bool Acquire(const std::string& path, bool wait);
    void Release();
    bool owned() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

class NameGuard {
public:
    NameGuard();   // blocks until the prefix's guard is ours
    ~NameGuard() = default;
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    bool ok() const { return lock_.owned(); }
    const std::string& error() const { return error_; }

private:
    OwnedLockFile lock_;
    std::string error_;
};

// Under a NameGuard. Opens (create: or creates, mode 0660) the holder file; -1 on failure.
int OpenHolderFile(const std::string& path, bool create);
// Under a NameGuard. true when no other holder exists (the caller then holds it exclusively).
bool TryHoldAlone(int fd);
// Under a NameGuard. Becomes one shared holder among others.
bool HoldShared(int fd);
// Under a NameGuard. Drops this holder; true when it was the last one, in which case the
// holder file is removed too and the caller removes the object. Closes fd.
bool ReleaseHolder(int fd, const std::string& path);
// Under a NameGuard. true when the holder file exists and some process holds it.
bool HolderFileHeld(const std::string& path, bool* fileExists = nullptr);

}  // namespace plat::detail
