#include "drivers/framework/support/whole_file.h"

#include <cstdio>

namespace drv {

bool WriteFileWhole(const std::string& hostPath, const std::string& contents) {
    const std::string temporary = hostPath + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), hostPath.c_str()) == 0;
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

}  // namespace drv
