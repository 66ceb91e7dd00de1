/*
 * Runs a modal dialog whose four tab pages edit the MIDI settings of a TVtMidi. Most changes are
 * written to it at once; the input settings are written only on OK or when an input test starts,
 * and the backup is restored when the dialog is cancelled. The constructor takes that backup,
 * builds every control, fills the device and mode lists, loads the current values and lays
 * everything out; from then on each tick, list and field callback writes to the TVtMidi and
 * reapplies the visibility rules that tie the pages to the chosen devices. The callbacks share
 * three flags: loading_ keeps value loading from stopping a running input test, and the two
 * keep-stored-name flags keep unmatched stored device names from being overwritten. Input test
 * messages reach the dialog through a window it registers, all sizes derive from one scale factor
 * taken from the screen's DPI, and each page is laid out again whenever it or the form is resized.
 */
#include "remote/midi_setup_dialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>

#include <algorithm>

#include "remote/vt_midi.h"
#include "store/measurement_store.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/fonts.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// Item data of the no-device entry that FillDeviceList appends to each device list. Device entries
// carry their position from 0 up as data, so IsDeviceEntry tells the two kinds apart by this value
// alone.
constexpr int32_t kNoDeviceValue = 4096;

// Texts of the dialog.
constexpr int32_t kTextCaption = 1260;
constexpr int32_t kTextMidiIn = 1261;
constexpr int32_t kTextMidiOut = 1262;
constexpr int32_t kTextNoOutput = 1263;
constexpr int32_t kTextChannel = 1264;
constexpr int32_t kTextStartCommand = 1265;
constexpr int32_t kTextNoteOnOff = 1266;
constexpr int32_t kTextNoteIdStart = 1267;
constexpr int32_t kTextShowControl = 1268;
constexpr int32_t kTextVelocity = 1269;
constexpr int32_t kTextNoInput = 1271;
constexpr int32_t kTextNoteIdStop = 1275;
constexpr int32_t kTextDeviceId = 1276;
constexpr int32_t kTextWrongChannel = 1277;
constexpr int32_t kTextMachineControl = 1278;
constexpr int32_t kTextNoteIdHead = 1284;
constexpr int32_t kTextSendTestOn = 1285;
constexpr int32_t kTextSendTestOff = 1286;
constexpr int32_t kTextSendStartStop = 1287;
constexpr int32_t kTextNoteId = 1288;
constexpr int32_t kTextCCId = 1290;
constexpr int32_t kTextTest50 = 1291;
constexpr int32_t kTextTest100 = 1292;
constexpr int32_t kTextSendCC = 1294;
constexpr int32_t kTextCommandMode = 1296;
constexpr int32_t kTextStatusOutput = 1297;
constexpr int32_t kTextSend = 1298;
constexpr int32_t kTextUseMidi = 1299;
constexpr int32_t kTextMaximum = 1300;
constexpr int32_t kTextRunOnly = 1301;
constexpr int32_t kTextSyncRequest = 1302;
constexpr int32_t kTextNoInputFound = 1346;
constexpr int32_t kTextNoOutputFound = 1347;
constexpr int32_t kTextBasicSetup = 977;
constexpr int32_t kTextStatus = 974;
constexpr int32_t kTextTestStart = 975;
constexpr int32_t kTextTestStop = 976;
// One heading text per status column of the output grid, indexed by column in SetCaptions.
constexpr std::array<int32_t, 3> kTextStates = {899, 900, 901};

// Result texts of the monitor.
QString ShortResultText(int32_t result) {
    // Maps a result of the note-based input check to its monitor text. Any result not listed gives
    // an empty string, so the monitor then prints only the arrow.
    switch (result) {
    case kMidiStart: return GetLangText(225);
    case kMidiStop: return GetLangText(227);
    case kMidiNoAction: return GetLangText(1303);
    case kMidiSyncRequest: return GetLangText(1302);
    default: return QString();
    }
}

// Maps a result of the system-exclusive check to its monitor text; any result not listed also
// gives an empty string.
QString LongResultText(int32_t result) {
    switch (result) {
    case kMidiStart: return GetLangText(225);
    case kMidiStop: return GetLangText(227);
    case kMidiNoAction: return GetLangText(1279);
    case kMidiNotUniversal: return GetLangText(1280);
    case kMidiBadCommand: return GetLangText(1281);
    case kMidiOtherDevice: return GetLangText(1282);
    case kMidiBadLength: return GetLangText(1283);
    default: return QString();
    }
}

// Tick indexes.
constexpr size_t kTickUseMidi = 0;
constexpr size_t kTickRunOnly = 1;
constexpr size_t kTickFeedback = 2;
constexpr size_t kTickInSync = 3;
// The three send ticks sit at 4 to 6, one per quantity, and the five controller ticks follow at 7
// to 11. The code adds the row number to these bases when it indexes ticks and tickBoxes_.
constexpr size_t kTickFirstSend = 4;
constexpr size_t kTickFirstCC = 7;

// Tags stored on the feedback and controller fields. The note fields carry their note index from 0
// as tag, so FieldChanged, PrepareFieldMenu and FieldMenuChosen tell the three groups apart by
// value: 9 is the feedback field, and 16 or more is a controller. For example, tag 18 is
// controller row 2.
constexpr int32_t kTagFeedback = 9;
constexpr int32_t kTagFirstCC = 16;

// Sizes at 96 DPI. Scaled multiplies them by the dialog's scale factor, so at 192 DPI the form is
// 1100 by 982.
constexpr int kFormWidth = 550;
constexpr int kFormHeight = 491;
constexpr int kComboWidth = 320;
constexpr int kFieldWidth = 50;
constexpr int kFieldHeight = 21;
constexpr int kColumnPitch = 110;
constexpr int kCCTickWidth = 165;
constexpr int kTickHeight = 23;
constexpr int kComboHeight = 24;

// Name of the dynamic Qt property that carries each field's tag from CreateField to the loop in
// CreateControls that wires value changes and popups.
const char kTagProperty[] = "Tag";

// Scales a 96-DPI length and rounds it; with sf 2 a tick height of 23 becomes 46.
int Scaled(int length, double sf) { return RoundI(length * sf); }

// The lengths every page's layout uses, at the dialog's scale.
struct LayoutMetrics {
    // The pages unpack these fields with structured bindings in this order, so any change of order
    // must be matched in every layout method.
    int sp, tickHeight, comboWidth, comboHeight, fieldWidth, fieldHeight, pitch, buttonWidth, buttonHeight;
};

// sp comes in already scaled by SetScaleFields. The last two entries are the size of the action
// buttons, 110 by 33 at 96 DPI.
LayoutMetrics MetricsAt(double sf, int sp) {
    return {sp,
            Scaled(kTickHeight, sf),
            Scaled(kComboWidth, sf),
            Scaled(kComboHeight, sf),
            Scaled(kFieldWidth, sf),
            Scaled(kFieldHeight, sf),
            Scaled(kColumnPitch, sf),
            Scaled(110, sf),
            Scaled(33, sf)};
}

// Only the Base role changes, which colours the editing area; CheckInputIds uses this to mark
// clashing ids red and to clear the mark again.
void SetFieldBack(QSpinBox* field, TColor color) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, QColorOf(color));
    field->setPalette(palette);
}

QString NoDeviceFoundText(bool input) { return GetLangText(input ? kTextNoInputFound : kTextNoOutputFound); }

// Sizes the label to its text, puts its right edge at rightEdge and centres it vertically on the
// row, so labels of any length end just before their field.
void CentreLabelOn(QLabel* label, const QRect& row, int rightEdge) {
    label->adjustSize();
    label->move(rightEdge - label->width(), row.center().y() - label->height() / 2);
}

}  // namespace

// --- Page control -----------------------------------------------------------------

namespace {

// Draws the tabs flat in the colour scheme. Hidden tabs are skipped; the current tab is drawn in
// the text colour with a two-pixel line along its bottom, and every other tab in the dimmed text
// colour.
class TMidiTabBar : public QTabBar {
public:
    explicit TMidiTabBar(QWidget* parent) : QTabBar(parent) { setDrawBase(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColorOf(clBack));
        painter.setFont(font());
        for (int i = 0; i < count(); ++i) {
            if (!isTabVisible(i)) continue;
            const QRect r = tabRect(i);
            painter.fillRect(r, QColorOf(clBack));
            painter.setPen(QColorOf(i == currentIndex() ? clText : clTextOff));
            painter.drawText(r, Qt::AlignCenter, tabText(i));
            if (i == currentIndex()) painter.fillRect(QRect(r.left(), r.bottom() - 1, r.width(), 2), QColorOf(clText));
        }
    }
};

}  // namespace

// Installs the custom tab bar; document mode drops the frame around the pages.
TMidiPages::TMidiPages(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new TMidiTabBar(this));
    setDocumentMode(true);
}

// A page that is not in the control is ignored. The tab bar is repainted by hand because its
// drawing is the custom paintEvent above.
void TMidiPages::SetPageVisible(QWidget* page, bool visible) {
    const int index = indexOf(page);
    if (index < 0) return;
    setTabVisible(index, visible);
    tabBar()->update();
}

// A page that is not in the control counts as hidden.
bool TMidiPages::IsPageVisible(QWidget* page) const {
    const int index = indexOf(page);
    return index >= 0 && isTabVisible(index);
}

// --- Creation ------------------------------------------------------------------------

TMidiSetup::TMidiSetup(QWidget* owner, TVtMidi* midi)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      midi_(midi) {
    setModal(true);
    // The scale fields are set before anything is built, so the layout calls made while the lists
    // and rules are set up below already use the real scale.
    SetScaleFields(LogicalDpiOf(this));
    // Messages for the test monitor arrive through this registered window. Only the MIDI input
    // message is handled; its kind and data go to MidiMonitorMessage. InTestClick hands this
    // handle to the TVtMidi.
    handle_ = platform::RegisterWindow([this](uint32_t msg, uintptr_t kind, intptr_t data) {
        if (msg == WM_MIDI_INPUT) MidiMonitorMessage(kind, data);
    });

    // The backup is taken before any control exists, so it holds the settings as they were when
    // the dialog opened; reject restores it.
    if (midi_) midi_->DoBackUp();
    CreateControls();

    const QStringList inputs = TVtMidi::InputDeviceNames();
    // With no input device the list stays empty and the stored name is kept, so
    // ApplyMidiInSettings never writes it, and ApplyUseMidiRule shows the not-found hint for the
    // empty list. With devices, FillDeviceList sets keepStoredInName_ itself when the stored name
    // finds no entry.
    if (!inputs.isEmpty()) {
        FillDeviceList(cbMidiInDev, inputs, midi_ ? midi_->GetMidiInName() : QString(), kTextNoInput,
                       keepStoredInName_);
        InputDeviceChanged();
    } else {
        keepStoredInName_ = true;
    }
    // Outputs follow the same rule. OutputDeviceChanged(false) counts as no user choice, so an
    // unmatched stored name survives it.
    const QStringList outputs = TVtMidi::OutputDeviceNames();
    if (!outputs.isEmpty()) {
        FillDeviceList(cbMidiOutDev, outputs, midi_ ? midi_->GetMidiOutName() : QString(), kTextNoOutput,
                       keepStoredOutName_);
        OutputDeviceChanged(false);
    } else {
        keepStoredOutName_ = true;
    }

    // Each entry pairs a text number with the mode id kept as item data; without a TVtMidi the
    // lists open on the note on/off modes. ApplyInputModeRules then shows the input fields that
    // the chosen start mode needs.
    FillModeList(cbStart,
                 {{kTextNoteOnOff, kMidiInNoteOnOff},
                  {kTextVelocity, kMidiInVelocity},
                  {kTextShowControl, kMidiInShowControl},
                  {kTextMachineControl, kMidiInMachineControl}},
                 midi_ ? midi_->GetInModeId() : kMidiInNoteOnOff);
    FillModeList(cbOutMode, {{kTextNoteOnOff, kMidiOutNoteOff}, {kTextVelocity, kMidiOutVelocityZero}},
                 midi_ ? midi_->GetOutModeId() : kMidiOutNoteOff);
    ApplyInputModeRules();

    SetCaptions();
    ApplyColors();
    LoadValues();
    // From here on, every change of an input id also stops a running test, because InputIdChanged
    // checks this flag.
    loading_ = false;
    // The input page is opened first when it is shown, which happens when MIDI is used and an
    // input device is chosen; otherwise the devices page is opened.
    pcPages->setCurrentWidget(pcPages->IsPageVisible(tsInput) ? tsInput : tsDevices);
    ApplyScale(LogicalDpiOf(this));
    // The scale is applied once now and again through the callback handed to FollowScreenDensity.
    FollowScreenDensity(*this, [this](double dpi) { ApplyScale(dpi); });
}

// The message window is unregistered before input and output are stopped.
TMidiSetup::~TMidiSetup() {
    platform::UnregisterWindow(handle_);
    if (!midi_) return;
    midi_->EndMidiIn();
    midi_->StopMidiOut();
    // The test mode belongs to the monitor; the main window never wants it.
    midi_->SetTestMode(false);
}

QLabel* TMidiSetup::CreateLabel(QWidget* page, const QString& text) {
    // Without a font of its own: it takes the form's, at the form's scale.
    return new QLabel(text, page);
}

// The tag goes into a dynamic property that CreateControls reads back. Fields made with tag -1 are
// not gathered into that list, so they get neither FieldChanged nor the popup.
QSpinBox* TMidiSetup::CreateField(QWidget* page, int low, int high, int32_t tag) {
    auto* field = new QSpinBox(page);
    field->setRange(low, high);
    field->setProperty(kTagProperty, tag);
    InstallEnterEscapeFilter(field);
    return field;
}

// The box is stored at index in tickBoxes_ and paints ticks[index], so box and tick state share
// one index. Entering sets Tag to 1 and leaving sets it to 0, with a repaint each time. A click
// repaints and calls toggled only when the tick's DoClick returns true.
TPaintBox32* TMidiSetup::CreateTick(QWidget* page, size_t index, std::function<void()> toggled) {
    auto* box = new TPaintBox32(page);
    tickBoxes_[index] = box;
    box->OnPaintBuffer = [this, index](TPaintBox32* b) { PaintTick(b, index); };
    box->OnMouseEnter = [](TPaintBox32* b) {
        b->Tag = 1;
        b->Invalidate();
    };
    box->OnMouseLeave = [](TPaintBox32* b) {
        b->Tag = 0;
        b->Invalidate();
    };
    box->OnClick = [this, index, toggled = std::move(toggled)](TPaintBox32* b) {
        if (!ticks[index].DoClick()) return;
        b->Invalidate();
        toggled();
    };
    return box;
}

// The caption is a function called on every paint, so the test button shows Start or End Test
// according to the input status at paint time.
TPaintBox32* TMidiSetup::CreateButton(QWidget* parent, std::function<QString()> caption,
                                      std::function<void()> clicked) {
    auto* box = new TPaintBox32(parent);
    box->OnPaintBuffer = [caption = std::move(caption)](TPaintBox32* b) { PaintButton(b, caption(), true, false); };
    box->OnClick = [clicked = std::move(clicked)](TPaintBox32*) { clicked(); };
    WireButtonStates(box, false);
    return box;
}

void TMidiSetup::CreateControls() {
    // The pages are created without a parent; addTab gives them one. The dialog filters each
    // page's events so that a resize lays that page out again.
    pcPages = new TMidiPages(this);
    tsDevices = new QWidget;
    tsOutput = new QWidget;
    tsCC = new QWidget;
    tsInput = new QWidget;
    for (QWidget* page : {tsDevices, tsOutput, tsCC, tsInput}) {
        page->setAutoFillBackground(true);
        page->installEventFilter(this);
        pcPages->addTab(page, QString());
    }

    // Devices page.
    pbUseMidi = CreateTick(tsDevices, kTickUseMidi, [this] { ApplyUseMidiRule(); });
    lMidiIn = CreateLabel(tsDevices, QString());
    lKanal = CreateLabel(tsDevices, QString());
    cbMidiInDev = new QComboBox(tsDevices);
    seInKanal = CreateField(tsDevices, 1, 16, -1);
    lMidiOut = CreateLabel(tsDevices, QString());
    lKanal2 = CreateLabel(tsDevices, QString());
    cbMidiOutDev = new QComboBox(tsDevices);
    seOutKanal = CreateField(tsDevices, 1, 16, -1);
    // The hints for a missing device start hidden and wrap their text, because LayoutDevices gives
    // them a fixed width beside the channel field.
    for (QLabel** hint : {&lNoMidiIn, &lNoMidiOut}) {
        *hint = CreateLabel(tsDevices, QString());
        (*hint)->setWordWrap(true);
        (*hint)->hide();
    }
    pbOnlyRun = CreateTick(tsDevices, kTickRunOnly, [this] {
        if (midi_) midi_->SetRunOnly(ticks[kTickRunOnly].GetIsSelected());
    });
    // activated is emitted only for choices the user makes, not for setCurrentIndex, so only a
    // real choice clears the keep flag; from then on that choice replaces the stored name.
    connect(cbMidiInDev, &QComboBox::activated, this, [this] {
        keepStoredInName_ = false;
        InputDeviceChanged();
    });
    connect(cbMidiOutDev, &QComboBox::activated, this, [this] {
        keepStoredOutName_ = false;
        OutputDeviceChanged(true);
    });
    // The in channel only rechecks the ids here; ApplyMidiInSettings writes it to the TVtMidi. The
    // out channel is written at once.
    connect(seInKanal, &QSpinBox::valueChanged, this, [this] { InputIdChanged(); });
    connect(seOutKanal, &QSpinBox::valueChanged, this, [this](int value) {
        if (midi_) midi_->SetOutMidiKanal(value);
    });

    // Output page.
    lOutMode = CreateLabel(tsOutput, QString());
    cbOutMode = new QComboBox(tsOutput);
    connect(cbOutMode, &QComboBox::activated, this, [this] {
        if (midi_) midi_->SetOutModeId(ChosenMode(cbOutMode));
    });
    lInfoKanal = CreateLabel(tsOutput, QString());
    // The feedback row is updated when there is no TVtMidi or when SetUseInFeedback returns true;
    // a false return leaves the note field and its label as they were.
    pbFeedback = CreateTick(tsOutput, kTickFeedback, [this] {
        if (!midi_ || midi_->SetUseInFeedback(ticks[kTickFeedback].GetIsSelected())) ApplyFeedbackRow();
    });
    seInfoKanal = CreateField(tsOutput, 0, 127, kTagFeedback);
    lStatusInfo = CreateLabel(tsOutput, QString());
    for (size_t i = 0; i < 3; ++i) {
        lStateHeads[i] = CreateLabel(tsOutput, QString());
        lNoteHeads[i] = CreateLabel(tsOutput, QString());
        lRows[i] = CreateLabel(tsOutput, QString());
    }
    lStatus = CreateLabel(tsOutput, QString());
    // Note field i gets tag i. The grid is three quantities by three states, so field q*3+state
    // serves quantity q in state column state.
    for (int i = 0; i < kMidiStatusNotes; ++i) seNotes[i] = CreateField(tsOutput, 0, 127, i);
    for (size_t q = 0; q < 3; ++q) {
        // Send tick q copies q into its lambda, tells the TVtMidi whether quantity q is sent and
        // enables that row's three note fields.
        pbSend[q] = CreateTick(tsOutput, kTickFirstSend + q, [this, q] {
            if (midi_) midi_->SetSendEnable(static_cast<int32_t>(q), ticks[kTickFirstSend + q].GetIsSelected());
            ApplyRowRule(static_cast<int>(q));
        });
    }

    // Controller page.
    lcc = CreateLabel(tsCC, QString());
    // Five controller rows, with field tags 16 to 20 and ticks 7 to 11. A tick enables its number
    // field and passes its state to SetCCEnable.
    for (size_t i = 0; i < 5; ++i) {
        lccRows[i] = CreateLabel(tsCC, QString());
        seCC[i] = CreateField(tsCC, 0, 119, kTagFirstCC + static_cast<int32_t>(i));
        pbUseCC[i] = CreateTick(tsCC, kTickFirstCC + i, [this, i] {
            const bool on = ticks[kTickFirstCC + i].GetIsSelected();
            seCC[i]->setEnabled(on);
            if (midi_) midi_->SetCCEnable(static_cast<int32_t>(i), on);
        });
    }

    // Input page.
    lStart = CreateLabel(tsInput, QString());
    cbStart = new QComboBox(tsInput);
    connect(cbStart, &QComboBox::activated, this, [this] { InputModeChanged(); });
    lInStart = CreateLabel(tsInput, QString());
    seInStart = CreateField(tsInput, 0, 127, -1);
    lInStop = CreateLabel(tsInput, QString());
    // The stop id starts at 1, while the start and sync ids start at 0.
    seInStop = CreateField(tsInput, 1, 127, -1);
    lInSync = CreateLabel(tsInput, QString());
    seInSync = CreateField(tsInput, 0, 127, -1);
    pbInSync = CreateTick(tsInput, kTickInSync, [this] {
        const bool on = ticks[kTickInSync].GetIsSelected();
        if (midi_) midi_->SetInSync(on);
        seInSync->setEnabled(on);
    });
    connect(seInStart, &QSpinBox::valueChanged, this, [this] { InputIdChanged(); });
    connect(seInStop, &QSpinBox::valueChanged, this, [this] { InputIdChanged(); });
    // The sync id is written to the TVtMidi at once, besides the clash check that all three ids
    // get.
    connect(seInSync, &QSpinBox::valueChanged, this, [this](int value) {
        if (midi_) midi_->SetKInSync(value);
        InputIdChanged();
    });
    mTest = new QPlainTextEdit(tsInput);
    mTest->setReadOnly(true);
    mTest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The caption follows the input status, so the same button starts and ends the test.
    pbInTest = CreateButton(
        tsInput, [this] { return midi_ && midi_->GetMidiStatus() ? QStringLiteral("End Test") : QStringLiteral("Start Test"); },
        [this] { InTestClick(); });

    // Buttons.
    pButtons = new QWidget(this);
    pButtons->setAutoFillBackground(true);
    pBOk = CreateButton(pButtons, [] { return GetLangText(kTextOkay); }, [this] { OkClick(); });
    pbCancel = CreateButton(pButtons, [] { return GetLangText(kTextCancel); }, [this] { CancelClick(); });

    // The note, feedback and controller fields: value changes and the popup.
    std::vector<QSpinBox*> tagged(seNotes.begin(), seNotes.end());
    tagged.push_back(seInfoKanal);
    tagged.insert(tagged.end(), seCC.begin(), seCC.end());
    for (QSpinBox* field : tagged) {
        const int32_t tag = field->property(kTagProperty).toInt();
        connect(field, &QSpinBox::valueChanged, this, [this, tag](int value) { FieldChanged(tag, value); });
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(field, &QWidget::customContextMenuRequested, this, [this, tag, field] {
            PrepareFieldMenu(tag);
            // The popup opens below the field's lower-left corner.
            pmOutMapping->popup(field->mapToGlobal(QPoint(0, field->height())));
        });
    }

    // One popup is shared by all tagged fields. The first two entries are test actions and the
    // third offers the next note; PrepareFieldMenu sets their texts for the field before each
    // popup.
    pmOutMapping = new QMenu(this);
    pmOmTestOn = pmOutMapping->addAction(QString());
    pmOmTestOff = pmOutMapping->addAction(QString());
    pmOmNext = pmOutMapping->addAction(QString());
    pmOutMapping->addSeparator();
    // The value entries carry 20, 40, 60 and so on as data, and FieldMenuChosen writes that number
    // into the field.
    for (size_t i = 0; i < pmOmValues.size(); ++i) {
        const int value = 20 * static_cast<int>(i + 1);
        pmOmValues[i] = pmOutMapping->addAction(QString::number(value));
        pmOmValues[i]->setData(value);
    }
    connect(pmOutMapping, &QMenu::triggered, this, [this](QAction* action) { FieldMenuChosen(action); });
}

// Each device carries its position as item data, and the no-device entry comes last with
// kNoDeviceValue. The stored name must match a whole entry text, ignoring case.
void TMidiSetup::FillDeviceList(QComboBox* list, const QStringList& devices, const QString& stored,
                                int32_t noDeviceText, bool& keepStored) {
    list->clear();
    for (int i = 0; i < devices.size(); ++i) list->addItem(devices[i], i);
    list->addItem(GetLangText(noDeviceText), kNoDeviceValue);
    // A stored name without its device (unplugged, or the no-device text of
    // the other language) chooses nothing: taking the first device instead
    // would send MIDI to a device the user never chose.
    const int match = list->findText(stored, Qt::MatchFixedString);
    list->setCurrentIndex(match >= 0 ? match : list->count() - 1);
    // keepStored records an unmatched name, so ApplyMidiInSettings and OutputDeviceChanged leave
    // it in the TVtMidi until the user picks an entry.
    keepStored = match < 0;
}

// A current mode that no entry carries selects the first entry.
void TMidiSetup::FillModeList(QComboBox* list, const std::vector<std::pair<int32_t, int32_t>>& entries,
                              int32_t current) {
    list->clear();
    for (const auto& [text, mode] : entries) list->addItem(GetLangText(text), mode);
    const int match = list->findData(current);
    list->setCurrentIndex(match >= 0 ? match : 0);
}

void TMidiSetup::SetCaptions() {
    setWindowTitle(GetLangText(kTextCaption));
    pcPages->setTabText(pcPages->indexOf(tsDevices), GetLangText(kTextBasicSetup));
    pcPages->setTabText(pcPages->indexOf(tsOutput), GetLangText(kTextMidiOut));
    pcPages->setTabText(pcPages->indexOf(tsCC), QStringLiteral("Midi CC"));
    pcPages->setTabText(pcPages->indexOf(tsInput), GetLangText(kTextMidiIn));
    lMidiIn->setText(GetLangText(kTextMidiIn));
    lMidiOut->setText(GetLangText(kTextMidiOut));
    lKanal->setText(GetLangText(kTextChannel));
    lKanal2->setText(GetLangText(kTextChannel));
    lNoMidiIn->setText(NoDeviceFoundText(true));
    lNoMidiOut->setText(NoDeviceFoundText(false));
    lStart->setText(GetLangText(kTextStartCommand));
    lInStop->setText(GetLangText(kTextNoteIdStop));
    lInSync->setText(GetLangText(kTextNoteId));
    lInfoKanal->setText(GetLangText(kTextNoteId));
    lOutMode->setText(GetLangText(kTextCommandMode));
    lStatusInfo->setText(GetLangText(kTextStatusOutput));
    for (size_t i = 0; i < 3; ++i) {
        lStateHeads[i]->setText(GetLangText(kTextStates[i]));
        lNoteHeads[i]->setText(GetLangText(kTextNoteIdHead));
    }
    lStatus->setText(GetLangText(kTextStatus));
    lcc->setText(GetLangText(kTextCCId));
    // The row labels come from the default data store in the current language, with fixed
    // fallbacks when there is no store. The first three label both the output grid rows and
    // controller rows 0 to 2; rows 3 and 4 put the maximum text before the Leq and Peak labels.
    const int32_t lang = language.load();
    const TDaten* store = defaultDaten.load();
    const QString leq = store ? store->GetLEQLabel(lang) : QStringLiteral("Leq");
    const QString leqK = store ? store->GetLEQKLabel(lang) : QStringLiteral("LeqK");
    const QString peak = store ? store->GetPeakLabel() : QStringLiteral("Peak");
    const std::array<QString, 3> rows = {leq, leqK, peak};
    for (size_t i = 0; i < 3; ++i) {
        lRows[i]->setText(rows[i]);
        lccRows[i]->setText(rows[i]);
    }
    lccRows[3]->setText(GetLangText(kTextMaximum) + QLatin1Char(' ') + leq);
    lccRows[4]->setText(GetLangText(kTextMaximum) + QLatin1Char(' ') + peak);
    ticks[kTickUseMidi].SetLabel(kTextUseMidi);
    ticks[kTickRunOnly].SetLabel(kTextRunOnly);
    ticks[kTickFeedback].SetLabel(kTextSendStartStop);
    ticks[kTickInSync].SetLabel(kTextSyncRequest);
    for (size_t q = 0; q < 3; ++q) ticks[kTickFirstSend + q].SetLabel(kTextSend);
    for (size_t i = 0; i < 5; ++i) ticks[kTickFirstCC + i].SetLabel(kTextSendCC);
}

// One scheme palette goes to the dialog, its pages, the button panel, the monitor and every spin
// box under the dialog. This also clears any red clash mark until CheckInputIds runs again, which
// LoadValues does.
void TMidiSetup::ApplyColors() {
    QPalette palette = SchemeWidgetPalette(this->palette());
    palette.setColor(QPalette::Window, QColorOf(clBack));
    palette.setColor(QPalette::WindowText, QColorOf(clText));
    palette.setColor(QPalette::Base, QColorOf(clBack));
    palette.setColor(QPalette::Text, QColorOf(clText));
    setPalette(palette);
    for (QWidget* page : {tsDevices, tsOutput, tsCC, tsInput}) page->setPalette(palette);
    pButtons->setPalette(palette);
    mTest->setPalette(palette);
    for (QSpinBox* field : findChildren<QSpinBox*>()) field->setPalette(palette);
}

// Without a TVtMidi the controls keep their defaults. The setValue calls still reach FieldChanged
// and the other value handlers, which write the same values back; loading_ only keeps them from
// stopping an input test.
void TMidiSetup::LoadValues() {
    if (!midi_) return;
    loading_ = true;
    ticks[kTickUseMidi].SetSelected(midi_->GetUseMidi());
    seInKanal->setValue(midi_->GetInMidiKanal());
    seInStart->setValue(midi_->GetInIdOn());
    seInStop->setValue(midi_->GetInIdOff());
    seInSync->setValue(midi_->GetKInSync());
    ticks[kTickFeedback].SetSelected(midi_->GetUseInFeedback());
    // The feedback row follows the tick, so the tick must be set first.
    ApplyFeedbackRow();
    seInfoKanal->setValue(midi_->GetFBKanal());
    for (int i = 0; i < kMidiStatusNotes; ++i) seNotes[i]->setValue(midi_->GetOutMapping(i));
    for (int i = 0; i < kMidiControllers; ++i) {
        // Controller fields end at 119, so a larger stored number shows as 119. The enable state
        // also decides whether the field can be edited.
        seCC[i]->setValue(std::min(midi_->GetCC(i), 119));
        ticks[kTickFirstCC + i].SetSelected(midi_->GetCCEnable(i));
        seCC[i]->setEnabled(midi_->GetCCEnable(i));
    }
    for (int q = 0; q < kMidiQuantities; ++q) ticks[kTickFirstSend + q].SetSelected(midi_->GetSendEnable(q));
    ticks[kTickRunOnly].SetSelected(midi_->GetRunOnly());
    ticks[kTickInSync].SetSelected(midi_->GetInSync());
    seInSync->setEnabled(midi_->GetInSync());
    // The row rules and the use-MIDI rule run after all ticks are set, because they read them.
    // ApplyUseMidiRule also passes the use flag back to the TVtMidi and updates the tabs.
    for (int q = 0; q < kMidiQuantities; ++q) ApplyRowRule(q);
    ApplyUseMidiRule();
    seOutKanal->setValue(midi_->GetOutMidiKanal());
    CheckInputIds();
    // The ticks were set without clicks, and clicks are the path that repaints, so every box is
    // repainted here.
    for (TPaintBox32* box : tickBoxes_) box->Invalidate();
    loading_ = false;
}

// --- Reactions ---------------------------------------------------------------------

void TMidiSetup::InputDeviceChanged() {
    // Stops any running test before the input tab's visibility follows the new choice.
    StopInputTest();
    UpdateTabs();
}

void TMidiSetup::OutputDeviceChanged(bool byUser) {
    // Whether a real device is chosen is read from the list, not from the stored name.
    const bool device = IsDeviceEntry(cbMidiOutDev);
    UpdateTabs();
    // An unmatched stored name stays until the user chooses: the dialog
    // opened on it must not forget it.
    if (!byUser && keepStoredOutName_) return;
    if (!midi_) return;
    // Choosing the no-device entry writes an empty name.
    const QString name = device ? ChosenText(cbMidiOutDev) : QString();
    midi_->SetMidiOutName(name);
    // Choosing no device leaves the previous output open until the dialog closes.
    if (name.size() > 1) midi_->StartMidiOut();
}

void TMidiSetup::InputModeChanged() {
    StopInputTest();
    ApplyInputModeRules();
}

// Every id change marks the clashes again. Outside loading it also stops the test, which
// ApplyMidiInSettings started with the old ids.
void TMidiSetup::InputIdChanged() {
    CheckInputIds();
    if (!loading_) StopInputTest();
}

// For example, tag 9 sets the feedback note, tag 18 sets controller 2, and tag 4 changes note
// mapping 4.
void TMidiSetup::FieldChanged(int32_t tag, int value) {
    if (!midi_) return;
    if (tag == kTagFeedback)
        midi_->SetFBKanal(value);
    else if (tag >= kTagFirstCC)
        midi_->SetCC(tag - kTagFirstCC, value);
    else
        midi_->ChangeMapping(tag, value);
}

// A second click ends the test. Before a start, the monitor is cleared, input messages are routed
// to this dialog's window and the dialog's input settings are written, so the test runs on the
// values shown.
void TMidiSetup::InTestClick() {
    if (!midi_) return;
    if (midi_->GetMidiStatus()) {
        StopInputTest();
        return;
    }
    mTest->clear();
    midi_->SetMessageHandle(handle_);
    ApplyMidiInSettings();
    midi_->SetTestMode(true);
    // A failed start leaves the button at "Start Test" and nothing is told.
    if (!midi_->StartMidiIn()) midi_->SetTestMode(false);
    pbInTest->Invalidate();
}

// Writes the input settings, which the controls do not write live, and closes with result 1.
void TMidiSetup::OkClick() {
    ApplyMidiInSettings();
    done(1);
}

void TMidiSetup::CancelClick() { reject(); }

// Pairs with DoBackUp in the constructor and closes with result 2, unlike OK's 1.
void TMidiSetup::reject() {
    // Escape and the close box cancel like the button: the live changes go.
    if (midi_) midi_->RestoreBackup();
    done(2);
}

// Enter acts like OK. All other keys, Escape among them, go to QDialog, whose Escape handling ends
// in reject.
void TMidiSetup::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(*event)) {
        OkClick();
        return;
    }
    QDialog::keyPressEvent(event);
}

// --- Rules ----------------------------------------------------------------------------

void TMidiSetup::StopInputTest() {
    if (midi_) {
        midi_->EndMidiIn();
        midi_->SetTestMode(false);
    }
    // The repaint brings the caption back to Start Test.
    if (pbInTest) pbInTest->Invalidate();
}

// Only names whose keep flag is cleared are written, so an unmatched stored name survives OK. The
// no-device entry writes an empty output name.
void TMidiSetup::ApplyMidiInSettings() {
    if (!midi_) return;
    if (!keepStoredInName_) midi_->SetMidiInName(ChosenText(cbMidiInDev));
    if (!keepStoredOutName_) midi_->SetMidiOutName(IsDeviceEntry(cbMidiOutDev) ? ChosenText(cbMidiOutDev) : QString());
    midi_->SetKInSync(seInSync->value());
    midi_->SetInMidiKanal(seInKanal->value());
    midi_->SetInIdOn(seInStart->value());
    midi_->SetInIdOff(seInStop->value());
    midi_->SetInModeId(ChosenMode(cbStart));
}

// A field turns red when its id equals either of the other two. For example, start 60, stop 60 and
// sync 10 mark start and stop red and leave sync plain.
void TMidiSetup::CheckInputIds() {
    const int start = seInStart->value();
    const int stop = seInStop->value();
    const int sync = seInSync->value();
    const auto mark = [](QSpinBox* field, bool clash) { SetFieldBack(field, clash ? clRed : clBack); };
    mark(seInStart, start == stop || start == sync);
    mark(seInStop, stop == start || stop == sync);
    mark(seInSync, sync == start || sync == stop);
}

// The two note modes show the stop field and ask for a start note up to 127; the other modes hide
// stop and ask for a device id with a lower maximum. The label text changes width, so the input
// page is laid out again.
void TMidiSetup::ApplyInputModeRules() {
    const int32_t mode = ChosenMode(cbStart);
    const bool notes = mode == kMidiInNoteOnOff || mode == kMidiInVelocity;
    seInStop->setVisible(notes);
    lInStop->setVisible(notes);
    lInStart->setText(GetLangText(notes ? kTextNoteIdStart : kTextDeviceId));
    seInStart->setMaximum(notes ? 127 : 0x6F);
    LayoutInput();
}

void TMidiSetup::ApplyFeedbackRow() {
    const bool on = ticks[kTickFeedback].GetIsSelected();
    seInfoKanal->setVisible(on);
    lInfoKanal->setVisible(on);
}

// Quantity q enables fields q*3 to q*3+2; for example, quantity 1 enables fields 3, 4 and 5.
void TMidiSetup::ApplyRowRule(int quantity) {
    const bool on = ticks[kTickFirstSend + quantity].GetIsSelected();
    for (int state = 0; state < 3; ++state) seNotes[quantity * 3 + state]->setEnabled(on);
}

// Turning MIDI off hides the device rows and moves to the devices page, since UpdateTabs then
// hides the others. A not-found hint shows only for a list with no entries, which happens only
// when the constructor found no devices, because FillDeviceList always adds the no-device entry.
void TMidiSetup::ApplyUseMidiRule() {
    const bool use = ticks[kTickUseMidi].GetIsSelected();
    for (QWidget* w : std::initializer_list<QWidget*>{cbMidiInDev, cbMidiOutDev, lMidiIn, lMidiOut, lKanal, lKanal2,
                                                       seInKanal, seOutKanal})
        w->setVisible(use);
    lNoMidiIn->setVisible(use && cbMidiInDev->count() == 0);
    lNoMidiOut->setVisible(use && cbMidiOutDev->count() == 0);
    if (!use && pcPages->currentWidget() != tsDevices) pcPages->setCurrentWidget(tsDevices);
    if (midi_) midi_->SetUseMidi(use);
    UpdateTabs();
}

// The output and controller pages show and hide together; both need MIDI on and an output device
// chosen.
void TMidiSetup::UpdateTabs() {
    const bool use = ticks[kTickUseMidi].GetIsSelected();
    pcPages->SetPageVisible(tsInput, use && IsDeviceEntry(cbMidiInDev));
    const bool output = use && IsDeviceEntry(cbMidiOutDev);
    pcPages->SetPageVisible(tsOutput, output);
    pcPages->SetPageVisible(tsCC, output);
}

bool TMidiSetup::IsDeviceEntry(const QComboBox* list) const {
    // An empty list counts as the no-device entry.
    return list->currentIndex() >= 0 && list->currentData().toInt() != kNoDeviceValue;
}

// An empty list gives an empty text.
QString TMidiSetup::ChosenText(const QComboBox* list) const {
    return list->currentIndex() >= 0 ? list->currentText() : QString();
}

// An empty list gives mode 1.
int32_t TMidiSetup::ChosenMode(const QComboBox* list) const {
    return list->currentIndex() >= 0 ? list->currentData().toInt() : 1;
}

// --- Monitor --------------------------------------------------------------------------

void TMidiSetup::MidiMonitorMessage(uintptr_t kind, intptr_t data) {
    if (!midi_) return;
    const auto message = static_cast<uint32_t>(data);
    const TmidiInfo info = TVtMidi::SplitInput(message);
    QString line;
    QString result;
    int32_t command = 0;
    switch (kind) {
    case kMidiNoteOn:
        line = QStringLiteral("Channel: %1, Note %2 ON, Velocity: %3").arg(info.Kanal + 1).arg(info.Id).arg(info.velocity);
        command = midi_->GetStatusShort(message);
        result = ShortResultText(command);
        break;
    case kMidiNoteOff:
        line = QStringLiteral("Channel: %1, Note %2 OFF").arg(info.Kanal + 1).arg(info.Id);
        command = midi_->GetStatusShort(message);
        result = ShortResultText(command);
        break;
    case kMidiSysEx: {
        const QByteArray bytes = midi_->GetLongIn(data);
        for (const char byte : bytes)
            line += QStringLiteral("%1 ").arg(static_cast<uint8_t>(byte), 2, 16, QLatin1Char('0')).toUpper();
        command = midi_->GetStatusLong(bytes);
        result = LongResultText(command);
        break;
    }
    case kMidiOtherChannel:
        line = GetLangText(kTextWrongChannel) + QLatin1Char(' ') + QString::number(info.Kanal + 1);
        break;
    default: return;
    }
    // A recognised start or stop is answered with status info 1 or 2, the same values the feedback
    // test in the popup sends.
    if (command == kMidiStart) midi_->SendStatusInfo(1);
    if (command == kMidiStop) midi_->SendStatusInfo(2);
    mTest->appendPlainText(line);
    // For a message on another channel the result stays empty, so the line shows only the arrow.
    mTest->appendPlainText(QStringLiteral("-> ") + result);
}

// --- Field popup ----------------------------------------------------------------------

void TMidiSetup::PrepareFieldMenu(int32_t tag) {
    // Remembers the field for FieldMenuChosen. A note field gets the test texts and a next-note
    // entry: for field 0 this is one below field 1, otherwise one above the field before, clamped
    // to 0..127. For example, field 3 with field 2 at 60 offers 61.
    menuTag_ = tag;
    const bool note = tag >= 0 && tag < kMidiStatusNotes;
    const bool controller = tag >= kTagFirstCC;
    if (note) {
        pmOmTestOn->setText(GetLangText(kTextSendTestOn));
        pmOmTestOff->setText(GetLangText(kTextSendTestOff));
        const int next = tag == 0 ? seNotes[1]->value() - 1 : seNotes[tag - 1]->value() + 1;
        const int limited = std::clamp(next, 0, 127);
        pmOmNext->setText(QString::number(limited));
        pmOmNext->setData(limited);
    } else if (controller) {
        pmOmTestOn->setText(GetLangText(kTextTest50));
        pmOmTestOff->setText(GetLangText(kTextTest100));
    } else {
        pmOmTestOn->setText(GetLangText(kTextTestStart));
        pmOmTestOff->setText(GetLangText(kTextTestStop));
    }
    pmOmNext->setVisible(note);
    // Controller numbers end at 119.
    pmOmValues.back()->setVisible(!controller);
}

void TMidiSetup::FieldMenuChosen(QAction* action) {
    const bool note = menuTag_ >= 0 && menuTag_ < kMidiStatusNotes;
    // The field is found from the remembered tag: 9 is the feedback field, 16 and above a
    // controller field, and anything else a note field.
    QSpinBox* field = menuTag_ == kTagFeedback ? seInfoKanal
                      : menuTag_ >= kTagFirstCC ? seCC[menuTag_ - kTagFirstCC]
                                                : seNotes[menuTag_];
    // Test entries do not change the field. A note field sends its output status on or off, the
    // feedback field sends status info 1 or 2, and a controller sends level 50 or 100 on its row.
    if (action == pmOmTestOn || action == pmOmTestOff) {
        const bool on = action == pmOmTestOn;
        if (!midi_) return;
        if (note)
            midi_->SendOutStatus(menuTag_, on);
        else if (menuTag_ == kTagFeedback)
            midi_->SendStatusInfo(on ? 1 : 2);
        else
            midi_->SendLevel(menuTag_ - kTagFirstCC, on ? 50 : 100);
        return;
    }
    // Value and next-note entries write their data into the field, which then reaches the TVtMidi
    // through FieldChanged.
    field->setValue(action->data().toInt());
}

// --- Painting and layout ------------------------------------------------------------

void TMidiSetup::PaintTick(TPaintBox32* box, size_t index) { ticks[index].PaintMO(box, localSf_); }

// The width the tick reports for its box at the current scale, so the layouts fit its label.
int TMidiSetup::TickWidth(size_t index) { return ticks[index].GetWidth(tickBoxes_[index], QString(), localSf_); }

bool TMidiSetup::eventFilter(QObject* watched, QEvent* event) {
    // A page's resize lays out that page only; the event is then passed on.
    if (event->type() == QEvent::Resize) {
        if (watched == tsDevices) LayoutDevices();
        if (watched == tsInput) LayoutInput();
        if (watched == tsOutput) LayoutOutput();
        if (watched == tsCC) LayoutCC();
    }
    return QDialog::eventFilter(watched, event);
}

void TMidiSetup::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayoutForm();
}

// For example, 192 DPI gives sf 2, a spacing of 16 and a label-to-control gap of 6.
void TMidiSetup::SetScaleFields(double dpi) {
    localSf_ = dpi / 96.0;
    localSp_ = RoundI(8 * localSf_);
    ltc_ = RoundI(3 * localSf_);
}

// Fonts of pixels, which Qt does not scale on its own: the labels, fields
// and tabs take the form's.
void TMidiSetup::ApplyScale(double dpi) {
    SetScaleFields(dpi);
    setFont(TFont32{QStringLiteral("VERDANA"), RoundI(-12 * localSf_), false, clText}.ToQFont());
    // The ticks draw at the new scale too.
    for (TSelBox& tick : ticks) tick.myScale = localSf_;
    for (QComboBox* combo : {cbMidiInDev, cbMidiOutDev, cbStart, cbOutMode}) SetComboStyle(localSf_, combo);
    SetMemoStyle(mTest, localSf_);
    for (TPaintBox32* button : {pBOk, pbCancel, pbInTest}) {
        InitButton(button, localSf_, true);
        SetButtonFont(button, localSf_);
    }
    LayoutForm();
    for (TPaintBox32* box : tickBoxes_) box->Invalidate();
    for (TPaintBox32* button : {pBOk, pbCancel, pbInTest}) button->Invalidate();
}

void TMidiSetup::LayoutForm() {
    // Returns until the page control and the button panel exist.
    if (!pcPages || !pButtons) return;
    const double sf = localSf_;
    const int buttonHeight = Scaled(33, sf);
    // The button panel is one button high with a spacing above and below: 49 at 96 DPI, which
    // leaves the pages 442 of the form's 491.
    const int panelHeight = buttonHeight + 2 * localSp_;
    setFixedSize(Scaled(kFormWidth, sf), Scaled(kFormHeight, sf));
    pcPages->setGeometry(0, 0, width(), height() - panelHeight);
    pButtons->setGeometry(0, height() - panelHeight, width(), panelHeight);
    pbCancel->setGeometry(localSp_, localSp_, Scaled(110, sf), buttonHeight);
    pBOk->setGeometry(width() - localSp_ - Scaled(110, sf), localSp_, Scaled(110, sf), buttonHeight);
    // The pages get their size from the page control only once it is laid out.
    for (QWidget* page : {tsDevices, tsOutput, tsCC, tsInput})
        page->resize(pcPages->width(), pcPages->height() - pcPages->tabBar()->sizeHint().height());
    LayoutDevices();
    LayoutInput();
    LayoutOutput();
    LayoutCC();
}

void TMidiSetup::LayoutDevices() {
    const auto [sp, tickHeight, comboWidth, comboHeight, fieldWidth, fieldHeight, pitch, buttonWidth, buttonHeight] =
        MetricsAt(localSf_, localSp_);
    // At 96 DPI the list is 320 wide from x 8 and the channel field starts at 336; the hint then
    // starts at 394 and gets 148 of a 550-wide page.
    const int fieldX = sp + comboWidth + sp;
    int y = sp;
    pbUseMidi->setGeometry(sp, y, TickWidth(kTickUseMidi), tickHeight);
    y += tickHeight + sp;
    const int hintX = fieldX + fieldWidth + sp;
    // Never negative, even on a page too narrow for the hint.
    const int hintWidth = std::max(0, tsDevices->width() - sp - hintX);
    // Lays out one device row: label and channel label on one line, then the list and the channel
    // field centred on it, and it moves y below the row.
    const auto deviceRow = [&](QLabel* label, QLabel* channel, QComboBox* combo, QSpinBox* field, QLabel* hint) {
        label->adjustSize();
        channel->adjustSize();
        label->move(sp, y);
        channel->move(fieldX, y);
        y += std::max(label->height(), channel->height()) + ltc_;
        combo->setGeometry(sp, y, comboWidth, comboHeight);
        field->setGeometry(fieldX, y + (comboHeight - fieldHeight) / 2, fieldWidth, fieldHeight);
        // Centred on the list: a wrapped hint reaches into the label rows
        // above and below, which are empty beside the channel field.
        const int hintHeight = hint->heightForWidth(hintWidth);
        hint->setGeometry(hintX, y + (comboHeight - hintHeight) / 2, hintWidth, hintHeight);
        y += comboHeight + sp;
    };
    deviceRow(lMidiIn, lKanal, cbMidiInDev, seInKanal, lNoMidiIn);
    deviceRow(lMidiOut, lKanal2, cbMidiOutDev, seOutKanal, lNoMidiOut);
    pbOnlyRun->setGeometry(sp, y, TickWidth(kTickRunOnly), tickHeight);
}

void TMidiSetup::LayoutInput() {
    // Returns until the input page and the test button exist.
    if (!tsInput || !pbInTest) return;
    const auto [sp, tickHeight, comboWidth, comboHeight, fieldWidth, fieldHeight, pitch, buttonWidth, buttonHeight] =
        MetricsAt(localSf_, localSp_);
    // At 96 DPI the start field sits at 336 and the stop field one pitch further, at 446.
    const int startX = sp + comboWidth + sp;
    const int stopX = startX + pitch;
    for (QLabel* label : {lStart, lInStart, lInStop, lInSync}) label->adjustSize();
    int y = sp;
    lStart->move(sp, y);
    lInStart->move(startX, y);
    lInStop->move(stopX, y);
    y += lStart->height() + ltc_;
    cbStart->setGeometry(sp, y, comboWidth, comboHeight);
    const int fieldY = y + (comboHeight - fieldHeight) / 2;
    seInStart->setGeometry(startX, fieldY, fieldWidth, fieldHeight);
    seInStop->setGeometry(stopX, fieldY, fieldWidth, fieldHeight);
    y += comboHeight + sp;
    lInSync->move(startX, y);
    y += lInSync->height() + ltc_;
    seInSync->setGeometry(startX, y, fieldWidth, fieldHeight);
    // The sync tick is no wider than the list and ends at the list's right edge, one spacing left
    // of the sync field.
    const int tickWidth = std::min(TickWidth(kTickInSync), comboWidth);
    pbInSync->setGeometry(sp + comboWidth - tickWidth, y - (tickHeight - fieldHeight) / 2, tickWidth, tickHeight);
    y += fieldHeight + sp;
    // The test button sits at the page's bottom-right corner; the monitor fills the space left of
    // it, from below the sync row to the bottom margin.
    pbInTest->setGeometry(tsInput->width() - sp - buttonWidth, tsInput->height() - sp - buttonHeight, buttonWidth,
                          buttonHeight);
    mTest->setGeometry(sp, y, std::max(0, pbInTest->x() - 2 * sp), std::max(0, tsInput->height() - sp - y));
    // The monitor's pixel font is set at every layout, so it follows the scale.
    QFont memoFont = SpecifiedFont(QStringLiteral("VERDANA"));
    memoFont.setPixelSize(RoundI(12 * localSf_));
    mTest->setFont(memoFont);
}

void TMidiSetup::LayoutOutput() {
    const auto [sp, tickHeight, comboWidth, comboHeight, fieldWidth, fieldHeight, pitch, buttonWidth, buttonHeight] =
        MetricsAt(localSf_, localSp_);
    int y = sp;
    lOutMode->adjustSize();
    lOutMode->move(sp, y);
    y += lOutMode->height() + ltc_;
    cbOutMode->setGeometry(sp, y, comboWidth, comboHeight);
    y += comboHeight + sp;
    // The feedback field ends at the right edge of the mode list, and its tick fills the space to
    // the left of it.
    const int infoX = sp + comboWidth - fieldWidth;
    lInfoKanal->adjustSize();
    lInfoKanal->move(infoX, y);
    y += lInfoKanal->height() + ltc_;
    seInfoKanal->setGeometry(infoX, y, fieldWidth, fieldHeight);
    pbFeedback->setGeometry(sp, y - (tickHeight - fieldHeight) / 2, std::max(0, infoX - 2 * sp), tickHeight);
    y += fieldHeight + sp;
    lStatusInfo->adjustSize();
    lStatusInfo->move(sp, y);
    y += lStatusInfo->height() + sp;

    // The grid: three note columns and the send ticks, pitch 110.
    int labelWidth = 0;
    for (QLabel* row : lRows) {
        row->adjustSize();
        labelWidth = std::max(labelWidth, row->width());
    }
    const int sendWidth = TickWidth(kTickFirstSend);
    const int roomRight = tsOutput->width() - sp - 3 * pitch - sendWidth;
    // The first note column follows the widest row label, but it is at least one pitch and at most
    // the room that leaves the three columns and the send tick on the page. At 96 DPI, labels 40
    // wide give 56, which is raised to 110; on a 550-wide page with a 100-wide tick, labels 120
    // wide give 136, which is lowered to 112.
    const int firstColumn = std::clamp(sp + labelWidth + sp, pitch, std::max(pitch, roomRight));
    for (size_t c = 0; c < 3; ++c) {
        lStateHeads[c]->adjustSize();
        lNoteHeads[c]->adjustSize();
        lStateHeads[c]->move(firstColumn + static_cast<int>(c) * pitch, y);
        lNoteHeads[c]->move(firstColumn + static_cast<int>(c) * pitch, y + lStateHeads[c]->height());
    }
    lStatus->adjustSize();
    // The status heading stands above the send ticks, level with the note headings.
    lStatus->move(firstColumn + 3 * pitch, y + lStateHeads[0]->height());
    y += lStateHeads[0]->height() + lNoteHeads[0]->height() + ltc_;
    for (int q = 0; q < 3; ++q) {
        const QRect row(0, y, tsOutput->width(), tickHeight);
        for (int state = 0; state < 3; ++state)
            seNotes[q * 3 + state]->setGeometry(firstColumn + state * pitch, y + (tickHeight - fieldHeight) / 2,
                                                fieldWidth, fieldHeight);
        pbSend[q]->setGeometry(firstColumn + 3 * pitch, y, sendWidth, tickHeight);
        // Each row label ends one spacing before the first note column.
        CentreLabelOn(lRows[q], row, firstColumn - sp);
        y += tickHeight + sp;
    }
}

void TMidiSetup::LayoutCC() {
    const auto [sp, tickHeight, comboWidth, comboHeight, fieldWidth, fieldHeight, pitch, buttonWidth, buttonHeight] =
        MetricsAt(localSf_, localSp_);
    // The field column starts at 228 at 96 DPI, leaving the labels the width to its left.
    const int column = Scaled(220, localSf_) + sp;
    int y = sp;
    lcc->adjustSize();
    lcc->move(column, y);
    y += lcc->height() + ltc_;
    for (size_t i = 0; i < 5; ++i) {
        // Each row is as high as the taller of field and tick, and both are centred on it.
        const int rowHeight = std::max(fieldHeight, tickHeight);
        seCC[i]->setGeometry(column, y + (rowHeight - fieldHeight) / 2, fieldWidth, fieldHeight);
        pbUseCC[i]->setGeometry(column + fieldWidth + sp, y + (rowHeight - tickHeight) / 2, Scaled(kCCTickWidth, localSf_),
                                tickHeight);
        CentreLabelOn(lccRows[i], QRect(0, y, width(), rowHeight), column - sp);
        y += rowHeight + sp;
    }
}
