#pragma once
// Whether a named object found in /dev/shm may be used.
//
// /dev/shm is writable by every local user, so anyone can make a block, an event, a lock file or
// a folder under one of our names before we do. What we find there is used only when its owner
// and mode say that a trusted user made it and nobody else can change it:
//  - its owner is this process's user or root, or its group is one of this process's groups (a
//    user can only give a file a group of his own, so the group also vouches for the owner);
//  - nobody outside the owner and a group of ours may write it;
//  - nobody outside them may read it: a block carries the plant's data, and whoever can open a
//    lock file can hold it. An object of our own user that others may read (a partner of the
//    same user made it under a umask of 022) is narrowed: the others lose their bits, and it is
//    used. One that others may write is refused even when it is ours: a stranger could already
//    hold a writable mapping of it, which no change of mode takes back.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/named_object_status.h"

namespace plat::detail {

struct TrustVerdict {
    bool trusted = false;
    std::string why;  // for an untrusted object: what is wrong with it
};

// A group of this process (its effective group or a supplementary one).
bool InOurGroups(gid_t gid);

// The object (regular file) described by st. alsoGroup: one more trusted group (the lock
// folder's, whose members alone may make files in it); pass kNoGroup for none. narrowFd: an open
// descriptor of the object, through which an object of ours that others may read is narrowed;
// -1 to refuse such an object instead.
inline constexpr gid_t kNoGroup = static_cast<gid_t>(-1);
TrustVerdict JudgeObject(const struct stat& st, gid_t alsoGroup, int narrowFd);

// A folder whose files decide who holds what: only trusted users may write it. Others may look
// into it; the files' own modes keep them out.
TrustVerdict JudgeFolder(const struct stat& st);

// What an open of an existing object that failed with err means: NoAccess when the system refused
// it (its mode keeps us out), Failed otherwise.
NamedObjectProblem ProblemOfOpenError(int err);

// "user bob (uid 1001), group bob (gid 1001), mode 0666"
std::string OwnerText(const struct stat& st);

}  // namespace plat::detail
