/*
 * A modal dialog edits a measurement's protocol header on two pages of fields and offers a third
 * page that previews a .vtm file's header and copies parts of it into those fields. SetData fills
 * the fields from a TDaten store and WriteTo writes them back; two of the three memos pass through
 * MemoLines, so each of their lines ends with a line break. Every edit and memo is limited to the
 * length the file keeps. Cancel, Escape and reject close with 2, while OK and Enter close with 1.
 * ApplyScale sets fonts and sizes again whenever the screen density changes.
 */
#include "reports/report_data_entry.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "reports/report_dialog_kit.h"
#include "reports/symbolic_path.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_limit.h"
#include "ui_kit/text_table.h"

namespace {

// Item indices of cbImportArt, whose items are added in this order from texts 663, 664 and 665.
constexpr int kImportPa = 0;
constexpr int kImportEvent = 1;
constexpr int kImportAll = 2;

// A memo's text as its lines, each ended by a line break. A text that ends
// with a line break has no further line after it, so that a text read back
// and written again keeps its length.
QString MemoLines(const QString& text) {
    // Example: "a\nb\n" splits into a, b and an empty last entry, which is dropped, giving
    // "a\r\nb\r\n"; "a\nb" gives the same. An empty text splits into one empty entry, which is
    // dropped, so the result is empty.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) lines.removeLast();
    QString out;
    for (const QString& line : lines) out += line + QStringLiteral("\r\n");
    return out;
}

QString MemoLines(const QPlainTextEdit* memo) { return MemoLines(memo->toPlainText()); }

// The characters a memo's lines take in the file. The line break after the
// last line does not count: a file's text is read back without it.
qsizetype StoredLinesLength(const QString& text) {
    // MemoLines ends every line with a break, and one kLineBreak is taken off for the last;
    // std::max keeps an empty text at 0 rather than negative.
    return std::max<qsizetype>(0, MemoLines(text).size() - kLineBreak.size());
}

// Required fields get a bold label, and ApplyScale keeps that boldness when it sets the new font.
QLabel* FieldLabel(int32_t id, bool required, QWidget* parent) {
    auto* label = new QLabel(GetLangText(id), parent);
    QFont font = label->font();
    font.setBold(required);
    label->setFont(font);
    return label;
}

}  // namespace

TMessProtokollEingabe::TMessProtokollEingabe(QWidget* owner, double dpi)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setModal(true);
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    setWindowTitle(GetLangText(668));
    PageControl1 = new QTabWidget(this);
    // The order of these tabs is what Reset, TakeImport and the Clear button's visibility compare
    // currentIndex against.
    PageControl1->addTab(BuildEventPage(), GetLangText(645));
    PageControl1->addTab(BuildPaPage(), GetLangText(653));
    PageControl1->addTab(BuildImportPage(), GetLangText(660));
    // The pages were reparented into the tab widget under this dialog, so findChildren finds the
    // edits of all three pages.
    for (QLineEdit* e : findChildren<QLineEdit*>()) {
        InstallEnterEscapeFilter(e);
        // Installed last, so it sees Enter before the edit's filter swallows it.
        e->installEventFilter(this);
    }
    // Each field is one text of the file: it takes no more than the file keeps.
    for (QLineEdit* e : findChildren<QLineEdit*>()) LimitTextLength(e, kStreamStringMaxUnits);
    // mVAOrt is limited by its raw text: GetVAOrtText returns its plain text without MemoLines.
    LimitTextLength(mVAOrt, kStreamStringMaxUnits);
    // These two memos are stored through MemoLines, so their limit counts the stored lines as
    // StoredLinesLength measures them, not the raw text.
    for (QPlainTextEdit* m : {mHinweise, mPAInfo}) LimitTextLength(m, kStreamStringMaxUnits, StoredLinesLength);

    auto* bar = new QWidget(this);
    pbCancel = new TPaintBox32(bar);
    pbCancel->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 403); };
    // Modal results: 2 for Cancel and 1 for OK; keyPressEvent, eventFilter and reject answer the
    // same codes.
    pbCancel->OnClick = [this](TPaintBox32*) { done(2); };
    pbClear = new TPaintBox32(bar);
    pbClear->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 1122); };
    // Reset clears only the page that is current.
    pbClear->OnClick = [this](TPaintBox32*) { Reset(); };
    pbOk = new TPaintBox32(bar);
    pbOk->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 427); };
    pbOk->OnClick = [this](TPaintBox32*) { done(1); };
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    for (TPaintBox32* button : {pbCancel, pbClear, pbOk}) WireButtonStates(button, true);
    barLayout->addWidget(pbCancel);
    barLayout->addStretch();
    barLayout->addWidget(pbClear);
    barLayout->addStretch();
    barLayout->addWidget(pbOk);
    auto* legend = FieldLabel(659, true, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(bar);
    layout->addWidget(legend);
    // Clear is hidden on the import page, where Reset has nothing to clear.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this](int page) { pbClear->setVisible(page != kImportPage); });
    // Tab chains within each page; the three memos are set below to pass focus on with Tab instead
    // of inserting a tab character.
    setTabOrder(edVAName, edVeranstalter);
    setTabOrder(edVeranstalter, mVAOrt);
    setTabOrder(edVAAnschrift, edVAPLZ);
    setTabOrder(edVAPLZ, edVAOrt);
    setTabOrder(edVAOrt, edVAZeit);
    setTabOrder(edVAZeit, mHinweise);
    setTabOrder(edMessFA, edUnterzeichnung);
    setTabOrder(edUnterzeichnung, edPATel);
    setTabOrder(edPATel, edPATeam);
    setTabOrder(edPATeam, mPAInfo);
    for (QPlainTextEdit* m2 : {mVAOrt, mHinweise, mPAInfo}) m2->setTabChangesFocus(true);
    // DialogScale gives a factor relative to 96 dpi, and ApplyScale turns it back into mySf; a
    // factor of 1.5 arrives as 144 dpi.
    ApplyScale(96.0 * DialogScale(dpi, owner, this));
    FollowScreenDensity(*this, [this](double newDpi) { ApplyScale(newDpi); });
}

// Qt does not scale fonts of pixels on its own: every text and length is
// set again from the new scale, and the layouts place the controls.
void TMessProtokollEingabe::ApplyScale(double dpi) {
    // Example: 144 dpi gives mySf 1.5, a font height of -18, margins of 24 and a form of 1140 by
    // 840.
    mySf = dpi / 96.0;
    const QFont font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), false, clText}.ToQFont();
    setFont(font);
    // A label given a font of its own (bold or not) would keep its old size.
    for (QLabel* label : findChildren<QLabel*>()) {
        QFont own = font;
        own.setBold(label->font().bold());
        label->setFont(own);
    }
    for (QLineEdit* e : findChildren<QLineEdit*>()) SetEditStyle(e, mySf);
    for (QPlainTextEdit* m : {mVAOrt, mHinweise, mPAInfo}) SetMemoStyle(m, mySf);
    SetComboStyle(mySf, cbImportArt);
    fs2->setFont(font);
    edVAPLZ->setMaximumWidth(RoundI(90 * mySf));
    pbFileName->setFixedHeight(RoundI(22 * mySf));
    for (TPaintBox32* button : {pbCancel, pbClear, pbOk, pbImport}) {
        // Fixed for the layouts, which ask the buttons for no size.
        button->setMinimumSize(0, 0);
        button->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        InitButton(button, mySf, true);
        button->setFixedSize(button->size());
    }
    const int m = RoundI(16 * mySf);
    layout()->setContentsMargins(m, m, m, m);
    // The form's least size from the new fonts, before the form takes its size.
    layout()->activate();
    resize(RoundI(760 * mySf), RoundI(560 * mySf));
    // These boxes paint with mySf, so they are redrawn at the new scale.
    for (TPaintBox32* box : {pbFileName, pProtDaten, pbCancel, pbClear, pbOk, pbImport}) box->Invalidate();
}

// Labels sit in column 0 and fields span columns 1 and 2; only the postal code and place share a
// row, with the postal code's width capped in ApplyScale.
QWidget* TMessProtokollEingabe::BuildEventPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    edVAName = new QLineEdit(page);
    edVeranstalter = new QLineEdit(page);
    mVAOrt = new QPlainTextEdit(page);
    edVAAnschrift = new QLineEdit(page);
    edVAPLZ = new QLineEdit(page);
    edVAOrt = new QLineEdit(page);
    edVAZeit = new QLineEdit(page);
    mHinweise = new QPlainTextEdit(page);
    grid->addWidget(FieldLabel(646, false, page), 0, 0);
    grid->addWidget(edVAName, 0, 1, 1, 2);
    grid->addWidget(FieldLabel(647, true, page), 1, 0);
    grid->addWidget(edVeranstalter, 1, 1, 1, 2);
    grid->addWidget(FieldLabel(648, true, page), 2, 0);
    grid->addWidget(mVAOrt, 2, 1, 1, 2);
    grid->addWidget(FieldLabel(649, true, page), 3, 0);
    grid->addWidget(edVAAnschrift, 3, 1, 1, 2);
    grid->addWidget(FieldLabel(650, true, page), 4, 0);
    grid->addWidget(edVAPLZ, 4, 1);
    grid->addWidget(edVAOrt, 4, 2);
    grid->addWidget(FieldLabel(651, false, page), 5, 0);
    grid->addWidget(edVAZeit, 5, 1, 1, 2);
    // The notes label and memo span all three columns, and row 7 takes the extra height.
    grid->addWidget(FieldLabel(652, false, page), 6, 0, 1, 3);
    grid->addWidget(mHinweise, 7, 0, 1, 3);
    grid->setRowStretch(7, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

// Four label-and-edit rows come from the table, followed by the info label and memo, which take
// the remaining height.
QWidget* TMessProtokollEingabe::BuildPaPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    edMessFA = new QLineEdit(page);
    edUnterzeichnung = new QLineEdit(page);
    edPATel = new QLineEdit(page);
    edPATeam = new QLineEdit(page);
    mPAInfo = new QPlainTextEdit(page);
    const struct {
        int32_t id;
        bool required;
        QLineEdit* edit;
    } rows[] = {{654, true, edMessFA}, {655, true, edUnterzeichnung}, {656, false, edPATel}, {657, false, edPATeam}};
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(FieldLabel(row.id, row.required, page), r, 0);
        grid->addWidget(row.edit, r++, 1);
    }
    grid->addWidget(FieldLabel(658, false, page), r++, 0, 1, 2);
    grid->addWidget(mPAInfo, r, 0, 1, 2);
    grid->setRowStretch(r, 1);
    return page;
}

QWidget* TMessProtokollEingabe::BuildImportPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    pbFileName = new TPaintBox32(page);
    // Draws the selected path through SymbolicPath on one line, shortened with a path ellipsis
    // when it is wider than the box.
    pbFileName->OnPaintBuffer = [this](TPaintBox32* box) {
        TBitmap32& b = box->Buffer();
        b.Clear(clBack32);
        b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), false, clText};
        b.DrawText(box->ClientRect(), SymbolicPath(selected_), kTextLeft | kTextVCenter | kTextSingleLine |
                                                                   kTextPathEllipsis);
    };
    // Folders and files without . and .. are shown, and only the name column stays visible.
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
    fs2 = new QTreeView(page);
    fs2->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) fs2->hideColumn(c);
    fs2->header()->hide();
    MainWindowServices* main = mainWindowServices();
    // Without main window services the tree starts at the home folder and no entry is made
    // current.
    const QString base = main != nullptr ? main->GetTreeBasePath() : QDir::homePath();
    fs2->setRootIndex(model_->setRootPath(base));
    if (main != nullptr) fs2->setCurrentIndex(model_->index(main->GetUserPath()));
    // Each change of the current tree entry rebuilds the preview for that path.
    connect(fs2->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) { PreviewFile(model_->filePath(index)); });
    cbImportArt = new QComboBox(page);
    for (const int32_t id : {663, 664, 665}) cbImportArt->addItem(GetLangText(id));
    pProtDaten = new TPaintBox32(page);
    pProtDaten->OnPaintBuffer = [this](TPaintBox32* box) {
        TBitmap32& b = box->Buffer();
        b.Clear(clBack32);
        // An empty preview text leaves the box blank, without its frame.
        if (display_text.isEmpty()) return;
        b.FrameRect(box->ClientRect(), 0xFF000000u);
        b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), false, clText};
        b.DrawText(box->ClientRect().adjusted(5, 5, -5, -5), display_text, kTextLeft | kTextWordBreak);
    };
    pbImport = new TPaintBox32(page);
    pbImport->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 661); };
    pbImport->OnClick = [this](TPaintBox32*) { ImportSelected(); };
    WireButtonStates(pbImport, true);
    // Hidden until PreviewFile sees a .vtm file.
    pbImport->hide();
    grid->addWidget(pbFileName, 0, 0, 1, 2);
    grid->addWidget(fs2, 1, 0, 4, 1);
    grid->addWidget(new QLabel(GetLangText(662), page), 1, 1);
    grid->addWidget(cbImportArt, 2, 1);
    grid->addWidget(pProtDaten, 3, 1);
    grid->addWidget(pbImport, 4, 1, Qt::AlignRight);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

// Looks up a line edit by its member name and gives nullptr for an unknown name; Memo does the
// same for the three memos.
QLineEdit* TMessProtokollEingabe::Edit(const char* name) const {
    const struct {
        const char* name;
        QLineEdit* edit;
    } edits[] = {{"edVAName", edVAName}, {"edVeranstalter", edVeranstalter}, {"edVAAnschrift", edVAAnschrift},
                 {"edVAPLZ", edVAPLZ},   {"edVAOrt", edVAOrt},               {"edVAZeit", edVAZeit},
                 {"edMessFA", edMessFA}, {"edUnterzeichnung", edUnterzeichnung}, {"edPATel", edPATel},
                 {"edPATeam", edPATeam}};
    for (const auto& e : edits)
        if (qstrcmp(e.name, name) == 0) return e.edit;
    return nullptr;
}

QPlainTextEdit* TMessProtokollEingabe::Memo(const char* name) const {
    const struct {
        const char* name;
        QPlainTextEdit* memo;
    } memos[] = {{"mVAOrt", mVAOrt}, {"mHinweise", mHinweise}, {"mPAInfo", mPAInfo}};
    for (const auto& m : memos)
        if (qstrcmp(m.name, name) == 0) return m.memo;
    return nullptr;
}

// Fills every field from the store; WriteTo writes the same fields back one for one.
void TMessProtokollEingabe::SetData(const TDaten& store) {
    SetLimitedText(edPATeam, store.GetPATeam());
    SetLimitedText(edMessFA, store.GetMessFirma());
    SetLimitedText(edPATel, store.GetPAKontakt());
    SetLimitedText(edUnterzeichnung, store.GetUnterzeichner());
    SetPaText(store.GetPAText());
    SetLimitedText(edVeranstalter, store.GetVeranstalter());
    SetLimitedText(edVAOrt, store.GetORT());
    SetLimitedText(edVAPLZ, store.GetPLZ());
    SetLimitedText(edVAAnschrift, store.GetAdresse());
    SetLimitedText(edVAName, store.GetVeranstaltung());
    SetLimitedText(edVAZeit, store.GetZeitraum());
    SetHinweisText(store.GetHinweisText());
    SetVAOrtText(store.GetLocationText());
}

void TMessProtokollEingabe::WriteTo(TDaten& store) const {
    store.SetVeranstalter(edVeranstalter->text());
    store.SetUnterzeichner(edUnterzeichnung->text());
    store.SetLocationText(GetVAOrtText());
    store.SetORT(edVAOrt->text());
    store.SetPLZ(edVAPLZ->text());
    store.SetAdresse(edVAAnschrift->text());
    store.SetPATeam(edPATeam->text());
    store.SetVeranstaltung(edVAName->text());
    store.SetZeitraum(edVAZeit->text());
    store.SetPAKontakt(edPATel->text());
    store.SetMessFirma(edMessFA->text());
    // The PA and notes memos are written as MemoLines with a line break after each line, while the
    // location memo is written as its plain text.
    store.SetPAText(GetPAText());
    store.SetHinweisText(GetHinweisText());
}

QString TMessProtokollEingabe::GetHinweisText() const { return MemoLines(mHinweise); }
void TMessProtokollEingabe::SetHinweisText(const QString& text) { SetMemoText(mHinweise, text); }
QString TMessProtokollEingabe::GetPAText() const { return MemoLines(mPAInfo); }
void TMessProtokollEingabe::SetPaText(const QString& text) { SetMemoText(mPAInfo, text); }
QString TMessProtokollEingabe::GetVAOrtText() const { return mVAOrt->toPlainText(); }
void TMessProtokollEingabe::SetVAOrtText(const QString& text) { SetMemoText(mVAOrt, text); }

bool TMessProtokollEingabe::ImportVisible() const { return !pbImport->isHidden(); }

// The suffix test ignores case, so a.VTM is previewed too; any other file shows text 667 and hides
// the import button.
void TMessProtokollEingabe::PreviewFile(const QString& path) {
    selected_ = path;
    pbFileName->Invalidate();
    if (QFileInfo(path).suffix().compare(QStringLiteral("vtm"), Qt::CaseInsensitive) != 0) {
        display_text = GetLangText(667);
        pbImport->hide();
        pProtDaten->Invalidate();
        return;
    }
    TDaten header;
    QString why;
    display_text = QFileInfo(path).fileName() + QLatin1Char('\n');
    // The preview reads the header with kLoadHeaderOnly; ImportSelected reads the file again with
    // kLoadHeaderForImport.
    if (header.LoadFromFile(path, kLoadHeaderOnly, &why) != kLoadDone) {
        // Only an enciphered file is called protected; a damaged one says why.
        display_text += FileIsEnciphered(path) ? GetLangText(1000) : why;
    } else {
        // The import kind is read when the preview is built and chooses which parts of the header
        // are listed.
        const int kind = cbImportArt->currentIndex();
        display_text += header.GetVeranstaltung() + QLatin1Char('\n') + GetLangText(666) +
                        DateTimeText(header.GetStartTime()) + QStringLiteral("\n\n");
        if (kind == kImportEvent || kind == kImportAll) {
            display_text += header.GetLocationText() + QLatin1Char('\n');
            if (!header.GetAdresse().isEmpty()) display_text += header.GetAdresse() + QLatin1Char('\n');
            display_text += header.GetPLZ() + QLatin1Char(' ') + header.GetORT() + QStringLiteral("\n\n");
        }
        if (kind == kImportPa || kind == kImportAll) display_text += header.GetPAText();
    }
    // Also shown when the header could not be read; ImportSelected then fails its own load and
    // changes nothing.
    pbImport->show();
    pProtDaten->Invalidate();
}

void TMessProtokollEingabe::ImportSelected() {
    // Guards against a hidden button and a path that is no longer a file; a failed load leaves the
    // fields untouched.
    if (pbImport->isHidden() || !QFileInfo(selected_).isFile()) return;
    TDaten source;
    if (source.LoadFromFile(selected_, kLoadHeaderForImport) != kLoadDone) return;
    TakeImport(source, cbImportArt->currentIndex());
}

void TMessProtokollEingabe::TakeImport(const TDaten& source, int kind) {
    // kImportAll copies both groups, and the event group also takes the notes memo; any other kind
    // copies nothing.
    if (kind == kImportPa || kind == kImportAll) {
        SetLimitedText(edPATeam, source.GetPATeam());
        SetLimitedText(edMessFA, source.GetMessFirma());
        SetLimitedText(edPATel, source.GetPAKontakt());
        SetLimitedText(edUnterzeichnung, source.GetUnterzeichner());
        SetPaText(source.GetPAText());
    }
    if (kind == kImportEvent || kind == kImportAll) {
        SetLimitedText(edVeranstalter, source.GetVeranstalter());
        SetLimitedText(edVAOrt, source.GetORT());
        SetLimitedText(edVAPLZ, source.GetPLZ());
        SetLimitedText(edVAAnschrift, source.GetAdresse());
        SetLimitedText(edVAName, source.GetVeranstaltung());
        SetLimitedText(edVAZeit, source.GetZeitraum());
        SetHinweisText(source.GetHinweisText());
        SetVAOrtText(source.GetLocationText());
    }
    // The PA page is shown after a PA import and the event page after any other kind.
    PageControl1->setCurrentIndex(kind == kImportPa ? kPaPage : kEventPage);
}

void TMessProtokollEingabe::Reset() {
    // On the import page neither branch matches, so nothing is cleared.
    if (PageControl1->currentIndex() == kPaPage) {
        for (QLineEdit* e : {edMessFA, edUnterzeichnung, edPATel, edPATeam}) e->clear();
        mPAInfo->clear();
    } else if (PageControl1->currentIndex() == kEventPage) {
        for (QLineEdit* e : {edVAName, edVeranstalter, edVAAnschrift, edVAPLZ, edVAOrt, edVAZeit}) e->clear();
        for (QPlainTextEdit* m : {mVAOrt, mHinweise}) m->clear();
    }
}

bool TMessProtokollEingabe::MemoHasFocus() const {
    return mVAOrt->hasFocus() || mHinweise->hasFocus() || mPAInfo->hasFocus();
}

void TMessProtokollEingabe::ConfirmByKey() {
    ButtonSetHot(pbOk);
    done(1);
}

// The edits swallow Enter, so the window takes it from them before they do.
bool TMessProtokollEingabe::eventFilter(QObject* watched, QEvent* event) {
    // Only the line edits are watched, as installed in the constructor; Enter there closes with 1,
    // and the event goes no further.
    if (event->type() == QEvent::KeyPress && IsEnterKey(*static_cast<QKeyEvent*>(event))) {
        ConfirmByKey();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Keys are taken on the press, not the release: a release also arrives
// after an Enter or Escape that a list popup or a modal prompt already took.
void TMessProtokollEingabe::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // With a memo focused, Enter is not taken as confirmation.
    if (IsEnterKey(*event) && !MemoHasFocus()) {
        ConfirmByKey();
        return;
    }
    if (key == Qt::Key_Escape) {
        ButtonSetHot(pbCancel);
        done(2);
        return;
    }
    QDialog::keyPressEvent(event);
}

// Escape and the close box end the dialog with 2, as Cancel does.
void TMessProtokollEingabe::reject() { done(2); }
