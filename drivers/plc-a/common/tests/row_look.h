#pragma once
// What a driver draws for one read method's row, for the family's tables of list looks: the
// texts of its cells in order (the start address of a method written in hexadecimal among them).
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace plca_test {

inline std::vector<std::string> RowTexts(vl::testkit::DriverUnderTest& driver, int method) {
    vl::testkit::RecordingDraw row;
    driver.DrawMethod(row, method, 0, 0);
    std::vector<std::string> texts;
    for (const vl::testkit::RecordingDraw::Call& call : row.Calls()) texts.push_back(call.text);
    return texts;
}

}  // namespace plca_test
