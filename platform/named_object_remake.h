#pragma once
// Making a named object anew after another program cut it (cut_block_guard.h), at the address
// where it is mapped, so every pointer into it stays valid.
//
// Under the guard of the object's lock folder:
//  - The cut object is still under its name (nobody but its owner may remove it from the sticky
//    /dev/shm): a create-or-open object is grown back to its size where it is (ftruncate on the
//    object itself), so its name is never free for a moment (no stranger can take it meanwhile)
//    and every mapping of it, the partners' too, shows it again. It takes what the mapping shows
//    now: the pages this mapping made its own since the cut are copied in, and what lies below
//    them is the object itself, what the cut left of it and what was stored since. A page the cut
//    took that nobody touched yet reads as zeros. Stores made in the moment between that copy
//    and the new mapping are lost; every block the program keeps is stored again by whoever
//    keeps it.
//  - One that another holder grew back first, or made anew, is used as that holder made it.
//  - An open-only object (a partner's) is mapped again once its maker made it whole; until then
//    the zero pages stay, for this process alone.
//  - Another object under the name, or none: the remake lets go of our hold as a close does, and
//    finds, judges and makes the object the way a first open does (named_object_attach.h): only a
//    trusted object is used, and one smaller than the block is replaced by a create whoever holds
//    it, since nobody can use it.
// The cut is said once, with the owner and the size fstat shows of what lies under the name, and
// what became of it.
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/cut_block_guard.h"
#include "platform/named_object_attach.h"

namespace plat::detail {

// What a remake needs to know of a mapped object; its owner keeps it.
struct MappedObject {
    NamedObjectKind kind;    // shown, path, access and make, as at its first open
    std::string lockPath;    // its holder file
    std::string lockFolder;  // the folder whose guard it closes under
    void* view = nullptr;
    size_t size = 0;         // bytes mapped
    bool writable = false;
    bool mayMake = false;    // it was made or opened with a create, which may make it anew
    int slot = -1;           // its watch (cut_block_guard.h)
    int holder = -1;         // our holder file, -1 when none of ours holds it
    dev_t dev = 0;           // the object mapped now
    ino_t ino = 0;
    std::string cutText;     // what the first look after the cut found, said with the outcome
    std::string lost;        // what the owner loses while it is cut ("" when nothing needs saying)
};

// Outside a signal handler, and not under a guard. true when the object is mapped anew at view.
bool RemakeCutObject(MappedObject& object);

// A mapped object under the guard's watch. Its user keeps it on the heap, so the guard's pointer
// to it stays valid when the user's own object moves; after Unwatch it may describe another.
class WatchedObject final : public CutBlockOwner {
public:
    WatchedObject() = default;
    WatchedObject(const WatchedObject&) = delete;
    WatchedObject& operator=(const WatchedObject&) = delete;
    ~WatchedObject() { Unwatch(); }

    // Once object is filled in and mapped.
    void Watch();
    // Before the unmap; waits for a remake of it that runs now.
    void Unwatch();
    bool cut() const { return BlockCut(object.slot); }
    // Makes it anew when it was cut (RemakeCutObject), then runs the remade call; true when it did.
    bool RemakeIfCut() { return RemakeWatched(object.slot); }
    // What runs on the remaking thread once it is mapped anew, and what its cut costs the owner.
    void WhenRemade(std::function<void()> remade, std::string lost);

    MappedObject object;

private:
    bool RemakeCut() override;
    bool LooksCut() override;
    std::mutex lock_;  // remade_ and object.lost, which the owner may set while a remake runs
    std::function<void()> remade_;
};

// Every page of the first size bytes of the object gets its memory now (fallocate), so no store
// into its mapping can fault for want of it. 0, or the error (ENOSPC when /dev/shm is full).
int BackPages(int fd, size_t size);

// Fills object in with what an attach found (and the caller mapped at view, size bytes), for the
// guard's watch, which begins with WatchedObject::Watch. kind is the one the attach used; its make
// must stay valid on its own, as a remake calls it.
void DescribeAttached(MappedObject& object, NamedObjectKind kind, const AttachedObject& attached,
                      const std::string& lockPath, const std::string& lockFolder, void* view, size_t size,
                      bool writable, bool mayMake);

}  // namespace plat::detail
