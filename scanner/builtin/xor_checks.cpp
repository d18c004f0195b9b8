#include "scanner/builtin/xor_checks.h"

namespace {

uint8_t Xor8(const void* data, int length) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint8_t x = 0;
    for (int i = 0; i < length; ++i) x = static_cast<uint8_t>(x ^ p[i]);
    return x;
}

}  // namespace

uint8_t HostLinkFcs(const void* data, int length) { return Xor8(data, length); }
uint8_t BccXor(const void* data, int length) { return Xor8(data, length); }
