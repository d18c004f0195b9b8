#pragma once
// The settings store that stands in for the panel's registry: nested keys written with '\\'
// ("Software\Halvoren\Tarvisk\Tarvisk"), DWORD and string values, key and value names compared
// without regard to letter case. Reads and writes are served from memory; writes reach the SQLite
// store (WAL mode, file "registry.db" in the state folder) in batches about a second later, at
// Flush() and at exit. Values other processes persist are seen: a miss reads through to the
// store, and a change of the store's data version drops the clean cached values.
// A damaged or unwritable store is reported once (plat::ReportPlatformError and LastError());
// the program then runs on defaults and on what it wrote itself in this run.
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class RegistryStore {
public:
    // Opens (lazily, on first use) the store at dbPath, creating its folder (mode 0700). An empty
    // path means StateDir() + "/registry.db", taken now.
    explicit RegistryStore(std::string dbPath = std::string());
    ~RegistryStore();  // flushes and stops the background writer
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // false when the value is missing or has the other type.
    bool GetDword(const std::string& key, const std::string& name, uint32_t& out);
    bool GetString(const std::string& key, const std::string& name, std::string& out);  // UTF-8
    void SetDword(const std::string& key, const std::string& name, uint32_t value);
    void SetString(const std::string& key, const std::string& name, const std::string& value);
    void DeleteValue(const std::string& key, const std::string& name);

    // Writes every pending change now. false when the store could not take them.
    bool Flush();
    // Flushes, stops the background writer and closes the file. The store stays usable: later
    // reads reopen it and later writes are persisted at once.
    void Close();
    // Empty while all is well; the first failure met otherwise.
    std::string LastError() const;
    // The store file in use.
    std::string Path() const;

    // How long a write may wait before the background writer persists it (default 1000 ms).
    void SetFlushDelayMs(uint32_t ms);

    struct Impl;
private:
    std::unique_ptr<Impl> impl_;
};

// The process-wide store (state folder). Flushed at exit.
RegistryStore& Registry();

}  // namespace plat
