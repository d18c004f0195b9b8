#pragma once
// Whether a named object found in /dev/shm may be used, and the group our objects are shared with.
//
// /dev/shm is writable by every local user, so anyone can make a block, an event, a lock file or
// a folder under one of our names before we do. What we find there is used only when its owner
// and mode say that a trusted user made it and nobody else can change it.
//
// The sharing group is the one group whose members share the named objects with us:
//  - under a lock folder that root made (the package's, "root:vantorelisk" 3770), that folder's
//    group: root chose it, and only its members can enter the folder;
//  - otherwise this process's primary group, which the lock folder it makes carries.
// No other group of the process counts: the service also has "dialout" for its serial ports,
// and many desktop users are in "dialout" too. Their objects must reach no device.
//
// An object is trusted when
//  - it is a plain file: a FIFO opened for reading waits for a writer, a socket or a folder is
//    nothing of ours;
//  - its owner is this process's user or root, or its group is the sharing group (a user can
//    only give a file a group of his own, so that group vouches for the owner);
//  - nobody outside the sharing group may write it;
//  - nobody outside it may read it: a block carries the plant's data, and whoever can open a
//    lock file can hold it.
// That holds for our own user's objects too. One that others may write or read (a partner of the
// same user made it under a umask of 022) is refused: a stranger may already hold a descriptor of
// it, writable or not, which no later change of mode or group takes back.
//
// For the same reason nothing we make is open to anyone but its maker until it carries the
// sharing group and mode 0660: it is made 0600, then given the group, then the mode.
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/named_object_status.h"

namespace plat::detail {

struct TrustVerdict {
    bool trusted = false;
    std::string why;  // for an untrusted object: what is wrong with it
};

// The object described by st (its own owner and mode: fstat of an open descriptor, or lstat of a
// name that could not be opened), for a process whose sharing group is sharingGroup.
TrustVerdict JudgeObject(const struct stat& st, gid_t sharingGroup);
inline constexpr const char* kLinkVerdict = "it is a symbolic link";
inline constexpr const char* kNotPlainVerdict = "it is not a plain file";

// A lock folder: only trusted users may write it, since its files decide who holds what. Others
// may look into it; the files' own modes keep them out. *sharingGroup receives the sharing group
// that follows from the folder (its own group when root made it, else our primary group).
TrustVerdict JudgeFolder(const struct stat& st, gid_t* sharingGroup);

// Gives an object this process has just made (mode 0600) the sharing group and then mode 0660,
// whatever the umask and the group it was made with, so the group's members (and the service)
// can use it. A process that uses a root-made folder is root or a member of the folder's group,
// so the group change is always allowed; should it fail, the object keeps a group of ours and
// stays ours to use.
void ShareWithGroup(int fd, gid_t sharingGroup);

// Opens the object at path the way every named object and lock file is opened: never following a
// link (ELOOP) and never waiting (O_NONBLOCK: a FIFO under the name answers at once).
int OpenUnderName(const std::string& path, int access);

// Removes the name path itself, whatever lies there (never what a link names); a folder only
// when it is empty. 0, or -1 with errno.
int RemoveName(const std::string& path, const struct stat& st);
// What a text adds when a removal failed for this reason ("" when nothing needs saying).
std::string RemovalNote(int err);

// What an open of an existing object that failed with err means: NoAccess when the system refused
// it (its mode keeps us out), Failed otherwise.
NamedObjectProblem ProblemOfOpenError(int err);

// "user bob (uid 1001), group bob (gid 1001), mode 0666"
std::string OwnerText(const struct stat& st);
// "user bob (uid 1001)"
std::string UserText(uid_t uid);
// The group's name, or "gid N" when it has none.
std::string GroupText(gid_t gid);

}  // namespace plat::detail
