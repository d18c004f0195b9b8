#pragma once
// Surviving a block that another program cuts while we have it mapped.
//
// Any member of the sharing group may open our blocks for writing, so any of them can ftruncate
// one (by mistake, or a partner written for another system that "makes" the block with a size of
// its own). The pages past the new end are gone from every mapping, and the next touch of one of
// them raises SIGBUS, which ends the process. A member is trusted with the data in our blocks,
// not with the program's life, so:
//  - every mapped block of ours is watched: its range sits in a fixed table that a SIGBUS
//    handler reads without locks or allocation;
//  - a SIGBUS whose address lies inside a watched block maps private zero pages over the part of
//    the block from the faulting page up (what lies below still shows the object, and faults of
//    its own there are met the same way), marks the block cut and returns, so the access
//    completes and the program runs on with the block its own for the moment;
//  - every other SIGBUS goes on to the handler installed before ours (SA_SIGINFO or plain), or
//    ends the process as the default action would: a fault of a file someone else mapped, or a
//    signal sent with kill or raise, is none of ours;
//  - outside the handler the block's owner makes it anew (RemakeCutBlocks, or the owner's own
//    call) at the same address, so every pointer into it that plug-ins, views and the host keep
//    stays valid.
// The handler is installed when the first block is watched. Each copy of this code in a process
// (the program's, and the one linked into a library such as Orbelink) has its own table and its
// own handler, which passes on what is not its own to the one installed before it, so any number
// of copies chain. A copy's handler must stay loaded for as long as the process lives: a library
// that watches blocks is never unloaded (Orbelink is linked with -z nodelete).
#include <cstddef>

namespace plat {

// On (the default) or off for this copy of the platform layer: off, no handler is installed and
// no block is watched, and a cut block ends the process as it always did unless the program
// handles SIGBUS itself. Set before the first block is mapped.
void SetCutBlockGuard(bool on);

// Makes anew every watched block of this copy that was cut and whose next try is due (a block
// that cannot be made anew now is tried again a moment later), at the address it has, and looks
// for cuts no touch met (FindCutBlocksWhenDue). Cheap when nothing was cut. Not from a
// signal handler; a remade-call of an owner (SharedMemory::WhenRemade) runs on the calling thread.
void RemakeCutBlocks();
// Takes for cut every watched block whose object under its name is shorter than its mapping: a
// cut that no touch met yet, such as one inside the last page, which never faults.
void FindCutBlocks();
// FindCutBlocks when the last look was a few seconds ago (RemakeCutBlocks does this too); for an
// owner that makes its blocks anew itself.
void FindCutBlocksWhenDue();

namespace detail {

// The owner of a watched block: it makes the block anew when asked, with the block pinned (no
// close of it runs meanwhile). true when the block is mapped anew, false to be asked again
// later.
class CutBlockOwner {
public:
    virtual bool RemakeCut() = 0;
    // Also pinned: true when the object under the block's name is the block, shorter now.
    virtual bool LooksCut() = 0;

protected:
    ~CutBlockOwner() = default;
};

// Watches the mapping at start (page-aligned, as mmap gives it) of length bytes with protection
// prot (PROT_READ, PROT_WRITE). The slot, or -1 when it is not watched (the guard is off, or the
// table is full, which is said once).
int WatchBlock(void* start, size_t length, int prot, CutBlockOwner* owner);
// Stops watching, after a remake of it that runs now. Harmless for -1.
void UnwatchBlock(int slot);
// True from the handler's first fault in the block until it is mapped anew.
bool BlockCut(int slot);
// Makes the slot's block anew through its owner when it is cut and its next try is due; true
// when it was mapped anew.
bool RemakeWatched(int slot);

// For an owner's remake. Maps zero pages over the block from the page holding offset up, as the
// handler would at a fault there (a copy of the block met a page the cut took). false when that
// page is zero already, or on failure.
bool ZeroCutPages(int slot, size_t offset);
// Maps length bytes of fd over the whole block, at its address, and clears the cut. false when
// the mapping failed (the block then stays cut, and zero pages keep its range usable).
bool MapOverBlock(int slot, int fd, size_t length);
// Where the block's own zero pages begin, as an offset into it: what lies below still shows the
// object (its length when no zero page was mapped).
size_t ZeroPagesFrom(int slot);

}  // namespace detail
}  // namespace plat
