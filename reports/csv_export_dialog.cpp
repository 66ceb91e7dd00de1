/*
 * Builds and lays out the CSV export settings dialog. Its parts are a separator combo and a
 * decimal combo whose items carry character codes, a header-row tick, three column rows painted in
 * one box, a file chooser, and Cancel and Export buttons that close with 2 and 1. Every change to
 * the file or the column ticks goes through UpdateExportButton, which shows Export only when a
 * file and at least one column are chosen. ArrangeControls recomputes all geometry from localSf
 * whenever the screen density changes.
 */
#include "reports/csv_export_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "platform/user_dialogs.h"
#include "reports/report_dialog_kit.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_table.h"

namespace {

// Character codes kept as the combos' item data; getSep and getDezi turn them back into
// characters.
constexpr int kComma = 44;
constexpr int kDot = 46;

// A label that opens the save prompt when clicked.
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClick) onClick();
    }
};

}  // namespace

TcsvExportDialog::TcsvExportDialog(QWidget* owner, double dpi)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setModal(true);
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    setWindowTitle(GetLangText(685));
    Label1 = new QLabel(GetLangText(686), this);
    cbTrenn = new QComboBox(this);
    // Each item shows a text and carries its separator's character code; the first item, comma, is
    // the starting choice.
    for (const auto& [id, code] : {std::pair{693, kComma}, std::pair{695, 59}, std::pair{696, 9}, std::pair{697, 32}}) {
        cbTrenn->addItem(GetLangText(id), code);
    }
    Label2 = new QLabel(GetLangText(688), this);
    cbDezi = new QComboBox(this);
    cbDezi->addItem(GetLangText(692), kDot);
    cbDezi->addItem(GetLangText(693), kComma);
    cbTrenn->setCurrentIndex(0);
    // The signal is connected only after the initial selection; the constructor's own
    // SeparatorChanged call applies the comma rule to it.
    connect(cbTrenn, &QComboBox::currentIndexChanged, this, [this] { SeparatorChanged(); });
    pbUseLabels = new TPaintBox32(this);
    pbUseLabels->OnPaintBuffer = [this](TPaintBox32* box) { sUseLabel.PaintMO(box, localSf); };
    WireSelectBoxHover(pbUseLabels);
    pbUseLabels->OnClick = [this](TPaintBox32*) { ClickHeaderTick(); };
    GroupBox1 = new QGroupBox(GetLangText(690), this);
    pbExport = new TPaintBox32(GroupBox1);
    pbExport->OnPaintBuffer = [this](TPaintBox32* box) { PaintColumns(box); };
    pbExport->OnMouseUp = [this](TPaintBox32* box, Qt::MouseButton button, int x, int y) {
        // Only a release inside the box counts, so a press that is dragged out and released
        // elsewhere ticks nothing.
        if (button == Qt::LeftButton && box->rect().contains(x, y)) ClickColumnRow(RowAt(y));
    };
    pbExport->OnMouseMove = [this](TPaintBox32* box, int, int y) {
        // The hovered row is kept in Tag as 1 to 3, or 0 for none, the numbering PaintColumns
        // compares with i + 1. With a height of 75, y = 10 gives ceil(0.4) = 1 and y = 30 gives 2;
        // the box repaints only when the row changes.
        const intptr_t tag = box->height() > 0 ? static_cast<intptr_t>(std::ceil(y * 3.0 / box->height())) : 0;
        if (tag != box->Tag) {
            box->Tag = tag;
            box->Invalidate();
        }
    };
    pbExport->OnMouseLeave = [](TPaintBox32* box) {
        box->Tag = 0;
        box->Invalidate();
    };
    GroupBox2 = new QGroupBox(GetLangText(691), this);
    SpeedButton1 = new QToolButton(GroupBox2);
    SpeedButton1->setText(QStringLiteral("…"));
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { ChooseFile(); });
    auto* fileLabel = new TClickLabel(GetLangText(694), GroupBox2);
    fileLabel->onClick = [this] { ChooseFile(); };
    Label3 = fileLabel;
    pbCancel = new TPaintBox32(this);
    pbCancel->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 403); };
    // Cancel closes with 2, the same result reject gives Escape and the close box, and Export
    // closes with 1; ShowModal returns this value.
    pbCancel->OnClick = [this](TPaintBox32*) { done(2); };
    pbOk = new TPaintBox32(this);
    pbOk->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 687); };
    pbOk->OnClick = [this](TPaintBox32*) { done(1); };
    for (TPaintBox32* button : {pbCancel, pbOk}) WireButtonStates(button, true);
    sUseLabel.SetLabel(689);
    sUseLabel.SetSelected(false);
    localSf = DialogScale(dpi, owner, this);
    ArrangeControls();
    FollowScreenDensity(*this, [this](double newDpi) { ApplyScale(newDpi); });
    // Applies the comma rule to the initial separator and hides Export until a file and a column
    // are chosen.
    SeparatorChanged();
    UpdateExportButton();
}

void TcsvExportDialog::ApplyScale(double dpi) {
    // 96 dpi is scale 1, and 144 dpi gives 1.5.
    localSf = dpi / 96.0;
    ArrangeControls();
}

void TcsvExportDialog::PresetColumns(bool leq, bool leqK, bool peak, const QString& leqLabel,
                                     const QString& leqKLabel, const QString& peakLabel) {
    // Ticks and labels the three column rows in the order Leq, short-term Leq, peak. Export is
    // then rechecked, since the ticks may now all be off.
    const bool on[3] = {leq, leqK, peak};
    const QString labels[3] = {leqLabel, leqKLabel, peakLabel};
    for (int i = 0; i < 3; ++i) {
        columns_[i].SetSelected(on[i]);
        columns_[i].SetLabel(labels[i]);
    }
    UpdateExportButton();
    pbExport->Invalidate();
}

QChar TcsvExportDialog::getSep() const { return QChar(cbTrenn->currentData().toInt()); }

QChar TcsvExportDialog::getDezi() const { return QChar(cbDezi->currentData().toInt()); }

void TcsvExportDialog::SeparatorChanged() {
    // A comma separator would clash with a comma decimal, so the decimal combo is locked to dot.
    // Any other separator frees it again without changing its choice.
    const bool comma = cbTrenn->currentData().toInt() == kComma;
    cbDezi->setEnabled(!comma);
    if (comma) cbDezi->setCurrentIndex(cbDezi->findData(kDot));
}

void TcsvExportDialog::ProposeFileBeside(const QString& measurementFile) {
    if (measurementFile.isEmpty()) return;
    const QFileInfo measurement(measurementFile);
    // Keeps the same folder and base name with .csv: /data/run1.tar.gz gives /data/run1.tar.csv,
    // because completeBaseName drops only the last suffix. An empty name keeps any earlier
    // proposal.
    proposed_ = measurement.absoluteDir().filePath(measurement.completeBaseName() + QStringLiteral(".csv"));
}

void TcsvExportDialog::ChooseFile() {
    platform::SaveFileRequest request;
    request.title = QStringLiteral("Dateiname auswählen");
    request.filter = QStringLiteral("CSV Datei |*.csv|Textdatei|*.txt|Alle Dateien|*.*");
    request.defaultExtension = QStringLiteral("csv");
    // A file already chosen wins over the proposal; when both are empty, the prompt opens without
    // a start folder or a name.
    const QFileInfo offered(datei.isEmpty() ? proposed_ : datei);
    if (!offered.filePath().isEmpty()) {
        request.startFolder = offered.absolutePath();
        request.fileName = offered.fileName();
    }
    request.owner = this;
    const platform::SaveFileAnswer answer = platform::userDialogs()->AskSaveFile(request);
    // A cancelled prompt keeps the previous file. The label shows only the file name, and the
    // tooltip shows the full path.
    if (answer.ok()) {
        datei = answer.path;
        Label3->setText(QFileInfo(datei).fileName());
        Label3->setToolTip(datei);
    }
    UpdateExportButton();
}

QString TcsvExportDialog::FileLabel() const { return Label3->text(); }

void TcsvExportDialog::ClickColumnRow(int row) {
    // Rows outside 0..2 are ignored, such as the -1 that RowAt gives for a box with no height.
    if (row < 0 || row > 2) return;
    columns_[row].DoClick();
    UpdateExportButton();
    pbExport->Invalidate();
}

void TcsvExportDialog::ClickHeaderTick() {
    sUseLabel.DoClick();
    pbUseLabels->Invalidate();
}

bool TcsvExportDialog::ExportVisible() const { return !pbOk->isHidden(); }

void TcsvExportDialog::UpdateExportButton() {
    const bool anyColumn = GetELeq() || GetELeqK() || GetEPeak();
    // Needs more than three characters of path and at least one ticked column. The button is
    // hidden rather than disabled, which is why ExportVisible reads isHidden.
    pbOk->setVisible(datei.size() > 3 && anyColumn);
}

int TcsvExportDialog::RowAt(int y) const {
    if (pbExport->height() <= 0) return -1;
    // floor maps y onto the box's thirds 0..2; with a height of 75, y = 30 gives row 1.
    return static_cast<int>(std::floor(y * 3.0 / pbExport->height()));
}

void TcsvExportDialog::PaintColumns(TPaintBox32* box) {
    box->Buffer().Clear(clBack32);
    // Each row is a rounded third of the height.
    const int rowH = RoundI(box->height() / 3.0);
    for (int i = 0; i < 3; ++i) {
        columns_[i].Paint(box, QRect(0, i * rowH, box->width(), rowH), box->Tag == i + 1, localSf, false,
                          columns_[i].myLabel);
    }
}

// Stacks the controls top to bottom in a client area 420 units wide, scaled by localSf. At scale
// 1.5, m = 24, clientW = 630 and the combos are 270 wide, which leaves the labels 630 - 72 - 270 =
// 288. Each row starts half a margin below the previous row's bottom, and the window is fixed to
// the buttons' bottom plus a margin.
void TcsvExportDialog::ArrangeControls() {
    const double s = localSf;
    const int m = RoundI(16 * s);
    const int clientW = RoundI(420 * s);
    const QFont font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * s), false, clText}.ToQFont();
    setFont(font);
    for (QComboBox* combo : {cbTrenn, cbDezi}) SetComboStyle(s, combo);
    const int comboW = RoundI(180 * s);
    const int rowH = cbTrenn->sizeHint().height();
    Label1->setGeometry(m, m, clientW - 3 * m - comboW, rowH);
    cbTrenn->setGeometry(clientW - m - comboW, m, comboW, rowH);
    Label2->setGeometry(m, cbTrenn->geometry().bottom() + 1 + m / 2, clientW - 3 * m - comboW, rowH);
    cbDezi->setGeometry(clientW - m - comboW, Label2->y(), comboW, rowH);
    pbUseLabels->setGeometry(m, cbDezi->geometry().bottom() + 1 + m / 2, clientW - 2 * m, RoundI(25 * s));
    const int captionTop = RoundI(20 * s);
    // The column group holds the 75-unit paint box under a 20-unit caption strip, with a 4-unit
    // border below.
    GroupBox1->setGeometry(m, pbUseLabels->geometry().bottom() + 1 + m / 2, clientW - 2 * m,
                           captionTop + RoundI(75 * s) + RoundI(4 * s));
    pbExport->setGeometry(RoundI(10 * s), captionTop, GroupBox1->width() - RoundI(20 * s),
                          GroupBox1->height() - captionTop - RoundI(4 * s));
    GroupBox2->setGeometry(m, GroupBox1->geometry().bottom() + 1 + m / 2, clientW - 2 * m,
                           captionTop + RoundI(34 * s));
    // The style's own padding around "…" can need more than the square's side.
    const int glyph = std::max(RoundI(26 * s), SpeedButton1->sizeHint().width());
    SpeedButton1->setGeometry(RoundI(10 * s), captionTop, glyph, glyph);
    Label3->setGeometry(SpeedButton1->geometry().right() + 1 + RoundI(8 * s), captionTop,
                        GroupBox2->width() - glyph - RoundI(28 * s), glyph);
    // InitButton sizes the buttons, so Export can be right-aligned only after it.
    for (TPaintBox32* button : {pbCancel, pbOk}) InitButton(button, s, true);
    const int buttonTop = GroupBox2->geometry().bottom() + 1 + m;
    pbCancel->move(m, buttonTop);
    pbOk->move(clientW - m - pbOk->width(), buttonTop);
    setFixedSize(clientW, buttonTop + pbOk->height() + m);
    for (TPaintBox32* box : {pbUseLabels, pbExport, pbCancel, pbOk}) box->Invalidate();
}
