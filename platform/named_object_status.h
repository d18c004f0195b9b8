#pragma once
// What became of a named object (shared memory, named event) that a process asked for, so that
// its owner can say what is lost, and the notices the platform gives of its own lock files.
//
// A notice is said once per key in a process's life: a port that restarts or a block opened
// again every second must not repeat it.
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

enum class NamedObjectProblem : uint8_t {
    None,          // opened or made
    Absent,        // an open found no object of that name
    NoAccess,      // it exists, and the system refused to open it (the text gives the reason)
    Untrusted,     // it exists, made by a user this program does not trust (the text names owner and mode)
    NoSpace,       // it could not be backed: the shared-memory folder is full
    NoLockFolder,  // the lock folder or its guard cannot be used; said once on its own
    Busy,          // another process held its guard or its holder file for longer than a wait
                   // lasts (the text names the file and who holds it), or a member left under
                   // their name something the program may neither use nor remove (the text
                   // names the command that frees it): worth trying again later
    Failed,        // anything else
};

struct NamedObjectStatus {
    NamedObjectProblem problem = NamedObjectProblem::None;
    std::string name;       // the object's name with its prefix, as it lies in /dev/shm
    std::string text;       // what went wrong, or what was done about a stranger's object
    bool replaced = false;  // a stranger's object of that name was removed and this one made anew
};

// true when the owner of the object should say something of it: a problem other than "absent"
// (and other than the lock folder's, which the platform says itself), or a replaced object.
bool NamedObjectWorthSaying(const NamedObjectStatus& status);

// Says status once per object and problem (ReportNamedObjectNotice) when it is worth saying,
// followed by lost, what its owner goes without ("writes from other programs are not taken").
void ReportNamedObjectStatus(const NamedObjectStatus& status, const std::string& lost);

// Receives each notice once (key, text). The default writes it with ReportPlatformError; a
// program puts it into its status line too.
using NamedObjectNoticeHandler = std::function<void(const std::string& text)>;
void SetNamedObjectNoticeHandler(NamedObjectNoticeHandler handler);
// Hands text to the handler unless a notice of that key was said before in this process.
void ReportNamedObjectNotice(const std::string& key, const std::string& text);

// A lock file another process holds (the guard, a holder file) is waited for a few seconds at
// most, and the object is given up after that (Busy). The check a program sets here is asked all
// through such a wait: once it answers true (the program is to stop), no wait lasts longer than
// one look, so a stop is answered whoever holds what. Set before any other thread runs.
using NamedObjectStopCheck = bool (*)();
void SetNamedObjectStopCheck(NamedObjectStopCheck check);
bool NamedObjectStopRequested();

}  // namespace plat
