#pragma once
// Where the project lives: the storage roots of the panel, the product folder below them, the
// program's own folder, and folder tests and creation.
//
// Paths are 16-bit texts in the panel's form ("\NandFlash\Drovanique\Project"); a path starting
// with '\' lies under the base folder (VANTORELISK_BASE), '/' and '\' both separate, and letter
// case is ignored when a path is looked up (see platform/paths.h).
#include <cstdint>
#include <string>

// The storage roots, in the order they are probed; the first is the root folder itself.
inline constexpr const char16_t* kStorageRoots[] = {u"", u"\\NandFlash", u"\\Nand", u"\\Flash Disk",
                                                   u"\\Storage_Card"};
inline constexpr const char16_t* kProductFolder = u"\\Drovanique\\Project";

// The first storage root under which "\Drovanique\Project" exists; the empty root when none does.
void GetStorageRoot(std::u16string& out);

// Storage root + "\Drovanique\Project", without testing again. size in characters, terminator
// included; a longer text is cut.
void GetProjectFolder(char16_t* out, int size = 260);
void GetProjectFolder(std::u16string& out);

// The "DirData" value of "Software\Halvoren\Project\<project>", default storage root + "\CATDATA".
void GetCatDataFolder(const char16_t* project, char16_t* out, int size = 260);

// module: a handle from plat::LoadModule, or null for the program. Copies the module's full path
// into out (cut to size - 1 characters), then cuts it at its last separator. Returns the length of
// the full path as copied. A module in the root folder ("/prog") gives "/".
int GetProgramFolder(void* module, char16_t* out, int size);

// The cut GetProgramFolder applies: the text up to its last '\' or '/' (searched from the end
// down to the second character). A text whose only separator is its first character keeps that
// separator alone. Returns the new length.
int CutPathToFolder(char16_t* path);

// 1 when a file or folder of that path exists, 0 otherwise (also for null or an empty path).
int DirectoryExists(const char16_t* path);

// Creates every missing folder of the path, parents first. 1 when all exist at the end, 0 at the
// first folder that could not be made (the ones made before stay).
int CreateFolderPath(const char16_t* path);
