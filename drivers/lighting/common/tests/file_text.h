#pragma once
// The whole contents of a side file a driver wrote (empty when there is none).
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace lighting::test {

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace lighting::test
