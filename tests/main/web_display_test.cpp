#include "main/main_window_fixture.h"

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QPointer>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "calibration/calibration_wizard.h"
#include "main/web_display.h"
#include "remote/ip_handling.h"
#include "remote/web_server.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "settings/tick_rows.h"
#include "support/as_desktop_user.h"
#include "support/calibration_runs.h"
#include "support/screenshot_path.h"
#include "support/web_client.h"
#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/web_services.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::ProcessUntil;

// Nothing listens on port of loopback now.
bool PortIsFree(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return free;
}

// A network namespace of the test's own, for this process and what it starts
// from now on, with a sysfs that shows the namespace's adapters; false where
// the process may not have one.
bool EnterOwnNetwork() {
    return geteuid() == 0 && unshare(CLONE_NEWNET | CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 && umount2("/sys", MNT_DETACH) == 0 &&
           mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0 && std::system("ip link set lo up") == 0;
}

// An adapter that is up with address, listed where its index puts it.
bool AddAdapter(const std::string& name, int index, const std::string& address) {
    const std::string command = "ip link add " + name + " index " + std::to_string(index) + " type veth peer name " +
                                name + "p && ip addr add " + address + "/8 dev " + name + " && ip link set " + name +
                                "p up && ip link set " + name + " up";
    return std::system(command.c_str()) == 0;
}

class WebDisplayConcurrent : public test_support::MainWindowConcurrent {
protected:
    // Ticks the loopback address in the stored settings, as the options
    // would, and puts the server on a free port.
    void TickLoopback() {
        const std::vector<TnetInfo> entries = TIpHandling().Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].ipV4 == QLatin1String("127.0.0.1")) mask = 1u << (i % 32);
        ASSERT_NE(mask, 0u);
        port = FreeLoopbackPort();
        WriteSettings([this](platform::Registry& reg) {
            reg.WriteInteger("UseIps", static_cast<int32_t>(mask));
            reg.WriteInteger("IpPort", port);
        });
        // The web files beside the program are those of the build.
        platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, QStringLiteral(VELTARO_BINARY_DIR));
    }
    QString Url(const char* path, const char* host = "127.0.0.1") const {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(port).arg(QLatin1String(path));
    }
    // The addresses ticked in the running program's list.
    QStringList Ticked() const {
        QStringList addresses;
        for (const TnetInfo& entry : window->WebDisplay()->IpHandling().Entries())
            if (entry.selected) addresses.append(entry.ipV4);
        return addresses;
    }

    uint32_t mask = 0;
    int port = 0;
};

TEST_F(WebDisplayConcurrent, TheServerStartsOnTheStoredAddressAndAnswersFromTheWindowsDisplays) {
    TickLoopback();
    Start();
    ASSERT_NE(window->WebDisplay(), nullptr);
    EXPECT_EQ(webServices(), &window->WebDisplay()->Server());
    EXPECT_EQ(ipHandling.load(), &window->WebDisplay()->IpHandling());
    ASSERT_TRUE(webServices()->WebServerActive());

    const QString jar = dir.filePath(QStringLiteral("jar"));
    const CurlAnswer page = RunCurl({QStringLiteral("-c"), jar, QStringLiteral("-b"), jar, Url("/")});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<title>Veltaro</title>"));
    EXPECT_TRUE(ProcessUntil([this] { return Saw(kNotifyWebClients); }));
    // The client is among the web-server information lines, by its address.
    EXPECT_TRUE(ProcessUntil([this] {
        const QStringList lines = window->WebDisplay()->ServerLines();
        return lines.size() == 1 && lines.front().startsWith(QStringLiteral("127.0.0.1: "));
    })) << window->WebDisplay()->ServerLines().join(QStringLiteral(" | ")).toStdString();

    // The answer is the display field's text as the window last drew it
    // ("---" while it drew none).
    QByteArray answer;
    QString shown;
    EXPECT_TRUE(ProcessUntil([&] {
        shown = window->DisplayAreas()->Caches().aFeldWert[0];
        answer = RunCurl({QStringLiteral("-b"), jar, QStringLiteral("-X"), QStringLiteral("POST"), Url("/GETWERT0")})
                     .body;
        return answer == (shown.isEmpty() ? QByteArray("---") : shown.toUtf8());
    })) << shown.toStdString() << " / " << answer.toStdString();
    const CurlAnswer status =
        RunCurl({QStringLiteral("-b"), jar, QStringLiteral("-X"), QStringLiteral("POST"), Url("/GETSTATUS")});
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body.split(';').value(9).toInt(), window->Fields().statusMessung.load());

    window->WebDisplay()->Shutdown();
    EXPECT_TRUE(window->WebDisplay()->ServerLines().isEmpty()) << "a stopped server has no clients";
    Exit();
    EXPECT_EQ(webServices(), nullptr);
    EXPECT_EQ(ipHandling.load(), nullptr);
    EXPECT_NE(RunCurl({Url("/")}).exitCode, 0);
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(static_cast<uint32_t>(reg.ReadInteger("UseIps").value_or(0)), mask);
    EXPECT_EQ(reg.ReadString("UseIpAddresses"), QStringLiteral("127.0.0.1"));
}

// The choice is the address: when another adapter is listed ahead of the
// ticked one at the next start (a VPN's, a container's), the web display
// listens where the user chose, and on no other address. A mask of list
// positions, as older starts stored it, is read once.
TEST_F(WebDisplayConcurrent, TheTickedAddressStaysTickedWhenAnotherAdapterComesAheadOfIt) {
    if (!EnterOwnNetwork() || !AddAdapter("vtB", 20, "127.0.0.3"))
        GTEST_SKIP() << "no network namespace of the test's own here";
    port = FreeLoopbackPort();
    WriteSettings([this](platform::Registry& reg) {
        reg.WriteInteger("UseIps", 2);  // the second entry: 127.0.0.3
        reg.WriteInteger("IpPort", port);
    });
    platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, QStringLiteral(VELTARO_BINARY_DIR));
    Start();
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("127.0.0.3")});
    EXPECT_EQ(RunCurl({Url("/", "127.0.0.3")}).status, 200);
    Exit();

    ASSERT_TRUE(AddAdapter("vtA", 10, "127.0.0.2"));
    Start();
    ASSERT_EQ(window->WebDisplay()->IpHandling().GetIp(1), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("127.0.0.3")});
    EXPECT_EQ(RunCurl({Url("/", "127.0.0.3")}).status, 200);
    EXPECT_NE(RunCurl({Url("/", "127.0.0.2")}).exitCode, 0) << "the web display listens on an address nobody chose";
    Exit();
}

// The choice is the adapter: where the network hands it another address
// (another venue), the web display follows it there. A key of older starts
// names the address, which stands for the adapter holding it. A chosen
// adapter that is gone is named on the information line, and ticked again
// when it is back.
TEST_F(WebDisplayConcurrent, TheTickedAdapterIsFollowedToItsNewAddress) {
    if (!EnterOwnNetwork() || !AddAdapter("vtA", 10, "127.0.0.2"))
        GTEST_SKIP() << "no network namespace of the test's own here";
    port = FreeLoopbackPort();
    WriteSettings([this](platform::Registry& reg) {
        reg.WriteString("UseIpAddresses", "127.0.0.2");
        reg.WriteInteger("IpPort", port);
    });
    platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, QStringLiteral(VELTARO_BINARY_DIR));
    Start();
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("127.0.0.2")});
    Exit();

    ASSERT_EQ(std::system("ip addr flush dev vtA && ip addr add 127.0.0.4/8 dev vtA"), 0);
    Start();
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("127.0.0.4")});
    EXPECT_EQ(RunCurl({Url("/", "127.0.0.4")}).status, 200);
    EXPECT_EQ(window->InfoPanels()->CurrentAddressText(), QStringLiteral("http://127.0.0.4:%1").arg(port));
    Exit();

    ASSERT_EQ(std::system("ip link del vtA"), 0);
    Start();
    EXPECT_TRUE(Ticked().isEmpty());
    EXPECT_FALSE(webServices()->WebServerActive());
    EXPECT_EQ(window->InfoPanels()->CurrentAddressText(), WithTextArgument(GetLangText(1540), QStringLiteral("vtA")));
    EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath(QStringLiteral("web_display_adapter_gone.png"))));
    Exit();

    ASSERT_TRUE(AddAdapter("vtA", 10, "127.0.0.5"));
    Start();
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("127.0.0.5")});
    EXPECT_EQ(RunCurl({Url("/", "127.0.0.5")}).status, 200);
    Exit();
}

// The options' address ticks show only the adapters that are here: a
// confirmation that leaves them as they were keeps a chosen adapter that is
// gone, one that changes them is the whole choice from then on.
TEST_F(WebDisplayConcurrent, ChangedTicksInTheOptionsReplaceAChosenAdapterThatIsGone) {
    port = FreeLoopbackPort();
    WriteSettings([this](platform::Registry& reg) {
        reg.WriteString("UseIpAdapters", "vtGone");
        reg.WriteInteger("IpPort", port);
    });
    platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, QStringLiteral(VELTARO_BINARY_DIR));
    Start();
    const QString gone = WithTextArgument(GetLangText(1540), QStringLiteral("vtGone"));
    EXPECT_EQ(window->InfoPanels()->CurrentAddressText(), gone);
    int loopbackRow = -1;
    for (int i = 0; i < window->WebDisplay()->IpHandling().GetNumIps(); ++i)
        if (window->WebDisplay()->IpHandling().GetIp(i) == QLatin1String("127.0.0.1")) loopbackRow = i;
    ASSERT_GE(loopbackRow, 0);
    bool tickLoopback = false;
    SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
        if (tickLoopback) {
            TTickRows* rows = d.TickBox("pbIp");
            const int n = static_cast<int>(rows->Rows().size());
            gui_test::Click(rows, QPoint(rows->width() / 2, rows->height() * (2 * loopbackRow + 1) / (2 * n)));
        }
        return 1;
    });
    TPaintBox32* line = window->pbIpInfo();
    gui_test::Click(line, QPoint(1, line->height() / 2));
    EXPECT_EQ(window->InfoPanels()->CurrentAddressText(), gone);
    tickLoopback = true;
    gui_test::Click(line, QPoint(1, line->height() / 2));
    SetModalRunner<TvtpOptionen>({});
    EXPECT_EQ(Ticked(), QStringList{QStringLiteral("127.0.0.1")});
    EXPECT_EQ(window->InfoPanels()->CurrentAddressText(), QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(RunCurl({Url("/")}).status, 200);
    Exit();
    platform::Registry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadString("UseIpAdapters"), QStringLiteral("lo"));
}

// "Reset All Settings" unticks the addresses for good: the web display
// stops at once, and the next start does not bring it back.
TEST_F(WebDisplayConcurrent, ResetAllSettingsUnticksTheAddressesForGood) {
    TickLoopback();
    Start();
    ASSERT_TRUE(webServices()->WebServerActive());
    dialogs.ScriptMessage(platform::kMessageLeft);  // "Reset"
    window->ResetAllSettings();
    EXPECT_TRUE(Ticked().isEmpty());
    EXPECT_FALSE(webServices()->WebServerActive());
    EXPECT_NE(RunCurl({Url("/")}).exitCode, 0);
    Exit();
    Start();
    EXPECT_TRUE(Ticked().isEmpty());
    EXPECT_FALSE(webServices()->WebServerActive());
    Exit();
}

TEST_F(WebDisplayConcurrent, AFailedStartTellsTheUserAndUnticksTheAddresses) {
    TickLoopback();
    // Someone else holds the port.
    httplib::Server other;
    ASSERT_TRUE(other.bind_to_port("127.0.0.1", port));
    dialogs.ScriptMessage(platform::kMessageRight);
    Start();
    EXPECT_FALSE(webServices()->WebServerActive());
    EXPECT_FALSE(window->WebDisplay()->IpHandling().IsUseIp());
    bool named = false;
    for (const QString& text : MessageTexts()) named = named || text.contains(QString::number(port));
    EXPECT_TRUE(named);
    Exit();
}

// A desktop user's program, with the settings as they come (port 80), has
// the web display answer on the user port of 80, and the information area
// names that address.
TEST_F(WebDisplayConcurrent, TheSettingsAsTheyComeGiveADesktopUserAWebDisplay) {
    if (test_support::FirstUnprivilegedPort() <= 80) GTEST_SKIP() << "every user may listen on port 80 here";
    const int32_t userPort = WebUserPort(80);
    if (!PortIsFree(userPort)) GTEST_SKIP() << "port " << userPort << " is taken here";
    TickLoopback();
    WriteSettings([](platform::Registry& reg) { reg.DeleteValue("IpPort"); });
    // What the program reads beside itself, where the user may read it.
    test_support::DesktopUserFolder programFolder;
    ASSERT_TRUE(programFolder.IsValid());
    for (const char* folder : {"htmlDocs", "Presets"})
        ASSERT_TRUE(programFolder.CopyIn(QStringLiteral(VELTARO_BINARY_DIR "/") + QLatin1String(folder))) << folder;
    platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, programFolder.Path());
    // The user's home is the user's own.
    ASSERT_EQ(RunToEnd(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), dir.path()}).first,
              0);
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), test_support::kNobody, test_support::kNobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    const QByteArray runtimeBefore = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    test_support::ExpectAsDesktopUser([&]() -> std::string {
        Start();
        std::string problems;
        if (!webServices()->WebServerActive()) problems += "no web display; ";
        if (window->WebDisplay()->ListeningPort() != userPort)
            problems += "listens on " + std::to_string(window->WebDisplay()->ListeningPort()) + "; ";
        const QString address = window->InfoPanels()->CurrentAddressText();
        if (address != QStringLiteral("http://127.0.0.1:%1").arg(userPort))
            problems += "the information area names " + address.toStdString() + "; ";
        const CurlAnswer page = RunCurl({QStringLiteral("http://127.0.0.1:%1/").arg(userPort)});
        if (page.status != 200 || !page.body.contains("<title>Veltaro</title>"))
            problems += "curl: exit " + std::to_string(page.exitCode) + ", status " + std::to_string(page.status);
        const QString failed = GetLangText(838).section(QStringLiteral("%s"), 0, 0);
        for (const QString& text : MessageTexts())
            if (text.startsWith(failed)) problems += "told: " + text.toStdString() + "; ";
        return problems;
    });
    if (runtimeBefore.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtimeBefore);
}

// The failure names the port it failed on and, in the user's language, why.
TEST(WebStartFailure, TheMessageSaysWhyInTheUsersLanguage) {
    gui_test::App();
    const TWebStartFailure taken{8080, 80, TCertificateCheck::Ok, QStringLiteral("Address already in use")};
    const TWebStartFailure locked{443, 0, TCertificateCheck::WrongPassPhrase, QString()};
    const auto failedOn = [](int32_t lang, const char* port) {
        return GetLangTextFor(838, lang).replace(QStringLiteral("%s"), QLatin1String(port)) + QStringLiteral("\r\n");
    };
    struct Case {
        int32_t lang;
        TWebStartFailure failure;
        QString text;
    };
    const Case cases[] = {
        {kLangEnglish, taken,
         failedOn(kLangEnglish, "8080") + "Port 80 is open only to the administrator on this computer.\r\n"
                                          "Reason given by the system: Address already in use"},
        {kLangGerman, taken,
         failedOn(kLangGerman, "8080") + "Port 80 ist auf diesem Computer dem Administrator vorbehalten.\r\n"
                                         "Vom System genannter Grund: Address already in use"},
        {kLangEnglish, locked, failedOn(kLangEnglish, "443") + "The password does not open the certificate."},
    };
    for (const Case& c : cases) {
        language.store(c.lang);
        EXPECT_EQ(WebStartFailureText(c.failure), c.text);
    }
    language.store(kLangEnglish);
}

// The open calibration wizard reaches the status line, and the remote
// commands reach the wizard only once its remote control is ticked.
TEST_F(WebDisplayConcurrent, TheCalibrationWizardIsSeenAndDrivenFromABrowser) {
    TickLoopback();
    Start();
    ASSERT_TRUE(webServices()->WebServerActive());
    const QString jar = dir.filePath(QStringLiteral("jar"));
    ASSERT_EQ(RunCurl({QStringLiteral("-c"), jar, QStringLiteral("-b"), jar, Url("/")}).status, 200);
    auto post = [&](const char* path) {
        return RunCurl({QStringLiteral("-b"), jar, QStringLiteral("-X"), QStringLiteral("POST"), Url(path)}).body;
    };
    auto click = [](TPaintBox32* box) { gui_test::Click(box, QPoint(box->width() / 2, box->height() / 2)); };

    bool shown = false;
    test_support::WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        shown = true;
        // The browser's cancel closes the wizard. Should it not (or should an
        // assertion below end this early), its own Cancel does, so that the
        // failure is reported rather than the wizard waiting for ever.
        struct LeaveWizard {
            QPointer<TKalibrierung> wizard;
            decltype(click)& press;
            ~LeaveWizard() {
                if (ProcessUntil([this] { return !wizard || !wizard->isVisible(); })) return;
                ADD_FAILURE() << "the calibration wizard stayed open";
                press(wizard->pbCancel());
            }
        } leave{w, click};
        click(w->pbRechts());  // description -> nominal level
        click(w->pbRechts());  // -> connect page
        ASSERT_EQ(w->Core().Step(), 9);
        ASSERT_TRUE(w->pbUseIpControl()->isVisible());
        // Not ticked: the browser's "next" does nothing.
        post("/KALNEXT");
        QCoreApplication::processEvents();
        EXPECT_FALSE(w->Core().LevelTimerOn());
        click(w->pbUseIpControl());
        EXPECT_TRUE(ProcessUntil([this] { return window->Fields().statusMessung.load() == 3; }));
        QStringList fields;
        EXPECT_TRUE(ProcessUntil([&] {
            fields = QString::fromUtf8(post("/GETSTATUS")).split(QLatin1Char(';'));
            // After the length: 8 counters, the run state, 8 colours, 8 labels,
            // blocks, info, then the wizard's status and its four values.
            return fields.size() > 32 && fields.value(9).toInt() == 3 && fields.value(32).toInt() == 1;
        })) << fields.join(QLatin1Char(';')).toStdString();
        EXPECT_EQ(fields.value(28).toInt(), 0) << "ready to start with the calibrator";
        post("/KALNEXT");
        EXPECT_TRUE(ProcessUntil([w] { return w->Core().LevelTimerOn(); }));
        post("/KALCANCEL");
    });
    window->DoKalibrierung(true, false);
    EXPECT_TRUE(shown);
    EXPECT_NE(window->Fields().statusMessung.load(), 3);
    Exit();
}

// A verification reads to the browser as the calibration does: a wizard
// open (run state 6) until its remote control is ticked, and then, on its
// entry step, ready to start with the calibrator (wizard status 0; 6 would
// tell the page to offer the sound level meter's reading).
TEST_F(WebDisplayConcurrent, TheVerificationWizardIsSeenFromABrowserAsTheCalibrationIs) {
    TickLoopback();
    UseSimulatedSine();  // the verification item is offered while the input runs
    Start();
    Calibrate(kOffsetFor94);
    window->ApplyCalibration();
    window->CheckCalStatus();
    QAction* verify = window->findChild<QAction*>(QStringLiteral("miVerify"));
    ASSERT_TRUE(verify->isEnabled() && verify->isVisible()) << window->StatusID();
    const QString jar = dir.filePath(QStringLiteral("jar"));
    ASSERT_EQ(RunCurl({QStringLiteral("-c"), jar, QStringLiteral("-b"), jar, Url("/")}).status, 200);
    QStringList fields;
    // After the length: 8 counters, the run state, ..., then the wizard's status.
    auto statusReads = [&](int32_t runState, int32_t wizardStatus) {
        return ProcessUntil([&] {
            fields = QString::fromUtf8(RunCurl({QStringLiteral("-b"), jar, QStringLiteral("-X"), QStringLiteral("POST"),
                                                Url("/GETSTATUS")})
                                           .body)
                         .split(QLatin1Char(';'));
            return fields.value(9).toInt() == runState && (wizardStatus < 0 || fields.value(28).toInt() == wizardStatus);
        });
    };

    bool shown = false;
    test_support::WhenShown<TKalibrierung>([&](TKalibrierung* w) {
        shown = true;
        EXPECT_EQ(w->Core().Step(), 20);
        EXPECT_TRUE(statusReads(6, -1)) << fields.join(QLatin1Char(';')).toStdString();
        test_support::ClickWizardButton(w->pbUseIpControl());
        EXPECT_TRUE(statusReads(3, 0)) << fields.join(QLatin1Char(';')).toStdString();
        test_support::ClickWizardButton(w->pbCancel());
    });
    verify->trigger();
    EXPECT_TRUE(shown);
    Exit();
}

}  // namespace
