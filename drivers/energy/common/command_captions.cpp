#include "drivers/energy/common/command_captions.h"

namespace energy {

void DrawCommandCaptions(VlDrawContext* dc, int32_t x, int32_t y, const char* readSizeCaption,
                         const drv::ColumnLayout& layout) {
    const char* const captions[] = {"Station,", "read Command,", "start address,", "buf address,", readSizeCaption};
    drv::DrawCaptionRow(dc, x, y, captions, layout);
}

}  // namespace energy
