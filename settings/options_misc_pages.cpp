// Options pages "Verification" (when the calibration log's remark window
// opens and what pre-fills it) and "Options" (folders, overwrite question,
// shut-down block, print colours, correction checks and options).
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

#include "calibration/calibration_log.h"
#include "settings/options_dialog.h"
#include "settings/settings_prompts.h"
#include "settings/tick_rows.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// Item data for both combos, in the order of their captions. The stored value is this data, not
// the index. Index 3 (data 0) is the fallback, which matches the 0 that GetClModePre and
// GetClModePost return when nothing is selected.
constexpr int32_t kClModes[4] = {1, 2, 3, 0};
constexpr int kClModeFallbackIndex = 3;
// Item data in dB. The fallback index 1 holds -60, the same value GetMinKorrSpl returns when
// nothing is selected.
constexpr int32_t kMinKorr[4] = {-40, -60, -80, -100};
constexpr int kMinKorrFallbackIndex = 1;
// Parallel arrays indexed by print colour 0–3. The same index selects printColors_ and caption 438
// + i.
const char* const kColourSquares[4] = {"sLEQ", "sLEQK", "sPeak", "sGitter"};
const char* const kColourLabels[4] = {"lShapeLEQ", "lShapeLeqK", "lShapePeak", "lShapeGitter"};

}  // namespace

void TvtpOptionen::BuildCalLogPage() {
    QWidget* page = Page(tsCalLog);
    NewLabel(page, "labelCLShowPre", GetLangText(1025));
    NewLabel(page, "labelCLShowPost", GetLangText(1026));
    // Both combos get the same four items, so one value set applies to either.
    for (const char* name : {"cbCLShowPre", "cbClShowPost"}) {
        QComboBox* list = NewCombo(page, name);
        for (int i = 0; i < 4; ++i) list->addItem(GetLangText(1027 + i), kClModes[i]);
        list->setMaxVisibleItems(9);
    }
    TTickRows* fill = NewTicks(page, "pbClAutoFill", {"sclFill", "sclFillVa", "sclFillLoc", "sclFillUnter"});
    Tick("sclFill").SetLabel(1024);
    Tick("sclFillVa").SetLabel(646);
    Tick("sclFillLoc").SetLabel(648);
    Tick("sclFillUnter").SetLabel(655);
    // Only the master row (row 0) changes which sub-options can be chosen. Toggling a sub-option
    // needs no rule.
    fill->OnToggled = [this](int row) {
        if (row == 0) ClFillRule();
    };
    ClFillRule();
}

// Returns the bottom of the auto-fill ticks. That box is a fixed 132 px tall with a 24 px inset on
// each side, both unscaled by localSf, unlike the combos above it.
int TvtpOptionen::LayoutCalLogPage(int w) {
    const int labelH = Label("labelCLShowPre")->fontMetrics().height() + 2;
    const int comboH = Combo("cbCLShowPre")->sizeHint().height();
    int y = mySpace;
    for (const auto& [label, combo] : {std::pair{"labelCLShowPre", "cbCLShowPre"},
                                       std::pair{"labelCLShowPost", "cbClShowPost"}}) {
        Label(label)->setGeometry(mySpace, y, w - 2 * mySpace, labelH);
        Combo(combo)->setGeometry(mySpace, y + labelH + lToCb, w - 2 * mySpace, comboH);
        y += labelH + lToCb + comboH + mySpace;
    }
    TickBox("pbClAutoFill")->setGeometry(24, y, w - 48, 132);
    return y + 132;
}

// Greys the three fill options while the master tick is off. Their own ticks keep their state.
void TvtpOptionen::ClFillRule() {
    const bool on = Tick("sclFill").GetIsSelected();
    for (const char* name : {"sclFillVa", "sclFillLoc", "sclFillUnter"}) Tick(name).SetEnable(on);
    TickBox("pbClAutoFill")->Invalidate();
}

void TvtpOptionen::SetClModes(int32_t clmPre, int32_t clmPost) {
    // Both combos select by item data, with index 3 as the fallback, so both fall back to the mode
    // whose data is 0.
    SelectByData(Combo("cbCLShowPre"), clmPre, kClModeFallbackIndex);
    SelectByData(Combo("cbClShowPost"), clmPost, kClModeFallbackIndex);
}

int32_t TvtpOptionen::GetClModePre() const {
    QComboBox* c = Combo("cbCLShowPre");
    return c->currentIndex() < 0 ? 0 : c->currentData().toInt();
}
int32_t TvtpOptionen::GetClModePost() const {
    QComboBox* c = Combo("cbClShowPost");
    return c->currentIndex() < 0 ? 0 : c->currentData().toInt();
}

// Does nothing without a calibration log. The master tick is set and its rule applied before the
// sub-options, so their enabled state already matches when they are set.
void TvtpOptionen::SetClPreset(int32_t flags) {
    if (calLog.load() == nullptr) return;
    Tick("sclFill").SetSelected(TCalLog::IsUsePreset(flags));
    ClFillRule();
    Tick("sclFillVa").SetSelected(TCalLog::IsPresetVA(flags));
    Tick("sclFillLoc").SetSelected(TCalLog::IsPresetLocation(flags));
    Tick("sclFillUnter").SetSelected(TCalLog::IsPresetSigner(flags));
    TickBox("pbClAutoFill")->Invalidate();
}

// Tick is not const, hence the const_cast. The master sets 0x1000 and the sub-options set bits 1,
// 2 and 4. For example, everything ticked gives 0x1007. Sub-option bits are reported even while
// the master is off.
uint16_t TvtpOptionen::GetClPreset() const {
    auto* self = const_cast<TvtpOptionen*>(this);
    uint16_t flags = self->Tick("sclFill").GetIsSelected() ? 0x1000 : 0;
    if (self->Tick("sclFillVa").GetIsSelected()) flags |= 1;
    if (self->Tick("sclFillLoc").GetIsSelected()) flags |= 2;
    if (self->Tick("sclFillUnter").GetIsSelected()) flags |= 4;
    return flags;
}

// --- Options ---

void TvtpOptionen::BuildMiscPage() {
    QWidget* page = Page(tsSonstiges);
    NewTicks(page, "pbDarstellung", {"sUseMyDocs"});
    Tick("sUseMyDocs").SetLabel(923);
    NewTicks(page, "pbSymbolicFolder", {"sSymFolder"});
    Tick("sSymFolder").SetLabel(1234);
    NewTicks(page, "pbOWPrompt", {"sOWPrompt"});
    Tick("sOWPrompt").SetLabel(436);
    NewTicks(page, "pbBlockWin", {"sBlockWin"});
    Tick("sBlockWin").SetLabel(926);
    // Four colour squares and their captions, each opening the colour chooser for its index. A
    // square reacts only to the left button, a caption to any click.
    auto* colours = new QGroupBox(GetLangText(437), page);
    colours->setObjectName(QStringLiteral("gbSonstigesPrintColor"));
    for (int i = 0; i < 4; ++i) {
        auto* square = new TPaintBox32(colours);
        square->setObjectName(QString::fromLatin1(kColourSquares[i]));
        square->OnPaintBuffer = [this, i](TPaintBox32* box) { PaintColourSquare(box, i); };
        square->OnMouseDown = [this, i](TPaintBox32*, Qt::MouseButton button, int, int) {
            if (button == Qt::LeftButton) ChoosePrintColor(i);
        };
        auto* label = new TPaintBox32(colours);
        label->setObjectName(QString::fromLatin1(kColourLabels[i]));
        // The caption is painted rather than a QLabel, so it can be clicked like the square beside
        // it.
        label->OnPaintBuffer = [this, i](TPaintBox32* box) {
            TBitmap32& b = box->Buffer();
            b.Clear(clBack32);
            b.Font.height = RoundI(-12 * localSf);
            b.Font.color = clText;
            b.DrawText(box->ClientRect(), GetLangText(438 + i), kTextLeft | kTextVCenter | kTextSingleLine);
        };
        label->OnClick = [this, i](TPaintBox32*) { ChoosePrintColor(i); };
    }
    auto* checks = new QGroupBox(GetLangText(432), page);
    checks->setObjectName(QStringLiteral("gbKorrekturfaktoren"));
    NewTicks(checks, "pbCheckK", {"sCheckKStart", "sCheckKSetup"});
    Tick("sCheckKStart").SetLabel(433);
    Tick("sCheckKSetup").SetLabel(434);
    auto* korr = new QGroupBox(GetLangText(937), page);
    korr->setObjectName(QStringLiteral("gbEnableVgl"));
    NewLabel(korr, "lMinKorrSPL", GetLangText(1061));
    QComboBox* minKorr = NewCombo(korr, "cbMinKorrSpl");
    for (const int32_t level : kMinKorr) minKorr->addItem(QString::number(level) + QStringLiteral(" dB"), level);
    NewTicks(korr, "pbKorr", {"sKJitter", "sKCalc"});
    Tick("sKJitter").SetLabel(1064);
    Tick("sKCalc").SetLabel(1131);
}

int TvtpOptionen::LayoutMiscPage(int w) {
    QWidget* page = Page(tsSonstiges);
    const int rowH = RoundI(33 * localSf);
    // The left column takes half the width minus 2.5 spaces. The two lower ticks are one space
    // narrower still.
    const int leftW = RoundI(w / 2.0 - 2.5 * mySpace);
    int y = mySpace;
    for (const char* name : {"pbDarstellung", "pbSymbolicFolder", "pbOWPrompt", "pbBlockWin"}) {
        const int width = qstrcmp(name, "pbOWPrompt") == 0 || qstrcmp(name, "pbBlockWin") == 0 ? leftW - mySpace : leftW;
        TickBox(name)->setGeometry(2 * mySpace, y, width, rowH);
        y += rowH;
    }
    // With w = 600 and mySpace = 10, the right column starts at 305 and is 285 wide.
    const int rightX = (w + mySpace) / 2;
    const int rightW = w - mySpace - rightX;
    auto* checks = page->findChild<QGroupBox*>(QStringLiteral("gbKorrekturfaktoren"));
    const int twoRows = 2 * rowH;
    // The tick rows draw their own inset, so they take the group's width but a half space each side.
    const int tickX = mySpace / 2;
    const int tickW = rightW - mySpace;
    TickBox("pbCheckK")->setGeometry(tickX, gbTop, tickW, twoRows);
    // The group's height is derived from its tick rows, so the group is sized after them.
    checks->setGeometry(rightX, mySpace, rightW, gbTop + twoRows + mySpace);
    auto* korr = page->findChild<QGroupBox*>(QStringLiteral("gbEnableVgl"));
    QLabel* minLabel = Label("lMinKorrSPL");
    const int labelH = minLabel->fontMetrics().height() + 2;
    minLabel->setGeometry(mySpace, gbTop, rightW - 2 * mySpace, labelH);
    QComboBox* minKorr = Combo("cbMinKorrSpl");
    minKorr->setGeometry(mySpace, gbTop + labelH + lToCb, rightW - 2 * mySpace, minKorr->sizeHint().height());
    TickBox("pbKorr")->setGeometry(tickX, minKorr->geometry().bottom() + 1 + mySpace, tickW, twoRows);
    korr->setGeometry(rightX, checks->geometry().bottom() + 1 + mySpace, rightW,
                      TickBox("pbKorr")->geometry().bottom() + 1 + mySpace);
    auto* colours = page->findChild<QGroupBox*>(QStringLiteral("gbSonstigesPrintColor"));
    const int colourW = (w - mySpace) / 2 - mySpace;
    const int colourH = twoRows + gbTop + mySpace / 2;
    // The colour group is bottom-aligned with the lower of the right column's end and the left
    // column's rows plus the group's own height. So it never overlaps the left ticks.
    const int bottom = std::max(korr->geometry().bottom() + 1, y + mySpace + colourH);
    colours->setGeometry(mySpace, bottom - colourH, colourW, colourH);
    const int square = RoundI(22 * localSf);
    for (int i = 0; i < 4; ++i) {
        // A 2×2 grid: colour 0 top left, 1 bottom left, 2 top right, 3 bottom right.
        const int colX = mySpace + (i / 2) * (colourW / 2);
        const int rowY = gbTop + (i % 2) * rowH;
        Box(kColourSquares[i])->setGeometry(colX, rowY + (rowH - square) / 2, square, square);
        Box(kColourLabels[i])->setGeometry(colX + square + 6, rowY, colourW / 2 - square - 6 - mySpace, rowH);
    }
    return bottom;
}

void TvtpOptionen::PaintColourSquare(TPaintBox32* box, int32_t which) {
    TBitmap32& b = box->Buffer();
    b.Clear(Color32(printColors_[which]));
    b.FrameRect(box->ClientRect(), clText32);
}

void TvtpOptionen::SetPrintColor(int32_t which, TColor color) {
    // Indices outside 0–3 are ignored, and GetPrintColor returns 0 for them.
    if (which < 0 || which > 3) return;
    printColors_[which] = color;
    Box(kColourSquares[which])->Invalidate();
}

TColor TvtpOptionen::GetPrintColor(int32_t which) const {
    return which >= 0 && which <= 3 ? printColors_[which] : 0;
}

void TvtpOptionen::ChoosePrintColor(int32_t which) {
    if (which < 0 || which > 3) return;
    // Changes the colour only when one was chosen. Cancelling leaves it unchanged.
    if (const std::optional<TColor> chosen = settingsPrompts().colour(this, printColors_[which]))
        SetPrintColor(which, *chosen);
}

// Generates a setter that ticks and repaints the row box, and a const getter that reads the tick
// through a const_cast.
#define VELTARO_TICK_ACCESSORS(Setter, Getter, tick, box)                                       \
    void TvtpOptionen::Setter(bool on) {                                                        \
        Tick(tick).SetSelected(on);                                                             \
        TickBox(box)->Invalidate();                                                             \
    }                                                                                           \
    bool TvtpOptionen::Getter() const { return const_cast<TvtpOptionen*>(this)->Tick(tick).GetIsSelected(); }

VELTARO_TICK_ACCESSORS(SetUseMyDocs, GetUseMyDocs, "sUseMyDocs", "pbDarstellung")
VELTARO_TICK_ACCESSORS(SetSymFolder, GetSymFolder, "sSymFolder", "pbSymbolicFolder")
VELTARO_TICK_ACCESSORS(SetOWPrompt, GetOWPrompt, "sOWPrompt", "pbOWPrompt")
VELTARO_TICK_ACCESSORS(SetBlockWin, GetBlockWin, "sBlockWin", "pbBlockWin")
VELTARO_TICK_ACCESSORS(SetCheckKStart, GetCheckKStart, "sCheckKStart", "pbCheckK")
VELTARO_TICK_ACCESSORS(SetCheckKSetup, GetCheckKSetup, "sCheckKSetup", "pbCheckK")
VELTARO_TICK_ACCESSORS(SetMusikKorr, GetMusikKorr, "sKJitter", "pbKorr")
VELTARO_TICK_ACCESSORS(SetAllowCalc, GetAllowCalc, "sKCalc", "pbKorr")
#undef VELTARO_TICK_ACCESSORS

void TvtpOptionen::SetMinKorrSpl(int32_t level) { SelectByData(Combo("cbMinKorrSpl"), level, kMinKorrFallbackIndex); }
// Returns -60 when nothing is selected, the same level as the fallback item.
int32_t TvtpOptionen::GetMinKorrSpl() const {
    QComboBox* c = Combo("cbMinKorrSpl");
    return c->currentIndex() < 0 ? -60 : c->currentData().toInt();
}
