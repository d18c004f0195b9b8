/*
 * Decides whether this process may run as the one program of a name, using two flock-held files. A
 * private lock in the runtime folder settles it among one user's runs there, and a notice in the
 * shared lock folder shows the run to programs of other users and runtime folders.
 * InstanceLock::Acquire takes the private lock, posts the notice, then asks RunsBefore for earlier
 * runs and gives both up when it finds one. Ownership is the open descriptor: fd_ of -1 means
 * nothing is held, and the kernel drops the flock when a process dies, so a leftover file without
 * a holder blocks nobody.
 */
#include "platform/instance_lock.h"

#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/holder_lock.h"
#include "platform/shared_object_trust.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

using detail::FlockRetry;
using detail::StillNamed;

// Bounds the loops that start over after a race or a taken name, so a path that keeps changing
// ends in an error instead of an endless loop.
constexpr int kRounds = 8;
constexpr const char* kNoticeSuffix = ".running";
// Shared by writer and reader: WriteNote cuts a longer note to this size and still succeeds, so
// ReadNote gets a whole stored note with one buffer.
constexpr size_t kNoteBytes = 4096;

bool WriteNote(int fd, const std::string& note) {
    const size_t n = std::min(note.size(), kNoteBytes);
    return pwrite(fd, note.data(), n, 0) == static_cast<ssize_t>(n);
}

// Six letters nobody can foretell.
std::string RandomWord() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned long seed = static_cast<unsigned long>(getpid()) ^ static_cast<unsigned long>(time(nullptr));
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    std::string word;
    // sizeof counts the closing zero byte, hence the - 1: 62 letters are in use, and a byte of 200
    // gives 200 % 62 = 14, the letter 'o'.
    for (const unsigned char b : bytes) word += kLetters[b % (sizeof kLetters - 1)];
    return word;
}

// When the process started, in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when
// that cannot be told.
unsigned long long StartTimeOf(long pid) {
    std::ifstream in(pid == 0 ? std::string("/proc/self/stat") : "/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The process name stands in parentheses and may itself hold blanks or ')', so fields are
    // counted from the last ')'. What follows it is field 3, which is why the loop starts at 3. An
    // unreadable file leaves the line empty and ends here with 0.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
    }
    return 0;
}

// The kernel cuts comm to 15 characters, so this name is comparable with another process's comm,
// not with a full program name. Empty when it cannot be read, and RunsBefore then counts nobody.
std::string OwnName() {
    std::string name;
    std::getline(std::ifstream("/proc/self/comm"), name);
    return name;
}

// An empty result stands for a note that could not be read as well as for an empty one; callers
// cannot tell them apart.
std::string ReadNote(int dir, const char* entry) {
    const int fd = openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string();
    char buffer[kNoteBytes];
    const ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// A notice of this user's that nobody holds: its run was killed (a notice is held before it gets
// its name). Removed while we hold it, so nobody else takes it for a live one meanwhile.
void RemoveStaleNotice(int dir, const char* entry, const struct stat& st) {
    if (st.st_uid != geteuid()) return;
    const int fd = openat(dir, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat now {};
    // The inode check makes sure the opened file is the one the caller looked at, not a successor
    // under the same name. The lock attempt is what proves that nobody holds it: the caller's list
    // of holders was read earlier, and a notice posted since then is missing from it but fails
    // here.
    if (fstat(fd, &now) == 0 && now.st_ino == st.st_ino && FlockRetry(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(dir, entry, 0);
    close(fd);
}

}  // namespace

// ---- the lock in the runtime folder ------------------------------------------------------

RuntimeLock::Outcome RuntimeLock::TryAcquire(const std::string& name) {
    Release();
    error_.clear();
    holder_.clear();
    const std::string runtime = EnsureRuntimeDir();
    if (runtime.empty()) {
        error_ = "the runtime folder " + RuntimeDir() + " cannot be used (it cannot be made, or it is not a folder of this user's)";
        return Outcome::Failed;
    }
    const std::string path = runtime + "/" + PrefixedName(name) + ".lock";
    for (int round = 0; round < kRounds; ++round) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            error_ = "cannot make " + path + ": " + ErrorText(errno);
            return Outcome::Failed;
        }
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            error_ = path + " is not a file of this program's user";
            return Outcome::Failed;
        }
        // The umask may have taken bits from a new file, and an existing one may have a wider
        // mode, which would let other users open it and hold its lock.
        if ((st.st_mode & 07777) != 0600) fchmod(fd, 0600);
        if (FlockRetry(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved at once, since looking up the holder and closing may both change errno. The
            // holder is looked up while fd is still open, because that is how the file is
            // identified.
            const int err = errno;
            if (err == EWOULDBLOCK) holder_ = detail::LockHolders(fd);
            close(fd);
            if (err == EWOULDBLOCK) return Outcome::Held;
            error_ = "cannot lock " + path + ": " + ErrorText(err);
            return Outcome::Failed;
        }
        // A lock on a file its owner removed as it let go is no lock: the next round makes it anew.
        if (StillNamed(fd, path)) {
            // Example: the owner holds inode 5 and we open it; the owner unlinks and closes; our
            // flock on inode 5 now succeeds although the path is gone or names another run's inode
            // 6. Such a lock is dropped above the next round, which opens the path again.
            fd_ = fd;
            path_ = path;
            return Outcome::Taken;
        }
        close(fd);
    }
    error_ = path + " keeps changing";
    return Outcome::Failed;
}

// The name goes before the lock. The other way round, a new run could lock the file between the
// two steps and then lose its name to our unlink, and a third run could make and lock a fresh file
// beside it.
void RuntimeLock::Release() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    path_.clear();
}

// ---- the notice in the shared lock folder -------------------------------------------------

bool RunNotice::Post(const std::string& name, const std::string& note) {
    // A notice already posted keeps its first name and note; the arguments of a later call are
    // ignored until Withdraw.
    if (fd_ >= 0) return true;
    error_.clear();
    const detail::LockFolder folder = detail::SharedLockFolder();
    if (!folder.usable()) {
        error_ = folder.error;
        return false;
    }
    // Unnamed until it is held and written, so nobody ever sees it otherwise.
    int fd = open(folder.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        fchmod(fd, 0600);
        if (!WriteNote(fd, note) || FlockRetry(fd, LOCK_EX | LOCK_NB) != 0) {
            error_ = "cannot write a notice in " + folder.path + ": " + ErrorText(errno);
            close(fd);
            return false;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int round = 0; round < kRounds; ++round) {
            const std::string path = folder.File(name, ("." + RandomWord() + kNoticeSuffix).c_str());
            // Linking through /proc/self/fd names the unnamed file without the privilege that
            // linking a bare descriptor may need. linkat does not replace an existing name, so a
            // taken one gives EEXIST and another word is drawn.
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                fd_ = fd;
                path_ = path;
                return true;
            }
            if (errno != EEXIST) {
                error_ = "cannot post " + path + ": " + ErrorText(errno);
                break;
            }
        }
        close(fd);
        // Still empty only when every round ended in EEXIST; another failure has already left its
        // own text. Closing fd is enough to discard the file, as it never got a name.
        if (error_.empty()) error_ = "cannot post a notice in " + folder.path + ": every name tried is taken";
        return false;
    }
    // These codes mean that unnamed files are not supported here, and lead to the way below.
    // Others, such as a full file system, would fail there too and are reported now.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error_ = "cannot post a notice in " + folder.path + ": " + ErrorText(errno);
        return false;
    }
    // A file system without unnamed files: made under a hidden name of its own, held and written,
    // and then renamed to a notice's name, which it never has while it is not held.
    std::string made = folder.path + "/." + folder.File(name, ".XXXXXX").substr(folder.path.size() + 1);
    fd = mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) {
        error_ = "cannot post a notice in " + folder.path + ": " + ErrorText(errno);
        return false;
    }
    fchmod(fd, 0600);
    if (FlockRetry(fd, LOCK_EX | LOCK_NB) != 0 || !WriteNote(fd, note)) {
        error_ = "cannot write " + made + ": " + ErrorText(errno);
        unlink(made.c_str());
        close(fd);
        return false;
    }
    for (int round = 0; round < kRounds; ++round) {
        const std::string path = folder.File(name, ("." + RandomWord() + kNoticeSuffix).c_str());
        // A plain rename would silently replace another run's notice of the same name. The flock
        // belongs to the open file, not to its name, so it stays held across the rename.
        if (renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            fd_ = fd;
            path_ = path;
            return true;
        }
        if (errno != EEXIST) break;
    }
    error_ = "cannot post a notice in " + folder.path + ": " + ErrorText(errno);
    unlink(made.c_str());
    close(fd);
    return false;
}

// Unlinked while still held, so no other run meets the notice without a holder and treats it as
// left by a killed run.
void RunNotice::Withdraw() {
    if (fd_ < 0) return;
    unlink(path_.c_str());
    close(fd_);
    fd_ = -1;
    path_.clear();
}

std::vector<RunningProgram> RunsBefore(const std::string& name) {
    struct Found {
        unsigned long long started;
        RunningProgram run;
    };
    std::vector<Found> found;
    const detail::LockFolder folder = detail::SharedLockFolder();
    if (!folder.usable()) return {};
    const int dir = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // closedir closes the descriptor it was given, so the listing gets a duplicate and dir stays
    // open for the look-ups relative to it.
    const int listed = dir >= 0 ? dup(dir) : -1;
    DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0) close(listed);
        if (dir >= 0) close(dir);
        return {};
    }
    // The file name the notices of name start with, as LockFolder::File spells it.
    const std::string file = folder.File(name, ".");
    const std::string start = file.substr(folder.path.size() + 1);
    const std::string suffix = kNoticeSuffix;
    const std::string ownName = OwnName();
    const long self = getpid();
    const unsigned long long selfStarted = StartTimeOf(0);
    // Read once, before the listing. A notice posted after this point seems to have no holder;
    // RemoveStaleNotice then tries the lock itself before it removes anything.
    const auto held = detail::LockHoldersByFile();
    while (const dirent* entry = readdir(entries)) {
        const std::string entryName = entry->d_name;
        // For "Panel" the start is "Panel." (6) and the suffix has 8 characters, so
        // "Panel.aB3xYz.running" (20) passes, while "Panel.running" (13) has no word between them
        // and is passed over.
        if (entryName.size() <= start.size() + suffix.size() || entryName.compare(0, start.size(), start) != 0 ||
            entryName.compare(entryName.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        struct stat st {};
        if (fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto holders = held.find(detail::LockFileKey(st.st_dev, st.st_ino));
        if (holders == held.end()) {
            RemoveStaleNotice(dir, entry->d_name, st);
            continue;
        }
        for (const long pid : holders->second) {
            if (pid == self) continue;
            const detail::LockHolder holder = detail::DescribeLockHolder(pid);
            // Only a run of this program counts, never a process that merely holds a file.
            if (ownName.empty() || strcasecmp(holder.name.c_str(), ownName.c_str()) != 0) continue;
            const unsigned long long started = StartTimeOf(pid);
            // The pid breaks ties, so of two runs just one sees the other as earlier. If this
            // process is pid 300 started at tick 5000, pid 200 with 5000 counts and pid 400 with
            // 5000 does not. A start time that cannot be told is 0 and counts as early.
            if (started > selfStarted || (started == selfStarted && pid > self)) continue;
            Found run{started, RunningProgram{}};
            run.run.pid = pid;
            run.run.uid = holder.uid;
            run.run.uidKnown = holder.uidKnown;
            run.run.text = holder.text;
            if (st.st_uid == geteuid()) run.run.note = ReadNote(dir, entry->d_name);
            found.push_back(std::move(run));
        }
    }
    closedir(entries);
    close(dir);
    // The same order as the test above, so the front entry is the earliest run, the one Acquire
    // reports.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.started != b.started ? a.started < b.started : a.run.pid < b.run.pid;
    });
    std::vector<RunningProgram> runs;
    for (Found& f : found) runs.push_back(std::move(f.run));
    return runs;
}

// ---- both together -----------------------------------------------------------------------

InstanceLock::Outcome InstanceLock::Acquire(const std::string& name, const std::string& note) {
    Release();
    error_.clear();
    runner_.clear();
    runningNote_.clear();
    switch (lock_.TryAcquire(name)) {
    case RuntimeLock::Outcome::Failed: error_ = lock_.error(); return Outcome::Failed;
    case RuntimeLock::Outcome::Held:
        // Beside the lock: where this run would listen.
        runner_ = lock_.holder();
        runningNote_ = note;
        return Outcome::Held;
    case RuntimeLock::Outcome::Taken: break;
    }
    name_ = name;
    note_ = note;
    // Posted before the look: of two runs that start at once, the later one sees the earlier.
    notice_.Post(name, note);
    const std::vector<RunningProgram> before = RunsBefore(name);
    if (before.empty()) return Outcome::Taken;
    const RunningProgram& first = before.front();
    // Both files are given up before reporting, so a run that is about to end does not turn away
    // others. The entry stays valid, as it lies in the local list.
    Release();
    runner_ = first.text;
    // An owner whose uid is not known is reported as another user, without a note.
    if (first.uidKnown && first.uid == geteuid()) {
        runningNote_ = first.note;
        return Outcome::Held;
    }
    return Outcome::OtherUser;
}

// The notice goes first. If the lock went first, this user's next run could take it, still find
// our notice and give way to a run that is ending.
void InstanceLock::Release() {
    notice_.Withdraw();
    lock_.Release();
}

bool InstanceLock::PostNotice() { return lock_.owned() && notice_.Post(name_, note_); }

}  // namespace plat
