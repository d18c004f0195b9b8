#pragma once
// Tests in which a forked child and this process take turns over named objects: a byte through a
// pipe hands the turn over, a pipe carries the child's lines back, and a member of another user
// cuts a block (ftruncate) the way any member of the sharing group can.
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/testsupport/as_user.h"

namespace vltest {

// One byte a pipe carries from one process to the other.
class Baton {
public:
    Baton() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~Baton() {
        close(fds_[0]);
        close(fds_[1]);
    }
    Baton(const Baton&) = delete;
    Baton& operator=(const Baton&) = delete;
    bool Pass() const { return write(fds_[1], "x", 1) == 1; }
    // false after timeoutMs: the other side died before it passed, and both ends stay open here.
    bool Take(int timeoutMs = 30000) const {
        pollfd p{fds_[0], POLLIN, 0};
        char c;
        return poll(&p, 1, timeoutMs) == 1 && read(fds_[0], &c, 1) == 1;
    }
    // Whether the byte came, without waiting for it.
    bool Ready() const {
        pollfd p{fds_[0], POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

private:
    int fds_[2];
};

// Lines a child writes (Put, or anything it writes to writer()), read here once it has ended.
class LinePipe {
public:
    LinePipe() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
    }
    ~LinePipe() {
        for (const int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    LinePipe(const LinePipe&) = delete;
    LinePipe& operator=(const LinePipe&) = delete;
    int writer() const { return fds_[1]; }
    void Put(const std::string& line) const {
        const std::string text = line + "\n";
        if (write(fds_[1], text.data(), text.size()) < 0) _exit(90);
    }
    // Everything written, once every writer has closed its end (this process's goes here).
    std::string All() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    int fds_[2];
};

// The wait status of the child, -1 when there is none.
inline int Reap(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// uid (primary group gid, and groups) cuts what lies under path to size bytes, in a child of his own.
inline bool CutAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::string& path, off_t size) {
    return RunAsUser(uid, gid, groups, [&] {
               const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
               return fd >= 0 && ftruncate(fd, size) == 0 ? 0 : 1;
           }) == 0;
}

}  // namespace vltest
