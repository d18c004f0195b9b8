#pragma once
// A project folder of its own for the test program of a plug-in that keeps side files: the base
// folder is a fresh temporary folder holding "Flash Disk/Drovanique/Project/SCAN", set before the
// first test (a plug-in works out its project folder once per load) and removed after the last.
//
//   const auto* const kProject = proc::testing::UseProjectBase("vl-kp1000");
//   ... proc::testing::ProjectBase::Scan() / "KP1000007.old"
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace proc::testing {

class ProjectBase : public ::testing::Environment {
public:
    explicit ProjectBase(std::string prefix) : prefix_(std::move(prefix)) {}
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        base_ = mkdtemp(templ.data());
        setenv("VANTORELISK_BASE", base_.c_str(), 1);
        std::filesystem::create_directories(Scan());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    static std::filesystem::path Scan() {
        return std::filesystem::path(base_) / "Flash Disk" / "Drovanique" / "Project" / "SCAN";
    }

private:
    std::string prefix_;
    static inline std::string base_;
};

inline ::testing::Environment* UseProjectBase(const char* prefix) {
    return ::testing::AddGlobalTestEnvironment(new ProjectBase(prefix));
}

}  // namespace proc::testing
