/*
 * Shows the correction wizard as a fixed-size modal dialog whose pages, step list and three
 * buttons are drawn from the state of a TaKorr core it owns. Clicks, key presses, timer ticks and
 * posted window messages are mostly passed through Act, which runs one core call and then Sync.
 * Sync moves the core's page, controls, timers and result into the widgets and ends the dialog
 * once the core has a result. Pages are paint boxes in a stacked widget, and their painters record
 * hit rectangles that the mouse handlers read back. ApplyDpi sizes everything from the logical DPI
 * and runs again whenever the screen density changes.
 */
#include "calibration/correction_wizard_window.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeView>

#include <algorithm>
#include <cmath>

#include "calibration/location_store.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/fonts.h"
#include "ui_kit/info_symbols.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/select_box.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/services/report_naming_services.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_limit.h"
#include "ui_kit/text_table.h"

namespace {

constexpr uint32_t kSingleLine = kTextLeft | kTextSingleLine;
constexpr int32_t kCodeFilePanel = 321;
constexpr int32_t kOwnPinkNoiseText = 1680;
// Targets of the five level buttons in dB; the spin's context menu offers -60 in addition to
// these.
constexpr std::array<int32_t, 5> kLevelTargets{-50, -40, -30, -20, -10};
// Text ids of the step list, indexed by step entry. ApplyDpi sizes the step column to the widest
// of these texts.
constexpr std::array<int32_t, 17> kStepTexts{635, 641, 880, 636, 1047, 1048, 637, 1050, 638,
                                             1049, 630, 640, 641, 1048, 643, 644, 642};

size_t PageIndex(KorrPage page) { return static_cast<size_t>(page); }

// Gives the widget an opaque background in the given colour with text in clText. Without
// autoFillBackground the window colour would not be painted.
void Fill(QWidget* widget, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColorOf(color));
    palette.setColor(QPalette::WindowText, QColorOf(clText));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Any tone other than Red and Green maps to yellow.
TColor32 ToneColor(TaKorr::CorrTone tone) {
    switch (tone) {
    case TaKorr::CorrTone::Red: return clRed32;
    case TaKorr::CorrTone::Green: return clGreen32;
    default: return clYellow32;
    }
}

// One decimal, three significant digits, as the monitors and the result show a value.
QString DbText(double value) { return FixedSignificant(value, 3, 1) + QStringLiteral(" dB"); }

}  // namespace

// The order of steps matters. BuildPages creates the model, tree and buttons that WireButtons and
// the root path use. ApplyDpi runs last, once every widget it places exists.
TKorrWizard::TKorrWizard(KorrEnvironment env, const QString& treeRoot, QWidget* owner)
    : TModalDialog(owner), core_(std::make_unique<TaKorr>(std::move(env))) {
    setObjectName(QStringLiteral("aKorr"));
    setWindowTitle(GetLangText(790));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFont(SpecifiedFont(QStringLiteral("VERDANA")));
    Fill(this, clBack);
    BuildPages();
    WireButtons();
    model_->setRootPath(treeRoot);
    tree_->setRootIndex(model_->index(treeRoot));
    // Registers a platform window whose messages reach OnMessage. The destructor releases the
    // handle, and the tree's selection handler posts to it.
    handle_ = platform::RegisterWindow([this](uint32_t msg, uintptr_t code, intptr_t argument) {
        OnMessage(msg, code, argument);
    });
    messTimer_.setObjectName(QStringLiteral("messTimer"));
    // Ticks go through Act, so each is followed by Sync and is dropped once the dialog is closing.
    connect(&messTimer_, &QTimer::timeout, this, [this] { Act([this] { core_->MessTick(); }); });
    connect(&levelTimer_, &QTimer::timeout, this, [this] { Act([this] { core_->LevelTick(); }); });
    // The error timer fires once per start. SyncTimers starts it again after a tick as long as the
    // core keeps it on.
    errorTimer_.setSingleShot(true);
    connect(&errorTimer_, &QTimer::timeout, this, [this] { Act([this] { core_->ErrorTick(); }); });
    ApplyDpi(LogicalDpiOf(this));
    FollowScreenDensity(*this, [this](double dpi) { ApplyDpi(dpi); });
}

TKorrWizard::~TKorrWizard() { platform::UnregisterWindow(handle_); }

// Creates the page's paint box inside its page widget and keeps it in pageBoxes_. Pages without a
// box stay null there, which ApplyDpi and Sync check for.
TPaintBox32* TKorrWizard::NewPageBox(KorrPage page) {
    auto* box = new TPaintBox32(pageWidgets_[PageIndex(page)]);
    pageBoxes_[PageIndex(page)] = box;
    return box;
}

void TKorrWizard::BuildPages() {
    pages_ = new QStackedWidget(this);
    for (size_t i = 0; i < pageWidgets_.size(); ++i) {
        pageWidgets_[i] = new QWidget(pages_);
        Fill(pageWidgets_[i], clBack);
        pages_->addWidget(pageWidgets_[i]);
    }
    // One object name per page widget, in the stack's order, which is KorrPage's order.
    const char* names[] = {"tsART", "tsVglConfig", "tsDualMicCal", "tsEdit", "tsImmi", "tsMessMess",
                           "tsRECH", "tsLoad", "tsError", "tsEnde", "tsLocList"};
    for (size_t i = 0; i < pageWidgets_.size(); ++i) pageWidgets_[i]->setObjectName(QString::fromLatin1(names[i]));

    NewPageBox(KorrPage::tsART)->OnPaintBuffer = [this](TPaintBox32* b) { PaintMethods(b); };
    pageBoxes_[PageIndex(KorrPage::tsART)]->OnClick = nullptr;
    // A method is chosen on release of the left button. The hit index maps through methodOrder_,
    // which holds the offered methods in the order they were painted.
    pageBoxes_[PageIndex(KorrPage::tsART)]->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) {
        const int i = HitIndex(methodHits_, x, y);
        if (b == Qt::LeftButton && i >= 0) Act([this, i] { core_->ChooseMethod(methodOrder_[static_cast<size_t>(i)]); });
    };
    NewPageBox(KorrPage::tsVglConfig)->OnPaintBuffer = [this](TPaintBox32* b) { PaintDurations(b); };
    pageBoxes_[PageIndex(KorrPage::tsVglConfig)]->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) {
        if (b != Qt::LeftButton) return;
        // The IP box and the duration rows are tested independently; each hit makes its own core
        // call.
        if (ipHit_.contains(x, y)) Act([this] { core_->ToggleUseIp(); });
        const int i = HitIndex(durationHits_, x, y);
        if (i >= 0) Act([this, i] { core_->ChooseDurationBox(i); });
    };
    NewPageBox(KorrPage::tsDualMicCal)->OnPaintBuffer = [this](TPaintBox32* b) { PaintDualInfo(b); };

    QWidget* edit = pageWidgets_[PageIndex(KorrPage::tsEdit)];
    for (QLabel*& label : editLabels_) label = new QLabel(edit);
    editMemo_ = new QPlainTextEdit(edit);
    editMemo_->setObjectName(QStringLiteral("editMemo"));
    // The location store and the measurement file keep as many characters.
    static_assert(kLocTextMax == kStreamStringMaxUnits);
    LimitTextLength(editMemo_);
    connect(editMemo_, &QPlainTextEdit::textChanged, this, [this] {
        // Only a text that differs from the core's is passed on, so a change that leaves the text
        // as the core holds it runs no Act and no Sync.
        if (editMemo_->toPlainText() != core_->MemoText()) Act([this] { core_->SetMemoText(editMemo_->toPlainText()); });
    });
    pbEditHint_ = new TPaintBox32(edit);
    pbEditHint_->OnPaintBuffer = [this](TPaintBox32* b) {
        // The hint takes the box's font, which scales with the page.
        b->Buffer().Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale_), false, clText};
        DrawHintLine(b, scale_);
    };

    NewPageBox(KorrPage::tsImmi)->OnPaintBuffer = [this](TPaintBox32* b) { PaintImmi(b); };
    QWidget* immi = pageWidgets_[PageIndex(KorrPage::tsImmi)];
    spin_ = new QSpinBox(immi);
    spin_->setObjectName(QStringLiteral("seOutVol"));
    spin_->setRange(kSpinMin, kSpinMax);
    spin_->setSuffix(QStringLiteral(" dB"));
    spin_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The number is the spin's own line edit, which would take a double
    // click to select its digits: it is watched as the arrows are.
    spin_->installEventFilter(this);
    if (auto* number = spin_->findChild<QLineEdit*>()) number->installEventFilter(this);
    connect(spin_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int v) {
        // Only a value that differs from the core's is sent. SyncImmiControls sets the value with
        // signals blocked.
        if (v != core_->SpinValue()) Act([this, v] { core_->SetSpin(v); });
    });
    // The disabled first entry serves as a heading. The menu runs modally at the click point, and
    // a chosen level goes to LevelMenuChoice.
    connect(spin_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        QAction* header = menu.addAction(GetLangText(932));
        header->setEnabled(false);
        for (int32_t level : {-60, -50, -40, -30, -20, -10}) {
            QAction* item = menu.addAction(QStringLiteral("%1 dB").arg(level));
            connect(item, &QAction::triggered, this, [this, level] { Act([this, level] { core_->LevelMenuChoice(level); }); });
        }
        menu.exec(spin_->mapToGlobal(at));
    });
    for (size_t i = 0; i < levelButtons_.size(); ++i) {
        auto* button = new TPaintBox32(immi);
        const QString caption = QStringLiteral("%1 dB").arg(kLevelTargets[i]);
        InitButton(button, scale_, false);
        WireButtonStates(button, true);
        button->OnPaintBuffer = [caption](TPaintBox32* b) { PaintButton(b, caption, true, false); };
        const int32_t target = kLevelTargets[i];
        // Named after the target without its sign, for example pbLevel50 for -50 dB.
        button->setObjectName(QStringLiteral("pbLevel%1").arg(-target));
        button->OnClick = [this, target](TPaintBox32*) { Act([this, target] { core_->LevelButton(target); }); };
        levelButtons_[i] = button;
    }
    pinkBox_ = std::make_unique<TSelBox>();
    pbPink_ = new TPaintBox32(immi);
    pbPink_->setObjectName(QStringLiteral("pbUsePink"));
    pbPink_->OnPaintBuffer = [this](TPaintBox32* b) {
        TBitmap32& buffer = b->Buffer();
        buffer.Clear(clBack32);
        buffer.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale_), false, clText};
        const TaKorr::ImmiView& v = core_->Immi();
        // While pink noise is not enabled, the box shows the core's line of text instead of a
        // check box.
        if (!v.pinkEnabled) {
            DrawFixed(b, b->ClientRect(), core_->PinkBoxLine(), kSingleLine | kTextVCenter);
            return;
        }
        pinkBox_->SetStatus(v.pinkChecked, true);
        const QString label = GetLangText(kOwnPinkNoiseText);
        pinkBox_->Paint(b, b->ClientRect(), false, scale_, true, label);
        fixedTexts_.Note(b, b->ClientRect(), label, QSize(pinkBox_->GetWidth(b, label, scale_), b->Buffer().TextHeight(label)));
    };
    pbPink_->OnClick = [this](TPaintBox32*) { Act([this] { core_->TogglePink(); }); };

    NewPageBox(KorrPage::tsMessMess)->OnPaintBuffer = [this](TPaintBox32* b) { PaintMess(b); };

    QWidget* rech = pageWidgets_[PageIndex(KorrPage::tsRECH)];
    rechHeader_ = new QLabel(GetLangText(623), rech);
    calcMemo_ = new QPlainTextEdit(rech);
    calcMemo_->setObjectName(QStringLiteral("mKorrCalc"));
    LimitTextLength(calcMemo_);
    // The calculation memo hands its text to the core directly, not through Act, so typing there
    // runs no Sync. Sync writes the core's text back with signals blocked.
    connect(calcMemo_, &QPlainTextEdit::textChanged, this, [this] { core_->SetCalcMemo(calcMemo_->toPlainText()); });
    const int32_t labels[3] = {625, 624, 922};
    for (int32_t i = 0; i < 3; ++i) {
        directLabels_[static_cast<size_t>(i)] = new QLabel(GetLangText(labels[i]), rech);
        auto* field = new QLineEdit(rech);
        field->setObjectName(QStringList{QStringLiteral("Edit1"), QStringLiteral("Edit2"), QStringLiteral("edRFlat")}[i]);
        field->setContextMenuPolicy(Qt::NoContextMenu);
        InstallEnterEscapeFilter(field);
        // Each field is also watched by this dialog's eventFilter, which handles its Enter key.
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this, i](const QString& text) {
            Act([this, i, text] { core_->SetDirectField(i, text); });
        });
        directFields_[static_cast<size_t>(i)] = field;
    }
    decimalHint_ = new QLabel(rech);
    finishHint_ = new QLabel(GetLangText(626), rech);

    QWidget* load = pageWidgets_[PageIndex(KorrPage::tsLoad)];
    pbPath_ = new TPaintBox32(load);
    pbPath_->OnPaintBuffer = [this](TPaintBox32* b) { PaintPath(b); };
    model_ = new QFileSystemModel(this);
    // Lists files and folders, hidden ones included, without the . and .. entries.
    model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::AllDirs);
    tree_ = new QTreeView(load);
    tree_->setObjectName(QStringLiteral("fs2"));
    tree_->setModel(model_);
    // Only the name column stays visible.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        // The selection change is posted instead of handled here. OnMessage then reads the tree's
        // current index and hands its path to the core.
        platform::PostMessage(handle_, WM_MAIN_NOTIFY, kCodeFilePanel, 0);
    });
    NewPageBox(KorrPage::tsLoad)->OnPaintBuffer = [this](TPaintBox32* b) { PaintPanel(b); };

    NewPageBox(KorrPage::tsError)->OnPaintBuffer = [this](TPaintBox32* b) { PaintWarning(b); };
    NewPageBox(KorrPage::tsEnde)->OnPaintBuffer = [this](TPaintBox32* b) { PaintResult(b); };
    TPaintBox32* list = NewPageBox(KorrPage::tsLocList);
    list->OnPaintBuffer = [this](TPaintBox32* b) { PaintLocList(b); };
    // Mouse tracking lets LocListMouseMove follow the pointer with no button held, so the block
    // under it is highlighted.
    list->setMouseTracking(true);
    list->OnMouseMove = [this](TPaintBox32*, int x, int y) { LocListMouseMove(x, y); };
    list->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton b, int x, int y) {
        // The release updates the hover selection first, so a click with no move before it still
        // hits the block under the pointer.
        LocListMouseMove(x, y);
        if (b == Qt::LeftButton && locListSel_ >= 0) {
            const int32_t entry = locListSel_;
            // entry is the location id of the clicked block, taken from locBlocks_.
            Act([this, entry] { core_->AskDeleteLocation(entry); });
        }
    };

    pbSteps_ = new TPaintBox32(this);
    pbSteps_->setObjectName(QStringLiteral("pbSteps"));
    pbSteps_->OnPaintBuffer = [this](TPaintBox32* b) { PaintSteps(b); };
    buttonPanel_ = new QWidget(this);
    Fill(buttonPanel_, clPanel);
    pbLeft_ = new TPaintBox32(buttonPanel_);
    pbMiddle_ = new TPaintBox32(buttonPanel_);
    pbRight_ = new TPaintBox32(buttonPanel_);
    pbLeft_->setObjectName(QStringLiteral("pbLeft"));
    pbMiddle_->setObjectName(QStringLiteral("pbMiddle"));
    pbRight_->setObjectName(QStringLiteral("pbRight"));
}

void TKorrWizard::WireButtons() {
    for (TPaintBox32* button : {pbLeft_, pbMiddle_, pbRight_}) {
        InitButton(button, scale_, true);
        WireButtonStates(button, true);
    }
    // Captions are read from the core at paint time, so a new caption shows once Sync invalidates
    // the buttons.
    pbLeft_->OnPaintBuffer = [this](TPaintBox32* b) { PaintButton(b, core_->LeftCaption(), true, true); };
    pbMiddle_->OnPaintBuffer = [this](TPaintBox32* b) { PaintButton(b, core_->MiddleCaption(), true, true); };
    pbRight_->OnPaintBuffer = [this](TPaintBox32* b) { PaintButton(b, core_->RightCaption(), true, true); };
    pbLeft_->OnClick = [this](TPaintBox32*) { Act([this] { core_->LeftButton(); }); };
    pbMiddle_->OnClick = [this](TPaintBox32*) { Act([this] { core_->MiddleButtonAction(); }); };
    pbRight_->OnClick = [this](TPaintBox32*) { Act([this] { core_->RightButton(); }); };
}

TPaintBox32* TKorrWizard::PagePaintBox(KorrPage page) const { return pageBoxes_[PageIndex(page)]; }

void TKorrWizard::DrawFixed(TPaintBox32* box, const QRect& room, const QString& text, uint32_t flags) {
    fixedTexts_.Draw(box, box->Buffer(), room, text, flags);
}

// Runs one core action, then Sync. Once EndOnResult has set closing_, actions are dropped, so late
// ticks or clicks do not reach a finished run.
void TKorrWizard::Act(const std::function<void()>& action) {
    if (closing_) return;
    action();
    Sync();
}

// --- layout ---

void TKorrWizard::ApplyDpi(double dpi) {
    // Sizes are designed for 96 dpi. At 192 dpi, for example, scale_ is 2, the page is 1100 by
    // 590, the spaces are 32 and 14, and myFH_ is -3.
    scale_ = dpi / 96.0;
    myFH_ = RoundI(-4.0 / 3.0 * scale_);
    mySpace_ = RoundI(16 * scale_);
    mySSpace_ = RoundI(7 * scale_);
    const QFont font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale_), false, clText}.ToQFont();
    setFont(font);
    const int pageW = RoundI(550 * scale_);
    const int pageH = RoundI(295 * scale_);
    int widest = 0;
    TBitmap32 probe(1, 1);
    probe.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale_), false, clText};
    for (int32_t id : kStepTexts) widest = std::max(widest, probe.TextWidth(GetLangText(id)));
    // The step column is as wide as the widest step text, plus two small spaces and 14 design
    // pixels for the marker.
    const int stepW = widest + 2 * mySSpace_ + RoundI(14 * scale_);
    const int top = mySSpace_;
    // The button panel is one 33-pixel button high with a small space above and below.
    const int panelH = RoundI(33 * scale_) + 2 * mySSpace_;
    pages_->setGeometry(0, top, pageW, pageH);
    pbSteps_->setGeometry(pageW, top, stepW, pageH);
    buttonPanel_->setGeometry(0, top + pageH, pageW + stepW, panelH);
    // Pages and the step column sit side by side, with the button panel across both below them.
    setFixedSize(pageW + stepW, top + pageH + panelH);

    for (size_t i = 0; i < pageBoxes_.size(); ++i) {
        if (pageBoxes_[i]) pageBoxes_[i]->setGeometry(0, 0, pageW, pageH);
    }
    // tsEdit
    int y = mySpace_;
    for (QLabel* label : editLabels_) {
        label->setFont(font);
        // The labels are stacked one text line each with small gaps between them. The memo below
        // fills the space down to the hint line.
        label->setGeometry(mySpace_, y, pageW - 2 * mySpace_, QFontMetrics(font).height());
        y += QFontMetrics(font).height() + mySSpace_;
    }
    editLabels_[0]->setFont(QFont(font.family(), -1, QFont::Bold));
    editLabels_[0]->setFont([&] { QFont f = font; f.setBold(true); return f; }());
    const int hintTop = pageH - RoundI(30 * scale_);
    editMemo_->setGeometry(mySpace_, y, pageW - 2 * mySpace_, hintTop - mySpace_ - y);
    SetMemoStyle(editMemo_, scale_);
    pbEditHint_->setGeometry(mySpace_, hintTop, pageW - 2 * mySpace_, RoundI(22 * scale_));
    // tsImmi: spin, level buttons and the signal-source box
    const int spinTop = RoundI(150 * scale_);
    spin_->setFont(font);
    spin_->setGeometry(mySpace_, spinTop, RoundI(90 * scale_), RoundI(26 * scale_));
    // The level buttons run in a row to the right of the spin, each 55 design pixels wide and as
    // high as the spin.
    int x = spin_->geometry().right() + mySSpace_;
    for (TPaintBox32* button : levelButtons_) {
        InitButton(button, scale_, false);
        button->setGeometry(x, spinTop, RoundI(55 * scale_), spin_->height());
        x += RoundI(55 * scale_) + mySSpace_;
    }
    pbPink_->setGeometry(mySpace_, RoundI(194 * scale_), RoundI(430 * scale_), RoundI(25 * scale_));
    // tsRECH
    QFont bold = font;
    bold.setBold(true);
    rechHeader_->setFont(bold);
    rechHeader_->setGeometry(mySpace_, mySSpace_, pageW - 2 * mySpace_, QFontMetrics(font).height());
    // Leaves room at the foot for three 24-pixel field rows with their gaps and 40 design pixels
    // for the two hints. The calculation memo gets what remains below the header.
    const int fieldsTop = pageH - 3 * (RoundI(24 * scale_) + mySSpace_) - RoundI(40 * scale_);
    calcMemo_->setGeometry(mySpace_, rechHeader_->geometry().bottom() + mySSpace_, pageW - 2 * mySpace_,
                           fieldsTop - rechHeader_->geometry().bottom() - 2 * mySSpace_);
    SetMemoStyle(calcMemo_, scale_);
    for (int32_t i = 0; i < 3; ++i) {
        const int rowTop = fieldsTop + i * (RoundI(24 * scale_) + mySSpace_);
        directLabels_[static_cast<size_t>(i)]->setFont(font);
        directLabels_[static_cast<size_t>(i)]->setGeometry(mySpace_, rowTop, RoundI(260 * scale_), RoundI(24 * scale_));
        directFields_[static_cast<size_t>(i)]->setFont(font);
        directFields_[static_cast<size_t>(i)]->setGeometry(mySpace_ + RoundI(270 * scale_), rowTop, RoundI(120 * scale_),
                                                           RoundI(24 * scale_));
    }
    decimalHint_->setFont(font);
    decimalHint_->setGeometry(mySpace_, pageH - RoundI(40 * scale_), pageW - 2 * mySpace_, RoundI(18 * scale_));
    finishHint_->setFont(font);
    finishHint_->setGeometry(mySpace_, pageH - RoundI(20 * scale_), pageW - 2 * mySpace_, RoundI(18 * scale_));
    // tsLoad: path line on top, tree left, panel right
    const int pathH = RoundI(22 * scale_);
    pbPath_->setGeometry(0, 0, pageW, pathH);
    tree_->setFont(font);
    // The tree takes the list colours like the memos, or it stays white in the dark scheme.
    QPalette treeColours = tree_->palette();
    treeColours.setColor(QPalette::Base, QColorOf(clList));
    treeColours.setColor(QPalette::Text, QColorOf(clListText));
    tree_->setPalette(treeColours);
    tree_->setGeometry(0, pathH, pageW / 2, pageH - pathH);
    // The tree takes the left half and the import panel the rest. pageW - pageW/2 keeps an odd
    // width from losing a pixel.
    pageBoxes_[PageIndex(KorrPage::tsLoad)]->setGeometry(pageW / 2, pathH, pageW - pageW / 2, pageH - pathH);
    // These labels get their text colour set explicitly; Fill is applied only to the pages and
    // panel.
    for (QWidget* w : {static_cast<QWidget*>(editLabels_[0]), static_cast<QWidget*>(editLabels_[1]),
                       static_cast<QWidget*>(editLabels_[2]), static_cast<QWidget*>(rechHeader_),
                       static_cast<QWidget*>(decimalHint_), static_cast<QWidget*>(finishHint_),
                       static_cast<QWidget*>(directLabels_[0]), static_cast<QWidget*>(directLabels_[1]),
                       static_cast<QWidget*>(directLabels_[2])}) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, QColorOf(clText));
        w->setPalette(p);
    }
    // The buttons are set up again at the new scale before LayoutButtons measures their captions.
    for (TPaintBox32* button : {pbLeft_, pbMiddle_, pbRight_}) InitButton(button, scale_, true);
    LayoutButtons();
    for (TPaintBox32* box : pageBoxes_) if (box) box->Invalidate();
    pbSteps_->Invalidate();
}

// The right button as wide as its caption needs, at the same distance from
// the right edge as the left one from the left; the middle one centred between.
void TKorrWizard::LayoutButtons() {
    const int panelW = buttonPanel_->width();
    const int h = RoundI(33 * scale_);
    const int top = (buttonPanel_->height() - h) / 2;
    pbLeft_->setGeometry(mySpace_, top, ButtonWidthFor(pbLeft_, core_->LeftCaption(), scale_), h);
    const int rightW = ButtonWidthFor(pbRight_, core_->RightCaption(), scale_);
    pbRight_->setGeometry(panelW - mySpace_ - rightW, top, rightW, h);
    const int gapLeft = pbLeft_->geometry().right() + 1;
    const int gap = pbRight_->x() - gapLeft;
    // The middle button is limited to the gap between the other two less two small spaces. It
    // keeps its natural width when that fits.
    const int middleW = std::min(gap - 2 * mySSpace_, ButtonWidthFor(pbMiddle_, core_->MiddleCaption(), scale_));
    pbMiddle_->setGeometry(gapLeft + (gap - middleW) / 2, top, middleW, h);
}

// --- state to widgets ---

void TKorrWizard::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Begin runs on the first show only, so showing the dialog again does not restart the run. The
    // decimal hint is set once here.
    if (begun_) return;
    begun_ = true;
    decimalHint_->setText(core_->DecimalHint());
    Act([this] { core_->Begin(); });
}

// Moves the core's state into the widgets in a fixed order: page and buttons, the controls of each
// page, the cursor, repaints, timers and the callback. The finished-run check comes last, so
// onStateChanged still sees the final state before the dialog ends.
void TKorrWizard::Sync() {
    const KorrPage page = core_->Page();
    pages_->setCurrentIndex(static_cast<int>(PageIndex(page)));
    pbRight_->setVisible(core_->NextVisible());
    pbMiddle_->setVisible(core_->MiddleVisible());
    LayoutButtons();
    for (TPaintBox32* b : {pbLeft_, pbMiddle_, pbRight_}) b->Invalidate();
    SyncEditPage();
    SyncImmiControls();
    SyncDirectFields();
    if (page == KorrPage::tsLoad) pbPath_->Invalidate();
    // The tree is pointed at the last imported file only when the load page is entered, so later
    // Syncs on that page keep the user's own choice.
    if (page == KorrPage::tsLoad && !loadPageShown_) SelectImportFileInTree();
    loadPageShown_ = page == KorrPage::tsLoad;
    // Leaving the location list clears its hover selection.
    if (page != KorrPage::tsLocList) locListSel_ = -1;
    // Signals are blocked so that writing the core's text back does not return to SetCalcMemo.
    calcMemo_->blockSignals(true);
    if (calcMemo_->toPlainText() != core_->GetKorrCalcText()) calcMemo_->setPlainText(core_->GetKorrCalcText());
    calcMemo_->blockSignals(false);
    if (core_->WaitCursor()) setCursor(Qt::WaitCursor);
    else unsetCursor();
    for (TPaintBox32* box : pageBoxes_) if (box) box->Invalidate();
    pbSteps_->Invalidate();
    SyncTimers();
    if (onStateChanged) onStateChanged();
    EndOnResult();
}

// A "Cancel" given while the core was made ends the run in the show event,
// before exec() runs its loop: EndModal waits for that loop.
void TKorrWizard::EndOnResult() {
    if (core_->Result() == KorrResult::Open || closing_) return;
    // closing_ is set first, so no tick or click gets through Act while the timers stop and the
    // dialog ends.
    closing_ = true;
    messTimer_.stop();
    levelTimer_.stop();
    errorTimer_.stop();
    // Every result other than Ok ends with code 2, which differs from QDialog::Rejected (0).
    EndModal(core_->Result() == KorrResult::Ok ? QDialog::Accepted : 2);
}

void TKorrWizard::SyncTimers() {
    if (!core_->MessTimerOn()) messTimer_.stop();
    else if (!messTimer_.isActive() || messTimer_.interval() != core_->MessInterval()) messTimer_.start(core_->MessInterval());
    if (!core_->LevelChangeOn()) levelTimer_.stop();
    else if (!levelTimer_.isActive()) levelTimer_.start(25);
    if (!core_->ErrorTimerOn()) errorTimer_.stop();
    else if (!errorTimer_.isActive()) errorTimer_.start(3000);
}

void TKorrWizard::SyncEditPage() {
    const auto& lines = core_->EditLines();
    for (size_t i = 0; i < 3; ++i) editLabels_[i]->setText(lines[i]);
    // The memo is rewritten only when the core reports a memo revision other than the one last
    // shown, with signals blocked so the write is not sent back.
    if (memoRevision_ != core_->MemoRevision()) {
        memoRevision_ = core_->MemoRevision();
        editMemo_->blockSignals(true);
        SetMemoText(editMemo_, core_->MemoText());
        editMemo_->blockSignals(false);
    }
    pbEditHint_->setVisible(core_->EditHintVisible());
    pbEditHint_->Invalidate();
}

void TKorrWizard::SyncImmiControls() {
    const TaKorr::ImmiView& v = core_->Immi();
    spin_->setVisible(v.levelControlsVisible);
    spin_->setEnabled(v.levelControlsEnabled);
    spin_->blockSignals(true);
    spin_->setValue(core_->SpinValue());
    spin_->blockSignals(false);
    for (TPaintBox32* button : levelButtons_) {
        button->setVisible(v.levelControlsVisible);
        button->setEnabled(v.levelControlsEnabled);
    }
    pbPink_->setVisible(v.pinkVisible);
    pbPink_->Invalidate();
}

void TKorrWizard::SyncDirectFields() {
    for (int32_t i = 0; i < 3; ++i) {
        QLineEdit* field = directFields_[static_cast<size_t>(i)];
        QPalette p = field->palette();
        // A field the core marks red gets a red background; the others take the list colours.
        p.setColor(QPalette::Base, core_->DirectFieldRed(i) ? QColor(Qt::red) : QColorOf(clList));
        p.setColor(QPalette::Text, QColorOf(clListText));
        field->setPalette(p);
    }
    finishHint_->setVisible(core_->Page() == KorrPage::tsRECH);
}

// --- keys, notifications, close ---

void TKorrWizard::keyPressEvent(QKeyEvent* event) {
    // Escape is no way out of a run: it holds measured locations and typed
    // descriptions that one stray key must not throw away. Cancel and the
    // close box end it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    if (!IsEnterKey(*event)) {
        QDialog::keyPressEvent(event);
        return;
    }
    PressEnter(*event);
}

// Enter works the right button wherever the focus is but in a description
// memo or a value field (which keep it, see eventFilter), as long as the
// button is shown.
void TKorrWizard::PressEnter(const QKeyEvent& event) {
    QWidget* focus = focusWidget();
    // Auto-repeat is ignored, so holding Enter works the right button once. enterHeld_ lets the
    // key's release draw the button up again.
    if (focus == editMemo_ || focus == calcMemo_ || !core_->NextVisible() || event.isAutoRepeat()) return;
    enterHeld_ = true;
    ButtonPress(pbRight_);
    Act([this] { core_->RightButton(); });
}

void TKorrWizard::ReleaseEnter() {
    // Only a release that follows a press taken by PressEnter redraws the button.
    if (!enterHeld_) return;
    enterHeld_ = false;
    ButtonRelease(pbRight_);
}

void TKorrWizard::keyReleaseEvent(QKeyEvent* event) {
    if (IsEnterKey(*event)) ReleaseEnter();
    QDialog::keyReleaseEvent(event);
}

// A double click anywhere on the level spin, arrows or number, stops the
// ramp and mutes the output to -60 dB.
//
// In the value fields Enter only moves on, A, C, Z, then the calculation
// memo: it never finishes the entry, so no value is taken unseen. The
// fields swallow its press; the move comes with the release of a press made
// in the field.
bool TKorrWizard::eventFilter(QObject* watched, QEvent* event) {
    // The second test catches the spin's inner line edit, whose events this filter also receives.
    // The double click is consumed there.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == spin_ || watched->parent() == spin_)) {
        Act([this] { core_->SpinDoubleClick(); });
        return true;
    }
    const auto field = std::find(directFields_.begin(), directFields_.end(), watched);
    if (field == directFields_.end()) return QDialog::eventFilter(watched, event);
    const bool press = event->type() == QEvent::KeyPress;
    if ((!press && event->type() != QEvent::KeyRelease) || !IsEnterKey(*static_cast<QKeyEvent*>(event)))
        return QDialog::eventFilter(watched, event);
    // Presses are consumed. Focus moves only on a release that fieldEnterWatch_ pairs with a
    // press, and only while the direct-entry page is shown. Every other Enter event in a field is
    // consumed as well.
    const bool completesPress = fieldEnterWatch_.CompletesPress(event);
    if (press || !completesPress || core_->Page() != KorrPage::tsRECH) return true;
    // Focus goes from A to C to Z, and the last field hands it to the calculation memo.
    if (field + 1 != directFields_.end()) (*(field + 1))->setFocus();
    else calcMemo_->setFocus();
    return true;
}

// The close box ends the run the way Cancel does: a running
// measurement stops, the output mutes, and a run ended on the location list
// keeps its method for the measured locations.
void TKorrWizard::reject() { Act([this] { core_->CancelWizard(); }); }

// The import page opens on the file imported last time, unfolded and in view.
void TKorrWizard::SelectImportFileInTree() {
    const QString file = core_->GetCorrFileName();
    if (file.isEmpty() || !QFileInfo(file).isFile()) return;
    const QModelIndex index = model_->index(file);
    // A file the model cannot index leaves the tree's selection as it is.
    if (!index.isValid()) return;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

void TKorrWizard::OnMessage(uint32_t msg, uintptr_t code, intptr_t argument) {
    // Only WM_MAIN_NOTIFY is handled. The file-panel code reads the tree's current path here, and
    // every other code goes to HandleCode with its argument.
    if (msg != WM_MAIN_NOTIFY) return;
    if (code == kCodeFilePanel) {
        const QString path = model_->filePath(tree_->currentIndex());
        Act([this, path] { core_->SelectImportFile(path); });
        return;
    }
    Act([this, code, argument] { core_->HandleCode(static_cast<int32_t>(code), argument); });
}

// --- painting ---

namespace {

// Clears to the background and sets the 12-pixel base font, so each painter starts from the same
// font whatever the previous one left.
void BeginPage(TBitmap32& buffer, double scale) {
    buffer.Clear(clBack32);
    buffer.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale), false, clText};
}

}  // namespace

// Each visible entry takes a twelfth of the box height, and hidden entries take no row. The marked
// entry gets a rounded square to its left, red or accent as the core says. The entries after it
// are drawn in clTextOff.
void TKorrWizard::PaintSteps(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    const int rowH = RoundI(box->height() / 12.0);
    const int textX = mySSpace_ + RoundI(14 * scale_);
    int row = 0;
    bool afterMark = false;
    for (int32_t entry = 0; entry < kStepListEntries; ++entry) {
        if (!core_->StepEntryVisible(entry)) continue;
        const int top = row * rowH + mySSpace_;
        buffer.Font.color = afterMark ? clTextOff : clText;
        const QString text = GetLangText(kStepTexts[static_cast<size_t>(entry)]);
        DrawFixed(box, QRect(textX, top, box->width() - textX, rowH), text, kSingleLine);
        if (entry == core_->StepMark()) {
            const int side = RoundI(14 * scale_);
            const int th = buffer.TextHeight(text);
            auto canvas = CreateCanvas32(buffer);
            SetCanvasColors(canvas.get(), clText32, core_->StepMarkRed() ? clRed32 : clAccent32, scale_);
            canvas->RoundRect(QRectF(scale_, top + (th - side) / 2.0, side - scale_, side), 6);
            afterMark = true;
        }
        ++row;
    }
}

// Draws one check box per item, with pair.first as checked and pair.second as enabled. Rows are 15
// scaled pixels rounded up, plus 16 between them. hits is cleared and refilled so the mouse
// handlers test the rows of the last paint.
void TKorrWizard::PaintBoxes(TPaintBox32* box, int top,
                             const std::vector<std::pair<QString, std::pair<bool, bool>>>& items,
                             std::vector<QRect>& hits) {
    hits.clear();
    const int h = static_cast<int>(std::ceil(15 * scale_));
    int y = top;
    TSelBox painter;
    for (const auto& [label, state] : items) {
        const QRect r(mySpace_, y, box->width() - 2 * mySpace_, h + 4);
        hits.push_back(r);
        painter.SetStatus(state.first, state.second);
        painter.Paint(box, r, false, scale_, false, label);
        fixedTexts_.Note(box, r, label, QSize(painter.GetWidth(box, label, scale_), box->Buffer().TextHeight(label)));
        y += h + RoundI(16 * scale_);
    }
}

// Returns the index of the first rectangle that contains the point, or -1.
int TKorrWizard::HitIndex(const std::vector<QRect>& hits, int x, int y) const {
    for (size_t i = 0; i < hits.size(); ++i) {
        if (hits[i].contains(x, y)) return static_cast<int>(i);
    }
    return -1;
}

QPoint TKorrWizard::MethodBoxPoint(int32_t method) const {
    for (size_t i = 0; i < methodHits_.size(); ++i) {
        // Returns a point 8 design pixels into the method's box at mid-height, from the last
        // paint. It returns (-1, -1) when the method has no row.
        if (methodOrder_[i] == method) return methodHits_[i].topLeft() + QPoint(RoundI(8 * scale_), methodHits_[i].height() / 2);
    }
    return QPoint(-1, -1);
}

QPoint TKorrWizard::UseIpBoxPoint() const {
    if (ipHit_.isEmpty()) return QPoint(-1, -1);
    return ipHit_.topLeft() + QPoint(RoundI(8 * scale_), ipHit_.height() / 2);
}

QPoint TKorrWizard::DurationBoxPoint(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(durationHits_.size())) return QPoint(-1, -1);
    const QRect& r = durationHits_[static_cast<size_t>(index)];
    return r.topLeft() + QPoint(RoundI(8 * scale_), r.height() / 2);
}

QPoint TKorrWizard::LocationBlockPoint(int32_t block) const {
    if (block < 0 || block >= static_cast<int32_t>(locBlocks_.size())) return QPoint(-1, -1);
    // The centre of the location block from the last paint, or (-1, -1) for an index outside the
    // list.
    return locBlocks_[static_cast<size_t>(block)].first.center();
}

void TKorrWizard::PaintMethods(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    buffer.Font.bold = true;
    DrawFixed(box, QRect(mySpace_, mySSpace_, box->width() - 2 * mySpace_, RoundI(40 * scale_)), GetLangText(613),
              kTextLeftWrapped);
    buffer.Font.bold = false;
    const std::array<int32_t, 5> labels{614, 818, 617, 616, 615};
    std::vector<std::pair<QString, std::pair<bool, bool>>> items;
    std::array<int32_t, 5> order{};
    size_t n = 0;
    // Only offered methods get a row. labels[i] belongs to the i-th method of the list below.
    for (size_t i = 0; i < 5; ++i) {
        const int32_t method = std::array<int32_t, 5>{kKorrOneMic, kKorrTwoMics, kKorrNoCorrection, kKorrImport, kKorrDirect}[i];
        if (!core_->MethodOffered(method)) continue;
        order[n++] = method;
        items.push_back({GetLangText(labels[i]), {core_->MethodSelected(method), true}});
    }
    // Unused slots hold kKorrNone, so methodOrder_ lines up with methodHits_ for the rows that
    // were drawn.
    for (size_t i = n; i < 5; ++i) order[i] = kKorrNone;
    methodOrder_ = order;
    PaintBoxes(box, RoundI(50 * scale_), items, methodHits_);
    DrawFixed(box, QRect(mySpace_, box->height() - RoundI(30 * scale_), box->width() - 2 * mySpace_, RoundI(24 * scale_)),
              GetLangText(618), kSingleLine);
}

void TKorrWizard::PaintDurations(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    buffer.Font.bold = true;
    DrawFixed(box, QRect(mySpace_, mySSpace_, box->width() - 2 * mySpace_, RoundI(24 * scale_)), GetLangText(872), kSingleLine);
    buffer.Font.bold = false;
    const std::array<int32_t, 5> labels{873, 874, 875, 876, 877};
    const std::array<int32_t, 5> seconds{15, 30, 45, 60, 120};
    std::vector<std::pair<QString, std::pair<bool, bool>>> items;
    for (size_t i = 0; i < 5; ++i) {
        // A row is checked when the core's duration equals its seconds; the core enables each row
        // by its index.
        items.push_back({GetLangText(labels[i]), {core_->Duration() == seconds[i], core_->DurationEnabled(static_cast<int32_t>(i))}});
    }
    PaintBoxes(box, RoundI(40 * scale_), items, durationHits_);
    // PaintBoxes always gets five items here, so back() exists.
    int y = durationHits_.back().bottom() + mySSpace_;
    if (core_->MusicHintVisible()) {
        buffer.Font.bold = true;
        DrawFixed(box, QRect(mySpace_, y, box->width() - 2 * mySpace_, RoundI(20 * scale_)), GetLangText(1064), kSingleLine);
        buffer.Font.bold = false;
    }
    // ipHit_ is cleared first, so a hidden IP box cannot be hit and UseIpBoxPoint returns (-1,
    // -1).
    ipHit_ = QRect();
    if (core_->UseIpBoxVisible()) {
        ipHit_ = QRect(mySpace_, box->height() - RoundI(34 * scale_), box->width() - 2 * mySpace_, RoundI(19 * scale_));
        TSelBox ip;
        ip.SetStatus(core_->GetUseIP(), true);
        ip.Paint(box, ipHit_, false, scale_, false, GetLangText(955));
        fixedTexts_.Note(box, ipHit_, GetLangText(955),
                         QSize(ip.GetWidth(box, GetLangText(955), scale_), box->Buffer().TextHeight(GetLangText(955))));
    }
}

void TKorrWizard::PaintDualInfo(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    buffer.Font.bold = true;
    DrawFixed(box, QRect(mySpace_, mySSpace_, box->width() - 2 * mySpace_, RoundI(24 * scale_)), GetLangText(597), kSingleLine);
    buffer.Font.bold = false;
    int y = RoundI(45 * scale_);
    for (int32_t id : {598, 599, 600, 601, 602}) {
        DrawFixed(box, QRect(mySpace_, y, box->width() - 2 * mySpace_, RoundI(20 * scale_)), GetLangText(id), kSingleLine);
        y += RoundI(22 * scale_);
    }
    DrawFixed(box, QRect(mySpace_, box->height() - RoundI(30 * scale_), box->width() - 2 * mySpace_, RoundI(24 * scale_)),
              GetLangText(603), kSingleLine);
}

void TKorrWizard::PaintMonitor(TBitmap32& buffer, const QRect& area) {
    buffer.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale_), false, clText};
    const QString labels[3] = {QStringLiteral("\u0394A: "), QStringLiteral("\u0394C: "), QStringLiteral("\u0394Z: ")};
    const uint32_t aligns[3] = {kTextLeft, kTextCenter, kTextRight};
    // Draws ΔA, ΔC and ΔZ left, centred and right. Each is underlined in the colour CorrColor
    // gives its value, and the line's left edge follows the alignment so it sits under the text.
    for (int32_t i = 0; i < 3; ++i) {
        // Written as !(x > 0) so that a NaN ratio is skipped too.
        if (!(core_->Ratio(i) > 0.0)) continue;
        const double value = core_->MonitorDb(i);
        const QString text = labels[i] + DbText(value);
        const uint32_t flags = aligns[i] | kTextSingleLine | kTextVCenter;
        buffer.DrawText(area, text, flags);
        const QRect used = buffer.MeasureText(area, text, flags);
        int left = area.left();
        if (i == 1) left = area.center().x() - used.width() / 2;
        if (i == 2) left = area.right() - used.width();
        auto canvas = CreateCanvas32(buffer);
        SetCanvasColors(canvas.get(), ToneColor(TaKorr::CorrColor(value)), 0, scale_);
        canvas->FillBrush().visible = false;
        const double y = area.center().y() + used.height() / 2.0 + scale_;
        canvas->Line(QPointF(left, y), QPointF(left + used.width(), y));
    }
}

void TKorrWizard::PaintImmi(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    const TaKorr::ImmiView& v = core_->Immi();
    const int w = box->width() - 2 * mySpace_;
    buffer.Font.bold = true;
    // An empty first header falls back to the fixed text; the second header is folded to one line
    // and cut with an ellipsis.
    DrawFixed(box, QRect(mySpace_, mySSpace_, w, RoundI(18 * scale_)), v.header1.isEmpty() ? GetLangText(605) : v.header1,
              kSingleLine);
    buffer.Font.bold = false;
    buffer.DrawText(QRect(mySpace_, mySSpace_ + RoundI(18 * scale_), w, RoundI(17 * scale_)), FoldLineBreaks(v.header2),
                    kSingleLine | kTextEndEllipsis);
    int y = RoundI(50 * scale_);
    if (v.placementVisible) {
        DrawFixed(box, QRect(mySpace_, y, w, RoundI(18 * scale_)), v.placement1, kSingleLine);
        DrawFixed(box, QRect(mySpace_, y + RoundI(20 * scale_), w, RoundI(18 * scale_)), v.placement2, kSingleLine);
    }
    if (v.warningVisible) {
        buffer.Font.bold = true;
        buffer.Font.color = WinColor(clRed32);
        DrawFixed(box, QRect(mySpace_, y, w, RoundI(18 * scale_)), GetLangText(606), kSingleLine);
        DrawFixed(box, QRect(mySpace_, y + RoundI(20 * scale_), w, RoundI(18 * scale_)), GetLangText(607), kSingleLine);
        buffer.Font.bold = false;
        buffer.Font.color = clText;
    }
    if (core_->Progress1Visible()) {
        // The progress text is drawn at double height, and the base height is restored afterwards.
        buffer.Font.height = RoundI(-26 * scale_);
        DrawFixed(box, QRect(mySpace_, RoundI(95 * scale_), w, RoundI(40 * scale_)), core_->Progress1(), kSingleLine);
        buffer.Font.height = RoundI(-12 * scale_);
    }
    // The second info text is shown only when it is longer than two characters.
    if (v.infoVisible) PaintInfoBox(box, v.info1, v.info2.size() > 2 ? v.info2 : QString());
    if (v.dualMonitorVisible) {
        PaintMonitor(buffer, QRect(mySpace_, box->height() - RoundI(30 * scale_), w, RoundI(30 * scale_)));
    }
}

// The info box at the foot of the page is as high as its texts: the first
// wrapped, the second bold below it, each as many lines as it takes.
void TKorrWizard::PaintInfoBox(TPaintBox32* box, const QString& first, const QString& second) {
    TBitmap32& buffer = box->Buffer();
    const int w = box->width() - 2 * mySpace_;
    // Measured in a one-pixel-high rectangle at the page width, so the height comes from wrapping
    // alone. The box's bottom sits one space above the page's foot.
    const int firstH = buffer.MeasureText(QRect(0, 0, w, 1), first, kTextLeftWrapped).height();
    int secondH = 0;
    if (!second.isEmpty()) {
        buffer.Font.bold = true;
        secondH = buffer.MeasureText(QRect(0, 0, w, 1), second, kTextLeftWrapped).height();
        buffer.Font.bold = false;
    }
    const int boxH = firstH + (second.isEmpty() ? 0 : mySSpace_ + secondH);
    const int top = box->height() - mySpace_ - boxH;
    DrawFixed(box, QRect(mySpace_, top, w, firstH), first, kTextLeftWrapped);
    if (second.isEmpty()) return;
    buffer.Font.bold = true;
    DrawFixed(box, QRect(mySpace_, top + firstH + mySSpace_, w, secondH), second, kTextLeftWrapped);
    buffer.Font.bold = false;
}

void TKorrWizard::PaintMess(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    const TaKorr::MessView& v = core_->Mess();
    const int w = box->width() - 2 * mySpace_;
    const int line = RoundI(18 * scale_);
    buffer.Font.bold = true;
    DrawFixed(box, QRect(mySpace_, mySSpace_, w, line), GetLangText(630), kSingleLine);
    buffer.Font.bold = false;
    int y = mySSpace_ + line + mySpace_;
    // Each instruction line takes as many lines as its text needs at the
    // page's width, and the next one follows below it with a line's leading,
    // as below a line that does not wrap.
    if (v.placementVisible) {
        // The leading is the 18-pixel design line minus the height of one wrapped line of "Hg",
        // never less than zero.
        const int oneLine = buffer.MeasureText(QRect(0, 0, w, 1), QStringLiteral("Hg"), kTextLeftWrapped).height();
        const int leading = std::max(0, line - oneLine);
        for (int32_t id : {631, 632, 633, 634}) {
            const QString text = GetLangText(id);
            const int h = buffer.MeasureText(QRect(0, 0, w, 1), text, kTextLeftWrapped).height();
            DrawFixed(box, QRect(mySpace_, y, w, h), text, kTextLeftWrapped);
            y += h + leading + RoundI(2 * scale_);
        }
    }
    if (v.warningVisible) {
        buffer.Font.bold = true;
        buffer.Font.color = WinColor(clRed32);
        DrawFixed(box, QRect(mySpace_, y, w, line), GetLangText(606), kSingleLine);
        DrawFixed(box, QRect(mySpace_, y + line + 2, w, line), GetLangText(607), kSingleLine);
        buffer.Font.bold = false;
        buffer.Font.color = clText;
    }
    if (core_->Progress2Visible()) {
        buffer.Font.height = RoundI(-26 * scale_);
        DrawFixed(box, QRect(mySpace_, RoundI(160 * scale_), w, RoundI(40 * scale_)), core_->Progress2(), kSingleLine);
        buffer.Font.height = RoundI(-12 * scale_);
    }
    if (!v.statusLine.isEmpty()) {
        buffer.Font.color = WinColor(clRed32);
        DrawFixed(box, QRect(mySpace_, RoundI(205 * scale_), w, line), v.statusLine, kSingleLine);
        buffer.Font.color = clText;
    }
    if (v.hintVisible) DrawFixed(box, QRect(mySpace_, box->height() - RoundI(56 * scale_), w, line), v.hint, kSingleLine);
    if (v.monitorVisible) PaintMonitor(buffer, QRect(mySpace_, box->height() - RoundI(30 * scale_), w, RoundI(30 * scale_)));
}

void TKorrWizard::PaintWarning(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    const QRect symbol = DrawInfoSymbol(box, core_->IsWarnInfo() ? kSymbolInfoFilled : kSymbolWarning, scale_);
    // The warning page's fonts are whole multiples of myFH: 10 for the header, 9 for the text.
    buffer.Font = TFont32{QStringLiteral("VERDANA"), 10 * myFH_, true, clText};
    const int headerH = buffer.TextHeight(core_->WarnHeader());
    // The texts end two spaces to the left of the symbol's rectangle.
    const int textW = symbol.left() - 2 * mySpace_;
    DrawFixed(box, QRect(mySpace_, mySSpace_, textW, headerH), core_->WarnHeader(), kSingleLine);
    buffer.Font.bold = false;
    buffer.Font.height = 9 * myFH_;
    DrawFixed(box, QRect(mySpace_, 2 * headerH, textW, box->height() - 2 * headerH), core_->WarnText(), kTextLeftWrapped);
}

void TKorrWizard::PaintResult(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    const int w = box->width() - 2 * mySpace_;
    buffer.Font.bold = true;
    DrawFixed(box, QRect(mySpace_, mySSpace_, w, RoundI(18 * scale_)), GetLangText(594), kSingleLine);
    buffer.Font.bold = false;
    // The panel is split into quarters, with row i at (i + 0.5) quarters. For a 200-pixel panel, q
    // is 50 and the rows start at 25, 75 and 125.
    const QRect panel(mySpace_, RoundI(32 * scale_), w, box->height() - RoundI(80 * scale_));
    const double q = panel.height() / 4.0;
    const int t = buffer.TextHeight(QStringLiteral("Hgq1"));
    const int32_t labels[3] = {580, 581, 922};
    buffer.Font.bold = true;
    int widest = 0;
    // The widest bold value sets where the colour squares start, so all three line up.
    for (int32_t i = 0; i < 3; ++i) widest = std::max(widest, buffer.TextWidth(DbText(core_->ResultValue(i))));
    const int blanks = buffer.TextWidth(QStringLiteral("  "));
    buffer.Font.bold = false;
    for (int32_t i = 0; i < 3; ++i) {
        const int y = panel.top() + RoundI((i + 0.5) * q);
        DrawFixed(box, QRect(panel.left(), y, panel.width(), t), GetLangText(labels[i]).trimmed() + QLatin1Char(':'), kSingleLine);
        // Below the label come the location text, cut to 90% of the width, and then its time. The
        // time is drawn only when set, that is, greater than zero.
        const int textTop = panel.top() + RoundI(1.2 * t + (i + 0.5) * q);
        buffer.DrawText(QRect(panel.left(), textTop, RoundI(panel.width() * 0.9), t), FoldLineBreaks(core_->ResultText(i)),
                        kSingleLine | kTextEndEllipsis);
        const platform::TDateTime when = core_->ResultTime(i);
        if (when > 0.0) buffer.DrawText(QRect(panel.left(), textTop + t, panel.width(), t), DateTimeText(when), kSingleLine);
        const int valueX = panel.left() + RoundI(panel.width() * 0.8);
        buffer.Font.bold = true;
        buffer.Textout(valueX, y, DbText(core_->ResultValue(i)));
        buffer.Font.bold = false;
        // The square sits after the widest value plus two blanks, one text line high, filled with
        // the value's tone.
        const QRect square(valueX + widest + blanks, y, t, t);
        buffer.FillRect(square, ToneColor(TaKorr::CorrColor(core_->ResultValue(i))));
        buffer.FrameRect(square, clFrame32);
    }
    DrawFixed(box, QRect(mySpace_, box->height() - RoundI(42 * scale_), w, RoundI(18 * scale_)), GetLangText(595), kSingleLine);
    DrawFixed(box, QRect(mySpace_, box->height() - RoundI(22 * scale_), w, RoundI(18 * scale_)), GetLangText(596), kSingleLine);
}

void TKorrWizard::PaintPath(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    const QString file = core_->GetCorrFileName();
    // Shows "---" unless the file exists. With report naming services present, the symbolic form
    // of the path is shown.
    QString shown = QStringLiteral("---");
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        shown = reportNaming() != nullptr ? reportNaming()->SymbolicPath(file) : file;
    }
    buffer.DrawText(box->ClientRect(), shown, kTextCenter | kTextVCenter | kTextSingleLine | kTextPathEllipsis);
}

void TKorrWizard::PaintPanel(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    // An empty panel text falls back to the fixed text.
    const QString text = core_->ImportPanelText().isEmpty() ? GetLangText(589) : core_->ImportPanelText();
    buffer.DrawText(box->ClientRect().adjusted(5, 5, -5, -5), text, kTextLeftWrapped);
}

void TKorrWizard::LocListMouseMove(int x, int y) {
    int32_t selected = -1;
    // If blocks overlap, the last one containing the point wins. The page is repainted only when
    // the selection changes.
    for (const auto& [rect, entry] : locBlocks_) {
        if (rect.contains(x, y)) selected = entry;
    }
    if (selected == locListSel_) return;
    locListSel_ = selected;
    pageBoxes_[PageIndex(KorrPage::tsLocList)]->Invalidate();
}

// One block per deciding location (A, then C, then Z), its weightings named
// at the left when there is more than one block.
void TKorrWizard::PaintLocList(TPaintBox32* box) {
    TBitmap32& buffer = box->Buffer();
    BeginPage(buffer, scale_);
    locBlocks_.clear();
    const TKorrLocation* store = core_->LocationStore();
    if (store == nullptr) return;
    const int t = buffer.TextHeight(QStringLiteral("Hgq1"));
    // With a text height of 15, rows are 18 apart and blocks 24 apart.
    const int rowGap = RoundI(1.2 * t);
    const int blockGap = RoundI(1.6 * t);
    const int m = RoundI(box->width() * 0.02);
    const int right = box->width() - m;
    buffer.Font.bold = true;
    const int textX = m + buffer.TextWidth(GetLangText(1071) + QLatin1Char(' '));
    buffer.Font.bold = false;
    DrawFixed(box, QRect(textX, m, right - textX, t), GetLangText(1060), kSingleLine);
    const int32_t ids[3] = {store->GetIdKFA(), store->GetIdKFC(), store->GetIdKFZ()};
    const int32_t labelIds[3] = {1071, 1072, 1073};
    const bool labelled = store->GetNumDifLoc() > 1;
    int y = m + blockGap;
    for (int32_t w = 0; w < 3; ++w) {
        const int32_t id = ids[w];
        // Skips a missing location (id below 0) and any location already shown for an earlier
        // weighting, so each location gets one block.
        if (id < 0 || (w > 0 && (id == ids[0] || (w == 2 && id == ids[1])))) continue;
        // Each block is three rows high and is recorded for hit tests and LocationBlockPoint.
        const QRect block(m, y, right - m, 2 * rowGap + rowGap);
        locBlocks_.push_back({block, id});
        if (locListSel_ == id) buffer.FillRectBlend(block, WithAlpha32(clText32, 0x37));
        if (labelled) {
            buffer.Font.bold = true;
            int ly = y;
            // Names this weighting and every later one that shares its location, one per row.
            for (int32_t k = w; k < 3; ++k) {
                if (ids[k] != id) continue;
                buffer.Textout(m, ly, GetLangText(labelIds[k]));
                ly += rowGap;
            }
            buffer.Font.bold = false;
        }
        const int iconSide = 2 * rowGap;
        buffer.DrawText(QRect(textX, y, right - textX - iconSide, t), FoldLineBreaks(store->GetLocText(id, false)),
                        kSingleLine | kTextEndEllipsis);
        buffer.DrawText(QRect(textX, y + rowGap, right - textX - iconSide, t), DateTimeText(store->GetDateTime(id)), kSingleLine);
        // The hovered block is shaded and shows icon 0 from the main window services at its right
        // edge.
        if (locListSel_ == id) {
            if (MainWindowServices* main = mainWindowServices()) {
                QPainter painter(&buffer.Image());
                main->DrawSvgIcon(painter, 0, QRectF(right - iconSide, y, iconSide, iconSide));
            }
        }
        // The next block starts two rows plus one block gap further down.
        y += block.height() + blockGap - rowGap;
    }
    const int bottomTop = box->height() - 2 * rowGap - m;
    // While a block is hovered, its value information fills the foot. Otherwise the foot shows the
    // location count, but only when there are at least two locations.
    if (locListSel_ >= 0) {
        DrawFixed(box, QRect(m, bottomTop, right - m, 2 * rowGap), store->GetValueInfoString(locListSel_), kTextLeftWrapped);
    } else if (store->GetLocCount() >= 2) {
        DrawFixed(box, QRect(m, bottomTop + rowGap, right - m, rowGap),
                        WithTextArgument(GetLangText(1070), QString::number(store->GetLocCount())), kSingleLine);
    }
}
