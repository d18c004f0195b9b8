#include "drivers/plc-a/common/melsec_letter_devices.h"

#include "drivers/framework/support/keywords.h"

namespace melsec {

namespace {

constexpr drv::Keyword k1eDevices[] = {{"X", 1},  {"Y", 1},  {"M", 1},  {"L", 1},  {"S", 1}, {"B", 1},
                                       {"F", 1},  {"TS", 1}, {"TC", 1}, {"CS", 1}, {"CC", 1}, {"TN", 1},
                                       {"CN", 1}, {"D", 1},  {"W", 1},  {"R", 1}};
constexpr drv::KeywordTable k1eTable(k1eDevices, drv::KeywordCase::Exact);

constexpr drv::Keyword kHexLetters[] = {{"X", 1}, {"Y", 1}, {"B", 1}, {"W", 1}};
constexpr drv::KeywordTable kHexTable(kHexLetters, drv::KeywordCase::Exact);

constexpr drv::Keyword k1eWordDevices[] = {{"CN", 1}, {"TN", 1}, {"D", 1}, {"R", 1}, {"W", 1}};
constexpr drv::KeywordTable k1eWordTable(k1eWordDevices, drv::KeywordCase::Exact);

constexpr drv::Keyword kLinkDevices[] = {
    {"X", 1, 0, true},  {"Y", 1, 0, true},  {"M", 1, 0, true},  {"L", 1, 0, true},
    {"S", 1, 0, true},  {"B", 1, 0, true},  {"F", 1, 0, true},  {"TS", 1, 0, true},
    {"TC", 1, 0, true}, {"CS", 1, 0, true}, {"CC", 1, 0, true}, {"TN", 1, 0, true},
    {"CN", 1, 0, true}, {"D", 1, 0, true},  {"W", 1, 0, true},  {"R", 1, 0, true}};
constexpr drv::KeywordTable kLinkTable(kLinkDevices, drv::KeywordCase::Exact);

}  // namespace

bool IsMelsec1eDevice(const char* keyword) { return k1eTable.Find(keyword) != nullptr; }

bool IsMelsecHexLetter(const char* keyword) { return kHexTable.Find(keyword) != nullptr; }

bool IsMelsec1eWordDevice(const char* keyword) { return k1eWordTable.Find(keyword) != nullptr; }

bool IsMelsecLinkDevice(const char* keyword) { return kLinkTable.Find(keyword) != nullptr; }

}  // namespace melsec
