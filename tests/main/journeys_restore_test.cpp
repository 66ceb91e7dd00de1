// An evening cut short: the built program is killed during a run, as a
// power cut ends it, and started again at the same place; it offers the run
// for restoring, and the restored file opens in its viewer with every value
// the run had backed up before it died. The program runs as a process of
// its own on the test's X screen, driven only through the X server.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include "store/backup_restore.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/own_peer.h"
#include "support/peers.h"
#include "support/program_journey.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

using test_support::ProgramJourney;
using test_support::XUser;

// The simulated tone as the 114 dB calibration makes it read.
constexpr double kToneReads = 114.0;

// The values a file holds, each short-term Leq of a full window at the tone;
// -1 where the file does not load.
int32_t ValuesOfTheTone(const QString& path, std::string& why) {
    TDaten file;
    QString loadWhy;
    if (file.LoadFromFile(path, kLoadEverything, &loadWhy) != kLoadDone) {
        why = path.toStdString() + " does not load: " + loadWhy.toStdString();
        return -1;
    }
    const int32_t count = file.GetWerteAnzahl();
    const double window = file.GetLEQKurzDauer();
    for (int32_t i = 0; i < count; ++i) {
        const TSaveIT6 v = file.GetWert(i);
        if ((v.TimeStamp - file.GetStartTime()) * 86400.0 > window + 2.0 && std::abs(v.LeqK - kToneReads) > 0.5) {
            why = "record " + std::to_string(i) + " has the short-term Leq " + std::to_string(v.LeqK);
            return -1;
        }
    }
    return count;
}

// The journey's own session bus, through which it reads the windows.
struct OwnSessionBus {
    bool up;
    static bool Missing() { return !peers::HaveDbusDaemon(); }
    QString Reason() const {
        if (up) return QString();
        return Missing() ? QStringLiteral("no dbus-daemon: the test peers are not installed")
                         : QStringLiteral("the test's own session bus did not start");
    }
};

class RestoreJourney : public ProgramJourney {
protected:
    void SetUp() override {
        shotPrefix = QStringLiteral("journey_restore");
        ProgramJourney::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const OwnSessionBus bus{ReadTheWindows()};
        NEED_PEER(bus);
    }
};

// A new user's first run, from a fresh home (the basic settings, the
// calibration and the start's own questions answered in the program),
// killed half a minute in; the restart's offer accepted; the restored file
// in the viewer.
TEST_F(RestoreJourney, ARunKilledHalfAMinuteInIsOfferedRestoredAndShownInTheViewer) {
    CalibratorToneOnTheSimulatedInput();
    Start();
    xcb_window_t main = MainWindowAfterTheStart();
    ASSERT_NE(main, 0u) << "no main window";
    Calibrate(main);
    if (HasFatalFailure()) return;
    StartTheFirstRun(main);
    if (HasFatalFailure()) return;
    LetRun(30);
    // Values are backed up at the storage interval: the kill comes once one
    // whole value (44 bytes) is on disk.
    ASSERT_TRUE(screen.Until(
        [&] {
            for (const QString& name : FilesIn(basisPfad, QStringLiteral("*.vtb")))
                if (name.startsWith(QStringLiteral("wertebackup"), Qt::CaseInsensitive) &&
                    QFileInfo(QDir(basisPfad).filePath(name)).size() >= 44)
                    return true;
            return false;
        },
        2 * kStepWaitMs))
        << "no value backed up";
    Shot(QStringLiteral("running"));
    KillHard();

    // What the run had backed up when it died, read as a restore reads it
    // (in the program's texts, English here).
    language.store(2);
    QTemporaryDir probe;
    ASSERT_TRUE(probe.isValid());
    const RestoreResult backedUp = RestoreFromBackup(basisPfad, probe.filePath(QStringLiteral("backed_up.vtm")));
    ASSERT_TRUE(backedUp.ok) << backedUp.error.toStdString();
    std::string why;
    const int32_t values = ValuesOfTheTone(probe.filePath(QStringLiteral("backed_up.vtm")), why);
    // Values are stored at the program's storage interval, not each second.
    ASSERT_GE(values, 1) << why;

    // The restart at the same place offers the run before its main window.
    Start();
    xcb_window_t offer = 0;
    std::vector<QString> boxes;
    ASSERT_TRUE(screen.Until(
        [&] {
            if ((offer = screen.ClientTitled(QStringLiteral("crashed Measurement"))) != 0) return true;
            const xcb_window_t w = Unknown();
            if (w == 0) return false;
            known.push_back(w);
            if (Settled(w).isEmpty() || screen.Title(w).startsWith(QStringLiteral("Veltaro 2026 —"))) return false;
            // The offer may take its title only as it is shown.
            if (screen.Title(w).contains(QStringLiteral("crashed Measurement"))) {
                offer = w;
                return true;
            }
            boxes.push_back(screen.Title(w));
            Shot(QStringLiteral("restart_box"));
            ClickBoxRight(w);
            return false;
        },
        2 * kStepWaitMs))
        << "no restore offer";
    known.push_back(offer);
    Settled(offer);
    Shot(QStringLiteral("restore_offer"));
    EXPECT_TRUE(screen.Title(offer).startsWith(QStringLiteral("Restore the report of a crashed Measurement")))
        << screen.Title(offer).toStdString();

    // Restore asks where the restored file goes: one click, then its
    // question is waited for.
    ASSERT_TRUE(NothingUnknownUpBefore("restore"));
    ClickIn(offer, 500, 279);
    const QString saveAsName = QStringLiteral("Wiederherstellung");
    const xcb_window_t saveAs = Await(saveAsName);
    if (saveAs == 0) Shot(QStringLiteral("no_save_as"));
    ASSERT_NE(saveAs, 0u) << "the restore button asked nothing; up: " << WindowsUp().toStdString();
    known.push_back(saveAs);
    // The file name's field; Return once Save takes it.
    ASSERT_TRUE(TypeIntoField(saveAs, saveAsName, 310, -55, QStringLiteral("Killed evening")));
    ASSERT_TRUE(ButtonEnabled(saveAsName, QStringLiteral("Save"))) << "Save did not take the name";
    Shot(QStringLiteral("save_as"));
    user->Key(XUser::kReturn);
    const QString restored = QDir(userPfad).filePath(QStringLiteral("Killed evening.vtm"));
    const QString restoredWords = GetLangText(811).section(QStringLiteral("%s"), 0, 0);
    const xcb_window_t told = AwaitBox(
        [&](const QString& header, const QString& words) {
            return header == GetLangText(812) && words.simplified().startsWith(restoredWords.simplified()) &&
                   words.contains(QStringLiteral("Killed evening"));
        },
        "word of the restore");
    ASSERT_NE(told, 0u);
    Shot(QStringLiteral("restored_box"));
    ClickBoxRight(told);
    ASSERT_TRUE(Gone(told)) << "the word of the restore stayed after its button";

    // The viewer shows the restored file once the start has asked everything.
    xcb_window_t viewer = 0;
    ASSERT_TRUE(screen.Until(
        [&] {
            if ((viewer = screen.ClientTitled(QStringLiteral("Killed evening"))) != 0) return true;
            const xcb_window_t w = Unknown();
            if (w == 0) return false;
            known.push_back(w);
            if (Settled(w).isEmpty() || screen.Title(w).startsWith(QStringLiteral("Veltaro 2026 —"))) return false;
            boxes.push_back(screen.Title(w));
            Shot(QStringLiteral("restart_box"));
            ClickBoxRight(w);
            return false;
        },
        kStepWaitMs))
        << "the restored file is not in the viewer";
    Settled(viewer);
    Shot(QStringLiteral("viewer"));
    EXPECT_TRUE(screen.Title(viewer).contains(QFileInfo(restored).fileName(), Qt::CaseInsensitive))
        << screen.Title(viewer).toStdString();
    ASSERT_TRUE(QFileInfo::exists(restored)) << restored.toStdString() << " in "
                                             << FilesIn(userPfad, QStringLiteral("*")).join(' ').toStdString();
    EXPECT_EQ(ValuesOfTheTone(restored, why), values) << why;
}

}  // namespace
