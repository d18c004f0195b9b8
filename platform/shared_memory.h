#pragma once
// Named shared memory over POSIX shm ("/" + VANTORELISK_PREFIX + name, made 0600, then given the
// sharing group of shared_object_trust.h and mode 0660, whatever the umask and our primary group).
// - Create: create-or-open. A new block is zero-filled; an existing block keeps the size its
//   creator chose, which size() then reports. Every page of a block mapped for writing is backed
//   before it is used (fallocate): tmpfs hands out pages only as they are first written, and a
//   store into a page that a full /dev/shm cannot give raises SIGBUS. A block that cannot be
//   backed is not used (NoSpace).
// - Open: only an existing block.
// - The block disappears when its last holder in any process closes it, as named mappings do on
//   the panel: each holder keeps a shared flock on a per-name lock file beside the block in the
//   shared-memory folder (never in the runtime folder: names are machine-wide, runtime folders
//   are not); a closer that can take the lock exclusively is the last one and removes the block.
//   Creation, opening and that test run under the prefix's guard lock, so a create never races a
//   last close, and a block left behind by crashed holders is replaced by a fresh one.
// - A block another program made by name, without our lock file, is opened and used as it is,
//   and left for that program to remove: the names, sizes and layouts are what programs share.
// - What lies under the name is found, judged and replaced as named_object_attach.h says: only a
//   plain file a trusted user made is used (any local user can make our names first in /dev/shm,
//   or put a link, a FIFO, a socket or a folder there), nothing is waited on, and Create removes
//   what it may not use when no holder of ours uses it and the system lets it (root may, in the
//   sticky /dev/shm; our own user may remove an object of ours that others could read) and makes
//   its own; status() says so (replaced).
// - A block that another program cuts (ftruncate) while it is mapped does not end the process
//   (cut_block_guard.h): the touch that meets the cut gets zero pages, and the block is grown
//   back where it is, at the same address, when RemakeCutBlocks or RemakeIfCut runs
//   (named_object_remake.h says how, and what it keeps). A create replaces a block found smaller
//   than its least size, whoever holds it: no holder can use a block cut short.
// - Whatever replaces what lies under a block's name is made beside it and renamed over it: the
//   name never lies free, so no other user can take it in between.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/named_object_status.h"

namespace plat {

namespace detail {
class WatchedObject;
}

class SharedMemory {
public:
    SharedMemory();
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;

    // Create-or-open with read-write access. createdNew (may be null) tells whether this call
    // made the block. false on failure (error() says why); size 0 is refused. An existing block
    // smaller than leastSize was cut: it is replaced by one of size (no block has size 0, so one
    // of size 0 always is).
    bool Create(const std::string& name, size_t size, bool* createdNew = nullptr, size_t leastSize = 1);
    // Opens an existing block; false (and nothing held) when none of that name exists.
    bool Open(const std::string& name, bool writable = true);
    // Unmaps, and removes the block when this was its last holder. Harmless when closed.
    void Close();

    bool isOpen() const { return view_ != nullptr; }
    void* data() const { return view_; }
    size_t size() const { return size_; }
    const std::string& name() const { return name_; }
    // Why the last Create or Open failed, or what it did about a stranger's block.
    const std::string& error() const { return status_.text; }
    const NamedObjectStatus& status() const { return status_; }

    // True when a live block of that name exists now (test and diagnostics).
    static bool Exists(const std::string& name);

    // True from the moment another program's cut met a touch of the block until it is made anew.
    bool cut() const;
    // Makes the block anew at its address when it was cut (not from a signal handler); true when
    // it did. RemakeCutBlocks does this for every block.
    bool RemakeIfCut();
    // remade runs on the thread that made the block anew, right after (it must not close a
    // block); lost is said with the cut (what the owner goes without, "" for nothing). Kept for
    // every later Create or Open of this object.
    void WhenRemade(std::function<void()> remade, std::string lost = std::string());

private:
    bool Attach(const std::string& name, size_t size, bool create, bool writable, bool* createdNew, size_t leastSize);
    bool Fail(NamedObjectProblem problem, const std::string& text);
    void* view_ = nullptr;
    size_t size_ = 0;
    std::string name_;
    // Where it lies, who holds it, the guard's watch of it and what runs when it is remade; on
    // the heap, where the guard finds it whatever becomes of this object. Made at the first use,
    // kept to the end (a plain pointer keeps this class of standard layout: port records embed it).
    detail::WatchedObject* watched_ = nullptr;
    NamedObjectStatus status_;
};

}  // namespace plat
