#pragma once
// Resynchronising a reply on its fixed leading bytes: a per-byte hook for the collector
// (FrameRule::onByte). Noise, a cut-off frame or another device's answer before a reply must not
// cost the reply: after each byte, while no more bytes are held than the header has, the bytes
// held are cut back to the longest tail that still begins the header, so 86 86 68 68 83 finds its
// header at the second 86, and a byte that begins nothing is dropped.
//
//   constexpr drv::LeadingHeader kHeader{{0x86, 0x68, 0x68, 0x83}, 4};
//   rule.onByte = drv::HeaderResyncHook(&kHeader);
#include <cstdint>

#include "drivers/framework/support/collector.h"

namespace drv {

struct LeadingHeader {
    uint8_t bytes[8] = {};
    int count = 0;  // 1 to 8
};

// Next() while the bytes held begin the header (or once more are held than it has), else
// DropLeading of the bytes before the longest tail that does (all of them when none does).
ByteVerdict ResyncToHeader(const uint8_t* area, int32_t count, const LeadingHeader& header);

// The hook form; the header must outlive the rule (a constant), which may itself be a constant.
ByteVerdict ResyncToHeaderHook(const uint8_t* area, int32_t count, void* header);
constexpr ByteHook HeaderResyncHook(const LeadingHeader* header) {
    return ByteHook{ResyncToHeaderHook, const_cast<LeadingHeader*>(header)};
}

}  // namespace drv
