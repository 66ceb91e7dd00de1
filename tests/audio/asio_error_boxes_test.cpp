// The boxes of ASIO results: the platform's plain message box with no owner,
// the error icon for a failure and the information icon for a success that
// is asked to be shown; in the running program too, never the own box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "audio/asio_driver_list.h"
#include "platform/user_dialogs.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/gui_test_app.h"

namespace {

class AsioErrorBoxes : public ::testing::Test {
protected:
    void SetUp() override { gui_test::App(); }
    void TearDown() override { platform::SetUserDialogs(nullptr); }
};

TEST_F(AsioErrorBoxes, AFailureAndAShownSuccessAskForThePlatformBoxWithTheirIcons) {
    platform::ScriptedDialogs dialogs;
    platform::SetUserDialogs(&dialogs);
    EXPECT_FALSE(CheckAsioError(platform::ASE_HWMalfunction, false, "Start ASIO", false));
    EXPECT_TRUE(CheckAsioError(platform::ASE_SUCCESS, true, "Stop ASIO", false));
    EXPECT_TRUE(CheckAsioError(platform::ASE_OK, false, "Dispose Buffer", false));
    EXPECT_FALSE(CheckAsioError(platform::ASE_NoClock, false, "quiet", true));

    const std::vector<platform::MessageRequest> shown = dialogs.messages();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, platform::MessageKind::Platform);
    EXPECT_EQ(shown[0].icon, platform::MessageIcon::Error);
    EXPECT_EQ(shown[0].header, "Start ASIO");
    EXPECT_EQ(shown[0].text, "Hardware is malfunctioning.");
    EXPECT_EQ(shown[0].owner, nullptr);
    EXPECT_EQ(shown[1].kind, platform::MessageKind::Platform);
    EXPECT_EQ(shown[1].icon, platform::MessageIcon::Information);
    EXPECT_EQ(shown[1].text, "SUCCESS (Futurecall)");
}

struct SeenBox {
    bool platformBox = false;
    bool ownerless = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

// Answers the next modal window of the running program's dialog service and
// notes what it was; whatever it is, it is closed, so the test never hangs.
std::optional<SeenBox> AnswerNextModal(const std::function<void()>& ask) {
    std::optional<SeenBox> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        poll.stop();
        SeenBox box;
        box.ownerless = modal->parentWidget() == nullptr;
        box.title = modal->windowTitle();
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            box.platformBox = true;
            box.icon = message->icon();
            box.text = message->text();
        }
        seen = box;
        modal->close();
    });
    poll.start(0);
    ask();
    return seen;
}

TEST_F(AsioErrorBoxes, TheRunningProgramShowsThemAsPlatformBoxes) {
    GuiDialogs gui;
    platform::SetUserDialogs(&gui);
    struct Case {
        int32_t code;
        bool showOnSuccess;
        QMessageBox::Icon icon;
    };
    for (const Case& c : {Case{platform::ASE_InvalidMode, false, QMessageBox::Critical},
                          Case{platform::ASE_OK, true, QMessageBox::Information}}) {
        const std::optional<SeenBox> seen =
            AnswerNextModal([&] { CheckAsioError(c.code, c.showOnSuccess, "Create Buffers", false); });
        ASSERT_TRUE(seen.has_value()) << c.code;
        EXPECT_TRUE(seen->platformBox) << c.code;
        EXPECT_TRUE(seen->ownerless) << c.code;
        EXPECT_EQ(seen->icon, c.icon) << c.code;
        EXPECT_EQ(seen->title, "Create Buffers") << c.code;
        EXPECT_EQ(seen->text, AsioErrorText(c.code)) << c.code;
    }
}

}  // namespace
