// E364xA series DC power supply: SCPI-style text lines (the family's text-line supply), lines
// ending with CR LF unless the option says otherwise. The station is not sent: one supply a line.
#include "drivers/energy/common/command_captions.h"
#include "drivers/energy/common/text_line_supply.h"
#include "drivers/framework/driver.h"

namespace {

struct PortState {
    energy::TextLineSetup setup{.lineEndMode = 2};
};

// The cells of this driver's captions and rows, counted in average character width.
drv::ColumnLayout Layout() {
    drv::ColumnLayout l = drv::ColumnLayout::Widths(15, 17, 15, 15, 50);
    l.unit = drv::UnitRule::AveWidthPlusLeading;
    return l;
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "E364xA Series DC-Power Supply"); }

// Option text: line-end mode (1 CR, 2 CR LF, else LF), then 1 to make a command that is no query
// wait for its answer line.
int32_t DriverInit(VlHostWindow*, LOCAL_PORT_STRUCT* port) {
    auto* st = NewDriverState<PortState>(port);
    if (!st) return 0;
    const auto option = drv::OptionText(port);
    if (option.empty()) return 1;
    CommaBlockString fields(option.c_str());
    int16_t mode = 0;
    fields.GetShort(mode);
    st->setup.lineEndMode = mode > 2 ? 0 : mode;
    if (fields.IsEnd()) return 1;
    int16_t wait = 0;
    fields.GetShort(wait);
    st->setup.waitAfterCommand = wait == 1;
    return 1;
}

int32_t DriverRead(LOCAL_PORT_STRUCT* port, int32_t methodIndex) {
    auto* st = DriverStateOf<PortState>(port);
    const SCAN_METHOD_STRUCT* method = MethodAt(port, methodIndex);
    if (!st || !method) return PROTOCOL_BAD_COMMAND;
    return energy::ReadCommandLine(port, st->setup, method, energy::LinePrefix{});
}

namespace {

// A query's answer goes to the cell the whole write address names in decimal digits.
int32_t WriteCommand(LOCAL_PORT_STRUCT* port, int32_t address, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    return energy::WriteCommandLine(port, st->setup, address, extra1, energy::LinePrefix{});
}

}  // namespace

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteCommand(port, address, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteCommand(port, address, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(E364xA Series DC-Power Supply)", Layout());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, Layout());
}
