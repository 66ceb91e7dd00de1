/*
 * A modeless editor for the report's remarks: a plain text edit fills the window above a bottom
 * bar that holds a painted Cancel button on the left and an OK button on the right. Every way of
 * finishing goes through Post, which sends the code handed to SetMessageInfo to the receiver
 * window; this covers both buttons, Escape, Enter outside the text and the close box. The editor
 * never hides itself. Typing and SetTheHints mark the text as changed, and SetMessageInfo clears
 * that mark. A SetTheHints made after SetMessageInfo therefore already counts as a change. Sizes
 * derive from mySf, so ApplyScale and ArrangeControls must agree on it.
 */
#include "reports/hints_editor.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include "reports/report_dialog_kit.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/text_limit.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

THinweiseForm::THinweiseForm(QWidget* owner, double dpi)
    // A dialog window: the window manager keeps it above its owner, where a
    // plain window fell behind the main window whenever that was activated.
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    mHinweise = new QPlainTextEdit(this);
    mHinweise->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The remarks are printed: Tab leads to the buttons instead of into the text.
    mHinweise->setTabChangesFocus(true);
    // The remarks are stored as typed, each line break one character.
    LimitTextLength(mHinweise, kStreamStringMaxUnits);
    // This mark is cleared only by SetMessageInfo, so IsChanged reports edits made since the
    // receiver was last set.
    connect(mHinweise, &QPlainTextEdit::textChanged, this, [this] { changed_ = true; });
    Panel1 = new QWidget(this);
    pbCancel = new TPaintBox32(Panel1);
    pbCancel->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 403); };
    pbCancel->OnClick = [this](TPaintBox32*) { ClickCancel(); };
    pbOk = new TPaintBox32(Panel1);
    pbOk->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 427); };
    pbOk->OnClick = [this](TPaintBox32*) { ClickApply(); };
    for (TPaintBox32* button : {pbCancel, pbOk}) {
        WireButtonStates(button, true);
        button->setFocusPolicy(Qt::TabFocus);
    }
    // The scale must be known before the first resize, since the 480 by 320 default and every
    // margin are multiplied by it.
    mySf = DialogScale(dpi, owner, this);
    ApplyCaptions();
    SetMemoStyle(mHinweise, mySf);
    resize(RoundI(480 * mySf), RoundI(320 * mySf));
    ArrangeControls();
    FollowScreenDensity(*this, [this](double newDpi) { ApplyScale(newDpi); });
}

// The size the user gave the editor is kept in units of the scale.
void THinweiseForm::ApplyScale(double dpi) {
    // The ratio uses the old scale, so it is taken before mySf changes. Going from 96 to 144 dpi
    // with mySf 1.0 gives a ratio of 1.5, and a window the user made 500 by 300 becomes 750 by
    // 450.
    const double ratio = dpi / 96.0 / mySf;
    mySf = dpi / 96.0;
    SetMemoStyle(mHinweise, mySf);
    resize(RoundI(width() * ratio), RoundI(height() * ratio));
    ArrangeControls();
}

void THinweiseForm::SetTheHints(const QString& text) {
    SetMemoText(mHinweise, text);
    // Loading text counts as a change. A receiver that wants IsChanged to mean user edits only
    // must call SetMessageInfo after this.
    changed_ = true;
}

QString THinweiseForm::GetTheHints() const { return mHinweise->toPlainText(); }

void THinweiseForm::SetMessageInfo(platform::WindowHandle window, int32_t cancelCode, int32_t okCode) {
    mh = window;
    // The message id is always WM_MAIN_NOTIFY; receivers tell Cancel from Apply only by the two
    // codes.
    mi = WM_MAIN_NOTIFY;
    mcc = cancelCode;
    mco = okCode;
    changed_ = false;
}

void THinweiseForm::ShowAt(const QPoint& topLeft) {
    // The frame size, decorations included, is what gets fitted, so the title bar stays inside the
    // work area too.
    move(FitRectToWorkArea(QRect(topLeft, frameGeometry().size())));
    show();
}

void THinweiseForm::ShowCentred() {
    CentreOnOwner(*this);
    show();
}

void THinweiseForm::BringToFront() {
    show();
    raise();
    activateWindow();
    mHinweise->setFocus();
}

void THinweiseForm::Post(int32_t code) {
    // Before SetMessageInfo the handle is 0, so Apply and Cancel post nothing and the window stays
    // as it is.
    if (mh != 0) platform::PostMessage(mh, static_cast<uint32_t>(mi), static_cast<uintptr_t>(code), 0);
}

void THinweiseForm::closeEvent(QCloseEvent* event) {
    // Without a receiver nobody would ever release the editor.
    if (mh == 0 || !platform::IsWindow(mh)) {
        event->accept();
        return;
    }
    // The close box only asks the receiver to cancel; the window stays until the receiver hides or
    // releases it.
    event->ignore();
    ClickCancel();
}

void THinweiseForm::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        ButtonSetHot(pbCancel);
        ClickCancel();
        return;
    }
    // Inside the text Enter must insert a line break, so only Enter pressed elsewhere, for example
    // on a focused button, applies.
    if (IsEnterKey(*event) && !mHinweise->hasFocus()) {
        ButtonSetHot(pbOk);
        ClickApply();
        return;
    }
    QWidget::keyPressEvent(event);
}

void THinweiseForm::changeEvent(QEvent* event) {
    // Each time the window is activated, focus returns to the text, so typing resumes there.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) mHinweise->setFocus();
    if (event->type() == QEvent::LanguageChange) ApplyCaptions();
    QWidget::changeEvent(event);
}

// The buttons take their texts when they paint.
void THinweiseForm::ApplyCaptions() {
    setWindowTitle(GetLangText(670));
    for (TPaintBox32* button : {pbCancel, pbOk}) button->Invalidate();
}

void THinweiseForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void THinweiseForm::ArrangeControls() {
    const int m = RoundI(16 * mySf);
    for (TPaintBox32* button : {pbCancel, pbOk}) InitButton(button, mySf, true);
    // The bar holds a button with a margin above and below it. At scale 1 the margin m is 16, so a
    // 30-pixel button gives a 62-pixel bar.
    const int barH = 2 * m + pbOk->height();
    Panel1->setGeometry(0, height() - barH, width(), barH);
    pbCancel->move(m, m);
    pbOk->move(Panel1->width() - m - pbOk->width(), m);
    // The text ends exactly at the bar's top; the bar's own upper margin keeps the buttons apart
    // from it.
    mHinweise->setGeometry(m, m, width() - 2 * m, height() - barH - m);
}
