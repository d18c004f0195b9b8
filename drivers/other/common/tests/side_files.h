#pragma once
// Test support of the drivers that keep side files under the project folder: a base folder of the
// test's own with the project's SCAN folder below it, emptied before each case so no case sees the
// files an earlier one left. Header only:
//
//   const auto* const kScan = other::test::AddScanFolder("fire-eye", {"Flash Disk", "Drovanique", "Project"});
//   other::test::EmptyScanFolder(kScan->Scan());
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace other::test {

class ScanFolder : public testing::Environment {
public:
    ScanFolder(const std::string& name, std::initializer_list<const char*> project)
        : base_(std::filesystem::temp_directory_path() / ("vl-" + name + "-" + std::to_string(getpid()))) {
        scan_ = base_;
        for (const char* part : project) scan_ /= part;
        scan_ /= "SCAN";
    }
    const std::filesystem::path& Scan() const { return scan_; }
    void SetUp() override {
        std::filesystem::create_directories(scan_);
        setenv("VANTORELISK_BASE", base_.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }

private:
    std::filesystem::path base_;
    std::filesystem::path scan_;
};

inline const ScanFolder* AddScanFolder(const std::string& name, std::initializer_list<const char*> project) {
    auto* folder = new ScanFolder(name, project);
    testing::AddGlobalTestEnvironment(folder);
    return folder;
}

inline void EmptyScanFolder(const std::filesystem::path& scan) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scan, ec)) std::filesystem::remove(entry.path(), ec);
}

}  // namespace other::test
