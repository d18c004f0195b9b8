#pragma once
// Reply chunks of a device that keeps sending frames which are not the awaited reply, for the
// cases that pin the bound on a restarting wait.
#include <string>
#include <vector>

#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/framework/testkit/cases.h"

namespace energy::test {

// `other` every 1.5 s up to 10.5 s, then `answer` at 12.5 s. A wait of 3 s that starts again at
// each passed-over frame ends at four time-outs (12 s), before the answer comes (the case then
// leaves the answer's bytes unread); a wait without that bound would take the answer.
inline std::vector<vl::testkit::ReplyChunk> OtherFramesThen(const std::string& other, const std::string& answer) {
    std::vector<vl::testkit::ReplyChunk> chunks = vl::testkit::FramesEvery(1500, 10500, other);
    chunks.push_back(vl::testkit::After(12500, answer));
    return chunks;
}

}  // namespace energy::test
