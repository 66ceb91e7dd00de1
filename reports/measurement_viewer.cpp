/*
 * Builds and drives the measurement viewer window: the constructor creates the views, the
 * navigation and the menus, then scales, captions and sizes the window. Menus and actions are
 * created with object names and later found again by those names. Captions come from text ids, and
 * every menu reruns PrepareMenus just before it opens. A load replaces the owned store and then
 * runs PrepareMeasurement, which rebuilds the values, the marks, the overview and the title. Each
 * dialog-running action holds a WaitScope, so that FreeWhenAnswered can put off deleting the
 * window. Closing is turned into a message posted to the owner set by Set_msg.
 */
#include "reports/measurement_viewer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>

#include <cmath>

#include "platform/printer_port.h"
#include "platform/user_dialogs.h"
#include "reports/level_graph.h"
#include "reports/print_options_dialog.h"
#include "reports/print_settings.h"
#include "reports/report_dialog_kit.h"
#include "reports/report_producer.h"
#include "reports/time_jump_dialog.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/print_failure_text.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/services/report_services.h"
#include "ui_kit/services/sftp_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Offered ceilings in dB. PrepareMenus checks the ceiling action at index k against kCeilings[k],
// so this order must match the order in which BuildMenus adds the actions.
constexpr int kCeilings[] = {160, 140, 120, 100, 80};
// Offered display ranges in dB, matched by index in the same way as kCeilings.
constexpr int kRanges[] = {40, 60, 80, 100};
// Text ids passed to GetLangText and TellFileWritten for the CSV and print titles, the "written"
// notices and the unreadable-file message.
constexpr int32_t kTextCsvExport = 288;
constexpr int32_t kTextPrintReport = 289;
constexpr int32_t kTextReportWritten = 1360;
constexpr int32_t kTextValuesWritten = 1374;
constexpr int32_t kTextFileNotOpened = 1662;

// Caption text ids of the menus and actions, by object name.
struct Caption {
    const char* name;
    int32_t id;
};
// SetCaptions finds each action by this name and calls setText on it, so every name here must
// match an action that BuildMenus creates.
constexpr Caption kCaptions[] = {
    {"DIN159055Laden1", 287}, {"aCSVEinzelwerte", 288}, {"aPrintProt", 289}, {"pmPPrintDirekt", 1214},
    {"mmPSFTP", 1251},        {"Fensterschlieen1", 290}, {"Informationen1", 292}, {"aEinzelwerte", 293},
    {"Grafik1", 294},         {"mbZeitSuchen", 683},
};
// Menu titles set by SetCaptions; each name must match a menu that BuildMenus creates with
// newMenu.
constexpr Caption kMenuCaptions[] = {{"Datei1", 228},         {"Anzeige1", 291}, {"Optionen1", 295},
                                     {"Obergrenze1", 250},    {"Anzeigebereich1", 249},
                                     {"Kurven1", 296},        {"Werte1", 297}};

// The action is owned by owner and named so that Action() can find it. A null menu leaves it
// outside every menu, as with aShowAll.
QAction* NewAction(QWidget* owner, QMenu* menu, const char* name, bool checkable = false) {
    auto* action = new QAction(owner);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(checkable);
    if (menu) menu->addAction(action);
    return action;
}

}  // namespace

// A dialog of its owner, not a window of its own: the window system then keeps
// it in front of the main window when that comes to the front. It keeps the
// buttons to minimise and maximise it.
TProtokoll::TProtokoll(QWidget* owner, double dpi)
    : QMainWindow(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                             Qt::WindowCloseButtonHint) {
    // Created empty so that SetCaptions, which asks the store for its curve labels, can run before
    // any load.
    pdaten = std::make_unique<TDaten>();
    lg = std::make_unique<TLeqGrafik>();
    lg->SetBlock(false);
    // Messages posted to self_ reach ListStartMessage. The handle is kept so the destructor can
    // unregister it.
    self_ = platform::RegisterWindow(
        [this](uint32_t msg, uintptr_t wParam, intptr_t lParam) { ListStartMessage(msg, wParam, lParam); });
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    // BuildViews must come first: SetCaptions and the event filters below use its widgets.
    // BuildMenus must come before SetCaptions, which finds the actions by name.
    BuildViews();
    BuildNavigation();
    BuildMenus();
    mySf = DialogScale(dpi, owner, this);
    lg->InitFontSettings(1.0);
    // Without a given dpi the scale factor is turned back into one, e.g. a factor of 1.25 gives
    // 1.25 × 96 = 120.
    ApplyScale(dpi > 0 ? dpi : mySf * 96);
    SetCaptions();
    // The base size of 979 × 690 is scaled, e.g. mySf 2 gives 1958 × 1380.
    resize(RoundI(979 * mySf), RoundI(690 * mySf));
    FollowScreenDensity(*this, [this](double newDpi) { ScaleToDensity(newDpi); });
    // Drives the repeat of a held navigation button, with one RepeatTick per timeout.
    tTasten = new QTimer(this);
    connect(tTasten, &QTimer::timeout, this, [this] { RepeatTick(); });
    // The curves panel stays hidden until ShowView selects the curves view.
    pUnten->hide();
    // Keys and mouse events of the central widget and of the report text go through eventFilter.
    central_->installEventFilter(this);
    MemoProt->installEventFilter(this);
}

TProtokoll::~TProtokoll() {
    // Posts still on their way find no window and are dropped.
    platform::UnregisterWindow(self_);
    // Code 3 tells the owner that the window is gone; closeEvent sends 2 instead. Nothing is
    // posted while cClose keeps its default of -1, that is, before Set_msg.
    if (mainReady.load() && cClose >= 0) platform::PostMessage(mWin, mClose, static_cast<uintptr_t>(cClose), 3);
}

// Sets the target of the close notices: window mh gets message mi with ci as wParam.
void TProtokoll::Set_msg(platform::WindowHandle mh, uint32_t mi, int32_t ci) {
    mWin = mh;
    mClose = mi;
    cClose = ci;
}

// Scopes nest; only the outermost one to end can free the viewer.
TProtokoll::WaitScope::WaitScope(TProtokoll& viewer) : viewer_(viewer) { ++viewer_.waiting_; }

// Freed only here, once the dialog's loop has returned: freed inside it, the
// viewer would take its dialog and the code waiting for it along.
TProtokoll::WaitScope::~WaitScope() {
    if (--viewer_.waiting_ == 0 && viewer_.freeWhenAnswered_) viewer_.deleteLater();
}

// Hides at once. When no dialog is waiting, deletion is queued now; otherwise the last WaitScope
// to end queues it.
void TProtokoll::FreeWhenAnswered() {
    hide();
    freeWhenAnswered_ = true;
    if (waiting_ == 0) deleteLater();
}

// Returns one child with this name. Names shared by several actions ("ceiling", "range", "trace",
// "column") are reached through their menu's actions() instead.
QAction* TProtokoll::Action(const char* name) const { return findChild<QAction*>(QLatin1String(name)); }

QMenu* TProtokoll::Menu(const char* name) const { return findChild<QMenu*>(QLatin1String(name)); }

// Without main window services this counts as not running.
bool TProtokoll::Running() const {
    MainWindowServices* main = mainWindowServices();
    return main != nullptr && main->GetMessungLaeuft();
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

void TProtokoll::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Every menu reruns PrepareMenus when it is about to show, so its enabled and checked states
    // follow the current store. A non-empty menus_ also tells changeEvent that the menus exist.
    const auto newMenu = [this](QWidget* parent, const char* name) {
        auto* menu = new QMenu(parent);
        menu->setObjectName(QLatin1String(name));
        connect(menu, &QMenu::aboutToShow, this, [this] { PrepareMenus(); });
        menus_.push_back(menu);
        return menu;
    };
    QMenu* file = newMenu(this, "Datei1");
    bar->addMenu(file);
    connect(NewAction(this, file, "DIN159055Laden1"), &QAction::triggered, this, [this] { DoFileSelect(); });
    connect(NewAction(this, file, "aCSVEinzelwerte"), &QAction::triggered, this, [this] { ExportCsv(); });
    QAction* print = NewAction(this, file, "aPrintProt");
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(print, &QAction::triggered, this, [this] { PrintReport(); });
    connect(NewAction(this, file, "pmPPrintDirekt"), &QAction::triggered, this, [this] { PrintDirect(); });
    connect(NewAction(this, file, "mmPSFTP"), &QAction::triggered, this, [this] { UploadBySftp(); });
    connect(NewAction(this, file, "Fensterschlieen1"), &QAction::triggered, this, [this] { close(); });

    QMenu* view = newMenu(this, "Anzeige1");
    bar->addMenu(view);
    // The group makes the three view actions exclusive.
    viewGroup_ = new QActionGroup(this);
    QAction* text = NewAction(this, view, "Informationen1", true);
    QAction* single = NewAction(this, view, "aEinzelwerte", true);
    QAction* curves = NewAction(this, view, "Grafik1", true);
    for (QAction* a : {text, single, curves}) viewGroup_->addAction(a);
    connect(text, &QAction::triggered, this, [this] { ShowReportText(); });
    connect(single, &QAction::triggered, this, [this] { ShowSingleValues(); });
    connect(curves, &QAction::triggered, this, [this] { ShowCurves(); });

    QMenu* options = newMenu(this, "Optionen1");
    bar->addMenu(options);
    QMenu* ceiling = newMenu(options, "Obergrenze1");
    // Actions are added in kCeilings order, which the indexed check in PrepareMenus relies on.
    for (const int top : kCeilings) {
        QAction* a = NewAction(this, ceiling, "ceiling", true);
        a->setText(QStringLiteral("%1 dB").arg(top));
        connect(a, &QAction::triggered, this, [this, top] {
            pdaten->SetGraGap(top);
            RedrawGraph();
        });
    }
    QMenu* range = newMenu(options, "Anzeigebereich1");
    for (const int r : kRanges) {
        QAction* a = NewAction(this, range, "range", true);
        a->setText(QStringLiteral("%1 dB").arg(r));
        connect(a, &QAction::triggered, this, [this, r] {
            pdaten->SetGraRange(r);
            RedrawGraph();
        });
    }
    QMenu* traces = newMenu(options, "Kurven1");
    QMenu* columns = newMenu(options, "Werte1");
    // Index i pairs the curve switch and the column switch of the same quantity: LEQ, LEQK, then
    // Peak, as SetCaptions labels them.
    bool* traceSwitch[3] = {&bkLeq, &bkLeqK, &bkPeak};
    bool* columnSwitch[3] = {&bwleq, &bwleqk, &bwPeak};
    for (int i = 0; i < 3; ++i) {
        QAction* t = NewAction(this, traces, "trace", true);
        // The lambda toggles the member flag through its pointer. PrepareMenus sets the check mark
        // from that flag again on the next open.
        connect(t, &QAction::triggered, this, [this, sw = traceSwitch[i]] {
            *sw = !*sw;
            RedrawGraph();
        });
        QAction* c = NewAction(this, columns, "column", true);
        connect(c, &QAction::triggered, this, [this, sw = columnSwitch[i]] {
            *sw = !*sw;
            // The list is repainted only while it is the shown view; otherwise it picks the flags
            // up when next shown.
            if (lastMode == kSingleValues) pbList->Invalidate();
        });
    }
    for (QMenu* sub : {ceiling, range, traces, columns}) options->addMenu(sub);
    connect(NewAction(this, options, "mbZeitSuchen"), &QAction::triggered, this, [this] { SearchTime(); });

    // Not in any menu: it is added to the window itself so that Ctrl+A works, and it starts
    // checked.
    QAction* all = NewAction(this, nullptr, "aShowAll", true);
    addAction(all);
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    all->setChecked(true);
    connect(all, &QAction::triggered, this, [this] { ShowAll(); });

    // These stay disabled until a load reaches UpdateMenus or LoadProt.
    for (const char* name : {"Anzeige1", "Optionen1"}) Menu(name)->setEnabled(false);
    for (const char* name : {"Informationen1", "Grafik1", "aCSVEinzelwerte", "aPrintProt", "aEinzelwerte"}) {
        Action(name)->setEnabled(false);
    }
    // Hidden when no SFTP services are present; PrepareMenus refines this each time a menu opens.
    Action("mmPSFTP")->setVisible(sftpServices() != nullptr);
}

void TProtokoll::SetCaptions() {
    for (const Caption& c : kCaptions) Action(c.name)->setText(GetLangText(c.id));
    for (const Caption& c : kMenuCaptions) Menu(c.name)->setTitle(GetLangText(c.id));
    const int32_t lang = language.load();
    // The peak label takes no language; the other two depend on it.
    const QString labels[3] = {pdaten->GetLEQLabel(lang), pdaten->GetLEQKLabel(lang), pdaten->GetPeakLabel()};
    for (const char* name : {"Kurven1", "Werte1"}) {
        const QList<QAction*> items = Menu(name)->actions();
        // At most three items are set, one per label.
        for (int i = 0; i < items.size() && i < 3; ++i) items[i]->setText(labels[i]);
    }
    RelabelNavigation();
    // A shown list only needs a repaint. The report text is rebuilt only when the language differs
    // from the one it was built in.
    if (!pbList->isHidden()) {
        pbList->Invalidate();
    } else if (!MemoProt->isHidden() && lastMode == kReportText && language.load() != reportTextLanguage_) {
        ShowReportText();
    }
}

void TProtokoll::PrepareMenus() {
    const bool main = mainWindowServices() != nullptr;
    const bool running = Running();
    const bool loaded = pdaten->Loaded();
    QAction* print = Action("aPrintProt");
    Action("DIN159055Laden1")->setEnabled(!running);
    Action("aCSVEinzelwerte")->setEnabled(loaded && !running);
    print->setEnabled(loaded && !running);
    // Print is offered only when the stop time lies after the start time; PrintReport checks the
    // same.
    print->setVisible(pdaten->GetStopTime() > pdaten->GetStartTime());
    QAction* sftp = Action("mmPSFTP");
    // SFTP follows the print action's visibility, so a measurement without a span cannot be
    // uploaded from this menu.
    sftp->setVisible(sftpServices() != nullptr && print->isVisible() && !running);
    sftp->setEnabled(print->isVisible() && sftpServices() != nullptr);
    QAction* direct = Action("pmPPrintDirekt");
    // Direct print appears only when normal printing is enabled and a printer is ready.
    direct->setVisible(print->isEnabled() && IsPrintReady());
    Action("Grafik1")->setChecked(lastMode == kCurves);
    Action("aEinzelwerte")->setChecked(lastMode == kSingleValues);
    Action("Informationen1")->setChecked(lastMode == kReportText);
    Action("Informationen1")->setEnabled(main && !running && loaded);
    const QList<QAction*> ceilings = Menu("Obergrenze1")->actions();
    // Index k relies on the actions being added in kCeilings order.
    for (int k = 0; k < ceilings.size(); ++k) ceilings[k]->setChecked(pdaten->GetGraGap() == kCeilings[k]);
    const QList<QAction*> ranges = Menu("Anzeigebereich1")->actions();
    for (int k = 0; k < ranges.size(); ++k) ranges[k]->setChecked(pdaten->GetGraRange() == kRanges[k]);
    const bool traceOn[3] = {bkLeq, bkLeqK, bkPeak};
    const bool columnOn[3] = {bwleq, bwleqk, bwPeak};
    const QList<QAction*> traces = Menu("Kurven1")->actions();
    const QList<QAction*> columns = Menu("Werte1")->actions();
    for (int i = 0; i < 3; ++i) {
        traces[i]->setChecked(traceOn[i]);
        columns[i]->setChecked(columnOn[i]);
    }
    // Captions first: the direct print's names the printer after it.
    SetCaptions();
    if (direct->isVisible()) {
        // SetCaptions has just set the plain caption of id 1214; this appends the printer name,
        // giving "<caption> (<printer>)".
        direct->setText(GetLangText(1214) + QStringLiteral(" (") + ShownPrinterName(platform::CurrentPrinterName()) +
                        QLatin1Char(')'));
    }
}

// Without main window services nothing changes. When nothing is loaded only the disabling runs.
// When something is loaded, the curve flags are reset from the store.
void TProtokoll::UpdateMenus(bool loaded) {
    if (mainWindowServices() == nullptr) return;
    const bool running = Running();
    Action("Informationen1")->setEnabled(loaded && !running);
    Action("aEinzelwerte")->setEnabled(loaded);
    Action("Grafik1")->setEnabled(loaded);
    Menu("Anzeige1")->setEnabled(loaded);
    Menu("Optionen1")->setEnabled(loaded);
    Action("aCSVEinzelwerte")->setEnabled(loaded && !running);
    Action("aPrintProt")->setEnabled(loaded && !running);
    if (!loaded) return;
    const TCurveFlags flags = pdaten->GetFlags();
    bkLeq = flags.leq;
    bkLeqK = flags.leqK;
    bkPeak = flags.peak;
    // A column shows when its curve is on, or when the store forces it for that index.
    bwleq = bkLeq || pdaten->ForceProt(0);
    bwleqk = bkLeqK || pdaten->ForceProt(1);
    bwPeak = bkPeak || pdaten->ForceProt(2);
}

// ---------------------------------------------------------------------------
// Loads
// ---------------------------------------------------------------------------

bool TProtokoll::LoadProt(const QString& fn) {
    const WaitScope waiting(*this);  // the missing file's message, a password prompt
    // A missing file resets the title and tells the user; the shown store stays as it was.
    if (!QFileInfo(fn).isFile()) {
        setWindowTitle(GetLangText(228));
        AskMessageTexts(GetLangText(286) + QStringLiteral("\r\n") + fn, GetLangText(228), QString(),
                        GetLangText(1054), this);
        return false;
    }
    // The wait cursor is restored below on every path, since nothing returns early between these
    // two calls.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read into a fresh store and swap only on success, so a damaged,
    // refused or cancelled file leaves the shown measurement whole.
    auto fresh = std::make_unique<TDaten>();
    QString why;
    const int32_t result = fresh->LoadFromFile(fn, kLoadEverything, &why);
    // Success needs both kLoadDone and a store that reports itself loaded.
    const bool ok = result == kLoadDone && fresh->Loaded();
    if (ok) {
        // Only a success replaces the store and the file names.
        pdaten = std::move(fresh);
        fnt = fn;
        currentFileName = fn;
        pbBottomInfo->Invalidate();
        UpdateMenus(true);
        PrepareMeasurement();
    }
    QApplication::restoreOverrideCursor();
    // Only kLoadFailed is reported; other results stay silent.
    if (result == kLoadFailed) TellUnreadableFile(fn, why);
    return ok;
}

// A file that is not even a measurement file asks nothing while it is read;
// without this the chosen file would seem to be ignored.
void TProtokoll::TellUnreadableFile(const QString& fn, const QString& why) {
    QString text = WithTextArgument(GetLangText(kTextFileNotOpened), QDir::toNativeSeparators(fn));
    if (!why.isEmpty()) text += QStringLiteral("\r\n\r\n") + why;
    AskMessageTexts(text, GetLangText(228), QString(), GetLangText(1054), this);
}

// A run is shown as it stands, also before its first stored value: its
// name and start are there from the start, its curves follow.
void TProtokoll::LoadProt(const TDaten& daten) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto copy = std::make_unique<TDaten>();
    // The viewer works on its own copy, so later changes to daten show only after another call.
    daten.CopyTo(*copy);
    pdaten = std::move(copy);
    // These three are enabled directly because UpdateMenus does nothing without main window
    // services.
    Action("aEinzelwerte")->setEnabled(true);
    Menu("Anzeige1")->setEnabled(true);
    Menu("Optionen1")->setEnabled(true);
    UpdateMenus(true);
    PrepareMeasurement();
    QApplication::restoreOverrideCursor();
}

int TProtokoll::DoFileSelect() {
    const WaitScope waiting(*this);
    platform::OpenFileRequest request;
    request.title = GetLangText(204);
    request.filter = GetLangText(39);
    // The chooser opens in the shown file's folder, or in fileFolder_ while no file is shown.
    request.startFolder = currentFileName.isEmpty() ? fileFolder_ : QFileInfo(currentFileName).absolutePath();
    request.owner = this;
    const platform::SaveFileAnswer answer = platform::userDialogs()->AskOpenFile(request);
    if (!answer.ok()) return 2;
    // A path that is not a file returns 0 without the message LoadProt would show.
    if (!QFileInfo(answer.path).isFile()) return 0;
    if (!LoadProt(answer.path)) return 0;
    // The report menu's "last measurement" items follow the file the user
    // chose to look at.
    lastProt = answer.path;
    return 1;
}

void TProtokoll::PrepareMeasurement() {
    values_ = pdaten->GetWerte();
    reportTextBuilt_ = false;
    if (Action("Informationen1")->isEnabled()) ShowReportText();
    // The title name falls back from the event name to the location, then to the save name when it
    // is empty or "---" in any case.
    QString name = pdaten->GetVeranstaltung();
    if (name.isEmpty()) name = pdaten->GetLocationText();
    if (name.isEmpty() || name.compare(QStringLiteral("---"), Qt::CaseInsensitive) == 0) {
        name = pdaten->GetSaveName();
    }
    setWindowTitle(DateText(pdaten->GetStartTime()) + QLatin1Char(' ') + name);
    markList = BuildMarks(*pdaten, values_);
    // Adx is the overview width per value, e.g. 600 pixels for 1200 values gives 0.5.
    aInfo = FoldOverview(values_, markList, OverviewWidth());
    // An empty value list gives 1.0, so there is no division by zero.
    Adx = values_.empty() ? 1.0 : static_cast<double>(OverviewWidth()) / static_cast<double>(values_.size());
    // A loaded measurement opens on its newest values, whatever view the one
    // before was left in.
    bShowAll = false;
    lg->AntStart();
    SetCaptions();
    // Every painted view is redrawn from the new store.
    for (TPaintBox32* box : {pbInfo, pbArrow, pbList, pbMain}) box->Invalidate();
}

// ---------------------------------------------------------------------------
// Views
// ---------------------------------------------------------------------------

void TProtokoll::SetMode(int anzeigeMode) {
    // Single values are shown only while their action is enabled; any value other than kCurves or
    // kSingleValues shows the report text.
    if (anzeigeMode == kCurves) {
        ShowCurves();
    } else if (anzeigeMode == kSingleValues) {
        if (Action("aEinzelwerte")->isEnabled()) ShowSingleValues();
    } else {
        ShowReportText();
    }
}

void TProtokoll::ShowView(int mode) {
    // Exactly one of the three views is visible for each mode, together with its navigation panel.
    MemoProt->setVisible(mode == kReportText);
    pbList->setVisible(mode == kSingleValues);
    pListNavi->setVisible(mode == kSingleValues);
    pbMain->setVisible(mode == kCurves);
    pUnten->setVisible(mode == kCurves);
    const bool curves = mode == kCurves;
    // Ceiling, range and curve options apply only to the curves; the column choice applies only
    // outside them.
    for (const char* name : {"Kurven1", "Obergrenze1", "Anzeigebereich1"}) Menu(name)->setEnabled(curves);
    Menu("Werte1")->setEnabled(!curves);
    // Time search shows only in the list view, with main window services present and no running
    // measurement.
    Action("mbZeitSuchen")->setVisible(mode == kSingleValues && mainWindowServices() != nullptr && !Running());
    lastMode = mode;
    // The layout must follow the visibility change.
    ArrangeViews();
}

void TProtokoll::ShowCurves() {
    ShowView(kCurves);
    Action("Grafik1")->setChecked(true);
    pbMain->Invalidate();
}

void TProtokoll::ShowSingleValues() {
    if (!Action("aEinzelwerte")->isEnabled()) return;
    // Showing the view again would move it back to the first row, so an already shown list is left
    // alone.
    if (lastMode == kSingleValues) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The view starts at the first row. Showing it lays out the list, which
    // posts the list's first row to itself: set first, that post carries the
    // first row and, coming last, outlasts any older row still on its way.
    listStartID = 0;
    ShowView(kSingleValues);
    Action("aEinzelwerte")->setChecked(true);
    pbList->Invalidate();
    pbArrow->Invalidate();
    QApplication::restoreOverrideCursor();
}

void TProtokoll::ShowReportText() {
    ShowView(kReportText);
    Action("aEinzelwerte")->setChecked(false);
    // The text changes only with the store and the language.
    if (!reportTextBuilt_ || reportTextLanguage_ != language.load()) {
        TAuswertung producer;
        // The producer writes the report into MemoProt at a scaled width of 250 (375 at mySf 1.5).
        producer.MemoProtokoll(MemoProt, RoundI(250 * mySf), pdaten.get());
        reportTextBuilt_ = true;
        reportTextLanguage_ = language.load();
    }
    Action("Informationen1")->setChecked(true);
}

// Drawn at once rather than at the next paint: the drawing settles where the
// view stands, and the next step must start from there.
void TProtokoll::RedrawGraph() {
    pbMain->Invalidate();
    pbMain->RenderBuffer();
}

void TProtokoll::DrawCurves(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    // The buffer is cleared first, so a hidden box or a missing store leaves a blank view.
    buffer.Clear(clBack32);
    if (!lg || !pdaten || box->isHidden()) return;
    lg->InitFontSettings(mySf);
    lg->SetBackgroundColor(0xFFFFFFFFu);
    // 15 scaled pixels are kept free on the right, e.g. an 800-pixel box at mySf 1 draws into 785.
    const QRect target(0, 0, box->width() - RoundI(15 * mySf), box->height());
    const bool drawn = lg->DrawDirect(&buffer, pdaten.get(), bShowAll, bkLeq, false, bkLeqK, bkPeak, Running(),
                                      clBack32, false, target, language.load());
    lg->ReportDrawFailure();
    // With show-all on there is no start to keep.
    if (drawn && !bShowAll) KeepShownStart();
}

// The drawing shows the values from the cursor, held inside the measurement,
// but leaves the cursor as it was: past the end after paging on, or "follow
// the newest" after a load. A step counts from the cursor, so the cursor is
// set to what is shown: each step then moves the view from where it stands.
void TProtokoll::KeepShownStart() {
    const TGraphStatus shown = lg->GetGraphStatus();
    // An empty shown range leaves the cursor as it is.
    if (shown.showEnd > shown.showStart) lg->SetAntPos(shown.showStart);
}

// ---------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------

void TProtokoll::PrintReport() {
    // Same span rule as the menu's visibility check.
    if (!(pdaten->GetStopTime() > pdaten->GetStartTime())) return;
    const WaitScope waiting(*this);
    // Titled with the event name, or with the file name when there is none.
    const QString title = pdaten->GetVeranstaltung().isEmpty() ? QFileInfo(fnt).fileName() : pdaten->GetVeranstaltung();
    TPrintConfig config;
    if (!config.ShowMenu(title, pdaten.get())) return;
    TPrintSettings& settings = printSettings();
    // Settings index 1 is the information part, 3 the graphics and 2 the single values; they go
    // into the program-wide settings.
    settings.info = config.GetPrintSettings(1);
    settings.grafik = config.GetPrintSettings(3);
    settings.einzel = config.GetPrintSettings(2);
    // A language id of 0 keeps the previous print language.
    if (config.GetLangId() != 0) settings.printOutLangId = config.GetLangId();
    // The proposed PDF lies beside the current measurement file.
    QString pdfFile = PdfFileBeside(currentFileName);
    const QString printerBefore = platform::CurrentPrinterName();
    // Cancelling the print dialog returns without printing.
    if (!platform::RunPrintDialog(this, &pdfFile)) return;
    KeepConfirmedPrintSettings(printerBefore);
    PrintTo(pdfFile);
}

// An empty target makes PrintTo ask for a PDF file when the PDF printer is chosen.
void TProtokoll::PrintDirect() { PrintTo(QString()); }

void TProtokoll::PrintTo(QString pdfFile) {
    const WaitScope waiting(*this);
    TPrintSettings& settings = printSettings();
    // The print dialog names the PDF file itself; only a direct print asks for one.
    if (platform::IsPdfPrinterChosen() && pdfFile.isEmpty()) {
        pdfFile = AskPdfTarget(currentFileName, GetLangText(289), this);
        if (pdfFile.isEmpty()) return;
    }
    // Only German or English are printed; any other id falls back to German.
    const int32_t lang = settings.printOutLangId == kLangGerman || settings.printOutLangId == kLangEnglish
                             ? settings.printOutLangId
                             : kLangGerman;
    TAuswertung producer;
    const bool printed =
        producer.DoProt(pdaten.get(), false, lang, settings.info, settings.grafik, settings.einzel, pdfFile);
    // Only a PDF target gets the "written" notice.
    if (printed && platform::IsPdfPrinterChosen()) TellFileWritten(kTextPrintReport, kTextReportWritten, pdfFile);
}

void TProtokoll::ExportCsv() {
    ReportServices* reports = reportServices();
    if (reports == nullptr) return;
    const WaitScope waiting(*this);
    std::unique_ptr<TcsvExportSettings> dialog = reports->NewCsvExportSettings(this);
    // Without a dialog nothing is exported.
    if (!dialog) return;
    const TCurveFlags flags = pdaten->GetFlags();
    const int32_t lang = language.load();
    dialog->PresetColumns(flags.leq, flags.leqK, flags.peak, pdaten->GetLEQLabel(lang), pdaten->GetLEQKLabel(lang),
                          pdaten->GetPeakLabel());
    // As the direct print offers its PDF: beside the measurement, under its name.
    dialog->ProposeFileBeside(currentFileName);
    // A target that cannot be written brings the dialog back with the
    // user's choices, so that another one can be picked.
    while (dialog->ShowModal() == 1) {
        if (ExportCsvTo(*dialog)) return;
    }
}

bool TProtokoll::ExportCsvTo(const TcsvExportSettings& dialog) {
    try {
        // Only an exception brings the dialog back. A false result from SaveAsCSV ends the export
        // without a notice.
        if (pdaten->SaveAsCSV(dialog.getFile(), dialog.getSep(), dialog.getDezi(), dialog.GetUseHeader(),
                              dialog.GetELeq(), dialog.GetELeqK(), dialog.GetEPeak()))
            TellFileWritten(kTextCsvExport, kTextValuesWritten, dialog.getFile());
        return true;
    } catch (const std::exception& e) {
        // The exception text is decoded in the local 8-bit encoding.
        AskMessageTexts(QString::fromLocal8Bit(e.what()), GetLangText(288), QString(), GetLangText(1054), this);
        return false;
    }
}

void TProtokoll::UploadBySftp() {
    SftpServices* sftp = sftpServices();
    // An upload needs a file on disk and a loaded store.
    if (sftp == nullptr || !QFileInfo(currentFileName).isFile() || !pdaten->Loaded()) return;
    const WaitScope waiting(*this);
    sftp->UploadBySFTP(currentFileName);
}

void TProtokoll::SearchTime() {
    const WaitScope waiting(*this);
    TTimeSelect dialog(this);
    dialog.SetTimeLatch(pdaten->GetStartTime());
    dialog.setZeiten(pdaten->GetStartTime(), pdaten->GetStopTime());
    if (dialog.exec() != 1) return;
    // Days are turned into whole seconds; the 1e-6 keeps a value just below a whole second from
    // flooring one too low. E.g. 1/24 day gives 3600.
    const double seconds = std::floor((dialog.GetTimeLatch() - pdaten->GetStartTime()) * 86400.0 + 1e-6);
    const int32_t interval = pdaten->GetDrawInterval();
    // The row is seconds per draw interval, e.g. 3600 / 10 gives row 360; an interval of 0 or less
    // means no jump.
    if (interval > 0) PostListStart(static_cast<int64_t>(std::floor(seconds / interval)));
}

// ---------------------------------------------------------------------------
// Window
// ---------------------------------------------------------------------------

void TProtokoll::closeEvent(QCloseEvent* event) {
    // The window never closes itself here; the owner gets code 2 and decides.
    event->ignore();
    if (mainReady.load() && cClose >= 0) platform::PostMessage(mWin, mClose, static_cast<uintptr_t>(cClose), 2);
}

// A switch made anywhere (the main window's menu, its keys, this window's
// keys) reaches every open window so.
void TProtokoll::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The event can arrive while the constructor runs, before the menus exist; the menus_ check
    // skips that case.
    if (event->type() == QEvent::LanguageChange && !menus_.empty()) SetCaptions();
}

void TProtokoll::SwitchLanguage(int32_t lang) {
    // Switching to the current language does nothing.
    if (language.load() == lang) return;
    // The main window is told synchronously, then this window's captions follow.
    if (mainWnd.load() != 0) platform::SendMessage(mainWnd.load(), WM_MAIN_NOTIFY, kNotifyLanguage, lang);
    SetCaptions();
}
