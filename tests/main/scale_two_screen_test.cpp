// The main window and its dialogs at UI scale 2 on a 1920x1080 screen (960x540
// logical pixels): a placement saved at scale 1 and every dialog fit the
// screen they open on. Screenshots go to the build folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QScreen>

#include "main/main_window_fixture.h"
#include "settings/basic_settings_dialog.h"
#include "settings/measurement_options_dialog.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "support/screenshot_path.h"
#include "support/window_walk.h"
#include "reports/end_of_measurement_dialog.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/services/report_services.h"
#include "ui_kit/window_fitting.h"

namespace {

// Before the application object exists: one offscreen screen of 1920x1080
// device pixels at scale 2.
bool UseScaleTwoScreen() {
    const QString config = QDir::temp().filePath(QStringLiteral("veltaro_screen_1920x1080_%1.json")
                                                     .arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(R"({"screens":[{"name":"fhd","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"dpr":1}]})");
    file.close();
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config)) &&
           qputenv("QT_SCALE_FACTOR", QByteArray("2"));
}
const bool kScaleTwoScreen = UseScaleTwoScreen();

using test_support::MainWindowConcurrent;

class ScaleTwoScreen : public MainWindowConcurrent {
protected:
    void SetUp() override {
        ASSERT_TRUE(kScaleTwoScreen);
        MainWindowConcurrent::SetUp();
        InstallWindowFitting();
    }
    void TearDown() override {
        SetModalRunner<TvtpOptionen>({});
        SetModalRunner<TOptionenMessung>({});
        MainWindowConcurrent::TearDown();
    }
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Shown, fitted and photographed; the modal result is Cancel.
    template <class Dialog>
    void ExpectShownInside(const QString& shot) {
        SetModalRunner<Dialog>([shot](Dialog& d) {
            d.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(WorkArea().contains(d.frameGeometry()))
                << shot.toStdString() << ": " << d.frameGeometry().width() << "x" << d.frameGeometry().height() << "+"
                << d.frameGeometry().x() << "+" << d.frameGeometry().y();
            EXPECT_TRUE(d.grab().save(test_support::ScreenshotPath(shot)));
            d.hide();
            return 2;
        });
    }
};

// The window is fitted to the screen, and as long as the user leaves it where
// the start put it, the exit stores the placement read: the next start at
// scale 1 opens where the user had the window.
TEST_F(ScaleTwoScreen, ThePlacementSavedAtScaleOneAndTheDialogsFitTheScreen) {
    ASSERT_EQ(WorkArea().size(), QSize(960, 540));
    // The default placement of a 1920x1080 screen at scale 1.
    const QRect saved(465, 180, 990, 720);
    WriteSettings([&saved](platform::Registry& reg) {
        reg.WriteInteger("Left", saved.left());
        reg.WriteInteger("Top", saved.top());
        reg.WriteInteger("Right", saved.right() + 1);
        reg.WriteInteger("Bottom", saved.bottom() + 1);
    });
    Start();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(WorkArea().contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath(QStringLiteral("scale2_fhd_main_window.png"))));

    ExpectShownInside<TvtpOptionen>(QStringLiteral("scale2_fhd_options.png"));
    window->ShowOptionen(0, 0, 0);
    ExpectShownInside<TOptionenMessung>(QStringLiteral("scale2_fhd_measurement_options.png"));
    window->EditUserPreset();
    ExpectShownInside<TGrundeinstellung>(QStringLiteral("scale2_fhd_basic_settings.png"));
    window->ShowGrundeinstellung();
    Exit();
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    const auto value = [&reg](const char* name) { return reg.ReadInteger(QLatin1String(name)).value_or(-1); };
    const QRect stored(QPoint(value("Left"), value("Top")), QPoint(value("Right") - 1, value("Bottom") - 1));
    EXPECT_EQ(stored, saved) << stored.width() << "x" << stored.height() << "+" << stored.x() << "+" << stored.y();
}

// The main window and three dialogs as a user opens them, in both schemes and
// languages, photographed into the walk's folder.
TEST_F(ScaleTwoScreen, TheMainWindowAndThreeDialogsOpenInsideTheScreen) {
    WriteSettings([](platform::Registry& reg) { reg.WriteString("WaveInName", platform::kSimulatedSineName); });
    Start();
    window->show();
    QCoreApplication::processEvents();
    GuiDialogs boxes;
    platform::SetUserDialogs(&boxes);
    for (const int32_t lang : {2, 1}) {
        window->findChild<QAction*>(QString::fromLatin1(lang == 1 ? "Deutsch1" : "English1"))->trigger();
        ASSERT_TRUE(test_support::ProcessUntil([lang] { return language.load() == lang; }));
        for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
            window->SetDisplayColors(scheme, true);
            QCoreApplication::processEvents();
            test_support::WindowWalk walk(QStringLiteral("_%1_%2_scale2")
                                              .arg(scheme == kSchemeLight ? "light" : "dark", lang == 1 ? "de" : "en"));
            walk.Photograph(*window, QStringLiteral("main_window"));
            for (const char* item : {"mmEOptionen", "aPegel"}) {
                QAction* action = window->findChild<QAction*>(QString::fromLatin1(item));
                ASSERT_NE(action, nullptr) << item;
                walk.Open(QString::fromLatin1(item), [action] { action->trigger(); });
            }
            std::unique_ptr<TEndOfMeasurement> end;
            walk.Open(QStringLiteral("end_of_measurement"), [&] {
                end = reportServices()->NewEndOfMeasurement(window.get());
                end->Show();
            });
        }
    }
    platform::SetUserDialogs(&dialogs);
    Exit();
}

}  // namespace
