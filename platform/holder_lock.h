#pragma once
// Lifetime of named objects shared between processes (shared memory, named semaphores).
// POSIX names outlive their users, the panel's named objects do not. Each holder keeps a shared
// flock on "<runtime>/<prefixed name><suffix>"; whoever can take that lock exclusively holds the
// object alone. Every create, open and last-close test runs under an exclusive flock of the
// runtime folder itself, so "I am the last holder, remove it" never races a new holder's open.
#include <string>

namespace plat::detail {

class RuntimeGuard {
public:
    RuntimeGuard();   // blocks until the runtime folder's lock is ours
    ~RuntimeGuard();
    RuntimeGuard(const RuntimeGuard&) = delete;
    RuntimeGuard& operator=(const RuntimeGuard&) = delete;
    bool ok() const { return fd_ >= 0; }
    const std::string& dir() const { return dir_; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string dir_;
    std::string error_;
};

// Under a RuntimeGuard. Opens (create: or creates, mode 0660) the holder file; -1 on failure.
int OpenHolderFile(const std::string& path, bool create);
// Under a RuntimeGuard. true when no other holder exists (the caller then holds it exclusively).
bool TryHoldAlone(int fd);
// Under a RuntimeGuard. Becomes one shared holder among others.
bool HoldShared(int fd);
// Under a RuntimeGuard. Drops this holder; true when it was the last one, in which case the
// holder file is removed too and the caller removes the object. Closes fd.
bool ReleaseHolder(int fd, const std::string& path);

}  // namespace plat::detail
