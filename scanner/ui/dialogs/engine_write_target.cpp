#include "scanner/host/write_queue.h"
#include "scanner/ui/dialogs/write_dialog_logic.h"

namespace ui {

ManualWriteTarget EngineWriteTarget() { return ManualWriteTarget{&AddWaitWriteDigitalOut, &AddWaitWriteAnalogOut}; }

}  // namespace ui
