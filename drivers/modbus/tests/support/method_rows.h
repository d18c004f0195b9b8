#pragma once
// A method row as a plug-in draws it, for the row checks of the Modbus tables: each cell's text
// and where it lies. The row is drawn at (0, 0) with a font whose two character units differ, so
// a row counted in the wrong unit shows: (height 20 + leading 2) / 2 = 11, average width 8 +
// leading 2 = 10.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace vl::modbustest {

constexpr int32_t kHalfHeightUnit = 11;
constexpr int32_t kAverageWidthUnit = 10;

// A text drawn at (left, 0) by text-out has right -1; a text drawn into a rectangle has its left
// and right edges, and whether it is centred in it.
struct RowCell {
    std::string text;
    int32_t left = 0;
    int32_t right = -1;
    bool centred = false;
    bool operator==(const RowCell&) const = default;
};
std::ostream& operator<<(std::ostream& out, const RowCell& cell);

// The texts of the plug-in's caption line, in the order it draws them.
std::vector<std::string> DrawnCaptions(const char* plugin);

// Binds the plug-in to a port holding only `method` and answers what its row draws, in order.
std::vector<RowCell> DrawnRow(const char* plugin, const vl::testkit::Method& method);

}  // namespace vl::modbustest
