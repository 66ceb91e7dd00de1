// The program's start and the audio device dialog: it opens once when no
// interface was chosen, and not when one was or the setting is missing.
#include "main_window_fixture.h"

#include <QUuid>

#include "platform/asio_driver.h"

namespace {

using test_support::MainWindowConcurrent;

TEST_F(MainWindowConcurrent, TheAudioDeviceDialogOpensAtStartOnlyWithoutAChosenInterface) {
    struct Case {
        const char* stored;
        std::optional<int> ioMode;
        int shows;
    };
    for (const Case& c : {Case{"missing", std::nullopt, 0}, Case{"wave", 0, 0}, Case{"none chosen", -1, 1}}) {
        if (c.ioMode) WriteSettings([&](platform::Registry& reg) { reg.WriteInteger("IOMode", *c.ioMode); });
        audioSetupShows = 0;
        Start();
        EXPECT_EQ(audioSetupShows, c.shows) << c.stored;
        Exit();
    }
}

// Settings that name the ASIO driver and the calibration's driver but hold
// neither class id, as a migration leaves them: the start finds both ids by
// the names (in any letter case) and the input runs on that driver.
TEST_F(MainWindowConcurrent, AsioDriversNamedWithoutTheirIdsAreFoundByName) {
    const QString id = platform::GuidToText(platform::kSimulatedAsioClsid);
    {
        platform::Registry machine(dir.filePath("machine.hive"));
        ASSERT_TRUE(machine.OpenKey("software\\asio\\Simulated ASIO", true));
        ASSERT_TRUE(machine.WriteString("clsid", id));
        ASSERT_TRUE(machine.OpenKey("software\\classes\\clsid\\" + id + "\\InprocServer32", true));
        ASSERT_TRUE(machine.WriteString(QString(), QCoreApplication::applicationFilePath()));
        ASSERT_TRUE(machine.CloseKey());
    }
    platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));
    WriteSettings([](platform::Registry& reg) {
        reg.WriteInteger("IOMode", 1);
        reg.WriteString("ASIODeviceName", "simulated asio");
        reg.WriteInteger("KalIOMode", 1);
        reg.WriteString("KalIODev", "Simulated ASIO");
    });
    Start();
    EXPECT_EQ(window->Fields().AsioGuid, QUuid::fromString(id));
    EXPECT_EQ(QUuid::fromString(window->Settings().kalAsioGuid), QUuid::fromString(id));
    EXPECT_TRUE(test_support::ProcessUntil([] { return IsInputRunning(); }));
    EXPECT_EQ(window->Fields().IOMode.load(), 1);
    Exit();
}

}  // namespace
