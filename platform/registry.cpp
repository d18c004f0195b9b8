#include "platform/registry.h"

#include <map>
#include <mutex>
#include <variant>

namespace plat {

// Memory-only first cut; the SQLite store follows.
struct RegistryStore::Impl {
    std::mutex m;
    std::string path;
    std::map<std::pair<std::string, std::string>, std::variant<uint32_t, std::string>> values;
};

RegistryStore::RegistryStore(std::string dbPath) : impl_(std::make_unique<Impl>()) {
    impl_->path = std::move(dbPath);
}
RegistryStore::~RegistryStore() = default;

bool RegistryStore::GetDword(const std::string& key, const std::string& name, uint32_t& out) {
    std::lock_guard<std::mutex> lock(impl_->m);
    auto it = impl_->values.find({key, name});
    if (it == impl_->values.end() || !std::holds_alternative<uint32_t>(it->second)) return false;
    out = std::get<uint32_t>(it->second);
    return true;
}
bool RegistryStore::GetString(const std::string& key, const std::string& name, std::string& out) {
    std::lock_guard<std::mutex> lock(impl_->m);
    auto it = impl_->values.find({key, name});
    if (it == impl_->values.end() || !std::holds_alternative<std::string>(it->second)) return false;
    out = std::get<std::string>(it->second);
    return true;
}
void RegistryStore::SetDword(const std::string& key, const std::string& name, uint32_t value) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->values[{key, name}] = value;
}
void RegistryStore::SetString(const std::string& key, const std::string& name, const std::string& value) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->values[{key, name}] = value;
}
void RegistryStore::DeleteValue(const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(impl_->m);
    impl_->values.erase({key, name});
}
bool RegistryStore::Flush() { return true; }
std::string RegistryStore::LastError() const { return std::string(); }
std::string RegistryStore::Path() const { return impl_->path; }
void RegistryStore::SetFlushDelayMs(uint32_t) {}

RegistryStore& Registry() {
    static RegistryStore store;
    return store;
}

}  // namespace plat
