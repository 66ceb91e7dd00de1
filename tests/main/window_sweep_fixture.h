#pragma once
// The program walked by the window sweep (support/window_sweep.h) on two
// screens of different density, the first one the program starts on. Each
// window found is checked while it is open:
//  - the language switched there and back through the menu: each text the
//    window shows from the text table is in the language now in force, and
//    every caption fits, with nothing cut, reaching out or overlapping;
//  - moved to the other screen and back: it lays itself out again, with its
//    size, fonts and flat buttons scaled and nothing cut, and returns to its
//    first layout; on every page of its tabs, the painted controls (flat
//    buttons, painted labels) included, whose fonts are those they draw with.
// The windows found are printed with their count, and photographed after
// each switch and on the other screen into build/screenshots/sweep.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>
#include <QActionGroup>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <set>

#include "calibration/calibration_log.h"
#include "main/main_window_fixture.h"
#include "settings/options_dialog.h"
#include "support/caption_fit.h"
#include "support/layout_checks.h"
#include "support/screenshot_path.h"
#include "support/table_texts.h"
#include "support/window_sweep.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/info_window.h"
#include "ui_kit/message_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

namespace test_support {

// Before the application object exists: the screen the program starts on, at
// dpi, and beside it one at the other density, both of the same size in
// inches (a monitor of 1920 x 1080 pixels at 96). Qt's own scaling is off, so
// the program sees each density itself.
inline bool UseScreensStartingAt(int dpi) {
    const int other = dpi == 96 ? 144 : 96;
    const auto screen = [](const char* name, int x, int dpi) {
        return QStringLiteral(R"({"name":"%1","x":%2,"y":0,"width":%3,"height":%4,"logicalDpi":%5,"dpr":1})")
            .arg(QString::fromLatin1(name))
            .arg(x)
            .arg(1920 * dpi / 96)
            .arg(1080 * dpi / 96)
            .arg(dpi);
    };
    const QString config = QDir::temp().filePath(
        QStringLiteral("veltaro_sweep_screens_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral(R"({"screens":[%1,%2]})")
                   .arg(screen("home", 0, dpi), screen("next", 1920 * dpi / 96, other))
                   .toLatin1());
    file.close();
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config)) &&
           qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
}

class WindowSweepTest : public MainWindowConcurrent, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        InstallWindowFitting();
    }
    void TearDown() override {
        platform::SetUserDialogs(&dialogs);
        MainWindowConcurrent::TearDown();
    }

    // Steps that the sweep leaves out, each with its reason.
    static WindowSweep::Denied Denied() {
        return {
            {QStringLiteral("Beenden1"), QStringLiteral("ends the program")},
            {QStringLiteral("Deutsch1"), QStringLiteral("the sweep's own language switch; opens nothing")},
            {QStringLiteral("English1"), QStringLiteral("the sweep's own language switch; opens nothing")},
            {QStringLiteral("mmClearAll > "), QStringLiteral("an answer empties the calibration log")},
            {QStringLiteral("miResetAll > "), QStringLiteral("an answer resets every setting")},
            {QStringLiteral("'pbTsCheck'"),
             QStringLiteral("asks a time server on the network, whose answer comes later, outside the way")},
            {QStringLiteral("mmLHideMenu"),
             QStringLiteral("hides the menu bar, after which the top bar starts a measurement or ends the program")},
        };
    }

    // The program as a user finds it after some use, on the screen the
    // case is about, with its own message boxes instead of scripted answers.
    void StartAsUsedOnItsScreen() {
        StartAsUsed();
        if (HasFatalFailure()) return;
        stored_ = lastProt;
        // On the screen the run is about, wherever its placement put it.
        QScreen* home = HomeScreen();
        window->move(home->availableGeometry().topLeft() + QPoint(40, 40));
        ASSERT_TRUE(ProcessUntil([&] { return window->screen() == home; }, 3000));
        platform::SetUserDialogs(&boxes_);
        SetModalRunner<TGrundeinstellung>({});
        SetIOSelectShow(nullptr);
    }

    // A run started from the menu, whatever the start shows on the way (the
    // settings in force, a question) answered as the user who starts it does.
    void StartARun() {
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (modal == nullptr) return;
            if (qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE"))
                std::cerr << "sweep: the start shows " << WindowKey(*modal).toStdString() << "\n";
            // The settings in force are confirmed with their start button,
            // a question with its left one.
            if (TPaintBox32* goOn = GoOnButton(*modal)) {
                goOn->OnClick(goOn);
            } else if (auto* question = dynamic_cast<TTMessage*>(modal)) {
                if (qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE")) std::cerr << "  " << question->myText.toStdString() << "\n";
                question->done(kModalLeft);
            } else {
                modal->accept();
            }
        });
        answer.start(20);
        window->aFreeStartExecute();
        answer.stop();
        if (ProcessUntil([this] { return window->GetMessungLaeuft(); }, 5000)) ++runsStarted_;
        else if (qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE")) std::cerr << "sweep: the run did not start\n";
    }

    // The button of a window on the way to a start that goes on with it:
    // "start" below the settings in force, "anyway" below too little headroom.
    static TPaintBox32* GoOnButton(QWidget& w) {
        for (const char* name : {"pbDoIt", "pbTrotzdem"}) {
            auto* button = dynamic_cast<TPaintBox32*>(w.findChild<QWidget*>(QString::fromLatin1(name)));
            if (button != nullptr && button->isVisible() && button->OnClick) return button;
        }
        return nullptr;
    }

    // As the session's end ends a run, and as the user finishes a run left
    // at its end dialog.
    void EndAnyRun() {
        window->StopMessung(2);
        if (window->EndDialogOpen()) window->FinishFromEndDialog(1);
    }

    static QScreen* HomeScreen() {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == QLatin1String("home")) return s;
        return nullptr;
    }

    // As the user switches it: Settings > Language, with the windows open.
    void SwitchLanguage(int32_t lang) {
        NamedItem(window.get(), lang == kLangGerman ? "Deutsch1" : "English1")->trigger();
        EXPECT_TRUE(ProcessUntil([lang] { return language.load() == lang; }, 5000));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    void Sweep() {
        const int32_t born = GetParam();
        SwitchLanguage(born);
        dpi_ = static_cast<int>(LogicalDpiOf(window.get()));
        QDir(ScreenshotPath(PictureFolder())).removeRecursively();
        QDir().mkpath(ScreenshotPath(PictureFolder()));
        Check(*window, QStringLiteral("TVTProMaster"), QStringLiteral("the start"));
        WindowSweep sweep(*window, Denied(), [this](QWidget& w, const QString& key, const QString& way) {
            Check(w, key, way);
        });
        // Each way starts from the same state: idle with the last
        // measurement there (some ways start a run or use the measurement
        // up); walked uncalibrated, calibrated, and with a run going, for
        // the windows that only each of these offers.
        int restored = 0;
        const auto restoreTheLastMeasurement = [&] {
            if (QFileInfo::exists(lastProt) && lastProt == stored_) return;
            ++restored;
            if (qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE"))
                std::cerr << "sweep: the last measurement " << lastProt.toStdString() << " is gone\n";
            lastProt = stored_ = StoredMeasurement();
        };
        sweep.BeforeEachWay([&] {
            EndAnyRun();
            restoreTheLastMeasurement();
        });
        sweep.Run(2);
        Calibrate(kOffsetFor94);
        defaultDaten.load()->SetKorrArt(0);
        window->Fields().noCalReason.store(0);
        window->CheckCalStatus();
        sweep.Run(2);
        sweep.BeforeEachWay([&] {
            // A way that ended the run left it at its end dialog.
            if (window->EndDialogOpen()) window->FinishFromEndDialog(1);
            restoreTheLastMeasurement();
            if (!window->GetMessungLaeuft()) StartARun();
        });
        sweep.Run(2);
        EndAnyRun();
        EXPECT_GT(runsStarted_, 0) << "no run could be started for the walk with a run going";
        std::cout << "Windows found at " << dpi_ << " dpi, opened in " << LanguageName(born) << ": "
                  << sweep.FoundWindows().size() + 1 << "\n  TVTProMaster  (the main window)\n";
        for (const WindowSweep::Found& f : sweep.FoundWindows())
            std::cout << "  " << f.key.toStdString() << "  <-  " << f.path.toStdString() << "\n";
        for (const QString& lost : sweep.Lost()) std::cout << "  (could not be made again: " << lost.toStdString() << ")\n";
        if (restored > 0) std::cout << "The last measurement was gone and written again " << restored << " times\n";
        std::cout << "Windows with faults: " << faulty_.size() << "\n";
        for (const QString& key : faulty_) std::cout << "  " << key.toStdString() << "\n";
        std::cout.flush();
        platform::SetUserDialogs(&dialogs);
    }

private:
    static std::string LanguageName(int32_t lang) { return lang == kLangGerman ? "German" : "English"; }
    static QString LanguageTag(int32_t lang) { return lang == kLangGerman ? QStringLiteral("de") : QStringLiteral("en"); }

    // Qt's own dialogs (file and print dialogs) neither take texts from the
    // table nor lay themselves out by the program's scale.
    static bool IsQtsOwn(const QWidget& w) { return ClassOf(w).startsWith(QLatin1Char('Q')); }

    // One folder for each case, which its run empties first.
    QString PictureFolder() const {
        return QStringLiteral("screenshots/sweep/%1_opened_%2").arg(dpi_).arg(LanguageTag(GetParam()));
    }
    void Photograph(QWidget& w, const QString& key, const QString& state) const {
        QString name = key;
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+")), QStringLiteral("_"));
        const QString file = PictureFolder() + QStringLiteral("/%1_%2.png").arg(name, state);
        EXPECT_TRUE(w.grab().save(ScreenshotPath(file))) << file.toStdString();
    }

    // Calls each once with every page of the window's tab widgets shown in
    // turn; with hidden ones also the pages without a tab, which the window
    // shows from a button of its own.
    static void OnEachPage(QWidget& w, const std::function<void(const QString& page)>& each, bool hidden = false) {
        each(QString());
        for (QTabWidget* tabs : w.findChildren<QTabWidget*>()) {
            if (!tabs->isVisibleTo(&w)) continue;
            const int current = tabs->currentIndex();
            for (int p = 0; p < tabs->count(); ++p) {
                if (p == current || (!hidden && !tabs->isTabVisible(p))) continue;
                tabs->setCurrentIndex(p);
                QCoreApplication::processEvents();
                each(QStringLiteral("page %1: ").arg(p));
            }
            tabs->setCurrentIndex(current);
        }
    }

    // The choices of a window's menus that show it in another way (a view,
    // a colour scheme): the items of an exclusive group, owned by the
    // window, other than the sweep's own language switch.
    static QList<QActionGroup*> ViewGroups(QWidget& w) {
        QList<QActionGroup*> groups;
        for (QActionGroup* group : w.findChildren<QActionGroup*>()) {
            QObject* owner = group->parent();
            while (owner != nullptr && !owner->isWidgetType()) owner = owner->parent();
            if (owner == nullptr || static_cast<QWidget*>(owner)->window() != &w || !group->isExclusive()) continue;
            const QList<QAction*> items = group->actions();
            const bool language = std::any_of(items.begin(), items.end(), [](QAction* a) {
                return Denied().count(a->objectName()) > 0;
            });
            if (!language) groups << group;
        }
        return groups;
    }

    // Calls each with the window as it is, then in each other view of its
    // groups in turn, and shows it as it was again.
    static void OnEachView(QWidget& w, const std::function<void(const QString& view)>& each) {
        QPointer<QWidget> alive(&w);
        each(QString());
        for (QActionGroup* group : ViewGroups(w)) {
            QAction* was = group->checkedAction();
            for (QAction* a : group->actions()) {
                if (alive.isNull() || a == was || !a->isEnabled() || !a->isVisible()) continue;
                a->trigger();
                QCoreApplication::processEvents();
                each(QStringLiteral("view %1: ").arg(a->objectName()));
            }
            if (!alive.isNull() && was != nullptr) {
                was->trigger();
                QCoreApplication::processEvents();
            }
        }
    }
    static QString ViewTag(const QString& view) { return view.section(QLatin1Char(' '), 1, 1).chopped(1); }

    void CheckTexts(QWidget& w, int32_t lang, QStringList& faults) {
        const QString after = QStringLiteral("in %1: ").arg(LanguageTag(lang));
        OnEachPage(w, [&](const QString& page) {
            for (const QString& f : TextsInTheOtherLanguage(w, table_, lang)) faults << after + page + f;
            for (const QString& f : CaptionsThatDoNotFit(&w)) faults << after + page + f + QStringLiteral(" (cut)");
            for (const QString& f : CutOrOverlapping(w)) faults << after + page + f;
        });
    }

    // Windows whose size does not follow the scale: a main window (the
    // program's, the viewer) keeps the size its user gave it; the information
    // window is as wide as its text wrapped at a share of the primary
    // screen's width, which another density wraps anew.
    static bool KeepsItsSize(const QWidget& w) {
        return qobject_cast<const QMainWindow*>(&w) != nullptr || ClassOf(w) == QLatin1String("TinfoWindow");
    }

    QScreen* OtherScreen(const QWidget& w) const {
        for (QScreen* s : QGuiApplication::screens())
            if (s != w.screen()) return s;
        return nullptr;
    }

    // As the user leaves it there: with what the move set going done.
    static bool MoveTo(QWidget& w, QScreen* screen, QPoint at) {
        w.move(at);
        const bool there = ProcessUntil([&] { return w.screen() == screen; }, 3000);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        return there;
    }

    // The pixel height of the font a painted control draws its text with,
    // or none for one that draws no text. Its painting either sets the font
    // itself (what stands in its buffer after painting), or draws with the
    // font it was given, so that a probe font changes its picture.
    static std::optional<int> DrawnFontHeight(TPaintBox32& box) {
        const auto paint = [&box] {
            box.Invalidate();
            box.RenderBuffer();
            return box.Buffer().Image().copy();
        };
        const auto pixels = [](const TFont32& f) { return f.height == 0 ? 12 : std::abs(f.height); };
        const QImage painted = paint();
        const TFont32 given = box.Buffer().Font;
        TFont32 probe = given;
        probe.height = 3 * (given.height == 0 ? -12 : given.height);
        box.Buffer().Font = probe;
        const QImage probed = paint();
        const TFont32 set = box.Buffer().Font;
        box.Buffer().Font = given;
        paint();
        if (set.height != probe.height) return pixels(set);
        if (probed != painted) return pixels(given);
        return std::nullopt;
    }

    // What of one tab page (or of a window without tabs) must follow the
    // density: the layout its texts and flat buttons have, and the fonts its
    // painted controls (flat buttons, painted labels and ticks) draw with.
    struct PageLayout {
        QString page;
        std::vector<QWidget*> buttons;
        std::vector<TPaintBox32*> painted;  // those that draw text
        DensityLayout layout;
        std::vector<QSize> paintedSizes;
        std::vector<int> paintedFonts;  // 0: draws no text
    };

    static QString PaintedName(const QWidget* w) {
        if (!w->objectName().isEmpty()) return ClassOf(*w) + QLatin1Char(' ') + w->objectName();
        return QStringLiteral("%1 in %2 at %3,%4")
            .arg(ClassOf(*w), NameOf(w->parentWidget()))
            .arg(w->x())
            .arg(w->y());
    }

    static QString PageTag(const QString& page) { return page.section(QLatin1Char(' '), 1, 1).chopped(1); }

    static const PageLayout* PageOf(const std::vector<PageLayout>& pages, const QString& page) {
        for (const PageLayout& l : pages)
            if (l.page == page) return &l;
        return nullptr;
    }

    // Each page of the window in turn. Without home, the page's flat buttons
    // and the painted controls that draw text are found; with the pages found
    // at home, the same ones are measured again.
    static std::vector<PageLayout> LayoutOnEachPage(QWidget& w, double scale, const std::vector<PageLayout>* home) {
        std::vector<PageLayout> pages;
        OnEachPage(w, [&](const QString& page) {
            PageLayout l;
            l.page = page;
            if (home != nullptr) {
                const PageLayout* was = PageOf(*home, page);
                if (was == nullptr) return;
                l.buttons = was->buttons;
                l.painted = was->painted;
            } else {
                // The window's own controls stand on every page: seen once.
                std::set<const QWidget*> seen;
                for (const PageLayout& p : pages) seen.insert(p.painted.begin(), p.painted.end());
                for (const PageLayout& p : pages) seen.insert(p.buttons.begin(), p.buttons.end());
                for (QWidget* c : Shown(w)) {
                    auto* box = dynamic_cast<TPaintBox32*>(c);
                    if (box == nullptr || seen.count(c) > 0 || box->width() <= 0 || box->height() <= 0) continue;
                    if (IsFlatButton(c, scale)) l.buttons.push_back(c);
                    if (DrawnFontHeight(*box)) l.painted.push_back(box);
                }
            }
            l.layout = DensityLayoutOf(w, l.buttons);
            for (TPaintBox32* box : l.painted) {
                l.paintedSizes.push_back(box->size());
                l.paintedFonts.push_back(DrawnFontHeight(*box).value_or(0));
            }
            pages.push_back(std::move(l));
        }, true);
        return pages;
    }

    void CheckDensityChange(QWidget& w, const QString& key, QStringList& faults) {
        QScreen* home = w.screen();
        QScreen* away = OtherScreen(w);
        if (home == nullptr || away == nullptr) return;
        const double homeScale = LogicalDpiOf(&w) / 96.0;
        const std::vector<PageLayout> before = LayoutOnEachPage(w, homeScale, nullptr);
        const QPoint homePlace = w.pos();
        if (!MoveTo(w, away, away->availableGeometry().topLeft() + QPoint(60, 60))) {
            faults << QStringLiteral("could not be moved to the other screen");
            return;
        }
        const double awayScale = LogicalDpiOf(&w) / 96.0;
        const double ratio = awayScale / homeScale;
        const QString on = QStringLiteral("at %1 dpi: ").arg(std::lround(96 * awayScale));
        const std::vector<PageLayout> moved = LayoutOnEachPage(w, homeScale, &before);
        Photograph(w, key, QStringLiteral("moved_%1").arg(std::lround(96 * awayScale)));
        const QSize room = KeepsItsSize(w) ? QSize() : away->availableGeometry().size();
        const auto scaled = [&](int was, int is, double slack) { return std::abs(is - ratio * was) <= slack; };
        const QSize wasSize = before.front().layout.size;
        const QSize isSize = moved.front().layout.size;
        if (!scaled(wasSize.width(), isSize.width(), 0.3 * ratio * wasSize.width()) && isSize.width() < room.width() - 40)
            faults << on + QStringLiteral("width %1 from %2 did not scale").arg(isSize.width()).arg(wasSize.width());
        if (!scaled(wasSize.height(), isSize.height(), 0.3 * ratio * wasSize.height()) &&
            isSize.height() < room.height() - 80)
            faults << on + QStringLiteral("height %1 from %2 did not scale").arg(isSize.height()).arg(wasSize.height());
        for (const PageLayout& was : before) {
            const PageLayout* found = PageOf(moved, was.page);
            if (found == nullptr) {
                faults << on + was.page + QStringLiteral("is gone");
                continue;
            }
            const PageLayout& is = *found;
            const QString at = on + is.page;
            for (size_t i = 0; i < is.buttons.size(); ++i)
                if (is.layout.buttonHeights[i] != std::lround(33 * awayScale))
                    faults << at + QStringLiteral("flat button %1 is %2 high").arg(NameOf(is.buttons[i])).arg(is.layout.buttonHeights[i]);
            // A painted control that grows with the density draws its text
            // (a flat button its caption) in a font that grows with it. The
            // displays of a window the user sizes fit their values to the
            // room they have, which the density need not change.
            for (size_t i = 0; i < is.painted.size(); ++i)
                if ((!KeepsItsSize(w) || std::count(is.buttons.begin(), is.buttons.end(), is.painted[i]) > 0) &&
                    scaled(was.paintedSizes[i].height(), is.paintedSizes[i].height(), 0.15 * ratio * was.paintedSizes[i].height()) &&
                    !scaled(was.paintedFonts[i], is.paintedFonts[i], 1))
                    faults << at + QStringLiteral("%1, %2 pixels high from %3, draws its text %4 pixels high, from %5")
                                       .arg(PaintedName(is.painted[i]))
                                       .arg(is.paintedSizes[i].height())
                                       .arg(was.paintedSizes[i].height())
                                       .arg(is.paintedFonts[i])
                                       .arg(was.paintedFonts[i]);
            if (is.layout.textFonts.size() != was.layout.textFonts.size()) {
                faults << at + QStringLiteral("shows %1 texts instead of %2")
                                   .arg(is.layout.textFonts.size())
                                   .arg(was.layout.textFonts.size());
            } else {
                int unscaled = 0;
                for (size_t i = 0; i < was.layout.textFonts.size(); ++i)
                    if (was.layout.textFonts[i] <= 0 || !scaled(was.layout.textFonts[i], is.layout.textFonts[i], 1)) ++unscaled;
                if (unscaled > 0) faults << at + QStringLiteral("%1 text fonts did not scale").arg(unscaled);
            }
        }
        OnEachPage(w, [&](const QString& page) {
            for (const QString& f : CaptionsThatDoNotFit(&w)) faults << on + page + f + QStringLiteral(" (cut)");
            for (const QString& f : CutOrOverlapping(w)) faults << on + page + f;
        });
        OnEachPage(w, [&](const QString& page) {
            if (!page.isEmpty()) Photograph(w, key, QStringLiteral("moved_%1_page_%2").arg(std::lround(96 * awayScale)).arg(PageTag(page)));
        }, true);
        if (!MoveTo(w, home, homePlace)) {
            faults << QStringLiteral("could not be moved back");
            return;
        }
        const std::vector<PageLayout> back = LayoutOnEachPage(w, homeScale, &before);
        OnEachPage(w, [&](const QString& page) {
            if (!page.isEmpty()) Photograph(w, key, QStringLiteral("back_%1_page_%2").arg(std::lround(96 * homeScale)).arg(PageTag(page)));
        }, true);
        for (const PageLayout& was : before) {
            const PageLayout* is = PageOf(back, was.page);
            if (is == nullptr || is->layout.buttonHeights != was.layout.buttonHeights ||
                is->layout.buttonFonts != was.layout.buttonFonts || is->layout.textFonts != was.layout.textFonts ||
                is->paintedFonts != was.paintedFonts)
                faults << QStringLiteral("back on its screen, ") + was.page + QStringLiteral("its fonts or buttons differ from before");
        }
        // A size kept in units of the scale may come back a pixel off.
        const int backWidth = back.front().layout.size.width();
        if (std::abs(backWidth - wasSize.width()) > (KeepsItsSize(w) ? 1 : 0))
            faults << QStringLiteral("back on its screen, width %1 instead of %2").arg(backWidth).arg(wasSize.width());
    }

    // A popup closes itself after its time-out; on a slow machine the look
    // at it (both languages, both densities) lasts longer than that.
    static void HoldTimeOut(QWidget& w) {
        if (auto* popup = dynamic_cast<TinfoWindow*>(&w); popup != nullptr && popup->tEnd != nullptr)
            popup->tEnd->stop();
    }

    void Check(QWidget& window, const QString& key, const QString& way) {
        QPointer<QWidget> w(&window);
        if (IsQtsOwn(window)) return;
        HoldTimeOut(window);
        QElapsedTimer clock;
        clock.start();
        const auto took = qScopeGuard([&] {
            if (qEnvironmentVariableIsSet("VELTARO_SWEEP_TRACE"))
                std::cerr << "sweep: checked " << key.toStdString() << " in " << clock.elapsed() << " ms\n";
        });
        QStringList faults;
        const int32_t born = GetParam();
        const int32_t other = born == kLangGerman ? kLangEnglish : kLangGerman;
        // A modal window keeps the main window, and with it the language
        // switch, out of reach while it is open: it is seen in the language
        // it opened in, which each case chooses.
        const bool switchable = QApplication::activeModalWidget() == nullptr;
        if (!switchable) {
            CheckTexts(*w, born, faults);
            Photograph(*w, key, LanguageTag(born));
        }
        // Switched in each of its views, since a view lays itself out anew.
        OnEachView(*w, [&](const QString& view) {
            for (const int32_t lang : {other, born}) {
                if (!switchable || w.isNull()) break;
                SwitchLanguage(lang);
                if (!w.isNull()) HoldTimeOut(*w);
                if (w.isNull() || !w->isVisible()) {
                    faults << QStringLiteral("closed at the language switch");
                    break;
                }
                const int before = faults.size();
                CheckTexts(*w, lang, faults);
                for (int i = before; i < faults.size(); ++i) faults[i].prepend(view);
                Photograph(*w, key, view.isEmpty() ? LanguageTag(lang) : LanguageTag(lang) + QStringLiteral("_") + ViewTag(view));
            }
        });
        if (!w.isNull() && w->isVisible()) CheckDensityChange(*w, key, faults);
        if (faults.isEmpty()) return;
        faulty_ << key;
        ADD_FAILURE() << key.toStdString() << " (" << way.toStdString() << "):\n  "
                      << faults.join(QStringLiteral("\n  ")).toStdString();
    }

    GuiDialogs boxes_;
    QString stored_;
    TableTexts table_;
    int dpi_ = 96;
    int runsStarted_ = 0;
    QStringList faulty_;
};

}  // namespace test_support
