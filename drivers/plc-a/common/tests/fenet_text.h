#pragma once
// FEnet frame texts for the family's driver tables: the 20-byte header with its sum, then the
// instruction. Requests come from the client (33h), replies from the server (11h); plcInfo is the
// reply's PLC info word.
#include <cstdio>
#include <string>

#include "drivers/framework/testkit/kit.h"
#include "drivers/plc-a/common/tests/frame_text.h"

namespace plca_test {

struct FenetText {
    std::string company;  // the identifier as a Hex() text, padded to 10 bytes
    int cpuInfo;

    std::string Frame(uint16_t invoke, const std::string& body, int source, uint16_t plcInfo = 0,
                      const std::string& otherCompany = "") const {
        char middle[64];
        std::snprintf(middle, sizeof middle, " %s %02X %02X %s %s 00", Le16(plcInfo).c_str(), cpuInfo, source,
                      Le16(invoke).c_str(), Le16(vl::testkit::Hex(body).size()).c_str());
        return vl::testkit::WithSum((otherCompany.empty() ? company : otherCompany) + middle) + " " + body;
    }
    std::string Request(uint16_t invoke, const std::string& body) const { return Frame(invoke, body, 0x33); }
    std::string DataReply(uint16_t invoke, const std::string& data, uint16_t plcInfo = 0) const {
        return Frame(invoke, "55 00 14 00 00 00 00 00 01 00 " + Le16(vl::testkit::Hex(data).size()) + " " + data,
                     0x11, plcInfo);
    }
    std::string WriteReply(uint16_t invoke, uint16_t plcInfo = 0) const {
        return Frame(invoke, "59 00 14 00 00 00 00 00 01 00", 0x11, plcInfo);
    }
};

inline std::string ReadBody(const std::string& name, size_t count) {
    return "54 00 14 00 00 00 01 00 " + Le16(name.size()) + " '" + name + "' " + Le16(count);
}
inline std::string WriteBody(const std::string& name, const std::string& sizeAndData, const std::string& type = "14 00") {
    return "58 00 " + type + " 00 00 01 00 " + Le16(name.size()) + " '" + name + "' " + sizeAndData;
}

}  // namespace plca_test
