// The program's entry: one instance per user, the two settings every window
// needs from the start, the splash window, then the main window and the
// message loop.
#include <QApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "main/main_window.h"
#include "platform/single_instance.h"
#include "platform/thread_of_its_own.h"
#include "platform/wave_audio.h"
#include "reports/password_prompt.h"
#include "store/password_encryption.h"
#include "settings/basic_settings_dialog.h"
#include "settings/modal_runner.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/first_paint_reporter.h"
#include "ui_kit/fonts.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/live_density.h"
#include "ui_kit/message_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/splash_window.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

namespace {

const QString kInstanceName = QStringLiteral("VeltaroRun");
const QString kProgramTitle = QStringLiteral("Veltaro Pro 2026");
constexpr int kRaiseTimeoutMs = 2000;

bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' && *v != '0';
}

// A window system to show the window on; without one Qt would abort with a
// message about plug-ins that tells a user little.
bool HaveDisplay() {
    return EnvSet("DISPLAY") || EnvSet("WAYLAND_DISPLAY") || EnvSet("QT_QPA_PLATFORM");
}

// The cipher's known-answer test on a thread of its own: most of its time
// is the start of the cipher library's locked memory, which so overlaps
// Qt's start. The window waits for the answer at its step of the start.
// The pool is bounded first, while this is the only thread.
std::shared_future<bool> BeginCipherSelfTest() {
    BoundLockedCipherMemory();
    std::future<bool> test = platform::StartOnThreadOfItsOwn([] { return CipherSelfTest(TCipherKind::Rijndael); });
    return test.valid() ? test.share() : std::shared_future<bool>();
}

// Qt ends the process with exit(1) when the X server goes away under it,
// from inside its event loop (or from the X library's error handler), with
// the window open and its workers running: the static objects were then
// torn down under threads still using them, and the program died of a
// segmentation fault. Qt says so first, on the thread that is about to end
// the process; there the window ends as at the end of the session, and the
// process leaves with the same code, without that teardown.
constexpr int kExitDisplayLost = 1;
std::atomic<TVTProMaster*> windowOnShow{nullptr};
QtMessageHandler qtHandler = nullptr;

bool TellsOfLostDisplay(QtMsgType type, const QString& message) {
    return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void EndWithoutDisplay() {
    TVTProMaster* window = windowOnShow.exchange(nullptr);
    // Off the GUI thread the window cannot be reached while the GUI thread
    // runs on; the run's crash backups stay for the next start.
    const QCoreApplication* app = QCoreApplication::instance();
    if (window != nullptr && app != nullptr && QThread::currentThread() == app->thread()) window->EndWithoutDisplay();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(kExitDisplayLost);
}

void WatchQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qtHandler != nullptr) qtHandler(type, context, message);
    if (TellsOfLostDisplay(type, message)) EndWithoutDisplay();
}

}  // namespace

int main(int argc, char** argv) {
    if (!HaveDisplay()) {
        std::fprintf(stderr, "veltaro: no display to show the window on (DISPLAY or WAYLAND_DISPLAY is not set)\n");
        return 2;
    }
    const std::shared_future<bool> cipherSelfTest = BeginCipherSelfTest();
    qtHandler = qInstallMessageHandler(WatchQtMessages);
    QApplication app(argc, argv);
    const std::future<void> fontsRead = ReadInstalledFontsAhead();
    std::shared_future<QImage> splashLogo = TStartUp::RenderLogoAhead();
    QApplication::setApplicationName(QStringLiteral("veltaro"));
    InstallWindowFitting();
    InstallLiveDensityFollowing();
    // The scheme's style before the first widget: installed with the first
    // dialog, as it would be otherwise, it polished every widget of the
    // window again, and the menu bar took its extension icon from the plain
    // style, whose icon file loaded every image-format plug-in.
    UseSchemeStyle();
    GuiDialogs dialogs;
    dialogs.SetPasswordPrompt(AskPasswordWithPrompt);
    // A first-paint measurement must not wait for a person: there the message
    // boxes are answered "closed" by the stand-in, which logs them to stderr.
    if (!EnvSet("VELTARO_BENCH_FIRST_PAINT")) platform::SetUserDialogs(&dialogs);
    // Nor does the basic settings dialog of a first run wait there: it is
    // cancelled, so it comes again at the next start.
    if (EnvSet("VELTARO_BENCH_FIRST_PAINT"))
        SetModalRunner<TGrundeinstellung>([](TGrundeinstellung&) { return 0; });

    platform::InstanceGuardFailure why;
    switch (platform::AcquireInstanceGuard(kInstanceName, &why)) {
    case platform::InstanceGuard::AlreadyRunning:
        platform::AskRunningInstanceToRaise(kInstanceName, kRaiseTimeoutMs);
        return 0;
    case platform::InstanceGuard::Failed:
        // Two unguarded instances would write the same crash backups. The
        // settings are only read here: the user's language words the message.
        LoadStartupDisplaySettings();
        ShowTMessage(InstanceGuardFailureText(why), kProgramTitle, QString(), QString(), GetLangText(1054));
        return 1;
    case platform::InstanceGuard::First:
        break;
    }
    // From here on a second start is answered: the start's questions wait for
    // the user, and a user who started the program again is looking for them.
    platform::SetRaiseRequestHandler(TVTProMaster::RaiseWhileStarting);

    LoadStartupDisplaySettings();
    SetColorScheme(displayLayout.load());

    auto* splash = new TStartUp(nullptr, std::move(splashLogo));
    splash->show();
    splash->raise();
    splash->activateWindow();
    QCoreApplication::processEvents();

    // Begun here rather than before the application object: ALSA loads its
    // plug-ins while listing, and beside Qt's own loading that slowed both.
    platform::ListInputDevicesAhead();
    QApplication::setApplicationDisplayName(kProgramTitle);
    StartOptions options;
    options.arguments = QCoreApplication::arguments().mid(1);
    options.answerStartNoticeAtOnce = EnvSet("VELTARO_BENCH_FIRST_PAINT");
    options.splash = splash;
    options.cipherSelfTest = cipherSelfTest;
    int result = 0;
    {
        TVTProMaster window(options);
        // A session that ended while the start waited for an answer ends the
        // program in order, as at any other time.
        if (!window.Created()) return window.EndedWhileStarting() ? 0 : 3;
        platform::SetRaiseRequestHandler([&window] { window.RaiseForSecondStart(); });
        FirstPaintReporter reporter;
        if (EnvSet("VELTARO_BENCH_FIRST_PAINT")) window.installEventFilter(&reporter);
        window.show();
        windowOnShow.store(&window);
        result = QApplication::exec();
        windowOnShow.store(nullptr);
        platform::SetRaiseRequestHandler({});
    }
    platform::SetUserDialogs(nullptr);
    return result;
}
