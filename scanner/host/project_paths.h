#pragma once
// Project paths as the scanner uses them: panel paths ('\' separators, under the storage root) in
// UTF-8, from the utility library's storage helpers; plat::HostPath maps them onto this file system.
#include <string>

// Storage root + "\Drovanique\Project" (GetProjectFolder).
std::string EngineProjectFolder();
// The catalogue folder of a project (GetCatDataFolder): "DirData" of
// "Software\Halvoren\Project\<project>", by default storage root + "\CATDATA".
std::string EngineCatDataFolder(const std::string& project);
// The host path of a project file, found without regard to letter case; for a file that does not
// exist the existing part is resolved and the rest kept as written.
std::string ProjectFileHostPath(const std::string& panelPath);
