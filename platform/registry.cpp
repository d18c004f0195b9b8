/*
 * Serves named settings from an in-memory map and persists changes to an SQLite file in batches. A
 * read that misses the map queries the file and remembers the answer, absence included; a write or
 * delete replaces the map entry, marks it dirty and, until the store is closed, leaves the saving
 * to a background thread. That thread also polls the file's data version and drops clean entries
 * after another connection has committed. Separate mutexes guard the map, the database handle and
 * the thread's flags. Failure texts are queued under the map's lock and handed out after the locks
 * are released.
 */
#include "platform/registry.h"

#include "platform/ascii.h"
#include "platform/diagnostics.h"
#include "platform/env.h"
#include "platform/paths.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kTypeString = 1;  // value types as the panel's registry numbers them
constexpr int kTypeDword = 4;
// Longest sleep of the writer loop, and so roughly how long a clean cached value can lag behind
// another connection's commit.
constexpr auto kVersionCheckInterval = std::chrono::milliseconds(250);

// "Software\\Halvoren\\X" and "software\\halvoren\\x\\" name one key: separators folded, no
// leading or trailing one, ASCII letters compared without case (as the panel's registry does).
std::string DisplayKey(const std::string& key) {
    std::string out;
    for (char c : key) {
        // Both slashes count as separators: "/A//B/" drops the leading one, folds the double one
        // and loses the trailing one below, giving "A\B".
        if (c == '/') c = '\\';
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// Gives the form used for lookup ids only; the caller's spelling is kept beside it in Entry and in
// the key and name columns.
std::string Folded(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = plat::AsciiLower(c);
    return out;
}

// One cached value. kMissing has two uses: in a clean entry it records that the store has no such
// value, in a dirty one it is a deletion still to be written.
struct Entry {
    enum Kind { kMissing, kDword, kText } kind = kMissing;
    uint32_t dword = 0;
    std::string text;
    std::string key;   // display spelling
    std::string name;  // display spelling
    bool dirty = false;
    uint64_t version = 0;  // bumped on every change, so a flush only clears what it wrote
};

}  // namespace

// WriterLoop takes cacheMutex while holding threadMutex, so code that holds cacheMutex must not go
// on to take threadMutex.
struct RegistryStore::Impl {
    // The default path is taken here, in the caller's thread, never later by the writer thread.
    explicit Impl(std::string p) : path(p.empty() ? StateDir() + "/registry.db" : std::move(p)) {}
    // The writer thread uses this object, so it has to be joined before the members go; destroying
    // a joinable std::thread would also terminate the program.
    ~Impl() { Shutdown(); }

    // ---- cache (cacheMutex) ----
    std::mutex cacheMutex;
    std::unordered_map<std::string, Entry> cache;  // folded key + '\n' + folded name
    uint64_t epoch = 0;        // bumped when clean entries are dropped
    uint64_t nextVersion = 1;
    // True from the first unsaved change until a flush leaves no dirty entry. It lets a flush with
    // nothing to do return without touching the file.
    bool hasDirty = false;
    // Start of the flush delay: set when hasDirty turns true and moved forward after the writer's
    // failed attempt, which spaces out the retries.
    SteadyClock::time_point oldestDirty{};
    std::string lastError;
    // Keeps a failure that repeats on each retry from being reported each time; a different text
    // in between makes it reportable again.
    std::string lastReported;
    std::vector<std::string> pendingReports;

    // ---- store (dbMutex, always taken before cacheMutex) ----
    std::mutex dbMutex;
    std::string path;
    // kClosed lets EnsureOpen try again, so a store can be reopened after Shutdown. kBroken is
    // final for this object: no later call opens the file again.
    enum class State { kClosed, kOpen, kReadOnly, kBroken } state = State::kClosed;
    sqlite3* db = nullptr;
    sqlite3_stmt* selectStmt = nullptr;
    sqlite3_stmt* upsertStmt = nullptr;
    sqlite3_stmt* deleteStmt = nullptr;
    sqlite3_stmt* versionStmt = nullptr;
    // SQLite changes this number for commits by other connections, not for our own, so our flushes
    // do not empty the cache. Values compare only within one connection, hence the fresh read
    // after each open.
    int64_t dataVersion = -1;

    // ---- background writer ----
    std::mutex threadMutex;
    std::condition_variable wake;
    std::thread writer;
    bool stop = false;
    bool kick = false;      // a first change is waiting: recompute the flush deadline
    bool shutDown = false;  // after Shutdown every write is persisted at once
    std::chrono::milliseconds flushDelay{1000};

    // The key "Software/A" with the name "Speed" gives "software\a", a line break, then "speed".
    // Lookup and FlushPending split the id at the first line break, so a key must not contain one.
    static std::string CacheKey(const std::string& key, const std::string& name) {
        return Folded(DisplayKey(key)) + '\n' + Folded(name);
    }

    // Failures are queued here and handed to the diagnostic sink by EmitReports once no lock is
    // held, so a sink that itself reads settings cannot deadlock.
    void Report(const std::string& text) {
        // Takes cacheMutex itself: callers may hold dbMutex but not cacheMutex.
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (lastError.empty()) lastError = text;
        if (lastReported != text) {
            lastReported = text;
            pendingReports.push_back(text);
        }
    }

    void EmitReports() {
        std::vector<std::string> texts;
        {
            std::lock_guard<std::mutex> lock(cacheMutex);
            if (pendingReports.empty()) return;
            // Swapping the list out under the lock means that two threads emitting at once cannot
            // hand out the same queued text twice.
            texts.swap(pendingReports);
        }
        for (const std::string& t : texts) ReportPlatformError(t);
    }

    // ---- store access, dbMutex held ----

    void CloseDb() {
        // Finalizing a null statement does nothing, so this also cleans up after an open that
        // failed halfway. Setting the state is left to the caller.
        for (sqlite3_stmt** s : {&selectStmt, &upsertStmt, &deleteStmt, &versionStmt}) {
            sqlite3_finalize(*s);
            *s = nullptr;
        }
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    bool IsDamage(int rc) {
        // Extended result codes are switched on, and their low byte is the primary code:
        // SQLITE_CORRUPT_INDEX is 779, and 779 & 0xFF is 11, SQLITE_CORRUPT.
        rc &= 0xFF;
        return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
    }

    void MarkBroken(const std::string& why) {
        CloseDb();
        state = State::kBroken;
        Report("settings store " + path + " is damaged (" + why +
               "); settings keep their defaults and changes stay in memory; the file is left as it is");
    }

    bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // Reads state, so it must be set before the call. A read-only store gets no upsert or delete
    // statement; they stay null, and FlushPending turns back before using them unless the state is
    // kOpen.
    bool Prepare() {
        const char* selectSql = "SELECT type, value FROM reg_values WHERE key_id = ?1 AND name_id = ?2";
        // Conflicts are found on the folded ids, and the update also replaces key and name, so the
        // stored display spelling is that of the latest write.
        const char* upsertSql =
            "INSERT INTO reg_values(key_id, name_id, key, name, type, value) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
            "ON CONFLICT(key_id, name_id) DO UPDATE SET key = ?3, name = ?4, type = ?5, value = ?6";
        const char* deleteSql = "DELETE FROM reg_values WHERE key_id = ?1 AND name_id = ?2";
        return sqlite3_prepare_v2(db, selectSql, -1, &selectStmt, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &versionStmt, nullptr) == SQLITE_OK &&
               (state == State::kReadOnly ||
                (sqlite3_prepare_v2(db, upsertSql, -1, &upsertStmt, nullptr) == SQLITE_OK &&
                 sqlite3_prepare_v2(db, deleteSql, -1, &deleteStmt, nullptr) == SQLITE_OK));
    }

    bool OpenWith(int flags) {
        // SQLite may hand back a handle even when opening fails, so the caller has to run CloseDb
        // after a false result too.
        if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) return false;
        sqlite3_extended_result_codes(db, 1);
        // A lock held by another process makes a statement wait up to two seconds before it fails.
        // dbMutex stays held during that wait, so cache misses and flushes queue behind it.
        sqlite3_busy_timeout(db, 2000);
        return true;
    }

    // Opens the store on first use. false when it cannot serve reads.
    bool EnsureOpen() {
        if (state == State::kOpen || state == State::kReadOnly) return true;
        if (state == State::kBroken) return false;
        const std::string dir = FolderPart(path);
        if (!dir.empty() && !MakeFolders(dir, 0700)) {
            state = State::kBroken;
            Report("cannot create the settings folder " + dir +
                   "; settings keep their defaults and changes stay in memory");
            return false;
        }
        const char* schema =
            "CREATE TABLE IF NOT EXISTS reg_values("
            " key_id TEXT NOT NULL, name_id TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL,"
            " type INTEGER NOT NULL, value, PRIMARY KEY(key_id, name_id)) WITHOUT ROWID";
        // SQLite's own connection mutex is left out because dbMutex already serializes every use
        // of the handle.
        if (OpenWith(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX)) {
            // journal_mode is the first statement that reads the file: a damaged one fails here.
            sqlite3_stmt* wal = nullptr;
            int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &wal, nullptr);
            if (rc == SQLITE_OK) {
                rc = sqlite3_step(wal);
                if (rc == SQLITE_ROW) rc = SQLITE_OK;
            }
            sqlite3_finalize(wal);
            // With WAL, NORMAL skips the sync at each commit: a power failure may lose the latest
            // commits but leaves the file consistent.
            if (rc == SQLITE_OK && Exec("PRAGMA synchronous=NORMAL") && Exec(schema)) {
                state = State::kOpen;
                if (Prepare()) {
                    dataVersion = ReadVersion();
                    return true;
                }
                rc = sqlite3_errcode(db);
            } else if (rc == SQLITE_OK) {
                rc = sqlite3_errcode(db);
            }
            // Damage ends the attempt here. Other failures, such as a missing write permission, go
            // on to the read-only open below.
            if (IsDamage(rc)) {
                MarkBroken(sqlite3_errstr(rc));
                return false;
            }
            CloseDb();
        } else {
            CloseDb();
        }
        // Not writable (a read-only file or folder): still serve what is stored.
        if (OpenWith(SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) {
            state = State::kReadOnly;
            sqlite3_stmt* probe = nullptr;
            // Opening alone does not read the file, and the table cannot be created here. Counting
            // the rows forces a real read and proves that reg_values exists.
            int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM reg_values", -1, &probe, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_step(probe) == SQLITE_ROW ? SQLITE_OK : sqlite3_errcode(db);
            sqlite3_finalize(probe);
            if (rc == SQLITE_OK && Prepare()) {
                dataVersion = ReadVersion();
                Report("settings store " + path + " is not writable; changes stay in memory");
                return true;
            }
            if (IsDamage(rc)) {
                MarkBroken(sqlite3_errstr(rc));
                return false;
            }
        }
        // The message belongs to the handle, so it is copied before CloseDb gives the handle up.
        const std::string why = db ? sqlite3_errmsg(db) : "cannot open";
        CloseDb();
        state = State::kBroken;
        Report("cannot open the settings store " + path + " (" + why +
               "); settings keep their defaults and changes stay in memory");
        return false;
    }

    // Reads one value from the store. false on a missing value or a failure.
    bool Query(const std::string& keyId, const std::string& nameId, Entry& out) {
        if (!EnsureOpen()) return false;
        sqlite3_reset(selectStmt);
        sqlite3_bind_text(selectStmt, 1, keyId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(selectStmt, 2, nameId.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(selectStmt);
        bool found = false;
        if (rc == SQLITE_ROW) {
            // A row with any other type number leaves found false and reads as a missing value.
            const int type = sqlite3_column_int(selectStmt, 0);
            if (type == kTypeDword) {
                out.kind = Entry::kDword;
                // DWORDs are bound as 64-bit integers, so 4294967295 is stored as that positive
                // number and comes back whole.
                out.dword = static_cast<uint32_t>(sqlite3_column_int64(selectStmt, 1));
                found = true;
            } else if (type == kTypeString) {
                out.kind = Entry::kText;
                // column_text goes first because it may convert the value, and column_bytes then
                // counts the bytes of that text. An SQL NULL becomes an empty string.
                const unsigned char* t = sqlite3_column_text(selectStmt, 1);
                const int n = sqlite3_column_bytes(selectStmt, 1);
                out.text.assign(t ? reinterpret_cast<const char*>(t) : "", t ? static_cast<size_t>(n) : 0);
                found = true;
            }
        } else if (rc != SQLITE_DONE) {
            if (IsDamage(rc)) {
                MarkBroken(sqlite3_errstr(rc));
            } else {
                Report("settings store " + path + ": read failed (" + sqlite3_errstr(rc) + ")");
            }
        }
        // Ends the read transaction, which would otherwise stay open between calls. After
        // MarkBroken the pointer is null and the reset does nothing.
        sqlite3_reset(selectStmt);
        return found;
    }

    int64_t ReadVersion() {
        sqlite3_reset(versionStmt);
        // -1 stands for a failed read; CheckVersion ignores it and keeps the cache.
        int64_t v = -1;
        if (sqlite3_step(versionStmt) == SQLITE_ROW) v = sqlite3_column_int64(versionStmt, 0);
        sqlite3_reset(versionStmt);
        return v;
    }

    // Drops clean cached values when another connection committed since the last look.
    void CheckVersion() {
        std::lock_guard<std::mutex> dbLock(dbMutex);
        if (state != State::kOpen && state != State::kReadOnly) return;
        const int64_t v = ReadVersion();
        if (v < 0 || v == dataVersion) return;
        dataVersion = v;
        std::lock_guard<std::mutex> lock(cacheMutex);
        for (auto it = cache.begin(); it != cache.end();) {
            // Dirty entries hold changes of this program that are not stored yet. Dropping them
            // would lose the writes, so they stay and later overwrite what the other connection
            // stored.
            if (it->second.dirty) {
                ++it;
            } else {
                it = cache.erase(it);
            }
        }
        ++epoch;
    }

    // Copies the dirty entries under cacheMutex, writes them with only dbMutex held, then clears
    // their flags. Reads served from memory therefore do not wait for the disk, and since dbMutex
    // is held throughout, an older batch cannot land after a newer one.
    bool FlushPending() {
        std::lock_guard<std::mutex> dbLock(dbMutex);
        struct Pending {
            std::string id;
            Entry entry;
        };
        std::vector<Pending> batch;
        {
            std::lock_guard<std::mutex> lock(cacheMutex);
            if (!hasDirty) return true;
            for (const auto& [id, e] : cache) {
                if (e.dirty) batch.push_back({id, e});
            }
        }
        // A read-only or broken store takes nothing: the entries stay dirty and go on serving
        // reads from memory.
        if (!EnsureOpen() || state != State::kOpen) return false;
        // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here
        // and not halfway through the batch.
        bool ok = Exec("BEGIN IMMEDIATE");
        for (const Pending& p : batch) {
            if (!ok) break;
            const size_t cut = p.id.find('\n');
            const std::string keyId = p.id.substr(0, cut);
            const std::string nameId = p.id.substr(cut + 1);
            // A dirty kMissing entry is a deletion. Deleting a row that does not exist also ends
            // in SQLITE_DONE, so it counts as done.
            sqlite3_stmt* s = p.entry.kind == Entry::kMissing ? deleteStmt : upsertStmt;
            sqlite3_reset(s);
            sqlite3_bind_text(s, 1, keyId.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, nameId.c_str(), -1, SQLITE_TRANSIENT);
            if (p.entry.kind != Entry::kMissing) {
                sqlite3_bind_text(s, 3, p.entry.key.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 4, p.entry.name.c_str(), -1, SQLITE_TRANSIENT);
                if (p.entry.kind == Entry::kDword) {
                    sqlite3_bind_int(s, 5, kTypeDword);
                    sqlite3_bind_int64(s, 6, p.entry.dword);
                } else {
                    sqlite3_bind_int(s, 5, kTypeString);
                    sqlite3_bind_text(s, 6, p.entry.text.data(), static_cast<int>(p.entry.text.size()),
                                      SQLITE_TRANSIENT);
                }
            }
            ok = sqlite3_step(s) == SQLITE_DONE;
            sqlite3_reset(s);
        }
        if (ok) ok = Exec("COMMIT");
        if (!ok) {
            // Read before ROLLBACK, which would replace the handle's error code. If BEGIN itself
            // failed, the ROLLBACK fails too and its result is ignored.
            const int rc = sqlite3_extended_errcode(db);
            Exec("ROLLBACK");
            if (IsDamage(rc)) {
                MarkBroken(sqlite3_errstr(rc));
            } else {
                Report("settings store " + path + ": write failed (" + sqlite3_errstr(rc) +
                       "); will try again");
            }
            return false;
        }
        std::lock_guard<std::mutex> lock(cacheMutex);
        bool still = false;
        for (const Pending& p : batch) {
            auto it = cache.find(p.id);
            // If an entry was copied as version 7 and set again during the transaction, it is now
            // version 8: the flag stays and the next flush writes the new value.
            if (it != cache.end() && it->second.version == p.entry.version) it->second.dirty = false;
        }
        // The whole map is scanned because values first stored during the transaction are not in
        // the batch.
        for (const auto& [id, e] : cache) still = still || e.dirty;
        hasDirty = still;
        return true;
    }

    // Holds threadMutex except while it works, and each pass checks the data version, then flushes
    // if the oldest change has waited long enough. It leaves without a last flush; Shutdown does
    // that after the join.
    void WriterLoop() {
        std::unique_lock<std::mutex> lock(threadMutex);
        while (!stop) {
            auto deadline = SteadyClock::now() + kVersionCheckInterval;
            bool dirty;
            SteadyClock::time_point oldest;
            {
                std::lock_guard<std::mutex> c(cacheMutex);
                dirty = hasDirty;
                oldest = oldestDirty;
            }
            // With a 1000 ms delay and a change 900 ms old, the plain poll would end at 1150 ms,
            // so the wait is cut to end at 1000 ms.
            if (dirty && oldest + flushDelay < deadline) deadline = oldest + flushDelay;
            wake.wait_until(lock, deadline, [this] { return stop || kick; });
            if (stop) break;
            // The sleep was timed before the change existed. Going round again computes a new
            // deadline, which matters when the flush delay is shorter than the poll interval.
            if (kick) {
                kick = false;
                continue;
            }
            // Released so that Store and Shutdown need not wait for the disk, and so that a report
            // sink that writes a setting can take threadMutex.
            lock.unlock();
            CheckVersion();
            {
                std::lock_guard<std::mutex> c(cacheMutex);
                // Read again because the wait may have seen a first change arrive or an explicit
                // Flush clear everything.
                dirty = hasDirty;
                oldest = oldestDirty;
            }
            if (dirty && SteadyClock::now() >= oldest + flushDelay && !FlushPending()) {
                // The store refused (busy, read-only, damaged): try again a delay later.
                std::lock_guard<std::mutex> c(cacheMutex);
                oldestDirty = SteadyClock::now();
            }
            EmitReports();
            // The loop condition is tested under the lock, so a stop requested during the unlocked
            // work is seen before the next sleep.
            lock.lock();
        }
    }

    void StartWriter() {
        std::lock_guard<std::mutex> lock(threadMutex);
        // May be called on every cache miss: a running writer is left alone, and after Shutdown no
        // new one starts.
        if (writer.joinable() || stop || shutDown) return;
        writer = std::thread([this] { WriterLoop(); });
    }

    // Runs a second time when the destructor follows Close(): it then finds no thread to join,
    // flushes what is still dirty and closes a file that a later read had reopened.
    void Shutdown() {
        {
            std::lock_guard<std::mutex> lock(threadMutex);
            stop = true;
            shutDown = true;
        }
        wake.notify_all();
        // Joined without holding threadMutex, which the loop needs in order to finish.
        if (writer.joinable()) writer.join();
        FlushPending();
        {
            std::lock_guard<std::mutex> dbLock(dbMutex);
            CloseDb();
            if (state != State::kBroken) state = State::kClosed;
        }
        EmitReports();
    }

    bool ShutDownAlready() {
        std::lock_guard<std::mutex> lock(threadMutex);
        return shutDown;
    }

    // Finds the value in memory, else reads it through from the store (and remembers the answer,
    // a missing one included, until another connection changes the store).
    Entry Lookup(const std::string& key, const std::string& name) {
        const std::string id = CacheKey(key, name);
        uint64_t seenEpoch;
        {
            std::lock_guard<std::mutex> lock(cacheMutex);
            auto it = cache.find(id);
            if (it != cache.end()) return it->second;
            // If CheckVersion drops entries between this look and the query, the epochs differ and
            // the answer is returned without being cached, so the next call asks the store again.
            seenEpoch = epoch;
        }
        StartWriter();  // it also watches for other processes' changes
        std::lock_guard<std::mutex> dbLock(dbMutex);
        Entry e;
        const size_t cut = id.find('\n');
        // When this returns false, e keeps kMissing, which is then the answer.
        Query(id.substr(0, cut), id.substr(cut + 1), e);
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache.find(id);
        if (it != cache.end()) return it->second;  // set meanwhile
        if (epoch == seenEpoch) cache.emplace(id, e);
        return e;
    }

    void Store(const std::string& key, const std::string& name, Entry e) {
        const std::string id = CacheKey(key, name);
        e.key = DisplayKey(key);
        e.name = name;
        e.dirty = true;
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(cacheMutex);
            e.version = nextVersion++;
            // Only the first change of a batch sets the clock and wakes the writer; later ones are
            // covered by the same deadline.
            if (!hasDirty) {
                hasDirty = true;
                first = true;
                oldestDirty = SteadyClock::now();
            }
            // Replaces an entry that may itself be unsaved, so several writes to one value between
            // flushes cost a single row write.
            cache[id] = std::move(e);
        }
        if (ShutDownAlready()) {
            FlushPending();
            EmitReports();
        } else if (first) {
            StartWriter();
            {
                std::lock_guard<std::mutex> lock(threadMutex);
                // Set under threadMutex so that the wake-up cannot slip between the writer's test
                // of the flag and its going to sleep.
                kick = true;
            }
            wake.notify_all();
        }
    }
};

RegistryStore::RegistryStore(std::string dbPath) : impl_(std::make_unique<Impl>(std::move(dbPath))) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
RegistryStore::~RegistryStore() = default;

bool RegistryStore::GetDword(const std::string& key, const std::string& name, uint32_t& out) {
    const Entry e = impl_->Lookup(key, name);
    impl_->EmitReports();
    // On false, out is left untouched, so a caller can preset its default.
    if (e.kind != Entry::kDword) return false;
    out = e.dword;
    return true;
}

bool RegistryStore::GetString(const std::string& key, const std::string& name, std::string& out) {
    const Entry e = impl_->Lookup(key, name);
    impl_->EmitReports();
    if (e.kind != Entry::kText) return false;
    out = e.text;
    return true;
}

void RegistryStore::SetDword(const std::string& key, const std::string& name, uint32_t value) {
    Entry e;
    e.kind = Entry::kDword;
    e.dword = value;
    impl_->Store(key, name, std::move(e));
}

void RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& value) {
    Entry e;
    e.kind = Entry::kText;
    e.text = value;
    impl_->Store(key, name, std::move(e));
}

void RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
    // An empty Entry is kMissing. It stays in the map, so reads report the value as gone even
    // before the row is deleted.
    impl_->Store(key, name, Entry{});
}

bool RegistryStore::Flush() {
    const bool ok = impl_->FlushPending();
    impl_->EmitReports();
    return ok;
}

void RegistryStore::Close() { impl_->Shutdown(); }

std::string RegistryStore::LastError() const {
    std::lock_guard<std::mutex> lock(impl_->cacheMutex);
    return impl_->lastError;
}

std::string RegistryStore::Path() const {
    std::lock_guard<std::mutex> lock(impl_->dbMutex);
    return impl_->path;
}

void RegistryStore::SetFlushDelayMs(uint32_t ms) {
    // The writer is not woken: it picks up the new delay at its next pass, within one poll
    // interval if it is sleeping.
    std::lock_guard<std::mutex> lock(impl_->threadMutex);
    impl_->flushDelay = std::chrono::milliseconds(ms);
}

namespace {

// The process store lives in static storage, so its destructor persists what is pending and stops
// the writer thread when the program ends, or when a plug-in holding its own copy is unloaded
// (nothing is left on the heap behind it).
std::atomic<RegistryStore*> processStore{nullptr};

// The pointer is published after the store is built and withdrawn before the store member is
// destroyed, so Registry() calls made during the store's last flush, for example by a report sink,
// get the late store.
struct ProcessStoreOwner {
    ProcessStoreOwner() { processStore.store(&store); }
    ~ProcessStoreOwner() { processStore.store(nullptr); }
    RegistryStore store;
};

}  // namespace

RegistryStore& Registry() {
    static ProcessStoreOwner owner;
    if (RegistryStore* s = processStore.load()) return *s;
    // Reached only from destructors that run after the store was torn down at exit: a store
    // without a writer thread, so every write is persisted at once.
    static RegistryStore* late = [] {
        // Never deleted, so it outlives every static destructor that might still use it.
        auto* r = new RegistryStore();
        r->Close();
        return r;
    }();
    return *late;
}

}  // namespace plat
