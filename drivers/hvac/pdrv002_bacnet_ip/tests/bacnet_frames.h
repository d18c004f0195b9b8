#pragma once
// BACnet/IP frame texts for the driver's tables, written out as the standard encodes them (no
// code of the driver's stack is used to make them).
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "drivers/framework/testkit/bytes.h"
#include "drivers/framework/testkit/cases.h"

namespace bacnet_frames {

inline std::string Byte(unsigned v) {
    char t[4];
    std::snprintf(t, sizeof t, "%02X", v & 0xFF);
    return t;
}

inline std::string Join(std::initializer_list<std::string> parts) {
    std::string s;
    for (const std::string& p : parts) s += " " + p;
    return s;
}

// 81 0A, the length, the NPDU header, the APDU.
inline std::string Frame(const std::string& npdu, const std::string& apdu) {
    const size_t n = vl::testkit::Hex(npdu).size() + vl::testkit::Hex(apdu).size() + 4;
    return "81 0A " + Byte(static_cast<unsigned>(n >> 8)) + " " + Byte(static_cast<unsigned>(n)) + " " + npdu + " " + apdu;
}
inline std::string Request(const std::string& apdu, const std::string& npdu = "01 04") { return Frame(npdu, apdu); }
inline std::string Reply(const std::string& apdu, const std::string& npdu = "01 00") { return Frame(npdu, apdu); }

// Context [0] object identifier.
inline std::string Object(unsigned type, unsigned instance) {
    const unsigned v = type << 22 | instance;
    return "0C " + Byte(v >> 24) + " " + Byte(v >> 16) + " " + Byte(v >> 8) + " " + Byte(v);
}
// A ReadAccessSpecification of the present-value.
inline std::string Spec(const std::string& object) { return object + " 1E 09 55 1F"; }
// A ReadAccessResult with the present-value.
inline std::string Value(const std::string& value) { return "29 55 4E " + value + " 4F"; }
inline std::string Result(const std::string& object, const std::string& value) {
    return " " + object + " 1E " + value + " 1F";
}
// A ReadPropertyMultiple Complex-ACK.
inline std::string Ack(unsigned invokeId, const std::string& results) {
    return Reply("30 " + Byte(invokeId) + " 0E " + results);
}

inline std::vector<vl::testkit::StoreExpect> Join3(std::vector<vl::testkit::StoreExpect> a,
                                                   const std::vector<vl::testkit::StoreExpect>& b,
                                                   const std::vector<vl::testkit::StoreExpect>& c) {
    a.insert(a.end(), b.begin(), b.end());
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

}  // namespace bacnet_frames
