#pragma once
// Tests that play other local users (as root, with ids nobody on the machine has): a process takes
// on a user's identity for good, or runs a piece of the test as that user in a child.
#include <functional>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vltest {

// uid with the primary group gid and the supplementary groups; async-signal-safe, for a child
// between fork and exec.
inline bool BecomeUser(uid_t uid, gid_t gid, const gid_t* groups, size_t groupCount) {
    return setgroups(groupCount, groups) == 0 && setresgid(gid, gid, gid) == 0 && setresuid(uid, uid, uid) == 0;
}

// Runs body in a forked child as that user, as a partner program of his would run; body's answer
// (its exit code), 100 when the child could not become him, -1 when it did not end normally.
inline int RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(BecomeUser(uid, gid, groups.data(), groups.size()) ? body() : 100);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vltest
