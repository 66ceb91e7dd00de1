// The program measures on JACK when the server is killed, with no sound
// server of any other kind: the box of the device that stopped answering
// offers the set-up, the set-up is cancelled, and the driver cannot start
// again. The standard interface takes over with the first of its devices
// that opens, passing by a listed plugin that cannot open; when none opens,
// one box says so and the audio information names no input instead of the
// driver that went.
#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "audio/audio_device_dialog.h"
#include "audio/audio_device_setup.h"
#include "audio/wave_backend.h"
#include "main_window_fixture.h"
#include "platform/asio_driver.h"
#include "platform/simulated_audio.h"
#include "platform/wave_audio.h"
#include "support/menu_click.h"
#include "support/put_file.h"
#include "support/test_jack_server.h"
#include "ui_kit/notifications.h"
#include "ui_kit/text_table.h"

namespace {

using namespace test_support;

const QString kBrokenDevice = QStringLiteral("Rate Converter Plugin Without Its Server");

class AsioFallback : public MainWindowConcurrent {
protected:
    void SetUp() override {
        if (const char* before = std::getenv("ALSA_CONFIG_PATH")) alsaConfigBefore = before;
        MainWindowConcurrent::SetUp();
        if (HasFatalFailure()) return;
        // A listed device that cannot open comes before the simulated ones.
        const QString conf = dir.filePath("asound.conf");
        PutFile(conf, QStringLiteral("pcm.veltaro_broken {\n  type hw\n  card 99\n"
                                     "  hint { show on description \"%1\" }\n}\n")
                          .arg(kBrokenDevice)
                          .toUtf8());
        setenv("ALSA_CONFIG_PATH", qPrintable(conf), 1);
        server = std::make_unique<TestJackServer>();
        NEED_PEER(*server);
        ASSERT_NO_FATAL_FAILURE(
            InstallAsioDriver(QStringLiteral("JACK"), platform::kJackAsioClsid, QStringLiteral("libjack.so.0")));
        WriteSettings([](Registry& reg) {
            reg.WriteInteger("IOMode", 1);
            reg.WriteString("ASIODeviceName", "JACK");
            reg.WriteInteger("ASIOInputID", 0);
            reg.WriteInteger("InputAssign", 1);
        });
    }
    void TearDown() override {
        MainWindowConcurrent::TearDown();
        server.reset();
        // The machine's devices as the tests after this one list them.
        if (alsaConfigBefore) setenv("ALSA_CONFIG_PATH", alsaConfigBefore->c_str(), 1);
        else unsetenv("ALSA_CONFIG_PATH");
    }

    // The program measuring on JACK until the server is killed; then the
    // box's "Audio Device Setup", cancelled. Answers the boxes from that
    // box on.
    std::vector<platform::MessageRequest> KillTheServerAndCancelTheSetUp() { return KillTheServerAndOpenTheSetUp(); }

    // The same, the set-up answered with OK on JACK, whose inputs are gone
    // with its server.
    std::vector<platform::MessageRequest> KillTheServerAndConfirmJackInTheSetUp() {
        SetIOSelectShow([this](TIOSelect& dialog) {
            ++audioSetupShows;
            dialog.SetAudioMode(1);
            return 1;  // OK
        });
        return KillTheServerAndOpenTheSetUp();
    }

    std::vector<platform::MessageRequest> KillTheServerAndOpenTheSetUp() {
        Start();
        window->show();
        EXPECT_TRUE(ProcessUntil([this] { return IsInputRunning() && window->Fields().IOMode.load() == 1; }));
        if (::testing::Test::HasFailure()) return {};
        const size_t before = dialogs.messages().size();
        const size_t handledBefore = seen.size();
        // Over once the device line of the input that the set-up's end
        // started is drawn: after the failure's box.
        const auto deviceLineDrawn = [&] {
            const auto from = seen.begin() + static_cast<std::ptrdiff_t>(handledBefore);
            const auto failure = std::find(from, seen.end(), uintptr_t{kNotifyAudioFailure});
            return failure != seen.end() && std::find(failure, seen.end(), uintptr_t{kNotifyDeviceLine}) != seen.end();
        };
        dialogs.ScriptMessage(platform::kMessageRight);  // Audio Device Setup
        server->Kill();
        EXPECT_TRUE(ProcessUntil(
            [&] { return audioSetupShows == 1 && window->Fields().IOMode.load() == 0 && deviceLineDrawn(); }, 60000));
        const std::vector<platform::MessageRequest> all = dialogs.messages();
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    // What Info > Audio Input says.
    QString AudioInformation() {
        const size_t before = dialogs.infos().size();
        ChooseMenuItem(*window, QStringLiteral("Info1"), QStringLiteral("Soundkarten1"));
        EXPECT_TRUE(ProcessUntil([&] { return dialogs.infos().size() > before; }));
        return dialogs.infos().empty() ? QString() : dialogs.infos().back().info;
    }

    static std::vector<QString> Headers(const std::vector<platform::MessageRequest>& boxes) {
        std::vector<QString> headers;
        for (const auto& m : boxes) headers.push_back(m.header);
        return headers;
    }

    std::unique_ptr<TestJackServer> server;
    std::optional<std::string> alsaConfigBefore;
};

TEST_F(AsioFallback, TheFirstDeviceThatOpensMeasuresAndIsNamed) {
    ASSERT_GT(platform::WaveInDeviceCount(), 1u);
    QString first;
    ASSERT_EQ(platform::WaveInGetName(0, &first), platform::kWaveNoError);
    ASSERT_EQ(first, kBrokenDevice) << "the device that cannot open is listed first";
    const std::vector<platform::MessageRequest> boxes = KillTheServerAndCancelTheSetUp();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(Headers(boxes), (std::vector<QString>{GetLangText(6), QStringLiteral("Init"), GetLangText(55)}));
    EXPECT_EQ(boxes.back().text, GetLangText(53) + "\r\n\r\n" + GetLangText(1560).arg(platform::kSimulatedSineName));
    EXPECT_TRUE(IsInputRunning());
    EXPECT_EQ(window->Fields().waveInName, platform::kSimulatedSineName);
    const QString info = AudioInformation();
    EXPECT_TRUE(info.contains(platform::kSimulatedSineName)) << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("JACK"))) << info.toStdString();
}

TEST_F(AsioFallback, WhenNoDeviceOpensOneBoxSaysSoAndNoInputIsNamed) {
    WriteSettings([](Registry& reg) { reg.WriteBool("Enabled", false); }, platform::kSimulatedAudioKey);
    const std::vector<platform::MessageRequest> boxes = KillTheServerAndCancelTheSetUp();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(Headers(boxes), (std::vector<QString>{GetLangText(6), QStringLiteral("Init"), GetLangText(55)}));
    EXPECT_EQ(boxes.back().text, GetLangText(53) + "\r\n\r\n" + GetLangText(1561));
    EXPECT_FALSE(IsInputRunning());
    EXPECT_FALSE(IsWaveInOpen());
    const QString info = AudioInformation();
    EXPECT_TRUE(info.startsWith(GetLangText(3))) << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("JACK"))) << info.toStdString();
}

// A JACK choice confirmed with no input listed falls back to the standard
// interface as a driver that does not start does: with its first device
// that opens, not the plugin listed first that cannot.
TEST_F(AsioFallback, AnAsioChoiceWithoutInputsTakesTheFirstDeviceThatOpens) {
    const std::vector<platform::MessageRequest> boxes = KillTheServerAndConfirmJackInTheSetUp();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, GetLangText(46) + "\r\n\r\n" + GetLangText(47));
    for (const auto& box : boxes) EXPECT_FALSE(box.header.contains(QStringLiteral("Open Wave In"))) << box.text.toStdString();
    EXPECT_EQ(window->Fields().IOMode.load(), 0);
    EXPECT_EQ(window->Fields().waveInName, platform::kSimulatedSineName);
    EXPECT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    const QString info = AudioInformation();
    EXPECT_TRUE(info.contains(platform::kSimulatedSineName)) << info.toStdString();
}

// The same choice where no device of the standard interface opens: nothing
// measures, the box says so, and the audio information names no input, not
// the driver.
TEST_F(AsioFallback, AnAsioChoiceWithoutInputsWhereNoDeviceOpensNamesNoInput) {
    WriteSettings([](Registry& reg) { reg.WriteBool("Enabled", false); }, platform::kSimulatedAudioKey);
    const std::vector<platform::MessageRequest> boxes = KillTheServerAndConfirmJackInTheSetUp();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text,
              GetLangText(46) + "\r\n\r\n" + GetLangText(47) + "\r\n\r\n" + GetLangText(1561));
    EXPECT_EQ(window->Fields().IOMode.load(), 0);
    EXPECT_FALSE(IsWaveInOpen());
    const QString info = AudioInformation();
    EXPECT_TRUE(info.startsWith(GetLangText(3))) << info.toStdString();
    EXPECT_FALSE(info.contains(QStringLiteral("JACK"))) << info.toStdString();
}

}  // namespace
