// Every way to start, stop, finish and leave a run, tried in every state a
// run passes, on the whole program with its own calibration services: the
// menu items, the top bar's squares with the menu bar hidden, a MIDI note,
// the planned end, the end dialog's Done and the session's end. A way is
// offered only where it acts, acts only on its own run, and afterwards the
// crash markers, the menus, keep-awake and the file's read-only mark agree
// with the state. Each case prints the rows it tried.
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>

#include <csignal>
#include <cstdio>
#include <string>

#include "calibration/pre_start_dialogs.h"
#include "main/crash_markers.h"
#include "main/session_end_watch.h"
#include "main/top_bar.h"
#include "measurement_run_fixture.h"
#include "store/measurement_file.h"
#include "support/calibration_runs.h"
#include "support/key_input.h"
#include "support/when_shown.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"

namespace run_controls_sweep {

using namespace test_support;

enum class State { IdleCalibrated, IdleUncalibrated, Running, EndDialog, Finished, Closed };
enum class Way { MenuStart, MenuDinStart, MenuStop, TopBarStartStop, TopBarClose, MenuExit, MidiNote, PlannedEnd, Done };

const char* Name(State s) {
    switch (s) {
    case State::IdleCalibrated: return "idle, calibrated";
    case State::IdleUncalibrated: return "idle, not calibrated";
    case State::Running: return "running";
    case State::EndDialog: return "end dialog open";
    case State::Finished: return "finished";
    case State::Closed: return "closed";
    }
    return "?";
}

const char* Name(Way w) {
    switch (w) {
    case Way::MenuStart: return "menu Start Measurement";
    case Way::MenuDinStart: return "menu DIN 15905-5 start";
    case Way::MenuStop: return "menu End Measurement";
    case Way::TopBarStartStop: return "top bar start/stop square";
    case Way::TopBarClose: return "top bar close square";
    case Way::MenuExit: return "menu Exit";
    case Way::MidiNote: return "MIDI note on";
    case Way::PlannedEnd: return "planned end (not reached)";
    case Way::Done: return "end dialog Done";
    }
    return "?";
}

// One row of the table: the way, whether it was offered, and the state after it.
struct Row {
    Way way;
    bool offered;
    State after;
};

struct Case {
    const char* name;
    State from;
    std::vector<Row> rows;  // tried in this order; only the last may leave the state
};

// The scripted dialogs, running a test's step once while the next question
// stands, as a user's click or a signal would come while it waits.
struct AskingHook : platform::ScriptedDialogs {
    std::function<void()> whileAsked;
    int ShowMessage(const platform::MessageRequest& request) override {
        if (auto hook = std::exchange(whileAsked, {})) hook();
        return ScriptedDialogs::ShowMessage(request);
    }
};

class RunControlsSweep : public MeasurementRunConcurrent, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        RegisterCalibrationServices(nullptr);  // the window's own, which derive the status
    }
    void TearDown() override {
        ForgetStartDialogs();  // a watch for a dialog that never came
        MeasurementRunConcurrent::TearDown();
    }

    QAction* Item(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    static bool ModalUp() { return QApplication::activeModalWidget() != nullptr; }
    bool ItemOffered(const char* name) {
        QAction* item = Item(name);
        return item != nullptr && item->isVisible() && item->isEnabled() && !ModalUp();
    }
    TopBarState BarState() {
        return TopBarState{window->MenuBarShown(), window->GetMessungLaeuft(), window->CanStartFromTopBar(), 0};
    }
    bool SquareOffered(int32_t square) { return !ModalUp() && TopBarShowsSquare(square, BarState()); }
    void ClickSquare(int32_t square) {
        TPaintBox32* bar = window->pbTopBar();
        const QRect r = TopBarSquare(square, bar->width(), bar->height(), UISpace, UIScale);
        gui_test::Click(bar, r.center());
    }

    void Reach(State state) {
        StartProgram();
        window->show();
        // The top bar's squares are there only while the menu bar is hidden.
        Key(window.get(), Qt::Key_M);
        ASSERT_FALSE(window->MenuBarShown());
        TVTPreset preset = Preset();
        preset.endDirect = false;
        preset.offCheck = false;
        UsePreset(preset);
        ASSERT_TRUE(HearsTheTone());
        if (state != State::IdleUncalibrated) {
            Calibrate(kOffsetFor94);
            window->ApplyCalibration();
        }
        window->CheckCalStatus();
        if (state == State::IdleCalibrated || state == State::IdleUncalibrated) return;
        AnswerStartDialogs();
        window->aFreeStartExecute();
        ForgetStartDialogs();
        ASSERT_TRUE(window->GetMessungLaeuft());
        ASSERT_TRUE(StoredAtLeast(2));
        if (state == State::Running) return;
        window->StopMessung(3);
        ASSERT_TRUE(window->EndDialogOpen());
    }

    // The pre-start dialog and the headroom warning are answered as a user
    // who starts does; a way that shows neither leaves the watch unused.
    void AnswerStartDialogs() {
        startWatch_ = WhenShown<TiKal>([this](TiKal* dialog) {
            levelWatch_ = WhenShown<TiLevel>([](TiLevel* warning) { ClickWizardButton(warning->pbTrotzdem()); });
            ClickWizardButton(dialog->pbDoIt()->isVisible() ? dialog->pbDoIt() : dialog->pbCancel());
        });
    }
    void ForgetStartDialogs() {
        for (QPointer<QTimer>* watch : {&startWatch_, &levelWatch_})
            if (*watch) delete watch->data();
    }

    // A menu item clicked where it is offered, its question answered "Exit" or "End".
    bool TriggerAnswered(const char* name) {
        if (!ItemOffered(name)) return false;
        dialogs.ScriptMessage(platform::kMessageRight);
        Item(name)->trigger();
        return true;
    }

    // Tries the way as a user would where it is offered; the answer to a
    // question it raises is the one that goes on ("Exit", "End").
    bool Try(Way way) {
        bool offered = false;
        switch (way) {
        case Way::MenuStart:
        case Way::MenuDinStart:
            offered = ItemOffered(way == Way::MenuStart ? "aMessungStarten" : "mmMDIN");
            if (offered) {
                AnswerStartDialogs();
                Item(way == Way::MenuStart ? "aMessungStarten" : "mmMDIN")->trigger();
                ForgetStartDialogs();
            }
            break;
        case Way::MenuStop: offered = TriggerAnswered("aStopMessung"); break;
        case Way::TopBarStartStop:
            offered = SquareOffered(kTopBarStartStop);
            if (offered && window->GetMessungLaeuft()) dialogs.ScriptMessage(platform::kMessageRight);
            else AnswerStartDialogs();
            // Clicked even where nothing is drawn: a click there must do nothing.
            ClickSquare(kTopBarStartStop);
            ForgetStartDialogs();
            break;
        case Way::TopBarClose:
            offered = SquareOffered(kTopBarClose);
            if (offered) dialogs.ScriptMessage(platform::kMessageRight);
            ClickSquare(kTopBarClose);
            break;
        case Way::MenuExit: offered = TriggerAnswered("Beenden1"); break;
        case Way::MidiNote:
            // The main window hears MIDI input only to ignore it.
            platform::PostMessage(window->Handle(), WM_MIDI_INPUT, 1, 0x7F3C90);
            break;
        case Way::PlannedEnd:
            // The calculation asks at every record once the end is reached;
            // a run without a planned duration has none.
            PostMainNotify(kNotifyPlannedDurationReached, 3);
            break;
        case Way::Done:
            offered = window->EndDialogOpen();
            PostMainNotify(kNotifyEndDialogDone, 0);
            break;
        }
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        // An offered way that asks takes the answer scripted for it.
        EXPECT_EQ(dialogs.pendingCount(), 0) << Name(way) << " asked nothing";
        return offered;
    }

    State Now() {
        if (!window->isVisible()) return State::Closed;
        if (window->GetMessungLaeuft()) return State::Running;
        if (window->EndDialogOpen()) return State::EndDialog;
        if (QFileInfo::exists(Target())) return State::Finished;
        return window->StatusID() == 1 ? State::IdleCalibrated : State::IdleUncalibrated;
    }

    // The markers, menus, keep-awake and the file agree with the state.
    void ExpectAgreesWith(State state, const std::string& where) {
        SCOPED_TRACE(where);
        if (state == State::Closed) {
            EXPECT_NE(Marker(), 1);
            EXPECT_NE(Marker(), 2) << "a run left waiting at the exit";
            return;
        }
        const bool running = state == State::Running;
        const bool ending = state == State::EndDialog;
        EXPECT_EQ(window->GetMessungLaeuft(), running);
        EXPECT_EQ(window->EndDialogOpen(), ending);
        EXPECT_EQ(Marker().value_or(0), running ? 1 : ending ? 2 : 0);
        EXPECT_EQ(Running().value_or(false), running);
        EXPECT_EQ(Item("aMessungStarten")->isVisible(), !running && !ending);
        EXPECT_EQ(Item("mmMDIN")->isVisible(), !running && !ending);
        EXPECT_EQ(Item("aStopMessung")->isVisible(), running || ending);
        EXPECT_EQ(ItemOffered("aStopMessung"), running) << "there is nothing to stop";
        if (!running && !ending) {
            EXPECT_EQ(Item("aMessungStarten")->isEnabled(), window->StatusID() == 1);
        }
        EXPECT_EQ(TopBarShowsSquare(kTopBarStartStop, BarState()), running || state == State::IdleCalibrated ||
                                                                       (state == State::Finished && window->StatusID() == 1));
        // Held only where a logind answers; never kept past the finish.
        if (!running && !ending) {
            EXPECT_FALSE(window->KeepsAwake());
        }
        if (QFileInfo::exists(Target())) {
            const bool writable = (QFileInfo(Target()).permissions() & QFileDevice::WriteOwner) != 0;
            EXPECT_EQ(writable, running || ending) << "the file is marked read-only once, at the finish";
        }
    }

    int StopLines() const {
        int lines = 0;
        for (const QString& line : window->MemoLines()) lines += line.endsWith(GetLangText(64)) ? 1 : 0;
        return lines;
    }

    QPointer<QTimer> startWatch_;
    QPointer<QTimer> levelWatch_;
};

TEST_P(RunControlsSweep, EachWayActsOnlyWhereItIsOffered) {
    const Case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Reach(c.from));
    ASSERT_EQ(Now(), c.from);
    ExpectAgreesWith(c.from, "reached");
    const platform::TDateTime runStarted = messDaten.load()->GetStartTime();
    const int stopLinesBefore = StopLines();
    const int unscriptedBefore = dialogs.unscriptedCount();  // the start-up's own notices
    std::printf("| %-20s | %-27s | %-7s | %-20s |\n", "state", "way", "offered", "after");
    for (const Row& row : c.rows) {
        const std::string where = std::string(Name(c.from)) + ", " + Name(row.way);
        const bool offered = Try(row.way);
        const State after = Now();
        std::printf("| %-20s | %-27s | %-7s | %-20s |\n", Name(c.from), Name(row.way), offered ? "yes" : "no",
                    Name(after));
        EXPECT_EQ(offered, row.offered) << where;
        EXPECT_EQ(after, row.after) << where;
        ExpectAgreesWith(after, where);
        if (after == State::Closed) break;
    }
    // Whatever happened, the measurement is still the one this run started.
    if (c.from == State::Running || c.from == State::EndDialog) {
        EXPECT_EQ(messDaten.load()->GetStartTime(), runStarted);
        EXPECT_LE(StopLines() - stopLinesBefore, c.from == State::Running ? 1 : 0) << "one run, one stop";
    }
    EXPECT_EQ(dialogs.unscriptedCount(), unscriptedBefore) << "a way raised a question nobody expected";
}

// Ways that leave the state come last in a row list: each case ends with one.
const Row kQuietIdle[] = {{Way::MenuStop, false, State::IdleCalibrated},
                          {Way::MidiNote, false, State::IdleCalibrated},
                          {Way::PlannedEnd, false, State::IdleCalibrated},
                          {Way::Done, false, State::IdleCalibrated}};

std::vector<Row> IdleThen(State idle, std::initializer_list<Row> last) {
    std::vector<Row> rows;
    for (Row r : kQuietIdle) {
        r.after = idle;
        rows.push_back(r);
    }
    rows.insert(rows.end(), last);
    return rows;
}

std::vector<Row> RunningThen(std::initializer_list<Row> last) {
    std::vector<Row> rows{{Way::MenuStart, false, State::Running},   {Way::MenuDinStart, false, State::Running},
                          {Way::TopBarClose, false, State::Running}, {Way::MidiNote, false, State::Running},
                          {Way::PlannedEnd, false, State::Running},  {Way::Done, false, State::Running},
                          {Way::MenuExit, true, State::Running}};  // offered: it says why it cannot leave now
    rows.insert(rows.end(), last);
    return rows;
}

std::vector<Row> EndDialogThen(std::initializer_list<Row> last) {
    std::vector<Row> rows{{Way::MenuStart, false, State::EndDialog},      {Way::MenuDinStart, false, State::EndDialog},
                          {Way::TopBarStartStop, false, State::EndDialog}, {Way::MenuStop, false, State::EndDialog},
                          {Way::MidiNote, false, State::EndDialog},        {Way::PlannedEnd, false, State::EndDialog}};
    rows.insert(rows.end(), last);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    States, RunControlsSweep,
    ::testing::Values(
        Case{"IdleMenuStart", State::IdleCalibrated,
             IdleThen(State::IdleCalibrated, {{Way::MenuStart, true, State::Running}})},
        Case{"IdleDinStart", State::IdleCalibrated,
             IdleThen(State::IdleCalibrated, {{Way::MenuDinStart, true, State::Running}})},
        Case{"IdleTopBarStart", State::IdleCalibrated,
             IdleThen(State::IdleCalibrated, {{Way::TopBarStartStop, true, State::Running}})},
        Case{"IdleTopBarClose", State::IdleCalibrated,
             IdleThen(State::IdleCalibrated, {{Way::TopBarClose, true, State::Closed}})},
        // Not calibrated: the start item and the square are not offered; the
        // DIN item is, and its start dialog says why nothing starts.
        Case{"UncalibratedStarts", State::IdleUncalibrated,
             IdleThen(State::IdleUncalibrated, {{Way::MenuStart, false, State::IdleUncalibrated},
                                                {Way::TopBarStartStop, false, State::IdleUncalibrated},
                                                {Way::MenuDinStart, true, State::IdleUncalibrated},
                                                {Way::MenuExit, true, State::Closed}})},
        Case{"RunningMenuStop", State::Running, RunningThen({{Way::MenuStop, true, State::EndDialog}})},
        Case{"RunningTopBarStop", State::Running, RunningThen({{Way::TopBarStartStop, true, State::EndDialog}})},
        Case{"EndDialogDone", State::EndDialog, EndDialogThen({{Way::Done, true, State::Finished}})},
        Case{"EndDialogTopBarClose", State::EndDialog, EndDialogThen({{Way::TopBarClose, true, State::Closed}})},
        Case{"EndDialogMenuExit", State::EndDialog, EndDialogThen({{Way::MenuExit, true, State::Closed}})}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A question that stands lets the events run: the session may end under
// it. The run is stopped once, by the session's end, and the answer that
// follows finds nothing left to stop.
TEST_F(RunControlsSweep, TheSessionsEndUnderTheStopQuestionStopsTheRunOnce) {
    ASSERT_NO_FATAL_FAILURE(Reach(State::Running));
    ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
    AskingHook asking;
    platform::SetUserDialogs(&asking);
    asking.whileAsked = [this] {
        std::raise(SIGTERM);
        ProcessUntil([this] { return !window->isVisible(); });
    };
    asking.ScriptMessage(platform::kMessageRight);  // "Exit": the user's answer comes after the end
    window->aStopMessungExecute();
    platform::SetUserDialogs(&dialogs);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(StopLines(), 1);
    EXPECT_FALSE(window->EndDialogOpen());
    EXPECT_FALSE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath("Notstop1.vtm")))
        << "a second stop wrote a second emergency copy";
    EXPECT_NE(Marker(), 1);
    EXPECT_NE(Marker(), 2);
}

// The session may end while the user's stop still saves the run, under the
// box that tells its file could not be written. The session's end finds the
// run stopped and no end dialog yet; nobody is left to answer one. The stop
// finishes the run as the session's end finishes one: no question, its
// emergency copy, and no dialog left waiting for nobody.
TEST_F(RunControlsSweep, TheSessionsEndWhileTheStopSavesFinishesTheRun) {
    ASSERT_NO_FATAL_FAILURE(Reach(State::Running));
    ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
    // A file where the run's folder should be: its own file cannot be written.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    messDaten.load()->SetSaveName(dir.filePath(QStringLiteral("not-a-folder/run.vtm")));
    AskingHook asking;
    platform::SetUserDialogs(&asking);
    bool endedUnderTheSaveBox = false;
    asking.whileAsked = [&] {  // "Sure to stop?" stands
        asking.whileAsked = [&] {  // "Could not Save!" stands
            endedUnderTheSaveBox = window->Phase() == RunPhase::Finishing;
            std::raise(SIGTERM);
            ProcessUntil([this] { return !window->isVisible(); });
        };
    };
    asking.ScriptMessage(platform::kMessageRight);  // "Exit"
    ClickSquare(kTopBarStartStop);
    platform::SetUserDialogs(&dialogs);
    ASSERT_TRUE(endedUnderTheSaveBox) << "the stop asked nothing after its failed save";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_FALSE(window->EndDialogOpen()) << "the end dialog waits for nobody";
    EXPECT_EQ(Marker(), 0) << "the run was never finished";
    EXPECT_TRUE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath("Notstop0.vtm")));
    EXPECT_FALSE(QFileInfo::exists(QDir(window->Fields().userPfad).filePath("Notstop1.vtm")))
        << "the finish left a second emergency copy beside the stop's";
}

// With "upload automatically" on, the finish would open the transfer window,
// which waits for a password, a Repeat or a Cancel. At the session's end,
// here under the end dialog, nobody is there to give one. The upload is left
// for the user; the event list and the run's saved file say so, and the
// next start is left the file to name.
TEST_F(RunControlsSweep, TheSessionsEndUnderTheEndDialogLeavesTheAutomaticUploadToTheUser) {
    ASSERT_NO_FATAL_FAILURE(Reach(State::EndDialog));
    ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
    remote.autoTransfer = true;
    const QString file = messDaten.load()->GetSaveName();
    std::raise(SIGTERM);
    ASSERT_TRUE(ProcessUntil([this] { return !window->isVisible(); }));
    EXPECT_FALSE(window->EndDialogOpen());
    EXPECT_EQ(Marker(), 0);
    EXPECT_TRUE(remote.uploads.isEmpty()) << "an upload at the session's end waits for nobody's answer";
    const QString left = GetLangText(1677).arg(QDir::toNativeSeparators(file));
    EXPECT_TRUE(window->EventLines().join('\n').contains(left)) << window->EventLines().join('\n').toStdString();
    TDaten saved;
    ASSERT_EQ(saved.LoadFromFile(file, kLoadEverything), kLoadDone);
    EXPECT_TRUE(MessagesOf(saved).contains(left)) << MessagesOf(saved).join('\n').toStdString();
    EXPECT_EQ(crash_markers::Untold(crash_markers::UntoldAtSessionEnd::UploadLeft).toStdString(), file.toStdString());
}

// The transfer window lets the events run while it waits for a password or
// a Repeat, so the session may end under it after the user's Done. The
// upload then ends undone with the run already saved: the event list says
// so, and the next start is left the file to name.
TEST_F(RunControlsSweep, TheSessionsEndUnderTheTransferWindowLeavesTheUploadToTheUser) {
    ASSERT_NO_FATAL_FAILURE(Reach(State::EndDialog));
    ASSERT_TRUE(window->SessionEndWatch()->SignalsWatched());
    remote.autoTransfer = true;
    bool underTheTransfer = false;
    remote.transferAnswer = [&](const QString&) {
        underTheTransfer = true;
        std::raise(SIGTERM);
        ProcessUntil([this] { return !window->isVisible(); });
        return false;  // the session's end cancelled the transfer window
    };
    PostMainNotify(kNotifyEndDialogDone, 0);
    ASSERT_TRUE(ProcessUntil([&] { return underTheTransfer && !window->isVisible(); }));
    ASSERT_EQ(remote.uploads.size(), 1);
    const QString file = remote.uploads.first();
    const QString left = GetLangText(1677).arg(QDir::toNativeSeparators(file));
    EXPECT_EQ(window->EventLines().filter(left).size(), 1) << window->EventLines().join('\n').toStdString();
    EXPECT_EQ(crash_markers::Untold(crash_markers::UntoldAtSessionEnd::UploadLeft).toStdString(), file.toStdString());
}

// While the stopped run waits in its end dialog, the information area's
// address line and the lower information box lead nowhere: the options, the
// regulation choice and the data entry would change what that run shows.
TEST_F(RunControlsSweep, ThePanelsOfferNoSettingsWhileTheEndDialogWaits) {
    ASSERT_NO_FATAL_FAILURE(Reach(State::EndDialog));
    ASSERT_EQ(window->Phase(), RunPhase::EndDialog);
    QCoreApplication::processEvents();
    TDaten* display = window->Fields().AnzeigeDaten.load();
    ASSERT_NE(display, nullptr);
    const size_t records = display->GetWerte().size();
    const double maxLeq = dispMaxLeq.load();
    const QString fileName = window->StatusSlot(2);
    const QImage lowerBox = window->pbRunten()->grab().toImage();
    std::vector<std::string> opened;
    struct Place {
        TPaintBox32* box;
        QPoint at;
        const char* what;
    };
    TPaintBox32* ip = window->pbIpInfo();
    TPaintBox32* lower = window->pbRunten();
    const QRect address = window->InfoPanels()->IpRects().address;
    ASSERT_FALSE(address.isEmpty());
    for (const Place& place : {Place{ip, address.center(), "address line"},
                               Place{lower, QPoint(lower->width() / 2, lower->height() / 8), "upper information box"},
                               Place{lower, QPoint(lower->width() / 2, lower->height() * 3 / 4), "lower information box"}}) {
        QPointer<QTimer> watch = WhenShown<QDialog>([&](QDialog* dialog) {
            opened.push_back(dialog->metaObject()->className());
            dialog->reject();
        });
        gui_test::Click(place.box, place.at);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (watch) delete watch.data();
        EXPECT_TRUE(opened.empty()) << place.what << " opened " << opened.front();
        opened.clear();
    }
    EXPECT_TRUE(window->EndDialogOpen());
    EXPECT_EQ(display, window->Fields().AnzeigeDaten.load());
    EXPECT_EQ(display->GetWerte().size(), records);
    EXPECT_EQ(dispMaxLeq.load(), maxLeq);
    EXPECT_EQ(window->StatusSlot(2), fileName);
    EXPECT_EQ(window->pbRunten()->grab().toImage(), lowerBox) << "the maxima and their dots stay";
}

// Done with changed hints asks whether to take them; the run is being
// finished under that question (its marker still says stopped), so the top
// bar offers neither a start nor leaving yet.
TEST_F(RunControlsSweep, TheTopBarOffersNoStartWhileTheFinishAsksAboutTheHints) {
    ASSERT_NO_FATAL_FAILURE(Reach(State::EndDialog));
    PostMainNotify(kNotifyShowHints, 0);
    QCoreApplication::processEvents();
    ASSERT_NE(reports.lastHints, nullptr);
    reports.lastHints->changed = true;
    TPaintBox32* bar = window->pbTopBar();
    const auto drawn = [&](int32_t square) {
        bar->Invalidate();  // as the clock's tick does when the offered squares change
        const QImage image = bar->grab().toImage();
        const QRect r = TopBarSquare(square, bar->width(), bar->height(), UISpace, UIScale) & image.rect();
        const QRgb first = image.pixel(r.topLeft());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixel(x, y) != first) return true;
        return false;
    };
    AskingHook asking;
    platform::SetUserDialogs(&asking);
    bool asked = false;
    asking.whileAsked = [&] {
        asked = true;
        EXPECT_EQ(window->Phase(), RunPhase::Finishing);
        EXPECT_EQ(Marker(), 2);
        EXPECT_FALSE(drawn(kTopBarStartStop)) << "the start square under the question";
        EXPECT_FALSE(drawn(kTopBarClose)) << "the close square under the question";
    };
    asking.ScriptMessage(platform::kMessageRight);
    PostMainNotify(kNotifyEndDialogDone, 0);
    EXPECT_TRUE(ProcessUntil([&] { return asked && !window->EndDialogOpen() && window->Phase() == RunPhase::Idle; }));
    platform::SetUserDialogs(&dialogs);
    EXPECT_TRUE(drawn(kTopBarStartStop)) << "the finished run leaves the start offered";
    EXPECT_TRUE(drawn(kTopBarClose));
}

}  // namespace run_controls_sweep
