#pragma once
// The panel's project folder for a driver test: a temporary base folder (VANTORELISK_BASE) with
// "Flash Disk\Drovanique\Project\SCAN" below it, the folder the settings name when they name
// none. A test file registers it once, before any plug-in asks for the folder:
//   const auto* const kScan = ::testing::AddGlobalTestEnvironment(new cards::test::ScanFolder);
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace cards::test {

class ScanFolder : public ::testing::Environment {
public:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "vl-scan-XXXXXX").string();
        base_ = mkdtemp(templ.data());
        setenv("VANTORELISK_BASE", base_.c_str(), 1);
        std::filesystem::create_directories(Path());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    static std::filesystem::path Path() {
        return std::filesystem::path(base_) / "Flash Disk" / "Drovanique" / "Project" / "SCAN";
    }

private:
    static inline std::string base_;
};

// Writes a file of the SCAN folder, readable by its owner only unless told otherwise.
inline void WriteScanFile(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = (ScanFolder::Path() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

// The file's name as the drivers' texts give it.
inline std::string PanelScanFile(const std::string& name) {
    return "\\Flash Disk\\Drovanique\\Project\\SCAN\\" + name;
}

}  // namespace cards::test
