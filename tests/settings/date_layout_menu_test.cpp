// The date layouts the file-name page of the options offers: layouts 1 to 24,
// each shown as the current time in it; a layout taken from the stored
// setting beyond those stays in use, with no item of the menu marked.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <memory>
#include <vector>

#include "calibration/calibration_log.h"
#include "platform/user_dialogs.h"
#include "remote/dmx_data.h"
#include "remote/ip_handling.h"
#include "reports/name_creator.h"
#include "settings/options_dialog.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/shared_state.h"

namespace {

class DateLayoutMenu : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(2);
        platform::SetUserDialogs(&dialogs);
        dmxData.store(&dmx);
        nameCreator.store(&names);
        ipHandling.store(&ips);
        calLog.store(&log);
    }
    void TearDown() override {
        dialog.reset();
        dmxData.store(nullptr);
        nameCreator.store(nullptr);
        ipHandling.store(nullptr);
        calLog.store(nullptr);
        platform::SetUserDialogs(nullptr);
    }
    std::vector<QAction*> Items() {
        std::vector<QAction*> items;
        for (QAction* item : dialog->DateFormatMenu()->actions())
            if (item->isCheckable()) items.push_back(item);
        return items;
    }

    platform::ScriptedDialogs dialogs;
    TDMXData dmx;
    TVtNameCreator names;
    TIpHandling ips{std::vector<TnetInfo>{}};
    TCalLog log;
    std::unique_ptr<TvtpOptionen> dialog;
};

TEST_F(DateLayoutMenu, OffersTheFirstTwentyFourLayoutsOnly) {
    dialog = std::make_unique<TvtpOptionen>(nullptr, TOptionsHooks{}, 96);
    const std::vector<QAction*> items = Items();
    ASSERT_EQ(items.size(), 24u);
    for (int32_t id = 1; id <= 24; ++id) EXPECT_EQ(items[id - 1]->data().toInt(), id);

    // A stored layout past the menu's stays as it is; the menu marks nothing.
    names.SetVtDateFormat(27);
    for (QAction* item : Items()) EXPECT_FALSE(item->isChecked()) << item->data().toInt();
    EXPECT_EQ(names.GetDateModeFormatId(), 27);
    items[23]->trigger();
    EXPECT_EQ(names.GetDateModeFormatId(), 24);
    EXPECT_TRUE(Items()[23]->isChecked());
}

}  // namespace
