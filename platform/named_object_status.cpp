/*
 * Turns the outcome of attaching a named object into a notice for the program.
 * ReportNamedObjectStatus filters and words a status, then hands it to ReportNamedObjectNotice,
 * which drops repeated keys and picks the handler or ReportPlatformError. Handler and key set
 * share one mutex; the stop check is a separate atomic, read without it.
 */
#include "platform/named_object_status.h"

#include "platform/diagnostics.h"

#include <atomic>
#include <mutex>
#include <set>

namespace plat {
namespace {

// A function-local static is built at first use, so a notice raised while other files' statics are
// still being initialised finds it ready.
std::mutex& NoticeMutex() {
    static std::mutex m;
    return m;
}
NamedObjectNoticeHandler& NoticeHandler() {
    static NamedObjectNoticeHandler h;
    return h;
}
std::set<std::string>& SaidKeys() {
    static std::set<std::string> keys;
    return keys;
}
std::atomic<NamedObjectStopCheck> g_stopCheck{nullptr};

}  // namespace

bool NamedObjectWorthSaying(const NamedObjectStatus& status) {
    switch (status.problem) {
        case NamedObjectProblem::None: return status.replaced;
        case NamedObjectProblem::Absent:
        case NamedObjectProblem::NoLockFolder: return false;
        default: return true;
    }
}

void ReportNamedObjectStatus(const NamedObjectStatus& status, const std::string& lost) {
    if (!NamedObjectWorthSaying(status)) return;
    std::string text = status.text;
    if (status.problem != NamedObjectProblem::None && !lost.empty()) text += "; " + lost;
    // Neither text nor lost is part of the key: Busy (6) on "a" gives "object:a:6", and a second
    // Busy with other wording stays silent.
    const std::string key = "object:" + status.name + ":" + std::to_string(static_cast<int>(status.problem)) +
                            (status.replaced ? ":replaced" : "");
    ReportNamedObjectNotice(key, text);
}

void SetNamedObjectNoticeHandler(NamedObjectNoticeHandler handler) {
    std::lock_guard<std::mutex> lock(NoticeMutex());
    NoticeHandler() = std::move(handler);
}

void ReportNamedObjectNotice(const std::string& key, const std::string& text) {
    NamedObjectNoticeHandler h;
    {
        std::lock_guard<std::mutex> lock(NoticeMutex());
        if (!SaidKeys().insert(key).second) return;
        // Copied under the lock but called after it, so a handler may itself report a notice or
        // set a new handler without deadlocking on this mutex.
        h = NoticeHandler();
    }
    if (h) {
        h(text);
    } else {
        ReportPlatformError(text);
    }
}

void SetNamedObjectStopCheck(NamedObjectStopCheck check) { g_stopCheck.store(check); }

bool NamedObjectStopRequested() {
    const NamedObjectStopCheck check = g_stopCheck.load();
    return check != nullptr && check();
}

}  // namespace plat
