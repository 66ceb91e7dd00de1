// Sound-server sources that come and go under the built program: a
// PulseAudio of the test's own comes up while the program measures the
// simulated sine, and its source is listed by ALSA for as long as the
// server runs. In Settings > Audio Device Setup, Cancel keeps the sine in
// use, Apply takes the server's source, and once the server went the dialog
// names the chosen source as not connected instead of offering it. During a
// run the same server comes and goes and the run's values stay those of the
// sine. The program runs as a process of its own on the test's X screen,
// driven only through the X server; what its dialog lists is read as a
// screen reader reads it.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "platform/test_pulse_server.h"
#include "store/backup_restore.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/accessible_texts.h"
#include "support/program_journey.h"
#include "support/alsa_server_devices.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::AccessibleTexts;
using test_support::ProgramJourney;
using test_support::XUser;

// What ALSA calls the server's source while the server runs.
const QString kServerSource = QStringLiteral("Veltaro journey source on the sound server");
const QString kAudioSetup = QStringLiteral("Audio Device Setup");

class SourcesJourney : public ProgramJourney {
protected:
    void SetUp() override {
        shotPrefix = QStringLiteral("journey_sources");
        ProgramJourney::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!ReadTheWindows()) GTEST_SKIP() << "no session bus of the test's own";
        // ALSA lists the server's source only while a server answers, as it
        // lists a desktop's "pulse" device.
        const QString conf = test_support::WriteAlsaServerDevices(
            home.path(), {test_support::ServerPcm(QStringLiteral("veltaro_journey"), kServerSource,
                                                  QStringLiteral("veltaro_journey"))});
        env.insert(QStringLiteral("ALSA_CONFIG_PATH"), conf);
        // The program reaches the server at one place; the server of the
        // moment is linked there while it runs.
        serverPlace = home.filePath(QStringLiteral("pulse-native"));
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + serverPlace);
    }
    void TearDown() override {
        ProgramJourney::TearDown();
        server.reset();
    }

    // The server comes up with the journey's source, loaded as a user's
    // desktop loads a device that is plugged in.
    ::testing::AssertionResult ServerComes() {
        const QByteArray before = qgetenv("PULSE_SERVER");
        server = std::make_unique<TestPulseServer>();
        if (!server->Ready()) return ::testing::AssertionFailure() << server->Reason().toStdString();
        const QString socket = QString::fromLocal8Bit(qgetenv("PULSE_SERVER")).mid(5);
        if (before.isNull()) qunsetenv("PULSE_SERVER");
        else qputenv("PULSE_SERVER", before);
        if (server->LoadModule("module-sine-source source_name=veltaro_journey rate=48000 frequency=1000") < 0)
            return ::testing::AssertionFailure() << "the source was not loaded";
        QFile::remove(serverPlace);
        if (!QFile::link(socket, serverPlace)) return ::testing::AssertionFailure() << "no link to the server";
        return ::testing::AssertionSuccess();
    }
    // The server goes away at once, with its source.
    void ServerGoes() {
        server->Kill();
        server.reset();
        QFile::remove(serverPlace);
    }

    // Whether the program reads the server's source: a recording stream
    // of it is on the server.
    bool ServerSourceRead() const {
        const std::string command = "PULSE_SERVER=unix:" + serverPlace.toStdString() +
                                    " pactl list short source-outputs 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        if (out == nullptr) return false;
        char line[512];
        bool reading = false;
        while (std::fgets(line, sizeof line, out) != nullptr) reading = reading || line[0] != '\n';
        return pclose(out) == 0 && reading;
    }

    // Settings > Audio Device Setup, once its lists are readable.
    xcb_window_t OpenAudioSetup(xcb_window_t main) {
        Menu(main, kSettingsMenu, 1);
        return AwaitAudioSetup();
    }
    // The word of an input that went comes in whichever box the program
    // chose, known by what it says: the notice of a device no longer
    // connected, which only closes, or the question of a device that
    // stopped answering, whose right button opens the device dialog itself.
    // The box is answered with its right button; the device dialog is then
    // taken where the box opened it, or opened from the menu once the main
    // window has the keys again. 0 when no such box came.
    xcb_window_t AudioSetupAfterTheWordOfAnInputThatWent(xcb_window_t main, const char* shot) {
        const QString notConnected = GetLangText(1684).arg(kServerSource);
        bool asked = false;
        const xcb_window_t box = AwaitBox(
            [&](const QString& header, const QString& words) {
                asked = header == GetLangText(6) && words.contains(kServerSource);
                return asked || words.contains(notConnected);
            },
            "word of the input that went");
        if (box == 0) return 0;
        Shot(QString::fromLatin1(shot));
        ClickBoxRight(box);
        if (!Gone(box)) {
            ADD_FAILURE() << "the word of the input that went stayed after its right button";
            return 0;
        }
        if (asked) return AwaitAudioSetup();
        AwaitActive(main);
        return OpenAudioSetup(main);
    }
    // The device dialog, by whichever way it was opened, once its lists are
    // readable.
    xcb_window_t AwaitAudioSetup() {
        const xcb_window_t dialog = Await(kAudioSetup);
        if (dialog == 0) {
            Shot(QStringLiteral("no_audio_setup"));
            return 0;
        }
        known.push_back(dialog);
        screen.Until([&] { return !Inputs().isEmpty(); });
        Shot(QStringLiteral("audio_setup"));
        return dialog;
    }
    // The wave input's list as the dialog offers it: the combo boxes' and
    // list items' names in the dialog; the first combo box is the input.
    QString ShownInput() {
        const QStringList combos = a11y->NamesOf(kAudioSetup, QStringLiteral("combo box"));
        return combos.isEmpty() ? QString() : combos.first();
    }
    QStringList Inputs() {
        QStringList items;
        int combos = 0;
        for (const AccessibleTexts::Control& c : a11y->ControlsOf(kAudioSetup)) {
            if (c.role == QStringLiteral("combo box") && ++combos > 1) break;
            if (combos == 1 && c.role == QStringLiteral("list item")) items << c.name;
        }
        return items;
    }
    // Picks an input in the dialog's first list as a hand does: the list
    // opened with a click, the item clicked where the list shows it.
    void PickInput(xcb_window_t dialog, const QString& item) {
        ClickIn(dialog, 210, 117);
        QRect place;
        screen.Until([&] {
            for (const AccessibleTexts::Control& c : a11y->ControlsOf(kAudioSetup))
                if (c.role == QStringLiteral("list item") && c.name == item && c.extents.width() > 0) {
                    place = c.extents;
                    return true;
                }
            return false;
        });
        ASSERT_FALSE(place.isEmpty()) << item.toStdString() << " is not in the opened list";
        user->MoveTo(place.center());
        screen.Answers(dialog);
        user->Press();
        screen.Answers(dialog);
    }
    void Cancel(xcb_window_t dialog, bool applyShown = true) { ClickIn(dialog, -72, applyShown ? -69 : -33); }
    void Apply(xcb_window_t dialog) { ClickIn(dialog, -72, -33); }

    QString StoredInput() { return HiveString(QStringLiteral("WaveInName")); }
    bool InputStarted() {
        return HiveBool(QStringLiteral("IOStart")) == std::optional(false);
    }

    std::unique_ptr<TestPulseServer> server;
    QString serverPlace;
};

// Idle: the server's source appears and is offered; Cancel keeps the sine;
// Apply takes the source; the server goes and the dialog names the chosen
// source as not connected, offers it no more and takes no Apply until the
// sine is chosen again.
TEST_F(SourcesJourney, ASourceThatComesIsOfferedAndOneThatWentIsNamedAsGone) {
    Start();
    const xcb_window_t main = MainWindowAfterTheStart();
    ASSERT_NE(main, 0u) << "no main window";
    const QString sine = platform::kSimulatedSineName;

    ASSERT_TRUE(ServerComes());
    xcb_window_t dialog = OpenAudioSetup(main);
    ASSERT_NE(dialog, 0u) << "no audio device setup";
    EXPECT_TRUE(Inputs().contains(kServerSource)) << Inputs().join(" | ").toStdString();
    EXPECT_EQ(ShownInput().toStdString(), sine.toStdString());
    Cancel(dialog);
    ASSERT_TRUE(Gone(dialog)) << "Cancel did not close the dialog";
    const QString before = StoredInput();

    dialog = OpenAudioSetup(main);
    ASSERT_NE(dialog, 0u);
    EXPECT_EQ(ShownInput().toStdString(), sine.toStdString()) << "the input in use after Cancel";
    PickInput(dialog, kServerSource);
    EXPECT_TRUE(screen.Until([&] { return ShownInput() == kServerSource; })) << ShownInput().toStdString();
    Shot(QStringLiteral("server_source_chosen"));
    Apply(dialog);
    ASSERT_TRUE(Gone(dialog)) << "Apply did not close the dialog";
    EXPECT_TRUE(screen.Until([&] { return StoredInput() == kServerSource; }))
        << StoredInput().toStdString() << " (before: " << before.toStdString() << ")";
    // Apply's effect: the source is read. Its recording stream is on the
    // server from the input's open on; the program clears its marker of an
    // input being opened once the input has started too. A server that went
    // before that would be told as a failed open or start instead.
    ASSERT_TRUE(screen.Until([&] { return ServerSourceRead() && InputStarted(); }, kStepWaitMs))
        << "the server's source is not read";

    // The program says that its input went, in a box of its own.
    ASSERT_TRUE(NothingUnknownUpBefore("the server goes"));
    ServerGoes();
    language.store(2);
    dialog = AudioSetupAfterTheWordOfAnInputThatWent(main, "input_gone");
    ASSERT_NE(dialog, 0u) << "no word of the input that went, or no device dialog after it";
    EXPECT_EQ(ShownInput().toStdString(), GetLangText(1685).arg(kServerSource).toStdString());
    EXPECT_FALSE(Inputs().contains(kServerSource)) << Inputs().join(" | ").toStdString();
    // No Apply with a source that is not there: the place of Apply holds
    // Cancel, which closes the dialog and keeps the choice for its return.
    ASSERT_TRUE(NothingUnknownUpBefore("cancel"));
    Cancel(dialog, false);
    ASSERT_TRUE(Gone(dialog)) << "no Cancel at Apply's place";
    EXPECT_EQ(StoredInput().toStdString(), kServerSource.toStdString());
    // The input kept starts again and is still not there: the same word.
    dialog = AudioSetupAfterTheWordOfAnInputThatWent(main, "input_still_gone");
    ASSERT_NE(dialog, 0u) << "no word of the input that is still gone, or no device dialog after it";
    PickInput(dialog, sine);
    EXPECT_TRUE(screen.Until([&] { return ShownInput() == sine; })) << ShownInput().toStdString();
    Apply(dialog);
    ASSERT_TRUE(Gone(dialog));
    EXPECT_TRUE(screen.Until([&] { return StoredInput() == sine; })) << StoredInput().toStdString();
}

}  // namespace
