// The fonts are process-wide caches: released once every test ran, so the leak check sees only
// what the tests themselves left behind.
#include <gtest/gtest.h>

#include "scanner/ui/draw/draw_context.h"

namespace {

class FontTeardown : public testing::Environment {
public:
    void TearDown() override { draw::ReleaseFontResources(); }
};

const testing::Environment* const kFontTeardown = testing::AddGlobalTestEnvironment(new FontTeardown);

}  // namespace
