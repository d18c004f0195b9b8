#pragma once
// Where the engine finds the project and writes its log, as panel paths ('\' separators, under the
// storage root); plat::HostPath maps them onto this file system.
#include <string>

// The first storage root under which "\Drovanique\Project" exists ("" when none).
std::string EngineStorageRoot();
// Storage root + "\Drovanique\Project".
std::string EngineProjectFolder();
// The catalogue folder: the "DirData" value under "Software\Halvoren\Project\<project>", by
// default storage root + "\CATDATA".
std::string EngineCatDataFolder(const std::string& project);
// The host path of a project file, found without regard to letter case; for a file that does not
// exist the existing part is resolved and the rest kept as written.
std::string ProjectFileHostPath(const std::string& panelPath);
