// In each phase of a run that the real program can be brought to, every
// door of the main window is found and tried without a list of doors: a
// click, a right click and a double click on a grid over the whole window
// (menu bar shown and hidden), every item of every menu such a click opens,
// every key on the keyboard with each modifier, every command word the web
// server reads (over HTTP on loopback) and every kind of MIDI message (through
// the in-process loopback device). What each did is recorded - a window or a
// question opened, the phase changed, a stored value or the waiting run's
// display changed - classified into the kinds of action of the phase table,
// and checked against it. Each case prints the table of what it found.
//
// Input reaches the window as the window system brings it, so that a modal
// window holds it back as it would a user's. The phases that stand while a
// question is asked (the stop question, the hints question at Done) are held
// by the test's message service, which answers at once: a modal window of
// the test stands for the question on the screen meanwhile. Every window a
// door opens is closed as its close icon would (a dialog's Cancel), every
// question is answered with its close icon.
#include <QAction>
#include <QDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QWindow>

#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include "calibration/calibration_wizard.h"
#include "calibration/pre_start_dialogs.h"
#include "main/display_areas.h"
#include "main/info_panels.h"
#include "main/program_settings.h"
#include "main/run_phase.h"
#include "measurement_run_fixture.h"
#include "platform/midi_loopback.h"
#include "remote/ip_handling.h"
#include "store/restore_backup_dialog.h"
#include "support/calibration_runs.h"
#include "support/program_sources.h"
#include "support/web_client.h"
#include "support/when_shown.h"
#include "support/window_sweep.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/web_services.h"
#include "ui_kit/text_table.h"

// Input as the window system brings it: Qt routes it to the widget under the
// point or with the focus, tries the shortcuts, and holds it back from a
// window that a modal one blocks, as a user's click or key would be.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text, bool autorep, ushort count);
QT_END_NAMESPACE

namespace run_phase_sweep {

using namespace test_support;

// Under a sanitizer every event costs many times as much: a coarser grid.
// Which door acts where is swept at the fine grid in the plain build; the
// sanitizers watch the same kinds of door run, at fewer points.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define VELTARO_SWEEP_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define VELTARO_SWEEP_UNDER_SANITIZER 1
#endif
#endif
#if defined(VELTARO_SWEEP_UNDER_SANITIZER)
constexpr int kGrid = 24;
#else
constexpr int kGrid = 12;
#endif

// The question the program asks now, as its message service sees it (the
// service answers at once, so the question stands only while the sweep runs
// inside it).
QString questionUp;

const QString kStopQuestion = QStringLiteral("Sure to stop the Measurement?");

bool Asks(const QString& header) { return questionUp == header; }

// The window's own phase. The two questions are the exception: the test's
// message service answers them at once, so while the sweep stands inside
// one, a modal window of the test holds its place and the service tells
// which question it is.
RunPhase PhaseOf(TVTProMaster& w) {
    if (questionUp == kStopQuestion) return RunPhase::StopQuestion;
    if (Asks(GetLangText(71))) return RunPhase::Finishing;
    return w.Phase();
}

// --- What a door did ---

// The waiting run as the window shows it.
struct ShownRun {
    int32_t values = 0;
    double start = 0;
    int32_t messages = 0;
    TInfoPanels::Maxima maxima;
    QString fileName;
    QString labels;

    QStringList ChangedFrom(const ShownRun& before) const {
        QStringList what;
        if (values != before.values || start != before.start) what << QStringLiteral("curves");
        if (maxima.leq != before.maxima.leq || maxima.leqK != before.maxima.leqK || maxima.peak != before.maxima.peak)
            what << QStringLiteral("maxima");
        if (messages != before.messages) what << QStringLiteral("state dots");
        if (fileName != before.fileName) what << QStringLiteral("file name '%1'").arg(fileName);
        if (labels != before.labels) what << QStringLiteral("labels '%1' -> '%2'").arg(before.labels, labels);
        return what;
    }
};

using Hive = std::map<QString, QByteArray>;

// Every value of the settings hive, by key and name.
void ReadHive(Registry& reg, const QString& path, Hive& values) {
    if (!reg.OpenKeyReadOnly(path)) return;
    for (const QString& name : reg.GetValueNames()) {
        QByteArray v;
        switch (reg.GetDataType(name)) {
        case platform::RegistryValueType::Integer: v = QByteArray::number(reg.ReadInteger(name).value_or(0)); break;
        case platform::RegistryValueType::String: v = reg.ReadString(name).value_or(QString()).toUtf8(); break;
        case platform::RegistryValueType::Float: v = QByteArray::number(reg.ReadFloat(name).value_or(0), 'g', 17); break;
        case platform::RegistryValueType::Boolean: v = reg.ReadBool(name).value_or(false) ? "1" : "0"; break;
        case platform::RegistryValueType::DateTime:
            v = QByteArray::number(reg.ReadDateTime(name).value_or(0), 'g', 17);
            break;
        default: v = reg.ReadBinaryData(name).value_or(QByteArray()); break;
        }
        values[path + QLatin1Char('\\') + name] = v;
    }
    const QStringList keys = reg.GetKeyNames();
    for (const QString& key : keys) ReadHive(reg, path + QLatin1Char('\\') + key, values);
}

Hive HiveNow() {
    Hive values;
    Registry reg;
    ReadHive(reg, QStringLiteral("Software"), values);
    return values;
}

// The markers a run keeps of itself: they follow the phase, which is
// classified on its own.
bool IsRunMarker(const QString& path) {
    const QString name = path.section(QLatin1Char('\\'), -1);
    return name == QLatin1String("Messung") || name == QLatin1String("Laeuft") || path.contains(QLatin1String("Backup"), Qt::CaseInsensitive);
}

struct Effect {
    RunPhase before = RunPhase::Idle;
    RunPhase after = RunPhase::Idle;
    bool closed = false;
    QStringList windows;    // opened, by their key
    QStringList questions;  // asked, by their header and text
    QStringList stored;     // stored values changed
    QStringList shown;      // the waiting run's display changed
    QStringList view;       // how the window shows things (menu bar, language, the graph's look)
    QStringList menus;      // opened, by their key
    QStringList unknown;    // windows of a class the sweep does not know
    std::set<RunAction> actions;

    bool Silent() const {
        return !closed && after == before && windows.isEmpty() && questions.isEmpty() && stored.isEmpty() &&
               shown.isEmpty() && view.isEmpty() && menus.isEmpty();
    }
    QString Summary() const {
        QStringList parts;
        if (closed) parts << QStringLiteral("closed the program");
        else if (after != before) parts << QStringLiteral("phase -> %1").arg(QLatin1String(RunPhaseName(after)));
        for (const QString& w : windows) parts << QStringLiteral("opened %1").arg(w);
        for (const QString& q : questions) parts << QStringLiteral("asked '%1'").arg(q);
        if (!stored.isEmpty()) parts << QStringLiteral("stored: %1").arg(stored.join(QStringLiteral(", ")));
        if (!shown.isEmpty()) parts << QStringLiteral("shown: %1").arg(shown.join(QStringLiteral(", ")));
        if (!view.isEmpty()) parts << QStringLiteral("view: %1").arg(view.join(QStringLiteral(", ")));
        // The menus on the way to an item are named only where they are all it did.
        if (parts.isEmpty())
            for (const QString& m : menus) parts << QStringLiteral("opened %1").arg(m);
        return parts.join(QStringLiteral("; "));
    }
    QString Actions() const {
        QStringList names;
        for (RunAction a : actions) names << QLatin1String(RunActionName(a));
        return names.isEmpty() ? QStringLiteral("-") : names.join(QStringLiteral(", "));
    }
};

// --- Classification into the kinds of action of the phase table ---

std::optional<RunAction> ActionOfPhaseChange(RunPhase from, RunPhase to) {
    if (to == from) return std::nullopt;
    switch (to) {
    case RunPhase::StartDialog:
    case RunPhase::Measuring: return from == RunPhase::StopQuestion ? std::nullopt : std::optional(RunAction::Start);
    case RunPhase::StopQuestion:
    case RunPhase::EndDialog: return RunAction::Stop;
    case RunPhase::Finishing: return RunAction::Finish;
    case RunPhase::Idle:
        if (from == RunPhase::EndDialog || from == RunPhase::Finishing) return RunAction::Finish;
        if (from == RunPhase::Measuring) return RunAction::Stop;
        return std::nullopt;  // a start dialog, wizard or offer that closed
    case RunPhase::Wizard: return RunAction::Calibrate;
    case RunPhase::RestoreOffer: return RunAction::EditNextRun;
    }
    return std::nullopt;
}

// The windows the program opens, by the class that makes them, and what
// opening each is the first step of; a window that only shows, reports or
// chooses how the window shows things is no action. A window of a class not
// listed here fails the sweep until it is named.
struct WindowKind {
    const char* classPart;
    std::optional<RunAction> action;
};
const WindowKind kWindowKinds[] = {
    {"TiKal", RunAction::Start},
    {"TiLevel", RunAction::Start},
    {"TKalibrierung", RunAction::Calibrate},
    {"TKorrektur", RunAction::Calibrate},
    {"TEditKorr", RunAction::Calibrate},
    {"TCalLogEdit", RunAction::Calibrate},
    {"TRestoreBackup", RunAction::EditNextRun},
    {"TvtpOptionen", RunAction::ChangeSettings},
    {"TSelectMV", RunAction::ChangeSettings},  // the regulation and its limits
    {"TGrundeinstellung", RunAction::ChangeSettings},
    {"TIOSelect", RunAction::ChangeSettings},
    {"TMidiSetup", RunAction::ChangeSettings},
    {"TOptionenMessung", RunAction::ChangeSettings},  // the measurement's definition (the preset)
    {"TMessProtokollEingabe", RunAction::EditNextRun},
    {"TKorrWizard", RunAction::Calibrate},
    {"QMenu", std::nullopt},
    {"QColorDialog", std::nullopt},  // a trace's colour
    {"TinfoWindow", std::nullopt},   // a value's or an event's information
    {"TProtokoll", std::nullopt},    // a report shown
    {"TfPrint", std::nullopt},       // printing a report
};

// Settings that choose only how the window shows things, though the window
// writes them with the settings.
const char* const kViewSettings[] = {"Zeitanzeige", "BoldLabel"};

std::optional<std::optional<RunAction>> KindOfWindow(const QString& key) {
    for (const WindowKind& kind : kWindowKinds)
        if (key.startsWith(QLatin1String(kind.classPart))) return kind.action;
    return std::nullopt;
}

// A question is the first step of what its yes does.
std::optional<RunAction> ActionOfQuestion(const platform::MessageRequest& q) {
    if (q.text == kStopQuestion) return RunAction::Stop;
    if (q.textId == 80) return RunAction::Leave;           // "Exit the program?"
    if (q.header == GetLangText(71)) return RunAction::Finish;  // the hints still open at Done
    if (q.headerId == 852) return RunAction::ChangeSettings;   // reset every setting
    if (q.textId == 266) return RunAction::Calibrate;         // clear the corrections
    return std::nullopt;
}

// --- Faults of the program that the sweep finds today ---
//
// Each is a door that acts where the phase table forbids it. Delete an entry
// once the program keeps that door closed: the sweep then holds it so.
struct KnownFault {
    RunPhase phase;
    const char* door;  // a part of the door's name
    const char* what;  // a part of what it did
};
// None today: every door the sweep found acting where it must not is closed.
const std::vector<KnownFault> kKnownProgramFaults;

// The entry that names the door's fault, or none.
const KnownFault* KnownFaultOf(RunPhase phase, const QString& door, const QString& what) {
    for (const KnownFault& f : kKnownProgramFaults)
        if (f.phase == phase && door.contains(QLatin1String(f.door)) && what.contains(QLatin1String(f.what))) return &f;
    return nullptr;
}

// --- The sweep ---

struct CaseParam {
    RunPhase phase;
    bool menuBar;
};

void PrintTo(const CaseParam& p, std::ostream* os) {
    *os << RunPhaseName(p.phase) << (p.menuBar ? ", menu bar shown" : ", menu bar hidden");
}

class RunPhaseSweep : public MeasurementRunConcurrent, public ::testing::WithParamInterface<CaseParam> {
protected:
    // The message service that knows which question stands while it runs
    // the sweep inside it.
    struct Questions : platform::ScriptedDialogs {
        std::function<void(const platform::MessageRequest&)> whileAsked;
        int ShowMessage(const platform::MessageRequest& request) override {
            if (whileAsked) {
                const auto hook = std::exchange(whileAsked, {});
                const QString before = std::exchange(questionUp, request.header.isEmpty() ? request.text : request.header);
                if (request.text == kStopQuestion) questionUp = kStopQuestion;
                hook(request);
                questionUp = before;
                whileAsked = hook;
            }
            return ScriptedDialogs::ShowMessage(request);
        }
    };

    // The reports' fakes, with a hints editor that holds a change, so that
    // Done asks whether to take it.
    struct ChangedHints : FakeReports {
        std::unique_ptr<THinweise> NewHintsEditor(QWidget* owner) override {
            auto editor = FakeReports::NewHintsEditor(owner);
            lastHints = static_cast<FakeHints*>(editor.get());
            return editor;
        }
        FakeHints* lastHints = nullptr;
    };

    void SetUp() override {
        MeasurementRunConcurrent::SetUp();
        RegisterReportServices(&changedHints);
        RegisterReportNaming(&changedHints);
        RegisterCalibrationServices(nullptr);  // the window's own
        platform::SetUserDialogs(&questions);
        platform::UseMidiSystem(&midi);
    }
    void TearDown() override {
        for (QPointer<QTimer>* watch : {&startWatch_, &levelWatch_})
            if (*watch) delete watch->data();
        if (window && window->EndDialogOpen()) PostMainNotify(kNotifyEndDialogDone, 0);
        QCoreApplication::processEvents();
        MeasurementRunConcurrent::TearDown();
        platform::UseMidiSystem(nullptr);
        questionUp.clear();
    }

    // --- Bringing the program to a phase ---

    void PrepareHive() {
        const std::vector<TnetInfo> entries = TIpHandling().Entries();
        uint32_t mask = 0;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].ipV4 == QLatin1String("127.0.0.1")) mask = 1u << (i % 32);
        webPort_ = FreeLoopbackPort();
        WriteSettings([this, mask](Registry& reg) {
            reg.WriteInteger("UseIps", static_cast<int32_t>(mask));
            reg.WriteInteger("IpPort", webPort_);
            reg.WriteString("MidiInDevice", kDesk);
            reg.WriteString("MidiOutDevice", kDesk);
            reg.WriteBool("UseMidi", true);
        });
        platform::SetKnownFolderOverride(KnownFolder::ProgramFolder, QStringLiteral(VELTARO_BINARY_DIR));
    }

    void StartIdle() {
        PrepareHive();
        StartProgram();
        window->resize(900, 660);
        window->show();
        if (window->MenuBarShown() != GetParam().menuBar) window->ToggleMenuBar();
        TVTPreset preset = Preset();
        preset.endDirect = false;
        preset.offCheck = false;
        UsePreset(preset);
        ASSERT_TRUE(HearsTheTone());
        Calibrate(kOffsetFor94);
        window->ApplyCalibration();
        window->CheckCalStatus();
        ASSERT_EQ(window->StatusID(), 1);
        // What the test set in memory is stored too, so that a door that
        // stores the settings unchanged is not taken for one that changes them.
        ASSERT_TRUE(window->SaveEverySetting());
    }

    void AnswerStartDialogs() {
        startWatch_ = WhenShown<TiKal>([this](TiKal* dialog) {
            levelWatch_ = WhenShown<TiLevel>([](TiLevel* warning) { ClickWizardButton(warning->pbTrotzdem()); });
            ClickWizardButton(dialog->pbDoIt()->isVisible() ? dialog->pbDoIt() : dialog->pbCancel());
        });
    }
    void StartMeasuring() {
        AnswerStartDialogs();
        window->aFreeStartExecute();
        ASSERT_TRUE(window->GetMessungLaeuft());
        ASSERT_TRUE(StoredAtLeast(messDaten.load()->GetWerteAnzahl() + 2));
    }

    // Brings the running program back to a stable phase after a door left it.
    void Restore(RunPhase phase) {
        for (int step = 0; step < 6; ++step) {
            if (!window->isVisible()) {
                window.reset();
                ASSERT_NO_FATAL_FAILURE(StartIdle());
            }
            const RunPhase now = PhaseOf(*window);
            if (now == phase) return;
            if (now == RunPhase::Measuring) {
                if (phase == RunPhase::EndDialog) {
                    ASSERT_TRUE(StoredAtLeast(2));
                }
                window->StopMessung(3);
            } else if (now == RunPhase::EndDialog) {
                PostMainNotify(kNotifyEndDialogDone, 0);
                ProcessUntil([this] { return !window->EndDialogOpen(); });
            } else if (now == RunPhase::Idle) {
                ASSERT_NO_FATAL_FAILURE(StartMeasuring());
            }
            QCoreApplication::processEvents();
            if (window->MenuBarShown() != GetParam().menuBar) window->ToggleMenuBar();
        }
        FAIL() << "could not bring the program back to " << RunPhaseName(phase);
    }

    // --- Trying a door ---


    ShownRun ShownNow() const {
        ShownRun s;
        if (TDaten* d = window->Fields().AnzeigeDaten.load()) {
            s.values = d->GetWerteAnzahl();
            s.start = d->GetStartTime();
            s.messages = d->GetSmsCount();
        }
        s.maxima = window->InfoPanels()->ShownMaxima();
        s.fileName = window->StatusSlot(2);
        QStringList labels;
        for (const QString& l : window->DisplayAreas()->Caches().aFeldLabel) labels << l;
        // A level's caption counts the seconds it holds so far, and a block's
        // how far it has come, as time passes.
        static const QRegularExpression progress(QStringLiteral(" ?\\(\\d+ [^)]*\\)|, Current: \\d+%"));
        s.labels = labels.join(QLatin1Char('|')).replace(progress, QString());
        return s;
    }
    // Every setting the window holds, as it holds it now (a setting changed
    // in memory shows before it is written).
    using SettingValues = std::map<QString, QVariant>;
    SettingValues SettingsNow() {
        if (boundTo_ != window.get()) {
            bindings_ = SettingsTable(window->Settings(), window->Fields(),
                                      SettingsContext{window->Fields().userPfad, QRect(0, 0, 1920, 1080)});
            boundTo_ = window.get();
        }
        SettingValues values;
        for (const SettingBinding& b : bindings_) values[b.name] = b.get();
        return values;
    }
    // A value the window writes only as it closes is how it shows things;
    // one it writes after a settings dialog is a setting.
    bool IsViewState(const QString& name) const {
        // Where a window opens next time.
        if (name.endsWith(QLatin1String("PosX")) || name.endsWith(QLatin1String("PosY"))) return true;
        for (const char* view : kViewSettings)
            if (name == QLatin1String(view)) return true;
        for (const SettingBinding& b : bindings_)
            if (b.name == name) return b.writer == SettingWriter::AtExit;
        return false;
    }
    bool IsInSettingsTable(const QString& name) const {
        for (const SettingBinding& b : bindings_)
            if (b.name == name) return true;
        return false;
    }
    // The hive as stored: read again only when its file changed.
    const Hive& StoredHive() {
        QFile file(Registry::UserHiveFile());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (bytes != hiveBytes_) {
            hiveBytes_ = bytes;
            hive_ = HiveNow();
        }
        return hive_;
    }

    QString RunFileStamp() const {
        const QFileInfo file(Target());
        return file.exists() ? QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch())
                             : QString();
    }

    // Makes the door, closing every window it opens (a menu that opens has
    // the next of `choose` chosen in it, as the keyboard would), and tells
    // what it did.
    Effect Try(const std::function<void()>& door, std::vector<int> choose = {}) {
        Effect e;
        e.before = PhaseOf(*window);
        const QList<QPointer<QWidget>> before = test_support::ShownWindows();
        const Hive hiveBefore = StoredHive();
        const SettingValues settingsBefore = SettingsNow();
        const QString fileBefore = RunFileStamp();
        const ShownRun shownBefore = ShownNow();
        const size_t asked = questions.messages().size();
        const bool menuBarBefore = window->MenuBarShown();
        const int32_t languageBefore = language.load();
        const QPointer<TVTProMaster> alive(window.get());

        std::set<QWidget*> handled;
        const auto look = [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (!test_support::IsWindowOfItsOwn(w) || before.contains(w) || handled.count(w) != 0) continue;
                handled.insert(w);
                const QString key = WindowKey(*w);
                auto* menu = qobject_cast<QMenu*>(w);
                (menu != nullptr ? e.menus : e.windows) << key;
                if (menu != nullptr) menusSeen_[key] = MenuItems(*menu);
                if (menu != nullptr && !choose.empty()) {
                    const int index = choose.front();
                    choose.erase(choose.begin());
                    // Chosen from an event of its own, so that what the item
                    // opens is seen by this poll.
                    QTimer::singleShot(0, menu, [menu, index] { ChooseItem(*menu, index); });
                    continue;
                }
                QTimer::singleShot(0, w, [w] { CloseWindow(w); });
            }
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, look);
        poll.start(2);
        door();
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            look();
        }
        poll.stop();
        for (int round = 0; round < 10; ++round) {
            bool any = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (test_support::IsWindowOfItsOwn(w) && !before.contains(w)) {
                    CloseWindow(w);
                    any = true;
                }
            QCoreApplication::processEvents();
            if (!any) break;
        }

        if (alive.isNull() || !window->isVisible()) {
            e.closed = true;
            e.after = e.before;
            e.actions.insert(RunAction::Leave);
        } else {
            e.after = PhaseOf(*window);
            if (auto a = ActionOfPhaseChange(e.before, e.after)) e.actions.insert(*a);
            if (window->MenuBarShown() != menuBarBefore) {
                e.view << QStringLiteral("menu bar");
                window->ToggleMenuBar();
            }
            if (language.load() != languageBefore) {
                e.view << QStringLiteral("language");
                PostMainNotify(kNotifyLanguage, languageBefore);
                ProcessUntil([&] { return language.load() == languageBefore; });
            }
            if (e.after == e.before && e.before == RunPhase::EndDialog) e.shown = ShownNow().ChangedFrom(shownBefore);
        }
        for (const QString& w : e.windows) {
            const auto kind = KindOfWindow(w);
            if (!kind) e.unknown << w;
            else if (*kind) e.actions.insert(**kind);
        }
        const std::vector<platform::MessageRequest> messages = questions.messages();
        for (size_t i = asked; i < messages.size(); ++i) {
            e.questions << (messages[i].header + QStringLiteral(": ") + messages[i].text).simplified().left(80);
            if (auto a = ActionOfQuestion(messages[i])) e.actions.insert(*a);
        }
        if (!e.closed) {
            for (const auto& [name, value] : SettingsNow())
                if (settingsBefore.at(name) != value) (IsViewState(name) ? e.view : e.stored) << name;
        }
        // What else is stored: the presets, the devices' own keys.
        const Hive& hiveAfter = StoredHive();
        const auto storedElsewhere = [this](const QString& path) {
            return !IsRunMarker(path) && !IsInSettingsTable(path.section(QLatin1Char('\\'), -1));
        };
        for (const auto& [name, value] : hiveAfter) {
            const auto old = hiveBefore.find(name);
            if ((old == hiveBefore.end() || old->second != value) && storedElsewhere(name))
                (IsViewState(name.section(QLatin1Char('\\'), -1)) ? e.view : e.stored) << name.section(QLatin1Char('\\'), -1);
        }
        for (const auto& [name, value] : hiveBefore)
            if (hiveAfter.count(name) == 0 && storedElsewhere(name))
                e.stored << name.section(QLatin1Char('\\'), -1) + QStringLiteral(" (gone)");
        if (!e.closed && RunFileStamp() != fileBefore) e.stored << QStringLiteral("the run's file");
        if (!e.stored.isEmpty() && e.after == e.before) e.actions.insert(RunAction::ChangeSettings);
        if (!e.shown.isEmpty()) e.actions.insert(RunAction::ChangeSettings);
        return e;
    }

    static void ChooseItem(QMenu& menu, int index) {
        if (index >= menu.actions().size()) return menu.hide();
        QAction* item = menu.actions()[index];
        menu.setActiveAction(item);
        QKeyEvent enter(QEvent::KeyPress, item->menu() != nullptr ? Qt::Key_Right : Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&menu, &enter);
    }
    static void CloseWindow(QWidget* window) {
        if (!window->isVisible()) return;
        if (auto* dialog = qobject_cast<QDialog*>(window)) static_cast<QDialog*>(dialog)->reject();
        else window->hide();
    }
    // The items of a menu that can be chosen now.
    using MenuItemList = std::vector<std::pair<int, QString>>;
    static MenuItemList MenuItems(QMenu& menu) {
        MenuItemList items;
        const QList<QAction*> actions = menu.actions();
        for (int i = 0; i < actions.size(); ++i)
            if (!actions[i]->isSeparator() && actions[i]->isVisible() && actions[i]->isEnabled())
                items.emplace_back(i, actions[i]->text().remove(QLatin1Char('&')));
        return items;
    }

    // --- The doors ---

    QWindow* Surface() const { return window->windowHandle(); }

    void Press(QPoint at, Qt::MouseButton button, bool twice) {
        const QPointF global = window->mapToGlobal(QPointF(at));
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            qt_handleMouseEvent(Surface(), at, global, button, button, QEvent::MouseButtonPress, Qt::NoModifier,
                                ++clock_);
            if (window == nullptr || Surface() == nullptr) return;
            qt_handleMouseEvent(Surface(), at, global, Qt::NoButton, button, QEvent::MouseButtonRelease,
                                Qt::NoModifier, ++clock_);
            if (window == nullptr || Surface() == nullptr) return;
        }
        // The next door's click is no second click of this one.
        clock_ += 10000;
    }
    void PressKey(int key, Qt::KeyboardModifiers modifiers) {
        qt_handleKeyEvent(Surface(), QEvent::KeyPress, key, modifiers, QString(), false, 1);
        if (window != nullptr && Surface() != nullptr)
            qt_handleKeyEvent(Surface(), QEvent::KeyRelease, key, modifiers, QString(), false, 1);
    }

    // What sits at a point of the window: the innermost widget with a name.
    QString AreaAt(QPoint at) const {
        QWidget* inner = window->childAt(at);
        for (QWidget* w = inner; w != nullptr && w != window.get(); w = w->parentWidget())
            if (!w->objectName().isEmpty()) return w->objectName();
        return inner != nullptr ? QString::fromLatin1(inner->metaObject()->className()) : QStringLiteral("window");
    }

    // A request to the web server by curl, with the session's cookie. The
    // window goes on handling its events meanwhile, as the server hands
    // what a request asks of it to the window's thread.
    void Fetch(QStringList args) {
        const QString jar = dir.filePath(QStringLiteral("jar"));
        args << QStringLiteral("-s") << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-c") << jar
             << QStringLiteral("-b") << jar << QStringLiteral("--max-time") << QStringLiteral("20");
        const int exitCode =
            RunToEnd(QStringLiteral("curl"), args, std::chrono::seconds(30), [] { QCoreApplication::processEvents(); })
                .first;
        EXPECT_EQ(exitCode, 0) << "curl " << args.join(QLatin1Char(' ')).toStdString();
    }

    // The command words the web server reads, as its command table spells them.
    static QStringList WebCommandWords() {
        const QString source = ReadText(QStringLiteral(VELTARO_SOURCE_DIR "/remote/web_commands.cpp"));
        QStringList words;
        static const QRegularExpression literal(QStringLiteral("\"([A-Z]{4,})(%1)?\""));
        for (auto m = literal.globalMatch(source); m.hasNext();) {
            const QString word = m.next().captured(1);
            if (!words.contains(word)) words << word;
        }
        return words;
    }

    // --- Recording ---

    struct Row {
        QString door;
        QString what;
        QString actions;
        bool allowed = true;
        bool known = false;
        int times = 0;
        QString example;
    };

    // Records a door's effect and checks it against the table; false when
    // the door left the phase (the caller brings it back where it can).
    bool Record(RunPhase phase, const QString& group, const QString& door, const Effect& e) {
        ++doorsTried_;
        if (e.Silent()) return true;
        for (const QString& w : e.unknown)
            ADD_FAILURE() << door.toStdString() << " opened " << w.toStdString()
                          << ", a window the sweep does not know: name what opening it is the first step of";
        bool allowed = true;
        for (RunAction a : e.actions) allowed = allowed && PhaseAllows(phase, a);
        // A door that is no action must leave the waiting run as it was.
        const QString what = e.Summary();
        const KnownFault* fault = allowed ? nullptr : KnownFaultOf(phase, door, what);
        const bool known = fault != nullptr;
        if (known) faultsMet_.insert(fault);
        const QString key = group + QLatin1Char('\n') + what;
        Row& row = rows_[key];
        const bool first = row.times++ == 0;
        if (first) row = Row{group, what, e.Actions(), allowed, known, 1, door};
        // Once for each row of the table: the table counts the doors.
        if (first && !allowed && !known)
            ADD_FAILURE() << RunPhaseName(phase) << ": " << door.toStdString() << " " << what.toStdString() << " ("
                          << e.Actions().toStdString() << ", which the phase forbids"
                          << (e.shown.isEmpty() ? "" : "; a door that finishes nothing changed the waiting run's display")
                          << ")";
        return !e.closed && e.after == phase;
    }

    void PrintTable(RunPhase phase) {
        std::printf("\n| %-26s | %-40s | %5s | %-30s | %-8s | %s\n", "phase", "door", "doors", "what it did",
                    "allowed?", "action");
        for (const auto& [key, row] : rows_) {
            std::printf("| %-26s | %-40s | %5d | %-30s | %-8s | %s   (e.g. %s)\n", RunPhaseName(phase),
                        qPrintable(row.door), row.times, qPrintable(row.what),
                        row.allowed ? "yes" : row.known ? "NO, known" : "NO", qPrintable(row.actions),
                        qPrintable(row.example));
        }
        for (const KnownFault& f : kKnownProgramFaults)
            if (f.phase == phase && faultsMet_.count(&f) == 0)
                std::printf("note: the known fault '%s' / '%s' was not met in this case (where it is met in none, its entry can go)\n", f.door, f.what);
        std::printf("| %-26s | %d doors tried, %d did something\n", RunPhaseName(phase), doorsTried_,
                    static_cast<int>(std::accumulate(rows_.begin(), rows_.end(), 0,
                                                     [](int n, const auto& r) { return n + r.second.times; })));
        std::fflush(stdout);
    }

    // Every door in turn; a stable phase is brought back after a door that
    // left it, a phase held by a modal window ends the sweep there.
    void SweepDoors(RunPhase phase, bool canRestore, bool keysAndPeers) {
        const auto tried = [&](const QString& group, const QString& door, const Effect& e) {
            if (trace_)
                std::fprintf(stderr, "door %lld ms: %s: %s\n", static_cast<long long>(clockOfTrace_.restart()),
                             qPrintable(door), qPrintable(e.Summary()));
            if (Record(phase, group, door, e)) return true;
            if (!canRestore) {
                ADD_FAILURE() << door.toStdString() << " left " << RunPhaseName(phase) << ": " << e.Summary().toStdString();
                return false;
            }
            Restore(phase);
            return !::testing::Test::HasFatalFailure();
        };
        // The captions are drawn once before the first door, so that the first
        // drawing is not taken for a door's effect.
        QCoreApplication::processEvents();
        window->repaint();
        QCoreApplication::processEvents();
        const int step = grid_;
        clockOfTrace_.start();
        for (const auto& [button, twice, name] :
             {std::tuple{Qt::LeftButton, false, "click"}, std::tuple{Qt::RightButton, false, "right click"},
              std::tuple{Qt::LeftButton, true, "double click"}}) {
            for (int y = step / 2; y < window->height(); y += step)
                for (int x = step / 2; x < window->width(); x += step) {
                    const QPoint at(x, y);
                    const QString group = QStringLiteral("%1 on %2").arg(QLatin1String(name), AreaAt(at));
                    const QString door = group + QStringLiteral(" at %1,%2").arg(x).arg(y);
                    const size_t menusBefore = menusSeen_.size();
                    const Effect e = Try([&] { Press(at, button, twice); });
                    if (!tried(group, door, e)) return;
                    // A menu seen first here has each of its items tried.
                    if (menusSeen_.size() != menusBefore)
                        if (!TryMenuItems(phase, group, door, [&, at, button, twice] { Press(at, button, twice); }, {},
                                          tried))
                            return;
                }
        }
        if (!keysAndPeers) return;
        for (Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
              Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)})
            for (int key : Keys()) {
                const QString door = QKeySequence(static_cast<int>(modifiers) | key).toString();
                const Effect e = Try([&] { PressKey(key, modifiers); });
                if (!tried(QStringLiteral("key %1").arg(door), door, e)) return;
            }
        if (webServices() != nullptr && webServices()->WebServerActive()) {
            const QString url = QStringLiteral("http://127.0.0.1:%1").arg(webPort_);
            Fetch({url + QStringLiteral("/")});  // the page, which gives the session its cookie
            const QStringList words = WebCommandWords();
            EXPECT_GE(words.size(), 10) << "the web server's command words were not found in its source";
            std::printf("web command words: %s\n", qPrintable(words.join(QLatin1Char(' '))));
            for (const QString& word : words)
                for (const QString& sent : {word, word + QStringLiteral("20"), word + QStringLiteral("_-5")}) {
                    const QString door = QStringLiteral("web POST /%1").arg(sent);
                    const Effect e = Try([&] { Fetch({QStringLiteral("-X"), QStringLiteral("POST"), url + QLatin1Char('/') + sent}); });
                    if (!tried(door, door, e)) return;
                }
        } else {
            ADD_FAILURE() << "the web display is not on";
        }
        EXPECT_GT(midi.OpenInputCount(), 0) << "the program listens to no MIDI input";
        const int channel = 0;  // the input's stored channel (1) as the status byte counts
        for (int status = 0x80; status <= 0xE0; status += 0x10)
            for (int ch : {channel, channel + 1}) {
                const QByteArray bytes = QByteArray::fromHex(QByteArray::number(status | ch, 16) + "3C7F");
                const QString door = QStringLiteral("MIDI %1").arg(QString::fromLatin1(bytes.toHex(' ')));
                const Effect e = Try([&] { midi.Feed(kDesk, bytes); });
                if (!tried(QStringLiteral("MIDI %1x").arg(status >> 4, 0, 16), door, e)) return;
            }
        for (const QByteArray& bytes : {QByteArray::fromHex("F07E7F0601F7"), QByteArray::fromHex("F8"),
                                        QByteArray::fromHex("FA"), QByteArray::fromHex("FC")}) {
            const QString door = QStringLiteral("MIDI %1").arg(QString::fromLatin1(bytes.toHex(' ')));
            const Effect e = Try([&] { midi.Feed(kDesk, bytes); });
            if (!tried(door, door, e)) return;
        }
    }

    // Opens the menu again through `open` and chooses each item; a submenu's
    // items in turn.
    template <typename Tried>
    bool TryMenuItems(RunPhase phase, const QString& group, const QString& door, const std::function<void()>& open,
                      std::vector<int> path, const Tried& tried) {
        // The menu the last door opened: the newest one seen.
        QString menuKey;
        for (const auto& [key, items] : menusSeen_)
            if (menusWalked_.count(key) == 0) menuKey = key;
        if (menuKey.isEmpty()) return true;
        menusWalked_.insert(menuKey);
        const MenuItemList items = menusSeen_[menuKey];  // seen again as each item is tried
        for (const auto& [index, text] : items) {
            std::vector<int> longer = path;
            longer.push_back(index);
            const size_t menusBefore = menusSeen_.size();
            const Effect e = Try(open, longer);
            const QString item = door + QStringLiteral(" > '%1'").arg(text);
            const QString itemGroup = group + QStringLiteral(" > '%1'").arg(text);
            if (!tried(itemGroup, item, e)) return false;
            if (menusSeen_.size() != menusBefore && longer.size() < 3)
                if (!TryMenuItems(phase, itemGroup, item, open, longer, tried)) return false;
        }
        return true;
    }

    static std::vector<int> Keys() {
        std::vector<int> keys;
        for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) keys.push_back(k);
        for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) keys.push_back(k);
        for (int k = Qt::Key_F1; k <= Qt::Key_F12; ++k) keys.push_back(k);
        for (int k : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backspace,
                      Qt::Key_Delete, Qt::Key_Insert, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown,
                      Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Plus, Qt::Key_Minus})
            keys.push_back(k);
        return keys;
    }

    // Runs the sweep in the phase of this case.
    void SweepPhase() {
        const CaseParam p = GetParam();
        const bool peers = p.menuBar;  // keys, web and MIDI once per phase
        ASSERT_NO_FATAL_FAILURE(StartIdle());
        const auto inside = [&] {
            ASSERT_EQ(PhaseOf(*window), p.phase);
            SweepDoors(p.phase, false, peers);
            PrintTable(p.phase);
            swept_ = true;
        };
        switch (p.phase) {
        case RunPhase::Idle:
        case RunPhase::Measuring:
        case RunPhase::EndDialog:
            ASSERT_NO_FATAL_FAILURE(Restore(p.phase));
            ASSERT_EQ(PhaseOf(*window), p.phase);
            SweepDoors(p.phase, true, peers);
            PrintTable(p.phase);
            swept_ = true;
            break;
        case RunPhase::StopQuestion: {
            ASSERT_NO_FATAL_FAILURE(Restore(RunPhase::Measuring));
            // The program's question is answered by the service; a modal
            // window of the test stands for it on the screen while it stands.
            questions.whileAsked = [&](const platform::MessageRequest& request) {
                if (request.text != kStopQuestion) return;
                QDialog standIn(window.get());
                standIn.setObjectName(QStringLiteral("StopQuestionStandIn"));
                standIn.setWindowModality(Qt::ApplicationModal);
                standIn.show();
                QCoreApplication::processEvents();
                inside();
                standIn.hide();
            };
            window->aStopMessungExecute();
            questions.whileAsked = {};
            break;
        }
        case RunPhase::StartDialog: {
            auto watch = WhenShown<TiKal>([&](TiKal* dialog) {
                inside();
                static_cast<QDialog*>(dialog)->reject();
            });
            window->aFreeStartExecute();
            if (watch) delete watch.data();
            break;
        }
        case RunPhase::Wizard: {
            auto watch = WhenShown<TKalibrierung>([&](TKalibrierung* wizard) {
                inside();
                static_cast<QDialog*>(wizard)->reject();
            });
            window->DoKalibrierung(true, false);
            if (watch) delete watch.data();
            break;
        }
        case RunPhase::RestoreOffer: {
            auto watch = WhenShown<TRestoreBackup>([&](TRestoreBackup* offer) {
                inside();
                static_cast<QDialog*>(offer)->reject();
            });
            window->AbgebrocheneMessungwiederherstellen1Click();
            if (watch) delete watch.data();
            break;
        }
        case RunPhase::Finishing: {
            ASSERT_NO_FATAL_FAILURE(Restore(RunPhase::EndDialog));
            window->ShowHintsEditor(0);
            ASSERT_NE(changedHints.lastHints, nullptr);
            changedHints.lastHints->changed = true;
            questions.whileAsked = [&](const platform::MessageRequest& request) {
                if (request.header != GetLangText(71)) return;
                QDialog standIn(window.get());
                standIn.setObjectName(QStringLiteral("HintsQuestionStandIn"));
                standIn.setWindowModality(Qt::ApplicationModal);
                standIn.show();
                QCoreApplication::processEvents();
                inside();
                standIn.hide();
            };
            PostMainNotify(kNotifyEndDialogDone, 0);
            ProcessUntil([this] { return swept_ || !window->isVisible(); });
            questions.whileAsked = {};
            break;
        }
        }
        EXPECT_TRUE(swept_) << "the phase was not reached";
    }

    static inline const QString kDesk = QStringLiteral("Desk");
    Questions questions;
    ChangedHints changedHints;
    platform::MidiLoopback midi{{kDesk}, {kDesk}};
    int webPort_ = 0;
    // Logical pixels between the points clicked; VELTARO_SWEEP_GRID sets another.
    int grid_ = qEnvironmentVariableIntValue("VELTARO_SWEEP_GRID") > 0 ? qEnvironmentVariableIntValue("VELTARO_SWEEP_GRID") : kGrid;
    int clock_ = 1000;
    bool swept_ = false;
    // VELTARO_SWEEP_TRACE=1 names each door and what it did as it is tried.
    const bool trace_ = qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE");
    QElapsedTimer clockOfTrace_;
    int doorsTried_ = 0;
    std::vector<SettingBinding> bindings_;
    const TVTProMaster* boundTo_ = nullptr;
    QByteArray hiveBytes_;
    Hive hive_;
    std::map<QString, MenuItemList> menusSeen_;
    std::set<QString> menusWalked_;
    std::map<QString, Row> rows_;
    std::set<const KnownFault*> faultsMet_;
    QPointer<QTimer> startWatch_;
    QPointer<QTimer> levelWatch_;
};

TEST_P(RunPhaseSweep, NoDoorActsWhereThePhaseForbidsIt) { SweepPhase(); }

std::string CaseName(const ::testing::TestParamInfo<CaseParam>& info) {
    static const char* const names[] = {"Idle",      "StartDialog", "Measuring", "StopQuestion",
                                        "EndDialog", "Finishing",   "Wizard",    "RestoreOffer"};
    return std::string(names[static_cast<int>(info.param.phase)]) +
           (info.param.menuBar ? "MenuBarShown" : "MenuBarHidden");
}

INSTANTIATE_TEST_SUITE_P(
    Phases, RunPhaseSweep,
    ::testing::Values(CaseParam{RunPhase::Idle, true}, CaseParam{RunPhase::Idle, false},
                      CaseParam{RunPhase::Measuring, true}, CaseParam{RunPhase::Measuring, false},
                      CaseParam{RunPhase::StopQuestion, true}, CaseParam{RunPhase::EndDialog, true},
                      CaseParam{RunPhase::EndDialog, false}, CaseParam{RunPhase::StartDialog, true},
                      CaseParam{RunPhase::Finishing, true}, CaseParam{RunPhase::Wizard, true},
                      CaseParam{RunPhase::RestoreOffer, true}),
    CaseName);

}  // namespace run_phase_sweep
