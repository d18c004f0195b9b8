#include "drivers/cards/common/side_file.h"

#include <cstdarg>
#include <cstdio>

namespace cards {

SideFile ProjectSideFile(drv::ProjectFolderRule rule, const char* relativeFormat, ...) {
    char relative[256];
    va_list args;
    va_start(args, relativeFormat);
    std::vsnprintf(relative, sizeof relative, relativeFormat, args);
    va_end(args);
    SideFile file;
    file.panel = drv::ProjectFolder(rule) + "\\" + relative;
    file.host = drv::HostFilePath(file.panel);
    return file;
}

}  // namespace cards
