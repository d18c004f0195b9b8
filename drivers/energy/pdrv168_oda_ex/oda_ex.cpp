// ODA Ex series DC power supply: SCPI-style text lines (the family's text-line supply), lines
// ending with LF unless the option says otherwise. In multi-drop mode every request line begins
// with "ODA" and the station as one byte; answers carry no address.
#include <cstring>

#include "drivers/energy/common/command_captions.h"
#include "drivers/energy/common/text_line_supply.h"
#include "drivers/framework/driver.h"

namespace {

struct PortState {
    energy::TextLineSetup setup;
    bool multiDrop = false;
};

// The station goes as one byte, its low 8 bits (station 272 addresses supply 16), for reads and
// writes alike.
energy::LinePrefix PrefixFor(const PortState& st, int32_t station) {
    energy::LinePrefix prefix;
    if (!st.multiDrop) return prefix;
    std::memcpy(prefix.bytes, "ODA", 3);
    prefix.bytes[3] = static_cast<uint8_t>(station);
    prefix.count = 4;
    return prefix;
}

// The station byte rides inside the line: a station whose low byte is LF or CR would end the line
// there and send the rest as a second command, so it is refused unsent (2001), reads and writes
// alike. 0 when the station can go.
int32_t RefuseLineEndStation(LOCAL_PORT_STRUCT* port, const PortState& st, int32_t station) {
    const uint8_t byte = static_cast<uint8_t>(station);
    if (!st.multiDrop || (byte != '\n' && byte != '\r')) return 0;
    SetProtocolErrorText(port,
                         "Station Number Error. Station = %d: its byte %02Xh is a line end and would split the line.",
                         station, byte);
    return PROTOCOL_BAD_STATION;
}

// A query's answer goes to the cell the whole write address names in decimal digits.
int32_t WriteTransaction(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, const char* extra1) {
    auto* st = DriverStateOf<PortState>(port);
    if (!st) return PROTOCOL_BAD_COMMAND;
    if (int32_t refused = RefuseLineEndStation(port, *st, station)) return refused;
    return energy::WriteCommandLine(port, st->setup, address, extra1, PrefixFor(*st, station));
}

}  // namespace

void DriverGetTitle(char* out) { CopyDriverTitle(out, "ODA DC-Power Supply Ex Series"); }

// Option text: line-end mode (1 CR, 2 CR LF, else LF), "MULTI" for multi-drop (exactly so), and
// 1 to make a command that is no query wait for its answer line.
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
    char word[50] = {};
    fields.GetToken(word, sizeof word);
    st->multiDrop = std::strcmp(word, "MULTI") == 0;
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
    if (int32_t refused = RefuseLineEndStation(port, *st, method->station)) return refused;
    return energy::ReadCommandLine(port, st->setup, method, PrefixFor(*st, method->station));
}

int32_t DriverWriteBit(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, uint16_t, const char* extra1, uint16_t,
                       const char*) {
    return WriteTransaction(port, station, address, extra1);
}

int32_t DriverWriteWord(LOCAL_PORT_STRUCT* port, int32_t station, int32_t address, double, const char* extra1, uint16_t,
                        const char*) {
    return WriteTransaction(port, station, address, extra1);
}

void DriverDrawMethodTitle(VlDrawContext* dc, int32_t x, int32_t y) {
    energy::DrawCommandCaptions(dc, x, y, "read Size(ODA DC-Power Supply Ex Series)", drv::ColumnLayout::OldFrameworkRow());
}

void DriverDrawMethod(LOCAL_PORT_STRUCT*, VlDrawContext* dc, int32_t x, int32_t y, const SCAN_METHOD_STRUCT* method) {
    drv::DrawMethodRow(dc, x, y, method, drv::ColumnLayout::OldFrameworkRow());
}
