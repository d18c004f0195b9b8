#pragma once
// A line that keeps sending frames which are not the awaited reply (another station's, another
// request's): one frame every `every` milliseconds from `first` to `last` after the request. With
// the kit's time-outs of 3 s the defaults come every half time-out and keep a restarted wait alive
// until its bound of four time-outs (12 s) ends it; the frames due after the bound are left
// unread, and their count of bytes pins where the wait ended. Header only:
//
//   const StrayFrames strays{Reply("02", "ROK...")};
//   {.exchanges = {{request, strays.Chunks()}}, .result = PROTOCOL_TIMEOUT,
//    .unread = strays.BytesAfter(kWaitBoundMs)}
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/testkit/stray_frames.h"
#include "drivers/framework/testkit/kit.h"

namespace proc::testing {

using vl::testkit::kWholeWaitBoundMs;
constexpr uint32_t kWaitBoundMs = kWholeWaitBoundMs;

// Every half time-out from 1.4 s to 19.4 s unless told otherwise.
struct StrayFrames : vl::testkit::StrayFrames {
    explicit StrayFrames(std::string f, uint32_t first = 1400, uint32_t every = 1500, uint32_t last = 19400)
        : vl::testkit::StrayFrames{std::move(f), first, every, last} {}
};

}  // namespace proc::testing
