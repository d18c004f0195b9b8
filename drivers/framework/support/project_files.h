#pragma once
// The project folder and the side files drivers keep in it ("%s\SCAN\CMD_%04d.TXT",
// "%s\scan\comm%03d.ini" ...), mapped to this file system: the panel path lies under the base
// folder, and the file is looked up without regard to letter case, so "SCAN" and "scan" reach
// one folder (a file that does not exist yet is placed under the existing folders' spelling).
//
// The folder is worked out once per loaded library and kept: every port of the plug-in asks for
// it, possibly from several port threads at once, and none of them rewrites it.
#include <string>

namespace drv {

enum class ProjectFolderRule {
    StorageRoots,             // the first storage root holding "\Drovanique\Project"
    Registry,                 // "Work Project"\"Directory", default "\Flash Disk\Drovanique\Project"
    RegistryProbedTwoLevel,   // default "\NandFlash\..." when "\NandFlash" exists, else "\Flash Disk\..."
    RegistryProbedThreeLevel, // default "\Drovanique\Project" when it exists, else the two-level rule
};

// The project folder in the panel's form (UTF-8), for example "\NandFlash\Drovanique\Project".
const std::string& ProjectFolder(ProjectFolderRule rule = ProjectFolderRule::StorageRoots);

// The host path of a file below the project folder. relativeFormat is printf-style and names the
// part after the folder, for example ProjectFilePath("SCAN\\comm%03d.ini", port->portNumber).
std::string ProjectFilePath(const char* relativeFormat, ...) __attribute__((format(printf, 1, 2)));
std::string ProjectFilePathFor(ProjectFolderRule rule, const char* relativeFormat, ...)
    __attribute__((format(printf, 2, 3)));

// The host path of a panel path ("\NandFlash\Drovanique\Project\SCAN\x.txt"), letter case ignored.
std::string HostFilePath(const std::string& panelPath);

// The panel path of a file below the project folder, as failure texts name it to the operator
// and to the program that writes the file ("\Drovanique\Project\SCAN\comm007.ini"); open it
// through HostFilePath.
std::string ProjectPanelPathFor(ProjectFolderRule rule, const char* relativeFormat, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace drv
