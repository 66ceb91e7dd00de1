// The window sweep with the program started on a screen of 96 logical
// pixels per inch; each window also visits the screen of the other density.
#include "main/window_sweep_fixture.h"

namespace {

const bool kScreens = test_support::UseScreensStartingAt(96);

using WindowSweepAt96 = test_support::WindowSweepTest;

TEST_P(WindowSweepAt96, EveryWindowFollowsTheLanguageAndTheDensity) {
    ASSERT_TRUE(kScreens);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    StartAsUsedOnItsScreen();
    Sweep();
    Exit();
}

INSTANTIATE_TEST_SUITE_P(OpenedInEachLanguage, WindowSweepAt96, ::testing::Values(kLangGerman, kLangEnglish),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return std::string(info.param == kLangGerman ? "German" : "English");
                         });

}  // namespace
