#pragma once
// One way for named shared memory and named events to find what lies under their name in
// /dev/shm, decide whether to use it, replace it or make it, and let go of it again. Every step
// runs under the prefix's guard (holder_lock.h).
//
// - What lies under the name is opened without following a link and without waiting, and used
//   only when it is a plain file a trusted user made (shared_object_trust.h). Anything else is
//   refused; a create replaces it when no holder of ours keeps it and the system lets it (root
//   may, in the sticky /dev/shm; a folder only when empty) and makes the object anew.
// - A replaced object of a kind that is a plain file alone (shared memory) is made under a name
//   of its own beside it and renamed over it, so no other user can take the name in between; a
//   folder, and an event, is removed first.
// - A holder file the program can neither use nor remove (a member's folder under its name in
//   the root-made, sticky lock folder) gives Busy: the owner tries the object again later.
// - A trusted object smaller than its kind's least size was cut (ftruncate): a create replaces
//   it even while holders of ours hold it, since none of them can use it.
// - An object whose holder file is left but held by nobody was left by holders that all died:
//   a create replaces it when it may remove it, and uses it as it is otherwise.
// - An object another program made by name, without our holder file, is used as it is (a
//   partner's block or event made as the README says) and left for that program to remove:
//   nothing of ours holds it, so no last close of ours removes it.
// - A new object is made open to this process's user alone, then given the sharing group and
//   mode 0660: nobody outside the group ever gets a descriptor of it.
#include <functional>
#include <string>
#include <sys/stat.h>

#include "platform/holder_lock.h"
#include "platform/named_object_status.h"

namespace plat::detail {

// What differs between the kinds of object.
struct NamedObjectKind {
    std::string shown;       // how texts name it: "shared memory X", "event X"
    std::string path;        // where it lies: "/dev/shm/..."
    const char* absentText;  // what an open of a missing one says after shown: ": no such block"
    int access = 0;          // O_RDWR or O_RDONLY
    off_t leastSize = 0;     // an object smaller than this is one cut short
    // Makes the object under its name with mode 0600 (O_EXCL: never an existing one); an open
    // descriptor of it, or -1 with errno.
    std::function<int()> make;
    // A plain file of the right size is all the object is (shared memory): one that replaces what
    // lies under the name is made beside it and renamed over it, so the name is never free.
    bool renameOver = false;
};

struct AttachedObject {
    int fd = -1;          // the object, open with the kind's access
    int holder = -1;      // our holder file, held shared; -1 when the object is another program's
    bool created = false;
    struct stat st {};    // of the object as it is now
};

// Under guard. Finds or (create) makes the object; false with status filled when it cannot be
// used. status.replaced (and its text) tell when something else under the name was removed.
bool AttachNamedObject(const NameGuard& guard, const std::string& lockPath, const NamedObjectKind& kind,
                       bool create, AttachedObject& out, NamedObjectStatus& status);

// Under the same guard, after a later step of the attach failed: lets go of what AttachNamedObject
// took, and removes the object when this was its last holder or made it.
void AbandonNamedObject(AttachedObject& object, const std::string& lockPath, const std::string& path);

// The close of an attached object (the guard of folderPath is taken here): drops our holder, and
// removes holder file and object when it was the last. Nothing happens for holder -1.
void ReleaseNamedObject(const std::string& folderPath, int holder, const std::string& lockPath,
                        const std::string& path);

}  // namespace plat::detail
