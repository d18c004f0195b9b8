#pragma once
// Side files a driver rewrites (kept values, records saved at stop) are written whole: the new
// contents go to a file beside the old one ("<name>.new"), which takes the old one's place only
// once every byte is written, so a full disk or a power cut during the save leaves the earlier
// file instead of a cut-off one.
#include <string>

namespace drv {

// False (the file as it was, no ".new" left behind) when the contents could not be written.
bool WriteFileWhole(const std::string& hostPath, const std::string& contents);

}  // namespace drv
