/*
 * Builds, sizes and paints the two start dialogs TiKal and TiLevel. Each constructor makes
 * paint-box buttons whose clicks end the dialog with one of the header's answer constants.
 * ApplyScale runs once and again on every density change; it rescales font, spacing and buttons
 * and then calls Layout. Each setter stores its text and lays out again, because Layout measures
 * the texts in the paint box's buffer and fixes the dialog's size from them. TiKal's Paint draws
 * into the rectangles Layout stored, while TiLevel's Paint measures its header again with the same
 * bounds.
 */
#include "calibration/pre_start_dialogs.h"

#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>
#include <limits>

#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/fonts.h"
#include "ui_kit/info_symbols.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/report_naming_services.h"
#include "ui_kit/target_file.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_limit.h"
#include "ui_kit/text_table.h"

namespace {

// Wrapped flags serve the multi-line texts; single-line flags serve the disk line and the file
// name.
constexpr uint32_t kWrapFlags = kTextLeft | kTextWordBreak;
constexpr uint32_t kLineFlags = kTextLeft | kTextSingleLine;

// Lines are joined with kLineBreak, and the first line gets no leading break: adding "a" and then
// "b" gives "a", a break, then "b".
void AppendLine(QString& lines, const QString& line) { lines = lines.isEmpty() ? line : lines + kLineBreak + line; }

// The Window colour is only painted behind the widget when autoFillBackground is on.
void FillWith(QWidget* widget, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColorOf(color));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// The caption is captured by value, so a button's text changes only by replacing its
// OnPaintBuffer, as SetDoItText does.
TPaintBox32* NewButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* button = new TPaintBox32(parent);
    button->setObjectName(name);
    WireButtonStates(button, true);
    button->OnPaintBuffer = [caption](TPaintBox32* b) { PaintButton(b, caption, true, true); };
    return button;
}

// The dialog stays on top, asks for a fixed size, and shows only a title and a close button.
void StyleDialog(QDialog* dialog, int32_t captionId) {
    dialog->setWindowTitle(GetLangText(captionId));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    FillWith(dialog, clBack);
}

// The font is 12 pixels at 96 dpi; at 144 dpi the scale is 1.5, giving 18 pixels.
QFont DialogFont(double scale) {
    QFont font = SpecifiedFont(QStringLiteral("VERDANA"));
    font.setPixelSize(RoundI(12 * scale));
    return font;
}

}  // namespace

// --- TiKal ---

TiKal::TiKal(QWidget* owner) : QDialog(owner) {
    StyleDialog(this, 234);
    pbMain_ = new TPaintBox32(this);
    pbMain_->setObjectName(QStringLiteral("pbMain"));
    pbMain_->OnPaintBuffer = [this](TPaintBox32* box) { Paint(box); };
    pbMain_->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int, int y) {
        // Only a left click counts; AnswerAt gives 0 outside the clickable bands, and then the
        // dialog stays open.
        if (button != Qt::LeftButton) return;
        if (const int32_t answer = AnswerAt(y)) done(answer);
    };
    pButtons_ = new QWidget(this);
    FillWith(pButtons_, clBack);
    pbCancel_ = NewButton(pButtons_, QStringLiteral("pbCancel"), GetLangText(268));
    pbSonst_ = NewButton(pButtons_, QStringLiteral("pbSonst"), GetLangText(269));
    pbDoIt_ = NewButton(pButtons_, QStringLiteral("pbDoIt"), doItText_);
    pbCancel_->OnClick = [this](TPaintBox32*) { done(kKalCancel); };
    pbSonst_->OnClick = [this](TPaintBox32*) { done(kKalCalibrate); };
    // A hidden button answers nothing, and a visible one starts only when the last file status was
    // 0, else it cancels.
    pbDoIt_->OnClick = [this](TPaintBox32*) {
        if (pbDoIt_->isVisible()) done(fileIsOk_ ? kKalStart : kKalCancel);
    };
    // The scale is applied for the current density, and FollowScreenDensity repeats it whenever
    // the dialog's screen density changes.
    ApplyScale(LogicalDpiOf(this));
    FollowScreenDensity(*this, [this](double dpi) { ApplyScale(dpi); });
}

void TiKal::ApplyScale(double dpi) {
    // 96 dpi is scale 1; at 120 dpi the scale is 1.25 and the spacing 20 pixels. The buttons are
    // initialised before Layout, which reads pbCancel_'s height.
    mySf_ = dpi / 96.0;
    mySpace_ = RoundI(16 * mySf_);
    setFont(DialogFont(mySf_));
    for (TPaintBox32* button : {pbCancel_, pbSonst_, pbDoIt_}) InitButton(button, mySf_, true);
    Layout();
}

void TiKal::SetFileStatus(int32_t fileCheckResult, const QString& why) {
    fCheckResult_ = fileCheckResult;
    fileWhy_ = why;
    // Only result 0 counts as a usable file; Layout runs again because the disk line's text
    // depends on the result.
    fileIsOk_ = fileCheckResult == 0;
    pbDoIt_->setVisible(fileIsOk_);
    Layout();
}

void TiKal::SetFileName(const QString& fn) {
    dateiName_ = fn;
    Layout();
}

void TiKal::AddLocText(const QString& line) {
    AppendLine(locS_, line);
    Layout();
}

void TiKal::AddModeText(const QString& line) {
    AppendLine(modS_, line);
    Layout();
}

void TiKal::AddErrorText(const QString& line) {
    AppendLine(es_, line);
    Layout();
}

void TiKal::ClearLines() {
    locS_.clear();
    modS_.clear();
    es_.clear();
    rLoc_ = rMode_ = rFile_ = rError_ = dInfoR_ = QRect();
    Layout();
}

bool TiKal::SetWarnMode(int32_t newWarnMode) {
    // An unchanged mode costs no repaint; the starting -1 makes Paint draw no symbol at all.
    if (newWarnMode == warnMode_) return false;
    warnMode_ = newWarnMode;
    pbMain_->Invalidate();
    return true;
}

void TiKal::SetDoItText(const QString& theLabel) {
    doItText_ = theLabel;
    // The paint callback is replaced because it holds its own copy of the caption; Layout follows
    // because every button's width depends on the longest of the three captions.
    pbDoIt_->OnPaintBuffer = [theLabel](TPaintBox32* b) { PaintButton(b, theLabel, true, true); };
    Layout();
}

void TiKal::SetCalibrateVisible(bool visible) { pbSonst_->setVisible(visible); }

void TiKal::UpdateDisplay() {
    Layout();
    pbMain_->Invalidate();
}

QString TiKal::ShownFileName() const {
    ReportNaming* naming = reportNaming();
    // With a naming service the path is shown in its symbolic form, otherwise as stored.
    return naming != nullptr ? naming->SymbolicPath(dateiName_) : dateiName_;
}

// The file is named whenever the check got as far as the disk, so that a
// refused start says which file could not be written.
bool TiKal::ShowsFileName() const {
    return fCheckResult_ == kTargetFileOk || fCheckResult_ == kTargetFileLowSpace ||
           fCheckResult_ == kTargetFileNotCreatable;
}

QString TiKal::DiskLineText() const {
    // When the file is usable the line is text 833 followed by ": ", and the file name is drawn
    // after it in rFile_. Otherwise the problem text gets ": " only when a file name follows.
    if (fCheckResult_ == kTargetFileOk) return GetLangText(833) + QStringLiteral(": ");
    const QString problem = TargetFileProblemText(fCheckResult_, fileWhy_);
    return ShowsFileName() ? problem + QStringLiteral(": ") : problem;
}

int32_t TiKal::AnswerAt(int y) const {
    // Only the height is tested, so a click anywhere across a text's band counts, and an empty
    // rectangle never matches. The error band is tested first and only while there is error text.
    auto within = [y](const QRect& r) { return !r.isEmpty() && y >= r.top() && y <= r.bottom(); };
    if (!es_.isEmpty() && within(rError_)) return kKalCalibrate;
    if (within(rLoc_)) return kKalDataEntry;
    if (within(rMode_)) return kKalOptions;
    return 0;
}

// The dialog's frame stays within the work area of the screen it opens on.
// Before the window system has framed the dialog, its owner's frame stands in.
int TiKal::TallestClientHeight() const {
    // The owner's window decides the screen; with no screen the result is large enough to put no
    // limit on the height.
    const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : this;
    const QScreen* screen = owner->screen();
    if (screen == nullptr) return std::numeric_limits<int>::max() / 2;
    auto frameOf = [](const QWidget& w) { return w.frameGeometry().height() - w.geometry().height(); };
    // Frame height is frame geometry minus client geometry, which is 0 until the window system has
    // framed the widget.
    const int frame = frameOf(*this) > 0 ? frameOf(*this) : frameOf(*owner);
    return screen->availableGeometry().height() - frame;
}

int TiKal::PlaceTexts(int areaWidth, const QRect& symbol, int locMost, int modeMost) {
    const int m = mySpace_;
    TBitmap32& buffer = pbMain_->Buffer();
    buffer.Font.bold = false;
    // A text that starts beside the symbol keeps left of it all the way down.
    auto rightAt = [&](int top) { return top <= symbol.bottom() ? symbol.left() - m : areaWidth - m; };
    // Wrapped within its room and at most most pixels high; a word longer
    // than a line is clipped at the room's edge rather than run under the
    // symbol.
    auto place = [&](int top, const QString& text, int most, bool& cut) {
        // The room is kept at 1 pixel or more so that text is never measured against a zero or
        // negative width.
        const int room = std::max(1, rightAt(top) - m);
        // The 10000-pixel-high box lets the text wrap to its natural height; cut tells Paint to
        // add an ellipsis.
        const QRect natural = buffer.MeasureText(QRect(m, top, room, 10000), text, kWrapFlags);
        cut = natural.height() > most;
        return QRect(m, top, room, std::min(natural.height(), most));
    };
    // An empty location yields QRect(m, 0, 0, 0), whose bottom is -1, so the settings start at -1
    // + 1 + m = m.
    rLoc_ = locS_.isEmpty() ? QRect(m, 0, 0, 0) : place(0, locS_, locMost, locCut_);
    rMode_ = place(rLoc_.bottom() + 1 + m, modS_, modeMost, modeCut_);
    ds_ = DiskLineText();
    const int diskTop = rMode_.bottom() + 1 + m;
    const int diskRight = rightAt(diskTop);
    // "X" stands in for an empty disk line so that the file row still gets one text row of height.
    const QSize disk = buffer.TextExtent(ds_.isEmpty() ? QStringLiteral("X") : ds_);
    // The disk label is clipped to the room left of the symbol, and the file name takes whatever
    // is left to its right, at least 1 pixel.
    dInfoR_ = QRect(m, diskTop, std::min(buffer.TextWidth(ds_), std::max(0, diskRight - m)), disk.height());
    rFile_ = QRect(dInfoR_.right() + 1, diskTop, std::max(1, diskRight - dInfoR_.right() - 1), disk.height());
    int bottom = rFile_.bottom() + 1;
    if (!es_.isEmpty()) {
        // The error text is measured bold because Paint draws it bold; its width is set to the
        // whole room, whatever the measured width.
        buffer.Font.bold = true;
        const int errorTop = bottom + m;
        const int room = std::max(1, rightAt(errorTop) - m);
        rError_ = buffer.MeasureText(QRect(m, errorTop, room, 10000), es_, kWrapFlags);
        rError_.setWidth(room);
        buffer.Font.bold = false;
        bottom = rError_.bottom() + 1;
    } else {
        rError_ = QRect();
    }
    // One more spacing below the last text gives the drawing area's height.
    return bottom + m;
}

void TiKal::Layout() {
    const int m = mySpace_;
    int w = 0;
    // All three buttons share the width of the widest caption; with m = 16 and w = 100 the client
    // is 4·16 + 3·100 = 364 pixels wide.
    for (const QString& caption : {GetLangText(268), GetLangText(269), doItText_})
        w = std::max(w, ButtonWidthFor(pbCancel_, caption, mySf_));
    const int clientWidth = 4 * m + 3 * w;
    const int buttonHeight = pbCancel_->height();
    for (TPaintBox32* button : {pbCancel_, pbSonst_, pbDoIt_}) button->resize(w, buttonHeight);
    pbCancel_->move(m, m);
    pbSonst_->move(RoundI((clientWidth - w) * 0.5), m);
    pbDoIt_->move(clientWidth - w - m, m);

    const int areaWidth = clientWidth - m;
    const int panelHeight = 2 * m + buttonHeight;
    // At least 100 scaled pixels remain for the texts, however small the screen is.
    const int tallestArea = std::max(RoundI(100 * mySf_), TallestClientHeight() - m - panelHeight);
    TBitmap32& buffer = pbMain_->Buffer();
    // These are the font settings Paint uses, so the measured heights match what is drawn; row is
    // the height of one line.
    buffer.Font.name = QStringLiteral("VERDANA");
    buffer.Font.height = RoundI(-12 * mySf_);
    buffer.Font.bold = false;
    const int row = buffer.TextExtent(QStringLiteral("Hg")).height();
    // The symbol grows with the area's height, and the texts wrap around the
    // symbol: a few rounds settle both, starting from the symbol of a dialog
    // of ordinary height. Too tall for the screen, the location (the event's
    // name) and then the settings give up rows.
    constexpr int kWhole = 1 << 20;
    int locMost = kWhole, modeMost = kWhole;
    QRect symbol = InfoSymbolSquare(QSize(areaWidth, RoundI(240 * mySf_)), mySf_);
    int areaHeight = 0;
    // Up to 12 rounds are made. When too tall, the location gives up the excess first, down to one
    // row: with an excess of 30, a height of 90 and a row of 15, the location is capped at 60
    // pixels. After that the settings give up rows the same way.
    for (int round = 0; round < 12; ++round) {
        areaHeight = PlaceTexts(areaWidth, symbol, locMost, modeMost);
        const int excess = areaHeight - tallestArea;
        if (excess > 0 && rLoc_.height() > row) {
            locMost = std::max(row, rLoc_.height() - excess);
            continue;
        }
        if (excess > 0 && rMode_.height() > row) {
            modeMost = std::max(row, rMode_.height() - excess);
            continue;
        }
        // If the texts still overflow at one row each, the area is simply capped at the tallest
        // allowed height.
        areaHeight = std::min(areaHeight, tallestArea);
        const QRect drawn = InfoSymbolSquare(QSize(areaWidth, areaHeight), mySf_);
        // The rounds settle once the symbol for the final height no longer grows. A larger symbol
        // narrows the texts beside it, so they are placed again.
        if (drawn.height() <= symbol.height()) break;
        symbol = drawn;
    }
    // The drawing area sits at (m, m), with the button panel directly below it spanning the full
    // client width.
    pbMain_->setGeometry(m, m, areaWidth, areaHeight);
    pButtons_->setGeometry(0, m + areaHeight, clientWidth, panelHeight);
    setFixedSize(clientWidth, m + areaHeight + panelHeight);
    pbMain_->Invalidate();
}

void TiKal::Paint(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    buffer.Clear(clBack32);
    buffer.Font.color = clText;
    buffer.Font.bold = false;
    // An outdated calibration still measures: it gets the filled "i", and
    // only a missing one the warning triangle.
    if (warnMode_ >= 0) {
        // Mode 0 draws the outlined symbol, 1 the filled one, and 2 or more the warning triangle.
        const int32_t symbols[] = {kSymbolInfoOutlined, kSymbolInfoFilled, kSymbolWarning};
        DrawInfoSymbol(box, symbols[std::min(warnMode_, 2)], mySf_);
    }
    // The symbol draws with a font of its own: the texts get the one they were measured with.
    buffer.Font.name = QStringLiteral("VERDANA");
    buffer.Font.height = RoundI(-12 * mySf_);
    buffer.Font.color = clText;
    buffer.Font.bold = false;
    // An ellipsis is added only to the texts that Layout had to cut.
    buffer.DrawText(rLoc_, locS_, locCut_ ? kWrapFlags | kTextEndEllipsis : kWrapFlags);
    buffer.DrawText(rMode_, modS_, modeCut_ ? kWrapFlags | kTextEndEllipsis : kWrapFlags);
    buffer.DrawText(dInfoR_, ds_, kLineFlags);
    // A file name too long for rFile_ is shortened inside the path rather than at its end.
    if (ShowsFileName()) buffer.DrawText(rFile_, ShownFileName(), kLineFlags | kTextPathEllipsis);
    if (!es_.isEmpty()) {
        buffer.Font.bold = true;
        buffer.Font.color = AccentText();
        buffer.DrawText(rError_, es_, kWrapFlags);
    }
}

// --- TiLevel ---

TiLevel::TiLevel(QWidget* owner) : QDialog(owner) {
    StyleDialog(this, 317);
    pbText_ = new TPaintBox32(this);
    pbText_->setObjectName(QStringLiteral("pbText"));
    pbText_->OnPaintBuffer = [this](TPaintBox32* box) { Paint(box); };
    panel_ = new QWidget(this);
    FillWith(panel_, clBack);
    mLimit_ = new QPlainTextEdit(panel_);
    mLimit_->setObjectName(QStringLiteral("mLimit"));
    // LimitTextLength is applied to the limit memo right after it is created.
    LimitTextLength(mLimit_);
    pbAbbruch_ = NewButton(panel_, QStringLiteral("pbAbbruch"), GetLangText(268));
    pbCal_ = NewButton(panel_, QStringLiteral("pbCal"), GetLangText(269));
    pbTrotzdem_ = NewButton(panel_, QStringLiteral("pbTrotzdem"), GetLangText(270));
    pbAbbruch_->OnClick = [this](TPaintBox32*) { done(kLevelCancel); };
    pbCal_->OnClick = [this](TPaintBox32*) { done(kLevelCalibrate); };
    pbTrotzdem_->OnClick = [this](TPaintBox32*) { done(kLevelStartAnyway); };
    ApplyScale(LogicalDpiOf(this));
    FollowScreenDensity(*this, [this](double dpi) { ApplyScale(dpi); });
}

void TiLevel::ApplyScale(double dpi) {
    mySf_ = dpi / 96.0;
    mySpace_ = RoundI(16 * mySf_);
    setFont(DialogFont(mySf_));
    // The memo is restyled for the new scale along with the font and buttons.
    SetMemoStyle(mLimit_, mySf_);
    for (TPaintBox32* button : {pbAbbruch_, pbCal_, pbTrotzdem_}) InitButton(button, mySf_, true);
    Layout();
}

void TiLevel::SetHeader(const QString& headerText) {
    headerText_ = headerText;
    Layout();
}

void TiLevel::SetText(const QString& anzeige) {
    infoText_ = anzeige;
    Layout();
}

// The text goes straight to the memo; no Layout is needed because the memo's size does not depend
// on its text.
void TiLevel::SetLimitText(const QString& text) { mLimit_->setPlainText(text); }

QString TiLevel::GetLimitText() const { return mLimit_->toPlainText(); }

void TiLevel::Layout() {
    const int m = mySpace_;
    int w = 0;
    for (int32_t id : {268, 269, 270}) w = std::max(w, ButtonWidthFor(pbAbbruch_, GetLangText(id), mySf_));
    const int clientWidth = 3 * w + 4 * m;
    const int areaWidth = clientWidth - 2 * m;
    TBitmap32& buffer = pbText_->Buffer();
    buffer.Font.name = QStringLiteral("VERDANA");
    buffer.Font.height = RoundI(-12 * mySf_);
    // Bold stays on for both the header and the info text, in measuring here and in drawing in
    // Paint.
    buffer.Font.bold = true;
    // The texts stop m plus 48 scaled pixels short of the right edge; Paint uses the same bound
    // with the box's width.
    const int textRight = areaWidth - m - RoundI(48 * mySf_);
    const QRect header = buffer.MeasureText(QRect(0, 0, std::max(1, textRight), 10000), headerText_, kWrapFlags);
    const QRect info =
        buffer.MeasureText(QRect(0, header.bottom() + 1 + m, std::max(1, textRight), 10000), infoText_, kWrapFlags);
    // The area is at least 48 scaled pixels high, even with short texts.
    const int areaHeight = std::max(info.bottom() + 1, RoundI(48 * mySf_));
    pbText_->setGeometry(m, m, areaWidth, areaHeight);
    const int buttonHeight = pbAbbruch_->height();
    const int memoHeight = RoundI(75 * mySf_);
    // Three spacings frame the memo at the top of the panel and the button row at its bottom.
    const int panelHeight = 3 * m + buttonHeight + memoHeight;
    panel_->setGeometry(0, m + areaHeight, clientWidth, panelHeight);
    mLimit_->setGeometry(m, m, areaWidth, memoHeight);
    const int buttonTop = panelHeight - m - buttonHeight;
    for (TPaintBox32* button : {pbAbbruch_, pbCal_, pbTrotzdem_}) button->resize(w, buttonHeight);
    pbAbbruch_->move(m, buttonTop);
    pbCal_->move(RoundI((clientWidth - w) * 0.5), buttonTop);
    pbTrotzdem_->move(clientWidth - m - w, buttonTop);
    setFixedSize(clientWidth, m + areaHeight + panelHeight);
    pbText_->Invalidate();
}

void TiLevel::Paint(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    buffer.Clear(clBack32);
    DrawInfoSymbol(box, kSymbolWarning, mySf_);
    buffer.Font.name = QStringLiteral("VERDANA");
    buffer.Font.height = RoundI(-12 * mySf_);
    // The box's width equals the areaWidth Layout gave it, so this bound repeats Layout's
    // textRight.
    const int textRight = box->width() - mySpace_ - RoundI(48 * mySf_);
    buffer.Font.bold = true;
    buffer.Font.color = clText;
    const QRect header = buffer.MeasureText(QRect(0, 0, std::max(1, textRight), 10000), headerText_, kWrapFlags);
    // The header is clipped to its measured height, and the info text is drawn one spacing below
    // it in the accent colour.
    buffer.DrawText(QRect(0, 0, std::max(1, textRight), header.height()), headerText_, kWrapFlags);
    buffer.Font.color = AccentText();
    buffer.DrawText(QRect(0, header.bottom() + 1 + mySpace_, std::max(1, textRight), 10000), infoText_, kWrapFlags);
}
