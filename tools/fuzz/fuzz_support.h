#pragma once
// What the fuzz targets of files and shared memory share: a private base folder, state folder,
// runtime folder and name prefix for the process (so a run touches no project, registry or
// shared memory of anyone else), message boxes answered silently, and an input written out as a
// file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vlfuzz {

// Sets the process up the first time it is called; answers the base folder.
const std::string& PrivateBase();
// "<base>/NandFlash/Drovanique/Project": the project folder the engine finds under the base.
std::string ProjectFolder();
// Writes the bytes as the file (folders made as needed), replacing what was there.
void WriteInputFile(const std::string& path, const uint8_t* data, size_t size);
void RemoveInputFile(const std::string& path);

}  // namespace vlfuzz
