#pragma once
// Side files that keep a port's values across restarts, written whole: the new contents go to a
// file beside the old one, which takes its place only once every byte is written, so a full disk
// or a power cut during the save leaves the earlier file instead of a cut-off one.
#include <string>

namespace lighting {

// Answers false (and leaves the file as it was) when the contents could not be written.
bool WriteFileWhole(const std::string& hostPath, const std::string& contents);

}  // namespace lighting
