#pragma once
// Reply chunks for the cases that pin the bound on a wait whose time-out restarts on every frame
// that is not the awaited reply. With the kit's time-out of 3 s: such a frame every half time-out
// (1.5 s to 10.5 s after the request), then the awaited reply at 12.5 s. A wait bounded at four
// time-outs ends at 12 s and leaves that reply unread; an unbounded one would take it, and one
// that keeps a single deadline ends at 3 s with the later strays unread. Header only.
#include <string>
#include <vector>

#include "drivers/framework/testkit/kit.h"

namespace other::test {

inline std::vector<vl::testkit::ReplyChunk> StraysThenReply(const std::string& stray, const std::string& reply) {
    std::vector<vl::testkit::ReplyChunk> chunks;
    for (uint32_t ms = 1500; ms < 12000; ms += 1500) chunks.push_back(vl::testkit::After(ms, stray));
    chunks.push_back(vl::testkit::After(12500, reply));
    return chunks;
}

}  // namespace other::test
