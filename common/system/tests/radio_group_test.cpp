#include "common/system/radio_group.h"

#include <gtest/gtest.h>

#include <map>

// The dialog layer of this test: one map of control id -> check state per "dialog".
using FakeDialog = std::map<int, int>;

int GetDlgButtonCheck(void* dialog, int controlId) {
    auto& buttons = *static_cast<FakeDialog*>(dialog);
    auto it = buttons.find(controlId);
    return it == buttons.end() ? 0 : it->second;
}

void CheckDlgButton(void* dialog, int controlId, int checked) {
    (*static_cast<FakeDialog*>(dialog))[controlId] = checked;
}

namespace {

TEST(RadioGroup, FirstCheckedButtonGivesTheIndexAndNoneGivesMinusOne) {
    FakeDialog dialog{{100, 0}, {101, 1}, {102, 1}, {99, 1}, {103, 1}};
    EXPECT_EQ(GetRadioGroupIndex(&dialog, 100, 3), 1);  // 99 and 103 lie outside the group
    FakeDialog none{{100, 0}, {101, 0}};
    EXPECT_EQ(GetRadioGroupIndex(&none, 100, 2), -1);
    EXPECT_EQ(GetRadioGroupIndex(&dialog, 100, 0), -1);
}

TEST(RadioGroup, SetChecksOneAndClearsTheRestOfTheGroupOnly) {
    FakeDialog dialog{{99, 1}, {200, 1}, {201, 0}, {202, 1}, {203, 1}};
    SetRadioGroupIndex(&dialog, 200, 3, 2);
    EXPECT_EQ(dialog[200], 0);
    EXPECT_EQ(dialog[201], 0);
    EXPECT_EQ(dialog[202], 1);
    EXPECT_EQ(dialog[99], 1);   // outside the group: untouched
    EXPECT_EQ(dialog[203], 1);
    EXPECT_EQ(GetRadioGroupIndex(&dialog, 200, 3), 2);
    SetRadioGroupIndex(&dialog, 200, 3, -1);  // an index outside the group clears them all
    EXPECT_EQ(GetRadioGroupIndex(&dialog, 200, 3), -1);
}

}  // namespace
