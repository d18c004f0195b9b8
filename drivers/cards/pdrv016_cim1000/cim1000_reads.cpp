// CIM1000 card machine: the plug-in's hooks and the read path. A read method names one of the
// machine's read commands ("M31" a magnetic track, "R31" an RF block, "I21" IC-card data ...);
// the low byte of its start address is the command's parameter.
#include <cctype>

#include "drivers/cards/pdrv016_cim1000/cim1000_link.h"

using namespace cim;

void DriverGetTitle(char* out) { CopyDriverTitle(out, "CIM1000 Card Machine"); }

// The machine takes no options; an option text is not read. The side files of the writes lie
// under the project folder the settings name.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    drv::ProjectFolder(drv::ProjectFolderRule::Registry);
    return NewDriverState<PortState>(port) ? 1 : 0;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st || !MethodAt(port, methodIndex)) return PROTOCOL_BAD_COMMAND;
    SCAN_METHOD_STRUCT& method = port->readMethods[methodIndex];
    const int32_t s = method.bufferAddress;
    const drv::ReplyState reply = drv::PortReply(port);
    if (!port->readPending) {
        // The command is upper-cased where it stands, so the list shows what goes out.
        const int32_t length = BuildReadRequest(port, *st, drv::UpperCaseTypeText(&method).c_str(),
                                                static_cast<uint8_t>(method.startAddress));
        if (length < 0) return -length;
        drv::StartRead(port, st->request, length, reply, kReplyMinimum, true);
        StoreNumber(port, s, 2);
        return PROTOCOL_PENDING;
    }
    // A frame of another request is skipped and the response timer starts again.
    const int32_t r = drv::CollectReplyUntil(port, ReplyRule(port), reply, kReplyMinimum,
                                             drv::AfterDroppedFrame::RestartTimer,
                                             [&](const uint8_t* rx, int32_t count) {
                                                 return TakeReply(port, *st, s, rx, count);
                                             });
    if (r == PROTOCOL_PENDING) return r;
    return Conclude(port, *st, r, s);
}

namespace {
drv::ColumnLayout Columns() {
    drv::ColumnLayout layout = drv::ColumnLayout::Standard();
    layout.unit = drv::UnitRule::AveWidthPlusLeading;
    return layout;
}
}  // namespace

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    static const char* const kCaptions[] = {"Station,", "read Command,", "start address,", "buf address,",
                                            "read Size(CIM1000 Card Machine, KYTronics)"};
    drv::DrawCaptionRow(dc, x, y, kCaptions, Columns());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Columns());
}
