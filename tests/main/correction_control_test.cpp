// The correction run on the whole program: the wizard clicked through on the
// simulated sine, its values in the default store and the calculation, the
// location store's file, and what the run restores on every way out.
#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QMenuBar>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "audio/level_results.h"
#include "audio/main_window_access.h"
#include "audio/calculation_thread.h"
#include "audio/test_signal.h"
#include "audio/value_reader.h"
#include "audio/wasapi_devices.h"
#include "calibration/pre_start_dialogs.h"
#include "audio/wave_backend.h"
#include "calibration/calibration_wizard.h"
#include "calibration/correction_wizard_window.h"
#include "calibration/location_store.h"
#include "calibration/location_text_editor.h"
#include "main/going_source.h"
#include "measurement_run_fixture.h"
#include "remote/ip_handling.h"
#include "support/calibration_runs.h"
#include "support/put_file.h"
#include "support/screenshot_path.h"
#include "support/web_client.h"
#include "support/when_shown.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/services/web_services.h"
#include "ui_kit/text_table.h"

namespace {

using namespace test_support;

constexpr double kCalM = 117.0;
constexpr double kCalR = 119.0;

// Types text into target as key presses and releases.
void KeyClicks(QWidget* target, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(target, &release);
    }
}

// Lets the event loop wait for events for a moment, as an idle program does.
bool IdleUntil(const std::function<bool()>& done) {
    return ProcessUntil([&done] {
        QEventLoop idle;
        QTimer::singleShot(20, &idle, &QEventLoop::quit);
        idle.exec();
        return done();
    });
}

// An input whose driver runs late: the device thread is held as it hands
// over a block, once a given number of further blocks are in the rings, and
// the calculation reads on and finds nothing. Let go at the end, whatever
// failed; the device thread may still hold the state when this goes.
class LateInput {
public:
    LateInput() {
        SetRingPublishObserver([state = state_](int32_t) { state->Published(); });
    }
    ~LateInput() {
        LetGo();
        SetRingPublishObserver(nullptr);
    }
    // Lets a held device thread go on, to be held again after blocks more blocks.
    void HoldAfter(int32_t blocks) { state_->HoldAfter(blocks); }
    void LetGo() { state_->HoldAfter(0); }
    bool Held() const { return state_->Held(); }

private:
    struct State {
        void Published() {
            std::unique_lock lock(mutex);
            if (blocksUntilHeld == 0 || --blocksUntilHeld > 0) return;
            held = true;
            const uint64_t hold = letGo;
            changed.wait(lock, [this, hold] { return letGo != hold; });
        }
        void HoldAfter(int32_t blocks) {
            std::lock_guard guard(mutex);
            held = false;
            blocksUntilHeld = blocks;
            ++letGo;
            changed.notify_all();
        }
        bool Held() {
            std::lock_guard guard(mutex);
            return held;
        }
        std::mutex mutex;
        std::condition_variable changed;
        int32_t blocksUntilHeld = 0;
        uint64_t letGo = 0;
        bool held = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class CorrectionControl : public MeasurementRunConcurrent {
protected:
    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        RegisterCalibrationServices(nullptr);  // the window's own
    }

    // Sines of peak level measuringDb on the left (measuring) input and
    // referenceDb on the right (reference) one, both inputs, calibrated M 117
    // and R 119. With output, the test signal plays on the simulated output.
    void StartTwoInputs(bool withOutput = false, double measuringDb = -20.0, double referenceDb = -26.0) {
        WriteSettings([referenceDb](Registry& reg) {
            reg.WriteFloat("SineLevelRight", referenceDb);
        }, platform::kSimulatedAudioKey);
        // The measuring microphone on the left input.
        WriteSettings([withOutput](Registry& reg) {
            reg.WriteInteger("InputAssign", 3);
            reg.WriteBool("Kanal", true);
            if (withOutput) reg.WriteString("WaveOutName", platform::kSimulatedOutputName);
        });
        StartProgram(measuringDb);
        ASSERT_TRUE(HearsTheTone());
        TDaten& store = *defaultDaten.load();
        MainWindowFields& f = window->Fields();
        f.KalIOMode.store(f.IOMode.load());
        f.KalIOID.store(static_cast<int32_t>(f.waveInID.load()));
        f.KalC1.store(f.Kanal.load());
        store.SetCalVal(kCalM);
        store.SetCalTime(platform::SystemLocalNow());
        store.SetVMicCal(kCalR);
        store.SetKorrArt(-1);
        window->ApplyCalibration();
        window->CheckCalStatus();
        ASSERT_EQ(3, inputAssign.load());
        ASSERT_TRUE(window->StatusID() == 1 || window->StatusID() == 3) << window->StatusID();
    }

    static void Next(TKorrWizard* w) {
        ASSERT_TRUE(w->RightButton()->isVisible()) << "step " << w->Core().Step();
        ClickWizardButton(w->RightButton());
    }
    static void Type(TKorrWizard* w, const QString& text) {
        w->EditMemo()->selectAll();
        KeyClicks(w->EditMemo(), text);
    }

    // "Do not use correction values" chosen on the method page, at location:
    // the wizard stands on its last page.
    static void ChooseNoCorrectionAt(TKorrWizard* w, const QString& location) {
        TPaintBox32* methods = w->PagePaintBox(KorrPage::tsART);
        methods->RenderBuffer();
        gui_test::Click(methods, w->MethodBoxPoint(kKorrNoCorrection));
        Next(w);
        Type(w, location);
        Next(w);
        ASSERT_EQ(10, w->Core().Step());
    }

    // method chosen on its page, its pages up to the first location's
    // name passed through, and that location named "Stage left": the
    // wizard stands on the page named.
    static void ChooseMethodAndNameStageLeft(TKorrWizard* w, int32_t method, std::initializer_list<int32_t> pages,
                                             int32_t named) {
        TPaintBox32* methods = w->PagePaintBox(KorrPage::tsART);
        methods->RenderBuffer();
        gui_test::Click(methods, w->MethodBoxPoint(method));
        for (int32_t step : pages) {
            Next(w);
            ASSERT_EQ(step, w->Core().Step());
        }
        Type(w, QStringLiteral("Stage left"));
        Next(w);
        ASSERT_EQ(named, w->Core().Step());
    }
    // One microphone: the wizard stands before the location's measurement.
    static void ChooseOneMicAndNameStageLeft(TKorrWizard* w) { ChooseMethodAndNameStageLeft(w, kKorrOneMic, {24, 1}, 4); }
    // Method 3: the wizard stands on the second location's page.
    static void ChooseTwoMicsAndNameStageLeft(TKorrWizard* w) {
        ChooseMethodAndNameStageLeft(w, kKorrTwoMics, {22, 24, 1}, 6);
    }

    // Method 3 with one location "Stage left", clicked through to the result page.
    static void ClickThroughMethod3(TKorrWizard* w) {
        TPaintBox32* methods = w->PagePaintBox(KorrPage::tsART);
        methods->RenderBuffer();
        ASSERT_GE(w->MethodBoxPoint(kKorrTwoMics).x(), 0);
        gui_test::Click(methods, w->MethodBoxPoint(kKorrTwoMics));
        ASSERT_TRUE(w->Core().MethodSelected(kKorrTwoMics));
        Next(w);
        ASSERT_EQ(22, w->Core().Step());
        Next(w);
        ASSERT_EQ(24, w->Core().Step());
        ASSERT_EQ(15, w->Core().Duration());
        Next(w);
        ASSERT_EQ(1, w->Core().Step());
        Type(w, QStringLiteral("Stage left"));
        Next(w);
        ASSERT_EQ(6, w->Core().Step());
        Type(w, QStringLiteral("FOH desk"));
        Next(w);
        ASSERT_EQ(20, w->Core().Step());
        Next(w);
        ASSERT_EQ(26, w->Core().Step());
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().Step() == 30; }, 60000)) << "step " << w->Core().Step();
        Next(w);
        ASSERT_EQ(10, w->Core().Step());
    }

    double EngineLeq() {
        return wertCreate.load()->GetErwartungLeq();
    }
    // Clicks a menu item; true once the status check it posts was handled.
    bool Click(QAction* item) {
        const size_t from = seen.size();
        item->trigger();
        return ProcessUntil([this, from] { return CountSeen(kNotifyCalStatus, from) > 0; });
    }
    // What the value displays show for the element, as a number; NaN for no value.
    static double Shown(int32_t element) {
        bool number = false;
        const double value = QLocale().toDouble(GetMainInfo(element, false).mainText, &number);
        return number ? value : std::nan("");
    }
    QString LocFile() const { return window->Fields().basisPfad + QStringLiteral("/locInfo.vld"); }
    // Clicks the item on the menu of the menu bar that holds it, as a user does.
    void ClickMenuItem(QAction* item) {
        for (QAction* entry : window->menuBar()->actions()) {
            QMenu* menu = entry->menu();
            if (menu == nullptr || !menu->actions().contains(item)) continue;
            window->menuBar()->setActiveAction(menu->menuAction());
            ASSERT_TRUE(ProcessUntil([menu] { return menu->isVisible(); }));
            ASSERT_TRUE(item->isEnabled());
            gui_test::Click(menu, menu->actionGeometry(item).center());
            return;
        }
        FAIL() << "no menu holds " << item->text().toStdString();
    }
};

TEST_F(CorrectionControl, TwoMicrophoneRunHandsBackMinusFourAndTheCalculationFollows) {
    StartTwoInputs();
    const TVTPreset before = curPreset;
    const QString defaultFile = window->Fields().basisPfad + QStringLiteral("/Default.vtm");
    QFile::remove(defaultFile);
    ASSERT_NE(6000, window->GetPeakSamples()) << "the run's peak window must differ from the regulation's";
    const int32_t peakWindowBefore = window->GetPeakSamples();
    const int32_t leqKBlocksBefore = window->GetSamplesLeqKurz();
    const int32_t peakFilterBefore = window->GetFilter(2);
    const int32_t leqKFilterBefore = window->GetFilter(1);
    bool done = false;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        EXPECT_TRUE(window->korrOn);
        EXPECT_EQ(6000, curPreset.messungen[2].Dauer);
        EXPECT_EQ(2, curPreset.messungen[2].Filter);
        // The calculation measures with the run's windows, not the regulation's.
        EXPECT_EQ(6000, window->GetPeakSamples());
        EXPECT_EQ(2, window->GetFilter(2));
        EXPECT_EQ(80, window->GetSamplesLeqKurz());
        EXPECT_EQ(1, window->GetFilter(1));
        EXPECT_TRUE(ProcessUntil([] { return peakWindowSamples.load() == 6000; }))
            << "the engine's peak window: " << peakWindowSamples.load();
        ClickThroughMethod3(w);
        // Both inputs weight the 1 kHz tone alike, so A, C and Z agree.
        EXPECT_NEAR(-4.0, w->Core().klA, 0.05);
        EXPECT_NEAR(-4.0, w->Core().klC, 0.05);
        EXPECT_NEAR(-4.0, w->Core().klZ, 0.05);
        ClickWizardButton(w->RightButton());  // OK
        done = true;
    });
    window->aGetKorrExecute();
    ASSERT_TRUE(done);
    EXPECT_EQ(nullptr, window->CorrectionWizard());

    TDaten& store = *defaultDaten.load();
    EXPECT_EQ(kKorrTwoMics, store.GetKorrArt());
    for (int32_t id : {1, 2, 4}) EXPECT_NEAR(-4.0, store.GetKorr(id), 0.05) << id;
    EXPECT_EQ(QStringLiteral("Stage left"), store.GetKorrText(1));
    EXPECT_EQ(QStringLiteral("FOH desk"), store.GetKorrText(8));
    EXPECT_NEAR(CorrectedNow(), store.GetKorrTime(1), 60.0 / 86400.0);
    EXPECT_TRUE(QFileInfo::exists(defaultFile));
    EXPECT_TRUE(curPreset == before);
    EXPECT_EQ(peakWindowBefore, window->GetPeakSamples());
    EXPECT_EQ(leqKBlocksBefore, window->GetSamplesLeqKurz());
    EXPECT_EQ(peakFilterBefore, window->GetFilter(2));
    EXPECT_EQ(leqKFilterBefore, window->GetFilter(1));
    EXPECT_TRUE(ProcessUntil([&] { return peakWindowSamples.load() == peakWindowBefore; }));
    EXPECT_FALSE(window->korrOn);
    EXPECT_FALSE(IsOutputRunning());

    // The location reaches its file once the program is idle.
    ASSERT_TRUE(IdleUntil([this] { return QFileInfo::exists(LocFile()); }));
    TKorrLocation reread(window->Fields().basisPfad);
    ASSERT_EQ(1, reread.GetLocCount());
    EXPECT_EQ(QStringLiteral("Stage left"), reread.GetLocText(0, false));
    EXPECT_TRUE(reread.IsDualKorr());

    // The level at the location: the reference microphone's calibration on
    // its sine of -26 dBFS peak (89.99 dB).
    const double atLocation = kCalR + 20.0 * std::log10(std::pow(10.0, -26.0 / 20.0) / std::sqrt(2.0));
    // The calibration plus the A correction on a sine of -20 dBFS peak (-23.01 dBFS RMS).
    const double expected = kCalM + store.GetKorr(1) + 20.0 * std::log10(0.1 / std::sqrt(2.0));
    EXPECT_NEAR(atLocation, expected, 0.05);
    EXPECT_NEAR(kCalM + store.GetKorr(1), appliedCalOffset[0].load(), 1e-9);
    // The Leq of the part of its window collected so far.
    ASSERT_TRUE(ProcessUntil([this, atLocation] { return std::fabs(EngineLeq() - atLocation) < 0.05; }, 30000))
        << EngineLeq() << " expected " << atLocation;
}

TEST_F(CorrectionControl, CancelMidMeasurementAndAFailedSaveRestoreTheRun) {
    StartTwoInputs();
    const TVTPreset before = curPreset;
    // Cancel while the two-microphone measurement runs.
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        ASSERT_NO_FATAL_FAILURE(ChooseTwoMicsAndNameStageLeft(w));
        Type(w, QStringLiteral("FOH desk"));
        Next(w);
        Next(w);
        ASSERT_EQ(26, w->Core().Step());
        ASSERT_TRUE(ProcessUntil([w] { return !w->Core().firstStartSampling; }));
        ClickWizardButton(w->LeftButton());
    });
    window->aGetKorrExecute();
    EXPECT_TRUE(curPreset == before);
    EXPECT_EQ(-1, defaultDaten.load()->GetKorrArt());
    EXPECT_FALSE(window->korrOn);
    EXPECT_FALSE(IsOutputRunning());

    // A default store that cannot be written: the run still restores
    // everything, and a German user reads why in German.
    const QString defaultFile = window->Fields().basisPfad + QStringLiteral("/Default.vtm");
    QFile::remove(defaultFile);
    ASSERT_TRUE(QDir().mkpath(defaultFile));
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        ASSERT_NO_FATAL_FAILURE(ChooseNoCorrectionAt(w, QStringLiteral("FOH desk")));
        ClickWizardButton(w->RightButton());
    });
    const size_t events = window->EventLines().size();
    language.store(kLangGerman);
    window->aGetKorrExecute();
    language.store(kLangEnglish);
    EXPECT_TRUE(curPreset == before);
    EXPECT_FALSE(window->korrOn);
    EXPECT_FALSE(IsOutputRunning());
    EXPECT_EQ(nullptr, window->CorrectionWizard());
    const QStringList added = window->EventLines().mid(static_cast<qsizetype>(events));
    EXPECT_FALSE(added.filter(QStringLiteral("Die Vorgaben für die nächste Messung konnten nach der Ermittlung der "
                                             "Korrekturwerte nicht gespeichert werden."))
                     .isEmpty())
        << added.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CorrectionControl, RemoteStateAndIdleSave) {
    StartTwoInputs();
    TKorrLocation* store = window->LocationStore();
    ASSERT_NE(nullptr, store);
    EXPECT_EQ(store, korrLocation.load());
    // An unchanged store writes nothing when idle.
    ASSERT_TRUE(IdleUntil([] { return true; }));
    EXPECT_FALSE(QFileInfo::exists(LocFile()));
    store->Add(0, 0, 0, CorrectedNow(), 0.1, 0.1, 0.1, QStringLiteral("Balcony"));
    ASSERT_TRUE(IdleUntil([this] { return QFileInfo::exists(LocFile()); }));
    EXPECT_FALSE(store->NeedSave());
    // Resetting the corrections empties the store, and the next idle moment deletes the file.
    window->ResetKorrData();
    ASSERT_TRUE(IdleUntil([this] { return !QFileInfo::exists(LocFile()); }));

    // 301 sets the run state only while the wizard is open.
    window->WMMainNotify(301, 1);
    EXPECT_NE(5, window->Fields().statusMessung.load());
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        window->WMMainNotify(301, 1);
        EXPECT_EQ(5, window->Fields().statusMessung.load());
        window->WMMainNotify(301, 0);
        EXPECT_EQ(6, window->Fields().statusMessung.load());
        EXPECT_EQ(w->Handle(), calibrationServices()->CorrectionWizardWindow());
        // A remote cancel arrives as a post to the wizard's window.
        platform::PostMessage(w->Handle(), WM_MAIN_NOTIFY, 305, 0);
    });
    window->aGetKorrExecute();
    EXPECT_EQ(0, calibrationServices()->CorrectionWizardWindow());
}

// A location store that could not be read is set aside by the first save,
// which then succeeds: the note where it was kept is told all the same.
TEST_F(CorrectionControl, AnUnreadableLocationStoreSetAsideIsTold) {
    test_support::PutFile(dir.filePath("data/Veltaro_2026/locInfo.vld"), "xyz");
    StartTwoInputs();
    TKorrLocation* store = window->LocationStore();
    ASSERT_NE(nullptr, store);
    EXPECT_EQ(0, store->GetLocCount());
    store->Add(0, 0, 0, CorrectedNow(), 0.1, 0.1, 0.1, QStringLiteral("Balcony"));
    const QString notePrefix = GetLangText(1552).section(QStringLiteral("%s"), 0, 0);
    const auto told = [&] {
        for (const QString& text : MessageTexts())
            if (text.startsWith(notePrefix + QDir::toNativeSeparators(LocFile()))) return true;
        return false;
    };
    ASSERT_TRUE(IdleUntil(told));
    EXPECT_TRUE(QFileInfo::exists(LocFile()));
}

// The location menu: one item per group of weightings determined together.
// The data menu, as it opens, offers its location items by the same rule
// as the menus' idle state: no measuring position after a correction run
// that ended with "no correction values", nothing while a stopped run
// waits in its end dialog.
TEST_F(CorrectionControl, TheDataMenuOpensWithTheIdleMenusRule) {
    RegisterCalibrationServices(&calibration);  // the start passes its checks without dialogs
    StopAtTheEndDialog(false);
    ASSERT_TRUE(window->EndDialogOpen());
    QMenu* data = window->findChild<QMenu*>(QStringLiteral("Messung1"));
    ASSERT_NE(nullptr, data);
    QAction* position = window->findChild<QAction*>(QStringLiteral("miEImmi"));
    const auto openedShowsPosition = [&] {
        data->popup(QPoint(0, 0));
        QCoreApplication::processEvents();
        const bool shown = position->isVisible();
        data->close();
        return shown;
    };
    EXPECT_FALSE(openedShowsPosition()) << "location items offered while the end dialog holds the menus";
    PostMainNotify(kNotifyEndDialogDone, 0);
    ASSERT_TRUE(ProcessUntil([this] { return !window->EndDialogOpen(); }));

    defaultDaten.load()->SetKorrArt(kKorrOneMic);
    EXPECT_TRUE(openedShowsPosition());
    defaultDaten.load()->SetKorrArt(kKorrNoCorrection);  // what such a run leaves
    EXPECT_FALSE(openedShowsPosition()) << "measuring position offered without corrections";
}

TEST_F(CorrectionControl, LocationTextMenuAndEditor) {
    // The fake calibration lets the menu start pass its checks without dialogs.
    RegisterCalibrationServices(&calibration);
    StartProgram();
    TDaten& store = *defaultDaten.load();
    const double t = CorrectedNow();
    struct Case {
        double a, c, z;
        std::vector<std::pair<QString, int32_t>> items;
    } cases[] = {{t, t, t, {{QString(), 7}}},
                 {t, t, t + 0.5, {{QStringLiteral(" (A + C)"), 3}, {QStringLiteral(" (Z)"), 4}}},
                 {t, t + 0.5, t, {{QStringLiteral(" (A + Z)"), 5}, {QStringLiteral(" (C)"), 2}}},
                 {t, t + 0.5, t + 0.5, {{QStringLiteral(" (A)"), 1}, {QStringLiteral(" (C + Z)"), 6}}},
                 {t, t + 0.5, t + 0.7, {{QStringLiteral(" (A)"), 1}, {QStringLiteral(" (C)"), 2}, {QStringLiteral(" (Z)"), 4}}}};
    const QString base = GetLangText(1069);
    for (const Case& c : cases) {
        store.SetKorrTime(1, c.a);
        store.SetKorrTime(2, c.c);
        store.SetKorrTime(4, c.z);
        window->UpdateImmiMenu(true);
        const char* names[] = {"miImmi1", "miImmi2", "miImmi3"};
        for (size_t i = 0; i < 3; ++i) {
            QAction* item = window->findChild<QAction*>(QString::fromLatin1(names[i]));
            ASSERT_NE(nullptr, item);
            EXPECT_EQ(i < c.items.size(), item->isVisible()) << names[i];
            if (i >= c.items.size()) continue;
            EXPECT_EQ(base + c.items[i].first, item->text());
            EXPECT_EQ(c.items[i].second, item->data().toInt());
        }
    }
    window->UpdateImmiMenu(false);
    for (const char* name : {"miImmi1", "miImmi2", "miImmi3", "miEImmi"})
        EXPECT_FALSE(window->findChild<QAction*>(QString::fromLatin1(name))->isVisible()) << name;

    // Editing "(A + C)": OK only from six characters, then text 1 and 2 change, 4 stays.
    store.SetKorrText(1, QString());
    store.SetKorrText(4, QStringLiteral("Tower"));
    window->OpenEditKorr(3);
    TEditKorr* editor = window->LocationEditor();
    ASSERT_NE(nullptr, editor);
    EXPECT_EQ(GetLangText(636) + QStringLiteral(" (A + C)"), editor->windowTitle());
    EXPECT_TRUE(editor->OkButton()->isHidden());
    EXPECT_FALSE(editor->HintBox()->isHidden());
    KeyClicks(editor->Memo(), QStringLiteral("Front"));
    EXPECT_TRUE(editor->OkButton()->isHidden());
    KeyClicks(editor->Memo(), QStringLiteral("!"));
    EXPECT_FALSE(editor->OkButton()->isHidden());
    EXPECT_TRUE(editor->HintBox()->isHidden());
    ClickWizardButton(editor->OkButton());
    ASSERT_TRUE(ProcessUntil([this] { return window->LocationEditor() == nullptr; }));
    EXPECT_EQ(QStringLiteral("Front!"), store.GetKorrText(1));
    EXPECT_EQ(QStringLiteral("Front!"), store.GetKorrText(2));
    EXPECT_EQ(QStringLiteral("Tower"), store.GetKorrText(4));
    EXPECT_EQ(GetLangText(636) + QStringLiteral(" (A + C + Flat)"), TEditKorr::CaptionFor(7));
    EXPECT_EQ(GetLangText(636) + QStringLiteral(" (Flat)"), TEditKorr::CaptionFor(4));

    // A measurement start closes an open editor without taking its text.
    window->OpenEditKorr(8);
    KeyClicks(window->LocationEditor()->Memo(), QStringLiteral("Never stored"));
    // The calibration actions bring the open editor forward instead of running.
    for (const char* name : {"aPegel", "miVerify"}) {
        window->findChild<QAction*>(QString::fromLatin1(name))->trigger();
        EXPECT_EQ(nullptr, window->CalibrationWizard()) << name;
        EXPECT_NE(nullptr, window->LocationEditor()) << name;
    }
    // So does the information window's "calibrate" answer.
    bool wizardShown = false;
    const QPointer<QTimer> watch = WhenShown<TKalibrierung>([&wizardShown](TKalibrierung* wizard) {
        wizardShown = true;
        static_cast<QDialog*>(wizard)->reject();
    });
    window->InfoAnswer(6);
    QCoreApplication::processEvents();
    EXPECT_FALSE(wizardShown);
    delete watch.data();
    EXPECT_NE(nullptr, window->LocationEditor());
    StartRun();
    EXPECT_EQ(nullptr, window->LocationEditor());
    EXPECT_NE(QStringLiteral("Never stored"), store.GetKorrText(8));
}

// The loudest-location search from its two menu items: a click on the other
// microphone's item switches without leaving the search, a click on the
// active one ends it; the output plays only while it is on.
TEST_F(CorrectionControl, LoudestLocationSearchFromItsMenuItems) {
    StartTwoInputs(true);
    QAction* lsMic = window->findChild<QAction*>(QStringLiteral("lsMic"));
    QAction* lsRef = window->findChild<QAction*>(QStringLiteral("lsRef"));
    ASSERT_TRUE(lsMic->isEnabled());
    ASSERT_TRUE(lsRef->isEnabled());
    MainWindowFields& f = window->Fields();
    const int32_t idle = f.statusMessung.load();
    // Each click posts the status check, which sets the items' ticks.
    auto click = [this](QAction* item) {
        const size_t from = seen.size();
        item->trigger();
        return ProcessUntil([this, from] { return CountSeen(kNotifyCalStatus, from) > 0; });
    };
    struct Step {
        QAction* item;
        bool on, reference, micTicked, refTicked;
    };
    const Step steps[] = {{lsMic, true, false, true, false},
                          {lsRef, true, true, false, true},
                          {lsMic, true, false, true, false},
                          {lsMic, false, false, false, false},
                          {lsRef, true, true, false, true},
                          {lsRef, false, true, false, false}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        ASSERT_TRUE(click(step.item)) << i;
        EXPECT_EQ(step.on, f.isFindPeak.load()) << i;
        EXPECT_EQ(step.reference, f.useRefForLLF.load()) << i;
        EXPECT_EQ(step.on ? 1 : idle, f.statusMessung.load()) << i;
        EXPECT_EQ(step.on, IsOutputRunning()) << i;
        EXPECT_EQ(step.micTicked, lsMic->isChecked()) << i;
        EXPECT_EQ(step.refTicked, lsRef->isChecked()) << i;
        EXPECT_EQ(GetLangText(step.on ? 1119 : 1118), window->pbMitte()->toolTip()) << i;
    }

    // A run that needs the input ends the search with its output and its run
    // state: the test signal can no longer be switched on afterwards.
    ASSERT_TRUE(click(lsMic));
    window->WMMainNotify(kNotifyTestSignalSwitch, 1);
    EXPECT_EQ(4, f.statusMessung.load());
    EXPECT_TRUE(testSignalOn.load());
    window->StopFindPeak();
    EXPECT_FALSE(f.isFindPeak.load());
    EXPECT_FALSE(IsOutputRunning());
    EXPECT_FALSE(testSignalOn.load());
    EXPECT_EQ(idle, f.statusMessung.load());
    window->WMMainNotify(kNotifyTestSignalSwitch, 1);
    EXPECT_FALSE(testSignalOn.load());

    // The correction run ends the search and still has its own output.
    ASSERT_TRUE(click(lsRef));
    bool outputInWizard = false;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        outputInWizard = IsOutputRunning() && !f.isFindPeak.load();
        ClickWizardButton(w->LeftButton());
    });
    window->aGetKorrExecute();
    EXPECT_TRUE(outputInWizard);
    EXPECT_FALSE(IsOutputRunning());
    EXPECT_FALSE(f.isFindPeak.load());
}

// The measuring microphone 6 dB below the reference one. A search with the
// reference microphone puts the calculation and the RMS displays on it; once
// the search ends, by its own item or by a run that needs the input, the
// displays, the short-term Leq's limit state and the RMS calibration are the
// measuring microphone's again, not only from the next start on.
TEST_F(CorrectionControl, EndingASearchWithTheReferenceMicrophoneBringsTheMeasuringOneBack) {
    StartTwoInputs(true, -26.0, -20.0);
    // A warning level between the two microphones' short-term Leq, whose
    // window of one second is full at once.
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeqK].Dauer = 1;
    preset.messungen[kPresetEntryLeqK].Gelb = 91.0;
    preset.messungen[kPresetEntryLeqK].Rot = 99.0;
    UsePreset(preset);
    window->ApplyRunSettings();
    // Short-term Leq (element 1), peak (16) and fast RMS (13) of each
    // microphone's sine; the calculation's levels carry M's calibration, the
    // RMS display the searching microphone's.
    const double rmsOfPeak = -10.0 * std::log10(2.0);
    struct Reading {
        double leqK, peak, rms;
        int32_t state;
    };
    const Reading measuring{kCalM - 26.0 + rmsOfPeak, kCalM - 26.0, kCalM - 26.0 + rmsOfPeak, 0};
    const Reading reference{kCalM - 20.0 + rmsOfPeak, kCalM - 20.0, kCalR - 20.0 + rmsOfPeak, 1};
    const auto reads = [this](const Reading& r) {
        return ProcessUntil([this, &r] {
            return std::fabs(Shown(1) - r.leqK) < 0.15 && std::fabs(Shown(16) - r.peak) < 0.15 &&
                   std::fabs(Shown(13) - r.rms) < 0.15 && window->GetLimitState(1) == r.state;
        }, 30000);
    };
    const auto shownNow = [] {
        return QStringLiteral("%1 / %2 / %3").arg(Shown(1)).arg(Shown(16)).arg(Shown(13)).toStdString();
    };
    ASSERT_TRUE(reads(measuring)) << shownNow();
    QAction* lsRef = window->findChild<QAction*>(QStringLiteral("lsRef"));
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"its own item", [&] { ASSERT_TRUE(Click(lsRef)); }},
        {"a run that needs the input", [&] { window->StopFindPeak(); }}};
    for (const auto& [how, end] : endings) {
        ASSERT_TRUE(Click(lsRef));
        ASSERT_TRUE(window->Fields().isFindPeak.load());
        ASSERT_TRUE(reads(reference)) << how << ": " << shownNow();
        end();
        ASSERT_FALSE(window->Fields().isFindPeak.load()) << how;
        EXPECT_TRUE(reads(measuring)) << how << ": " << shownNow();
        EXPECT_DOUBLE_EQ(rmsCalOffset.load(), kCalM) << how;
    }
}

// Each weighting has its correction. A preset that weights the short-term
// Leq C and the peak Z carries those corrections as soon as it is applied,
// and again after an accepted run, which sets the corrections it measured
// under its own weightings (short-term Leq A, peak C); so do the displays.
TEST_F(CorrectionControl, AfterAnAcceptedRunThePresetsWeightingsCarryTheirOwnCorrections) {
    StartTwoInputs();
    AllowKorrCalc = true;
    const auto allowBack = qScopeGuard([] { AllowKorrCalc = false; });
    TDaten& store = *defaultDaten.load();
    store.SetKorrVal(1, -2.0);
    store.SetKorrVal(2, -5.0);
    store.SetKorrVal(4, -8.0);
    store.SetKorrArt(kKorrDirect);
    TVTPreset preset = Preset();
    preset.messungen[kPresetEntryLeqK].Filter = 2;  // C
    preset.messungen[kPresetEntryPeak].Filter = 4;  // Z
    UsePreset(preset);
    window->ApplyRunSettings();
    EXPECT_DOUBLE_EQ(appliedCalOffset[1].load(), kCalM - 5.0) << "the applied preset";
    EXPECT_DOUBLE_EQ(appliedCalOffset[2].load(), kCalM - 8.0) << "the applied preset";
    const int32_t leqFilter = preset.messungen[kPresetEntryLeq].Filter;
    bool accepted = false;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        w->Core().ChooseMethod(kKorrDirect);
        w->Sync();
        Next(w);
        ASSERT_EQ(12, w->Core().Step());
        Type(w, QStringLiteral("Balcony"));
        Next(w);
        ASSERT_EQ(36, w->Core().Step());
        Type(w, QStringLiteral("FOH desk"));
        Next(w);
        ASSERT_EQ(3, w->Core().Step());
        const QString values[] = {QStringLiteral("-3.5"), QStringLiteral("-1.25"), QStringLiteral("-2")};
        for (int32_t i = 0; i < 3; ++i) w->DirectField(i)->setText(values[i]);
        Next(w);
        ASSERT_EQ(10, w->Core().Step());
        ClickWizardButton(w->RightButton());  // OK
        accepted = true;
    });
    window->aGetKorrExecute();
    ASSERT_TRUE(accepted);
    ASSERT_EQ(kKorrDirect, store.GetKorrArt());
    ASSERT_EQ(-1.25, store.GetKorr(2));
    EXPECT_DOUBLE_EQ(appliedCalOffset[0].load(), kCalM + store.GetKorr(leqFilter));
    EXPECT_DOUBLE_EQ(appliedCalOffset[1].load(), kCalM - 1.25);
    EXPECT_DOUBLE_EQ(appliedCalOffset[2].load(), kCalM - 2.0);
    // The short-term Leq of the -20 dBFS sine with the C correction.
    const double leqK = kCalM - 1.25 - 20.0 - 10.0 * std::log10(2.0);
    EXPECT_TRUE(ProcessUntil([leqK] { return std::fabs(dispLeqK.load() - leqK) < 0.1; }, 30000))
        << dispLeqK.load() << " expected " << leqK;
}

// The levels the simulated output plays, one entry per change, in whole dB;
// kSilent for a block of zeros. The noise table is made a constant full
// scale, so every sample of a block is the gain itself.
class OutputLevels {
public:
    static constexpr int32_t kSilent = -1000;
    OutputLevels() {
        platform::SetSimulatedOutputTap([this](const uint8_t* data, int32_t frames, const platform::PcmFormat& format) {
            Take(data, frames, format);
        });
    }
    ~OutputLevels() { platform::SetSimulatedOutputTap(nullptr); }
    static void PlayConstantTable(MainWindowFields& fields) {
        // Filled now, so that the first start of the signal keeps the constant table.
        InitPinkNoiseBuffer();
        std::lock_guard guard(fields.csPink);
        std::fill(noiseTable.begin(), noiseTable.end(), 1.0);
    }
    std::vector<int32_t> Changes() const {
        std::lock_guard guard(lock_);
        return changes_;
    }
    bool Plays(int32_t level) const {
        return ProcessUntil([this, level] {
            std::lock_guard guard(lock_);
            return !changes_.empty() && changes_.back() == level;
        }, 30000);
    }

private:
    void Take(const uint8_t* data, int32_t frames, const platform::PcmFormat& format) {
        const int32_t bytes = format.BytesPerSample();
        int64_t largest = 0;
        for (int32_t i = 0; i < frames * format.channels; ++i) {
            int32_t v = 0;
            for (int32_t b = 0; b < bytes; ++b) v |= static_cast<int32_t>(data[i * bytes + b]) << (8 * (b + 4 - bytes));
            largest = std::max<int64_t>(largest, std::llabs(static_cast<int64_t>(v >> (8 * (4 - bytes)))));
        }
        const double full = static_cast<double>(platform::FullScale(format.bits));
        const int32_t level = largest == 0 ? kSilent
                                           : static_cast<int32_t>(std::lround(20.0 * std::log10(largest / full)));
        std::lock_guard guard(lock_);
        if (changes_.empty() || changes_.back() != level) changes_.push_back(level);
    }
    mutable std::mutex lock_;
    std::vector<int32_t> changes_;
};

// The wizard's own signal on the simulated output: a level button ramps it
// from -60 dB in steps of 1 dB per tick, and leaving the level page or
// cancelling mid-ramp mutes it at once.
TEST_F(CorrectionControl, OwnSignalRampsOneDbPerTickAndMutes) {
    StartTwoInputs(true);
    OutputLevels::PlayConstantTable(window->Fields());
    struct Case {
        int32_t ticks;
        bool cancel;
    };
    for (const Case c : {Case{40, false}, Case{20, true}}) {
        OutputLevels output;
        bool reached = false;
        auto drive = [&](TKorrWizard* w) {
            // One microphone, one location with the own signal, up to its level page.
            TPaintBox32* methods = w->PagePaintBox(KorrPage::tsART);
            methods->RenderBuffer();
            gui_test::Click(methods, w->MethodBoxPoint(kKorrOneMic));
            Next(w);
            ASSERT_EQ(24, w->Core().Step());
            Next(w);
            Type(w, QStringLiteral("Stage left"));
            Next(w);
            ASSERT_EQ(4, w->Core().Step());
            // The choice of the last run is kept, so the box may already be ticked.
            if (!window->LocationStore()->GetUseTg()) w->Core().TogglePink();
            w->Sync();
            ASSERT_TRUE(window->LocationStore()->GetUseTg());
            Next(w);
            ASSERT_EQ(11, w->Core().Step());
            ASSERT_TRUE(output.Plays(-60));
            // The ticks are driven here, not by the dialog's timer.
            w->Core().LevelButton(-20);
            for (int32_t tick = 1; tick <= c.ticks; ++tick) {
                w->Core().LevelTick();
                ASSERT_TRUE(output.Plays(-60 + tick)) << "tick " << tick;
            }
            EXPECT_EQ(c.ticks == 40, !w->Core().LevelChangeOn());
            if (c.cancel) w->Core().CancelWizard();
            else ClickWizardButton(w->MiddleButton());
            ASSERT_TRUE(output.Plays(kMutedLevel));
            reached = true;
        };
        WhenShown<TKorrWizard>([&](TKorrWizard* w) {
            drive(w);
            if (reached && !c.cancel) ClickWizardButton(w->LeftButton());
            // A cancel the dialog has not shown yet, or a failed step, closes it.
            if (w->Core().Result() == KorrResult::Open) w->Core().CancelWizard();
            w->Sync();
        });
        window->aGetKorrExecute();
        ASSERT_TRUE(reached);
        std::vector<int32_t> expected;
        for (int32_t level = -60; level <= -60 + c.ticks; ++level) expected.push_back(level);
        expected.push_back(kMutedLevel);
        std::vector<int32_t> changes = output.Changes();
        // The output starts silent until the level page switches the sound on.
        if (!changes.empty() && changes.front() == OutputLevels::kSilent) changes.erase(changes.begin());
        // Cancelling may close the output while a silent block plays.
        if (!changes.empty() && changes.back() == OutputLevels::kSilent) changes.pop_back();
        EXPECT_EQ(expected, changes) << (c.cancel ? "cancelled" : "ramped");
        EXPECT_FALSE(IsOutputRunning());
        EXPECT_FALSE(testSignalOn.load()) << "the sound switch shows off once nothing plays";
    }
}

// A new installation has never chosen a correction method: its first start
// asks for the correction wizard, from the start's own phase, through the
// window's own calibration services. Each way in is chosen as a user
// chooses it, on the menu the menu bar opens.
TEST_F(CorrectionControl, TheFirstStartOpensTheCorrectionWizardItAsksFor) {
    StartTwoInputs();
    window->show();
    QMenu* measure = window->findChild<QMenu*>(QStringLiteral("DIN1590551"));
    ASSERT_NE(measure, nullptr);
    for (const QString& item : {GetLangText(225), QStringLiteral("Messung DIN15905-5 starten")}) {
        QAction* start = nullptr;
        for (QAction* a : measure->actions())
            if (a->text() == item) start = a;
        ASSERT_NE(start, nullptr) << item.toStdString();
        ASSERT_LT(defaultDaten.load()->GetKorrArt(), 0);
        // The wizard's run restarted the calculation: the meter shows the tone again before a user starts.
        ASSERT_TRUE(HearsTheTone()) << item.toStdString();
        bool asked = false;
        const QPointer<QTimer> watch = WhenShown<TKorrWizard>([&asked](TKorrWizard* w) {
            asked = true;
            ClickWizardButton(w->LeftButton());  // Cancel: the start ends without a run
        });
        window->menuBar()->setActiveAction(measure->menuAction());
        ASSERT_TRUE(ProcessUntil([measure] { return measure->isVisible(); }));
        gui_test::Click(measure, measure->actionGeometry(start).center());
        ASSERT_TRUE(IdleUntil([&asked, this] { return asked && window->Phase() == RunPhase::Idle; }))
            << item.toStdString() << ": the start did not open the correction wizard; "
            << (MessageTexts().empty() ? std::string("no message") : MessageTexts().back().toStdString()) << " modal "
            << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->metaObject()->className() : "none");
        delete watch;
        EXPECT_FALSE(window->GetMessungLaeuft());
    }
}

// A Cancel on the location list keeps the locations measured, for the next
// wizard to offer, but hands back no correction values: the start that asked
// for them begins no run on values never measured, and the next start asks
// again, offering the location.
TEST_F(CorrectionControl, ACancelOnTheLocationListBeginsNoRunAndTheNextStartAsksAgain) {
    StartTwoInputs();
    window->show();
    QMenu* measure = window->findChild<QMenu*>(QStringLiteral("DIN1590551"));
    ASSERT_NE(measure, nullptr);
    QAction* start = nullptr;
    for (QAction* a : measure->actions())
        if (a->text() == GetLangText(225)) start = a;
    ASSERT_NE(start, nullptr);
    const auto clickStart = [&] {
        window->menuBar()->setActiveAction(measure->menuAction());
        ASSERT_TRUE(ProcessUntil([measure] { return measure->isVisible(); }));
        gui_test::Click(measure, measure->actionGeometry(start).center());
    };
    ASSERT_LT(defaultDaten.load()->GetKorrArt(), 0);
    ASSERT_TRUE(HearsTheTone());

    bool listReached = false;
    QPointer<QTimer> watch = WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        ASSERT_NO_FATAL_FAILURE(ChooseOneMicAndNameStageLeft(w));
        Next(w);
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().Step() == 16; }, 60000)) << "step " << w->Core().Step();
        Next(w);
        ASSERT_EQ(30, w->Core().Step());
        ASSERT_EQ(1, window->LocationStore()->GetLocCount());
        listReached = true;
        ClickWizardButton(w->LeftButton());  // Cancel on the list
    });
    // A start that went on shows its headroom question or its start dialog:
    // closed, the test fails instead of waiting in it.
    bool startWentOn = false;
    const QPointer<QTimer> startDialog = WhenShown<TiKal>([&startWentOn](TiKal* d) {
        startWentOn = true;
        d->done(QDialog::Rejected);
    });
    const QPointer<QTimer> headroomDialog = WhenShown<TiLevel>([&startWentOn](TiLevel* d) {
        startWentOn = true;
        d->done(QDialog::Rejected);
    });
    ASSERT_NO_FATAL_FAILURE(clickStart());
    ASSERT_TRUE(IdleUntil([&] { return listReached && window->Phase() == RunPhase::Idle; }));
    delete watch;
    delete startDialog;
    delete headroomDialog;
    ASSERT_FALSE(startWentOn) << "the start went on to begin a run on correction values never handed back";
    EXPECT_FALSE(window->GetMessungLaeuft());
    EXPECT_EQ(kKorrNone, defaultDaten.load()->GetKorrArt());
    EXPECT_EQ(1, window->LocationStore()->GetLocCount()) << "the location stays for the next wizard";

    bool askedAgain = false;
    dialogs.ScriptMessage(platform::kMessageRight);  // reuse the location: "Apply"
    watch = WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        askedAgain = true;
        EXPECT_EQ(30, w->Core().Step()) << "the list with the location kept";
        ClickWizardButton(w->LeftButton());
    });
    ASSERT_NO_FATAL_FAILURE(clickStart());
    ASSERT_TRUE(IdleUntil([&] { return askedAgain && window->Phase() == RunPhase::Idle; }));
    delete watch;
    EXPECT_FALSE(window->GetMessungLaeuft());
}

// The wizard mutes its signal on every way out. The loudest-location search
// after the run plays the test signal at the level the operator had set
// before it, not muted.
TEST_F(CorrectionControl, TheSearchAfterACorrectionRunPlaysAtTheLevelSetBeforeIt) {
    StartTwoInputs(true);
    OutputLevels::PlayConstantTable(window->Fields());
    window->WMMainNotify(kNotifyTestSignalLevel, -40);
    WhenShown<TKorrWizard>([](TKorrWizard* w) { ClickWizardButton(w->LeftButton()); });  // Cancel
    window->aGetKorrExecute();
    EXPECT_EQ(-40, window->Fields().OutLevelDB.load());
    OutputLevels output;
    ASSERT_TRUE(Click(window->findChild<QAction*>(QStringLiteral("lsMic"))));
    ASSERT_TRUE(window->Fields().isFindPeak.load());
    window->WMMainNotify(kNotifyTestSignalSwitch, 1);
    EXPECT_TRUE(output.Plays(-40));
    ASSERT_TRUE(Click(window->findChild<QAction*>(QStringLiteral("lsMic"))));
}

// The web page follows a wizard through a run cancelled on its result page
// and into the next one, which reuses its locations though no method was
// taken: what the page shows of the wizard, its buttons act on, and the run
// goes on with the method the locations were measured with.
TEST_F(CorrectionControl, TheWebPageDrivesTheWizardItShowsAfterACancelledRunsLocationsAreReused) {
    uint32_t mask = 0;
    const std::vector<TnetInfo> entries = TIpHandling().Entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].ipV4 == QLatin1String("127.0.0.1")) mask = 1u << (i % 32);
    ASSERT_NE(mask, 0u);
    const int port = FreeLoopbackPort();
    WriteSettings([&](Registry& reg) {
        reg.WriteInteger("UseIps", static_cast<int32_t>(mask));
        reg.WriteInteger("IpPort", port);
    });
    platform::SetKnownFolderOverride(platform::KnownFolder::ProgramFolder, QStringLiteral(VELTARO_BINARY_DIR));
    StartTwoInputs();
    ASSERT_TRUE(webServices()->WebServerActive());
    const QString jar = dir.filePath(QStringLiteral("jar"));
    const auto url = [port](const char* path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)); };
    ASSERT_EQ(RunCurl({QStringLiteral("-c"), jar, QStringLiteral("-b"), jar, url("/")}).status, 200);
    const auto post = [&](const char* path) {
        return RunCurl({QStringLiteral("-b"), jar, QStringLiteral("-X"), QStringLiteral("POST"), url(path)}).body;
    };
    // The wizard's step as the page reads it; -1 while the page shows no wizard.
    const auto askThePage = [&] {
        const QStringList fields = QString::fromUtf8(post("/GETSTATUS")).split(QLatin1Char(';'));
        return fields.value(9).toInt() == 5 && fields.size() > 28 ? fields.value(28).toInt() : -1;
    };
    // Asked as the page asks, a few times a second, which keeps its session.
    // Each ask waits for curl with the window's loop standing still: asked
    // at every look of a wait, the wizard's own ticks would hardly run on a
    // busy machine and its fifteen-second measurements would take minutes.
    QElapsedTimer sinceAsked;
    int lastAnswer = -1;
    const auto pageStep = [&] {
        constexpr qint64 kPageAsksEveryMs = 250;
        if (!sinceAsked.isValid() || sinceAsked.elapsed() >= kPageAsksEveryMs) {
            lastAnswer = askThePage();
            sinceAsked.start();
        }
        return lastAnswer;
    };
    const auto nextFromThePage = [&](TKorrWizard* w, int32_t from) {
        EXPECT_TRUE(ProcessUntil([&] { return pageStep() == from; })) << "page at " << pageStep();
        post("/KORNEXT");
        return ProcessUntil([&] { return pageStep() >= 0 && w->Core().Step() != from; });
    };

    bool listReached = false;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        TPaintBox32* methods = w->PagePaintBox(KorrPage::tsART);
        methods->RenderBuffer();
        gui_test::Click(methods, w->MethodBoxPoint(kKorrOneMic));
        ASSERT_TRUE(w->Core().MethodSelected(kKorrOneMic));
        Next(w);
        ASSERT_EQ(24, w->Core().Step());
        TPaintBox32* durations = w->PagePaintBox(KorrPage::tsVglConfig);
        durations->RenderBuffer();
        ASSERT_GE(w->UseIpBoxPoint().x(), 0);
        gui_test::Click(durations, w->UseIpBoxPoint());
        ASSERT_TRUE(w->Core().GetUseIP());
        Next(w);
        ASSERT_EQ(1, w->Core().Step());
        Type(w, QStringLiteral("Stage left"));
        Next(w);
        ASSERT_TRUE(nextFromThePage(w, 4));
        // The page asks for the state every moment, which keeps its session.
        ASSERT_TRUE(ProcessUntil([&] { return pageStep() >= 0 && w->Core().Step() == 16; }, 60000))
            << "step " << w->Core().Step();
        ASSERT_TRUE(nextFromThePage(w, 16));
        ASSERT_EQ(30, w->Core().Step());
        listReached = true;
        Next(w);
        ASSERT_EQ(6, w->Core().Step());
        Type(w, QStringLiteral("FOH desk"));
        Next(w);
        ASSERT_EQ(7, w->Core().Step());
        Next(w);
        ASSERT_TRUE(ProcessUntil([&] { return pageStep() >= 0 && w->Core().Step() == 10; }, 60000))
            << "step " << w->Core().Step();
        ClickWizardButton(w->LeftButton());  // Cancel on the result page
    });
    window->aGetKorrExecute();
    ASSERT_TRUE(listReached);
    ASSERT_EQ(1, window->LocationStore()->GetLocCount());
    ASSERT_EQ(kKorrNone, defaultDaten.load()->GetKorrArt()) << "a cancel on the result page takes no method";

    bool driven = false;
    dialogs.ScriptMessage(platform::kMessageRight);  // reuse the locations: "Apply"
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        ASSERT_EQ(30, w->Core().Step());
        EXPECT_TRUE(ProcessUntil([&] { return pageStep() == 30; })) << "the page shows the list";
        EXPECT_TRUE(w->Core().IsDualMode() == false && w->Core().MethodSelected(kKorrOneMic))
            << "the locations were measured with one microphone";
        post("/KORNEXT");
        driven = ProcessUntil([&] { return pageStep() >= 0 && w->Core().Step() != 30; });
        EXPECT_TRUE(driven) << "the page's Next reaches the list it shows";
        EXPECT_EQ(6, w->Core().Step()) << "to the measuring position";
        post("/KORCANCEL");
        EXPECT_TRUE(ProcessUntil([&] {
            pageStep();
            return w->Core().Result() != KorrResult::Open;
        }))
            << "the page's Cancel reaches the wizard it shows";
        if (w->Core().Result() == KorrResult::Open) w->Core().CancelWizard();
        w->Sync();
    });
    window->aGetKorrExecute();
    EXPECT_TRUE(driven);
}

// Locations measured on the wizard's own test signal, and no output now: the
// wizard cannot play its signal, and a "Cancel" in the box that says so ends
// the run as the wizard shows, by itself, whether the menu item or a start
// that asks for corrections opened it. The run hands the program back: the phase is idle
// again, the doors open, and the same menu item opens the next run.
TEST_F(CorrectionControl, ACancelAtCreationWithoutOutputEndsTheRunAndOpensTheDoors) {
    StartTwoInputs();
    ASSERT_FALSE(IsOutputRunning());
    window->show();
    TKorrLocation* store = window->LocationStore();
    const auto openItem = [this](QAction* item) { ClickMenuItem(item); };
    QAction* getKorr = window->findChild<QAction*>(QStringLiteral("aGetKorr"));
    ASSERT_NE(nullptr, getKorr);
    QAction* start = nullptr;
    for (QAction* a : window->findChild<QMenu*>(QStringLiteral("DIN1590551"))->actions())
        if (a->text() == GetLangText(225)) start = a;
    ASSERT_NE(nullptr, start);
    const auto released = [this] { return window->CorrectionWizard() == nullptr && window->Phase() == RunPhase::Idle; };

    for (QAction* way : {getKorr, start}) {
        SCOPED_TRACE(way->text().toStdString());
        // What a run on the test signal left.
        store->SetKorrConfig(kCalM, kCalR, kModeTwoMics);
        if (store->GetLocCount() == 0) store->Add(-2, -2, -2, CorrectedNow(), 0.1, 0.1, 0.1, QStringLiteral("Stage left"));
        store->SetUseTg(true);
        ASSERT_LT(defaultDaten.load()->GetKorrArt(), 0) << "the start asks for corrections";
        // Nothing here clicks the wizard: a wizard left open, shown or hidden, passes the deadline.
        const ModalDeadline<TKorrWizard> deadline;
        const size_t asked = dialogs.messages().size();
        dialogs.ScriptMessage(platform::kMessageRight);  // reuse the locations: "Apply"
        dialogs.ScriptMessage(platform::kMessageRight);  // no audio output: "Cancel"
        openItem(way);
        ASSERT_FALSE(deadline.Passed()) << "the wizard's run never ended";
        ASSERT_TRUE(IdleUntil([&] { return released() && dialogs.messages().size() >= asked + 2; }))
            << "phase " << static_cast<int>(window->Phase());
        ASSERT_EQ(asked + 2, dialogs.messages().size());
        EXPECT_EQ(GetLangText(1170), dialogs.messages().back().text);
        EXPECT_FALSE(window->GetMessungLaeuft());
        EXPECT_TRUE(window->Allows(RunAction::Leave));
        EXPECT_TRUE(window->Allows(RunAction::Calibrate));
        EXPECT_FALSE(store->GetUseTg());
        ASSERT_EQ(1, store->GetLocCount()) << "a cancel keeps the locations";
    }

    // The next run opens from the same menu item, on its list of the kept locations.
    const ModalDeadline<TKorrWizard> deadline;
    int32_t step = -1;
    WhenShown<TKorrWizard>([&step](TKorrWizard* w) {
        step = w->Core().Step();
        ClickWizardButton(w->LeftButton());  // Cancel
    });
    dialogs.ScriptMessage(platform::kMessageRight);  // reuse the locations: "Apply"
    openItem(getKorr);
    ASSERT_FALSE(deadline.Passed());
    ASSERT_TRUE(IdleUntil(released));
    EXPECT_EQ(30, step);
}

// The wizard asks its first questions while it is being made (here the
// offer to reuse the stored locations), when the run already holds the
// program: its windows are in the preset and the calculation measures for
// it. A dead audio device told meanwhile does not open the set-up under
// the wizard: the box names the wizard's Repeat and offers only its OK.
TEST_F(CorrectionControl, ADeadAudioDeviceWhileTheWizardIsMadeOffersNoSetUpThatWouldBeRefused) {
    StartTwoInputs();
    window->show();
    TKorrLocation* store = window->LocationStore();
    store->SetKorrConfig(kCalM, kCalR, kModeTwoMics);
    store->Add(-2, -2, -2, CorrectedNow(), 0.1, 0.1, 0.1, QStringLiteral("Stage left"));
    const int setUpShownBefore = audioSetupShows;
    size_t boxes = 0;
    bool asked = false;
    bool told = false;
    RunPhase phase = RunPhase::Idle;
    dialogs.ScriptMessage(platform::kMessageRight, [&] {  // reuse the locations: "Apply"
        asked = true;
        phase = window->Phase();
        boxes = dialogs.messages().size();
        dialogs.ScriptMessage(platform::kMessageRight);  // OK
        PostMainNotify(kNotifyAudioFailure, kAudioFailureNoResponse);
        ProcessUntil([&] { return dialogs.messages().size() >= boxes + 1 || audioSetupShows != setUpShownBefore; });
        told = dialogs.messages().size() >= boxes + 1;
    });
    WhenShown<TKorrWizard>([](TKorrWizard* w) { ClickWizardButton(w->LeftButton()); });  // Cancel
    const ModalDeadline<TKorrWizard> deadline;
    ASSERT_NO_FATAL_FAILURE(ClickMenuItem(window->findChild<QAction*>(QStringLiteral("aGetKorr"))));
    ASSERT_TRUE(IdleUntil([&] { return asked && window->Phase() == RunPhase::Idle; }));
    ASSERT_FALSE(deadline.Passed());
    ASSERT_TRUE(told) << "phase while asked: " << RunPhaseName(phase);
    EXPECT_EQ(setUpShownBefore, audioSetupShows) << "phase while asked: " << RunPhaseName(phase);
    ASSERT_EQ(boxes + 1, dialogs.messages().size());
    const platform::MessageRequest box = dialogs.messages()[boxes];
    EXPECT_EQ(GetLangText(6), box.header);
    EXPECT_TRUE(box.text.endsWith(GetLangText(1695))) << qPrintable(box.text);
    EXPECT_EQ(GetLangText(kTextOkay), box.rightCaption);
    EXPECT_TRUE(box.leftCaption.isEmpty());
    EXPECT_EQ(nullptr, window->CorrectionWizard());
}

// The run starts the calculation afresh, and the wizard latches its start
// level only from a slow window that holds a whole second of input since.
// Here the input runs late right after that start: the window holds less
// than half a second of the tones, loud enough for the latch but too low,
// and the wizard waits; once the input comes, it latches and measures on.
TEST_F(CorrectionControl, TheStartLevelWaitsWhileTheCalculationsSlowWindowIsNotWhole) {
    StartTwoInputs();
    const TWertCreate* reader = wertCreate.load();
    TCalcer* calculation = calcer.load();
    ASSERT_TRUE(reader != nullptr && calculation != nullptr);
    // The start's restarts of the calculation are behind it, so that the
    // next one is the run's.
    ASSERT_TRUE(calculation->WaitForReset(calculation->ResetCalculation(), 20000));
    LateInput input;
    input.HoldAfter(1);
    ASSERT_TRUE(ProcessUntil([&input] { return input.Held(); }));
    const uint64_t numberingBefore = reader->RecordNumbering().stamp;
    SlowRms partial;
    int32_t ticksWaited = -1;
    bool waitedThrough = false;
    bool latched = false;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        // A failed step closes the wizard wherever it stands.
        const auto close = qScopeGuard([w, &input] {
            input.LetGo();
            if (w->Core().Result() == KorrResult::Open) w->Core().CancelWizard();
            w->Sync();
        });
        // The calculation started afresh and has heard nothing since.
        ASSERT_TRUE(ProcessUntil([reader, numberingBefore] {
            const SlowRms slow = reader->GetSlowRms();
            return reader->RecordNumbering().stamp != numberingBefore && slow.channel1 == 0.0 && !slow.whole;
        }));
        input.HoldAfter(10);  // 427 ms
        ASSERT_TRUE(ProcessUntil([&] {
            partial = reader->GetSlowRms();
            return input.Held() && partial.channel1 > w->Core().Amp_Thres_Start &&
                   partial.channel2 > w->Core().Amp_Thres_Start;
        }));
        ASSERT_NO_FATAL_FAILURE(ChooseTwoMicsAndNameStageLeft(w));
        Type(w, QStringLiteral("FOH desk"));
        Next(w);
        ASSERT_EQ(20, w->Core().Step());
        Next(w);
        ASSERT_EQ(26, w->Core().Step());
        // The held input falls behind: its levels are old ones, and the wait goes on.
        ASSERT_TRUE(ProcessUntil([w] {
            return w->Core().InputJudgement() == InputVerdict::Behind || !w->Core().firstStartSampling;
        }));
        ticksWaited = w->Core().llc;
        waitedThrough = w->Core().firstStartSampling;
        partial = reader->GetSlowRms();
        input.LetGo();
        latched = ProcessUntil([w] { return !w->Core().firstStartSampling; });
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().messCount >= 5 || w->Core().Step() != 26; }));
        EXPECT_EQ(26, w->Core().Step()) << "the steady tones are no jump";
        ClickWizardButton(w->LeftButton());  // Cancel
    });
    window->aGetKorrExecute();
    EXPECT_TRUE(waitedThrough) << "latched after " << ticksWaited << " ticks from a window of "
                               << partial.channel1 << " (whole: " << partial.whole << ")";
    EXPECT_FALSE(partial.whole);
    EXPECT_TRUE(latched);
}


// Back before the first location leaves the location list empty: a Cancel
// there, by the button, the close box or the web page's cancel code, takes
// no method, as a Cancel on the method page does: a store without one still
// asks for corrections at the next start, and a store that holds one keeps it.
TEST_F(CorrectionControl, ACancelOnAnEmptyLocationListTakesNoMethodByAnyWay) {
    StartTwoInputs();
    window->show();
    const struct {
        const char* way;
        std::function<void(TKorrWizard*)> cancel;
    } ways[] = {
        {"Cancel", [](TKorrWizard* w) { ClickWizardButton(w->LeftButton()); }},
        {"close box", [](TKorrWizard* w) { w->close(); }},
        {"remote cancel", [](TKorrWizard* w) { platform::PostMessage(w->Handle(), WM_MAIN_NOTIFY, 305, 0); }},
    };
    for (const int32_t held : {kKorrNone, kKorrNoCorrection}) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(way.way) + ", the store holding method " + std::to_string(held));
            defaultDaten.load()->SetKorrArt(held);
            bool listShown = false;
            WhenShown<TKorrWizard>([&](TKorrWizard* w) {
                ASSERT_NO_FATAL_FAILURE(ChooseTwoMicsAndNameStageLeft(w));
                ClickWizardButton(w->LeftButton());  // Back
                ASSERT_EQ(30, w->Core().Step());
                ASSERT_EQ(0, window->LocationStore()->GetLocCount());
                listShown = true;
                way.cancel(w);
            });
            const ModalDeadline<TKorrWizard> deadline;
            ASSERT_NO_FATAL_FAILURE(ClickMenuItem(window->findChild<QAction*>(QStringLiteral("aGetKorr"))));
            ASSERT_TRUE(IdleUntil([this] { return window->CorrectionWizard() == nullptr; }));
            ASSERT_FALSE(deadline.Passed());
            ASSERT_TRUE(listShown);
            EXPECT_EQ(held, defaultDaten.load()->GetKorrArt()) << "a method never measured is not taken";
        }
    }
}

// "Do not use correction values" is one decision: the A, C and Z times it
// hands back are one time, even on a clock that moves on between readings,
// and the report shows one location for it.
TEST_F(CorrectionControl, NoCorrectionValuesTakeOneTimeForAllWeightings) {
    StartTwoInputs();
    window->show();
    std::atomic<int64_t> readings{0};
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        ASSERT_NO_FATAL_FAILURE(ChooseNoCorrectionAt(w, QStringLiteral("Mixing desk position")));
        // From here every reading of the clock is a millisecond later than the last.
        SetClockSourceForTests([&readings] {
            return QDateTime::currentMSecsSinceEpoch() / 86400000.0 + 25569.0 + (++readings) / 86400000.0;
        });
        ClickWizardButton(w->RightButton());  // OK
    });
    ASSERT_NO_FATAL_FAILURE(ClickMenuItem(window->findChild<QAction*>(QStringLiteral("aGetKorr"))));
    SetClockSourceForTests(nullptr);
    ASSERT_GT(readings.load(), 0);
    const TDaten& store = *defaultDaten.load();
    EXPECT_EQ(kKorrNoCorrection, store.GetKorrArt());
    for (int32_t id : {2, 4, 8}) EXPECT_EQ(store.GetKorrTime(1), store.GetKorrTime(id)) << id;
    EXPECT_EQ(1, store.GetFilterStatus().timeCount);
}

// The correction run on a source of a PulseAudio server of the test's own,
// which the test unloads while the first location is measured.
class CorrectionOnAGoingSource : public test_support::OnAGoingSource<CorrectionControl, 1000> {};

// What the input gave before it went makes no location: the page says why,
// in the user's language, and offers to measure the location again.
TEST_F(CorrectionOnAGoingSource, ALocationMeasuredFromAnInputThatWentGivesNoValues) {
    ASSERT_NO_FATAL_FAILURE(StartCalibratedOnTheSource());
    language.store(kLangGerman);
    int32_t stepAfter = -1;
    QString header, caption;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        const auto close = qScopeGuard([w] {
            if (w->Core().Result() == KorrResult::Open) ClickWizardButton(w->LeftButton());  // Cancel
        });
        ASSERT_NO_FATAL_FAILURE(ChooseOneMicAndNameStageLeft(w));
        Next(w);
        ASSERT_EQ(5, w->Core().Step());
        // On a loaded machine the test's server may fall behind before the
        // tone starts the sampling: the page then says the input was lost,
        // and the user measures the location again, as it offers.
        for (int again = 0;; ++again) {
            ASSERT_TRUE(ProcessUntil([w] { return !w->Core().firstStartSampling || w->Core().Step() != 5; }))
                << "step " << w->Core().Step();
            if (w->Core().Step() == 5) break;
            ASSERT_LT(again, 3) << "the source's tone never started the sampling: step " << w->Core().Step();
            ASSERT_TRUE(ProcessUntil([w] { return w->Core().Step() == 9 && w->MiddleButton()->isVisible(); }))
                << "step " << w->Core().Step();
            ClickWizardButton(w->MiddleButton());  // measure again
            ASSERT_EQ(4, w->Core().Step());
            Next(w);
            ASSERT_EQ(5, w->Core().Step());
        }
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().messCount >= 20; }));
        ASSERT_TRUE(source.Unload());
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().Step() != 5; }, 60000));
        stepAfter = w->Core().Step();
        header = w->Core().WarnHeader();
        EXPECT_TRUE(ProcessUntil([w] { return w->MiddleButton()->isVisible(); })) << "step " << stepAfter;
        caption = w->Core().MiddleCaption();
        EXPECT_TRUE(w->grab().save(ScreenshotPath(QStringLiteral("correction_wizard_input_lost.png"))));
    });
    ASSERT_NO_FATAL_FAILURE(ClickMenuItem(window->findChild<QAction*>(QStringLiteral("aGetKorr"))));
    language.store(kLangEnglish);
    EXPECT_EQ(9, stepAfter) << "no \"Completed\" and Next";
    EXPECT_EQ(GetLangTextFor(1633, kLangGerman), header);
    EXPECT_EQ(GetLangTextFor(938, kLangGerman), caption) << "the location is offered to be measured again";
    EXPECT_EQ(0, window->LocationStore()->GetLocCount());
}

// The source comes back while the page says the input was lost: Repeat
// opens it again, and the location's measurement samples it.
TEST_F(CorrectionOnAGoingSource, ASourceLoadedAgainIsMeasuredAfterRepeat) {
    ASSERT_NO_FATAL_FAILURE(StartCalibratedOnTheSource());
    bool lost = false, samplesAgain = false;
    int32_t stepAfterRepeat = -1;
    InputVerdict input = InputVerdict::Stopped;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        const auto close = qScopeGuard([w] {
            if (w->Core().Result() == KorrResult::Open) ClickWizardButton(w->LeftButton());  // Cancel
        });
        ASSERT_NO_FATAL_FAILURE(ChooseOneMicAndNameStageLeft(w));
        Next(w);
        ASSERT_TRUE(ProcessUntil([w] { return w->Core().messCount >= 20 || w->Core().Step() != 5; }))
            << "step " << w->Core().Step();
        // On a loaded machine the test's server may fall behind before the
        // source goes: the location then ends on the same page already.
        ASSERT_TRUE(w->Core().Step() == 5 || w->Core().Step() == 9) << "step " << w->Core().Step();
        ASSERT_TRUE(source.Unload());
        lost = ProcessUntil([w] { return w->Core().Step() == 9 && w->MiddleButton()->isVisible(); }, 60000);
        ASSERT_TRUE(lost) << "step " << w->Core().Step();
        ASSERT_TRUE(source.Load());
        ClickWizardButton(w->MiddleButton());  // Repeat
        ASSERT_EQ(4, w->Core().Step());
        Next(w);
        // How far the sampling then gets depends on how well the test's
        // server keeps time on a loaded machine: that it starts is the point.
        // A server that falls behind again still shows the input open: only
        // an input nothing opened again is judged stopped.
        const auto sampling = [w] { return !w->Core().firstStartSampling && w->Core().messCount >= 20; };
        const auto openAgain = [w] { return IsInputRunning() && w->Core().InputJudgement() != InputVerdict::Stopped; };
        samplesAgain = ProcessUntil([&] { return sampling() || w->Core().Step() != 5; }, 60000) &&
                       (sampling() || openAgain());
        stepAfterRepeat = w->Core().Step();
        input = w->Core().InputJudgement();
    });
    ASSERT_NO_FATAL_FAILURE(ClickMenuItem(window->findChild<QAction*>(QStringLiteral("aGetKorr"))));
    ASSERT_TRUE(lost);
    EXPECT_TRUE(samplesAgain) << "step " << stepAfterRepeat << ", input " << static_cast<int>(input);
}

// The wizard plays its own test signal on the sink. The source goes while a
// location is measured and comes back: after Repeat the level page sounds
// the signal again, as it did before, and the location is measured with it.
TEST_F(CorrectionOnAGoingSource, TheOwnTestSignalSoundsAgainAfterRepeat) {
    WriteSettings([](platform::Registry& reg) {
        test_support::GoingSource::ChooseIt(reg);
        reg.WriteString("wasOut", "pulse:sink:veltaro_sink");
    });
    StartProgram();
    window->show();
    ASSERT_TRUE(ProcessUntil([] { return IsInputRunning(); }));
    ASSERT_EQ(window->Fields().IOMode.load(), 2);
    CalibrateTheRunningWasapiInput(test_support::kOffsetFor94);
    bool playsAtStart = false, soundsBefore = false, lost = false, playsAfterRepeat = false, soundsAgain = false;
    WhenShown<TKorrWizard>([&](TKorrWizard* w) {
        const auto close = qScopeGuard([w] {
            if (w->Core().Result() == KorrResult::Open) ClickWizardButton(w->LeftButton());  // Cancel
        });
        playsAtStart = IsOutputRunning();
        ASSERT_TRUE(playsAtStart);
        ASSERT_NO_FATAL_FAILURE(ChooseOneMicAndNameStageLeft(w));
        Next(w);
        ASSERT_EQ(11, w->Core().Step()) << "the level page of the own signal";
        soundsBefore = ProcessUntil([] { return testSignalOn.load(); });
        ASSERT_TRUE(soundsBefore);
        Next(w);
        ASSERT_EQ(5, w->Core().Step());
        ASSERT_TRUE(ProcessUntil([w] { return !w->Core().firstStartSampling || w->Core().Step() != 5; }))
            << "step " << w->Core().Step();
        ASSERT_TRUE(source.Unload());
        lost = ProcessUntil([w] { return w->Core().Step() == 9 && w->MiddleButton()->isVisible(); }, 60000);
        ASSERT_TRUE(lost) << "step " << w->Core().Step();
        ASSERT_TRUE(source.Load());
        ClickWizardButton(w->MiddleButton());  // Repeat
        ASSERT_EQ(4, w->Core().Step());
        playsAfterRepeat = IsOutputRunning();
        Next(w);
        ASSERT_EQ(11, w->Core().Step());
        soundsAgain = ProcessUntil([] { return testSignalOn.load(); });
    });
    ASSERT_NO_FATAL_FAILURE(ClickMenuItem(window->findChild<QAction*>(QStringLiteral("aGetKorr"))));
    ASSERT_TRUE(playsAtStart);
    ASSERT_TRUE(soundsBefore);
    ASSERT_TRUE(lost);
    EXPECT_TRUE(playsAfterRepeat);
    EXPECT_TRUE(soundsAgain) << "the level page after Repeat is silent";
}

}  // namespace
