#pragma once
// Test support of the drivers that read the panel's tag tree: a private panel (project folder
// below a temporary base, a private settings store) and the tag values another program would
// leave there. Header only; a test makes one PanelTagTree environment:
//
//   const testing::Environment* const kPanel = testing::AddGlobalTestEnvironment(
//       new other::test::PanelTagTree("ertu", [](const fs::path& scan) { ... write side files ... }));
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/registry.h"

namespace other::test {

// The tag's value under its bucket (for ASCII names the byte sum of the name), written and
// flushed so the plug-in's own copy of the settings store reads it.
inline void SetTag(const std::string& name, const std::string& value) {
    unsigned bucket = 0;
    for (unsigned char c : name) bucket += c;
    plat::Registry().SetString("Software\\Halvoren\\TagShare\\" + std::to_string(bucket % 256) + "\\" + name, "Value",
                               value);
    ASSERT_TRUE(plat::Registry().Flush());
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The project folder the drivers find through the "Work Project" setting's default
// ("\Flash Disk\Drovanique\Project") below a base of the test's own, and a settings store there.
class PanelTagTree : public testing::Environment {
public:
    using Fill = std::function<void(const std::filesystem::path& scanFolder)>;
    PanelTagTree(const std::string& name, Fill fill)
        : base_(std::filesystem::temp_directory_path() / ("vl-" + name + "-" + std::to_string(getpid()))),
          fill_(std::move(fill)) {}
    void SetUp() override {
        const std::filesystem::path scan = base_ / "Flash Disk" / "Drovanique" / "Project" / "SCAN";
        std::filesystem::create_directories(scan);
        setenv("VANTORELISK_BASE", base_.c_str(), 1);
        setenv("VANTORELISK_STATE", (base_ / "state").c_str(), 1);
        fill_(scan);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }

private:
    std::filesystem::path base_;
    Fill fill_;
};

}  // namespace other::test
