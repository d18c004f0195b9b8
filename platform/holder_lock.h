#pragma once
// Lifetime of named objects shared between processes (shared memory, named semaphores, named
// mutexes), and the folder of their lock files.
//
// Named objects are machine-wide: two processes with the same name prefix share them whatever
// runtime folder each was given (a service and a login shell differ in XDG_RUNTIME_DIR). So the
// lock files that decide an object's life lie in one machine-wide folder of the prefix,
// "/dev/shm/<prefix>vantorelisk.locks", never in a per-session folder.
//
// That folder is what keeps other local users out of our locks: /dev/shm itself is writable by
// everyone, so a lock file there could be made and held by anyone, holding up a start or a stop
// for as long as he liked. The folder is used only when a trusted user made it
// (shared_object_trust.h). A package makes it at boot, owned by root and the service's group
// (3770), which is then the group every process that uses the folder shares its named objects
// with; without one, the first of our processes makes it, 1770 with its primary group and
// without the setgid bit (a service may not set it), since every maker of a file in it gives the
// file the sharing group itself. Either way it is sticky: a member may make files in it, but not
// remove or rename another user's, so no member can take the guard or a running program's file
// away. Either way its guard is made first, while nobody else can enter it. It stays when the
// last user ends: removing it would let anyone make it first the next time. Only a root run
// removes the folder it made itself, as it ends: root's folder would name root's group for every
// later program. It is known by its device and inode, and removed only while it is still root's
// alone with mode 1770 (not adopted by the package's make-lock-folder meanwhile) and holds
// nothing but a guard nobody holds. A folder that cannot be trusted is said once, and no named
// object is shared meanwhile (named mutexes, which only say who runs, move to the runtime
// folder).
//
// A file in the folder that is not trusted, or not a plain file, was there before the folder
// became ours (a stranger's folder that a package's boot-time line adopted), or a member left it
// there while the name was free: whoever uses the folder removes it when it is to make that file,
// or when nobody holds it, and says so once. One the program may not remove (another user's, in
// the sticky folder) is said once with the command that frees it, and the object that needs it
// is given up as for a held lock (Busy), to be tried again.
// Every lock file is opened without following a link and without waiting (a FIFO opened for
// reading would wait for a writer).
//
// POSIX names outlive their users, the panel's named objects do not. Each holder keeps a shared
// flock on "<lock folder>/<name><suffix>"; whoever can take that lock exclusively holds the
// object alone. Every create, open and last-close test runs under the exclusive lock of the
// folder's guard file, so "I am the last holder, remove it" never races a new holder's open.
//
// No lock file is opened with O_CREAT while it may exist: under fs.protected_regular (Debian
// boots with 2) the kernel refuses an O_CREAT open of another user's file in a sticky folder. An
// existing file is opened plainly; a missing one is made with O_CREAT|O_EXCL, and a process that
// loses that race opens the winner's.
//
// The guard file stays in the folder between uses, so an open needs no new file: a stranger who
// uses up the inodes of /dev/shm keeps no member from opening a block that exists. The folder is
// root's and the group's (or ours), so no stranger can remove it meanwhile, and sticky, so no
// member can either.
//
// Every member of the group can hold the guard, or a block's holder file exclusively, as long as
// he likes. So no such lock is waited for longer than kHeldLockWaitMs: the object is then given
// up (NamedObjectProblem::Busy) with a text naming the file and, as far as /proc/locks tells,
// who holds it. A file given up on is looked at only briefly (kHeldLockRecheckMs) by later opens
// until it is taken again, so a start, a stop or a partner's open never adds the whole wait up
// once per object; and a stop that was asked for (SetNamedObjectStopCheck) ends every wait.
#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

#include "platform/named_object_status.h"

namespace plat::detail {

// The folder where POSIX shared memory and named semaphores live.
const char* SharedObjectFolder();

// How long a lock file another process holds is waited for, and how long once it was given up on.
inline constexpr int kHeldLockWaitMs = 3000;
inline constexpr int kHeldLockRecheckMs = 20;

struct LockFolder {
    std::string path;        // empty when it cannot be used
    gid_t sharingGroup = 0;  // the group our named objects carry and trust (shared_object_trust.h)
    std::string error;       // why it cannot be used
    bool usable() const { return !path.empty(); }
    // "<path>/<name><suffix>" ('/' and '\\' in the name become '_').
    std::string File(const std::string& name, const char* suffix) const;
};

// The prefix's shared lock folder, made when missing. An unusable one is said once (a notice).
LockFolder SharedLockFolder();
// The lock folder at path, looked at again (an object closes under the guard of the folder it
// was opened with, whatever the prefix is meanwhile); never made, and not said when unusable.
LockFolder LockFolderAt(const std::string& path);
// Where named mutexes go when the shared folder cannot be used: "<runtime folder>/<prefix>
// vantorelisk.locks", mode 0700; one user's processes with that runtime folder still meet there.
LockFolder RuntimeLockFolder();

// Opens the lock file path in folder (made 0600, then given the sharing group and 0660; create:
// make it when missing). A file there that this process does not trust, or anything but a plain
// file, is removed (said once) when create is set or when nobody holds it, and made anew when
// create is set; one that someone holds is refused otherwise. -1 on failure, with errno (ENOENT:
// there is none) and the reason in *why.
int OpenLockFile(const LockFolder& folder, const std::string& path, bool create, std::string* why);

// What became of a try to take a lock file.
enum class LockOutcome {
    Taken,
    Held,     // another process holds it (past the wait, when there was one)
    Stopped,  // a stop was asked for while it was waited for
    Failed,   // it could not be opened or locked (the reason in the text)
};

// A lock file owned by one process at a time. By default it is removed when its owner lets go,
// so nothing is left behind; a kept one (the guard) stays for the next owner. A waiter that got
// the lock of a file removed meanwhile notices it and tries again, so two owners never exist at
// once, kept or not: a kept file still goes when a folder is removed or replaced, or when it is
// not trusted.
class OwnedLockFile {
public:
    OwnedLockFile() = default;
    ~OwnedLockFile() { Release(); }
    OwnedLockFile(const OwnedLockFile&) = delete;
    OwnedLockFile& operator=(const OwnedLockFile&) = delete;
    // wait: another owner is waited for as the file header says; otherwise Held at once. Held
    // after a wait, Stopped and Failed leave their text in error(), Failed its errno in errorCode().
    LockOutcome Acquire(const LockFolder& folder, const std::string& path, bool wait, bool keepFile = false);
    void Release();
    bool owned() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& error() const { return error_; }
    int errorCode() const { return errorCode_; }

private:
    int fd_ = -1;
    bool keepFile_ = false;
    std::string path_;
    std::string error_;
    int errorCode_ = 0;
};

// flock(fd, op), taken again when a signal breaks it off.
int FlockRetry(int fd, int op);
// The path still names the file open on fd (it was not removed or replaced meanwhile; a link
// put under the name does not count, as lock files are opened without following links).
bool StillNamed(int fd, const std::string& path);

// Takes op (LOCK_EX or LOCK_SH) on the lock file fd of path, waiting as the file header says.
// Held and Stopped leave in *why what HeldLockText says; Failed leaves errno.
LockOutcome TakeLockWithin(int fd, int op, const std::string& path, std::string* why);
// A process that /proc/locks says holds a lock on a file.
struct LockHolder {
    long pid = 0;
    bool uidKnown = false;
    uid_t uid = 0;
    std::string name;  // its process name (/proc/<pid>/comm)
    std::string text;  // "process 1234 (python3) of user bob (uid 1001)"
};
// How /proc/locks names a file: "major:minor:inode".
std::string LockFileKey(dev_t dev, ino_t ino);
// Every file /proc/locks names, with the processes holding a lock on it (read once).
std::map<std::string, std::vector<long>> LockHoldersByFile();
// Who the process is, as far as /proc tells.
LockHolder DescribeLockHolder(long pid);
// The processes /proc/locks says hold a lock on the file open on fd (at most 4); none when it
// tells none (a holder in another pid namespace).
std::vector<LockHolder> FindLockHolders(int fd);
// Their texts, joined with ", "; empty when it tells none.
std::string LockHolders(int fd);

// The prefix's guard: waited for as the file header says. A guard that cannot be had (no usable
// folder, a guard file that cannot be opened, one held past the wait) is said once unless it is
// held; error() then tells every caller why, and problem() what it means for the object.
class NameGuard {
public:
    NameGuard();
    // The guard of the folder at folderPath, which is not made when missing: a last close uses
    // it, and whoever removed the folder removed its holder files too.
    explicit NameGuard(const std::string& folderPath);
    ~NameGuard() = default;
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;
    bool ok() const { return lock_.owned(); }
    const std::string& error() const { return error_; }
    // NoLockFolder, or Busy when someone held the guard past the wait.
    NamedObjectProblem problem() const { return busy_ ? NamedObjectProblem::Busy : NamedObjectProblem::NoLockFolder; }
    const LockFolder& folder() const { return folder_; }

private:
    LockOutcome Take();
    LockFolder folder_;
    OwnedLockFile lock_;
    std::string error_;
    bool busy_ = false;
};

// Under a NameGuard. Opens (create: or makes) the holder file; -1 on failure (errno ENOENT:
// there is none), the reason in *why.
int OpenHolderFile(const LockFolder& folder, const std::string& path, bool create, std::string* why);
// Under a NameGuard. true when no other holder exists (the caller then holds it exclusively).
bool TryHoldAlone(int fd);
// Under a NameGuard. Becomes one shared holder among others; someone holding the file alone is
// waited for as the file header says (not Taken: *why says why).
LockOutcome HoldShared(int fd, const std::string& path, std::string* why);
// Under a NameGuard. Drops this holder; true when it was the last one, in which case the
// holder file is removed too and the caller removes the object. Closes fd.
bool ReleaseHolder(int fd, const std::string& path);
// Under a NameGuard. true when the holder file exists and some process holds it.
bool HolderFileHeld(const LockFolder& folder, const std::string& path, bool* fileExists = nullptr);

}  // namespace plat::detail
