#include "platform/cut_block_guard.h"

#include "platform/named_object_status.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {
namespace {

// Every block the program maps at once: 256 ports of eight blocks each, and the rest beside them.
constexpr int kSlots = 4096;
constexpr auto kRetry = std::chrono::milliseconds(250);
constexpr auto kSweep = std::chrono::seconds(1);
constexpr int64_t kNever = INT64_MAX;

enum SlotState : int {
    kFree,
    kClaimed,   // being filled; the handler passes it by
    kWatched,
    kSwapping,  // the new object goes in now: a fault in the block is left to be tried again
    kLeaving,   // being unwatched before its unmap; a fault there is no longer ours to meet
};

// What the handler reads. Plain atomics only: it runs between any two instructions of any thread.
struct Slot {
    std::atomic<int> state{kFree};
    std::atomic<int> users{0};  // handlers looking at the slot now; a leave or a swap waits for them
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};       // start plus the length rounded up to whole pages
    std::atomic<uintptr_t> zeroFrom{0};  // zero pages lie from here to end (end: none do)
    std::atomic<int> prot{0};
    std::atomic<bool> cut{false};
    // Held by whoever maps over part of the block: two faults in one block at once must not map
    // zero pages over the stores the other one's access has made meanwhile.
    std::atomic_flag mapping = ATOMIC_FLAG_INIT;
};

Slot g_slots[kSlots];
std::atomic<uint32_t> g_cutEvents{0};  // how many times a block became cut
std::atomic<size_t> g_pageSize{4096};
std::atomic<bool> g_enabled{true};
std::atomic<bool> g_installed{false};
std::mutex g_installLock;
struct sigaction g_previous;  // written once, before our handler goes in

// The owners, for the remakes; never touched by the handler.
struct OwnerEntry {
    detail::CutBlockOwner* owner = nullptr;
    bool pinned = false;   // a remake of the block runs now
    int64_t nextTry = 0;   // steady clock, ns
};
std::mutex g_ownerLock;
OwnerEntry g_owners[kSlots];
std::atomic<uint32_t> g_walkedEvents{0};
std::atomic<int64_t> g_nextWalk{kNever};
std::atomic<int64_t> g_nextSweep{0};

// Never destroyed: blocks in static objects close after every static destructor ran.
std::condition_variable& OwnerChanged() {
    static auto* changed = new std::condition_variable();
    return *changed;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Valid(int slot) { return slot >= 0 && slot < kSlots; }

uintptr_t PageOf(uintptr_t address) { return address & ~(g_pageSize.load(std::memory_order_relaxed) - 1); }

void TakeMapping(Slot& slot) {
    while (slot.mapping.test_and_set(std::memory_order_acquire)) {
        // Another fault in this block maps its zero pages now; that takes one system call.
    }
}

void GiveMapping(Slot& slot) { slot.mapping.clear(std::memory_order_release); }

// Under the slot's mapping flag. Zero pages from `from` up to where earlier ones begin: pages
// above were met before and may hold stores made since. A raw system call: nothing in between
// may be intercepted or take a lock.
bool ZeroFrom(Slot& slot, uintptr_t from) {
    const uintptr_t upto = slot.zeroFrom.load();
    if (from >= upto) return true;
    const long mapped = syscall(SYS_mmap, from, upto - from, slot.prot.load(), MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (mapped != static_cast<long>(from)) return false;
    slot.zeroFrom.store(from);
    if (!slot.cut.exchange(true)) g_cutEvents.fetch_add(1);
    return true;
}

enum class Fault { NotOurs, Met, Failed };

Fault MeetFault(uintptr_t address) {
    for (Slot& slot : g_slots) {
        const int seen = slot.state.load(std::memory_order_acquire);
        if (seen != kWatched && seen != kSwapping) continue;
        if (address < slot.start.load() || address >= slot.end.load()) continue;
        // Counted in before the state is read again, so a leave or a swap that starts now waits
        // until this handler is done with the slot.
        slot.users.fetch_add(1);
        Fault result = Fault::NotOurs;
        const int state = slot.state.load();
        if ((state == kWatched || state == kSwapping) && address >= slot.start.load() && address < slot.end.load()) {
            if (state == kSwapping) {
                result = Fault::Met;  // the access runs again, on the new object once it is in
            } else {
                TakeMapping(slot);
                result = ZeroFrom(slot, PageOf(address)) ? Fault::Met : Fault::Failed;
                GiveMapping(slot);
            }
        }
        slot.users.fetch_sub(1);
        if (result != Fault::NotOurs) return result;
    }
    return Fault::NotOurs;
}

// What would have happened without us.
void PassOn(int sig, siginfo_t* info, void* context) {
    const struct sigaction& before = g_previous;
    if ((before.sa_flags & SA_SIGINFO) != 0) {
        if (before.sa_sigaction != nullptr) {
            before.sa_sigaction(sig, info, context);
            return;
        }
    } else if (before.sa_handler == SIG_IGN) {
        // Only a signal someone sent can be ignored; a fault would be met again at once.
        if (info == nullptr || info->si_code <= 0) return;
    } else if (before.sa_handler != SIG_DFL) {
        before.sa_handler(sig);
        return;
    }
    // The default action ends the process by this signal once the handler returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
}

void OnBus(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    // A page past the end of the object behind a mapping; a machine check or a sent signal is
    // never a cut.
    const bool pastEnd = info != nullptr && info->si_code == BUS_ADRERR;
    const Fault fault = pastEnd ? MeetFault(reinterpret_cast<uintptr_t>(info->si_addr)) : Fault::NotOurs;
    errno = saved;
    if (fault != Fault::Met) PassOn(sig, info, context);
}

bool Install() {
    if (g_installed.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(g_installLock);
    if (g_installed.load()) return true;
    g_pageSize.store(static_cast<size_t>(sysconf(_SC_PAGESIZE)));
    // The handler before ours is read first, so ours never runs without it.
    struct sigaction before {};
    if (sigaction(SIGBUS, nullptr, &before) != 0) return false;
    g_previous = before;
    struct sigaction ours {};
    ours.sa_sigaction = &OnBus;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    struct sigaction replaced {};
    if (sigaction(SIGBUS, &ours, &replaced) != 0) return false;
    // One that went in between the two calls is the one to pass on to.
    if (replaced.sa_handler != before.sa_handler) g_previous = replaced;
    g_installed.store(true, std::memory_order_release);
    return true;
}

// Asynchronous signals held off on this thread while it holds a block's mapping flag: a handler
// of theirs that touched the block would wait on the flag forever.
class AsyncSignalsHeld {
public:
    AsyncSignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        for (const int sync : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP}) sigdelset(&all, sync);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~AsyncSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    AsyncSignalsHeld(const AsyncSignalsHeld&) = delete;
    AsyncSignalsHeld& operator=(const AsyncSignalsHeld&) = delete;

private:
    sigset_t before_;
};

}  // namespace

void SetCutBlockGuard(bool on) { g_enabled.store(on); }

void FindCutBlocks() {
    for (int slot = 0; slot < kSlots; ++slot) {
        if (g_slots[slot].state.load() != kWatched || g_slots[slot].cut.load()) continue;
        detail::CutBlockOwner* owner = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_ownerLock);
            OwnerEntry& entry = g_owners[slot];
            if (entry.owner == nullptr || entry.pinned) continue;
            entry.pinned = true;
            owner = entry.owner;
        }
        if (owner->LooksCut() && !g_slots[slot].cut.exchange(true)) g_cutEvents.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(g_ownerLock);
            g_owners[slot].pinned = false;
        }
        OwnerChanged().notify_all();
    }
}

void FindCutBlocksWhenDue() {
    if (!g_installed.load(std::memory_order_relaxed)) return;
    const int64_t now = NowNs();
    int64_t due = g_nextSweep.load();
    // One caller sweeps; the others go on.
    if (now < due ||
        !g_nextSweep.compare_exchange_strong(due, now + std::chrono::duration_cast<std::chrono::nanoseconds>(kSweep).count()))
        return;
    FindCutBlocks();
}

void RemakeCutBlocks() {
    FindCutBlocksWhenDue();
    const int64_t now = NowNs();
    const uint32_t events = g_cutEvents.load();
    const int64_t due = g_nextWalk.load();
    if (events == g_walkedEvents.load() && (due == kNever || now < due)) return;
    // Stored first: a cut met during the walk makes the next call walk again.
    g_walkedEvents.store(events);
    int64_t next = kNever;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!g_slots[slot].cut.load()) continue;
        detail::RemakeWatched(slot);
        std::lock_guard<std::mutex> lock(g_ownerLock);
        if (g_slots[slot].cut.load() && g_owners[slot].owner != nullptr && g_owners[slot].nextTry < next) {
            next = g_owners[slot].nextTry;
        }
    }
    g_nextWalk.store(next);
}

namespace detail {

int WatchBlock(void* start, size_t length, int prot, CutBlockOwner* owner) {
    if (!g_enabled.load() || start == nullptr || length == 0 || !Install()) return -1;
    const size_t page = g_pageSize.load();
    const uintptr_t from = reinterpret_cast<uintptr_t>(start);
    const uintptr_t end = from + (length + page - 1) / page * page;
    {
        std::lock_guard<std::mutex> lock(g_ownerLock);
        for (int i = 0; i < kSlots; ++i) {
            Slot& slot = g_slots[i];
            int expected = kFree;
            if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
            slot.start.store(from);
            slot.end.store(end);
            slot.zeroFrom.store(end);
            slot.prot.store(prot);
            slot.cut.store(false);
            g_owners[i] = OwnerEntry{owner, false, 0};
            slot.state.store(kWatched, std::memory_order_release);
            return i;
        }
    }
    ReportNamedObjectNotice("cut-guard:full", "more than " + std::to_string(kSlots) +
                                                  " named blocks are mapped: one cut by another program while mapped ends "
                                                  "this program");
    return -1;
}

void UnwatchBlock(int slot) {
    if (!Valid(slot)) return;
    std::unique_lock<std::mutex> lock(g_ownerLock);
    OwnerChanged().wait(lock, [&] { return !g_owners[slot].pinned; });
    g_owners[slot] = OwnerEntry{};
    Slot& watched = g_slots[slot];
    watched.state.store(kLeaving);
    while (watched.users.load() != 0) sched_yield();
    watched.cut.store(false);
    watched.state.store(kFree, std::memory_order_release);
}

bool BlockCut(int slot) { return Valid(slot) && g_slots[slot].cut.load(std::memory_order_acquire); }

bool RemakeWatched(int slot) {
    if (!BlockCut(slot)) return false;
    CutBlockOwner* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_ownerLock);
        OwnerEntry& entry = g_owners[slot];
        if (entry.owner == nullptr || entry.pinned || NowNs() < entry.nextTry) return false;
        entry.pinned = true;
        owner = entry.owner;
    }
    const bool remade = owner->RemakeCut();
    {
        std::lock_guard<std::mutex> lock(g_ownerLock);
        OwnerEntry& entry = g_owners[slot];
        entry.pinned = false;
        if (!remade) entry.nextTry = NowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kRetry).count();
    }
    OwnerChanged().notify_all();
    return remade;
}

bool ZeroCutPages(int slot, size_t offset) {
    if (!Valid(slot)) return false;
    Slot& watched = g_slots[slot];
    const uintptr_t at = watched.start.load() + offset;
    if (at >= watched.end.load()) return false;
    AsyncSignalsHeld held;
    TakeMapping(watched);
    // Pages already zero cannot be what failed the copy.
    const bool zeroed = PageOf(at) < watched.zeroFrom.load() && ZeroFrom(watched, PageOf(at));
    GiveMapping(watched);
    return zeroed;
}

size_t ZeroPagesFrom(int slot) {
    if (!Valid(slot)) return 0;
    const Slot& watched = g_slots[slot];
    return static_cast<size_t>(watched.zeroFrom.load() - watched.start.load());
}

bool MapOverBlock(int slot, int fd, size_t length) {
    if (!Valid(slot)) return false;
    Slot& watched = g_slots[slot];
    int expected = kWatched;
    if (!watched.state.compare_exchange_strong(expected, kSwapping)) return false;
    while (watched.users.load() != 0) sched_yield();
    bool mapped = false;
    {
        AsyncSignalsHeld held;
        TakeMapping(watched);
        const uintptr_t start = watched.start.load();
        void* at = reinterpret_cast<void*>(start);
        mapped = mmap(at, length, watched.prot.load(), MAP_SHARED | MAP_FIXED, fd, 0) == at;
        if (mapped) {
            watched.zeroFrom.store(watched.end.load());
            watched.cut.store(false);
        } else {
            // A failed fixed mapping may have taken the old pages with it: zero pages keep every
            // pointer into the block usable, and the block stays cut.
            watched.zeroFrom.store(watched.end.load());
            ZeroFrom(watched, start);
        }
        GiveMapping(watched);
    }
    watched.state.store(kWatched, std::memory_order_release);
    return mapped;
}

}  // namespace detail
}  // namespace plat
