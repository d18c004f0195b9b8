#pragma once
// A side file of the project folder: where this system keeps it (host) and the panel path the
// failure texts name, which is how the operator and the program that writes the file know it.
#include <string>

#include "drivers/framework/support/project_files.h"

namespace cards {

struct SideFile {
    std::string panel;  // "\Flash Disk\Drovanique\Project\SCAN\RF_KEY001.ini"
    std::string host;   // the same file on this system, letter case ignored
};

// relativeFormat names the part after the project folder, e.g. "SCAN\\comm%03d.ini".
SideFile ProjectSideFile(drv::ProjectFolderRule rule, const char* relativeFormat, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace cards
