// Side files written whole: the new contents replace the old file, and a write that cannot be
// made leaves the old one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "drivers/framework/support/whole_file.h"

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WholeFile, ReplacesTheFileAndLeavesItWhenTheWriteFails) {
    const fs::path dir = fs::temp_directory_path() / ("vl-whole-file-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "kept.ini";
    std::ofstream(file, std::ios::binary) << "old,contents,that,are,longer";
    EXPECT_TRUE(drv::WriteFileWhole(file.string(), "1,2,"));
    EXPECT_EQ(Contents(file), "1,2,");
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    // A folder in the way of the file beside it: nothing can be written, the file stays.
    fs::create_directories(file.string() + ".new");
    EXPECT_FALSE(drv::WriteFileWhole(file.string(), "3,4,"));
    EXPECT_EQ(Contents(file), "1,2,");
    EXPECT_FALSE(drv::WriteFileWhole((dir / "missing" / "x.ini").string(), "5,"));
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
