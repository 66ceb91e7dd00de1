// Dialogs moved between two screens of different density (96 and 192
// logical pixels per inch, Qt's own scaling off, so the program sees the
// density itself): each lays itself out again from the new scale, with its
// fonts and sizes doubled and nothing cut or overlapping, and comes back to
// the same layout on the screen it came from. Screenshots of each at both
// densities go to the build folder.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextOption>
#include <QTreeView>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

#include "audio/audio_device_dialog.h"
#include "calibration/calibration_log.h"
#include "calibration/calibration_log_edit.h"
#include "calibration/calibration_table.h"
#include "calibration/calibration_wizard.h"
#include "calibration/correction_wizard_window.h"
#include "calibration/fixed_slot_texts.h"
#include "calibration/location_text_editor.h"
#include "calibration/pre_start_dialogs.h"
#include "platform/user_dialogs.h"
#include "remote/midi_setup_dialog.h"
#include "reports/csv_export_dialog.h"
#include "reports/end_of_measurement_dialog.h"
#include "reports/hints_editor.h"
#include "reports/measurement_viewer.h"
#include "reports/password_prompt.h"
#include "reports/print_options_dialog.h"
#include "reports/report_data_entry.h"
#include "reports/report_store_fixture.h"
#include "settings/basic_settings_dialog.h"
#include "settings/certificate_dialog.h"
#include "settings/dmx_setup_dialog.h"
#include "settings/measurement_options_dialog.h"
#include "settings/options_dialog.h"
#include "settings/regulation_choice_dialog.h"
#include "store/measuring_preset.h"
#include "store/preset_handler.h"
#include "store/restore_backup_dialog.h"
#include "support/caption_fit.h"
#include "support/layout_checks.h"
#include "support/fake_wizard_host.h"
#include "support/hide_machine_sound_devices.h"
#include "support/process_until.h"
#include "support/screenshot_path.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/info_window.h"
#include "ui_kit/message_box.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

constexpr int kScreenWidth = 2560;

// Before the application object exists: a screen of 96 pixels per inch on
// the left and one of 192 on its right, a monitor of 2560 x 1440 beside one
// of 3840 x 2160 at twice the density; below the first, one of 144.
bool UseTwoScreensOfTwoDensities() {
    const QString config = QDir::temp().filePath(
        QStringLiteral("veltaro_two_densities_%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(QStringLiteral(R"({"screens":[)"
                              R"({"name":"low","x":0,"y":0,"width":%1,"height":1440,"logicalDpi":96,"dpr":1},)"
                              R"({"name":"high","x":%1,"y":0,"width":3840,"height":2160,"logicalDpi":192,"dpr":1},)"
                              R"({"name":"mid","x":0,"y":2160,"width":2880,"height":1620,"logicalDpi":144,"dpr":1}]})")
                   .arg(kScreenWidth)
                   .toLatin1());
    file.close();
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config)) &&
           qputenv("QT_ENABLE_HIGHDPI_SCALING", QByteArray("0"));
}
const bool kTwoDensities = UseTwoScreensOfTwoDensities();

struct DensityCase {
    const char* name;
    // The dialog as its opener prepares it, owned by nothing.
    std::function<std::unique_ptr<QWidget>()> make;
    // Texts drawn into rooms of the layout that do not fit: the wizards' own
    // painted texts, a closed list's text.
    std::function<QStringList(QWidget&)> paintedTextsCut = {};
};

void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<QWidget> PrintOptions() {
    auto d = std::make_unique<TfPrint>(nullptr);
    d->SetHeader(QStringLiteral("Festival 2026 / Main Stage"));
    d->SetLabels(QStringLiteral("LAeq"), QStringLiteral("LAeq 5min"), QStringLiteral("LCpeak"));
    d->SetL120(true, QStringLiteral("Leq 120"));
    d->SetLFull(true, GetLangText(716));
    return d;
}

std::unique_ptr<QWidget> ReportDataEntry() {
    auto d = std::make_unique<TMessProtokollEingabe>(nullptr);
    d->edVAName->setText(QStringLiteral("Open Air 2026"));
    d->SetVAOrtText(QStringLiteral("Festival grounds, main stage"));
    return d;
}

std::unique_ptr<QWidget> EndOfMeasurement() {
    allowPW = true;
    auto d = std::make_unique<TEndOfMeasurementForm>(nullptr);
    d->SetForceKal(true);
    d->PasswordEdit()->setText(QStringLiteral("x"));
    return d;
}

// With a file chosen, so that both its buttons show.
std::unique_ptr<QWidget> CsvExport() {
    platform::ScriptedDialogs saveAs;
    saveAs.ScriptSaveFile(QStringLiteral("/home/user/Veltaro_2026/Messung_1.csv"));
    platform::SetUserDialogs(&saveAs);
    auto d = std::make_unique<TcsvExportDialog>(nullptr);
    d->PresetColumns(true, true, true, QStringLiteral("LAeq"), QStringLiteral("LAeq30min (Fixed)"),
                     QStringLiteral("LCpeak"));
    d->ChooseFile();
    platform::SetUserDialogs(nullptr);
    return d;
}

std::unique_ptr<QWidget> PasswordPrompt() {
    auto d = std::make_unique<TAskPW>(nullptr);
    d->SetMode(true);
    return d;
}

std::unique_ptr<QWidget> DmxScene() {
    auto d = std::make_unique<TDMXSetup>(nullptr);
    d->Init(16);
    return d;
}

std::unique_ptr<QWidget> BasicSettings() {
    auto d = std::make_unique<TGrundeinstellung>(nullptr);
    d->SetMikroanzahl(2);
    d->SetUsePw(true);
    return d;
}

std::unique_ptr<QWidget> MessageBox() {
    auto d = std::make_unique<TTMessage>(nullptr);
    d->MyMessage(QStringLiteral("Audio"), GetLangText(1184), GetLangText(403), QString(), GetLangText(1054));
    return d;
}

std::unique_ptr<QWidget> Viewer() {
    auto v = std::make_unique<TProtokoll>(nullptr);
    TDaten run;
    report_fixture::FillHeader(run, report_fixture::Shape());
    report_fixture::FillValues(run, report_fixture::Shape());
    v->LoadProt(run);
    v->SetMode(TProtokoll::kSingleValues);
    return v;
}

std::unique_ptr<QWidget> MeasurementOptions() {
    auto d = std::make_unique<TOptionenMessung>(nullptr);
    d->InitUserPreset(InitDinPreset());
    return d;
}

// The regulation choice on the user setting, whose summary it paints.
std::unique_ptr<QWidget> RegulationChoice() {
    static QTemporaryDir folders;
    static TVTPresetHandler handler(folders.filePath(QStringLiteral("defaults")), folders.filePath(QStringLiteral("user")));
    TVTPreset user = InitDinPreset();
    user.isUser = true;
    user.vor = user.InfoD = user.InfoE = QStringLiteral("Open Air 2026");
    handler.SetPreset(-2, user);
    presetHandler.store(&handler);
    return std::make_unique<TSelectMV>(nullptr);
}

std::unique_ptr<QWidget> LocationTextEditor() {
    auto d = std::make_unique<TEditKorr>(nullptr);
    d->SetMode(8);
    d->SetIt(QStringLiteral("Balcony right, row 3"));
    return d;
}

// The painted texts of a wizard, painted for the layout it has now.
QStringList PaintedTextsCut(QWidget& wizard, const FixedSlotTexts& texts) {
    wizard.grab();
    QStringList cut;
    for (const auto& [where, slot] : texts.Painted())
        if (slot.box->isVisibleTo(&wizard) &&
            (slot.needs.width() > slot.room.width() || slot.needs.height() > slot.room.height()))
            cut << QStringLiteral("'%1' needs %2x%3, has %4x%5")
                       .arg(slot.text)
                       .arg(slot.needs.width())
                       .arg(slot.needs.height())
                       .arg(slot.room.width())
                       .arg(slot.room.height());
    return cut;
}

// The direct entry of the corrections: the page with the most controls.
std::unique_ptr<QWidget> CorrectionWizard() {
    KorrEnvironment env;
    env.allowDirectEntry = true;
    env.now = [] { return 46300.5; };
    auto w = std::make_unique<TKorrWizard>(env, QDir::tempPath(), nullptr);
    w->Core().SetMode(false, -60, false);
    w->Core().SetCorrMode(kKorrNone);
    w->show();
    w->Core().ChooseMethod(kKorrDirect);
    w->Core().RightButton();
    w->Core().SetMemoText(QStringLiteral("Front row"));
    w->Core().MiddleButtonAction();
    w->Core().MiddleButtonAction();
    w->Core().RightButton();
    w->Core().SetMemoText(QStringLiteral("Desk centre"));
    w->Core().RightButton();
    w->Sync();
    return w;
}

QStringList CorrectionTextsCut(QWidget& w) {
    auto& wizard = dynamic_cast<TKorrWizard&>(w);
    return PaintedTextsCut(wizard, wizard.FixedTexts());
}

// What the calibration wizards hear: a steady sine.
test_support::FakeWizardHost wizardHost;

// The wizard on the result page of the measuring microphone of two, whose
// labels are as high as their texts.
std::unique_ptr<QWidget> CalibrationWizard() {
    wizardHost = test_support::FakeWizardHost();
    auto w = std::make_unique<TKalibrierung>(wizardHost, nullptr, nullptr);
    w->SetMode(1, 94.0, 46000.5, 0, 110.0, 1, true, 46000.5, 130.0, 0);
    w->SetCalibratorText(QStringLiteral("Class 1 calibrator, serial 4231"));
    TKalibrierungCore& core = w->Core();
    for (int i = 0; i < 4; ++i) core.RightButtonCommand();
    for (int i = 0; i < 8; ++i) core.LevelTick();
    core.RightButtonCommand();
    while (core.RunTimerOn()) core.RunTick();
    core.ShowNextTick();
    w->Sync();
    return w;
}

// The wizard on the nominal level of the calibrator, with its entry.
std::unique_ptr<QWidget> CalibrationWizardEntry() {
    wizardHost = test_support::FakeWizardHost();
    auto w = std::make_unique<TKalibrierung>(wizardHost, nullptr, nullptr);
    w->SetMode(0, 94.0, 0, 0, 110.0, 1, false, 0, 0, 0);
    w->Core().RightButtonCommand();
    w->Sync();
    return w;
}

QStringList CalibrationTextsCut(QWidget& w) {
    auto& wizard = dynamic_cast<TKalibrierung&>(w);
    return PaintedTextsCut(wizard, wizard.FixedTexts());
}

// A log of calibrations and verifications, made once for the process.
TCalLog& CalLog() {
    static TCalLog* log = nullptr;
    if (log != nullptr) return *log;
    log = new TCalLog();
    TCalLog& calLog = *log;
    for (int i = 0; i < 14; ++i) {
        if (i % 4 == 3)
            calLog.AddOff(0.05 * i, QStringLiteral("Class 1 calibrator %1").arg(i), QStringLiteral("after the show"),
                          QStringLiteral("Simulated Sine"), 8, 65551, 45000.0 + i);
        else
            calLog.AddKal(117.0 + 0.01 * i, QStringLiteral("Class 1 calibrator %1").arg(i),
                          QStringLiteral("Open Air, main stage"), QStringLiteral("Simulated Sine"), 1, 65551,
                          45000.0 + i);
    }
    return calLog;
}

std::unique_ptr<QWidget> CalibrationTable() {
    auto t = std::make_unique<TShowCalTable>(&CalLog(), [] {}, 0, nullptr);
    t->SelectRow(12, true);
    return t;
}

std::unique_ptr<QWidget> RemarkEditor() {
    auto e = std::make_unique<TCalLogEdit>(&CalLog(), [] {}, nullptr);
    e->InitLog(13, 0, TCalLogEdit::kFromTable);
    return e;
}

std::unique_ptr<QWidget> PreStartInfo() {
    auto d = std::make_unique<TiKal>(nullptr);
    d->AddLocText(QStringLiteral("Open Air 2026"));
    d->AddLocText(QStringLiteral("12345 Musterstadt, Am Festplatz 1"));
    d->AddModeText(QStringLiteral("Preset: DIN 15905-5"));
    d->SetFileStatus(0);
    d->SetFileName(QStringLiteral("/home/user/Veltaro_2026/Messung_1.vtm"));
    d->AddErrorText(GetLangText(28));
    d->AddErrorText(GetLangText(29));
    d->SetDoItText(GetLangText(270));
    d->SetCalibrateVisible(true);
    d->SetWarnMode(1);
    d->UpdateDisplay();
    return d;
}

std::unique_ptr<QWidget> PreStartHeadroom() {
    auto d = std::make_unique<TiLevel>(nullptr);
    d->SetHeader(QStringLiteral("The maximum level is 114 dB"));
    d->SetText(QStringLiteral("The peak limit of 135 dB cannot be measured."));
    d->SetLimitText(QStringLiteral("Limiter on the main bus"));
    return d;
}

// As "Edit Hints" opens it, with remarks of two lines.
std::unique_ptr<QWidget> HintsEditor() {
    auto e = std::make_unique<THinweiseForm>(nullptr);
    e->SetTheHints(QStringLiteral("Doors 19:00\nMain act 21:00"));
    return e;
}

// As the settings menu opens it for two microphones, on the simulated
// devices alone, showing the interface of mode.
std::unique_ptr<QWidget> AudioDevices(int32_t mode) {
    test_support::HideMachineSoundDevices();
    auto d = std::make_unique<TIOSelect>(nullptr);
    d->SetWaveChannel(true, 3);
    d->SetInputAssign(3);
    d->SetWaveIDs(0, -1);
    d->SetAudioMode(mode);
    return d;
}

// As the settings menu opens it while the wave input in force, of a long
// name, is not connected: the closed list names it.
std::unique_ptr<QWidget> AudioDevicesWithAnAbsentInput() {
    test_support::HideMachineSoundDevices();
    auto d = std::make_unique<TIOSelect>(nullptr);
    d->SetWaveChannel(true, 3);
    d->SetInputAssign(3);
    d->SetWaveNames(QStringLiteral("Focusrite Scarlett 18i20 USB Audio Interface, Microphone Inputs 1-2"), QString());
    d->SetWaveIDs(0, -1);
    d->SetAudioMode(0);
    return d;
}

// The shown closed lists that run past their group's frame, or whose text,
// wider than the field they draw it in, the pointer resting on them does
// not show whole.
QStringList ClosedListTextsCut(QWidget& dialog) {
    QStringList cut;
    for (QComboBox* list : dialog.findChildren<QComboBox*>()) {
        if (!list->isVisible()) continue;
        const QString name = list->objectName() + QStringLiteral(": ") + list->currentText();
        if (!list->parentWidget()->contentsRect().contains(QRect(list->pos(), list->size())))
            cut << name + QStringLiteral(" (past its frame)");
        QStyleOptionComboBox option;
        option.initFrom(list);
        option.currentText = list->currentText();
        const QRect field =
            list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
        // The style draws the text a pixel inside the field on each side.
        if (list->fontMetrics().horizontalAdvance(option.currentText) + 2 <= field.width()) continue;
        QToolTip::hideText();
        const QPoint at = list->rect().center();
        QHelpEvent rest(QEvent::ToolTip, at, list->mapToGlobal(at));
        QApplication::sendEvent(list, &rest);
        if (!QToolTip::isVisible() || !QToolTip::text().contains(option.currentText))
            cut << name + QStringLiteral(" (cut, and not whole on hover)");
    }
    // Hidden at once: a tip left showing would stand among the dialog's captions.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel")) top->hide();
    return cut;
}

const DensityCase kCases[] = {
    {"midi_setup", [] { return std::unique_ptr<QWidget>(std::make_unique<TMidiSetup>(nullptr, nullptr)); }},
    {"report_data_entry", ReportDataEntry},
    {"print_options", PrintOptions},
    {"certificate", [] { return std::unique_ptr<QWidget>(std::make_unique<TSSLManager>(nullptr)); }},
    {"end_of_measurement", EndOfMeasurement},
    {"password_prompt", PasswordPrompt},
    {"csv_export", CsvExport},
    {"dmx_scene", DmxScene},
    {"basic_settings", BasicSettings},
    {"message_box", MessageBox},
    {"options", [] { return std::unique_ptr<QWidget>(std::make_unique<TvtpOptionen>(nullptr)); }},
    {"viewer", Viewer},
    {"measurement_options", MeasurementOptions},
    {"regulation_choice", RegulationChoice},
    {"location_text_editor", LocationTextEditor},
    {"correction_wizard", CorrectionWizard, CorrectionTextsCut},
    {"calibration_wizard", CalibrationWizard, CalibrationTextsCut},
    {"calibration_wizard_entry", CalibrationWizardEntry, CalibrationTextsCut},
    {"calibration_table", CalibrationTable},
    {"remark_editor", RemarkEditor},
    {"pre_start_info", PreStartInfo},
    {"pre_start_headroom", PreStartHeadroom},
    {"hints_editor", HintsEditor},
    {"audio_devices_wave", [] { return AudioDevices(0); }},
    {"audio_devices_asio", [] { return AudioDevices(1); }},
    {"audio_devices_absent_input", AudioDevicesWithAnAbsentInput, ClosedListTextsCut},
};

class DensityChange : public ::testing::TestWithParam<std::tuple<DensityCase, int32_t>> {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTwoDensities);
        gui_test::App();
        language.store(std::get<1>(GetParam()));
    }
    void TearDown() override {
        language.store(kLangEnglish);
        allowPW = false;
        presetHandler.store(nullptr);
    }
    // Moves the dialog's top-left corner to a point of the named screen,
    // waits until the dialog is on it and lets what the move set going end:
    // the window system answers a move of the program after it.
    static bool MoveTo(QWidget& dialog, const char* screen, QPoint at) {
        dialog.move(at);
        const bool there = test_support::ProcessUntil([&] { return dialog.screen()->name() == QLatin1String(screen); });
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        return there;
    }
    void Photograph(QWidget& dialog, const char* density) {
        const QString file = QStringLiteral("density_%1_%2_%3.png")
                                 .arg(QString::fromLatin1(std::get<0>(GetParam()).name),
                                      std::get<1>(GetParam()) == kLangGerman ? QStringLiteral("de") : QStringLiteral("en"),
                                      QString::fromLatin1(density));
        EXPECT_TRUE(dialog.grab().save(test_support::ScreenshotPath(file)));
    }
    static void ExpectPaintedTextsFit(QWidget& dialog) {
        const auto& cut = std::get<0>(GetParam()).paintedTextsCut;
        if (!cut) return;
        const QStringList found = cut(dialog);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_P(DensityChange, TheDialogLaysItselfOutAgainOnAScreenOfAnotherDensity) {
    ASSERT_EQ(QGuiApplication::screens().size(), 3);
    std::unique_ptr<QWidget> dialog = std::get<0>(GetParam()).make();
    dialog->move(100, 100);
    dialog->show();
    ASSERT_TRUE(MoveTo(*dialog, "low", QPoint(100, 100)));
    ASSERT_EQ(LogicalDpiOf(dialog.get()), 96.0);
    std::vector<QWidget*> buttons;
    for (QWidget* w : test_support::Shown(*dialog))
        if (dynamic_cast<TPaintBox32*>(w) != nullptr && w->height() == 33) buttons.push_back(w);
    ASSERT_FALSE(buttons.empty()) << "every dialog has a flat button";
    Photograph(*dialog, "96");
    const test_support::DensityLayout low = test_support::DensityLayoutOf(*dialog, buttons);
    EXPECT_TRUE(test_support::CutOrOverlapping(*dialog).isEmpty()) << test_support::CutOrOverlapping(*dialog).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(test_support::CaptionsThatDoNotFit(dialog.get()).isEmpty())
        << test_support::CaptionsThatDoNotFit(dialog.get()).join(QLatin1Char('\n')).toStdString();
    ExpectPaintedTextsFit(*dialog);

    ASSERT_TRUE(MoveTo(*dialog, "high", QPoint(kScreenWidth + 400, 200)));
    ASSERT_EQ(LogicalDpiOf(dialog.get()), 192.0);
    Photograph(*dialog, "192");
    const test_support::DensityLayout high = test_support::DensityLayoutOf(*dialog, buttons);
    // Texts measured in their fonts do not grow quite in step with them.
    EXPECT_NEAR(high.size.width(), 2.0 * low.size.width(), 0.3 * low.size.width());
    EXPECT_NEAR(high.size.height(), 2.0 * low.size.height(), 0.3 * low.size.height());
    for (size_t i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(high.buttonHeights[i], 66) << "button " << i;
        EXPECT_NEAR(high.buttonFonts[i], 2 * low.buttonFonts[i], 1) << "button " << i;
    }
    ASSERT_EQ(high.textFonts.size(), low.textFonts.size());
    for (size_t i = 0; i < low.textFonts.size(); ++i) {
        EXPECT_GT(low.textFonts[i], 0) << "text " << i << " has a font of pixels, which Qt does not scale again";
        EXPECT_NEAR(high.textFonts[i], 2 * low.textFonts[i], 1) << "text " << i;
    }
    EXPECT_TRUE(dialog->screen()->name() == QLatin1String("high")) << "the dialog grew round its centre";
    EXPECT_TRUE(test_support::CutOrOverlapping(*dialog).isEmpty()) << test_support::CutOrOverlapping(*dialog).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(test_support::CaptionsThatDoNotFit(dialog.get()).isEmpty())
        << test_support::CaptionsThatDoNotFit(dialog.get()).join(QLatin1Char('\n')).toStdString();
    ExpectPaintedTextsFit(*dialog);

    // Back on the first screen, the layout is the first one again.
    ASSERT_TRUE(MoveTo(*dialog, "low", QPoint(300, 200)));
    const test_support::DensityLayout back = test_support::DensityLayoutOf(*dialog, buttons);
    EXPECT_EQ(back.size.width(), low.size.width());
    EXPECT_EQ(back.size.height(), low.size.height());
    EXPECT_EQ(back.buttonHeights, low.buttonHeights);
    EXPECT_EQ(back.buttonFonts, low.buttonFonts);
    EXPECT_EQ(back.textFonts, low.textFonts);
}

// Windows with checks of their own. The viewer is a window the user sizes:
// it keeps its size in units of the scale as far as the new screen takes
// it, and its report's columns follow the memo's new font.
class OneWindowDensityChange : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kTwoDensities);
        gui_test::App();
        language.store(kLangGerman);
    }
    void TearDown() override { language.store(kLangEnglish); }
    static bool MoveTo(QWidget& window, const char* screen, QPoint at) {
        window.move(at);
        return test_support::ProcessUntil([&] { return window.screen()->name() == QLatin1String(screen); });
    }
    static QList<qreal> TabStops(TProtokoll& viewer) {
        return viewer.Memo()->document()->defaultTextOption().tabArray();
    }
};

TEST_F(OneWindowDensityChange, AViewerLargerThanTheNewScreenIsCutToItsWorkArea) {
    TProtokoll viewer(nullptr);
    viewer.resize(2400, 1300);
    viewer.show();
    ASSERT_TRUE(MoveTo(viewer, "low", QPoint(50, 50)));
    ASSERT_TRUE(MoveTo(viewer, "high", QPoint(kScreenWidth + 100, 100)));
    const QRect area = viewer.screen()->availableGeometry();
    EXPECT_LE(viewer.frameGeometry().width(), area.width());
    EXPECT_LE(viewer.frameGeometry().height(), area.height());
    EXPECT_GT(viewer.width(), 2400) << "it still grew";
}

TEST_F(OneWindowDensityChange, TheReportKeepsItsColumnsInTheMemosNewFont) {
    QTemporaryDir dir;
    TDaten scratch;
    report_fixture::FillHeader(scratch, report_fixture::Shape());
    report_fixture::FillValues(scratch, report_fixture::Shape());
    const QString file = dir.filePath(QStringLiteral("night.vtm"));
    scratch.SetSaveName(file);
    ASSERT_TRUE(scratch.SaveToFile(file, QString()));
    TProtokoll viewer(nullptr);
    ASSERT_TRUE(viewer.LoadProt(file));
    viewer.SetMode(TProtokoll::kReportText);
    viewer.show();
    ASSERT_TRUE(MoveTo(viewer, "low", QPoint(100, 100)));
    const QList<qreal> low = TabStops(viewer);
    ASSERT_FALSE(low.isEmpty());
    ASSERT_TRUE(MoveTo(viewer, "high", QPoint(kScreenWidth + 400, 200)));
    const QList<qreal> high = TabStops(viewer);
    ASSERT_EQ(high.size(), low.size());
    for (int i = 0; i < low.size(); ++i) EXPECT_NEAR(high[i], 2 * low[i], 0.05 * low[i] + 2) << "tab stop " << i;
    EXPECT_TRUE(viewer.Memo()->toPlainText().contains(QStringLiteral("Open Air")));
    EXPECT_TRUE(viewer.grab().save(test_support::ScreenshotPath(QStringLiteral("density_viewer_report_de_192.png"))));
}

// The information window, a frameless notice without flat buttons of its
// own, follows as the dialogs do.
TEST_F(OneWindowDensityChange, TheInformationWindowLaysItselfOutAgain) {
    TinfoWindow notice(nullptr);
    notice.Set_color(clText, clPanel32, clFrame32);
    notice.Set_text(GetLangText(228), QStringLiteral("Zwei Zeilen\nText"), GetLangText(1054), QString(), 0);
    notice.show();
    ASSERT_TRUE(MoveTo(notice, "low", QPoint(100, 100)));
    const QSize low = notice.size();
    const int lowFont = notice.bmText.Font.height;
    ASSERT_TRUE(MoveTo(notice, "high", QPoint(kScreenWidth + 400, 200)));
    EXPECT_EQ(notice.mySf, 2.0);
    EXPECT_EQ(notice.bmText.Font.height, 2 * lowFont);
    EXPECT_EQ(notice.pbBottom->height(), 80);
    EXPECT_NEAR(notice.width(), 2 * low.width(), 0.3 * low.width());
    EXPECT_NEAR(notice.height(), 2 * low.height(), 0.3 * low.height());
    EXPECT_TRUE(notice.grab().save(test_support::ScreenshotPath(QStringLiteral("density_information_de_192.png"))));
    ASSERT_TRUE(MoveTo(notice, "low", QPoint(300, 200)));
    EXPECT_EQ(notice.size(), low);
}

// The restore offer: its tree, information box and buttons at the new scale.
TEST_F(OneWindowDensityChange, TheRestoreOfferLaysItselfOutAgain) {
    TRestoreBackup offer(nullptr);
    offer.show();
    ASSERT_TRUE(MoveTo(offer, "low", QPoint(100, 100)));
    const QSize low = offer.size();
    const QRect lowOk = offer.pTOk->geometry();
    const int lowTreeFont = offer.fs2->font().pixelSize();
    ASSERT_GT(lowTreeFont, 0);
    ASSERT_TRUE(MoveTo(offer, "high", QPoint(kScreenWidth + 400, 200)));
    EXPECT_EQ(offer.mySf, 2.0);
    EXPECT_EQ(offer.size(), 2 * low);
    EXPECT_EQ(offer.pTOk->geometry(), QRect(2 * lowOk.topLeft(), 2 * lowOk.size()));
    EXPECT_EQ(offer.pTOk->Buffer().Font.height, -24);
    EXPECT_EQ(offer.fs2->font().pixelSize(), 2 * lowTreeFont);
    EXPECT_TRUE(offer.grab().save(test_support::ScreenshotPath(QStringLiteral("density_restore_offer_de_192.png"))));
    ASSERT_TRUE(MoveTo(offer, "low", QPoint(300, 200)));
    EXPECT_EQ(offer.size(), low);
    EXPECT_EQ(offer.pTOk->geometry(), lowOk);
}

// The calibration log's table with its menu bar, with a list long enough to
// scroll and with one too short to: the bar with all its menus and the rest
// of the window stay inside it at one and a half and at twice the density.
TEST_F(OneWindowDensityChange, TheCalibrationTableKeepsItsMenuBarInsideAtEachDensity) {
    TCalLog shortLog;
    shortLog.AddKal(117.0, QStringLiteral("Class 1 calibrator"), QStringLiteral("Open Air"),
                    QStringLiteral("Simulated Sine"), 1, 65551, 45000.0);
    shortLog.AddOff(0.1, QStringLiteral("Class 1 calibrator"), QStringLiteral("after the show"),
                    QStringLiteral("Simulated Sine"), 8, 65551, 45001.0);
    struct Density {
        const char* screen;
        QPoint at;
        int fontPixels;
    };
    const Density densities[] = {{"mid", QPoint(300, 2400), 18}, {"high", QPoint(kScreenWidth + 400, 200), 24}};
    for (TCalLog* log : {&CalLog(), &shortLog}) {
        for (const Density& density : densities) {
            SCOPED_TRACE(QStringLiteral("%1 entries on %2").arg(log->NumEntries()).arg(density.screen).toStdString());
            TShowCalTable table(log, [] {}, 0, nullptr);
            table.show();
            ASSERT_TRUE(MoveTo(table, "low", QPoint(100, 100)));
            ASSERT_TRUE(MoveTo(table, density.screen, density.at));
            table.grab();
            auto* bar = table.findChild<QMenuBar*>();
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(bar->font().pixelSize(), density.fontPixels);
            EXPECT_TRUE(table.rect().contains(bar->geometry()));
            for (QAction* menu : bar->actions())
                EXPECT_TRUE(!bar->actionGeometry(menu).isEmpty() && bar->rect().contains(bar->actionGeometry(menu)))
                    << menu->text().toStdString();
            const QStringList cut = test_support::CutOrOverlapping(table);
            EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(table.grab().save(test_support::ScreenshotPath(
                QStringLiteral("density_calibration_table_%1_%2.png").arg(log->NumEntries()).arg(density.screen))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, DensityChange, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Values(kLangGerman, kLangEnglish)),
    [](const ::testing::TestParamInfo<DensityChange::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == kLangGerman ? "_de" : "_en");
    });

}  // namespace
