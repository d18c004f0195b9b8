#pragma once
// The MAXCOM and Fatech FaT tests write their frames themselves: DLE STX, the payload with its
// DLEs doubled, DLE ETX and the two's complement of the payload's sum (sumDelta spoils it), as
// the kit's frame text.
#include <cstdio>
#include <string>
#include <vector>

namespace plcb::testing {

inline std::string DleStxFrame(const std::vector<int>& payload, int sumDelta = 0) {
    std::string s = "10 02";
    int sum = 0;
    char b[16];
    for (int v : payload) {
        sum += v;
        std::snprintf(b, sizeof b, " %02X", v);
        s += b;
        if (v == 0x10) s += " 10";
    }
    std::snprintf(b, sizeof b, " 10 03 %02X", (0x100 - (sum & 0xFF) + sumDelta) & 0xFF);
    return s + b;
}

}  // namespace plcb::testing
