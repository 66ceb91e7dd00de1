// The frame of the program options dialog: pages, scale and growth, keys,
// buttons and the small control factories the pages share.
#include "settings/options_dialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "settings/dialog_parts.h"
#include "settings/tick_rows.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/fonts.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"

namespace {

// The design width in pixels at 96 dpi; ApplyScale multiplies it by the scale and widens it
// further when the tab row needs more room.
constexpr int kFormWidth = 760;
// The height of the bottom button panel at 96 dpi, scaled the same way.
constexpr int kPanelHeight = 57;
// The height the form starts from at each scale, before the pages grow it. At 192 ppi this is 500
// px.
constexpr int kFormMinHeight = 250;

struct PageTab {
    int32_t textId;  // 0: "DMX"; -1: no tab
};
// One entry per Page value, in enum order, so a tab's index equals its Page value. The last two
// entries, the names page and the SFTP page, are added as pages but get no visible tab.
constexpr PageTab kTabs[TvtpOptionen::kPageCount] = {{291}, {367}, {345}, {458}, {881}, {0},
                                                     {1087}, {366}, {1204}, {-1}, {-1}};

}  // namespace

TvtpOptionen::TvtpOptionen(QWidget* owner, TOptionsHooks hooks, double dpi)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      hooks_(std::move(hooks)) {
    setModal(true);
    setWindowTitle(QStringLiteral("Optionen Veltaro PRO"));
    // A dpi of 0 or less means the owner's logical dpi is used, or the dialog's own when there is
    // no owner. For example, 144 gives localSf 1.5.
    localSf = (dpi > 0 ? dpi : LogicalDpiOf(owner != nullptr ? owner : this)) / 96.0;
    // The controls must exist before ApplyScale, because ApplyScale walks the pages, ticks, combos
    // and buttons to rescale them.
    FormCreate();
    ApplyScale(localSf * 96.0);
    FollowScreenDensity(*this, [this](double ppi) { ApplyScale(ppi); });
}

// Closed before the device poll, the dialog still takes its busy cursor away.
TvtpOptionen::~TvtpOptionen() {
    // This also covers closes that bypass EndWith, such as the window's close button, so no answer
    // arrives into a destroyed dialog.
    CancelSftpCheck();
    CancelTimeCheck();
    DmxPollStop();
}

void TvtpOptionen::FormCreate() {
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcOptionen"));
    pages_->setUsesScrollButtons(false);
    // Pages are added in kTabs order, so Page values can be used directly as tab indices.
    for (int i = 0; i < kPageCount; ++i) {
        auto* page = new QWidget();
        page->setAutoFillBackground(true);
        page->setPalette(palette());
        const int32_t id = kTabs[i].textId;
        pages_->addTab(page, id > 0 ? GetLangText(id) : QStringLiteral("DMX"));
        if (id < 0) pages_->setTabVisible(i, false);
    }
    // On a tab switch, the page's availability rules refresh first so that its layout sees the
    // current state. LayoutPage does nothing until the first ApplyScale.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == tsSave) SftpAvailabilityRule();
        if (index == tsRecording) RecordingRule();
        if (index == tsDMX) DmxFollowOutput();
        LayoutPage(index);
    });
    panel_ = new QWidget(this);
    // Cancel ends with 2, not with QDialog::Rejected (0); only 1 tells the opener to read the
    // values back.
    pbCancel = NewButton(panel_, "pbCancel", 403, [this] { EndWith(2); });
    pbOk = NewButton(panel_, "pbOk", 427, [this] { EndWith(1); });
    // A single-shot, 1 s timer whose timeout refreshes the DMX device list. It runs only when
    // something starts it again.
    tArtPoll = new QTimer(this);
    tArtPoll->setSingleShot(true);
    tArtPoll->setInterval(1000);
    connect(tArtPoll, &QTimer::timeout, this, [this] { DmxDeviceRefresh(); });
    BuildPages();
    // WireKeys only reaches children that exist at this point, so it must follow BuildPages.
    WireKeys(this);
}

void TvtpOptionen::BuildPages() {
    BuildLayoutPage();
    BuildSavePage();
    BuildIpPage();
    BuildInfoPage();
    BuildRecordingPage();
    BuildDmxPage();
    BuildCalLogPage();
    BuildMiscPage();
    BuildTimeServerPage();
    BuildNamesPage();
    BuildSftpPage();
}

QWidget* TvtpOptionen::Page(int index) const { return pages_->widget(index); }

void TvtpOptionen::Select_Window(int32_t index) {
    // Any out-of-range index, such as -1 or 11, falls back to the layout page.
    if (index < 0 || index >= kPageCount) index = tsLayout;
    pages_->setCurrentIndex(index);
}

int32_t TvtpOptionen::GetSelectedWindowID() const { return pages_->currentIndex(); }

// This recomputes every size from ppi. For example, 192 ppi gives localSf 2, mySpace 32, lToCb 6,
// a 24 px font and a design width of 1520.
void TvtpOptionen::ApplyScale(double ppi) {
    localSf = ppi / 96.0;
    mySpace = RoundI(16 * localSf);
    lToCb = RoundI(3 * localSf);
    QFont font = SpecifiedFont(QStringLiteral("VERDANA"));
    font.setPixelSize(RoundI(12 * localSf));
    setFont(font);
    // The tab widget, styled through its bar's sheet, would hand its pages
    // and its bar Qt's default font after a move to another screen.
    for (int i = 0; i < pages_->count(); ++i) pages_->widget(i)->setFont(font);
    pages_->tabBar()->setFont(font);
    // One line of text plus the spacing, in pixels at this scale.
    gbTop = QFontMetrics(font).height() + mySpace;
    // The tabs are drawn on the window background in the text colour.
    const QString back = QColorOf(clBack).name();
    const QString text = QColorOf(clText).name();
    pages_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { background: %1; color: %2; padding: %3px %4px; "
                                         "border: 1px solid %5; } QTabBar::tab:selected { border-bottom: none; }")
                              .arg(back, text)
                              .arg(RoundI(4 * localSf))
                              .arg(RoundI(6 * localSf))
                              .arg(QColorOf32(clButtonLine32).name()));
    // In German the tab row is wider than the design width: the form grows so no tab is cut.
    const int width = std::max(RoundI(kFormWidth * localSf), pages_->tabBar()->sizeHint().width() + RoundI(4 * localSf));
    // Each density starts from the least height again: the pages grow it to
    // the tallest of them at this scale, and back on a screen of the first
    // density the form has its first height again.
    formClientHeight = RoundI(kFormMinHeight * localSf);
    // Every scaled control gets the new scale before any page is laid out, because the layouts
    // measure them.
    for (auto& t : ticks_) t.box.myScale = localSf;
    for (auto& t : aIpCheck) t.myScale = localSf;
    for (TTickRows* rows : tickBoxes_) rows->SetScale(localSf);
    for (QComboBox* combo : findChildren<QComboBox*>()) SetComboStyle(localSf, combo);
    for (TPaintBox32* button : flatButtons_) InitButton(button, localSf, true);
    TSelBox& ssl = Tick("sslCheck");
    TPaintBox32* sslBox = Box("pbSSL");
    // The SSL tick's width with its caption, plus a 10 px margin at scale 1. It is set here so
    // that the IP page layout below can read it.
    sslCheckRight = ssl.GetWidth(sslBox, GetLangText(1194), localSf) + RoundI(10 * localSf);
    // From here on, LayoutPage works, both here and on tab switches.
    laidOut_ = true;
    // The form is set to its new width first, because LayoutPage reads width() for the pages and
    // buttons. The call after the loop sets the final size once all pages have grown it.
    setFixedSize(width, formClientHeight);
    for (int i = 0; i < kPageCount; ++i) LayoutPage(i);
    setFixedSize(width, formClientHeight);
}

void TvtpOptionen::LayoutPage(int index) {
    if (!laidOut_) return;
    const int panelH = RoundI(kPanelHeight * localSf);
    // The tab widget fills the area above the panel, and the panel spans the bottom panelH pixels.
    pages_->setGeometry(0, 0, width(), formClientHeight - panelH);
    panel_->setGeometry(0, formClientHeight - panelH, width(), panelH);
    // The buttons are centred vertically in the panel; for example, a 57 px panel and a 33 px
    // button give a top of 12. Cancel sits at the left edge and OK at the right.
    const int buttonTop = (panelH - pbOk->height()) / 2;
    pbCancel->move(RoundI(16 * localSf), buttonTop);
    pbOk->move(width() - pbOk->width() - mySpace, buttonTop);
    // The width given to each page's layout is the form width less 4 px.
    const int w = width() - 4;
    int bottom = 0;
    switch (index) {
    case tsLayout: bottom = LayoutLayoutPage(w); break;
    case tsSave: bottom = LayoutSavePage(w); break;
    case tsIP: bottom = LayoutIpPage(w); break;
    case tsInfo: bottom = LayoutInfoPage(w); break;
    case tsRecording: bottom = LayoutRecordingPage(w); break;
    case tsDMX: bottom = LayoutDmxPage(w); break;
    case tsCalLog: bottom = LayoutCalLogPage(w); break;
    case tsSonstiges: bottom = LayoutMiscPage(w); break;
    case tsTimeServer: bottom = LayoutTimeServerPage(w); break;
    case tsDateiNamen: bottom = LayoutNamesPage(w); break;
    case tsSFTP: bottom = LayoutSftpPage(w); break;
    // An unknown index neither lays out nor grows the form.
    default: return;
    }
    Grow(bottom);
}

// At one scale the form follows the tallest page laid out so far and never
// shrinks.
void TvtpOptionen::Grow(int bottom) {
    const int panelH = RoundI(kPanelHeight * localSf);
    const int pageTop = pages_->tabBar()->sizeHint().height() + 4;
    // For example, a bottom of 300, mySpace 16, panel 57 and a tab bar 24 high need 300 + 16 + 57
    // + 28 = 401, so a 250 px form grows to 401 and the panel moves to 344.
    const int needed = bottom + mySpace + panelH + pageTop;
    if (needed <= formClientHeight) return;
    formClientHeight = needed;
    setFixedSize(width(), formClientHeight);
    const int panelTop = formClientHeight - panelH;
    pages_->setGeometry(0, 0, width(), panelTop);
    panel_->setGeometry(0, panelTop, width(), panelH);
    // Only the buttons' vertical positions change here, because their x positions stay valid at an
    // unchanged width.
    pbCancel->move(pbCancel->x(), (panelH - pbCancel->height()) / 2);
    pbOk->move(pbOk->x(), (panelH - pbOk->height()) / 2);
}

// Key preview: Enter and Escape end the dialog from whatever has the focus.
void TvtpOptionen::WireKeys(QWidget* widget) {
    widget->installEventFilter(this);
    // Widgets created after this call get no filter, so Enter and Escape on them do not end the
    // dialog.
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

namespace {

bool InPopup(QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    // Objects that are not widgets count as outside a popup, as does any widget whose top window
    // is not a popup, such as a closed combo box.
    return widget != nullptr && widget->window()->windowType() == Qt::Popup;
}

}  // namespace

bool TvtpOptionen::eventFilter(QObject* watched, QEvent* event) {
    // An open menu or list takes Enter and Escape for its own items.
    if (event->type() == QEvent::KeyPress && !InPopup(watched)) {
        const auto& keyEvent = *static_cast<QKeyEvent*>(event);
        if (IsEnterKey(keyEvent)) {
            // The key is consumed even when EndWith(1) refuses to close because of the DMX
            // address.
            EndWith(1);
            return true;
        }
        if (keyEvent.key() == Qt::Key_Escape) {
            EndWith(2);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TvtpOptionen::EndWith(int result) {
    // While the typed node address is invalid, OK keeps the dialog open, and DmxAddressTaken has
    // already said why.
    if (result == 1 && !DmxAddressTaken()) return;
    TPaintBox32* button = result == 1 ? pbOk : pbCancel;
    // The pressed look is drawn on the button that matches the result, for keys as well as clicks.
    ButtonPress(button);
    DmxPollStop();
    // A check still waiting would answer into a closed window.
    CancelSftpCheck();
    CancelTimeCheck();
    done(result);
}

// --- control factories ---

QComboBox* TvtpOptionen::NewCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    // ApplyScale later restyles every QComboBox child, so this call only covers the scale at
    // creation time.
    SetComboStyle(localSf, combo);
    return combo;
}

TTickRows* TvtpOptionen::NewTicks(QWidget* parent, const char* name, std::vector<const char*> ticks) {
    std::vector<TSelBox*> rows;
    for (const char* tick : ticks) {
        // ticks_ is a deque, so adding to it keeps the addresses of earlier boxes valid; the tick
        // rows hold those addresses for the dialog's lifetime.
        ticks_.push_back({tick, TSelBox()});
        rows.push_back(&ticks_.back().box);
    }
    auto* box = new TTickRows(parent, rows);
    box->setObjectName(QString::fromLatin1(name));
    box->SetScale(localSf);
    // The box is registered so that ApplyScale rescales it and RepaintTicks invalidates it.
    tickBoxes_.push_back(box);
    return box;
}

TPaintBox32* TvtpOptionen::NewButton(QWidget* parent, const char* name, int32_t textId, std::function<void()> action) {
    TPaintBox32* button = NewFlatButton(parent, textId, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    InitButton(button, localSf, true);
    // The button is registered so that ApplyScale can re-initialise its caption size at each new
    // scale.
    flatButtons_.push_back(button);
    return button;
}

QLabel* TvtpOptionen::NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

QLineEdit* TvtpOptionen::NewEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

QSpinBox* TvtpOptionen::NewSpin(QWidget* parent, const char* name, int lo, int hi) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // Values outside lo..hi are clamped by QSpinBox.
    spin->setRange(lo, hi);
    return spin;
}

void TvtpOptionen::SelectByData(QComboBox* combo, int32_t value, int fallbackIndex) {
    // An empty combo keeps its state, with no current item.
    if (combo->count() == 0) return;
    const int index = combo->findData(value);
    // A value that is not found selects fallbackIndex; for example, data 5 absent with a fallback
    // of 0 picks the first item, and -1 clears the selection.
    combo->setCurrentIndex(index >= 0 ? index : fallbackIndex);
}

void TvtpOptionen::RepaintTicks() {
    for (TTickRows* rows : tickBoxes_) rows->Invalidate();
}

// --- lookups ---

TSelBox& TvtpOptionen::Tick(const char* name) {
    // This is a linear search by C-string content, which returns the first tick with that name.
    for (auto& t : ticks_)
        if (qstrcmp(t.name, name) == 0) return t.box;
    static TSelBox none;
    // An unknown name gets a shared default box that is reset on every miss, so anything written
    // to it is lost at the next unknown lookup.
    none = TSelBox();
    return none;
}

// The paint boxes carry no meta-object of their own, so the lookup goes by
// name over all widgets and then by type.
TTickRows* TvtpOptionen::TickBox(const char* name) const {
    // The result is null when no widget has this name or when that widget is not a TTickRows.
    return dynamic_cast<TTickRows*>(findChild<QWidget*>(QString::fromLatin1(name)));
}
// Each lookup returns the first match of that type and name anywhere below the dialog, or null, so
// names must be unique per type.
QComboBox* TvtpOptionen::Combo(const char* name) const { return findChild<QComboBox*>(QString::fromLatin1(name)); }
QLineEdit* TvtpOptionen::Edit(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }
QSpinBox* TvtpOptionen::Spin(const char* name) const { return findChild<QSpinBox*>(QString::fromLatin1(name)); }
QSlider* TvtpOptionen::Slider(const char* name) const { return findChild<QSlider*>(QString::fromLatin1(name)); }
QLabel* TvtpOptionen::Label(const char* name) const { return findChild<QLabel*>(QString::fromLatin1(name)); }
TPaintBox32* TvtpOptionen::Box(const char* name) const {
    return dynamic_cast<TPaintBox32*>(findChild<QWidget*>(QString::fromLatin1(name)));
}
