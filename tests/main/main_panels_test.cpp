// The main window's smaller panels on the real window: the status line's
// repaint notice, the top bar, the display element picker from a click on an
// area to the changed area, the info panels coming back to their newest
// entries at a start, a new event, a closed block and the stop, and offscreen
// pictures of the panels idle and during a measurement on the simulated sine.
#include "main/main_form_layout.h"
#include "main/main_window.h"

#include "measuring_window_fixture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "audio/level_results.h"
#include "audio/vu_meter_thread.h"
#include "reports/hints_editor.h"
#include "reports/level_graph.h"
#include "main/display_areas.h"
#include "main/display_picker.h"
#include "main/graph_view.h"
#include "main/info_panels.h"
#include "main/status_line.h"
#include "main/vu_meter_view.h"
#include "main/top_bar.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/measurement_viewer.h"
#include "reports/report_data_entry.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "settings/regulation_choice_dialog.h"
#include "store/measurement_store.h"
#include "store/measuring_preset.h"
#include "store/preset_handler.h"
#include "ui_kit/system_services.h"
#include "support/caption_fit.h"
#include "support/screenshot_path.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"
#include "ui_kit/palette.h"
#include "ui_kit/display_texts.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/level_bars.h"
#include "ui_kit/gui_dialogs.h"
#include "ui_kit/info_window.h"

// Painting the picker's buttons and whole windows for the pictures lets Qt
// Gui's raster engine work on threads of its own pool, which hand their work
// over under locks that ThreadSanitizer cannot see in the uninstrumented Qt.
// The panels themselves are painted on the main thread only.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() { return "race:libQt6Gui.so.6\n"; }
#endif

namespace {

using platform::Registry;
using test_support::ProcessUntil;

constexpr uintptr_t kStatusLineCode = 323;
class MainPanelsConcurrent : public test_support::MeasuringWindowConcurrent {
protected:
    void StartProgram() {
        UseSimulatedSine();
        Start();
        window->Settings().doFileName = true;
        window->Settings().doAutoFileName = false;
        window->Settings().sRecFileName = dir.filePath("Panels.vtm");
        window->Settings().tsEnd = false;
        TDaten* store = defaultDaten.load();
        store->SetDrawInterval(1);
        store->SetKorrArt(0);
        store->SetVeranstaltung(QStringLiteral("Open Air Festival Hauptbühne, Samstag Abend mit einem sehr "
                                               "langen Namen der nicht in die Zeile passt"));
        store->SetLocationText(QStringLiteral("Marktplatz 1, FOH"));
        TVTPreset preset = presetHandler.load()->GetPreset(kDinPresetId);
        preset.messungen[kPresetEntryLeq].Dauer = 60;
        preset.endDirect = true;
        preset.offCheck = false;
        presetHandler.load()->SetPreset(kCurrentPresetId, preset);
    }
    void StartRun() {
        ASSERT_TRUE(ProcessUntil([this] {
            double p1 = 0, p2 = 0, r1 = 0, r2 = 0;
            if (TVuThread* vu = window->Workers().VuThread()) vu->getLevels(p1, p2, r1, r2);
            return Saw(kNotifyInputAssign) && r1 > 0.01;
        }));
        window->aMessungStartenExecute();
        ASSERT_TRUE(window->GetMessungLaeuft());
    }
    void ShowAt(QSize size) {
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
    }
    // The whole window as the screen would show it, kept in the build folder.
    QImage Picture(const QString& name) {
        QCoreApplication::processEvents();
        for (TPaintBox32* box : {window->pbStatus(), window->pbTopBar(), window->pbIpInfo(), window->pbInfoMessung(),
                                 window->pbRunten(), window->pbMInfo(), window->pbLogo()}) {
            box->RenderBuffer();
        }
        const QImage image = window->grab().toImage();
        const QString folder = QStringLiteral(VELTARO_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        return image;
    }
    // What of the four value displays does not fit its field, measured as the
    // areas lay themselves out: the widest value ("199" with the decimals)
    // within the field's width and not over its top, ending above the
    // caption; the caption at no less than the readable size, each word
    // within its block and the wrapped block within the field.
    QStringList ValueDisplayFaults() {
        TDisplayAreas* areas = window->DisplayAreas();
        window->pbTop()->RenderBuffer();
        window->pbMitte()->RenderBuffer();
        QString sample = QStringLiteral("199");
        if (DisplayDecimals() > 0) sample += QLocale().decimalPoint() + QString(DisplayDecimals(), QLatin1Char('9'));
        QStringList faults;
        TBitmap32& bitmap = window->pbTop()->Buffer();
        const int32_t savedHeight = bitmap.Font.height;
        const bool savedBold = bitmap.Font.bold;
        for (int field = 0; field < 4; ++field) {
            const bool top = field < 2;
            const QRect f = FieldRect[field];
            const int element = areaChannel[field].load();
            const QString caption = DisplayCaptionText(element, true);
            const auto note = [&](const QString& what) {
                faults << QStringLiteral("field %1 '%2': %3").arg(field).arg(caption, what);
            };

            bitmap.Font.bold = false;
            bitmap.Font.height = top ? areas->TopLabelFont() : areas->LowerLabelFont();
            if (-bitmap.Font.height < SmallestReadableText())
                note(QStringLiteral("caption %1 px").arg(-bitmap.Font.height));
            const int block = RoundI(f.width() * (areas->ShowsLeqGauge(element) ? 0.85 : 0.95));
            for (const QString& word : caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (bitmap.TextWidth(word) > block) note(QStringLiteral("word '%1' wider than %2").arg(word).arg(block));
            const QRect wrapped = bitmap.MeasureText(QRect(0, 0, block, 10000), caption, kTextCenter | kTextWordBreak);
            const int captionTop = f.y() + f.height() - RoundI(3 * UIScale) - wrapped.height();

            bitmap.Font.bold = GetBoldLabel();
            bitmap.Font.height = top ? areas->TopValueFont() : areas->LowerValueFont();
            QSize value = bitmap.TextExtent(sample);
            // The value shrinks to 98 % of the field's width as it is drawn.
            if (value.width() > f.width() * 0.98) {
                bitmap.Font.height = RoundI(bitmap.Font.height * f.width() * 0.98 / value.width());
                value = bitmap.TextExtent(sample);
            }
            // The digits' ink, from the text's own baseline: the extent's leading above them is empty.
            const QFontMetrics metrics(bitmap.Font.ToQFont());
            const QRect ink = metrics.tightBoundingRect(sample);
            const int textBaseline = FieldBaseline[field] - metrics.descent();
            if (value.width() > f.width()) note(QStringLiteral("value %1 wide in %2").arg(value.width()).arg(f.width()));
            if (textBaseline + ink.top() < f.y())
                note(QStringLiteral("digits from %1 over the top at %2").arg(textBaseline + ink.top()).arg(f.y()));
            if (textBaseline + ink.bottom() >= captionTop)
                note(QStringLiteral("digits down to %1 into the caption from %2").arg(textBaseline + ink.bottom()).arg(captionTop));
            if (captionTop < f.y()) note(QStringLiteral("caption from %1 over the top at %2").arg(captionTop).arg(f.y()));
        }
        bitmap.Font.height = savedHeight;
        bitmap.Font.bold = savedBold;
        return faults;
    }
    static bool OnlyBackground(TPaintBox32* box, const QRect& area) {
        box->RenderBuffer();
        const TBitmap32& b = box->Buffer();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (b.Pixel(x, y) != clBack32) return false;
            }
        }
        return true;
    }
    int CountSeen(uintptr_t code) const { return static_cast<int>(std::count(seen.begin(), seen.end(), code)); }
};

TEST_F(MainPanelsConcurrent, StatusLinePostsItsRepaintOnlyWhenASlotChanges) {
    StartProgram();
    ASSERT_TRUE(ProcessUntil([this] { return Saw(kNotifyInputAssign); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int before = CountSeen(kStatusLineCode);
    window->SetStatusInfo(1, QStringLiteral("Hint"));
    window->SetStatusInfo(1, QStringLiteral("Hint"));
    window->SetStatusInfo(3, QStringLiteral("nowhere"));
    window->SetStatusInfo(-1, QStringLiteral("nowhere"));
    QCoreApplication::processEvents();
    EXPECT_EQ(CountSeen(kStatusLineCode), before + 1);
    EXPECT_EQ(window->StatusSlot(1), QStringLiteral("Hint"));
    EXPECT_TRUE(window->StatusSlot(3).isEmpty());
    Exit();
}

TEST_F(MainPanelsConcurrent, AreaClickPickerAndAnswerChangeTheArea) {
    StartProgram();
    ShowAt(QSize(990, 720));
    // A click on the middle area offers the description and the change.
    window->ShowAreaInfo(2, QPoint(300, 200));
    ASSERT_EQ(dialogs.infos().size(), 1u);
    const platform::InfoRequest popup = dialogs.infos().back();
    EXPECT_EQ(popup.header, QStringLiteral("Value displayed at the middle"));
    EXPECT_EQ(popup.info, GetDisplayElementInfo(areaChannel[1].load()));
    EXPECT_EQ(popup.leftAnswer, 3);
    EXPECT_EQ(popup.timeoutMs, 5000);
    EXPECT_EQ(popup.rightCaption, QStringLiteral("Close"));

    window->InfoAnswer(3);
    TSelectDisplay* picker = window->DisplayPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->TargetArea(), 2);
    EXPECT_EQ(picker->GetCurrentId(), areaChannel[1].load());
    // A second opening reuses the picker for the new area.
    window->SelectDisplayElement(3);
    EXPECT_EQ(window->DisplayPicker(), picker);
    EXPECT_EQ(picker->TargetArea(), 3);
    picker->pbTop->RenderBuffer();
    picker->pbBottom->RenderBuffer();
    picker->grab().save(test_support::ScreenshotPath(QStringLiteral("screenshots/display_picker.png")));
    // Cancel changes nothing and frees it.
    const std::array<int32_t, 4> shown{areaChannel[0].load(), areaChannel[1].load(), areaChannel[2].load(),
                                       areaChannel[3].load()};
    picker->AnswerCancel();
    ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() == nullptr; }));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(areaChannel[i].load(), shown[i]);

    // "Blank display" for the middle area: the area keeps only its field and caption.
    window->SelectDisplayElement(2);
    window->DisplayPicker()->SetCurrentId(0, 2);
    window->DisplayPicker()->AnswerOk();
    ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() == nullptr; }));
    EXPECT_EQ(areaChannel[1].load(), 0);
    window->pbTop()->RenderBuffer();
    EXPECT_TRUE(window->DisplayAreas()->Caches().aFeldWert[1].startsWith(QLatin1Char(';')))
        << window->DisplayAreas()->Caches().aFeldWert[1].toStdString();
    Picture(QStringLiteral("picker_blank_middle"));

    // Without "ShowInfo" a click shows nothing; in the search mode there is no change button.
    window->Settings().showInfo = false;
    window->ShowAreaInfo(1, QPoint(10, 10));
    EXPECT_EQ(dialogs.infos().size(), 1u);
    window->Settings().showInfo = true;
    window->Fields().isFindPeak.store(true);
    window->ShowAreaInfo(4, QPoint(10, 10));
    ASSERT_EQ(dialogs.infos().size(), 2u);
    EXPECT_TRUE(dialogs.infos().back().leftCaption.isEmpty());
    EXPECT_EQ(dialogs.infos().back().info, GetDisplayElementInfo(103));
    window->Fields().isFindPeak.store(false);
    window->ShowAreaInfo(7, QPoint(10, 10));
    EXPECT_EQ(dialogs.infos().size(), 2u);
    Exit();
}

// Every answer of the information window as the user gives it: a click on
// its button, its close icon, or its time-out, on the real window. A window
// answered before (the welcome notice) is still waiting to be freed with its
// time-out running out meanwhile; the window the user reaches for must stay.
class InfoWindowAnswers : public MainPanelsConcurrent {
protected:
    void TearDown() override {
        platform::SetUserDialogs(&dialogs);
        MainPanelsConcurrent::TearDown();
    }
    static void Wait(int ms) {
        QElapsedTimer waited;
        waited.start();
        ProcessUntil([&waited, ms] { return waited.elapsed() >= ms; });
    }
    // A notice with a short time-out, closed by its button before it ran out;
    // the answered notice, none when there was no notice to answer.
    static QPointer<TinfoWindow> AnswerAnEarlierNotice() {
        ShowInfoPopup(-1, -1, QStringLiteral("Welcome"), QStringLiteral("Notice"), kEarlierTimeoutMs, QString(), -1,
                      QStringLiteral("Next"), 0, 0, -1, 1);
        TinfoWindow* notice = infoWindow.load();
        EXPECT_NE(notice, nullptr);
        if (notice == nullptr) return nullptr;
        notice->pbBottom->RenderBuffer();
        // Answered while the program waits in a loop of its own, as at its
        // start: freed later, the window stays hidden meanwhile.
        QEventLoop waiting;
        QTimer::singleShot(0, notice, [notice] { gui_test::Click(notice->pbBottom, notice->brRechts.center()); });
        while (infoWindow.load() == notice) waiting.processEvents(QEventLoop::WaitForMoreEvents);
        return notice;
    }
    static constexpr int kEarlierTimeoutMs = 300;
    GuiDialogs gui;
};

// A click on the peak display's highest peak opens its popup, whose header
// ("Highest Peak Value of the current Measurement") is one line beside the
// close icon: the window takes the width the header needs, in both
// languages, where it was cut at the width of its short text.
TEST_F(InfoWindowAnswers, ThePeakPopupsHeaderFitsBesideItsCloseIcon) {
    StartProgram();
    ShowAt(QSize(990, 720));
    platform::SetUserDialogs(&gui);
    StartRun();
    TPaintBox32* peaks = window->pbPeakDisplay();
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        window->ApplyLanguage(lang, false);
        peaks->RenderBuffer();
        gui_test::Click(peaks, FieldRect[6].center());
        ASSERT_TRUE(ProcessUntil([] { return infoWindow.load() != nullptr && infoWindow.load()->isVisible(); }));
        TinfoWindow* popup = infoWindow.load();
        EXPECT_EQ(popup->head, GetLangText(301));
        popup->pbTop->RenderBuffer();
        TBitmap32& top = popup->pbTop->Buffer();
        top.Font.bold = true;
        const int needs = top.TextWidth(popup->head);
        const int room = popup->pbTop->width() - 2 * popup->myRand - popup->myIconSize;
        EXPECT_LE(needs, room) << "'" << popup->head.toStdString() << "'";
        EXPECT_TRUE(QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->availableGeometry().size())
                        .contains(QRect(QPoint(0, 0), popup->size())));
        popup->grab().save(test_support::ScreenshotPath(QStringLiteral("peak_popup_lang%1.png").arg(lang)));
        gui_test::Click(popup->pbBottom, popup->brRechts.center());
        ASSERT_TRUE(ProcessUntil([] { return infoWindow.load() == nullptr; }));
    }
    window->ApplyLanguage(kLangEnglish, false);
}

enum class Opened { AreaInfo, AudioInput };
enum class Answered { LeftButton, RightButton, CloseIcon };

struct AnswerCase {
    const char* name;
    Opened opened;
    Answered answered;
    bool pickerOpens;
    int audioSetupShows;
};

TEST_F(InfoWindowAnswers, EachAnswerClickedDoesItsAction) {
    StartProgram();
    ShowAt(QSize(990, 720));
    platform::SetUserDialogs(&gui);
    const AnswerCase cases[] = {
        {"area: CHANGE DISPLAY opens the picker", Opened::AreaInfo, Answered::LeftButton, true, 1},
        {"area: Close", Opened::AreaInfo, Answered::RightButton, false, 0},
        {"area: close icon", Opened::AreaInfo, Answered::CloseIcon, false, 0},
        {"audio input: set-up opens the device dialog", Opened::AudioInput, Answered::LeftButton, false, 1},
        {"audio input: Close", Opened::AudioInput, Answered::RightButton, false, 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerAnEarlierNotice();
        const int shows = audioSetupShows;
        if (c.opened == Opened::AreaInfo) {
            gui_test::Click(window->pbTop(), FieldRect[1].center());
        } else {
            auto* audioInput = window->findChild<QAction*>(QStringLiteral("Soundkarten1"));
            ASSERT_NE(audioInput, nullptr);
            audioInput->trigger();
        }
        TinfoWindow* popup = infoWindow.load();
        ASSERT_NE(popup, nullptr);
        Wait(2 * kEarlierTimeoutMs);
        ASSERT_EQ(infoWindow.load(), popup) << "closed before the user could answer";
        ASSERT_TRUE(popup->isVisible());
        popup->pbBottom->RenderBuffer();
        switch (c.answered) {
        case Answered::LeftButton: gui_test::Click(popup->pbBottom, popup->brLinks.center()); break;
        case Answered::RightButton: gui_test::Click(popup->pbBottom, popup->brRechts.center()); break;
        case Answered::CloseIcon: gui_test::Click(popup->pbTop, QPoint(popup->pbTop->width() - 3, 3)); break;
        }
        ASSERT_TRUE(ProcessUntil([popup] { return infoWindow.load() != popup; }));
        if (c.opened == Opened::AreaInfo) {
            EXPECT_EQ(window->DisplayPicker() != nullptr, c.pickerOpens);
            if (TSelectDisplay* picker = window->DisplayPicker()) {
                EXPECT_TRUE(picker->isVisible());
                EXPECT_EQ(picker->TargetArea(), 2);
                picker->AnswerCancel();
                ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() == nullptr; }));
            }
        }
        EXPECT_EQ(audioSetupShows - shows, c.opened == Opened::AudioInput ? c.audioSetupShows : 0);
    }
    platform::SetUserDialogs(&dialogs);
    Exit();
}

// The welcome notice answered while the start still waits in a loop of its
// own is hidden at once but freed only when the program is back in its main
// loop. Meanwhile its time-out runs out; the area popup the user opened in
// that time must stay open, and its CHANGE DISPLAY must open the picker.
TEST_F(InfoWindowAnswers, ANoticeAnsweredButNotYetFreedLeavesTheNextPopupOpen) {
    StartProgram();
    ShowAt(QSize(990, 720));
    platform::SetUserDialogs(&gui);
    const QPointer<TinfoWindow> notice = AnswerAnEarlierNotice();
    ASSERT_FALSE(notice.isNull());
    QEventLoop startGoesOn;
    QTimer::singleShot(0, &startGoesOn, [&] {
        const struct Leave {
            QEventLoop& loop;
            ~Leave() { loop.quit(); }
        } leave{startGoesOn};
        gui_test::Click(window->pbTop(), FieldRect[1].center());
        TinfoWindow* popup = infoWindow.load();
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(popup, notice.data());
        Wait(2 * kEarlierTimeoutMs);
        ASSERT_FALSE(notice.isNull()) << "the answered notice was freed: nothing left to time out";
        ASSERT_TRUE(notice->isHidden());
        ASSERT_EQ(infoWindow.load(), popup) << "closed by the earlier notice's time-out";
        ASSERT_TRUE(popup->isVisible());
        popup->pbBottom->RenderBuffer();
        gui_test::Click(popup->pbBottom, popup->brLinks.center());
        ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() != nullptr; }));
        EXPECT_TRUE(window->DisplayPicker()->isVisible());
        EXPECT_EQ(window->DisplayPicker()->TargetArea(), 2);
        window->DisplayPicker()->AnswerCancel();
        ASSERT_TRUE(ProcessUntil([this] { return window->DisplayPicker() == nullptr; }));
    });
    startGoesOn.exec();
    platform::SetUserDialogs(&dialogs);
    Exit();
}

// A notice closed by its button just as the program shows the next one (a
// file written right after the last one's notice was closed): the closed
// notice's answer, still on its way, must not close the new notice unread.
TEST_F(InfoWindowAnswers, AnAnswerOnItsWayWhenTheNextNoticeComesLeavesThatNoticeOpen) {
    StartProgram();
    ShowAt(QSize(990, 720));
    platform::SetUserDialogs(&gui);
    TellFileWritten(289, 1360, QStringLiteral("/tmp/evening.pdf"));  // "Print report"
    const QPointer<TinfoWindow> pdf = infoWindow.load();
    ASSERT_FALSE(pdf.isNull());
    ASSERT_TRUE(ProcessUntil([&pdf] { return pdf->isVisible(); }));
    pdf->pbBottom->RenderBuffer();
    gui_test::Click(pdf->pbBottom, pdf->brRechts.center());  // Close: its answer is posted
    TellFileWritten(288, 1374, QStringLiteral("/tmp/evening.csv"));  // "Export to csv or text"
    TinfoWindow* csv = infoWindow.load();
    ASSERT_NE(csv, nullptr);
    Wait(300);
    EXPECT_EQ(infoWindow.load(), csv) << "the notice of the CSV written was closed by the earlier notice's answer";
    EXPECT_TRUE(csv == infoWindow.load() && csv->isVisible());
    EXPECT_TRUE(pdf.isNull() || pdf->isHidden()) << "the answered notice went";
    platform::SetUserDialogs(&dialogs);
    Exit();
}

TEST_F(MainPanelsConcurrent, TopBarFollowsTheMenuBar) {
    StartProgram();
    ShowAt(QSize(990, 720));
    TPaintBox32* bar = window->pbTopBar();
    const int c = bar->width() - UISpace;
    ASSERT_TRUE(window->MenuBarShown());
    EXPECT_EQ(bar->height(), TopBarHeight(true, UIScale));
    EXPECT_EQ(window->TopBarHitAt(c - bar->height() / 2), 0);
    window->TopBarPress(kTopBarClose);
    EXPECT_TRUE(window->isVisible());
    window->ToggleMenuBar();
    EXPECT_FALSE(window->MenuBarShown());
    const int h = bar->height();  // the bar grew to hold its squares
    EXPECT_EQ(h, TopBarHeight(false, UIScale));
    EXPECT_EQ(window->TopBarHitAt(c - h / 2), kTopBarClose);
    EXPECT_EQ(window->TopBarHitAt(c - 3 * h / 2), kTopBarMenu);
    // The hovered square is highlighted.
    bar->Tag = kTopBarMenu;
    bar->Invalidate();
    bar->RenderBuffer();
    EXPECT_EQ(bar->Buffer().Pixel(c - 3 * h / 2, 1), clHover32);
    window->TopBarPress(kTopBarMenu);
    EXPECT_TRUE(window->MenuBarShown());
    bar->Tag = 0;
    // The smallest window: every panel paints, none with a negative size.
    window->ToggleMenuBar();
    ShowAt(QSize(60, 40));
    window->SetStatusInfo(2, QStringLiteral("/a/rather/long/path/to/a/file.vtm"));
    const QImage tiny = Picture(QStringLiteral("panels_smallest"));
    EXPECT_FALSE(tiny.isNull());
    for (TPaintBox32* box : {window->pbStatus(), window->pbTopBar(), window->pbIpInfo(), window->pbInfoMessung(),
                             window->pbRunten(), window->pbMInfo(), window->pbLogo()}) {
        EXPECT_GE(box->width(), 0);
        EXPECT_GE(box->height(), 0);
    }
    Exit();
}

// Hiding the menu bar gives its height to the window's client: the status
// line moves down to the bottom edge, and back when the menu bar returns
// (it stayed where it was and left a blank strip under it).
TEST_F(MainPanelsConcurrent, TheStatusLineKeepsToTheBottomWhenTheMenuBarComesAndGoes) {
    StartProgram();
    ShowAt(QSize(990, 720));
    const QWidget* client = window->centralWidget();
    const auto statusAtTheBottom = [&] {
        return window->pbStatus()->geometry().bottom() == client->height() - 1 &&
               window->pbIpInfo()->geometry().bottom() < window->pbStatus()->y();
    };
    ASSERT_TRUE(ProcessUntil(statusAtTheBottom));
    for (const bool shown : {false, true}) {
        const int before = client->height();
        window->ToggleMenuBar();
        ASSERT_EQ(window->MenuBarShown(), shown);
        EXPECT_TRUE(ProcessUntil([&] { return client->height() != before; }));
        EXPECT_TRUE(ProcessUntil(statusAtTheBottom, 2000))
            << "status line bottom " << window->pbStatus()->geometry().bottom() << " in a client "
            << client->height() << " high, menu bar shown " << shown;
        Picture(QStringLiteral("panels_990x720_menu_bar_%1").arg(shown ? "shown" : "hidden"));
    }
    Exit();
}

TEST_F(MainPanelsConcurrent, PanelsIdleAndRunningShowTheNewestEntries) {
    StartProgram();
    ShowAt(QSize(990, 720));
    window->SetStatusInfo(0, QStringLiteral("Ready"));
    for (int32_t scheme : {0, 1}) {
        window->SetDisplayColors(scheme, true);
        for (QSize size : {QSize(990, 720), QSize(1437, 1070)}) {
            ShowAt(size);
            Picture(QStringLiteral("panels_%1x%2_scheme%3_idle").arg(size.width()).arg(size.height()).arg(scheme));
        }
    }
    TInfoPanels* panels = window->InfoPanels();
    EXPECT_EQ(panels->RunTimeText(), QStringLiteral("00:00:00"));
    // The long event name ends in an ellipsis before the dot column at the right.
    TPaintBox32* runten = window->pbRunten();
    runten->Invalidate();
    const int dot = RoundI(15 * UIScale);
    EXPECT_TRUE(OnlyBackground(runten, QRect(runten->width() - dot, 0, dot, runten->height() / 8)));
    EXPECT_FALSE(OnlyBackground(runten, QRect(0, 0, runten->width() - dot, runten->height() / 8)));
    window->Settings().timeShowMode = 3;
    EXPECT_NE(panels->ClockText(), QStringLiteral("---"));  // idle: the time of day, not the count down

    // The clock's menu while idle: ticked by the mode, the count down hidden.
    window->Settings().timeShowMode = 2;
    const QPoint clock = panels->IpRects().clock.center();
    panels->IpInfoMouseDown(Qt::LeftButton, clock.x(), clock.y());
    QMenu* menu = panels->TimeModeMenu();
    ASSERT_TRUE(ProcessUntil([menu] { return menu->isVisible(); }));
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Show Current Time"));
    EXPECT_TRUE(items[1]->isChecked());
    EXPECT_FALSE(items[2]->isVisible());
    EXPECT_EQ(items[3]->text(), QStringLiteral("Sync Time"));
    EXPECT_TRUE(items[3]->isEnabled());
    const size_t mark = seen.size();
    items[0]->trigger();
    menu->hide();
    EXPECT_EQ(window->Settings().timeShowMode, 1);
    ASSERT_TRUE(ProcessUntil([this, mark] { return std::count(seen.begin() + mark, seen.end(), kNotifyClockTick) > 0; }));

    // Offsets left scrolled from an earlier run: the new run starts at its newest entries.
    panels->infoTopId = 1000;
    panels->blockTableOffset = 1000;
    StartRun();
    EXPECT_EQ(panels->infoTopId, 0);
    EXPECT_EQ(panels->blockTableOffset, 0);
    // A top bar without the menu bar: no close square while measuring.
    window->ToggleMenuBar();
    TPaintBox32* bar = window->pbTopBar();
    bar->Tag = kTopBarClose;
    bar->Invalidate();
    EXPECT_TRUE(OnlyBackground(bar, TopBarSquare(kTopBarClose, bar->width(), bar->height(), UISpace, UIScale)));
    window->TopBarPress(kTopBarClose);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->GetMessungLaeuft());
    bar->Tag = 0;
    window->ToggleMenuBar();

    window->AddEventMessage(QStringLiteral("A first event of the run"), false, false);
    window->AddEventMessage(QStringLiteral("A very long event text that names a file /home/operator/Documents/"
                                           "Veltaro/Messungen/2026/Dezember/Open Air/Messung_0001.vtm and more"),
                            false, false);
    // Closed blocks come at the clock's full minutes; three stand in for them, the last one over the limit.
    TDaten* run = messDaten.load();
    for (int32_t i = 0; i < 3; ++i) {
        TBlockDaten8 block;
        block.id = i;
        block.start = run->GetStartTime() + i / 1440.0;
        block.ende = block.start + 1 / 1440.0;
        block.leq = 94.0 + 3 * i;
        block.leqK = 95.0 + i;
        block.dBCMax = 120.0 + i;
        run->AddBlock(block);
    }
    ASSERT_TRUE(ProcessUntil([run] { return run->GetWerteAnzahl() >= 10; }));
    TPaintBox32* list = window->pbInfoMessung();
    TPaintBox32* blocks = window->pbMInfo();
    TBitmap32 probe(1, 1);
    probe.Font.height = RoundI(-12 * UIScale);
    probe.Font.bold = true;
    const int headerBottom = UISpaceSmall + probe.TextHeight(QStringLiteral("Tj"));
    const QRect listText(0, 0, list->width() - RoundI(22 * UIScale), list->height());
    // The rows' time column, under which no header stands, however many lines the header takes.
    const QRect blockRows(0, headerBottom, blocks->width() / 4 - 1, blocks->height() - headerBottom);
    list->Invalidate();
    EXPECT_FALSE(OnlyBackground(list, listText)) << "the run's messages are in view";
    blocks->Invalidate();
    blocks->RenderBuffer();
    EXPECT_FALSE(OnlyBackground(blocks, blockRows)) << "the run's blocks are in view";
    // Scrolled beyond both lists, nothing is read outside them.
    panels->infoTopId = 1000;
    panels->blockTableOffset = 1000;
    list->Invalidate();
    EXPECT_TRUE(OnlyBackground(list, listText));
    blocks->Invalidate();
    blocks->RenderBuffer();
    EXPECT_TRUE(OnlyBackground(blocks, blockRows));
    // A new event comes into view at once; the block table keeps its place until a block closes.
    window->AddEventMessage(QStringLiteral("An event while scrolled away"), false, false);
    EXPECT_EQ(panels->infoTopId, 0);
    EXPECT_FALSE(OnlyBackground(list, listText));
    EXPECT_EQ(panels->blockTableOffset, 1000);
    // A block the calculation closed brings the block table back to its newest line.
    {
        std::lock_guard guard(valueLock);
        lastBlock = TBlockDaten8{};
        lastBlock.id = 4;
        lastBlock.start = run->GetStartTime();
        lastBlock.ende = run->GetStartTime() + 2.0 / 86400.0;
        lastBlock.leq = std::pow(10.0, 9.0);
    }
    window->BlockClosed(4);
    EXPECT_EQ(panels->blockTableOffset, 0);
    blocks->RenderBuffer();
    EXPECT_FALSE(OnlyBackground(blocks, blockRows));
    window->Settings().timeShowMode = 2;
    EXPECT_EQ(panels->ClockText(), panels->RunTimeText());
    EXPECT_NE(panels->RunTimeText(), QStringLiteral("00:00:00"));
    window->Settings().timeShowMode = 3;
    EXPECT_EQ(panels->ClockText(), QStringLiteral("---"));  // no planned duration
    // While running a left click on the clock switches to the run time and back.
    for (int32_t expected : {2, 1, 2}) {
        panels->IpInfoMouseDown(Qt::LeftButton, clock.x(), clock.y());
        EXPECT_EQ(window->Settings().timeShowMode, expected);
    }
    // The event list scrolls by its squares while more lines wait below or above.
    for (int i = 0; i < 6; ++i) window->AddEventMessage(QStringLiteral("Event %1").arg(i), false, false);
    ShowAt(QSize(1437, 1070));
    list->Invalidate();
    list->RenderBuffer();
    ASSERT_EQ(panels->infoMoreToShow, 2) << "ten messages do not fit the list";
    const int icon = RoundI(22 * UIScale);
    panels->MessagesMouseDown(list->width() - icon / 2, list->height() - icon / 2);
    EXPECT_EQ(panels->infoTopId, 1);
    list->RenderBuffer();
    EXPECT_TRUE(panels->infoMoreToShow & 1);
    panels->MessagesMouseDown(list->width() - icon / 2, UISpaceSmall + icon / 2);
    EXPECT_EQ(panels->infoTopId, 0);
    // A click on the block table shows the run's summary lines for 15 s.
    ASSERT_FALSE(window->MemoLines().isEmpty());
    panels->BlocksMouseDown(10, blocks->height() / 2);
    ASSERT_FALSE(dialogs.infos().empty());
    const platform::InfoRequest summary = dialogs.infos().back();
    EXPECT_EQ(summary.timeoutMs, 15000);
    EXPECT_EQ(summary.place, 2);
    EXPECT_TRUE(summary.leftCaption.isEmpty());
    EXPECT_EQ(summary.info, window->MemoLines().join(QStringLiteral("\r\n")));
    // The address part takes no click while running.
    EXPECT_EQ(IpInfoHitTest(panels->IpRects(), 1, 1, true), 0);
    list->Invalidate();
    EXPECT_FALSE(OnlyBackground(list, QRect(0, 0, list->width() / 2, list->height())));
    blocks->Invalidate();
    EXPECT_FALSE(OnlyBackground(blocks, QRect(0, headerBottom, blocks->width() / 4, blocks->height() - headerBottom)));
    for (int32_t scheme : {0, 1}) {
        window->SetDisplayColors(scheme, true);
        for (QSize size : {QSize(990, 720), QSize(1437, 1070)}) {
            ShowAt(size);
            window->pbRunten()->Invalidate();
            Picture(QStringLiteral("panels_%1x%2_scheme%3_running").arg(size.width()).arg(size.height()).arg(scheme));
        }
    }
    // The stop's closing block: the block table returns to its first line.
    panels->blockTableOffset = 2;
    window->StopMessung(2);
    EXPECT_EQ(panels->blockTableOffset, 0);
    // The ended run's maxima stay below the logo until settings are applied;
    // then the highest peak goes with the short-term maximum.
    ASSERT_GT(panels->ShownMaxima().peak, 0.0);
    ASSERT_GT(panels->ShownMaxima().leqKTime, 0.0);
    SetModalRunner<TSelectMV>([](TSelectMV&) { return 1; });
    window->aSelMVExecute();
    SetModalRunner<TSelectMV>({});
    EXPECT_EQ(panels->ShownMaxima().leqKTime, 0.0);
    EXPECT_EQ(panels->ShownMaxima().peak, 0.0);
    for (const int32_t entry : {kPresetEntryLeq, kPresetEntryLeqK, kPresetEntryPeak})
        EXPECT_FALSE(EntryMaximum(entry, panels->ShownMaxima()).has_value()) << entry;
}

// The interval table's header over the DIN preset's half-hour Leq, at the
// small sizes in both languages: "LAeq30min (Fixed)" is wider than its
// column at any readable size, so it wraps at its words onto a second line
// within its column, where it was cut to "LAeq30..."; the block rows follow
// below it.
TEST_F(MainPanelsConcurrent, TheIntervalTablesHeaderWrapsWithinItsColumnsInsteadOfBeingCut) {
    StartProgram();
    TVTPreset preset = presetHandler.load()->GetPreset(kCurrentPresetId);
    preset.messungen[kPresetEntryLeq].Dauer = 1800;
    presetHandler.load()->SetPreset(kCurrentPresetId, preset);
    ShowAt(QSize(990, 720));
    StartRun();
    TDaten* run = messDaten.load();
    for (int32_t i = 0; i < 3; ++i) {
        TBlockDaten8 block;
        block.id = i;
        block.start = run->GetStartTime() + i / 48.0;
        block.ende = block.start + 1 / 48.0;
        block.leq = 94.0 + i;
        block.leqK = 95.0 + i;
        block.dBCMax = 120.0 + i;
        run->AddBlock(block);
    }
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        window->ApplyLanguage(lang, false);
        for (const QSize size : {QSize(950, 520), QSize(990, 720)}) {
            ShowAt(size);
            TPaintBox32* box = window->pbMInfo();
            box->Invalidate();
            box->RenderBuffer();
            const TBitmap32& b = box->Buffer();
            const QString label = DurationText(defaultDaten.load()->GetFilter(kQuantityLeq), 1800, true, lang);
            const std::string where =
                QStringLiteral("%1x%2 '%3'").arg(size.width()).arg(size.height()).arg(label).toStdString();
            Picture(QStringLiteral("interval_header_%1x%2_lang%3").arg(size.width()).arg(size.height()).arg(lang));
            const int column = RoundI(b.Width() / 4.0);
            const int next = RoundI(2 * b.Width() / 4.0);
            TBitmap32 probe(1, 1);
            probe.Font.height = -SmallestReadableText();
            probe.Font.bold = true;
            ASSERT_GT(probe.TextWidth(label), next - column) << where << ": a label that fits one line";
            // Ink rows of the Leq column from the top down to the first block row's time.
            int firstRow = b.Height();
            for (int y = UISpaceSmall; y < b.Height() && firstRow == b.Height(); ++y)
                for (int x = 0; x < column - 2; ++x)
                    if (b.Pixel(x, y) != clBack32) firstRow = y;
            ASSERT_LT(firstRow, b.Height()) << where << ": no block row";
            int lines = 0;
            bool inLine = false;
            for (int y = 0; y < firstRow; ++y) {
                bool ink = false;
                for (int x = column; x < next; ++x) ink = ink || b.Pixel(x, y) != clBack32;
                if (ink && !inLine) ++lines;
                inLine = ink;
                if (ink) {
                    EXPECT_EQ(b.Pixel(next, y), clBack32) << where << ": past its column at row " << y;
                }
            }
            EXPECT_EQ(lines, 2) << where << ": the label's lines above the first block";
        }
    }
    window->ApplyLanguage(kLangEnglish, false);
}

// At the window's default size the event list is one line high. Its up and
// down squares overlapped there: a band of a few pixels scrolled up, and a
// press a little higher opened the message list instead. Now every press in
// its right column scrolls it, and the wheel scrolls both lists as their
// squares do.
TEST_F(MainPanelsConcurrent, AtTheDefaultSizeTheListsScrollByTheirSquaresAndByTheWheel) {
    StartProgram();
    ShowAt(QSize(990, 720));
    StartRun();
    for (int i = 0; i < 6; ++i) window->AddEventMessage(QStringLiteral("Event %1").arg(i), false, false);
    TInfoPanels* panels = window->InfoPanels();
    TPaintBox32* list = window->pbInfoMessung();
    const int icon = RoundI(22 * UIScale);
    ASSERT_LT(list->height(), UISpaceSmall + 2 * icon) << "a list lower than its two squares";
    const size_t popups = dialogs.infos().size();
    const auto showBothSquares = [&] {
        panels->infoTopId = 1;
        list->Invalidate();
        list->RenderBuffer();
        return panels->infoMoreToShow == 3;
    };
    for (int y = 0; y < list->height(); ++y) {
        ASSERT_TRUE(showBothSquares());
        gui_test::Click(list, QPoint(list->width() - icon / 2, y));
        EXPECT_EQ(panels->infoTopId, y < list->height() / 2 ? 0 : 2) << "a press at y " << y;
    }
    EXPECT_EQ(dialogs.infos().size(), popups) << "a press in the squares' column opened the message list";
    ASSERT_TRUE(showBothSquares());
    list->Tag = 1;  // the up square hovered
    list->Invalidate();
    Picture(QStringLiteral("panels_990x720_event_list_squares"));
    list->Tag = 0;

    const auto turnWheel = [](QWidget* box, int delta) {
        const QPointF at(5, 5);
        QWheelEvent notch(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &notch);
    };
    panels->infoTopId = 0;
    turnWheel(list, -120);
    EXPECT_EQ(panels->infoTopId, 1) << "towards the user: the older lines below";
    turnWheel(list, -60);
    turnWheel(list, -60);
    EXPECT_EQ(panels->infoTopId, 2) << "small deltas add up to a notch";
    turnWheel(list, 240);
    EXPECT_EQ(panels->infoTopId, 0) << "away from the user: the newer lines above";
    turnWheel(list, 120);
    EXPECT_EQ(panels->infoTopId, 0) << "nothing above the newest line";
    for (int i = 0; i < 40; ++i) turnWheel(list, -120);
    list->RenderBuffer();
    EXPECT_EQ(panels->infoMoreToShow & 2, 0) << "the oldest line in view";
    EXPECT_GT(panels->infoTopId, 0);

    TDaten* run = messDaten.load();
    for (int32_t i = 0; i < 20; ++i) {
        TBlockDaten8 block;
        block.id = i;
        block.start = run->GetStartTime() + i / 1440.0;
        block.ende = block.start + 1 / 1440.0;
        block.leq = 94.0;
        block.leqK = 95.0;
        block.dBCMax = 120.0;
        run->AddBlock(block);
    }
    TPaintBox32* blocks = window->pbMInfo();
    blocks->Invalidate();
    blocks->RenderBuffer();
    ASSERT_FALSE(panels->infoDownRect.isEmpty()) << "twenty blocks do not fit the table";
    turnWheel(blocks, 120);
    EXPECT_EQ(panels->blockTableOffset, 0);
    turnWheel(blocks, -120);
    EXPECT_EQ(panels->blockTableOffset, 1);
    turnWheel(blocks, 120);
    EXPECT_EQ(panels->blockTableOffset, 0);
    for (int i = 0; i < 40; ++i) turnWheel(blocks, -120);
    blocks->Invalidate();
    blocks->RenderBuffer();
    EXPECT_TRUE(panels->infoDownRect.isEmpty()) << "the oldest block in view";
    EXPECT_LT(panels->blockTableOffset, 19) << "no further than the squares go";
    window->StopMessung(2);
    Exit();
}

// The time server's stamp at the stop is a new line of the event list: a
// list scrolled away comes back to its newest line, as with every event.
TEST_F(MainPanelsConcurrent, TheTimeServerStampAtTheStopBringsTheEventListBack) {
    StartProgram();
    ShowAt(QSize(990, 720));
    window->Settings().tsUse = true;
    window->Settings().tsEnd = true;
    StartRun();
    for (int i = 0; i < 6; ++i) window->AddEventMessage(QStringLiteral("Event %1").arg(i), false, false);
    TInfoPanels* panels = window->InfoPanels();
    panels->infoTopId = 3;
    TDaten* run = messDaten.load();
    const int32_t before = run->GetSmsCount();
    window->StopMessung(2);
    ASSERT_EQ(run->GetSmsCount(), before + 1) << "the stamp";
    EXPECT_TRUE(run->GetSms(before).meldung.contains(window->Settings().tsHost));
    EXPECT_EQ(panels->infoTopId, 0);
    Exit();
}

// The time server's word at a start, in the event list's one line at the
// window's default size, in both languages: the whole line is drawn, at a
// smaller size where it needs one but no smaller than the readable size,
// where its middle, the server's name, was cut ("p...p.org"). The line's
// pixels are compared with the whole line drawn at each size from the
// list's own down to the readable one.
TEST_F(MainPanelsConcurrent, TheTimeServersNameIsShownWholeInTheEventList) {
    StartProgram();
    ShowAt(QSize(990, 720));
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        window->ApplyLanguage(lang, false);
        window->Settings().sRecFileName = dir.filePath(QStringLiteral("Panels_%1.vtm").arg(lang));
        ASSERT_NO_FATAL_FAILURE(StartRun());
        TDaten* run = messDaten.load();
        ASSERT_TRUE(ProcessUntil([run] { return run->GetSmsCount() > 0; }));
        const TSMS newest = run->GetSms(run->GetSmsCount() - 1);
        ASSERT_TRUE(newest.meldung.contains(window->Settings().tsHost)) << newest.meldung.toStdString();
        const QString line = TimeText(newest.zeitpunkt) + QStringLiteral(": ") + newest.meldung;
        TPaintBox32* list = window->pbInfoMessung();
        list->Invalidate();
        list->RenderBuffer();
        Picture(QStringLiteral("time_server_line_lang%1").arg(lang));
        const TBitmap32& shown = list->Buffer();
        TBitmap32 probe(1, 1);
        probe.Font.height = RoundI(-12 * UIScale);
        const int lh = RoundI(1.05 * probe.TextHeight(QStringLiteral("Igq1")));
        const int room = list->width() - (window->InfoPanels()->infoMoreToShow != 0 ? RoundI(22 * UIScale) : 0);
        const QImage drawn = shown.Image().copy(0, UISpaceSmall, room, lh);
        bool whole = false;
        for (int32_t height = RoundI(-12 * UIScale); height <= -SmallestReadableText() && !whole; ++height) {
            TBitmap32 expected(room, lh);
            expected.Clear(clBack32);
            expected.Font.height = height;
            expected.Font.color = clText;
            if (expected.TextWidth(line) > room) continue;
            expected.DrawText(QRect(0, 0, room, lh), line, kTextSingleLine | kTextVCenter | kTextPathEllipsis);
            whole = expected.Image() == drawn;
        }
        EXPECT_TRUE(whole) << "language " << lang << ": '" << line.toStdString() << "' is not drawn whole";
        window->StopMessung(2);
        ASSERT_FALSE(window->GetMessungLaeuft());
    }
    window->ApplyLanguage(kLangEnglish, false);
}

// Each click of the smaller panels leads to what it offers: the logo to the
// about window, the address to the options on the communication page at the
// panel's corner, the lower info area to the data entry and the regulation
// choice while idle and to the protocol window during a run.
TEST_F(MainPanelsConcurrent, ClicksOnThePanelsOpenWhatTheyOffer) {
    StartProgram();
    ShowAt(QSize(990, 720));
    gui_test::Click(window->pbLogo(), QPoint(5, 5));
    ASSERT_FALSE(dialogs.infos().empty());
    EXPECT_TRUE(dialogs.infos().back().header.endsWith(QStringLiteral(" (64 Bit)")));

    TPaintBox32* ip = window->pbIpInfo();
    const QPoint corner = ip->mapToGlobal(QPoint(0, 0));
    ASSERT_GT(corner.x(), 0);
    ASSERT_GT(corner.y(), 0);
    int optionsShown = 0;
    SetModalRunner<TvtpOptionen>([&](TvtpOptionen& d) {
        ++optionsShown;
        EXPECT_EQ(d.GetSelectedWindowID(), TvtpOptionen::tsIP);
        EXPECT_EQ(d.pos(), FitRectToWorkArea(QRect(corner, d.size())));
        return 2;
    });
    gui_test::Click(ip, QPoint(1, ip->height() / 2));
    EXPECT_EQ(optionsShown, 1);

    TPaintBox32* runten = window->pbRunten();
    runten->RenderBuffer();
    const QImage before = runten->Buffer().Image().copy();
    int entries = 0;
    window->runDataEntry = [&](TMessProtokollEingabe& entry) {
        ++entries;
        entry.edVAName->setText(QStringLiteral("Harbour Festival"));
        return 1;
    };
    gui_test::Click(runten, QPoint(runten->width() / 2, 2));
    EXPECT_EQ(entries, 1);
    runten->RenderBuffer();
    EXPECT_TRUE(runten->Buffer().Image() != before) << "the lower area shows the new event";
    int choices = 0;
    SetModalRunner<TSelectMV>([&](TSelectMV&) {
        ++choices;
        return 2;
    });
    gui_test::Click(runten, QPoint(runten->width() / 2, runten->height() - 2));
    EXPECT_EQ(choices, 1);

    StartRun();
    // The protocol window shows a running measurement once it has a value.
    ASSERT_TRUE(ProcessUntil([] { return messDaten.load()->GetWerteAnzahl() > 0; }, 60000));
    gui_test::Click(ip, QPoint(1, ip->height() / 2));
    gui_test::Click(runten, QPoint(runten->width() / 2, 2));
    EXPECT_EQ(optionsShown, 1);
    EXPECT_EQ(entries, 1);
    gui_test::Click(runten, QPoint(runten->width() / 2, runten->height() - 2));
    EXPECT_EQ(choices, 1);
    ASSERT_NE(window->Viewer(), nullptr);
    EXPECT_TRUE(window->Viewer()->isVisible());
    EXPECT_EQ(window->Viewer()->getMode(), TProtokoll::kCurves);
    SetModalRunner<TvtpOptionen>({});
    SetModalRunner<TSelectMV>({});
    window->runDataEntry = nullptr;
    window->StopMessung(2);
    Exit();
}


// The peak display's row captions at the two small window sizes in both
// languages: every word within the right half of its row, the wrapped caption
// within the row's height, no smaller than 7 px (it was 5).
TEST_F(MainPanelsConcurrent, PeakCaptionsFitTheirRowsAtSmallSizesInBothLanguages) {
    StartProgram();
    ShowAt(QSize(990, 720));
    StartRun();
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        window->ApplyLanguage(lang, false);
        for (const QSize size : {QSize(950, 520), QSize(990, 720)}) {
            ShowAt(size);
            TPaintBox32* box = window->pbPeakDisplay();
            box->RenderBuffer();
            TBitmap32& bitmap = box->Buffer();
            for (const auto& [field, channel] : {std::pair{4, 16}, std::pair{5, 17}, std::pair{6, 18}}) {
                const QString caption = DisplayCaptionText(channel, true);
                const QRect& f = FieldRect[field];
                const int room = RoundI(f.x() + f.width() - f.width() * 0.02) - (f.x() + RoundI(f.width() * 0.5));
                const int height = FittedSideTextHeight(bitmap, field, caption);
                QFont font = bitmap.Font.ToQFont();
                font.setPixelSize(-height);
                const QFontMetrics metrics(font);
                const QString where = QStringLiteral("'%1' at %2x%3").arg(caption).arg(size.width()).arg(size.height());
                for (const QString& word : caption.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    EXPECT_LE(metrics.horizontalAdvance(word), room) << where.toStdString() << " word " << word.toStdString();
                EXPECT_LE(metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, caption).height(), f.height())
                    << where.toStdString();
                EXPECT_GE(-height, RoundI(7 * UIScale)) << where.toStdString();
            }
            Picture(QStringLiteral("peak_captions_%1x%2_lang%3").arg(size.width()).arg(size.height()).arg(lang));
        }
    }
    window->ApplyLanguage(kLangEnglish, false);
}

// The main window's captions at the two small window sizes in both languages,
// measured as text width against the room each is given: the widgets'
// captions and the status line's slots, which run side by side and must
// neither be clipped nor overlap. Before a run has its first interval the
// status line names no next period (it showed a zero time as 30 Dec 1899),
// and the graph's legend fits its plot.
TEST_F(MainPanelsConcurrent, MainWindowCaptionsFitTheirBoxesAtSmallSizesInBothLanguages) {
    StartProgram();
    ShowAt(QSize(990, 720));
    StartRun();
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        window->ApplyLanguage(lang, false);
        for (const QSize size : {QSize(950, 520), QSize(990, 720)}) {
            ShowAt(size);
            const std::string where = QStringLiteral("%1x%2 language %3").arg(size.width()).arg(size.height()).arg(lang).toStdString();
            EXPECT_EQ(test_support::CaptionsThatDoNotFit(window.get()), QStringList()) << where;

            TPaintBox32* status = window->pbStatus();
            status->RenderBuffer();
            const std::array<QString, 3> texts{window->StatusSlot(0), window->StatusSlot(1), QString()};
            EXPECT_FALSE(texts[0].contains(QStringLiteral("1899"))) << where << " '" << texts[0].toStdString() << "'";
            const StatusLineLayout l = ComputeStatusLine(status->Buffer(), texts, false, UISpace);
            for (int slot : {0, 1}) {
                if (texts[slot].isEmpty()) continue;
                const QRect room = slot == 0 ? l.slot0 : l.slot1;
                EXPECT_EQ(room.width(), status->Buffer().TextWidth(texts[slot]))
                    << where << " slot " << slot << " '" << texts[slot].toStdString() << "'";
            }
            if (!texts[0].isEmpty() && !texts[1].isEmpty()) {
                EXPECT_LT(l.slot0.right(), l.slot1.left()) << where;
            }
            // The legend's four entries, each a 30 px line, a 5 px gap, its label and 10 px, side by side in the plot.
            TGraphView* graph = window->GraphView();
            QCoreApplication::processEvents();
            const TBitmap32& plot = graph->GraphBitmap();
            const TDaten* store = defaultDaten.load();
            int legend = 0;
            for (const QString& label : {store->GetLEQKLabel(lang), store->GetLEQLabel(lang),
                                         QStringLiteral("% ") + store->GetLEQLabel(lang), store->GetPeakLabel()})
                legend += 35 + plot.TextWidth(label) + 10;
            EXPECT_LE(legend - 10, plot.Width() - graph->Painter().LeftMargin()) << where << " graph legend";
            for (const bool bold : {false, true}) {
                SetBoldLabel(bold);
                const std::string style = where + (bold ? " bold values" : "");
                for (const QString& fault : ValueDisplayFaults()) ADD_FAILURE() << style << ": " << fault.toStdString();
                Picture(QStringLiteral("main_captions_%1x%2_lang%3%4")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(lang)
                            .arg(bold ? QStringLiteral("_bold") : QString()));
            }
            SetBoldLabel(false);
        }
    }
    window->ApplyLanguage(kLangEnglish, false);
}

// The level meter's scale captions at the two small sizes in both schemes
// and languages: every label within the room right of the bars and no
// smaller than the readable size (it was 3 px at 950x520); a short meter
// shows fewer labels rather than smaller ones.
TEST_F(MainPanelsConcurrent, VuScaleCaptionsFitAndStayReadableAtSmallSizesInBothLanguages) {
    StartProgram();
    ShowAt(QSize(990, 720));
    for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
        window->SetDisplayColors(scheme, true);
        for (const int32_t lang : {kLangGerman, kLangEnglish}) {
            window->ApplyLanguage(lang, false);
            for (const QSize size : {QSize(990, 720), QSize(950, 520)}) {
                ShowAt(size);
                TVuMeterView* vu = window->VuMeter();
                vu->RebuildVuScale();
                vu->RenderBuffer();
                QCoreApplication::processEvents();
                const TBitmap32& bitmap = vu->Buffer();
                const std::string where =
                    QStringLiteral("%1x%2 language %3").arg(size.width()).arg(size.height()).arg(lang).toStdString();
                const int x = vuRect2[0].x() + vuRect2[0].width() + RoundI(6 * UIScale);
                for (const QString& label : vuLabel)
                    EXPECT_LE(bitmap.TextWidth(label), vu->ClientRect().width() - x) << where << " '" << label.toStdString() << "'";
                EXPECT_GE(-bitmap.Font.height, SmallestReadableText()) << where;
                Picture(QStringLiteral("vu_scale_%1x%2_scheme%3_lang%4").arg(size.width()).arg(size.height()).arg(scheme).arg(lang));
            }
        }
    }
    window->ApplyLanguage(kLangEnglish, false);
}


// The windows the main window opens beside itself stay in front of it, as a
// window owned by another does: also after the options were applied (the
// main window is activated, and raised, when their dialog closes) and after
// the full-size toggle. The X11 window manager keeps a window above another
// only when it is marked transient for it, which Qt does for dialog and tool
// windows with a transient parent; a plain window with the same parent is
// raised and lowered on its own and fell behind the main window.
TEST_F(MainPanelsConcurrent, TheWindowsBesideTheMainWindowStayInFrontOfIt) {
    StartProgram();
    ShowAt(QSize(990, 720));
    ASSERT_TRUE(ProcessUntil([this] { return window->windowHandle() != nullptr; }));
    window->SelectDisplayElement(2);
    window->OpenEditKorr(0);
    window->ShowZoomWindow(QStringLiteral("Zoom"), QStringLiteral("Events"), 1);
    auto end = std::make_unique<TEndOfMeasurementForm>(window.get());
    end->Show();
    auto hints = std::make_unique<THinweiseForm>(window.get(), 96.0);
    hints->ShowAt(QPoint(40, 40));
    QCoreApplication::processEvents();
    const auto besides = [this] {
        std::vector<QWidget*> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != window.get()) windows.push_back(w);
        return windows;
    };
    const auto expectInFront = [&](const char* after) {
        const std::vector<QWidget*> windows = besides();
        EXPECT_EQ(windows.size(), 5u) << after;
        for (QWidget* w : windows) {
            const std::string name = w->metaObject()->className() + (" " + w->objectName().toStdString());
            ASSERT_NE(w->windowHandle(), nullptr) << name;
            EXPECT_EQ(w->windowHandle()->transientParent(), window->windowHandle()) << name << " " << after;
            EXPECT_TRUE(w->windowType() == Qt::Dialog || w->windowType() == Qt::Tool)
                << name << " is a window of type " << w->windowType() << " " << after;
        }
    };
    expectInFront("once opened");
    SetModalRunner<TvtpOptionen>([](TvtpOptionen&) { return 1; });
    window->ShowOptionen(0, -1, -1);
    SetModalRunner<TvtpOptionen>({});
    QCoreApplication::processEvents();
    expectInFront("after the options were applied");
    ToggleFullSize(window.get());
    QCoreApplication::processEvents();
    expectInFront("in full size");
    ToggleFullSize(window.get());
    end.reset();
    hints.reset();
    Exit();
}

}  // namespace


// A moving Leq over a loud sine: the lower left area's "> 1000 %" beside
// the Leq's gauge, and its caption, which grows as the window fills ("...,
// Current: 8%"). The value ran into the gauge and over the caption, and the
// German caption wrapped onto the value. Read from the painted pixels in
// both languages at the small sizes: the value's ink and the caption's are
// rows apart, the caption is one line, the value keeps left of the gauge and
// nothing is drawn left of the field.
TEST_F(MainPanelsConcurrent, ALeqPercentOverAThousandKeepsBesideTheGaugeAndAboveItsOneLineCaption) {
    StartProgram();
    calibration.offsets = {test_support::kOffsetFor94 + 30, test_support::kOffsetFor94 + 30, test_support::kOffsetFor94 + 30};
    calibration.ApplyCalibration();
    TVTPreset preset = presetHandler.load()->GetPreset(kCurrentPresetId);
    preset.messungen[kPresetEntryLeq].Dauer = -60;  // "1 Minute, Moving"
    presetHandler.load()->SetPreset(kCurrentPresetId, preset);
    ShowAt(QSize(990, 720));
    StartRun();
    ASSERT_EQ(areaChannel[2].load(), 3) << "the Leq percentage in the lower left area";
    ASSERT_TRUE(ProcessUntil([] { return GetMainInfo(3, true).mainText == QStringLiteral("> 1000 %"); }, 30000));
    for (const int32_t lang : {kLangGerman, kLangEnglish}) {
        window->ApplyLanguage(lang, false);
        for (const QSize size : {QSize(950, 520), QSize(990, 720)}) {
            ShowAt(size);
            TPaintBox32* box = window->pbMitte();
            box->Invalidate();
            box->RenderBuffer();
            const TBitmap32& b = box->Buffer();
            const QRect f = FieldRect[2];
            const std::string where = QStringLiteral("%1x%2 language %3 caption '%4'")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(lang)
                                          .arg(DisplayCaptionText(3, true))
                                          .toStdString();
            ASSERT_TRUE(window->DisplayAreas()->ShowsLeqGauge(3)) << where;
            // Rows with ink between the rounded corners and the gauge, in runs.
            const int left = f.x() + RoundI(FieldRadius) + 1;
            const int gauge = RoundI(f.x() + f.width() * 0.95) - 1;
            std::vector<std::pair<int, int>> runs;
            int inkLeft = f.x() + f.width();
            int inkRight = -1;
            // The frame's own anti-aliased top and bottom rows are left out.
            for (int y = f.y() + 1; y < f.y() + f.height() - 1; ++y) {
                bool ink = false;
                for (int x = left; x < gauge; ++x) {
                    if (b.Pixel(x, y) == clPanel32) continue;
                    ink = true;
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
                if (!ink) continue;
                if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
                else runs.emplace_back(y, y);
            }
            Picture(QStringLiteral("leq_percent_%1x%2_lang%3").arg(size.width()).arg(size.height()).arg(lang));
            // The value and the one line of its caption, apart.
            ASSERT_GE(runs.size(), 2u) << where << ": the value's ink runs into its caption's";
            EXPECT_EQ(runs.size(), 2u) << where << ": the caption wraps";
            const int captionRows = runs.back().second - runs.back().first + 1;
            EXPECT_LT(captionRows, 2 * SmallestReadableText()) << where << ": the caption takes more than one line";
            EXPECT_GT(inkLeft, left) << where << ": ink at the field's left edge";
            EXPECT_LT(inkRight, gauge - 1) << where << ": ink up to the gauge";
            for (int y = f.y(); y < f.y() + f.height(); ++y)
                for (int x = 0; x < f.x() - 1; ++x)
                    ASSERT_EQ(b.Pixel(x, y), clBack32) << where << ": drawn left of the field at " << x << "," << y;
        }
    }
    window->ApplyLanguage(kLangEnglish, false);
}
