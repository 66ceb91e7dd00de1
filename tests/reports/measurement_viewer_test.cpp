// The measurement viewer offscreen: loads from files and from a running
// store, the menus' rules, the language keys, printing, CSV, the list's
// marks, overview and navigation, the graph's moves, and screenshots of its
// three views.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/printer_port.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "reports/csv_export_dialog.h"
#include "reports/level_graph.h"
#include "reports/measurement_viewer.h"
#include "reports/print_options_dialog.h"
#include "reports/print_settings.h"
#include "reports/report_store_fixture.h"
#include "reports/viewer_value_list.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "support/fake_main_window.h"
#include "support/caption_fit.h"
#include "support/fake_services.h"
#include "support/language_guard.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "tests/store/old_file_fixtures.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/services/report_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

// QtTest's way to mark an event as one from the window system: only such a
// wheel event goes on from the control under the mouse to the window around it.
class QSpontaneKeyEvent {
public:
    static void setSpontaneous(QEvent* event) { event->setSpontaneous(); }
};

namespace {

using report_fixture::Shape;

// A CSV settings dialog that answers as scripted.
// The export's dialog confirmed once for each target in turn, then cancelled.
class ScriptedCsv : public TcsvExportSettings {
public:
    explicit ScriptedCsv(QString file) : targets_{std::move(file)} {}
    explicit ScriptedCsv(QStringList targets, int* shown = nullptr) : targets_(std::move(targets)), shown_(shown) {}
    void PresetColumns(bool, bool, bool, const QString&, const QString&, const QString&) override {}
    int ShowModal() override {
        if (shown_ != nullptr) ++*shown_;
        if (targets_.isEmpty()) return 2;
        file_ = targets_.takeFirst();
        return 1;
    }
    void ProposeFileBeside(const QString&) override {}
    QString getFile() const override { return file_; }
    QChar getSep() const override { return QLatin1Char(';'); }
    QChar getDezi() const override { return QLatin1Char(','); }
    bool GetUseHeader() const override { return true; }
    bool GetELeq() const override { return true; }
    bool GetELeqK() const override { return false; }
    bool GetEPeak() const override { return true; }

private:
    QStringList targets_;
    int* shown_ = nullptr;
    QString file_;
};

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// An event as the window system hands it to a window: the window passes a
// key to the control that holds the focus and a wheel turn to the control
// under the mouse, not straight to the viewer's own handlers. (notify, since
// sendEvent would take the window system's mark off again.)
void FromWindowSystem(QWidget* window, QEvent* event) {
    QSpontaneKeyEvent::setSpontaneous(event);
    QApplication::instance()->notify(window->windowHandle(), event);
}

// A key as the user types it.
void Type(QWidget* window, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, mods);
        FromWindowSystem(window, &event);
    }
}

// A notch of the mouse wheel (delta 120 up, -120 down) over a control, as
// the window gets it from the mouse.
void Turn(QWidget* window, QWidget* over, int delta) {
    const QPointF at = over->mapTo(window, over->rect().center());
    QWheelEvent notch(at, over->mapToGlobal(over->rect().center()), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    FromWindowSystem(window, &notch);
}

using test_support::ScreenshotPath;

class Viewer : public ::testing::Test {
protected:
    void SetUp() override {
        gui_test::App();
        language.store(kLangEnglish);
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        platform::SetUserDialogs(&dialogs);
        RegisterMainWindowServices(&main);
        RegisterReportServices(&reports);
    }
    void TearDown() override {
        RegisterReportServices(nullptr);
        RegisterMainWindowServices(nullptr);
        platform::SetUserDialogs(nullptr);
        SetColorScheme(kSchemeDark);
    }
    // A measurement file of shape in the temporary folder.
    QString MakeFile(const QString& name, const Shape& shape = Shape(), int32_t interval = 60) {
        const QString path = dir.filePath(name);
        TDaten d;
        report_fixture::FillHeader(d, shape);
        report_fixture::FillValues(d, shape);
        d.SetDrawInterval(interval);
        d.SetSaveName(path);
        EXPECT_TRUE(d.SaveToFile(path, QString()));
        return path;
    }
    std::unique_ptr<TProtokoll> NewViewer(double dpi = 96) {
        auto v = std::make_unique<TProtokoll>(nullptr, dpi);
        v->resize(RoundI(979 * dpi / 96), RoundI(690 * dpi / 96));
        v->show();
        Settle();
        return v;
    }

    QTemporaryDir dir;
    platform::ScriptedDialogs dialogs;
    test_support::MainWithRun main;
    test_support::FakeReports reports;
};

TEST_F(Viewer, MissingFileIsReportedAndNothingChanges) {
    auto v = NewViewer();
    dialogs.ScriptMessage(platform::kMessageRight);
    EXPECT_FALSE(v->LoadProt(dir.filePath(QStringLiteral("gone.vtm"))));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("Report"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, GetLangText(286) + QStringLiteral("\r\n") + dir.filePath("gone.vtm"));
    EXPECT_EQ(dialogs.messages()[0].rightCaption, QStringLiteral("Okay"));
    EXPECT_FALSE(v->Action("aEinzelwerte")->isEnabled());
}

TEST_F(Viewer, FileLoadShowsTheReportAndAFailedLoadKeepsIt) {
    const QString good = MakeFile(QStringLiteral("night.vtm"));
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(good));
    EXPECT_EQ(v->getMode(), TProtokoll::kReportText);
    EXPECT_TRUE(v->Memo()->toPlainText().contains(QStringLiteral("Open Air")));
    EXPECT_TRUE(v->windowTitle().endsWith(QStringLiteral(" Open Air")));
    EXPECT_EQ(v->Store().GetWerteAnzahl(), 180);

    QFile damaged(dir.filePath(QStringLiteral("damaged.vtm")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(300, '\x5a'));
    damaged.close();
    const QString report = v->Memo()->toPlainText();
    EXPECT_FALSE(v->LoadProt(damaged.fileName()));
    EXPECT_EQ(v->Store().GetWerteAnzahl(), 180);
    EXPECT_EQ(v->CurrentFile(), good);
    EXPECT_EQ(v->BottomName(), good);
    EXPECT_EQ(v->Memo()->toPlainText(), report);
    EXPECT_TRUE(v->windowTitle().endsWith(QStringLiteral(" Open Air")));

    // The open prompt: cancelled 2, a refused file 0, a good one 1; only the
    // good one becomes the last measurement.
    lastProt = QStringLiteral("/earlier/run.VTM");
    dialogs.ScriptOpenFileCancel();
    EXPECT_EQ(v->DoFileSelect(), 2);
    dialogs.ScriptOpenFile(damaged.fileName());
    EXPECT_EQ(v->DoFileSelect(), 0);
    EXPECT_EQ(lastProt, QStringLiteral("/earlier/run.VTM"));
    dialogs.ScriptOpenFile(good);
    EXPECT_EQ(v->DoFileSelect(), 1);
    EXPECT_EQ(lastProt, good);
    lastProt.clear();
    EXPECT_EQ(dialogs.openFileRequests().back().filter, GetLangText(39));
}

// A file the store cannot take at all asks nothing on its own (no password,
// no reset): the viewer says so, or choosing it would seem to do nothing.
TEST_F(Viewer, AFileThatCannotBeReadIsTold) {
    const QString good = MakeFile(QStringLiteral("night.vtm"));
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(good));
    QFile stub(dir.filePath(QStringLiteral("stub.vtm")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write("\x0e\0", 2);
    stub.close();
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        language.store(lang);
        dialogs.ScriptMessage(platform::kMessageRight);
        EXPECT_FALSE(v->LoadProt(stub.fileName()));
        ASSERT_FALSE(dialogs.messages().empty()) << "language " << lang;
        const QString text = dialogs.messages().back().text;
        EXPECT_TRUE(text.startsWith(WithTextArgument(GetLangText(1662), QDir::toNativeSeparators(stub.fileName()))))
            << text.toStdString();
        EXPECT_EQ(dialogs.messages().back().rightCaption, GetLangText(1054));
        EXPECT_EQ(v->CurrentFile(), good);
        EXPECT_EQ(v->Store().GetWerteAnzahl(), 180);
        TTMessage box(nullptr, 96);
        box.MyMessage(dialogs.messages().back().header, text, QString(), QString(), GetLangText(1054));
        box.show();
        QApplication::processEvents();
        EXPECT_TRUE(box.grab().save(ScreenshotPath(QStringLiteral("viewer_unreadable_file_%1.png").arg(lang))));
    }
    language.store(kLangEnglish);
    EXPECT_NE(GetLangTextFor(1662, kLangGerman), GetLangTextFor(1662, kLangEnglish));
}

// A file of something else (notes, here) starts with bytes that read as a
// version no reader knows: the reset question and the viewer's box after it
// say the file is no measurement file this program reads, and name no
// number made of its first letters.
TEST_F(Viewer, AFileThatIsNoMeasurementIsToldSoWithoutANumber) {
    const QString good = MakeFile(QStringLiteral("night.vtm"));
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(good));
    const QString notes = dir.filePath(QStringLiteral("notes.vtm"));
    {
        QFile out(notes);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Dresden, sound check: stage left monitor hums.\n");
    }
    const QString firstWordAsNumber = QString::number(qFromLittleEndian<int32_t>("Dres"));
    for (const int32_t lang : {kLangEnglish, kLangGerman}) {
        language.store(lang);
        dialogs.ScriptMessage(platform::kMessageRight);  // Cancel
        dialogs.ScriptMessage(platform::kMessageRight);  // Okay
        const size_t before = dialogs.messages().size();
        EXPECT_FALSE(v->LoadProt(notes));
        const std::vector<platform::MessageRequest> asked = dialogs.messages();
        ASSERT_EQ(asked.size(), before + 2) << "language " << lang;
        const platform::MessageRequest& question = asked[before];
        EXPECT_EQ(question.textId, 784);
        EXPECT_TRUE(question.text.startsWith(GetLangText(1460) + QStringLiteral("\r\n\r\n"))) << qPrintable(question.text);
        for (const platform::MessageRequest& m : {question, asked[before + 1]}) {
            EXPECT_FALSE(m.text.contains(firstWordAsNumber)) << qPrintable(m.text);
            EXPECT_TRUE(m.text.contains(GetLangText(1460))) << qPrintable(m.text);
        }
        EXPECT_EQ(v->CurrentFile(), good);
        TTMessage box(nullptr, 96);
        box.MyMessage(question.header, question.text, GetLangText(1122), QString(), GetLangText(403));
        box.show();
        QApplication::processEvents();
        EXPECT_TRUE(box.grab().save(ScreenshotPath(QStringLiteral("viewer_no_measurement_file_%1.png").arg(lang))));
    }
    language.store(kLangEnglish);
}

// The hints of an older file may be longer than a current file holds: the
// viewer opens the file and its report shows every line of them.
TEST_F(Viewer, HintsOfAnOlderFileShowWhole) {
    const QString file = dir.filePath(QStringLiteral("hints.vtm"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(old_files::WithFullHints(old_files::OldFile(9), 9));
    }
    auto v = NewViewer();
    dialogs.ScriptMessage(platform::kMessageRight);  // the file stays unconverted: "OK"
    ASSERT_TRUE(v->LoadProt(file));
    EXPECT_EQ(v->getMode(), TProtokoll::kReportText);
    const QString report = v->Memo()->toPlainText().simplified();
    for (int n = 1; n <= 25; ++n) {
        const QString line = QString::fromLatin1(old_files::FullHintLine(n));
        EXPECT_TRUE(report.contains(line)) << line.toStdString();
    }
    EXPECT_EQ(dialogs.messages().back().textId, 919);
}

TEST_F(Viewer, SnapshotOfARunningMeasurement) {
    auto v = NewViewer();
    main.running = true;
    // Before its first stored value a run is shown as it stands, without curves.
    TDaten empty;
    report_fixture::FillHeader(empty, Shape());
    v->LoadProt(empty);
    EXPECT_EQ(v->Store().GetWerteAnzahl(), 0);
    EXPECT_EQ(v->Store().GetStartTime(), empty.GetStartTime());
    EXPECT_TRUE(v->Menu("Anzeige1")->isEnabled());

    TDaten run;
    report_fixture::FillHeader(run, Shape());
    report_fixture::FillValues(run, Shape());
    run.SetStopTime(report_fixture::kStart);  // stopped at its start: nothing to print
    v->LoadProt(run);
    ASSERT_GT(v->Store().GetWerteAnzahl(), 0);
    v->SetMode(TProtokoll::kCurves);
    v->PrepareMenus();
    EXPECT_EQ(v->getMode(), TProtokoll::kCurves);
    EXPECT_TRUE(v->Action("aEinzelwerte")->isEnabled());
    EXPECT_FALSE(v->Action("Informationen1")->isEnabled());
    EXPECT_FALSE(v->Action("aCSVEinzelwerte")->isEnabled());
    EXPECT_FALSE(v->Action("DIN159055Laden1")->isEnabled());
    EXPECT_FALSE(v->Action("aPrintProt")->isVisible());
    EXPECT_FALSE(v->Action("mmPSFTP")->isVisible());
    EXPECT_TRUE(v->BottomName().isEmpty());  // a snapshot names no file
    v->PrintReport();                        // stop not after start: nothing asked
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Viewer, LanguageKeysRelabelAndTellTheMainWindowOnce) {
    std::vector<intptr_t> sent;
    const platform::WindowHandle window = platform::RegisterWindow([&](uint32_t msg, uintptr_t w, intptr_t l) {
        if (msg == WM_MAIN_NOTIFY && w == kNotifyLanguage) {
            sent.push_back(l);
            language.store(static_cast<int32_t>(l));
        }
    });
    mainWnd.store(window);
    auto v = NewViewer();
    v->Memo()->setFocus();  // as a user who reads the report holds it
    const auto press = [&](int key) { Type(v.get(), key, Qt::ControlModifier); };
    press(Qt::Key_E);  // already English
    EXPECT_TRUE(sent.empty());
    press(Qt::Key_D);
    EXPECT_EQ(sent, std::vector<intptr_t>{kLangGerman});
    EXPECT_EQ(v->Menu("Anzeige1")->title(), GetLangTextFor(291, kLangGerman));
    press(Qt::Key_E);
    EXPECT_EQ(sent, (std::vector<intptr_t>{kLangGerman, kLangEnglish}));
    EXPECT_EQ(v->Action("aPrintProt")->text(), QStringLiteral("Print report"));
    mainWnd.store(0);
    platform::UnregisterWindow(window);
}

// The language switched in the main window while the viewer shows the
// report: the report is rebuilt in the new language at once, as a viewer
// opened then would show it, and back again.
TEST_F(Viewer, AnOpenReportFollowsALanguageSwitch) {
    const QString file = MakeFile(QStringLiteral("night.vtm"));
    const auto reportIn = [&](int32_t lang) {
        SetGuiLabels(lang, true);
        auto fresh = NewViewer();
        EXPECT_TRUE(fresh->LoadProt(file));
        return fresh->Memo()->toPlainText();
    };
    const QString german = reportIn(kLangGerman);
    const QString english = reportIn(kLangEnglish);
    ASSERT_NE(german, english);
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(file));
    ASSERT_EQ(v->Memo()->toPlainText(), english);

    SetGuiLabels(kLangGerman, true);
    EXPECT_TRUE(test_support::ProcessUntil([&] { return v->Memo()->toPlainText() == german; }));
    EXPECT_EQ(v->Menu("Anzeige1")->title(), GetLangTextFor(291, kLangGerman));
    EXPECT_TRUE(v->grab().toImage().save(ScreenshotPath(QStringLiteral("viewer_report_switched_to_german.png"))));
    SetGuiLabels(kLangEnglish, true);
    EXPECT_TRUE(test_support::ProcessUntil([&] { return v->Memo()->toPlainText() == english; }));
    EXPECT_EQ(v->Menu("Anzeige1")->title(), GetLangTextFor(291, kLangEnglish));
}

// The limit of each forced quantity names its maximum as a word of its own
// in both languages: a label ends in a bracket or a weighting's letters, and
// "Max" glued to it read "(fest)Max" and "LCimpulsMax".
TEST_F(Viewer, TheLimitLinesNameTheMaximumApartFromTheLabel) {
    const QString file = MakeFile(QStringLiteral("night.vtm"));
    const struct {
        int32_t lang;
        QStringList limits;
    } cases[] = {
        {kLangGerman, {QStringLiteral("Zulässiger Pegel LAeq30min (fest) Max"), QStringLiteral("Zulässiger Pegel LCimpuls Max")}},
        {kLangEnglish,
         {QStringLiteral("Benchmark (LAeq30min (Fixed) Max Rating level)"), QStringLiteral("Benchmark (LCimpulse Max Rating level)")}},
    };
    for (const auto& c : cases) {
        SetGuiLabels(c.lang, true);
        auto v = NewViewer();
        ASSERT_TRUE(v->LoadProt(file));
        const QStringList lines = v->Memo()->toPlainText().split(QLatin1Char('\n'));
        for (const QString& limit : c.limits) {
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&](const QString& l) { return l.startsWith(limit + QLatin1Char('\t')); });
            EXPECT_NE(line, lines.end()) << limit.toStdString() << " in\n" << lines.join('\n').toStdString();
        }
    }
    SetGuiLabels(kLangEnglish, true);
}

// What a view shows around its data: where each control of its navigation
// panel stands and how the panel and the view are painted.
struct ViewLook {
    std::string places;
    QImage panel;
    QImage view;
};

ViewLook LookOf(TProtokoll& v, int mode) {
    QWidget* panel = mode == TProtokoll::kCurves ? v.CurvesPanel() : v.ListPanel();
    ViewLook look;
    const auto place = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList places{place(panel->geometry())};
    for (const QWidget* w : panel->findChildren<QWidget*>()) places << place(w->geometry());
    look.places = places.join(QStringLiteral(" | ")).toStdString();
    look.panel = panel->grab().toImage();
    if (mode == TProtokoll::kCurves) look.view = v.GraphBox()->grab().toImage();
    return look;
}

// The language switched while the single values or the curves are shown,
// from either language and back: the navigation panel and the view are laid
// out and painted as in a viewer opened in the language now in force, with
// every caption whole, at 96 and at 144 pixels per inch.
TEST_F(Viewer, TheNavigationFollowsALanguageSwitch) {
    const test_support::LanguageGuard restore(kLangEnglish);
    const QString file = MakeFile(QStringLiteral("panel.vtm"), Shape{1000, 10, 6, 2}, 10);
    const auto opened = [&](int32_t lang, double dpi, int mode) {
        SetGuiLabels(lang, true);
        auto v = NewViewer(dpi);
        EXPECT_TRUE(v->LoadProt(file));
        v->SetMode(mode);
        Settle();
        return v;
    };
    const auto name = [](int32_t lang) { return lang == kLangGerman ? QStringLiteral("de") : QStringLiteral("en"); };
    for (const double dpi : {96.0, 144.0}) {
        for (const int mode : {TProtokoll::kSingleValues, TProtokoll::kCurves}) {
            const QString at = QStringLiteral("dpi %1 view %2").arg(dpi).arg(mode);
            const ViewLook german = LookOf(*opened(kLangGerman, dpi, mode), mode);
            const ViewLook english = LookOf(*opened(kLangEnglish, dpi, mode), mode);
            ASSERT_NE(german.panel, english.panel) << at.toStdString();
            for (const int32_t first : {kLangEnglish, kLangGerman}) {
                const int32_t other = first == kLangGerman ? kLangEnglish : kLangGerman;
                auto v = opened(first, dpi, mode);
                for (const int32_t lang : {other, first}) {
                    SetGuiLabels(lang, true);
                    Settle();
                    const ViewLook look = LookOf(*v, mode);
                    const ViewLook& fresh = lang == kLangGerman ? german : english;
                    const QString where =
                        at + QStringLiteral(" opened in %1, switched to %2").arg(name(first), name(lang));
                    EXPECT_EQ(look.places, fresh.places) << where.toStdString();
                    EXPECT_TRUE(look.panel == fresh.panel) << where.toStdString();
                    EXPECT_TRUE(look.view == fresh.view) << where.toStdString();
                    const QStringList cut = test_support::CaptionsThatDoNotFit(v.get());
                    EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << ": " << cut.join(QLatin1Char('\n')).toStdString();
                    if (lang == other) {
                        EXPECT_TRUE(v->grab().save(ScreenshotPath(QStringLiteral("viewer_%1_switched_to_%2_%3dpi.png")
                                                                      .arg(mode)
                                                                      .arg(name(lang))
                                                                      .arg(dpi))));
                    }
                }
            }
        }
    }
}

// Print with the options: one dialog chooses the printer and names the PDF
// (offered beside the measurement), that file is written and the event
// list says where it went. The PDF target is what the system's default
// stands for on a machine without a printer: the default is kept, not the
// name, so that a printer added later is followed.
TEST_F(Viewer, PrintAsksOnceAndTellsWhereThePdfWent) {
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(MakeFile(QStringLiteral("evening.vtm"))));
    const TPrintSettings saved = printSettings();
    platform::Registry::SetHiveFiles(dir.filePath("user.hive"), dir.filePath("machine.hive"));  // the printer is kept
    platform::SetSystemPrinters(platform::SystemPrinters{});
    TPrintConfig::SetDialogRunner([](TfPrint&) { return 1; });
    int printerDialogs = 0;
    platform::SetPrintDialogAnswer([&](const QString&) {
        ++printerDialogs;
        return platform::kPdfPrinterName;
    });
    v->PrintReport();
    platform::Registry reg;
    EXPECT_TRUE(reg.OpenKeyReadOnly(kSettingsKey));
    EXPECT_EQ(reg.ReadString(QStringLiteral("CurrentPrinter")), platform::kDefaultPrinterName);
    reg.CloseKey();
    platform::SetSystemPrinters(std::nullopt);
    platform::Registry::SetHiveFiles(QString(), QString());
    TPrintConfig::SetDialogRunner({});
    platform::SetPrintDialogAnswer({});
    printSettings() = saved;
    platform::ClearPrinterChoice();
    const QString pdf = dir.filePath(QStringLiteral("evening.pdf"));
    EXPECT_EQ(printerDialogs, 1);
    EXPECT_TRUE(dialogs.saveFileRequests().empty());
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    EXPECT_EQ(main.events, QStringList{QStringLiteral("Report written to ") + pdf});
    // The viewer covers the main window: the popup above it names the file too.
    ASSERT_EQ(dialogs.infos().size(), 1u);
    EXPECT_EQ(dialogs.infos()[0].info, QStringLiteral("Report written to ") + pdf);
    EXPECT_EQ(dialogs.infos()[0].header, GetLangText(289));
}

TEST_F(Viewer, DirectPrintWritesAPdfAndCsvFailureKeepsTheViewer) {
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(MakeFile(QStringLiteral("print.vtm"))));
    ASSERT_TRUE(platform::SelectPrinter(platform::kPdfPrinterName));
    TPrintSettings saved = printSettings();
    for (TPrintInfo* section : {&printSettings().info, &printSettings().grafik, &printSettings().einzel}) {
        section->valSet = section->option = section->selected = section->leq = true;
    }
    printSettings().printOutLangId = kLangEnglish;
    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    dialogs.ScriptSaveFile(pdf);
    v->PrepareMenus();
    EXPECT_TRUE(v->Action("pmPPrintDirekt")->isVisible());
    EXPECT_TRUE(v->Action("pmPPrintDirekt")->text().endsWith(QStringLiteral(" (PDF file)")));
    v->PrintDirect();
    printSettings() = saved;
    platform::ClearPrinterChoice();
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    const auto lastInfo = [this] { return dialogs.infos().empty() ? QString() : dialogs.infos().back().info; };
    EXPECT_EQ(dialogs.infos().size(), 1u);
    EXPECT_EQ(lastInfo(), QStringLiteral("Report written to ") + pdf);

    // A target that cannot be written: a message, and the viewer goes on.
    reports.csvSettings = [] { return std::make_unique<ScriptedCsv>(QStringLiteral("/proc/no/such/dir/x.csv")); };
    dialogs.ScriptMessage(platform::kMessageRight);
    v->ExportCsv();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(lastInfo(), QStringLiteral("Report written to ") + pdf) << "nothing written, nothing named";
    const QString csv = dir.filePath(QStringLiteral("levels.csv"));
    reports.csvSettings = [csv] { return std::make_unique<ScriptedCsv>(csv); };
    v->ExportCsv();
    QFile written(csv);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readLine().contains(';'));
    EXPECT_EQ(lastInfo(), QStringLiteral("Values written to ") + csv);
    if (!dialogs.infos().empty()) {
        EXPECT_EQ(dialogs.infos().back().header, GetLangText(288));
    }
    // Keeping the file that is there writes nothing and names nothing.
    const size_t named = dialogs.infos().size();
    dialogs.ScriptMessage(platform::kMessageRight);
    v->ExportCsv();
    EXPECT_EQ(dialogs.infos().size(), named);
}

// A target that cannot be written is told, and the dialog comes back so that
// another one can be picked; the second target gets the values.
TEST_F(Viewer, ACsvTargetThatCannotBeWrittenBringsTheDialogBack) {
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(MakeFile(QStringLiteral("evening.vtm"))));
    const QString csv = dir.filePath(QStringLiteral("second.csv"));
    int shown = 0;
    reports.csvSettings = [&] {
        return std::make_unique<ScriptedCsv>(QStringList{QStringLiteral("/proc/no/such/dir/x.csv"), csv}, &shown);
    };
    dialogs.ScriptMessage(platform::kMessageRight);
    v->ExportCsv();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(QFileInfo(csv).size() > 0);
}

// The export's dialog as the user meets it: its file prompt, then cancelled.
class CsvDialogAskingOnce : public TcsvExportDialog {
public:
    using TcsvExportDialog::TcsvExportDialog;
    int ShowModal() override {
        ChooseFile();
        return 2;
    }
};

// The CSV file is offered where the direct print offers its PDF: beside the
// measurement, under its name.
TEST_F(Viewer, CsvExportOffersTheMeasurementsFolderAndName) {
    auto v = NewViewer();
    ASSERT_TRUE(v->LoadProt(MakeFile(QStringLiteral("evening.VTM"))));
    reports.csvSettings = [] { return std::make_unique<CsvDialogAskingOnce>(nullptr, 96); };
    dialogs.ScriptSaveFileCancel();
    v->ExportCsv();
    const std::vector<platform::SaveFileRequest> asked = dialogs.saveFileRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(QDir(asked[0].startFolder), QDir(dir.path()));
    EXPECT_EQ(asked[0].fileName, QStringLiteral("evening.csv"));
    EXPECT_EQ(asked[0].defaultExtension, QStringLiteral("csv"));
}

// ---------------------------------------------------------------------------
// Marks, overview and navigation
// ---------------------------------------------------------------------------

TEST(ViewerList, MarkedRunsAndClamping) {
    struct Case {
        std::vector<int32_t> marks;
        int32_t start;
        int32_t next;
        int32_t prev;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, 2, 4, 0},              // nothing marked: last row / row 0
        {{0, 1, 1, 0, 0, 8, 8, 0}, 0, 1, 0},     // from before the first run
        {{0, 1, 1, 0, 0, 8, 8, 0}, 1, 5, 0},     // inside the first run
        {{0, 1, 1, 0, 0, 8, 8, 0}, 6, 7, 0},     // inside the second run: the first run starts the list
        {{0, 0, 4, 4, 0, 8, 8, 0}, 6, 7, 2},
        {{0, 1, 1, 0, 0, 8, 8, 0}, 7, 7, 5},     // after the last run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(NextMarkRow(c.marks, c.start), c.next);
        EXPECT_EQ(PrevMarkRow(c.marks, c.start), c.prev);
    }
    EXPECT_EQ(ClampListStart(-7, 5), 0);
    EXPECT_EQ(ClampListStart(9, 5), 4);
    EXPECT_EQ(ClampListStart(3, 0), 0);
}

TEST(ViewerList, ClipDurationsAndWheelSteps) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(ClipDurationText(48), QStringLiteral("1.0ms"));
    EXPECT_EQ(ClipDurationText(960), QStringLiteral("20ms"));
    EXPECT_EQ(ClipDurationText(9600), QStringLiteral("0.20s"));
    TWheelSteps wheel;
    int rows = 0;
    for (int i = 0; i < 8; ++i) rows += wheel.Take(15, 120);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(wheel.Take(-240, 120), -2);
}

TEST(ViewerList, MarksFollowOnlyRequiredQuantitiesAndTheOverviewFolds) {
    TDaten store;
    store.SetProtStatus(2, 1, 0);  // Leq required, short-term Leq informative, peak not in the protocol
    store.SetMaxLEQ(99);
    store.SetMaxLeqK(99);
    store.SetMaxPeak(99);
    std::vector<TSaveIT6> values(5000);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i].leq = 80;
        values[i].LeqK = 120;  // over its limit, but only informative
        values[i].Peak = 130;
    }
    values[10].leq = 110;
    values[20].clipCount = 3;
    const std::vector<int32_t> marks = BuildMarks(store, values);
    EXPECT_EQ(marks[10], kMarkLeq);
    EXPECT_EQ(marks[20], kMarkClip);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 0), 4998);
    for (const int width : {1, 150, 4999, 9000}) {
        const auto columns = FoldOverview(values, marks, width);
        EXPECT_LE(columns.size(), static_cast<size_t>(std::min(width + 1, 5000)));
        EXPECT_GE(columns.size(), static_cast<size_t>(std::min(width, 4999)));
        int32_t all = 0;
        for (const TOverviewColumn& c : columns) all |= c.marks;
        EXPECT_EQ(all, kMarkLeq | kMarkClip);
    }
    EXPECT_TRUE(FoldOverview(std::vector<TSaveIT6>(1), {0}, 100).empty());
}

class ViewerNavigation : public Viewer {
protected:
    void SetUp() override {
        Viewer::SetUp();
        Shape shape;
        shape.values = 1000;
        shape.secondsPerValue = 10;
        v = NewViewer();
        ASSERT_TRUE(v->LoadProt(MakeFile(QStringLiteral("ten.vtm"), shape, 10)));
        // The report is shown first and keeps the focus the user gave it.
        v->Memo()->setFocus();
        v->SetMode(TProtokoll::kSingleValues);
        v->List()->RenderBuffer();
        Settle();
    }
    int32_t After(const std::function<void()>& move) {
        move();
        Settle();
        v->List()->RenderBuffer();
        return v->ListStart();
    }
    std::unique_ptr<TProtokoll> v;
};

TEST_F(ViewerNavigation, StepsPagesHoursAndEnds) {
    ASSERT_GT(v->ListSize(), 5);
    const int32_t page = v->ListSize() - 1;
    EXPECT_EQ(After([&] { v->ListRowUp(); }), 0);
    EXPECT_EQ(After([&] { v->ListRowDown(); }), 1);
    EXPECT_EQ(After([&] { v->ListPageDown(); }), 1 + page);
    EXPECT_EQ(After([&] { v->ListHourForward(); }), 1 + page + 360);
    EXPECT_EQ(After([&] { v->ListHourBack(); }), 1 + page);
    EXPECT_EQ(After([&] { v->ListToEnd(); }), 1000 - v->ListSize() + 1);
    EXPECT_EQ(After([&] { v->ListHourForward(); }), 999);
    EXPECT_EQ(After([&] { v->ListToStart(); }), 0);
    EXPECT_EQ(After([&] { v->ListPageUp(); }), 0);
    // Values start at 22:00:10: the next hour starts 359 rows on.
    EXPECT_EQ(After([&] { v->ListNextHourStart(); }), 359);
    EXPECT_EQ(After([&] { v->ListRowDown(); }), 360);
    EXPECT_EQ(After([&] { v->ListHourStart(); }), 359);
}

// The keys and the wheel as a user gives them, through the window and the
// focus the hidden report still holds.
TEST_F(ViewerNavigation, KeysAndWheelMoveTheList) {
    ASSERT_EQ(v->focusWidget(), v->Memo());
    const int32_t page = v->ListSize() - 1;
    const int32_t end = 1000 - v->ListSize() + 1;
    struct Case {
        int key;
        int32_t row;
    };
    for (const Case c : {Case{Qt::Key_Down, 1}, Case{Qt::Key_PageDown, 1 + page}, Case{Qt::Key_Up, page},
                         Case{Qt::Key_PageUp, 0}, Case{Qt::Key_End, end}, Case{Qt::Key_Home, 0}}) {
        EXPECT_EQ(After([&] { Type(v.get(), c.key); }), c.row) << "key " << c.key;
    }
    EXPECT_EQ(After([&] { Turn(v.get(), v->List(), -120); }), 1);
    EXPECT_EQ(After([&] { Turn(v.get(), v->List(), 120); }), 0);
}

// Going back into the single values starts at the first row again, for the
// same measurement and for one opened since.
TEST_F(ViewerNavigation, EnteringTheSingleValuesStartsAtTheFirstRow) {
    ASSERT_GT(After([&] { v->ListPageDown(); }), 0);
    v->SetMode(TProtokoll::kReportText);
    Settle();
    EXPECT_EQ(After([&] { v->SetMode(TProtokoll::kSingleValues); }), 0);

    ASSERT_GT(After([&] { v->ListToEnd(); }), 0);
    Shape shape;
    shape.values = 800;
    shape.secondsPerValue = 10;
    ASSERT_TRUE(v->LoadProt(MakeFile(QStringLiteral("other.vtm"), shape, 10)));
    ASSERT_EQ(v->getMode(), TProtokoll::kReportText);
    EXPECT_EQ(After([&] { v->SetMode(TProtokoll::kSingleValues); }), 0);
}

TEST_F(ViewerNavigation, HeldButtonRepeatsOnSchedule) {
    v->StartKeyRepeat(2);
    EXPECT_EQ(v->RepeatTimer()->interval(), 500);
    std::vector<int> intervals;
    for (int tick = 1; tick <= 18; ++tick) {
        v->RepeatTick();
        intervals.push_back(v->RepeatTimer()->interval());
    }
    EXPECT_EQ(intervals[0], 125);
    EXPECT_EQ(intervals[14], 125);  // the fifteenth tick
    EXPECT_EQ(intervals[15], 65);   // from the sixteenth on
    // Mouse up stops the timer; the counted ticks' posts all asked for row 1
    // (each from the row shown when it was posted).
    v->StopKeyRepeat();
    EXPECT_FALSE(v->RepeatTimer()->isActive());
    EXPECT_EQ(After([] {}), 1);
}

// The graph as the user moves it: a run of 50 minutes at one value a
// second, wider than the plot. Each press, key and wheel notch is checked by
// the first value the graph then shows, from wherever it stood; a
// screenshot is kept after each.
class ViewerCurves : public Viewer {
protected:
    static constexpr int32_t kValues = 3000;

    void SetUp() override {
        Viewer::SetUp();
        SetColorScheme(kSchemeLight);
        v = NewViewer();
        TLeqGrafik& lg = v->Graph();  // as the main window colours it
        lg.SetBackgroundColor(0xFF000000u);
        lg.SetLabelColor(clText);
        lg.SetLEQcolor(RGBColor(0, 100, 0));
        lg.SetLEQKurzColor(RGBColor(0, 0, 255));
        lg.SetPeakColor(RGBColor(80, 80, 80));
        lg.SetWidth(2);
        ASSERT_TRUE(v->LoadProt(MakeRun()));
        ASSERT_EQ(v->getMode(), TProtokoll::kReportText);
        v->Memo()->setFocus();  // the user read the report
        v->Action("Grafik1")->trigger();
        Settle();
        ASSERT_EQ(v->getMode(), TProtokoll::kCurves);
    }
    // Levels that rise through the run, so that every view looks different.
    QString MakeRun(const QString& name = QStringLiteral("fifty.vtm")) {
        const QString path = dir.filePath(name);
        TDaten d;
        Shape shape;
        shape.values = kValues;
        shape.secondsPerValue = 1;
        report_fixture::FillHeader(d, shape);
        for (int32_t i = 0; i < kValues; ++i) {
            TSaveIT6 value;
            value.id = i + 1;
            value.TimeStamp = report_fixture::kStart + (i + 1) * report_fixture::kSecond;
            value.leq = 60.0 + 40.0 * i / kValues;
            value.LeqK = value.leq + 8.0 * std::sin(i / 20.0);
            value.Peak = value.leq + 20.0 + (i % 60) / 6.0;
            d.AddWert(value);
        }
        d.SetDrawInterval(1);
        d.SetLEQDauer(-2);
        d.SetSaveName(path);
        EXPECT_TRUE(d.SaveToFile(path, QString()));
        return path;
    }
    // The first value the graph shows once the window has painted.
    int32_t Shown(const QString& step) {
        Settle();
        const QString name = QStringLiteral("viewer_graph_%1_%2.png").arg(++shots, 2, 10, QLatin1Char('0')).arg(step);
        EXPECT_TRUE(v->grab().toImage().save(ScreenshotPath(name)));
        return v->Graph().GetGraphStatus().showStart;
    }
    // The first value of the view at the end of the run.
    int32_t End() const {
        const TGraphStatus s = v->Graph().GetGraphStatus();
        return s.total - (s.showEnd - s.showStart);
    }

    std::unique_ptr<TProtokoll> v;
    int shots = 0;
};

TEST_F(ViewerCurves, EveryPressAndKeyMovesTheViewFromWhereItStands) {
    // The graph opens on the end of the run.
    const int32_t opened = Shown(QStringLiteral("opened"));
    const int32_t end = End();
    ASSERT_GT(end, 1000) << "the run is not wider than the plot";
    EXPECT_EQ(opened, end);
    ASSERT_EQ(v->focusWidget(), v->Memo());
    struct Step {
        const char* name;
        std::function<void()> press;
        int32_t first;
    };
    const auto key = [this](int k) { return [this, k] { Type(v.get(), k); }; };
    const Step steps[] = {
        {"down", key(Qt::Key_Down), end - 150},
        {"page_up", key(Qt::Key_PageUp), end - 450},
        {"up", key(Qt::Key_Up), end - 300},
        {"page_down", key(Qt::Key_PageDown), end},
        {"page_down_at_end", key(Qt::Key_PageDown), end},
        {"page_down_at_end_again", key(Qt::Key_PageDown), end},
        {"page_up_from_end", key(Qt::Key_PageUp), end - 300},
        {"end", key(Qt::Key_End), end},
        {"up_at_end", key(Qt::Key_Up), end},
        {"down_from_end", key(Qt::Key_Down), end - 150},
        {"home", key(Qt::Key_Home), 0},
        {"down_at_start", key(Qt::Key_Down), 0},
        {"up_from_start", key(Qt::Key_Up), 150},
        {"button_page_forward", [this] { v->GraphPageForward(); }, 450},
        {"button_step_back", [this] { v->GraphStepBack(); }, 300},
        {"button_page_back", [this] { v->GraphPageBack(); }, 0},
        {"button_end", [this] { v->GraphToEnd(); }, end},
        {"button_step_forward_at_end", [this] { v->GraphStepForward(); }, end},
        {"button_page_back_from_end", [this] { v->GraphPageBack(); }, end - 300},
        {"button_start", [this] { v->GraphToStart(); }, 0},
        {"wheel_up", [this] { Turn(v.get(), v->GraphBox(), 120); }, 10},
        {"wheel_down", [this] { Turn(v.get(), v->GraphBox(), -120); }, 0},
        {"end_again", key(Qt::Key_End), end},
        {"wheel_up_at_end", [this] { Turn(v.get(), v->GraphBox(), 120); }, end},
        {"wheel_down_from_end", [this] { Turn(v.get(), v->GraphBox(), -120); }, end - 10},
    };
    for (const Step& step : steps) {
        step.press();
        EXPECT_EQ(Shown(QLatin1String(step.name)), step.first) << step.name;
        EXPECT_FALSE(v->ShowsAll()) << step.name;
    }
    // The full view shows the run whole; the next step goes on from the view before it.
    v->ShowAll();
    EXPECT_EQ(Shown(QStringLiteral("full")), 0);
    EXPECT_TRUE(v->ShowsAll());
    Type(v.get(), Qt::Key_Down);
    EXPECT_EQ(Shown(QStringLiteral("down_after_full")), end - 160);
}

// The full view belongs to the file it was chosen for: the next file opened
// in the same viewer starts as every opened file does, at the end of its run
// with the full view off, and a step back goes back one step from there.
TEST_F(ViewerCurves, TheNextFileOpenedStartsAtItsEndNotInTheFullView) {
    Shown(QStringLiteral("first_file"));
    const int32_t end = End();
    v->Action("aShowAll")->trigger();
    ASSERT_EQ(Shown(QStringLiteral("first_file_full")), 0);
    ASSERT_TRUE(v->ShowsAll());

    dialogs.ScriptOpenFile(MakeRun(QStringLiteral("next.vtm")));
    ASSERT_EQ(v->DoFileSelect(), 1);
    v->Action("Grafik1")->trigger();
    EXPECT_FALSE(v->ShowsAll());
    EXPECT_EQ(Shown(QStringLiteral("next_file")), end);
    v->GraphStepBack();
    EXPECT_EQ(Shown(QStringLiteral("next_file_step_back")), end - 150);
}

TEST_F(ViewerNavigation, OverviewHasAboutOneColumnPerPixel) {
    EXPECT_GT(v->OverviewWidth(), 20);
    EXPECT_LE(static_cast<int>(v->Overview().size()), v->OverviewWidth() + 1);
    EXPECT_EQ(v->Marks().size(), 1000u);
}

TEST_F(ViewerNavigation, FreedWhilePostsAreOnTheirWay) {
    v->ListRowDown();
    v->ListPageDown();
    v.reset();
    Settle();  // the posts find no window and are dropped
}

TEST_F(ViewerNavigation, ScreenshotsOfTheThreeViews) {
    for (const int scheme : {kSchemeLight, kSchemeDark}) {
        SetColorScheme(scheme);
        auto w = NewViewer();
        ASSERT_TRUE(w->LoadProt(MakeFile(QStringLiteral("shot.vtm"), Shape{1000, 10, 6, 2}, 10)));
        const QString suffix = scheme == kSchemeLight ? QStringLiteral("light") : QStringLiteral("dark");
        for (const int mode : {TProtokoll::kCurves, TProtokoll::kSingleValues, TProtokoll::kReportText}) {
            w->SetMode(mode);
            Settle();
            const QImage shot = w->grab().toImage();
            EXPECT_TRUE(shot.save(ScreenshotPath(QStringLiteral("viewer_%1_%2.png").arg(mode).arg(suffix))));
        }
    }
}

}  // namespace
