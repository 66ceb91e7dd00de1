// Whole evenings with the built program, as a user has them: the program
// runs as a process of its own on an X screen of the test's own under a
// real window manager, with its real store, calibration, corrections and
// files and the simulated sine as its input, and the test reaches it only
// through the X server: keys and clicks by XTEST, what it shows by the
// windows' titles and pictures, what it keeps by its files and hive.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "support/program_journey.h"

namespace {

using test_support::JourneyTitles;
using test_support::kEnglishTitles;
using test_support::kGermanTitles;
using test_support::XUser;

// The steps of an evening, each as a user takes it. Each asserts what the
// user sees on the way, so that a step that fails tells where.
class Journeys : public test_support::ProgramJourney {
protected:
    // The welcome and liability notice every start shows first, answered
    // by its "Next" in its bottom right corner.
    void PassWelcome() {
        xcb_window_t welcome = 0;
        ASSERT_TRUE(screen.Until(
            [&] {
                for (xcb_window_t w : screen.ClientsInStackingOrder()) {
                    if (std::find(known.begin(), known.end(), w) != known.end()) continue;
                    known.push_back(w);
                    if (!Splash(w)) welcome = w;
                }
                return welcome != 0;
            },
            kStepWaitMs))
            << "no welcome";
        Settled(welcome);
        Shot(QStringLiteral("welcome"));
        ClickIn(welcome, -20, -18);
        ASSERT_TRUE(Gone(welcome, 5000)) << "the welcome stayed after its Next";
    }

    // A new user's first start: the welcome, the word that nothing is
    // calibrated, the basic settings applied as they come; then the main
    // window.
    void FirstStart(const JourneyTitles& titles) {
        Start();
        ASSERT_NO_FATAL_FAILURE(PassWelcome());
        const xcb_window_t notCalibrated = AwaitNew();
        ASSERT_NE(notCalibrated, 0u) << "no word of the missing calibration";
        ASSERT_NE(screen.Title(notCalibrated), titles.configuration) << "no word of the missing calibration";
        Shot(QStringLiteral("not_calibrated"));
        ClickBoxRight(notCalibrated);
        const xcb_window_t configuration = Await(titles.configuration);
        ASSERT_NE(configuration, 0u) << "no basic settings at the first start";
        known.push_back(configuration);
        Shot(QStringLiteral("basic_settings"));
        ClickIn(configuration, -70, -23);  // Apply
        ASSERT_TRUE(Gone(configuration)) << "the basic settings stayed";
        main = Await(QStringLiteral("Veltaro 2026 —"));
        ASSERT_NE(main, 0u) << "no main window";
        Shot(QStringLiteral("main_window"));
        KnowAll();
        idleMenus = Steady(main).copy(kMenuBarStrip);
    }
    // The menu bar's strip of the main window, which shows whether the
    // program is idle: a run takes the settings menu away.
    static constexpr QRect kMenuBarStrip{0, 0, 700, 20};
    bool MenusIdle() { return screen.Picture(main).copy(kMenuBarStrip) == idleMenus; }

    // Measure > End Measurement (the settings menu is away while it runs),
    // the question before, the end dialog finished without the check
    // calibration; the run's file is then in the documents folder.
    void EndRun(const JourneyTitles& titles) {
        Menu(main, kMeasureMenu - 1, 0);
        const xcb_window_t sure = AwaitNew();
        ASSERT_NE(sure, 0u) << "no question before the stop";
        Shot(QStringLiteral("stop_question"));
        ClickBoxRight(sure);
        const xcb_window_t end = Await(titles.end);
        ASSERT_NE(end, 0u) << "no end dialog";
        known.push_back(end);
        Shot(QStringLiteral("end_dialog"));
        ASSERT_TRUE(Choose(end, 60, -63)) << "the skip of the calibration after the run not chosen";
        ClickIn(end, -64, -26);  // Done
        const xcb_window_t skip = AwaitNew();
        ASSERT_NE(skip, 0u) << "no question before skipping the check";
        Shot(QStringLiteral("skip_question"));
        ClickBoxLeft(skip);
        ASSERT_TRUE(Gone(end)) << "the end dialog stayed";
        runFiles = FilesIn(userPfad, QStringLiteral("*.VTM"));
        ASSERT_EQ(runFiles.size(), 1) << runFiles.join(' ').toStdString();
        // The marker of a run that ended as it should: the next start
        // offers no restore.
        EXPECT_EQ(HiveInteger(QStringLiteral("Messung")), std::optional<int32_t>(0));
        ASSERT_TRUE(screen.Until([&] { return MenusIdle(); }, kStepWaitMs)) << "the menus stayed those of a run";
        KnowAll();
    }

    // A notice of a file written, closed by its button in its bottom right
    // corner before it times out.
    void CloseWrittenNotice(const char* what) {
        const xcb_window_t notice = AwaitNew();
        if (notice == 0) {
            Shot(QStringLiteral("no_notice_") + QLatin1String(what));
            for (xcb_window_t w : screen.ClientsInStackingOrder())
                std::fprintf(stderr, "window %u '%s' viewable %d\n", w, qPrintable(screen.Title(w)), user->Viewable(w));
        }
        ASSERT_NE(notice, 0u) << "no word of the " << what << " written";
        Shot(QStringLiteral("written_") + QLatin1String(what));
        ClickIn(notice, -20, -18);
        ASSERT_TRUE(Gone(notice, 5000)) << "the notice of the " << what << " stayed after its button";
        // The program shows its next notice in the same window again.
        known.erase(std::find(known.begin(), known.end(), notice));
    }

    // Report > Show Report: the run's file in the viewer; its Report >
    // Print report to PDF (no printer here), and Report > Export to csv or
    // text beside the file.
    void ViewPrintExport(const JourneyTitles& titles) {
        ASSERT_EQ(runFiles.size(), 1);
        Menu(main, kReportMenu, 0);
        const xcb_window_t viewer = Await(runFiles.first());
        ASSERT_NE(viewer, 0u) << "no viewer";
        known.push_back(viewer);
        Shot(QStringLiteral("viewer"));
        Menu(viewer, 0, 2);
        const xcb_window_t print = Await(titles.printSettings);
        ASSERT_NE(print, 0u) << "no print settings";
        known.push_back(print);
        Shot(QStringLiteral("print_settings"));
        ClickIn(print, -73, -33);
        const xcb_window_t printDialog = AwaitNew();
        ASSERT_NE(printDialog, 0u) << "no print dialog";
        Shot(QStringLiteral("print_dialog"));
        AwaitActive(printDialog);
        user->Key(XUser::kReturn);
        const QString stem = QFileInfo(runFiles.first()).completeBaseName();
        ASSERT_TRUE(screen.Until([&] { return QFileInfo(QDir(userPfad).filePath(stem + ".pdf")).size() > 0; },
                                 kStepWaitMs))
            << "no PDF beside the file";
        ASSERT_NO_FATAL_FAILURE(CloseWrittenNotice("pdf"));
        QFile pdf(QDir(userPfad).filePath(stem + ".pdf"));
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        EXPECT_TRUE(pdf.read(5) == "%PDF-") << "not a PDF";

        Menu(viewer, 0, 1);
        const xcb_window_t csv = Await(titles.csvSettings);
        ASSERT_NE(csv, 0u) << "no CSV settings";
        known.push_back(csv);
        Shot(QStringLiteral("csv_settings"));
        ClickIn(csv, 40, -90);  // the file's "…"
        const xcb_window_t fileDialog = AwaitNew();
        ASSERT_NE(fileDialog, 0u) << "no file dialog";
        Shot(QStringLiteral("csv_file_dialog"));
        AwaitActive(fileDialog);
        user->Key(XUser::kReturn);  // the name offered beside the run's file
        ASSERT_TRUE(Gone(fileDialog)) << "the file dialog stayed";
        Settled(csv);
        Shot(QStringLiteral("csv_file_chosen"));
        ClickIn(csv, -60, -30);  // Export
        ASSERT_TRUE(Gone(csv)) << "the CSV settings stayed";
        QFile values(QDir(userPfad).filePath(stem + ".csv"));
        ASSERT_TRUE(screen.Until([&] { return values.size() > 0; }, kStepWaitMs)) << "no CSV beside the file";
        // The notice comes once the file is whole.
        ASSERT_NO_FATAL_FAILURE(CloseWrittenNotice("csv"));
        ASSERT_TRUE(values.open(QIODevice::ReadOnly));
        // A row for each minute the run touched: its date, its time and
        // the three levels with the row's mark, comma separated.
        const QByteArray all = values.readAll();
        QList<QByteArray> rows = all.trimmed().split('\n');
        EXPECT_TRUE(!rows.isEmpty() && rows.size() <= 3) << all.toStdString();
        for (const QByteArray& row : rows) {
            const QList<QByteArray> fields = row.trimmed().split(',');
            ASSERT_EQ(fields.size(), 6) << all.toStdString();
            EXPECT_TRUE(QTime::fromString(QString::fromLatin1(fields[1]), QStringLiteral("HH:mm:ss")).isValid())
                << all.toStdString();
            for (int level = 2; level < 5; ++level) {
                bool number = false;
                const double dB = fields[level].toDouble(&number);
                EXPECT_TRUE(number && dB > 50 && dB < 130) << all.toStdString();
            }
        }
        screen.RequestClose(viewer);
        ASSERT_TRUE(Gone(viewer)) << "the viewer stayed";
    }

    // Veltaro > Exit, answered with its right button.
    void Exit() {
        Menu(main, kVeltaroMenu, 0);
        const xcb_window_t sure = AwaitNew();
        ASSERT_NE(sure, 0u) << "no question before the exit";
        Shot(QStringLiteral("exit_question"));
        ClickBoxRight(sure);
        ASSERT_TRUE(Gone(sure)) << "the question stayed after its Exit";
        const bool ended = Ends();
        if (!ended) Shot(QStringLiteral("not_ended"));
        ASSERT_TRUE(ended) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    xcb_window_t main = 0;
    QImage idleMenus;
    QStringList runFiles;
};

// A new user's first evening, from a fresh home: the basic settings, the
// calibration with a 114 dB calibrator, the first start that asks for the
// correction method, the pre-start boxes, a run and its end; then the exit
// and a second start that asks nothing of what was settled and opens where
// the window was left.
TEST_F(Journeys, FirstEveningFromAFreshHome) {
    ASSERT_NO_FATAL_FAILURE(CalibratorToneOnTheSimulatedInput());
    ASSERT_NO_FATAL_FAILURE(FirstStart(kEnglishTitles));
    ASSERT_NO_FATAL_FAILURE(Calibrate(main, kEnglishTitles));
    ASSERT_NO_FATAL_FAILURE(StartTheFirstRun(main, kEnglishTitles));
    LetRun(20);
    Shot(QStringLiteral("running"));
    ASSERT_NO_FATAL_FAILURE(EndRun(kEnglishTitles));
    const QRect left = screen.ClientRect(main);
    ASSERT_NO_FATAL_FAILURE(Exit());

    Start();
    ASSERT_NO_FATAL_FAILURE(PassWelcome());
    main = Await(QStringLiteral("Veltaro 2026 —"));
    ASSERT_NE(main, 0u) << "no main window at the second start";
    Shot(QStringLiteral("second_start"));
    EXPECT_EQ(screen.ClientRect(main), left);
    KnowAll();
    EXPECT_EQ(screen.ClientsInStackingOrder().size(), 1u) << "the second start asked something";
    EXPECT_EQ(screen.ClientTitled(kEnglishTitles.configuration), 0u);
}

// The first evening's run, shorter, and what the user does with its file:
// the viewer, the protocol printed to PDF where no printer is, the values
// exported as CSV.
TEST_F(Journeys, FirstEveningsFileViewedPrintedExported) {
    ASSERT_NO_FATAL_FAILURE(CalibratorToneOnTheSimulatedInput());
    ASSERT_NO_FATAL_FAILURE(FirstStart(kEnglishTitles));
    ASSERT_NO_FATAL_FAILURE(Calibrate(main, kEnglishTitles));
    ASSERT_NO_FATAL_FAILURE(StartTheFirstRun(main, kEnglishTitles));
    LetRun(10);
    ASSERT_NO_FATAL_FAILURE(EndRun(kEnglishTitles));
    ASSERT_NO_FATAL_FAILURE(ViewPrintExport(kEnglishTitles));
}

// The same evening after an English first start and a switch to German by
// Settings > Language / Sprache: every window on the way speaks German, the
// choice is kept in the hive, and the files come as in English.
TEST_F(Journeys, EveningSwitchedToGerman) {
    ASSERT_NO_FATAL_FAILURE(CalibratorToneOnTheSimulatedInput());
    ASSERT_NO_FATAL_FAILURE(FirstStart(kEnglishTitles));
    EXPECT_EQ(HiveInteger(QStringLiteral("Lang")), std::optional<int32_t>(2));
    // The language is the menu's last but two item, a sub-menu whose first
    // item is German.
    AwaitActive(main);
    user->Key(XUser::kAlt);
    for (xcb_keysym_t key : {XUser::kRight, XUser::kDown, XUser::kUp, XUser::kUp, XUser::kUp, XUser::kRight}) {
        screen.Answers(main);
        user->Key(key);
    }
    screen.Answers(main);
    Shot(QStringLiteral("language_menu"));
    user->Key(XUser::kReturn);
    ASSERT_TRUE(screen.Until([&] { return HiveInteger(QStringLiteral("Lang")) == std::optional<int32_t>(1); },
                             kStepWaitMs))
        << "German not kept";
    ASSERT_TRUE(screen.Until([&] { return !MenusIdle(); }, kStepWaitMs)) << "the menus stayed English";
    Shot(QStringLiteral("german"));
    idleMenus = Steady(main).copy(kMenuBarStrip);
    ASSERT_NO_FATAL_FAILURE(Calibrate(main, kGermanTitles));
    ASSERT_NO_FATAL_FAILURE(StartTheFirstRun(main, kGermanTitles));
    LetRun(10);
    ASSERT_NO_FATAL_FAILURE(EndRun(kGermanTitles));
    ASSERT_NO_FATAL_FAILURE(ViewPrintExport(kGermanTitles));
}

}  // namespace
