#pragma once
// Paths as the panel's texts write them, mapped onto this file system.
//  - '\\' in a stored path becomes '/'.
//  - A path starting with '\\' is a panel path ("\NandFlash\Drovanique\Project") and lies under the
//    base folder (VANTORELISK_BASE); a path starting with '/' is already a host path; any other
//    path is relative to the current folder.
//  - Project files are looked up without regard to letter case, component by component, an exact
//    match preferred: "SCAN\Config_000.cfg" finds "scan/config_000.CFG".
#include <string>

namespace plat {

// '\\' -> '/', repeated separators folded, a trailing separator dropped (except the root).
std::string NormalizeSeparators(const std::string& text);

// Joins two parts with exactly one '/'. An empty part gives the other unchanged.
std::string JoinPath(const std::string& a, const std::string& b);

// The host path of a stored or panel path (see above), before any letter-case lookup.
std::string HostPath(const std::string& text);

// The real path of an existing file or folder, found without regard to letter case; empty when
// it does not exist.
std::string FindPathNoCase(const std::string& text);

// Like FindPathNoCase, but for a path that may not exist yet: the existing leading components
// are resolved without regard to case and the rest is kept as written (for creating files).
std::string ResolvePathNoCase(const std::string& text);

// True when a file or folder of that path exists (letter case ignored).
bool PathExistsNoCase(const std::string& text);

// The final component and the folder part of a path ('/' or '\\' separators).
std::string FileNamePart(const std::string& path);
std::string FolderPart(const std::string& path);

// mkdir -p: creates every missing folder of a host path with the given mode. true when the
// folder exists at the end.
bool MakeFolders(const std::string& path, unsigned mode = 0777);

// Full path of the running program (/proc/self/exe) and its folder.
std::string ProgramPath();
std::string ProgramFolder();

}  // namespace plat
