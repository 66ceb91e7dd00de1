// A measurement from its start to its saved file, on the real main window
// with the simulated sine as input and fakes for the subsystems around it.
#include "main/main_window.h"

#include "measurement_run_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <iomanip>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "audio/audio_device_setup.h"
#include "audio/calculation_thread.h"
#include "audio/level_results.h"
#include "audio/value_reader.h"
#include "audio/vu_meter_thread.h"
#include "main/peak_display.h"
#include "main/session_end_watch.h"
#include "main/status_line.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/name_creator.h"
#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/simulated_audio.h"
#include "remote/time_server_client.h"
#include "settings/measurement_options_dialog.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "settings/regulation_choice_dialog.h"
#include "store/crash_backups.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "store/preset_files.h"
#include "store/preset_handler.h"
#include "support/end_dialog_reports.h"
#include "support/calibration_runs.h"
#include "support/fake_services.h"
#include "support/fake_wizard_host.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "support/stalled_resolver.h"
#include "support/tone_records.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/info_window.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/target_file.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

using platform::Registry;
using test_support::ProcessUntil;

using test_support::MeasurementRunConcurrent;
using test_support::kOffsetFor94;
using test_support::kSecond;

QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each block's start and end in seconds of its day, for a failure's message.
std::string BlockSpans(const TDaten& file) {
    std::ostringstream spans;
    spans << std::fixed << std::setprecision(3) << "blocks (start, end) in seconds of the day:";
    for (int32_t i = 0; i < file.GetNumBlocks(); ++i) {
        TBlockDaten8 block{};
        file.GetBlock(i, block);
        const double start = block.start, end = block.ende;  // packed fields are read by value
        spans << " (" << std::fmod(start, 1.0) / kSecond << ", " << std::fmod(end, 1.0) / kSecond << ")";
    }
    spans << " stop " << std::fmod(file.GetStopTime(), 1.0) / kSecond;
    return spans.str();
}

// The one-minute blocks a stored run must hold, or -1 when they do not follow
// each other without a gap. They count from the first block's start, the
// calculation's reset, which comes with its first cycle on the next whole
// second and so may lie in the minute after the run's start stamp. A stop
// whose cycle is the first after a minute boundary closes that minute's
// interval itself and starts no other; then no cycle but the stop's came
// after the boundary, so no record before the stop's own is stamped after it.
int32_t ExpectedOneMinuteBlocks(const TDaten& file) {
    using test_support::MinuteOf;
    const int32_t blocks = file.GetNumBlocks();
    const int32_t records = file.GetWerteAnzahl();
    if (blocks == 0 || records < 2) return -1;
    TBlockDaten8 block{};
    file.GetBlock(0, block);
    const double firstStart = block.start;
    for (int32_t i = 1; i < blocks; ++i) {
        const double previousEnd = block.ende;
        file.GetBlock(i, block);
        if (block.start != previousEnd) return -1;
    }
    const double lastStart = block.start;
    const double stopMinute = MinuteOf(file.GetStopTime());
    const bool stopClosedItsMinute =
        MinuteOf(lastStart) < stopMinute && file.GetWert(records - 2).TimeStamp < stopMinute / 1440.0 + kSecond / 2;
    return 1 + static_cast<int32_t>(stopMinute - MinuteOf(firstStart)) - (stopClosedItsMinute ? 1 : 0);
}

TEST_F(MeasurementRunConcurrent, ATwelveSecondRunEndsAsOneCompleteProtectedFile) {
    StartProgram();
    StartRun();
    EXPECT_EQ(Marker(), 1);
    EXPECT_EQ(Running(), true);
    const platform::TDateTime start = messDaten.load()->GetStartTime();
    ASSERT_TRUE(StoredAtLeast(12));
    // The two values backups take turns every couple of seconds, so one
    // catches up with every record stored so far while the run goes on.
    const auto longerBackup = [this] {
        QByteArray longer;
        for (int32_t n : {1, 2}) {
            const QByteArray bytes =
                ReadBytes(platform::FindFileNoCase(window->Fields().basisPfad, WerteBackupName(n)));
            if (bytes.size() > longer.size()) longer = bytes;
        }
        return longer;
    };
    int32_t backedUp = 0;
    ASSERT_TRUE(ProcessUntil(
        [&] {
            backedUp = messDaten.load()->GetWerteAnzahl();
            return longerBackup().size() >= 44 * backedUp;
        },
        30000));

    EXPECT_FALSE(window->NextPeriodTime().isEmpty());
    // At a calculation reset the next period's date and time stand one blank apart.
    window->ShowNextPeriod();
    EXPECT_EQ(window->StatusSlot(0), GetLangText(61) + window->NextPeriodTime(QStringLiteral(" ")));
    EXPECT_TRUE(window->StatusSlot(0).contains(QStringLiteral(" ")) &&
                !window->StatusSlot(0).contains(GetLangText(61) + window->NextPeriodTime()));

    dialogs.ScriptMessage(platform::kMessageRight);  // "Sure to stop the Measurement?" -> Exit
    window->aStopMessungExecute();
    ASSERT_FALSE(window->GetMessungLaeuft());
    // The ended run's next interval is nobody's: no later status line shows it.
    EXPECT_TRUE(window->NextPeriodTime().isEmpty());
    EXPECT_EQ(Marker(), 0);
    EXPECT_EQ(Running(), false);
    EXPECT_FALSE(window->KeepsAwake());

    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    const int32_t count = file.GetWerteAnzahl();
    ASSERT_GE(count, 12);
    const platform::TDateTime stop = file.GetStopTime();
    EXPECT_GT(stop, start);
    // The record closed by the stop is stored too: none is missing at the end.
    EXPECT_NEAR(file.GetWert(count - 1).TimeStamp, stop, 1.01 * kSecond);
    EXPECT_TRUE(test_support::RecordsOfTheTone(file, Preset().messungen[kPresetEntryLeqK].Dauer));
    EXPECT_EQ(file.GetNumBlocks(), ExpectedOneMinuteBlocks(file)) << BlockSpans(file);
    EXPECT_EQ(QFileInfo(Target()).permissions() & QFileDevice::WriteOwner, 0);
    EXPECT_EQ(file.GetVorschrift(), Preset().vor);
    // The closing block's protocol lines, then the end of the measurement.
    const QStringList memo = window->MemoLines();
    EXPECT_TRUE(memo.filter(QRegularExpression(QStringLiteral("^End: "))).size() >= 1) << memo.join('\n').toStdString();
    EXPECT_TRUE(memo.last().endsWith(QStringLiteral(": End of Measurement")));

    // The longer values backup holds the file's first records, byte for byte.
    const QByteArray backup = longerBackup();
    ASSERT_GE(backup.size(), 44 * backedUp);
    ASSERT_LE(backup.size(), 44 * count);
    for (int32_t i = 0; i < backup.size() / 44; ++i) {
        TSaveIT6 v;
        std::memcpy(&v, backup.constData() + 44 * i, 44);
        const TSaveIT6 stored = file.GetWert(i);
        EXPECT_EQ(std::memcmp(&v, &stored, 44), 0) << "backup record " << i;
    }
    EXPECT_FALSE(MessagesOf(file).join('\n').contains(QStringLiteral("lost")));
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// A stop that comes after the calculation closed a whole interval but before
// its notification was handled stores that interval too, ahead of the stop's
// own unfinished one: the protocol has no gap.
// A run measures with its measuring input alone; what it writes of the
// settings is still the two microphones the user chose, so that a crash
// during the run does not restart with one.
TEST_F(MeasurementRunConcurrent, ARunKeepsTheChosenTwoMicrophonesInTheSettings) {
    WriteSettings([](Registry& reg) { reg.WriteInteger("InputAssign", 3); });
    StartProgram();
    ASSERT_TRUE(ProcessUntil([] { return inputAssign.load() == 3; }));
    StartRun();
    EXPECT_EQ(inputAssign.load(), 1) << "the run measures with its measuring input alone";
    const auto stored = [] {
        Registry reg;
        return reg.OpenKeyReadOnly(kSettingsKey) ? reg.ReadInteger("InputAssign") : std::nullopt;
    };
    EXPECT_EQ(stored(), 3) << "written at the start";
    window->SaveEverySetting();
    EXPECT_EQ(stored(), 3) << "written during the run";
    dialogs.ScriptMessage(platform::kMessageRight);  // "Sure to stop the Measurement?" -> Exit
    window->aStopMessungExecute();
    ASSERT_TRUE(ProcessUntil([] { return inputAssign.load() == 3; }));
    window->SaveEverySetting();
    EXPECT_EQ(stored(), 3);
}

TEST_F(MeasurementRunConcurrent, AnIntervalClosedJustBeforeTheStopIsStoredWithIt) {
    StartProgram();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    // Our own reader stands in for the calculation's: it closed the interval
    // (whose notification is still queued) and then the stop's unfinished one.
    window->Workers().StopCalcer();
    wertCreate.store(new TWertCreate());
    // The run may already have crossed a minute of its own.
    TDaten* run = messDaten.load();
    const int32_t before = run->GetNumBlocks();
    TBlockDaten8 newest{};
    if (before > 0) run->GetBlock(before - 1, newest);
    const int32_t missedId = before > 0 ? newest.id + 1 : 1;
    const platform::TDateTime newestEnd = newest.ende;  // packed fields are read by value
    {
        std::lock_guard guard(valueLock);
        lastIntervalBlock = TBlockDaten8{};
        lastIntervalBlock.id = missedId;
        lastIntervalBlock.start = std::max(run->GetStartTime(), newestEnd);
        lastIntervalBlock.ende = lastIntervalBlock.start + 60 * kSecond;
        lastIntervalBlock.leq = std::pow(10.0, 9.0);
        lastBlock = lastIntervalBlock;
        lastBlock.id = missedId + 1;
        lastBlock.start = lastIntervalBlock.ende;
        lastBlock.ende = lastBlock.start + 5 * kSecond;
    }
    const platform::TDateTime stopAt = lastBlock.ende;
    dialogs.ScriptMessage(platform::kMessageRight);
    window->aStopMessungExecute();
    ASSERT_FALSE(window->GetMessungLaeuft());
    QCoreApplication::processEvents();  // the interval's own notification, now too late

    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    ASSERT_EQ(file.GetNumBlocks(), before + 2);
    TBlockDaten8 missed{}, last{};
    file.GetBlock(before, missed);
    file.GetBlock(before + 1, last);
    const int32_t missedStored = missed.id;
    const int32_t lastStored = last.id;
    EXPECT_EQ(missedStored, missedId);
    EXPECT_EQ(lastStored, missedId + 1);
    EXPECT_DOUBLE_EQ(file.GetStopTime(), stopAt);
    const QStringList ends = window->MemoLines().filter(QRegularExpression(QStringLiteral("^End: ")));
    EXPECT_EQ(ends.size(), before + 2) << window->MemoLines().join('\n').toStdString();
    delete wertCreate.exchange(nullptr);
    window->StartCalcer();
}

// A block stored during the run posts its protocol lines; the stop comes
// before that notification is handled (and after another interval closed
// whose notification never came). Every block has its lines once, in order.
TEST_F(MeasurementRunConcurrent, TheStopBeforeABlocksProtocolNotificationKeepsEveryBlocksLinesInOrder) {
    StartProgram();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    window->Workers().StopCalcer();
    QCoreApplication::processEvents();  // what the calculation posted before it stopped
    wertCreate.store(new TWertCreate());
    TDaten* run = messDaten.load();
    const int32_t before = run->GetNumBlocks();
    TBlockDaten8 newest{};
    if (before > 0) run->GetBlock(before - 1, newest);
    const int32_t firstId = before > 0 ? newest.id + 1 : 1;
    const platform::TDateTime newestEnd = newest.ende;  // packed fields are read by value
    const auto block = [](int32_t id, platform::TDateTime start, int seconds) {
        TBlockDaten8 made{};
        made.id = id;
        made.start = start;
        made.ende = start + seconds * kSecond;
        made.leq = std::pow(10.0, 9.0);
        return made;
    };
    const TBlockDaten8 stored = block(firstId, std::max(run->GetStartTime(), newestEnd), 60);
    const TBlockDaten8 missed = block(firstId + 1, stored.ende, 60);
    const TBlockDaten8 last = block(firstId + 2, missed.ende, 5);
    {
        std::lock_guard guard(valueLock);
        lastIntervalBlock = stored;
        lastBlock = stored;
    }
    bool stopped = false;
    beforeHandling = [&](uintptr_t code, intptr_t) {
        if (code != kNotifyBlockProtocol || stopped) return;
        stopped = true;
        {
            std::lock_guard guard(valueLock);
            lastIntervalBlock = missed;
            lastBlock = last;
        }
        dialogs.ScriptMessage(platform::kMessageRight);
        window->aStopMessungExecute();
    };
    PostMainNotify(kNotifyBlockClosed, firstId);
    ASSERT_TRUE(ProcessUntil([&] { return stopped; }));
    beforeHandling = nullptr;
    ASSERT_FALSE(window->GetMessungLaeuft());

    const QStringList ends = window->MemoLines().filter(QRegularExpression(QStringLiteral("^End: ")));
    const std::string memo = window->MemoLines().join('\n').toStdString();
    ASSERT_EQ(ends.size(), before + 3) << memo;
    int32_t at = before;
    for (const TBlockDaten8& expected : {stored, missed, last}) {
        EXPECT_EQ(ends[at++], QStringLiteral("End: ") + DateTimeText(expected.ende)) << memo;
    }
    delete wertCreate.exchange(nullptr);
    window->StartCalcer();
}

TEST_F(MeasurementRunConcurrent, PendingRecordsAreStoredInOrderAndOnlyTheNewestIsShown) {
    StartProgram();
    StartRun();
    // Our own reader stands in for the calculation's, which would post too.
    window->Workers().StopCalcer();
    auto* reader = new TWertCreate();
    wertCreate.store(reader);
    for (int32_t id = 0; id <= 7; ++id) {
        TSaveIT6 record;
        record.id = id;
        record.leq = std::pow(10.0, 9.0);  // the reader gives dB back
        reader->AddValue(record);
    }
    const size_t before = seen.size();
    window->StoreNewValues(4);
    ASSERT_TRUE(ProcessUntil([&] { return CountSeen(2, before) >= 1 && CountSeen(kNotifyPeriodicBackup, before) >= 1; }));
    TDaten* run = messDaten.load();
    TDaten* display = window->Fields().AnzeigeDaten.load();
    const int32_t stored = run->GetWerteAnzahl();
    const int32_t shown = display->GetWerteAnzahl();
    clipCounter.fetch_add(3);
    const size_t mark = seen.size();
    window->StoreNewValues(7);
    window->StoreNewValues(7);  // nothing new
    window->StoreNewValues(3);
    ProcessUntil([&] { return CountSeen(kNotifyPeriodicBackup, mark) >= 1; });
    QCoreApplication::processEvents();
    EXPECT_EQ(run->GetWerteAnzahl(), stored + 3);
    EXPECT_EQ(display->GetWerteAnzahl(), shown + 1);
    // The stand-in's numbering goes on from the run's records before it.
    const int32_t before4 = run->GetWert(stored - 1).id - 4;
    EXPECT_EQ(run->GetWert(stored).id, before4 + 5);
    EXPECT_EQ(run->GetWert(stored + 2).id, before4 + 7);
    EXPECT_EQ(display->GetWert(shown).id, before4 + 7);
    EXPECT_EQ(run->GetWert(stored).clipCount, 3);
    EXPECT_EQ(run->GetWert(stored + 1).clipCount, 0);
    EXPECT_EQ(CountSeen(kNotifyPeriodicBackup, mark), 1);
    EXPECT_EQ(CountSeen(2, mark), 1);

    // Records that left the ring of 20 are told as one event line.
    for (int32_t id = 8; id <= 40; ++id) {
        TSaveIT6 record;
        record.id = id;
        record.leq = 1e9;
        reader->AddValue(record);
    }
    window->StoreNewValues(40);
    EXPECT_EQ(MessagesOf(*messDaten.load()).filter(QStringLiteral("stored values lost")),
              QStringList{QStringLiteral("13 stored values lost: the program was blocked too long")});

    delete wertCreate.exchange(nullptr);
    window->StartCalcer();
    window->StopMessung(2);
    EXPECT_FALSE(window->GetMessungLaeuft());
}

// The calculation numbers its records from 1 again when it is restarted
// after a failure and when it is reset during the run (switching on the
// loudest-location search applies the calibration, which resets it). Every
// record after that is stored, the graph's copy goes on with it, the stop
// takes the last one, and the run's ids go on without a repeat.
TEST_F(MeasurementRunConcurrent, EveryRecordIsStoredAfterTheCalculationCountsAnew) {
    StartProgram();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(5));
    const auto holds = [](const TDaten& store, double stamp) {
        for (int32_t i = store.GetWerteAnzahl() - 1; i >= 0; --i) {
            if (store.GetWert(i).TimeStamp == stamp) return true;
        }
        return false;
    };
    // The first three records of the new numbering are in the run and the
    // newest of the display copy is the run's newest.
    const auto storedFromTheFirst = [&] {
        const TWertCreate* reader = wertCreate.load();
        const TDaten* run = messDaten.load();
        const TDaten* display = window->Fields().AnzeigeDaten.load();
        if (reader == nullptr || reader->GetSaveData(-1).id < 3) return false;
        for (int32_t id = 1; id <= 3; ++id) {
            if (!holds(*run, reader->GetSaveData(id).TimeStamp)) return false;
        }
        return display->GetWert(display->GetWerteAnzahl() - 1).TimeStamp ==
               run->GetWert(run->GetWerteAnzahl() - 1).TimeStamp;
    };

    const int startsBefore = window->Workers().CalcStarts();
    PostMainNotify(kNotifyThreadFailure, kThreadFailureCalculation);
    ASSERT_TRUE(ProcessUntil([&] { return window->Workers().CalcStarts() > startsBefore; }));
    EXPECT_TRUE(ProcessUntil(storedFromTheFirst, 30000)) << "after the restart";

    ASSERT_TRUE(StoredAtLeast(messDaten.load()->GetWerteAnzahl() + 2));  // the new count passes 3
    const uint64_t reset = calcer.load()->ResetCalculation();
    ASSERT_TRUE(calcer.load()->WaitForReset(reset, 10000));
    EXPECT_TRUE(ProcessUntil(storedFromTheFirst, 30000)) << "after the reset";

    const platform::TDateTime newest = wertCreate.load()->GetSaveData(-1).TimeStamp;
    window->StopMessung(2);
    ASSERT_FALSE(window->GetMessungLaeuft());
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_TRUE(holds(file, newest));
    for (int32_t i = 0; i < file.GetWerteAnzahl(); ++i) EXPECT_EQ(file.GetWert(i).id, i + 1) << "record " << i;
}

// A calculation that fails again before it closed a block is not started a
// third time. The run goes on without levels, so the user is told at once,
// in a box too, and the run keeps the message.
TEST_F(MeasurementRunConcurrent, ACalculationThatFailsTwiceInARowIsToldAtOnceInTheUsersLanguage) {
    StartProgram();
    language.store(kLangGerman);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    const int starts = window->Workers().CalcStarts();
    const size_t boxes = dialogs.messages().size();
    PostMainNotify(kNotifyThreadFailure, kThreadFailureCalculation);
    PostMainNotify(kNotifyThreadFailure, kThreadFailureCalculation);
    ASSERT_TRUE(ProcessUntil([&] { return dialogs.messages().size() > boxes; }));
    EXPECT_EQ(window->Workers().CalcStarts(), starts + 1);
    const QString stopped = GetLangTextFor(1663, kLangGerman);
    ASSERT_EQ(dialogs.messages().size(), boxes + 1) << "during the run only this event comes in a box";
    EXPECT_EQ(dialogs.messages().back().text, stopped);
    EXPECT_EQ(dialogs.messages().back().headerId, 861);
    EXPECT_TRUE(window->EventLines().front().endsWith(": " + stopped));
    const TDaten* run = messDaten.load();
    ASSERT_GT(run->GetSmsCount(), 0);
    EXPECT_EQ(run->GetSms(run->GetSmsCount() - 1).meldung, stopped);
    EXPECT_TRUE(window->GetMessungLaeuft());
}

// Every save record reaches the values backup with the backup that follows
// it, however soon after the one before it comes: a crash costs at most the
// record being formed.
TEST_F(MeasurementRunConcurrent, EverySaveRecordReachesTheValuesBackupAtOnce) {
    StartProgram();
    StartRun();
    window->Workers().StopCalcer();
    QCoreApplication::processEvents();  // what the calculation announced finds no reader now
    // A new reader's records count from 1.
    const int32_t first = 1;
    auto* reader = new TWertCreate();
    wertCreate.store(reader);
    const QString basis = window->Fields().basisPfad;
    const auto valuesOnDisk = [&basis] {
        qint64 values = 0;
        for (int32_t n : {1, 2}) {
            const QString path = platform::FindFileNoCase(basis, WerteBackupName(n));
            if (!path.isEmpty()) values = std::max(values, QFileInfo(path).size() / kWertBytes);
        }
        return values;
    };
    for (int32_t id = first; id < first + 5; ++id) {
        TSaveIT6 record;
        record.id = id;
        record.leq = 1e9;
        reader->AddValue(record);
        const size_t mark = seen.size();
        window->StoreNewValues(id);
        ASSERT_TRUE(ProcessUntil([&] { return CountSeen(kNotifyPeriodicBackup, mark) >= 1; }));
        EXPECT_EQ(valuesOnDisk(), messDaten.load()->GetWerteAnzahl()) << "after record " << id;
    }
    delete wertCreate.exchange(nullptr);
    window->StartCalcer();
    window->StopMessung(2);
}

// A start that ends before the run begins (Cancel in the pre-start dialog,
// the headroom refusal) leaves the finished run on show: its curves in the
// graph's display copy and its maxima in the panels.
TEST_F(MeasurementRunConcurrent, AStartThatEndsEarlyLeavesTheFinishedRunOnShow) {
    StartProgram();
    window->show();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(3));
    window->StopMessung(3);
    ASSERT_FALSE(window->GetMessungLaeuft());
    const TDaten* display = window->Fields().AnzeigeDaten.load();
    const int32_t shownValues = display->GetWerteAnzahl();
    const double shownMaxLeq = dispMaxLeq.load();
    ASSERT_GT(shownValues, 0);
    ASSERT_GT(shownMaxLeq, 0.0);
    struct Way {
        const char* what;
        int32_t startInfoAnswer;
        int32_t headroomAnswer;
    } ways[] = {{"Cancel in the pre-start dialog", 1, 0}, {"Cancel at the headroom warning", 2, 1}};
    for (const Way& way : ways) {
        calibration.startInfoAnswer = way.startInfoAnswer;
        calibration.headroomAnswer = way.headroomAnswer;
        window->findChild<QAction*>(QStringLiteral("aMessungStarten"))->trigger();
        QCoreApplication::processEvents();
        EXPECT_FALSE(window->GetMessungLaeuft()) << way.what;
        EXPECT_EQ(window->Fields().AnzeigeDaten.load()->GetWerteAnzahl(), shownValues) << way.what;
        EXPECT_EQ(dispMaxLeq.load(), shownMaxLeq) << way.what;
    }
    // The DIN start puts its preset in place of the run's: the graph and the
    // panels then show the next run under it, not the old run's values.
    ASSERT_FALSE(Preset() == presetHandler.load()->GetPreset(kDinPresetId));
    calibration.startInfoAnswer = 1;
    window->findChild<QAction*>(QStringLiteral("mmMDIN"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_EQ(window->Fields().AnzeigeDaten.load()->GetWerteAnzahl(), 0);
    EXPECT_EQ(dispMaxLeq.load(), 0.0);
}

// The next run's data are started afresh (a preset that could not be read)
// while a stopped run waits in its end dialog: that run keeps its curves and
// maxima; the fresh start comes once the run is finished.
TEST_F(MeasurementRunConcurrent, AFreshStartOfTheNextRunsDataWaitsForTheRunsFinish) {
    StartProgram();
    TVTPreset preset = Preset();
    preset.endDirect = false;
    UsePreset(preset);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(3));
    window->StopMessung(3);
    ASSERT_TRUE(window->EndDialogOpen());
    const double shownMaxLeq = dispMaxLeq.load();
    const int32_t shownValues = window->Fields().AnzeigeDaten.load()->GetWerteAnzahl();
    ASSERT_GT(shownMaxLeq, 0.0);
    ASSERT_GT(shownValues, 0);
    const QString event = QStringLiteral("Town Hall");
    defaultDaten.load()->SetVeranstaltung(event);
    PostMainNotify(kNotifyNewEventData, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dispMaxLeq.load(), shownMaxLeq);
    EXPECT_EQ(window->Fields().AnzeigeDaten.load()->GetWerteAnzahl(), shownValues);
    EXPECT_EQ(defaultDaten.load()->GetVeranstaltung(), event);

    PostMainNotify(kNotifyEndDialogDone, 0);
    EXPECT_TRUE(ProcessUntil([&] {
        return !window->EndDialogOpen() && defaultDaten.load()->GetVeranstaltung() != event;
    })) << "the fresh start after the finish";
    EXPECT_EQ(dispMaxLeq.load(), 0.0);
}

TEST_F(MeasurementRunConcurrent, RefusedStartsLeaveTheProgramIdleAndReadyForTheNext) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    const auto refused = [&](const char* what) {
        EXPECT_FALSE(window->TryingToStart()) << what;
        EXPECT_FALSE(window->GetMessungLaeuft()) << what;
    };
    window->Settings().overWritePrompt = false;
    // Answers 4 and 5 open the measurement options and the data entry instead.
    int optionsShown = 0, dataEntryShown = 0;
    SetModalRunner<TOptionenMessung>([&](TOptionenMessung&) {
        ++optionsShown;
        EXPECT_TRUE(window->TryingToStart());
        return 2;  // Cancel
    });
    window->runDataEntry = [&](TMessProtokollEingabe&) {
        ++dataEntryShown;
        return 2;
    };
    for (int32_t answer : {1, 3, 4, 5}) {
        calibration.startInfoAnswer = answer;
        window->aMessungStartenExecute();
        refused("pre-start answer");
    }
    SetModalRunner<TOptionenMessung>({});
    window->runDataEntry = nullptr;
    EXPECT_EQ(calibration.calibrations, 1);
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(dataEntryShown, 1);
    calibration.startInfoAnswer = 2;

    calibration.headroomAnswer = 1;
    window->aMessungStartenExecute();
    refused("headroom check cancelled");
    calibration.headroomAnswer = 0;

    // The Leq limit of 137 dB lies above what full scale stands for.
    calibration.offsets = {134.0, 134.0, 134.0};
    calibration.ApplyCalibration();
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeq].Rot = 137;
    preset.messungen[kPresetEntryLeq].Status = 2;
    preset.messungen[kPresetEntryLeq].ART = 1;
    UsePreset(preset);
    dialogs.ScriptMessage(platform::kMessageRight);  // Got It
    window->aMessungStartenExecute();
    refused("headroom");
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_EQ(dialogs.messages().back().header, QStringLiteral("Insufficent Headroom"));
    EXPECT_TRUE(dialogs.messages().back().text.contains(defaultDaten.load()->GetLEQLabel(2)));
    preset.messungen[kPresetEntryLeq].Rot = 99;
    UsePreset(preset);

    defaultDaten.load()->SetKorrArt(-1);
    window->aMessungStartenExecute();
    refused("no correction");
    EXPECT_EQ(calibration.korrekturRuns, 1);
    calibration.korrekturAction = [] { defaultDaten.load()->SetKorrArt(0); };

    // None of the refused starts left a file of its own behind.
    EXPECT_FALSE(QFileInfo::exists(Target()));
    {
        QFile earlier(Target());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    }
    window->Settings().overWritePrompt = true;
    dialogs.ScriptMessage(platform::kMessageLeft);  // "Existing File Name" -> Cancel
    window->aMessungStartenExecute();
    refused("replace cancelled");
    EXPECT_EQ(dialogs.messages().back().header, QStringLiteral("Existing File Name"));

    // Only Replace starts; the correction wizard ran as part of it.
    dialogs.ScriptMessage(platform::kMessageRight);
    window->aMessungStartenExecute();
    EXPECT_TRUE(window->GetMessungLaeuft());
    EXPECT_FALSE(window->TryingToStart());
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

TEST_F(MeasurementRunConcurrent, ASecondStartDuringTheFirstStartsNothing) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    int nestedInfos = -1;
    struct ReentrantCalibration : test_support::FakeCalibration {
        std::function<void()> during;
        int32_t ShowStartInfo(platform::TDateTime t, int32_t f) override {
            if (during) during();
            return FakeCalibration::ShowStartInfo(t, f);
        }
    } reentrant;
    reentrant.offsets = calibration.offsets;
    reentrant.during = [&] {
        EXPECT_TRUE(window->TryingToStart());
        window->aFreeStartExecute();
        nestedInfos = reentrant.startInfos;
    };
    RegisterCalibrationServices(&reentrant);
    window->aFreeStartExecute();  // no level check: the start itself is under test
    EXPECT_EQ(nestedInfos, 0);  // the second start returned before any dialog
    EXPECT_EQ(reentrant.startInfos, 1);
    EXPECT_TRUE(window->GetMessungLaeuft());
    window->StopMessung(2);
    RegisterCalibrationServices(&calibration);
}

TEST_F(MeasurementRunConcurrent, TooLowAnInputAsksAndOnlyStartMeasurementStarts) {
    StartProgram(-200.0);
    ASSERT_TRUE(ProcessUntil([this] { return window->Workers().VuThread() != nullptr; }));
    dialogs.ScriptMessage(platform::kMessageRight);  // Cancel
    window->aMessungStartenExecute();
    EXPECT_FALSE(window->GetMessungLaeuft());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Input level too low. Please check audio chain"));
    dialogs.ScriptMessage(platform::kMessageLeft);  // Start Measurement
    window->aMessungStartenExecute();
    EXPECT_TRUE(window->GetMessungLaeuft());
}

// Applied options restart the meter, whose window then fills from silence
// again. A start pressed in that moment, with the tone playing on, judges
// the tone, not the empty window.
TEST_F(MeasurementRunConcurrent, AStartJustAfterTheMeterRestartedJudgesTheToneNotItsEmptyWindow) {
    StartProgram();
    ASSERT_TRUE(HearsTheTone());
    // The meter takes the restart at its next round and fills its window
    // from silence after it. Two seconds of input counted before make the
    // restart one the test cannot miss, however late it looks: the count
    // stays below them for two seconds after. A look so late that the
    // window has filled again restarts the meter once more.
    TVuThread* vu = window->Workers().VuThread();
    QAction* options = window->findChild<QAction*>(QStringLiteral("mmEOptionen"));
    ASSERT_NE(options, nullptr);
    constexpr int64_t kTwoSeconds = 2 * 48000;
    bool caughtFilling = false;
    for (int attempt = 0; attempt < 10 && !caughtFilling; ++attempt) {
        ASSERT_TRUE(ProcessUntil([vu] { return vu->SamplesSinceReset() > kTwoSeconds; }));
        const int64_t before = vu->SamplesSinceReset();
        SetModalRunner<TvtpOptionen>([](TvtpOptionen&) { return 1; });  // OK
        options->trigger();
        SetModalRunner<TvtpOptionen>({});
        ASSERT_TRUE(ProcessUntil([vu, before] { return vu->SamplesSinceReset() < before; }));
        caughtFilling = !vu->HasSettled();
    }
    ASSERT_TRUE(caughtFilling) << "the meter's window was never seen filling after a restart";
    dialogs.ScriptMessage(platform::kMessageRight);  // Cancel, should the start ask
    QAction* start = window->findChild<QAction*>(QStringLiteral("aMessungStarten"));
    ASSERT_NE(start, nullptr);
    start->trigger();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().text.toStdString();
    EXPECT_TRUE(window->GetMessungLaeuft());
}

TEST_F(MeasurementRunConcurrent, AnAutomaticStartAsksNothingAndNamesItsRegulation) {
    StartProgram();
    window->Settings().autoStart = true;
    window->Settings().doFileName = false;  // no name: one from the start time
    ASSERT_TRUE(HearsTheTone());
    dialogs.ScriptSaveFileCancel();
    window->aMessungStartenExecute();
    ASSERT_TRUE(window->GetMessungLaeuft());
    EXPECT_EQ(calibration.startInfos, 0);
    EXPECT_EQ(calibration.headroomChecks, 0);
    EXPECT_EQ(messDaten.load()->GetVorschrift(), Preset().vor + QStringLiteral(" (Auto-Start)"));
    const QString name = messDaten.load()->GetSaveName();
    EXPECT_TRUE(name.startsWith(window->Fields().userPfad + QLatin1Char('/'))) << name.toStdString();
    EXPECT_TRUE(dialogs.messages().empty());
    window->StopMessung(2);
    EXPECT_TRUE(QFileInfo::exists(name));
}

TEST(LevelDisplayRules, AMonitoredLeqAndShortTermLeqGetAnArea) {
    struct Case {
        std::array<int32_t, 4> areas;
        int32_t leqStatus, leqKStatus;
        std::array<int32_t, 4> expected;
    };
    const Case cases[] = {
        {{0, 0, 5, 6}, 2, 0, {2, 0, 5, 6}},  // the Leq into area 1
        {{1, 0, 5, 6}, 2, 0, {1, 2, 5, 6}},  // area 1 shows the short-term Leq: area 2
        {{0, 0, 5, 6}, 2, 1, {2, 1, 5, 6}},  // then the short-term Leq beside it
        {{0, 0, 2, 6}, 0, 2, {1, 0, 2, 6}},  // Leq shown in area 3: short-term Leq into area 1
        {{3, 4, 5, 6}, 0, 0, {3, 4, 5, 6}},  // nothing monitored: nothing moves
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) areaChannel[i].store(c.areas[i]);
        TVTPreset preset;
        preset.messungen[kPresetEntryLeq].Status = c.leqStatus;
        preset.messungen[kPresetEntryLeqK].Status = c.leqKStatus;
        TVTProMaster::EnsureLevelDisplays(preset);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(areaChannel[i].load(), c.expected[i]) << "area " << i + 1;
    }
}

TEST_F(MeasurementRunConcurrent, StopsAskOnlyTheUserAndADeclinedStopChangesNothing) {
    StartProgram();
    TVTPreset moving = Preset();
    moving.messungen[kPresetEntryLeq].Dauer = -60;
    UsePreset(moving);
    window->StopMessung(1);  // idle: nothing to ask, nothing to stop
    EXPECT_TRUE(dialogs.messages().empty());

    StartRun();
    const int32_t status = window->Fields().statusMessung.load();
    dialogs.ScriptMessage(platform::kMessageLeft);  // Continue Measurement
    window->aStopMessungExecute();
    EXPECT_TRUE(window->GetMessungLaeuft());
    EXPECT_EQ(window->Fields().statusMessung.load(), status);
    EXPECT_EQ(Marker(), 1);

    // A planned end asked for before this run began (the run before ended at
    // its own) finds the run short of its planned duration: it runs on.
    TDaten* run = messDaten.load();
    run->SetMessDauer(1);
    PostMainNotify(kNotifyPlannedDurationReached, 3);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->GetMessungLaeuft());
    // The planned end (code 52) stops without a question; a late one does nothing.
    // The planned minute has passed: the program's clock moves on by 61 s.
    SetClockSourceForTests([] { return platform::SystemUtcNow() + 61 * kSecond; });
    const auto clockBack = qScopeGuard([] { SetClockSourceForTests(nullptr); });
    PostMainNotify(kNotifyPlannedDurationReached, 3);
    ASSERT_TRUE(ProcessUntil([this] { return !window->GetMessungLaeuft(); }));
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(Marker(), 0);
    const QByteArray saved = ReadBytes(Target());
    PostMainNotify(kNotifyPlannedDurationReached, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(ReadBytes(Target()), saved);
    // Outside fixed intervals the memo has no block lines.
    for (const QString& line : window->MemoLines()) EXPECT_FALSE(line.startsWith(QStringLiteral("End: ")));
}

TEST_F(MeasurementRunConcurrent, TheEndDialogHoldsTheRunStoppedUntilItIsDone) {
    StartProgram();
    TVTPreset preset = Preset();
    preset.endDirect = false;
    UsePreset(preset);
    reports.endPassword = QStringLiteral("secret");
    StartRun();
    window->StopMessung(3);
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_TRUE(window->EndDialogOpen());
    EXPECT_EQ(reports.endDialogsShown, 1);
    EXPECT_EQ(Marker(), 2);
    EXPECT_EQ(Running(), false);
    PostMainNotify(kNotifyEndDialogDone, 0);
    ASSERT_TRUE(ProcessUntil([this] { return !window->EndDialogOpen(); }));
    EXPECT_EQ(Marker(), 0);
    TDaten file;
    dialogs.ScriptPassword(QStringLiteral("secret"));
    EXPECT_EQ(file.LoadFromFile(Target(), 1), 0);
}

// The hints given while the end dialog is open come after the stop's save:
// when the finish cannot save under the run's name, the emergency copy keeps
// them, once, and the user is told and asked for another name as at the stop.
TEST_F(MeasurementRunConcurrent, AFailedSaveAtTheFinishWritesTheEmergencyCopyAndSaysSo) {
    StartProgram();
    const QString folder = dir.filePath(QStringLiteral("runs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/run.vtm");
    window->Settings().sRecFileName = target;
    RunIntoTheEndDialog();
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_TRUE(QFileInfo::exists(target));

    PostMainNotify(kNotifyShowHints, kShowHintsBelowEndDialog);
    QCoreApplication::processEvents();
    const QString hints = QStringLiteral("Stage left, 12 m from the PA");
    reports.hintsText = hints;
    PostMainNotify(kNotifyHintsSave, 0);
    QCoreApplication::processEvents();
    // The folder is taken away under the open dialog, a file put in its place:
    // nobody, root included, can write below it.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("-gone")));
    {
        QFile standIn(folder);
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    }
    const size_t messagesBefore = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);  // Got It
    PostMainNotify(kNotifyEndDialogDone, 0);
    ASSERT_TRUE(ProcessUntil([this] { return !window->EndDialogOpen(); }));

    const QDir user(window->Fields().userPfad);
    TDaten copy;
    ASSERT_EQ(copy.LoadFromFile(user.filePath(QStringLiteral("Notstop0.vtm")), 1), 0);
    EXPECT_EQ(copy.GetHinweisText(), hints);
    EXPECT_FALSE(QFileInfo::exists(user.filePath(QStringLiteral("Notstop1.vtm"))));
    ASSERT_EQ(dialogs.messages().size(), messagesBefore + 1);
    EXPECT_EQ(dialogs.messages().back().text,
              QStringLiteral("Unable to save the file %1. Please use an other filename").arg(target) +
                  QStringLiteral("\r\n\r\n") + GetLangText(1671).arg(user.filePath(QStringLiteral("Notstop0.vtm"))));
    EXPECT_EQ(dialogs.saveFileRequests().size(), 9u);  // none answered: the copy is what is kept
    EXPECT_EQ(reports.endDialogsShown, 1);
    EXPECT_EQ(Marker(), 0);
}

// Straight after a stop whose save failed and was told, the finish saves an
// emergency copy again only for what it adds itself: the hints of the editor
// left open. It brings the run's one copy, the one the box named, up to date.
TEST_F(MeasurementRunConcurrent, HintsTakenAtTheFinishAfterAFailedStopReachTheRunsEmergencyCopy) {
    struct EditedHintsReports : test_support::FakeReports {
        std::unique_ptr<THinweise> NewHintsEditor(QWidget* parent) override {
            auto editor = FakeReports::NewHintsEditor(parent);
            opened = static_cast<test_support::FakeHints*>(editor.get());
            return editor;
        }
        test_support::FakeHints* opened = nullptr;
    } edited;
    RegisterReportServices(&edited);
    const auto restore = qScopeGuard([this] { RegisterReportServices(&reports); });
    StartProgram();
    {
        QFile finished(Target());
        ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
        finished.write("last week");
    }
    ASSERT_TRUE(QFile::setPermissions(Target(), QFileDevice::ReadOwner));
    window->Settings().overWritePrompt = false;
    StartRun();
    window->ShowHintsEditor(0);
    ASSERT_NE(edited.opened, nullptr);
    const QString hints = QStringLiteral("Complaint from the neighbours at 22:40");
    edited.hintsText = hints;
    edited.opened->changed = true;

    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    dialogs.ScriptMessage(platform::kMessageRight);  // Got It: the stop's save
    dialogs.ScriptMessage(platform::kMessageRight);  // Save the hints
    dialogs.ScriptMessage(platform::kMessageRight);  // Got It: the finish's save
    window->aStopMessungExecute();
    ASSERT_FALSE(window->GetMessungLaeuft());
    EXPECT_EQ(dialogs.pendingCount(), 0);
    const QDir user(window->Fields().userPfad);
    TDaten copy;
    ASSERT_EQ(copy.LoadFromFile(user.filePath(QStringLiteral("Notstop0.vtm")), 1), 0);
    EXPECT_EQ(copy.GetHinweisText(), hints);
    EXPECT_FALSE(QFileInfo::exists(user.filePath(QStringLiteral("Notstop1.vtm"))));
    for (const platform::MessageRequest& told : dialogs.messages()) {
        if (told.header == QStringLiteral("Could not Save!")) {
            EXPECT_TRUE(told.text.contains(GetLangText(1671).arg(user.filePath(QStringLiteral("Notstop0.vtm")))))
                << told.text.toStdString();
        }
    }
    EXPECT_EQ(dialogs.saveFileRequests().size(), 18u);
    EXPECT_EQ(ReadBytes(Target()), QByteArray("last week"));
    EXPECT_EQ(Marker(), 0);
}

TEST_F(MeasurementRunConcurrent, ASessionEndWritesTheEmergencyCopyAndTheOwnFileWithoutQuestions) {
    StartProgram();
    StartRun();
    window->StopMessung(2);
    EXPECT_TRUE(dialogs.messages().empty());
    const QString notstop = QDir(window->Fields().userPfad).filePath("Notstop0.vtm");
    TDaten copy, own;
    EXPECT_EQ(copy.LoadFromFile(notstop, 1), 0);
    EXPECT_EQ(own.LoadFromFile(Target(), 1), 0);
    EXPECT_EQ(copy.GetWerteAnzahl(), own.GetWerteAnzahl());
    EXPECT_EQ(Marker(), 0);
}

TEST_F(MeasurementRunConcurrent, SigtermDuringARunSavesItAndClosesTheWindow) {
    StartProgram();
    window->show();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_FALSE(window->GetMessungLaeuft());
    TDaten copy, own;
    ASSERT_EQ(copy.LoadFromFile(QDir(window->Fields().userPfad).filePath("Notstop0.vtm"), 1), 0);
    ASSERT_EQ(own.LoadFromFile(Target(), 1), 0);
    EXPECT_GE(own.GetWerteAnzahl(), 2);
    EXPECT_EQ(copy.GetWerteAnzahl(), own.GetWerteAnzahl());
    EXPECT_TRUE(MessagesOf(own).contains(GetLangText(865)));
    EXPECT_TRUE(dialogs.messages().empty());
    window.reset();
    EXPECT_EQ(ReadBool(QStringLiteral("IamRunning")), false);
    EXPECT_EQ(Marker(), 0);
}

// The time server's busy indicator over the window, while it is up.
QProgressDialog* VisibleBusyIndicator(QWidget* window) {
    for (QProgressDialog* busy : window->findChildren<QProgressDialog*>())
        if (busy->isVisible()) return busy;
    return nullptr;
}

// The start waits for the time server's offset and for its stamp; with a
// name server that does not answer, each wait would last the resolver's
// whole limit. The window goes on meanwhile, a busy indicator comes up, and
// its Cancel lets the start go on at once with the offset there is.
TEST_F(MeasurementRunConcurrent, AStartWaitingForAStalledTimeServerOffersACancelAndGoesOn) {
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    const QString host = QStringLiteral("time.stalled.example");
    window->TimeServer()->SetHost(host);
    window->Settings().syncWebTime = true;
    window->Settings().tsUse = true;
    window->Settings().tsStart = true;
    test_support::StalledResolver stalled;
    int cancels = 0;
    test_support::StandStillWatch watch;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QProgressDialog* busy = VisibleBusyIndicator(window.get());
        if (busy == nullptr) return;
        QPushButton* cancel = busy->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        if (cancels == 0) {
            watch.Unwatched([&] {
                EXPECT_TRUE(busy->grab().save(test_support::ScreenshotPath(QStringLiteral("time_server_busy.png"))));
                EXPECT_TRUE(window->grab().save(
                    test_support::ScreenshotPath(QStringLiteral("time_server_busy_window.png"))));
            });
        }
        ++cancels;
        cancel->click();
    });
    user.start(20);
    QElapsedTimer clock;
    clock.start();
    window->aMessungStartenExecute();
    const qint64 took = clock.elapsed() - watch.UnwatchedMs();
    user.stop();
    ASSERT_TRUE(window->GetMessungLaeuft());
    EXPECT_EQ(cancels, 2);  // the synchronisation's wait and the stamp's
    EXPECT_LT(took, TTimeServerClient::kResolveLimitMs);  // a single wait without the Cancel
    EXPECT_LT(watch.LongestGapMs(), test_support::kLongestStandStillMs);
    EXPECT_TRUE(window->Settings().syncWebTime);  // a cancelled wait is no failed server
    EXPECT_TRUE(Messages(GetLangText(1201).replace(QStringLiteral("%s"), host)));
    window->StopMessung(2);
}

// A session's end gives the program a few seconds: the stop's time stamp
// does not wait out a name server that does not answer.
TEST_F(MeasurementRunConcurrent, SigtermWithAStalledTimeServerForTheStopStampEndsSoon) {
    StartProgram();
    window->show();
    window->Settings().syncWebTime = false;
    window->Settings().tsStart = false;
    window->Settings().tsEnd = true;
    window->Settings().tsUse = true;
    const QString host = QStringLiteral("time.stalled.example");
    window->TimeServer()->SetHost(host);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    test_support::StalledResolver stalled;
    ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
    QElapsedTimer clock;
    clock.start();
    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_LT(clock.elapsed(), TTimeServerClient::kResolveLimitMs);
    TDaten own;
    ASSERT_EQ(own.LoadFromFile(Target(), 1), 0);
    EXPECT_TRUE(MessagesOf(own).contains(GetLangText(1201).replace(QStringLiteral("%s"), host)));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(MeasurementRunConcurrent, ClosingWhileMeasuringIsRefused) {
    StartProgram();
    window->show();
    StartRun();
    dialogs.ScriptMessage(platform::kMessageRight);  // Okay
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->GetMessungLaeuft());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].header, GetLangText(78));  // "!STILL MEASURING!"
}

// A run ended to its end dialog, a notice of a lost device on show, then
// SIGTERM; as the window goes, the sound server's thread tells of the device
// once more. The program ends once its window has gone, as it does without
// the notice (here: its event loop ends), and the notice that came after
// the window went is told on stderr, not shown.
TEST_F(MeasurementRunConcurrent, ANoticeDuringTheEndDoesNotKeepTheProgramWithoutAWindow) {
    StopAtTheEndDialog(false);
    ASSERT_TRUE(window->EndDialogOpen());
    GuiDialogs onScreen;  // the notices as the program shows them
    platform::SetUserDialogs(&onScreen);
    const QString device = QStringLiteral("Sine source at 1000 Hz");
    platform::InfoRequest notice;
    notice.info = GetLangText(1684).arg(device);
    notice.header = GetLangText(330);
    notice.leftCaption = GetLangText(20);
    notice.leftAnswer = 1;
    notice.rightCaption = GetLangText(19);
    notice.rightAnswer = 0;
    platform::userDialogs()->ShowInfo(notice);
    ASSERT_TRUE(infoWindow.load() != nullptr && infoWindow.load()->isVisible());

    struct AsTheWindowGoes : QObject {
        std::function<void()> then;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Hide && then) std::exchange(then, nullptr)();
            return false;
        }
    } asTheWindowGoes;
    asTheWindowGoes.then = [&notice] {
        std::thread soundServer([&notice] { platform::userDialogs()->ShowInfo(notice); });
        soundServer.join();
    };
    window->installEventFilter(&asTheWindowGoes);

    // Only a fault reaches the bound: the program's end ends the loop first.
    constexpr int kLivedOnMs = 20000;
    bool livedOn = false;
    QApplication::setQuitOnLastWindowClosed(true);
    const auto restore = qScopeGuard([] { QApplication::setQuitOnLastWindowClosed(false); });
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&livedOn] {
        livedOn = true;
        QCoreApplication::quit();
    });
    bound.start(kLivedOnMs);
    testing::internal::CaptureStderr();
    QApplication::exec();
    const QString told = QString::fromLocal8Bit(testing::internal::GetCapturedStderr());
    bound.stop();

    EXPECT_FALSE(livedOn) << "the program lived on with no window";
    EXPECT_FALSE(window->isVisible());
    for (QWidget* left : QApplication::topLevelWidgets())
        EXPECT_FALSE(left->isVisible()) << left->metaObject()->className();
    EXPECT_TRUE(told.contains(device)) << told.toStdString();
    TDaten saved;
    EXPECT_EQ(saved.LoadFromFile(Target(), 1), 0);
    platform::SetUserDialogs(&dialogs);
}

TEST_F(MeasurementRunConcurrent, SigtermWhileIdleClosesWithoutAQuestion) {
    StartProgram();
    window->show();
    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath("Notstop0.vtm")));
}

// A logout is only asked: refused while measuring with the session end
// blocked, otherwise agreed, and either way the program goes on as it was,
// since the logout may still be called off and nothing says so. The session
// manager's order to die, which Qt hands the application as a Quit event,
// is the end: the run stops and is saved without a question, the window
// closes.
TEST_F(MeasurementRunConcurrent, ALogoutIsOnlyAnsweredAndTheSessionsEndStopsTheRun) {
    struct Request : LogoutRequest {
        int cancelled = 0;
        void cancel() override { ++cancelled; }
    };
    StartProgram();
    window->show();
    StartRun();
    blockWinExit = true;
    Request refused;
    window->SessionEndWatch()->AnswerLogoutRequest(refused);
    EXPECT_EQ(refused.cancelled, 1);
    EXPECT_TRUE(window->GetMessungLaeuft());

    blockWinExit = false;
    Request agreed;
    window->SessionEndWatch()->AnswerLogoutRequest(agreed);
    EXPECT_EQ(agreed.cancelled, 0);
    // Called off: the run goes on, questions are asked, the close is refused.
    EXPECT_TRUE(window->GetMessungLaeuft());
    EXPECT_FALSE(window->Unattended());
    dialogs.ScriptMessage(platform::kMessageRight);  // Okay
    window->close();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].header, GetLangText(78));  // "!STILL MEASURING!"
    EXPECT_FALSE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath("Notstop0.vtm")));

    Request again;
    window->SessionEndWatch()->AnswerLogoutRequest(again);
    ASSERT_TRUE(StoredAtLeast(2));
    // As the application's filter sees it: a real Quit would end this test's
    // own event loops.
    QEvent quit(QEvent::Quit);
    window->SessionEndWatch()->eventFilter(QCoreApplication::instance(), &quit);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->GetMessungLaeuft());
    TDaten copy, own;
    ASSERT_EQ(copy.LoadFromFile(QDir(window->Fields().userPfad).filePath("Notstop0.vtm"), 1), 0);
    ASSERT_EQ(own.LoadFromFile(Target(), 1), 0);
    EXPECT_GE(own.GetWerteAnzahl(), 2);
    EXPECT_TRUE(MessagesOf(own).contains(GetLangText(865)));
    EXPECT_EQ(dialogs.messages().size(), 1u);
}

TEST_F(MeasurementRunConcurrent, AFinishedFileUnderTheFixedNameIsNeverReplaced) {
    StartProgram();
    {
        QFile finished(Target());
        ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
        finished.write("last week");
    }
    ASSERT_TRUE(QFile::setPermissions(Target(), QFileDevice::ReadOwner));
    window->Settings().overWritePrompt = false;
    for (int run = 0; run < 2; ++run) {
        StartRun();
        EXPECT_EQ(calibration.lastFileCheck, 2);  // the pre-start dialog is told
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        dialogs.ScriptMessage(platform::kMessageRight);  // Got It ("Unable to save the file")
        window->aStopMessungExecute();
        EXPECT_FALSE(window->GetMessungLaeuft());
        EXPECT_EQ(ReadBytes(Target()), QByteArray("last week"));
        // Nine save prompts, none answered: the emergency copy keeps the run.
        EXPECT_TRUE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath(QStringLiteral("Notstop%1.vtm").arg(run))));
    }
    EXPECT_EQ(dialogs.saveFileRequests().size(), 18u);
    EXPECT_EQ(Marker(), 0);
}

// The automatic name of a second run on the same day is the first one's: the
// run gets the same name with a counter, and the first file stays as it was,
// whether it is still writable (restored) or write-protected (after Done).
TEST_F(MeasurementRunConcurrent, RunsOfOneDayEachGetAFileOfTheirOwn) {
    StartProgram();
    const QString folder = NameRunsAutomatically();
    // What the builder makes of the same event data on the same day, every time.
    reports.autoName = QStringLiteral("2026-12-10_Town Hall.VTM");
    const QString first = folder + QStringLiteral("/2026-12-10_Town Hall.VTM");
    const auto measure = [&](const QString& expected) {
        SCOPED_TRACE(expected.toStdString());
        StartRun();
        EXPECT_EQ(calibration.lastFileCheck, 0);
        EXPECT_EQ(messDaten.load()->GetSaveName(), expected);
        EXPECT_EQ(window->StatusSlot(2), expected);
        EXPECT_TRUE(window->MemoLines().contains(expected));
        EXPECT_EQ(lastProt, expected);
        ASSERT_TRUE(StoredAtLeast(2));
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        window->aStopMessungExecute();
        ASSERT_FALSE(window->GetMessungLaeuft());
        TDaten file;
        ASSERT_EQ(file.LoadFromFile(expected, 1), 0);
        EXPECT_GE(file.GetWerteAnzahl(), 2);
    };
    measure(first);
    const QByteArray firstBytes = ReadBytes(first);
    ASSERT_FALSE(firstBytes.isEmpty());
    EXPECT_EQ(QFileInfo(first).permissions() & QFileDevice::WriteOwner, 0);

    // A restored file is writable; it must still not become the next run's.
    ASSERT_TRUE(QFile::setPermissions(first, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString second = folder + QStringLiteral("/2026-12-10_Town Hall_2.VTM");
    measure(second);
    EXPECT_EQ(ReadBytes(first), firstBytes);

    ASSERT_TRUE(QFile::setPermissions(first, QFileDevice::ReadOwner));
    measure(folder + QStringLiteral("/2026-12-10_Town Hall_3.VTM"));
    EXPECT_EQ(ReadBytes(first), firstBytes);
    TDaten file;
    EXPECT_EQ(file.LoadFromFile(first, 1), 0);
    EXPECT_EQ(file.LoadFromFile(second, 1), 0);
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// A finished file is read-only by one rule: nobody writes it, and those read
// it whom the user's umask lets read a new file, whatever mode the file had
// before (a file chosen again keeps its own mode through the write).
TEST_F(MeasurementRunConcurrent, EveryFinishedFileIsReadOnlyByTheUmasksRule) {
    StartProgram();
    window->Settings().overWritePrompt = false;
    const struct {
        const char* what;
        mode_t umask;
        std::optional<mode_t> existing;
        mode_t finished;
    } cases[] = {
        {"a new file", 022, std::nullopt, 0444},
        {"a new file under a private umask", 077, std::nullopt, 0400},
        {"a chosen file that existed for its owner only", 022, 0600, 0444},
        {"a chosen file that everyone could write, under a private umask", 077, 0666, 0400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Target());
        if (c.existing) {
            QFile earlier(Target());
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.close();
            ASSERT_EQ(::chmod(QFile::encodeName(Target()).constData(), *c.existing), 0);
        }
        const mode_t before = ::umask(c.umask);
        const auto restoreUmask = qScopeGuard([before] { ::umask(before); });
        StartRun();
        ASSERT_TRUE(StoredAtLeast(2));
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        window->aStopMessungExecute();
        ASSERT_FALSE(window->GetMessungLaeuft());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(Target()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.finished);
        TDaten file;
        EXPECT_EQ(file.LoadFromFile(Target(), 1), 0);
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// An event name far longer than a file name may be (1,250 characters of one
// to four bytes each in UTF-8) names the runs' files: the builder cuts the
// name to the longest a folder takes, and that file is saved, as is the
// second run's of the same day with its counter.
TEST_F(MeasurementRunConcurrent, AnEventNameFarLongerThanAFileNameStillNamesSavedFiles) {
    StartProgram();
    const QString folder = NameRunsAutomatically();
    QString event;
    while (event.size() < 1250) event += QString::fromUtf8("Bühne – Nord \U0001D11E ");
    event.truncate(1250);
    defaultDaten.load()->SetVeranstaltung(event);
    TVtNameCreator builder;
    builder.SetPartId(0, kNamePartDate);
    builder.SetPartId(1, kNamePartEvent);
    builder.SetPartId(2, kNamePartEmpty);
    builder.SetSepId(0, kSepUnderscore);
    builder.SetVtDateFormat(4);
    reports.autoName = builder.CreateSaveName(platform::EncodeDateTime(2026, 12, 15, 0, 10, 0, 0));
    ASSERT_GE(reports.autoName.toUtf8().size(), 255 - 3) << "cut to the longest, in whole characters";
    const auto measure = [&]() -> QString {
        StartRun();
        const QString name = messDaten.load()->GetSaveName();
        EXPECT_TRUE(StoredAtLeast(2));
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        window->aStopMessungExecute();
        EXPECT_FALSE(window->GetMessungLaeuft());
        TDaten file;
        EXPECT_EQ(file.LoadFromFile(name, 1), 0) << "not saved";
        EXPECT_GE(file.GetWerteAnzahl(), 2);
        return name;
    };
    const QString first = measure();
    EXPECT_EQ(first, folder + QLatin1Char('/') + reports.autoName);
    const QString second = measure();
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.endsWith(QStringLiteral("_2.VTM"))) << second.toStdString();
    EXPECT_LE(QFileInfo(second).fileName().toUtf8().size(), 255);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2) << "the two files, nothing beside them";
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// Runs named after the event alone, started from the menu before the event
// has a name: the file is named by the start time and lies visible in its
// folder, where the data entry's file tree and the open dialog list it,
// not as a hidden ".VTM".
TEST_F(MeasurementRunConcurrent, ARunOfAnEventWithoutANameIsSavedWhereTheFileListsShowIt) {
    RegisterReportNaming(nullptr);  // the window's own builder names the run
    WriteSettings([](Registry& reg) {
        reg.WriteInteger("NCCreatorPID1", kNamePartEvent);
        reg.WriteInteger("NCCreatorPID2", kNamePartEmpty);
        reg.WriteInteger("NCCreatorPID3", kNamePartEmpty);
        reg.WriteInteger("NCDateFormatId", 4);
    });
    StartProgram();
    const QString folder = NameRunsAutomatically();
    defaultDaten.load()->SetVeranstaltung(QString());
    ASSERT_TRUE(HearsTheTone());
    auto* start = window->findChild<QAction*>(QStringLiteral("aMessungStarten"));
    ASSERT_NE(start, nullptr);
    start->trigger();
    ASSERT_TRUE(window->GetMessungLaeuft());
    const QString name = messDaten.load()->GetSaveName();
    const QString fileName = QFileInfo(name).fileName();
    EXPECT_EQ(QFileInfo(name).absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.VTM$")).match(fileName).hasMatch())
        << fileName.toStdString();
    ASSERT_TRUE(StoredAtLeast(2));
    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    window->findChild<QAction*>(QStringLiteral("aStopMessung"))->trigger();
    ASSERT_FALSE(window->GetMessungLaeuft());
    // What the data entry's file tree shows of the folder: no hidden files.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot), QStringList{fileName});
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(name, 1), 0);
    EXPECT_GE(file.GetWerteAnzahl(), 2);
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// An automatic start is not asked about its file, so it checks it itself:
// a write-protected fixed name gives way to a name of its own, said in the
// run's events; nothing writable at all starts nothing.
TEST_F(MeasurementRunConcurrent, AnAutomaticStartNeverMeasuresTowardAFileItCannotWrite) {
    StartProgram();
    window->Settings().autoStart = true;
    window->Settings().overWritePrompt = false;
    {
        QFile finished(Target());
        ASSERT_TRUE(finished.open(QIODevice::WriteOnly));
        finished.write("last week");
    }
    ASSERT_TRUE(QFile::setPermissions(Target(), QFileDevice::ReadOwner));
    StartRun();
    const QString name = messDaten.load()->GetSaveName();
    EXPECT_TRUE(name.startsWith(window->Fields().userPfad + QLatin1Char('/'))) << name.toStdString();
    EXPECT_TRUE(Messages(QStringLiteral("Auto-Start: File cannot be created (write-protected): ") + Target()))
        << MessagesOf(*messDaten.load()).join('\n').toStdString();
    window->StopMessung(2);
    EXPECT_TRUE(QFileInfo::exists(name));
    EXPECT_EQ(ReadBytes(Target()), QByteArray("last week"));

    window->Fields().userPfad = Target() + QStringLiteral("/user");  // below a file: no folder
    const QStringList before = window->EventLines();
    window->aMessungStartenExecute();
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_FALSE(window->TryingToStart());
    ASSERT_GT(window->EventLines().size(), before.size());
    const QString events = window->EventLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(events.contains(QStringLiteral("Auto-Start: File cannot be created (folder missing)")))
        << events.toStdString();
}

// With under 300 MB free the unattended machine still measures: into the
// chosen file when it can be written, else into a name of its own, and the
// run's events say that the disk is nearly full.
TEST_F(MeasurementRunConcurrent, AnAutomaticStartOnANearlyFullDiskMeasures) {
    SetFreeSpaceSourceForTests([](const QString&) { return qint64{100}; });
    const auto roomy = qScopeGuard([] { SetFreeSpaceSourceForTests(nullptr); });
    StartProgram();
    window->Settings().autoStart = true;
    window->Settings().overWritePrompt = false;
    const QString lowSpace = QStringLiteral("Auto-Start: ") + GetLangText(916) + QStringLiteral(": ");

    StartRun();
    EXPECT_EQ(messDaten.load()->GetSaveName(), Target());
    EXPECT_TRUE(Messages(lowSpace + Target())) << MessagesOf(*messDaten.load()).join('\n').toStdString();
    window->StopMessung(2);
    EXPECT_TRUE(QFileInfo::exists(Target()));

    ASSERT_TRUE(QFile::setPermissions(Target(), QFileDevice::ReadOwner));  // the finished file
    StartRun();
    const QString own = messDaten.load()->GetSaveName();
    EXPECT_TRUE(own.startsWith(window->Fields().userPfad + QLatin1Char('/'))) << own.toStdString();
    EXPECT_TRUE(Messages(lowSpace + own)) << MessagesOf(*messDaten.load()).join('\n').toStdString();
    window->StopMessung(2);
    EXPECT_TRUE(QFileInfo::exists(own));
}

// A file where a folder would be: nobody, root included, can write below it.
bool PutFileWhereAFolderWouldBe(const QString& path) {
    QFile blocker(path);
    return blocker.open(QIODevice::WriteOnly);
}

// A measurement folder that takes nothing: the emergency copy goes to the
// data folder of the crash backups, and the box that follows says where.
TEST_F(MeasurementRunConcurrent, AnUnwritableMeasurementFolderPutsTheEmergencyCopyWhereItCanBeWritten) {
    StartProgram();
    ASSERT_TRUE(PutFileWhereAFolderWouldBe(dir.filePath("not-a-folder")));
    window->Settings().sRecFileName = dir.filePath("not-a-folder/run.vtm");
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    window->Fields().userPfad = dir.filePath("not-a-folder/user");
    window->StopMessung(3);
    EXPECT_FALSE(window->GetMessungLaeuft());
    const QString copy = QDir(window->Fields().basisPfad).filePath(QStringLiteral("Notstop0.vtm"));
    TDaten saved;
    ASSERT_EQ(saved.LoadFromFile(copy, 1), 0);
    EXPECT_GE(saved.GetWerteAnzahl(), 2);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.messages().front().text.contains(GetLangText(1671).arg(copy)))
        << dialogs.messages().front().text.toStdString();
    EXPECT_EQ(Marker(), 0) << "the copy holds the run";
}

// While the stop still saves its run, with boxes and save dialogs of its
// own, the run is finishing: no door of an idle program opens under them.
TEST_F(MeasurementRunConcurrent, TheStopsOwnSaveBoxesStandWhileTheRunIsFinishing) {
    StartProgram();
    ASSERT_TRUE(PutFileWhereAFolderWouldBe(dir.filePath("not-a-folder")));
    window->Settings().sRecFileName = dir.filePath("not-a-folder/run.vtm");
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    window->Fields().userPfad = dir.filePath("not-a-folder/user");
    struct PhaseWhileAsked : platform::ScriptedDialogs {
        TVTProMaster* window = nullptr;
        std::vector<RunPhase> phases;
        int ShowMessage(const platform::MessageRequest& request) override {
            phases.push_back(window->Phase());
            return ScriptedDialogs::ShowMessage(request);
        }
    } asking;
    asking.window = window.get();
    platform::SetUserDialogs(&asking);
    window->StopMessung(3);
    platform::SetUserDialogs(&dialogs);
    ASSERT_FALSE(asking.phases.empty()) << "the failed save asks nothing";
    for (const RunPhase phase : asking.phases) EXPECT_STREQ(RunPhaseName(phase), RunPhaseName(RunPhase::Finishing));
    EXPECT_NE(window->Phase(), RunPhase::Finishing) << "the stop left its phase behind";
}

// A run saved under another name after its own failed: the status line
// names the file the run is in.
TEST_F(MeasurementRunConcurrent, AFinishUnderAnotherNameShowsThatNameInTheStatusLine) {
    StartProgram();
    const QString folder = dir.filePath(QStringLiteral("runs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    window->Settings().sRecFileName = QDir(folder).filePath(QStringLiteral("run.vtm"));
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    EXPECT_TRUE(window->StatusSlot(2).contains(QStringLiteral("run"), Qt::CaseInsensitive));
    // The folder is taken away and a file put in its place: nothing can be written below it.
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral("-gone")));
    {
        QFile standIn(folder);
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
    }
    const QString other = dir.filePath(QStringLiteral("saved elsewhere.vtm"));
    dialogs.ScriptMessage(platform::kMessageRight);  // Got It
    dialogs.ScriptSaveFile(other);
    window->StopMessung(3);
    ASSERT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(window->StatusSlot(2), other);
}

TEST_F(MeasurementRunConcurrent, NothingWritableKeepsTheCrashMarkerAndSaysSo) {
    StartProgram();
    ASSERT_TRUE(PutFileWhereAFolderWouldBe(dir.filePath("not-a-folder")));
    window->Settings().sRecFileName = dir.filePath("not-a-folder/run.vtm");
    StartRun();
    window->Fields().userPfad = dir.filePath("not-a-folder/user");
    window->Fields().basisPfad = dir.filePath("not-a-folder/data");  // where a copy would go next
    window->StopMessung(2);
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_EQ(Marker(), 2);
    ASSERT_FALSE(dialogs.messages().empty());
    EXPECT_TRUE(dialogs.messages().back().text.contains(QStringLiteral("could not be saved")));
}

TEST_F(MeasurementRunConcurrent, ALevelOverItsLimitAtTheStartIsLoggedAsExceedInEveryRun) {
    StartProgram();
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeqK].Rot = 90;  // the tone reads 94 dB
    preset.messungen[kPresetEntryLeqK].Gelb = 85;
    preset.messungen[kPresetEntryLeqK].Status = 2;
    UsePreset(preset);
    window->Settings().overWritePrompt = false;
    for (int run = 0; run < 2; ++run) {
        StartRun();
        EXPECT_TRUE(ProcessUntil([this] { return Messages(QStringLiteral("Exceed")); })) << "run " << run;
        window->StopMessung(3);
    }
}

// Backups that cannot reach the base folder leave the run measuring without
// crash protection: the loss is told once as an event, the status line shows
// it with the backup symbol and the whole folder name for as long as it
// lasts, and the return of the protection is told too.
TEST_F(MeasurementRunConcurrent, LostCrashProtectionIsShownForAsLongAsItLastsAndItsReturnIsTold) {
    StartProgram();
    window->resize(1280, 800);
    window->show();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    // The backup folder turns into a file: every backup from now on fails.
    const QString basis = window->Fields().basisPfad;
    const QString aside = basis + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(basis, aside));
    QFile blocker(basis);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const size_t mark = seen.size();
    ASSERT_TRUE(ProcessUntil([&] { return CountSeen(kNotifyPeriodicBackup, mark) >= 3; }));
    ASSERT_TRUE(window->CrashProtectionOff());
    const QString off = QStringLiteral("Crash protection OFF: no backup can be written in ") +
                        QDir::toNativeSeparators(basis);
    EXPECT_EQ(window->CrashProtectionOffText(), off);
    const auto told = [](const QString& part) {
        int count = 0;
        const TDaten* run = messDaten.load();
        for (int32_t i = 0; i < run->GetSmsCount(); ++i) count += run->GetSms(i).meldung.contains(part) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(told(off), 1) << "told once, not with every record";

    // The status line: the symbol's yellow, and the whole text in its slot.
    TPaintBox32* status = window->pbStatus();
    const auto symbolShown = [status] {
        const TBitmap32& line = status->Buffer();
        for (int y = 0; y < line.Height(); ++y) {
            for (int x = 0; x < line.Width(); ++x) {
                if ((line.Pixel(x, y) & 0xFFFFFFu) == 0xFFFF00u) return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(ProcessUntil(symbolShown));
    const StatusLineLayout layout =
        ComputeStatusLine(status->Buffer(), {window->StatusSlot(0), off, window->StatusSlot(2)}, false, UISpace, true);
    EXPECT_EQ(layout.slot1.width(), status->Buffer().TextWidth(off)) << "the folder name is shown whole";
    EXPECT_FALSE(layout.backupOff.intersects(layout.slot0));
    EXPECT_FALSE(layout.backupOff.intersects(layout.slot1));
    EXPECT_TRUE(window->grab().save(test_support::ScreenshotPath(QStringLiteral("crash_protection_off.png"))));

    ASSERT_TRUE(QFile::remove(basis));
    ASSERT_TRUE(QDir().rename(aside, basis));
    ASSERT_TRUE(ProcessUntil([&] { return !window->CrashProtectionOff(); }));
    EXPECT_EQ(told(QStringLiteral("Crash protection back: the backups are written in %1 again")
                       .arg(QDir::toNativeSeparators(basis))),
              1);
    ASSERT_TRUE(ProcessUntil([&] { return !symbolShown(); }));
    const int32_t stored = messDaten.load()->GetWerteAnzahl();
    ASSERT_TRUE(ProcessUntil([&] {
        return QFileInfo(QDir(basis).filePath(WerteBackupName(1))).size() >= (stored + 1) * 44LL ||
               QFileInfo(QDir(basis).filePath(WerteBackupName(2))).size() >= (stored + 1) * 44LL;
    })) << "the values backups resume and catch up";
}

// A steady tone has one peak level from the first record of a run to its
// last, and the peak display shows all three rows, the run's maximum among
// them, while the run goes on.
TEST_F(MeasurementRunConcurrent, ASteadyToneHasOnePeakFromTheFirstRecordAndThePeakDisplayShowsTheMaximum) {
    StartProgram();
    window->resize(1280, 800);
    window->show();
    StartRun();
    ASSERT_TRUE(StoredAtLeast(4));
    TPeakDisplay* display = window->PeakDisplay();
    const auto shown = [display](int32_t row) {
        const QString text = display->RowText(row);
        return !text.isEmpty() && text != QStringLiteral("---") && text != QStringLiteral("CAL");
    };
    ASSERT_TRUE(ProcessUntil([&] { return shown(1) && shown(2) && shown(3); }))
        << display->RowText(1).toStdString() << " | " << display->RowText(2).toStdString() << " | "
        << display->RowText(3).toStdString();
    const QString tonePeak = FixedText(94.0 + 20.0 * std::log10(std::sqrt(2.0)), Preset().naKoS);
    EXPECT_EQ(display->RowText(3), tonePeak);
    EXPECT_TRUE(window->pbPeakDisplay()->Buffer().Image().save(
        test_support::ScreenshotPath(QStringLiteral("peak_display_during_run.png"))));

    dialogs.ScriptMessage(platform::kMessageRight);
    window->aStopMessungExecute();
    ASSERT_FALSE(window->GetMessungLaeuft());
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    ASSERT_GE(file.GetWerteAnzahl(), 4);
    const double steady = file.GetWert(2).Peak;
    EXPECT_NEAR(steady, 94.0 + 20.0 * std::log10(std::sqrt(2.0)), 0.05);
    for (int32_t i = 0; i < file.GetWerteAnzahl(); ++i) {
        const double peak = file.GetWert(i).Peak;
        EXPECT_NEAR(peak, steady, 0.02) << "record " << i;
    }
}

// A run keeps the regulation it started with, so that the limits shown, the
// graph's limit line, the maxima and the report stay one: the choice is not
// offered while measuring, and a request that still arrives changes nothing.
TEST_F(MeasurementRunConcurrent, TheRegulationCannotBeChangedWhileMeasuring) {
    StartProgram();
    QAction* choice = window->findChild<QAction*>(QStringLiteral("aSelMV"));
    QAction* limits = window->findChild<QAction*>(QStringLiteral("AuswahlMessung"));
    ASSERT_NE(choice, nullptr);
    ASSERT_NE(limits, nullptr);
    // Everything that changes the run's settings or prints stored files is
    // out of reach while measuring.
    std::vector<QAction*> idleOnly{choice, limits};
    for (const char* name : {"Durcken1", "miDaten", "mmEOptionen"}) {
        idleOnly.push_back(window->findChild<QAction*>(QLatin1String(name)));
        ASSERT_NE(idleOnly.back(), nullptr) << name;
    }
    auto* settings = window->findChild<QMenu*>(QStringLiteral("mmEinstellung"));
    ASSERT_NE(settings, nullptr);
    idleOnly.push_back(settings->menuAction());
    for (QAction* item : idleOnly) EXPECT_TRUE(item->isVisible()) << item->text().toStdString();
    StartRun();
    for (QAction* item : idleOnly) EXPECT_FALSE(item->isVisible()) << item->text().toStdString();

    const TVTPreset before = curPreset;
    const double leqLimit = defaultDaten.load()->GetRealLimit(0);
    int shown = 0;
    SetModalRunner<TSelectMV>([&shown](TSelectMV& d) {
        ++shown;
        d.Entries()->setCurrentIndex(d.Entries()->count() - 1);
        return 1;
    });
    window->aSelMVExecute();
    SetModalRunner<TSelectMV>({});
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(curPreset, before);
    EXPECT_EQ(defaultDaten.load()->GetRealLimit(0), leqLimit);
    EXPECT_TRUE(window->GetMessungLaeuft());

    dialogs.ScriptMessage(platform::kMessageRight);
    window->aStopMessungExecute();
    ASSERT_FALSE(window->GetMessungLaeuft());
    for (QAction* item : idleOnly) EXPECT_TRUE(item->isVisible()) << item->text().toStdString();
}

TEST_F(MeasurementRunConcurrent, ADeadAudioDeviceStopsTheRunAndOffersTheSetUp) {
    StartProgram();
    StartRun();
    dialogs.ScriptMessage(platform::kMessageRight);  // Audio Device Setup
    int setUpShown = 0;
    SetIOSelectShow([&setUpShown](TIOSelect&) {
        ++setUpShown;
        return int(QDialog::Rejected);
    });
    PostMainNotify(kNotifyAudioFailure, 0);
    ASSERT_TRUE(ProcessUntil([&] { return !window->GetMessungLaeuft() && setUpShown == 1; }));
    SetIOSelectShow(nullptr);
    EXPECT_EQ(dialogs.messages().back().header, QStringLiteral("AUDIO I/O NOT RUNNING!"));
    EXPECT_TRUE(dialogs.messages().back().text.contains(QStringLiteral("The measurment has been stopped.")));
    EXPECT_TRUE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath("Notstop0.vtm")));
    EXPECT_EQ(Marker(), 0);
    // The saved file says why the run ended, in the user's language, at the time it ended.
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    const QString why = GetLangText(199) + window->Fields().CurrentDeviceName + GetLangText(200);
    const qsizetype at = MessagesOf(file).indexOf(why);
    ASSERT_GE(at, 0) << MessagesOf(file).join(" | ").toStdString();
    const TSMS line = file.GetSms(static_cast<int32_t>(at));
    EXPECT_GE(line.zeitpunkt, file.GetStartTime());
    EXPECT_LE(line.zeitpunkt, file.GetStopTime() + kSecond);
}

// A device that stops answering while a stopped run waits in its end
// dialog: the set-up does not open in that phase, which keeps the run's
// input. The box says so and how to get there instead, offers no button
// that would be refused, and the run still waits.
TEST_F(MeasurementRunConcurrent, ADeadAudioDeviceWhileTheEndDialogWaitsTellsWhyTheSetUpDoesNotOpen) {
    StopAtTheEndDialog(false);
    ASSERT_TRUE(window->EndDialogOpen());
    int setUpShown = 0;
    SetIOSelectShow([&setUpShown](TIOSelect&) {
        ++setUpShown;
        return int(QDialog::Rejected);
    });
    const size_t boxes = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);  // OK
    PostMainNotify(kNotifyAudioFailure, 2);
    const bool told = ProcessUntil([&] { return dialogs.messages().size() >= boxes + 1; });
    SetIOSelectShow(nullptr);
    ASSERT_TRUE(told);
    EXPECT_EQ(setUpShown, 0);
    ASSERT_EQ(dialogs.messages().size(), boxes + 1);
    const platform::MessageRequest box = dialogs.messages()[boxes];
    EXPECT_EQ(box.header, GetLangText(6));
    EXPECT_TRUE(box.text.endsWith(GetLangText(1694))) << qPrintable(box.text);
    EXPECT_EQ(box.rightCaption, GetLangText(kTextOkay));
    EXPECT_EQ(box.leftCaption, GetLangText(208)) << "leaving finishes the waiting run";
    EXPECT_TRUE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 2) << "the run still waits for its end";
}


// The user setting in force holds a Leq duration of an older preset: the
// measurement options show the item it stood for, and once they are
// confirmed a run measures that window and its file keeps it. The old code
// 1 ("60 Minutes, Fixed") was refused at the start as a one-second interval,
// and -7 ("60 Minutes, Moving") was measured as a 7-second moving Leq.
TEST_F(MeasurementRunConcurrent, AnOlderLeqDurationRunsAsTheConfirmedMeasurementOptionsShowIt) {
    StartProgram();
    window->Settings().overWritePrompt = false;
    TVTPresetHandler* handler = presetHandler.load();
    handler->SetPreset(kUserPresetId, Preset());
    SetModalRunner<TSelectMV>([](TSelectMV& d) {
        d.Entries()->setCurrentIndex(d.Entries()->findText(GetLangText(826)));
        return d.Entries()->currentIndex() >= 0 ? 1 : 2;
    });
    window->aSelMVExecute();
    SetModalRunner<TSelectMV>({});
    QAction* options = window->findChild<QAction*>(QStringLiteral("aEditMv"));
    ASSERT_NE(options, nullptr);
    const struct {
        int32_t stored;
        int32_t textId;
        int32_t measured;
    } cases[] = {{1, 277, 3600}, {-7, 284, -3600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored);
        TVTPreset user = handler->GetPreset(kUserPresetId);
        user.messungen[kPresetEntryLeq].Dauer = c.stored;
        handler->SetPreset(kUserPresetId, user);
        QString shown;
        SetModalRunner<TOptionenMessung>([&shown](TOptionenMessung& d) {
            shown = d.ListBox(TOptionenMessung::cbLEQTime)->currentText();
            d.show();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(&d, &enter);
            return d.result();
        });
        options->trigger();
        SetModalRunner<TOptionenMessung>({});
        EXPECT_EQ(shown, GetLangText(c.textId));
        StartRun();
        EXPECT_EQ(window->GetLeqSamples(), c.measured * 8);
        ASSERT_TRUE(StoredAtLeast(2));
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        window->aStopMessungExecute();
        ASSERT_FALSE(window->GetMessungLaeuft());
        TDaten file;
        ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
        EXPECT_EQ(file.GetLEQDauer(), c.measured);
        QFile::setPermissions(Target(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// The calculation still holds the interval an earlier preset with fixed
// intervals closed before this run began (in a run or while idle): a run
// whose Leq slides closes none of its own. Neither that interval's late
// notification nor the stop may take it for the run's: the run stops at its
// own time.
TEST_F(MeasurementRunConcurrent, ASlidingRunTakesNoIntervalOfTheTimeBeforeItAndStopsAtItsOwnTime) {
    StartProgram();
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeq].Dauer = -60;  // a Leq sliding over one minute
    UsePreset(preset);
    StartRun();
    ASSERT_FALSE(defaultDaten.load()->GetIsInterval());
    ASSERT_TRUE(StoredAtLeast(2));
    TDaten* run = messDaten.load();
    const TDaten* display = window->Fields().AnzeigeDaten.load();
    const platform::TDateTime start = run->GetStartTime();
    constexpr int32_t kEarlierId = 3;
    {
        std::lock_guard guard(valueLock);
        lastBlock = TBlockDaten8{};
        lastBlock.id = kEarlierId;
        lastBlock.start = start - 70 * kSecond;
        lastBlock.ende = start - 10 * kSecond;
        lastBlock.leq = std::pow(10.0, 9.0);
    }
    const int32_t shownBefore = display->GetNumBlocks();
    PostMainNotify(kNotifyBlockClosed, kEarlierId);  // still queued when the run began
    QCoreApplication::processEvents();
    EXPECT_EQ(run->GetNumBlocks(), 0);
    EXPECT_EQ(display->GetNumBlocks(), shownBefore);

    const platform::TDateTime beforeStop = CorrectedNow();
    window->StopMessung(3);
    ASSERT_FALSE(window->GetMessungLaeuft());
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_GE(file.GetStopTime(), beforeStop);
    EXPECT_GT(file.GetStopTime(), file.GetStartTime());
    const auto holdsTheEarlierInterval = [](const TDaten& store) {
        for (int32_t i = 0; i < store.GetNumBlocks(); ++i) {
            TBlockDaten8 block{};
            store.GetBlock(i, block);
            if (block.id == kEarlierId) return true;
        }
        return false;
    };
    EXPECT_FALSE(holdsTheEarlierInterval(file));
    EXPECT_FALSE(holdsTheEarlierInterval(*display));
}

// Every Leq window the measurement options offer measures, the two-hour
// sliding one too. A set-up the calculation still cannot measure (a preset
// file may hold a fixed interval under a minute) refuses the start with one
// message in the user's language instead of a run that stores nothing, and
// applied outside a start it is told the same way.
TEST_F(MeasurementRunConcurrent, TheLongestOfferedLeqMeasuresAndASetUpTheCalculationRefusesStartsNoRun) {
    StartProgram();
    language.store(kLangGerman);
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeq].Dauer = 30;
    UsePreset(preset);
    ASSERT_TRUE(HearsTheTone());
    const QString refused = GetLangTextFor(kRefusedSetupTextId, kLangGerman);
    const auto refusals = [this] {
        return std::count(handled.begin(), handled.end(),
                          std::pair<uintptr_t, intptr_t>{kNotifyThreadFailure, kThreadFailureRefusedSetup});
    };
    dialogs.ScriptMessage(platform::kMessageRight);
    window->aMessungStartenExecute();
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_FALSE(window->TryingToStart());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // The refusal names the values it refuses: the 30 s interval among them.
    const QString startRefusal = dialogs.messages()[0].text;
    EXPECT_TRUE(startRefusal.startsWith(refused + QStringLiteral("\r\n"))) << qPrintable(startRefusal);
    EXPECT_TRUE(startRefusal.contains(QStringLiteral("Leq 30 s"))) << qPrintable(startRefusal);
    EXPECT_TRUE(startRefusal.endsWith(QStringLiteral("\r\n") + GetLangTextFor(kStartNotBegunTextId, kLangGerman)));
    EXPECT_EQ(dialogs.messages()[0].header, GetLangTextFor(225, kLangGerman));
    ASSERT_TRUE(ProcessUntil([&] { return refusals() >= 1; }));
    EXPECT_EQ(window->EventLines().filter(refused).size(), 1) << "the calculation's own report adds no second line";
    EXPECT_EQ(dialogs.messages().size(), 1u);

    dialogs.ScriptMessage(platform::kMessageRight);
    const auto before = refusals();
    window->ApplyRunSettings();
    ASSERT_TRUE(ProcessUntil([&] { return refusals() > before; }));
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_TRUE(dialogs.messages()[1].text.startsWith(refused)) << qPrintable(dialogs.messages()[1].text);
    EXPECT_TRUE(dialogs.messages()[1].text.contains(QStringLiteral("Leq 30 s")));

    preset.messungen[kPresetEntryLeq].Dauer = -7200;  // "120 Minutes, Moving"
    UsePreset(preset);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(3));
    const TSaveIT6 record = messDaten.load()->GetWert(2);
    const double peak = record.Peak;
    const double leq = record.leq;
    EXPECT_GT(peak, 0.0);
    EXPECT_GT(leq, 0.0);
    window->StopMessung(2);
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}

// A run in Berlin that spans the night the clocks go back: the program's
// clock is set just before the change and then moved past the run's end.
class PlannedEndOverTheClockChange : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        SetClockSourceForTests([this] { return platform::SystemUtcNow() + shift_.load(); });
        MeasurementRunConcurrent::SetUp();
    }
    void TearDown() override {
        MeasurementRunConcurrent::TearDown();
        SetClockSourceForTests(nullptr);
        if (savedTz_) setenv("TZ", savedTz_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    // From now on the program's UTC clock reads utc.
    void SetClockTo(platform::TDateTime utc) { shift_.store(utc - platform::SystemUtcNow()); }

private:
    std::atomic<double> shift_{0.0};
    std::optional<std::string> savedTz_;
};

// The planned duration counts on the calculation's UTC line: the hour that
// the local clock repeats is no reason to measure an hour longer.
TEST_F(PlannedEndOverTheClockChange, APlannedDurationEndsOnTime) {
    // 02:59:40 summer time; the clocks go back to 02:00 twenty seconds later.
    SetClockTo(platform::EncodeDateTime(2027, 10, 31, 0, 59, 40, 0));
    ASSERT_GT(CorrectedNow() - CorrectedUtcNow(), 1.5 / 24.0) << "summer time in Berlin";
    StartProgram();
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeq].Dauer = -60;  // a Leq sliding over one minute
    UsePreset(preset);
    defaultDaten.load()->SetMessDauer(1);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(1));
    EXPECT_FALSE(window->PlannedEndReached());
    // 02:01:10 winter time: one minute and a half after the start.
    SetClockTo(platform::EncodeDateTime(2027, 10, 31, 1, 1, 10, 0));
    ASSERT_LT(CorrectedNow() - CorrectedUtcNow(), 1.5 / 24.0) << "winter time in Berlin";
    EXPECT_TRUE(window->PlannedEndReached());
    EXPECT_TRUE(ProcessUntil([this] { return !window->GetMessungLaeuft(); }, 30000))
        << "the calculation asks for the end at its next record";
}

// The same moved clock, away from any change of summer time.
class PlannedEndOnAMovedClock : public PlannedEndOverTheClockChange {};

// A calculation that fails during a run is restarted, and the restart
// resets it. The run still ends its planned duration after its own start,
// not that long after the restart.
TEST_F(PlannedEndOnAMovedClock, ARestartedCalculationEndsTheRunAtItsOwnPlannedEnd) {
    const platform::TDateTime start = platform::EncodeDateTime(2027, 6, 1, 8, 0, 0, 0);
    const platform::TDateTime minute = 60 * kSecond;
    SetClockTo(start);
    StartProgram();
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeq].Dauer = -60;  // a Leq sliding over one minute
    UsePreset(preset);
    defaultDaten.load()->SetMessDauer(5);
    StartRun();
    ASSERT_TRUE(StoredAtLeast(1));
    // Four minutes into the run the calculation fails and starts anew.
    SetClockTo(start + 4 * minute);
    const int starts = window->Workers().CalcStarts();
    PostMainNotify(kNotifyThreadFailure, kThreadFailureCalculation);
    ASSERT_TRUE(ProcessUntil([&] { return window->Workers().CalcStarts() > starts; }));
    ASSERT_TRUE(StoredAtLeast(messDaten.load()->GetWerteAnzahl() + 2)) << "the restarted calculation measures";
    ASSERT_TRUE(window->GetMessungLaeuft());
    // Past the run's planned end, nearly four minutes before the restart's.
    SetClockTo(start + 5 * minute + 10 * kSecond);
    EXPECT_TRUE(ProcessUntil([this] { return !window->GetMessungLaeuft(); }, 30000))
        << "the calculation asks for the end at its next record";
}

// A reset during a run empties the value reader. A record the calculation
// closed just before it, whose notification was still queued, cannot be
// stored any more: the run's messages say how many records it lost, as many
// as its records' times leave out, and that the reset lost them.
TEST_F(MeasurementRunConcurrent, ARecordEmptiedByAResetDuringTheRunIsToldLost) {
    StartProgram();  // one-second records
    StartRun();
    ASSERT_TRUE(StoredAtLeast(2));
    // Off the event loop, the next record's notification stays queued.
    const int32_t stored = messDaten.load()->GetWerteAnzahl();
    QElapsedTimer waited;
    waited.start();
    while (wertCreate.load()->GetSaveData(-1).id <= stored && waited.elapsed() < 10000) QThread::msleep(5);
    ASSERT_GT(wertCreate.load()->GetSaveData(-1).id, stored);
    TCalcer* calculation = calcer.load();
    ASSERT_TRUE(calculation->WaitForReset(calculation->ResetCalculation(), 10000));
    ASSERT_TRUE(StoredAtLeast(stored + 2));
    const TDaten* run = messDaten.load();
    int32_t missing = 0;
    for (int32_t i = 1; i < run->GetWerteAnzahl(); ++i) {
        const double seconds = (run->GetWert(i).TimeStamp - run->GetWert(i - 1).TimeStamp) / kSecond;
        missing += static_cast<int32_t>(std::lround(seconds)) - 1;
    }
    ASSERT_GE(missing, 1);
    const QStringList messages = MessagesOf(*run);
    const QString toldReset = GetLangText(1649).arg(missing);
    const QString toldBlocked = GetLangText(1591).arg(missing);
    EXPECT_EQ(messages.filter(toldReset).size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(messages.filter(toldBlocked).isEmpty()) << "the reset is the cause, not a blocked program";
}

// The calculation closes save records while idle too; one it closed just
// before the start's reset can have its notification handled only once the
// run is on. The run's records still begin with its own first one, every
// one of them, and none is told lost.
TEST_F(MeasurementRunConcurrent, ARecordAnnouncedBeforeTheStartsResetNeitherEntersNorShortensTheRun) {
    constexpr int32_t kIdleRecords = 4;  // counted before the start
    struct AnnouncingCalibration : test_support::FakeCalibration {
        // The start applies the calibration shortly before it resets the
        // calculation: the calculation's notification of its newest record
        // is posted here, as if it had just closed it.
        void ApplyCalibration() override {
            FakeCalibration::ApplyCalibration();
            if (!announce) return;
            announced = NewestRecordId();
            PostMainNotify(kNotifyNewSaveRecord, announced);
        }
        // On a loaded machine the calculation may have been reset again just
        // before the start (seen with sanitizers, the cause not traced): then
        // the announced record is the fourth after that reset, as it is the
        // fourth idle record otherwise.
        static int32_t NewestRecordId() {
            const TWertCreate* reader = wertCreate.load();
            if (reader == nullptr) return -1;
            QElapsedTimer waited;
            waited.start();
            while (reader->GetSaveData(-1).id < kIdleRecords && waited.elapsed() < 10000) QThread::msleep(10);
            return reader->GetSaveData(-1).id;
        }
        bool announce = false;
        int32_t announced = -1;
    } announcing;
    announcing.offsets = calibration.offsets;
    RegisterCalibrationServices(&announcing);
    const auto restore = qScopeGuard([this] { RegisterCalibrationServices(&calibration); });
    StartProgram();  // one-second records
    // The input's start resets the calculation too: it comes first.
    ASSERT_TRUE(HearsTheTone());
    // Without the time server's stamp: waiting for it would handle the
    // notification before the run is on.
    window->Settings().tsStart = false;
    window->ApplyRunSettings();  // the idle records follow the one-second interval from now on
    // The calculation takes a reset at its next cycle and numbers its records
    // anew; records counted before a reset still pending would be gone by the
    // start. Once a reset asked for now is done, every earlier one is too.
    TCalcer* calculation = calcer.load();
    ASSERT_TRUE(calculation->WaitForReset(calculation->ResetCalculation(), 30000));
    ASSERT_TRUE(ProcessUntil(
        [] {
            const TWertCreate* reader = wertCreate.load();
            return reader != nullptr && reader->GetSaveData(-1).id >= kIdleRecords;
        },
        30000));
    announcing.announce = true;
    StartRun();
    ASSERT_GE(announcing.announced, kIdleRecords);
    ASSERT_TRUE(StoredAtLeast(announcing.announced + 2));
    const TDaten* run = messDaten.load();
    for (int32_t i = 0; i < run->GetWerteAnzahl(); ++i) {
        EXPECT_EQ(run->GetWert(i).id, i + 1);
        EXPECT_GT(run->GetWert(i).TimeStamp, run->GetStartTime()) << "record " << i;
    }
    EXPECT_FALSE(Messages(QStringLiteral("stored values lost")));
    window->StopMessung(2);
    EXPECT_FALSE(window->GetMessungLaeuft());
}

// Leaving the program while the end dialog still waits: the run was stopped,
// so the close asks only "Continue App" / "Exit", and Exit finishes the run
// as Done would, with the dialog's password, the hints given meanwhile and
// the file made read-only; the next start offers no restore.
class LeavingAtTheEndDialog : public MeasurementRunConcurrent,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(LeavingAtTheEndDialog, FinishesTheRunAsDoneWould) {
    const bool closeBox = GetParam();
    StartProgram();
    window->show();
    TVTPreset preset = Preset();
    preset.endDirect = false;
    UsePreset(preset);
    reports.endPassword = QStringLiteral("secret");
    StartRun();
    window->StopMessung(3);
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_EQ(Marker(), 2);
    PostMainNotify(kNotifyShowHints, kShowHintsBelowEndDialog);
    QCoreApplication::processEvents();
    const QString hints = QStringLiteral("Front of house, row 12");
    reports.hintsText = hints;
    PostMainNotify(kNotifyHintsSave, 0);
    QCoreApplication::processEvents();

    const size_t asked = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    if (closeBox) {
        window->close();
    } else {
        QAction* exit = window->findChild<QAction*>(QStringLiteral("Beenden1"));
        ASSERT_NE(exit, nullptr);
        exit->trigger();
    }
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    ASSERT_EQ(dialogs.messages().size(), asked + 1);
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(80));
    EXPECT_FALSE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 0);
    EXPECT_EQ(QFileInfo(Target()).permissions() & QFileDevice::WriteOwner, 0);
    dialogs.ScriptPassword(QStringLiteral("secret"));
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_EQ(dialogs.pendingCount(), 0);  // the file asked for its password
    EXPECT_EQ(file.GetHinweisText(), hints);
}

INSTANTIATE_TEST_SUITE_P(MenuExitAndCloseBox, LeavingAtTheEndDialog, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "CloseBox" : "MenuExit";
                         });


// The hints editor as the program left it open.
struct OpenHintsReports : test_support::FakeReports {
    std::unique_ptr<THinweise> NewHintsEditor(QWidget* parent) override {
        auto editor = FakeReports::NewHintsEditor(parent);
        opened = static_cast<test_support::FakeHints*>(editor.get());
        return editor;
    }
    test_support::FakeHints* opened = nullptr;
};

void LeaveTheProgram(QWidget* window, bool closeBox) {
    if (closeBox) {
        window->close();
        return;
    }
    QAction* exit = window->findChild<QAction*>(QStringLiteral("Beenden1"));
    ASSERT_NE(exit, nullptr);
    exit->trigger();
}

// Leaving would finish the run with the end dialog's password: one whose
// repeat differs (a typing slip the user never saw) would lock them out of
// their own report. The exit is refused with the dialog's complaint and the
// run waits; once the repeat matches, the exit finishes with the password.
TEST_P(LeavingAtTheEndDialog, AnUnconfirmedPasswordKeepsTheProgramOpenUntilItIsConfirmed) {
    const bool closeBox = GetParam();
    test_support::EndDialogReportsInUse endDialog(&reports);
    StopAtTheEndDialog(false);
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_NE(endDialog.opened, nullptr);
    endDialog.opened->PasswordEdit()->setText(QStringLiteral("secret"));
    endDialog.opened->RepeatEdit()->setText(QStringLiteral("secert"));

    const size_t asked = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);  // Okay (Exit, where nothing complains)
    LeaveTheProgram(window.get(), closeBox);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 2);
    ASSERT_EQ(dialogs.messages().size(), asked + 1);
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(1379));  // "The two passwords differ."
    EXPECT_EQ(dialogs.messages().back().header, GetLangText(948));

    endDialog.opened->RepeatEdit()->setText(QStringLiteral("secret"));
    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    LeaveTheProgram(window.get(), closeBox);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(80));
    EXPECT_FALSE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 0);
    dialogs.ScriptPassword(QStringLiteral("secret"));
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_EQ(dialogs.pendingCount(), 0);  // the file asked for its password
}

// Leaving finishes the run as Done would, so it follows Done's rule for the
// verification the preset requires: neither reported nor skipped, the exit
// is refused with the dialog's own reason; skipped, Done's skip question
// comes first and only "Skip Check" goes on.
TEST_P(LeavingAtTheEndDialog, ARequiredVerificationIsReportedOrSkippedFirst) {
    const bool closeBox = GetParam();
    test_support::EndDialogReportsInUse endDialog(&reports);
    StopAtTheEndDialog(true);
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_FALSE(endDialog.opened->DoneVisible());

    const size_t asked = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageRight);  // Okay (Exit, where nothing holds it)
    LeaveTheProgram(window.get(), closeBox);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 2);
    ASSERT_EQ(dialogs.messages().size(), asked + 1);
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(65));

    endDialog.opened->ClickSkip();
    ASSERT_TRUE(endDialog.opened->DoneVisible());
    dialogs.ScriptMessage(platform::kMessageRight);  // Cancel: not skipped after all
    LeaveTheProgram(window.get(), closeBox);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(window->EndDialogOpen());
    ASSERT_EQ(dialogs.messages().size(), asked + 2);
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(1376));

    dialogs.ScriptMessage(platform::kMessageLeft);   // Skip Check
    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    LeaveTheProgram(window.get(), closeBox);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_EQ(dialogs.messages().back().text, GetLangText(80));
    EXPECT_FALSE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 0);
}

// The verification after the measurement (the end dialog's request) that
// deviates by more than the remark setting allows opens the remark editor,
// which puts the end dialog away; the dialog, with the verification reported,
// comes back where it was once the editor closes.
TEST_F(MeasurementRunConcurrent, TheEndDialogWaitsForTheRemarkOnItsVerification) {
    test_support::EndDialogReportsInUse endDialog(&reports);
    StopAtTheEndDialog(true);
    ASSERT_TRUE(window->EndDialogOpen());
    TEndOfMeasurementForm* dialog = endDialog.opened;
    dialog->move(40, 50);
    const QPoint at = dialog->pos();

    auto fake = std::make_unique<test_support::FakeWizardHost>();
    const double energy = fake->energy;
    window->SetWizardHost(std::move(fake));
    clModePost = 3;
    const double measured = 94.0 - 3.0 / static_cast<double>(std::log10(2.0f)) * std::log10(energy);
    Calibrate(measured - 1.2);
    calLog.load()->AddKal(measured - 1.2, QStringLiteral("cal"), QString(), QStringLiteral("dev"), 1, 65551, 0);
    test_support::AcceptNextCalibrationRun();
    dialog->ClickVerification();
    ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() != nullptr; }));
    EXPECT_EQ(window->CalLogEditor()->Mode(), TCalLogEdit::kAfterVerifyAfter);
    EXPECT_FALSE(dialog->isVisible()) << "shown over the editor";
    EXPECT_TRUE(dialog->DoneVisible()) << "the verification is reported";

    window->CalLogEditor()->pbCancelClick();
    ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->pos(), at);
    EXPECT_TRUE(dialog->VerificationText().startsWith(GetLangText(129)));
}

// A calibration's remark editor left open across a run may close only once
// the run has stopped into its end dialog: the run still holds the
// corrections it measured with, so none are offered for clearing.
TEST_F(MeasurementRunConcurrent, ACalibrationRemarkClosedAtTheEndDialogOffersNoCorrectionsForClearing) {
    test_support::EndDialogReportsInUse endDialog(&reports);
    StartProgram();
    window->show();
    ASSERT_TRUE(HearsTheTone());
    window->SetWizardHost(std::make_unique<test_support::FakeWizardHost>());
    TDaten& store = *defaultDaten.load();
    for (int32_t id : {1, 2, 4}) store.SetKorrVal(id, 1.5);
    clModePre = 1;
    window->CheckCalStatus();
    QAction* calibrate = window->findChild<QAction*>(QStringLiteral("aPegel"));
    ASSERT_TRUE(calibrate->isEnabled());
    test_support::AcceptNextCalibrationRun();
    calibrate->trigger();
    TCalLogEdit* editor = window->CalLogEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->Mode(), TCalLogEdit::kAfterCalibration);
    RunIntoTheEndDialog();
    ASSERT_TRUE(window->EndDialogOpen());

    const size_t asked = dialogs.messages().size();
    dialogs.ScriptMessage(platform::kMessageLeft);  // "Reset", should it be asked
    test_support::ClickWizardButton(editor->pbOk());
    ASSERT_TRUE(ProcessUntil([this] { return window->CalLogEditor() == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.messages().size(), asked);
    for (int32_t id : {1, 2, 4}) EXPECT_DOUBLE_EQ(store.GetKorr(id), 1.5) << id;
    EXPECT_TRUE(window->EndDialogOpen());
}

// At a session's end nobody can be asked: the end dialog's password is
// applied only when it was confirmed; one that was not leaves the file
// without a password, and the event list says why.
class SessionEndAtTheEndDialog : public MeasurementRunConcurrent, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionEndAtTheEndDialog, AppliesOnlyAConfirmedPassword) {
    const bool confirmed = GetParam();
    test_support::EndDialogReportsInUse endDialog(&reports);
    StopAtTheEndDialog(false);
    ASSERT_TRUE(window->EndDialogOpen());
    endDialog.opened->PasswordEdit()->setText(QStringLiteral("secret"));
    endDialog.opened->RepeatEdit()->setText(confirmed ? QStringLiteral("secret") : QStringLiteral("secert"));

    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_FALSE(window->EndDialogOpen());
    EXPECT_EQ(window->EventLines().join('\n').contains(GetLangText(1372)), !confirmed);
    EXPECT_TRUE(dialogs.messages().empty());
    window.reset();  // the dialogs answer for themselves again
    if (confirmed) dialogs.ScriptPassword(QStringLiteral("secret"));
    TDaten file;
    ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
    EXPECT_EQ(dialogs.passwordRequests().empty(), !confirmed);  // enciphered: the load asked
    EXPECT_EQ(Marker(), 0);
}

INSTANTIATE_TEST_SUITE_P(RepeatAlikeOrNot, SessionEndAtTheEndDialog, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Confirmed" : "RepeatDiffers";
                         });

// Leaving the program with a changed text in the hints editor (no run to
// finish) asks the editor's save question: Save keeps the text for the next
// report, Cancel drops it, and closing the question keeps the program open
// with the editor.
class LeavingWithChangedHints : public MeasurementRunConcurrent,
                                public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(LeavingWithChangedHints, AsksTheEditorsSaveQuestion) {
    const auto [closeBox, save] = GetParam();
    OpenHintsReports hintsReports;
    RegisterReportServices(&hintsReports);
    const auto restore = qScopeGuard([this] { RegisterReportServices(&reports); });
    StartProgram();
    window->show();
    const QString before = defaultDaten.load()->GetHinweisText();
    window->ShowHintsEditor(0);
    ASSERT_NE(hintsReports.opened, nullptr);
    const QString hints = QStringLiteral("Doors open 19:00, support act at 20:15");
    hintsReports.hintsText = hints;
    hintsReports.opened->changed = true;
    const QString question = GetLangText(69) + QStringLiteral("\r\n\r\n") + GetLangText(70);

    dialogs.ScriptMessage(platform::kMessageRight);   // Exit
    dialogs.ScriptMessage(platform::kMessageClosed);  // the question closed
    LeaveTheProgram(window.get(), closeBox);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages().back().text, question);
    EXPECT_EQ(dialogs.messages().back().header, GetLangText(71));
    EXPECT_EQ(defaultDaten.load()->GetHinweisText(), before);

    dialogs.ScriptMessage(platform::kMessageRight);  // Exit
    dialogs.ScriptMessage(save ? platform::kMessageRight : platform::kMessageLeft);
    LeaveTheProgram(window.get(), closeBox);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_EQ(dialogs.messages().size(), 4u);
    EXPECT_EQ(dialogs.pendingCount(), 0);
    ASSERT_NE(defaultDaten.load(), nullptr);
    EXPECT_EQ(defaultDaten.load()->GetHinweisText(), save ? hints : before);
}

INSTANTIATE_TEST_SUITE_P(MenuExitAndCloseBox, LeavingWithChangedHints,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& info) {
                             return std::string(std::get<0>(info.param) ? "CloseBox" : "MenuExit") +
                                    (std::get<1>(info.param) ? "Save" : "Cancel");
                         });

// At a session's end nobody can be asked: the changed text of the hints
// editor is kept for the next report, as the end of a run then keeps it.
TEST_F(MeasurementRunConcurrent, ASessionEndKeepsTheChangedTextOfTheHintsEditor) {
    OpenHintsReports hintsReports;
    RegisterReportServices(&hintsReports);
    const auto restore = qScopeGuard([this] { RegisterReportServices(&reports); });
    StartProgram();
    window->show();
    window->ShowHintsEditor(0);
    ASSERT_NE(hintsReports.opened, nullptr);
    const QString hints = QStringLiteral("Measured from the mixing desk");
    hintsReports.hintsText = hints;
    hintsReports.opened->changed = true;
    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_NE(defaultDaten.load(), nullptr);
    EXPECT_EQ(defaultDaten.load()->GetHinweisText(), hints);
}

}  // namespace

namespace {

// Right-clicks the graph and clicks "<range> dB" in its range submenu, as a user does.
void ChooseGraphRangeOnItsMenu(TVTProMaster& window, int32_t range) {
    auto* graph = window.findChild<QWidget*>(QStringLiteral("pbGrafik"));
    ASSERT_NE(graph, nullptr);
    const QPoint at(graph->width() / 2, graph->height() / 2);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, graph->mapToGlobal(at));
    QApplication::sendEvent(graph, &rightClick);
    QMenu* menu = window.GraphView()->Menu();
    ASSERT_TRUE(ProcessUntil([menu] { return menu->isVisible(); }));
    auto* rangeMenu = menu->findChild<QMenu*>(QStringLiteral("Anzeigebereich1"));
    ASSERT_NE(rangeMenu, nullptr);
    gui_test::Click(menu, menu->actionGeometry(rangeMenu->menuAction()).center());
    ASSERT_TRUE(ProcessUntil([rangeMenu] { return rangeMenu->isVisible(); }));
    QAction* item = window.GraphView()->RangeItem(range);
    ASSERT_TRUE(item->isEnabled());
    gui_test::Click(rangeMenu, rangeMenu->actionGeometry(item).center());
    ASSERT_TRUE(ProcessUntil([menu] { return !menu->isVisible(); }));
}

// The range the graph's menu ticks as it opens.
int32_t TickedGraphRange(TVTProMaster& window) {
    QMenu* menu = window.GraphView()->Menu();
    Q_EMIT menu->aboutToShow();
    for (int32_t range : {40, 60, 80, 100})
        if (window.GraphView()->RangeItem(range)->isChecked()) return range;
    return 0;
}

}  // namespace

// Every range the graph's menu offers, its smallest too, is the scale the
// run's graph draws once values come in, the one the menu still ticks, and
// the one its saved file opens with in the viewer.
TEST_F(MeasurementRunConcurrent, EveryGraphRangeTheMenuOffersStaysThroughTheRunAndItsFile) {
    StartProgram();
    window->show();
    for (int32_t range : {40, 60}) {
        SCOPED_TRACE(range);
        ChooseGraphRangeOnItsMenu(*window, range);
        ASSERT_EQ(window->Fields().AnzeigeDaten.load()->GetGraRange(), range) << "the scale before the run";
        StartRun();
        ASSERT_TRUE(StoredAtLeast(2));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->Fields().AnzeigeDaten.load()->GetGraRange(), range) << "the scale the run draws";
        EXPECT_EQ(TickedGraphRange(*window), range);
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        window->aStopMessungExecute();
        ASSERT_FALSE(window->GetMessungLaeuft());
        EXPECT_EQ(defaultDaten.load()->GetGraRange(), range) << "the next run's";
        TDaten file;
        ASSERT_EQ(file.LoadFromFile(Target(), 1), 0);
        EXPECT_EQ(file.GetGraRange(), range) << "the saved run, as the viewer reads it";
        ASSERT_TRUE(QFile::remove(Target()));
    }
}

// A measurement definition of an older program holds a code for its Leq
// duration. Imported through the regulation choice and chosen without the
// measurement options ever opening, it reads in the import's box and in the
// list, and measures, as the options show it: -5 was measured as a 5-second
// moving Leq under a "30min (Fixed)" legend, 1 read "LAeq1s" and every start
// was refused. A duration the calculation cannot take, or a run's file
// cannot hold, is still refused, and the refusal names it.
TEST_F(MeasurementRunConcurrent, AnOlderLeqCodeImportedReadsAndMeasuresAsTheOptionsShowIt) {
    StartProgram();
    window->Settings().overWritePrompt = false;
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct {
        int32_t stored;
        const char* imported;  // the Leq line of the import's box
        const char* listed;    // the Leq line of the list's summary and the graph's legend
        int32_t measured;      // 0: the start is refused
        const char* refusal;   // what the refusal names
        int32_t why;           // the text the refusal opens with
    } cases[] = {
        {-5, "LAeq60min 99 dB\r\n", "LAeq60min (Moving)", -3600, "", 0},
        {1, "LAeq60min 99 dB (Fixed)", "LAeq60min (Fixed)", 3600, "", 0},
        {45, "LAeq45s 99 dB (Fixed)", "LAeq45s (Fixed)", 0, "Leq 45 s (Fixed)", kRefusedSetupTextId},
        // A moving Leq the calculation measures but the run's file cannot
        // hold: it would say 30-minute intervals of a run that measured
        // another Leq.
        {-45, "LAeq45s 99 dB\r\n", "LAeq45s (Moving)", 0, "Leq 45 s (Moving)", 1699},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << c.stored);
        TVTPreset older = presetHandler.load()->GetPreset(kDinPresetId);
        older.messungen[kPresetEntryLeq].Dauer = c.stored;
        older.endDirect = true;
        older.offCheck = false;
        older.InfoD = older.InfoE = QStringLiteral("Older %1").arg(c.stored);
        const QString file = QDir(elsewhere).filePath(QStringLiteral("older%1.vup").arg(c.stored));
        ASSERT_TRUE(SavePresetFile(file, older));
        dialogs.ScriptOpenFile(file);
        dialogs.ScriptMessage(platform::kMessageRight);  // import
        const size_t boxes = dialogs.messages().size();
        QStringList listed;
        SetModalRunner<TSelectMV>([&](TSelectMV& d) {
            d.Import();
            listed = d.SummaryLines();
            return 1;
        });
        window->aSelMVExecute();
        SetModalRunner<TSelectMV>({});
        ASSERT_GT(dialogs.messages().size(), boxes);
        EXPECT_TRUE(dialogs.messages()[boxes].text.contains(QString::fromLatin1(c.imported)))
            << dialogs.messages()[boxes].text.toStdString();
        if (c.listed) {
            EXPECT_TRUE(listed.contains(QString::fromLatin1(c.listed))) << listed.join(" | ").toStdString();
        }
        ASSERT_EQ(curPreset.InfoE, older.InfoE) << "the import is the preset in force";

        if (c.measured == 0) {
            ASSERT_TRUE(HearsTheTone());
            const size_t before = dialogs.messages().size();
            dialogs.ScriptMessage(platform::kMessageRight);  // the refusal, acknowledged
            window->aMessungStartenExecute();
            EXPECT_FALSE(window->GetMessungLaeuft());
            ASSERT_EQ(dialogs.messages().size(), before + 1);
            const QString refusal = dialogs.messages().back().text;
            EXPECT_TRUE(refusal.contains(QString::fromLatin1(c.refusal))) << refusal.toStdString();
            EXPECT_TRUE(refusal.startsWith(GetLangText(c.why))) << refusal.toStdString();
            continue;
        }
        StartRun();
        EXPECT_EQ(window->GetLeqSamples(), c.measured * 8);
        ASSERT_TRUE(StoredAtLeast(2));
        EXPECT_EQ(window->Fields().AnzeigeDaten.load()->GetLEQLabel(kLangEnglish), QString::fromLatin1(c.listed))
            << "the graph's legend";
        dialogs.ScriptMessage(platform::kMessageRight);  // Exit
        window->aStopMessungExecute();
        ASSERT_FALSE(window->GetMessungLaeuft());
        TDaten saved;
        ASSERT_EQ(saved.LoadFromFile(Target(), 1), 0);
        EXPECT_EQ(saved.GetLEQDauer(), c.measured);
        ASSERT_TRUE(QFile::remove(Target()));
    }
    EXPECT_EQ(dialogs.unscriptedCount(), 0);
}
