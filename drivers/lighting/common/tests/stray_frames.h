#pragma once
// Frames that are not the awaited reply, coming again and again after a request: a device whose
// wait starts afresh on each must still end it within four time-outs of the request.
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/framework/testkit/kit.h"

namespace lighting::test {

// The frame every `everyMs` from `firstMs` to `lastMs` after the request.
using StrayStream = vl::testkit::StrayFrames;

// A stream every half of a 3 s time-out, set off from the 12 s bound of the whole wait by half a
// second: the frames up to 11.5 s are taken, those from 13 s to 20.5 s come after the wait ended.
inline StrayStream HalfTimeoutStrays(const std::string& frame) { return StrayStream{frame, 1000, 1500, 20500}; }
using vl::testkit::kWholeWaitBoundMs;  // four time-outs of 3 s

}  // namespace lighting::test
