#pragma once
// Where this installation keeps its things, taken from the environment on every call so a test
// (or a second instance) can point them elsewhere:
//   VANTORELISK_BASE     base folder under which the storage roots are probed (default: current dir)
//   VANTORELISK_STATE    folder of the registry store
//                        (default: $XDG_STATE_HOME/vantorelisk, else ~/.local/state/vantorelisk)
//   VANTORELISK_RUNTIME  folder of lock files and sockets
//                        (default: $XDG_RUNTIME_DIR/vantorelisk, else /tmp/vantorelisk-<uid>)
//   VANTORELISK_PREFIX   prefix put before every named object (shared memory, locks, events, sockets)
#include <string>

namespace plat {

std::string BaseDir();      // never empty; "." when unset
std::string StateDir();     // not created here
std::string RuntimeDir();   // not created here
std::string NamePrefix();   // may be empty

// Creates the runtime folder (mode 0700, parents as needed) and returns it; empty on failure, or
// when the folder is a link or belongs to another user.
std::string EnsureRuntimeDir();
// Creates the state folder (mode 0700, parents as needed) and returns it; empty on failure.
std::string EnsureStateDir();

// prefix + name with every '/' and '\\' replaced by '_', so a name never leaves its folder or
// namespace. Used for shared memory, lock files, semaphores and sockets alike.
std::string PrefixedName(const std::string& name);

}  // namespace plat
