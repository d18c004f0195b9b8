// Fonts are process-wide caches; release them once all tests ran so the leak check sees only ours.
#include <gtest/gtest.h>

#include "scanner/ui/draw/draw_context.h"

namespace {

class FontTeardown : public testing::Environment {
public:
    void TearDown() override { draw::ReleaseFontResources(); }
};

const testing::Environment* const kFontTeardown = testing::AddGlobalTestEnvironment(new FontTeardown);

}  // namespace
