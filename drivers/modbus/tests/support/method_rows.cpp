#include "drivers/modbus/tests/support/method_rows.h"

namespace vl::modbustest {

std::ostream& operator<<(std::ostream& out, const RowCell& cell) {
    return out << '"' << cell.text << "\" [" << cell.left << ", " << cell.right << (cell.centred ? "] centred" : "]");
}

std::vector<std::string> DrawnCaptions(const char* plugin) {
    using namespace vl::testkit;
    KitPort port;
    DriverUnderTest driver(plugin, port);
    if (!driver.Bound()) return {};
    RecordingDraw draw;
    driver.DrawTitle(draw);
    std::vector<std::string> texts;
    for (const RecordingDraw::Call& c : draw.Calls()) texts.push_back(c.text);
    return texts;
}

std::vector<RowCell> DrawnRow(const char* plugin, const vl::testkit::Method& method) {
    using namespace vl::testkit;
    KitPort port;
    const int m = port.AddMethod(method);
    DriverUnderTest driver(plugin, port);
    if (!driver.Bound()) return {};
    VL_TEXT_METRICS metrics = RecordingDraw::DefaultMetrics();
    metrics.height = 20;
    metrics.externalLeading = 2;
    metrics.aveCharWidth = 8;
    RecordingDraw draw(metrics);
    driver.DrawMethod(draw, m);
    std::vector<RowCell> cells;
    for (const RecordingDraw::Call& c : draw.Calls()) {
        if (c.kind == RecordingDraw::Call::TextOut) {
            cells.push_back({c.text, c.x, -1, false});
        } else {
            cells.push_back({c.text, c.rect.left, c.rect.right, (c.format & VL_DT_CENTER) != 0});
        }
    }
    return cells;
}

}  // namespace vl::modbustest
