#pragma once
// Which run of a program is the running one.
//
// - RuntimeLock: "<runtime folder>/<prefix><name>.lock", mode 0600, held with an exclusive flock
//   by its owner for as long as it runs. It lies beside the program's command socket, in a folder
//   of its user's that nobody else may write (the service's /run/vantorelisk), so it decides only
//   whether a run of this user with this runtime folder runs: no other user can open, hold,
//   remove or make it.
// - RunNotice: what a running program tells every other program on the same names, whatever
//   their runtime folder or user: a file "<name>.<random>.running" in the prefix's shared lock
//   folder, mode 0600, held with an exclusive flock while the program runs, holding the path of
//   its command socket. It is made as an unnamed file and given its name only once it is held and
//   written, under a name nobody can know before (so no member can make it first). In the sticky
//   lock folder no member can remove or replace it.
// - RunsBefore: the runs of this program that posted a notice of that name and started before
//   this process. A notice counts only through its holder: a process of this program's name
//   (/proc/<pid>/comm, as this process's, letter case aside), not a file or a lock anyone may
//   make or hold. Of two runs that start at once, each posts first and looks then, so the later
//   one always sees the earlier one. Notices of this user's that nobody holds (of a run that was
//   killed) are removed as they are met.
#include <string>
#include <sys/types.h>
#include <vector>

namespace plat {

class RuntimeLock {
public:
    enum class Outcome { Taken, Held, Failed };
    RuntimeLock() = default;
    ~RuntimeLock() { Release(); }
    RuntimeLock(const RuntimeLock&) = delete;
    RuntimeLock& operator=(const RuntimeLock&) = delete;

    // Takes the lock without waiting. Failed leaves the reason in error() ("cannot make
    // /run/x/TarviskMainFrame.lock: No space left on device").
    Outcome TryAcquire(const std::string& name);
    // Removed while still held, then let go.
    void Release();
    bool owned() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    // Who holds it, after Held ("process 1234 (Vantorelisk) of user ..."; empty when not told).
    const std::string& holder() const { return holder_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
    std::string holder_;
};

class RunNotice {
public:
    RunNotice() = default;
    ~RunNotice() { Withdraw(); }
    RunNotice(const RunNotice&) = delete;
    RunNotice& operator=(const RunNotice&) = delete;

    // Posts the notice with note in it; false with the reason in error() when it cannot be
    // posted now (no usable lock folder, no room in /dev/shm). Posting again while posted does
    // nothing.
    bool Post(const std::string& name, const std::string& note);
    void Withdraw();
    bool posted() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string path_;
    std::string error_;
};

// A run of this program that posted a notice.
struct RunningProgram {
    long pid = 0;
    uid_t uid = 0;
    bool uidKnown = false;
    std::string text;  // "process 1234 (Vantorelisk) of user vantorelisk (uid 998)"
    std::string note;  // what it noted, when this process may read its notice (its own user's)
};

// The runs of this program with a notice of name that started before this process, the earliest
// first.
std::vector<RunningProgram> RunsBefore(const std::string& name);

// Both together: the one running program of a name for every user and runtime folder.
class InstanceLock {
public:
    enum class Outcome {
        Taken,        // this process runs; its notice is posted unless noticePosted() says otherwise
        Held,         // a run of this user runs: runner(), and its note (where it listens) in
                      // runningNote(), empty when it cannot be read
        OtherUser,    // a run of another user runs on the same names: runner() says who
        Failed,       // the lock cannot be taken: error() says why
    };
    // note: what this run's notice holds (where it listens).
    Outcome Acquire(const std::string& name, const std::string& note);
    void Release();
    bool owned() const { return lock_.owned(); }
    const std::string& error() const { return error_; }
    const std::string& runner() const { return runner_; }
    const std::string& runningNote() const { return runningNote_; }
    // After Taken: posts the notice again when it could not be posted (true once it is).
    bool PostNotice();
    bool noticePosted() const { return notice_.posted(); }
    const std::string& noticeError() const { return notice_.error(); }

private:
    RuntimeLock lock_;
    RunNotice notice_;
    std::string name_;
    std::string note_;
    std::string error_;
    std::string runner_;
    std::string runningNote_;
};

}  // namespace plat
