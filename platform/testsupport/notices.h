#pragma once
// The platform's notices of named objects (named_object_status.h), collected for one scope.
#include <mutex>
#include <string>

#include "platform/named_object_status.h"

namespace vltest {

class Notices {
public:
    Notices() {
        plat::SetNamedObjectNoticeHandler([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_ += text + "\n";
        });
    }
    ~Notices() { plat::SetNamedObjectNoticeHandler(nullptr); }
    Notices(const Notices&) = delete;
    Notices& operator=(const Notices&) = delete;
    // Every notice so far, one a line.
    std::string All() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    // How many times part stands in them.
    int Containing(const std::string& part) {
        const std::string all = All();
        int n = 0;
        for (size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
        return n;
    }

private:
    std::mutex mutex_;
    std::string texts_;
};

}  // namespace vltest
