/*
 * Runs the window that ends a measurement. It holds an optional report password typed twice, the
 * verification state, a tick to skip an open verification, and Hints, Verification and Done
 * buttons. Every password edit and every state change passes EvaluateFinishRule, which shows Done
 * only when the verification is settled and the password is confirmed, and refreshes the hint
 * under the edits. Done, the close box and the other buttons post notifications to the main window
 * instead of closing the form. ArrangeControls rebuilds the layout when the hint, the verification
 * state, the language or the screen density changes.
 */
#include "reports/end_of_measurement_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "platform/user_dialogs.h"
#include "reports/report_dialog_kit.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/info_symbols.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

namespace {

// After the show tick the password stays visible for 3000 ms at most, then the timer hides it
// again.
constexpr int kPasswordShowMs = 3000;
// Files are enciphered from two characters on; a forced password needs five.
constexpr int kShortestCipherPassword = 2;
constexpr int kShortestForcedPassword = 5;

// Why Done stays hidden for the typed password, or empty when the
// password does not hold it back.
QString PasswordHintFor(const QString& pw, const QString& repeat, bool forced) {
    // With a forced password, "abc" is 3 < 5 and yields the length hint naming 5. Without one, "a"
    // is under 2, while an empty password skips the length test. Past that, a matching repeat
    // clears the hint, and a mismatch picks one text for an empty repeat and another for a
    // differing one.
    const int shortest = forced ? kShortestForcedPassword : kShortestCipherPassword;
    if ((forced || !pw.isEmpty()) && pw.size() < shortest)
        return FillTextArguments(GetLangText(1377), {QString::number(shortest)});
    if (pw == repeat) return QString();
    return GetLangText(repeat.isEmpty() ? 1378 : 1379);
}

}  // namespace

// A dialog window: the window manager keeps it in front of the main window,
// as a window owned by another stays in front of it; a plain window fell
// behind the main window whenever that was activated.
TEndOfMeasurementForm::TEndOfMeasurementForm(QWidget* owner, double dpi)
    : QWidget(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    pbTopInfo = new TPaintBox32(this);
    pbTopInfo->OnPaintBuffer = [this](TPaintBox32* box) { PaintHeading(box); };
    pbSymbol = new TPaintBox32(this);
    pbSymbol->OnPaintBuffer = [this](TPaintBox32* box) { PaintSymbol(box); };
    Label1 = new QLabel(this);
    edPW = new QLineEdit(this);
    edPW2 = new QLineEdit(this);
    labelPW2 = new QLabel(this);
    lShortPW = new QLabel(this);
    // Both edits hide their text, take Enter and Escape through the shared filter, and also pass
    // through this form's eventFilter; any change re-runs the finish rule.
    for (QLineEdit* edit : {edPW, edPW2}) {
        edit->setEchoMode(QLineEdit::Password);
        InstallEnterEscapeFilter(edit);
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, [this] { EvaluateFinishRule(); });
    }
    pbShowPW = new TPaintBox32(this);
    pbShowPW->OnPaintBuffer = [this](TPaintBox32* box) { CshowPW.PaintMO(box, mySf); };
    WireSelectBoxHover(pbShowPW);
    pbShowPW->OnClick = [this](TPaintBox32*) { ClickShowPassword(); };
    pbLine = new TPaintBox32(this);
    pbLine->OnPaintBuffer = [](TPaintBox32* box) { box->Buffer().Clear(clFrame32); };
    pbInfo = new TPaintBox32(this);
    pbInfo->OnPaintBuffer = [this](TPaintBox32* box) { PaintVerification(box); };
    pbNoCal = new TPaintBox32(this);
    pbNoCal->OnPaintBuffer = [this](TPaintBox32* box) { CheckNoCal.PaintMO(box, mySf); };
    WireSelectBoxHover(pbNoCal);
    pbNoCal->OnClick = [this](TPaintBox32*) { ClickSkip(); };
    pbHints = new TPaintBox32(this);
    pbHints->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 945); };
    pbHints->OnClick = [this](TPaintBox32*) { ClickHints(); };
    pbKal = new TPaintBox32(this);
    pbKal->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 1087); };
    pbKal->OnClick = [this](TPaintBox32*) { ClickVerification(); };
    pbDone = new TPaintBox32(this);
    pbDone->OnPaintBuffer = [](TPaintBox32* box) { PaintButtonText(box, 944); };
    pbDone->OnClick = [this](TPaintBox32*) { TryFinish(); };
    for (TPaintBox32* button : {pbHints, pbKal, pbDone}) WireButtonStates(button, true);
    // Names the paint boxes so they can be looked up by object name.
    for (const auto& [box, name] : {std::pair{pbShowPW, "pbShowPW"}, std::pair{pbInfo, "pbInfo"},
                                    std::pair{pbNoCal, "pbNoCal"}, std::pair{pbTopInfo, "pbTopInfo"},
                                    std::pair{pbHints, "pbHints"}, std::pair{pbKal, "pbKal"},
                                    std::pair{pbDone, "pbDone"}}) {
        box->setObjectName(QString::fromLatin1(name));
    }
    tPWShow = new QTimer(this);
    tPWShow->setSingleShot(true);
    tPWShow->setInterval(kPasswordShowMs);
    // When the show time runs out, the tick and both edits go back to hidden.
    connect(tPWShow, &QTimer::timeout, this, [this] {
        CshowPW.SetSelected(false);
        SetPasswordVisible(false);
    });

    mySf = DialogScale(dpi, owner, this);
    edPW->clear();
    edPW2->clear();
    ApplyCaptions();
    ArrangeControls();
    EvaluateFinishRule();
    FollowScreenDensity(*this, [this](double newDpi) { ApplyScale(newDpi); });
}

void TEndOfMeasurementForm::ApplyScale(double dpi) {
    mySf = dpi / 96.0;
    ArrangeControls();
}

void TEndOfMeasurementForm::ApplyCaptions() {
    setWindowTitle(GetLangText(948));
    // The prompt text depends on whether a password is forced.
    Label1->setText(GetLangText(forcePW ? 1005 : 995));
    for (QLineEdit* edit : {edPW, edPW2}) edit->setToolTip(GetLangText(995));
    labelPW2->setText(GetLangText(1033));
    ShowPasswordHint();
    CshowPW.SetLabel(996);
    CheckNoCal.SetLabel(947);
}

bool TEndOfMeasurementForm::VerificationRequiredAndOpen() const { return !noForceKal && !calDone; }

void TEndOfMeasurementForm::SetForceKal(bool force) {
    // Not forced: the verification counts as settled and needs no skip. Forced: it stays open
    // until it is done or skipped, and the skip tick starts cleared.
    noForceKal = !force;
    calIgnore = !force;
    CheckNoCal.SetSelected(false);
    ArrangeControls();
    EvaluateFinishRule();
}

void TEndOfMeasurementForm::SetKalDone(platform::TDateTime time, double difference) {
    // Rejects a time that is not above 0 and a difference of 50 or more either way; NaN fails both
    // tests too. A recorded verification disables the skip tick.
    if (!(time > 0) || !(std::fabs(difference) < 50)) return;
    calDone = true;
    cnt = time;
    cnd = difference;
    CheckNoCal.SetEnable(false);
    ArrangeControls();
    for (TPaintBox32* box : {pbKal, pbInfo, pbSymbol, pbNoCal}) box->Invalidate();
    EvaluateFinishRule();
}

// Every way of finishing reads the password here: one typed once, or
// mistyped in its repeat, would lock the user out of their own report.
QString TEndOfMeasurementForm::GetPW() const { return PasswordConfirmed() ? edPW->text() : QString(); }

void TEndOfMeasurementForm::Show() {
    // Not a QDialog, which Qt would centre itself. Shown again after the
    // remark editor put it away, it comes back where the user left it.
    if (!placed_) CentreOnOwner(*this);
    placed_ = true;
    show();
    raise();
    activateWindow();
}

void TEndOfMeasurementForm::Hide() { hide(); }

bool TEndOfMeasurementForm::DoneVisible() const { return !pbDone->isHidden(); }

QString TEndOfMeasurementForm::PasswordHint() const { return lShortPW->isHidden() ? QString() : lShortPW->text(); }

bool TEndOfMeasurementForm::PasswordShown() const { return edPW->echoMode() == QLineEdit::Normal; }

bool TEndOfMeasurementForm::PasswordConfirmed() const {
    const QString pw = edPW->text();
    // A forced password needs at least 5 characters; otherwise it may be empty, meaning no cipher,
    // or at least 2 long. Either way the repeat must match.
    const bool longEnough = forcePW ? pw.size() >= kShortestForcedPassword
                                    : pw.isEmpty() || pw.size() >= kShortestCipherPassword;
    // Compared exactly: a repeat that differs only in letter case would
    // encipher the file with a password nobody typed.
    return longEnough && pw == edPW2->text();
}

QString TEndOfMeasurementForm::PasswordComplaint() const {
    // When passwords are not offered, no hint is shown.
    return allowPW ? PasswordHintFor(edPW->text(), edPW2->text(), forcePW) : QString();
}

// Settled when the skip tick is on (calIgnore), when verification is not forced, or when it is
// done.
bool TEndOfMeasurementForm::VerificationSettled() const { return calIgnore || noForceKal || calDone; }

bool TEndOfMeasurementForm::SkipsVerification() const {
    return VerificationRequiredAndOpen() && CheckNoCal.GetIsSelected();
}

void TEndOfMeasurementForm::EvaluateFinishRule() {
    // Done is hidden rather than disabled, and TryFinish relies on that through DoneVisible.
    pbDone->setVisible(VerificationSettled() && PasswordConfirmed());
    ShowPasswordHint();
}

void TEndOfMeasurementForm::ShowPasswordHint() {
    const QString why = PasswordComplaint();
    // Nothing happens when the same hint, or none, is already shown, which spares a relayout on
    // every keystroke; a new hint can change the window's height.
    if (why == PasswordHint()) return;
    lShortPW->setText(why);
    lShortPW->setVisible(!why.isEmpty());
    ArrangeControls();
}

void TEndOfMeasurementForm::TryFinish() {
    // The close box and the Done button both come here; while Done is hidden, nothing happens and
    // the window stays open.
    if (!DoneVisible()) return;
    // Skipping an open verification needs a confirmation, and only the left answer goes on.
    if (SkipsVerification()) {
        if (AskMessageTexts(GetLangText(1376), GetLangText(948), GetLangText(1143), GetLangText(403), this) !=
            platform::kMessageLeft) {
            return;
        }
    }
    // The form does not close itself; it only posts the notification to the main window.
    PostMainNotify(kNotifyEndDialogDone, 0);
}

void TEndOfMeasurementForm::ClickSkip() {
    // Ignored when a recorded verification has disabled the tick, or when no forced verification
    // is open to skip.
    if (!CheckNoCal.GetIsEnabled() || !VerificationRequiredAndOpen()) return;
    CheckNoCal.DoClick();
    // calIgnore follows the tick, so unticking reopens the verification and can hide Done again.
    calIgnore = CheckNoCal.GetIsSelected();
    EvaluateFinishRule();
    pbNoCal->Invalidate();
}

void TEndOfMeasurementForm::ClickShowPassword() {
    // Stopping first means a second show starts a full countdown, and hiding cancels a pending
    // one.
    tPWShow->stop();
    CshowPW.DoClick();
    SetPasswordVisible(CshowPW.GetIsSelected());
    if (CshowPW.GetIsSelected()) tPWShow->start();
}

void TEndOfMeasurementForm::SetPasswordVisible(bool visible) {
    for (QLineEdit* edit : {edPW, edPW2}) edit->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    pbShowPW->Invalidate();
}

void TEndOfMeasurementForm::ClickVerification() {
    // A verification that is already recorded is not requested again.
    if (!calDone) PostMainNotify(kNotifyVerifyAfterMeasurement, 0);
}

void TEndOfMeasurementForm::ClickHints() { PostMainNotify(kNotifyShowHints, kShowHintsBelowEndDialog); }

QString TEndOfMeasurementForm::VerificationText() const {
    if (calDone) {
        // The verification time, then the difference as an absolute value with one decimal.
        return GetLangText(129) + QStringLiteral(": ") + TimeText(cnt) + QLatin1Char('\n') +
               WithTextArgument(GetLangText(951), FixedText(std::fabs(cnd), 1));
    }
    // Empty when verification is not forced; otherwise the text for an open verification.
    return noForceKal ? QString() : GetLangText(65);
}

void TEndOfMeasurementForm::closeEvent(QCloseEvent* event) {
    // The close box never closes the window directly; it counts as pressing Done.
    event->ignore();
    TryFinish();
}

// The buttons' common width and the select boxes follow their texts.
void TEndOfMeasurementForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    ApplyCaptions();
    ArrangeControls();
}

bool TEndOfMeasurementForm::eventFilter(QObject* watched, QEvent* event) {
    // An Enter completed in the first edit moves the focus to the repeat and is consumed.
    if (watched == edPW && enterWatch_.CompletesPress(event)) {
        edPW2->setFocus();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TEndOfMeasurementForm::PaintHeading(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), true, clText};
    b.DrawText(box->ClientRect(), GetLangText(1216), kTextLeft | kTextVCenter | kTextWordBreak);
}

void TEndOfMeasurementForm::PaintSymbol(TPaintBox32* box) {
    box->Buffer().Clear(clBack32);
    // A warning while a forced verification is open, otherwise the filled info symbol.
    DrawSymbolFull(box, VerificationRequiredAndOpen() ? kSymbolWarning : kSymbolInfoFilled);
}

void TEndOfMeasurementForm::PaintVerification(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    b.Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * mySf), false, clText};
    b.DrawText(box->ClientRect(), VerificationText(), kTextLeft | kTextVCenter | kTextWordBreak);
}

void TEndOfMeasurementForm::ArrangeControls() {
    const double s = mySf;
    const int m = RoundI(8 * s);
    const QFont font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * s), false, clText}.ToQFont();
    setFont(font);
    for (QLabel* label : {Label1, labelPW2, lShortPW}) label->setFont(font);
    for (QLineEdit* edit : {edPW, edPW2}) SetEditStyle(edit, s);
    // Buttons first: their common width sets the smallest client width.
    int r = 0;
    for (const auto& [button, id] : {std::pair{pbHints, 945}, std::pair{pbKal, 1087}, std::pair{pbDone, 944}}) {
        InitButton(button, s, false);
        // r ends up as the width the widest button text needs, and all three buttons share it.
        r = std::max(r, ButtonWidthFor(button, GetLangText(id), s));
    }
    const int headingH = RoundI(50 * s);
    int bottom = m + headingH;
    int areaWidth = 0;
    const bool pwArea = allowPW;
    // The password widgets show only when passwords are allowed, and the hint is hidden along with
    // them.
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(edPW), static_cast<QWidget*>(pbShowPW),
                       static_cast<QWidget*>(edPW2), static_cast<QWidget*>(labelPW2)}) {
        w->setVisible(pwArea);
    }
    if (!pwArea) lShortPW->setVisible(false);
    if (pwArea) {
        Label1->adjustSize();
        Label1->move(m, bottom + m);
        bottom = Label1->geometry().bottom() + 1;
        const int editW = RoundI(220 * s);
        const int editH = edPW->sizeHint().height();
        edPW->setGeometry(m, bottom + m, editW, editH);
        const int boxW = CshowPW.GetWidth(pbShowPW, GetLangText(996), s);
        pbShowPW->setGeometry(edPW->geometry().right() + 1 + m, edPW->y(), boxW, editH);
        edPW2->setGeometry(m, edPW->geometry().bottom() + 1 + m, editW, editH);
        labelPW2->adjustSize();
        labelPW2->move(pbShowPW->x(), edPW2->y() + (editH - labelPW2->height()) / 2);
        bottom = edPW2->geometry().bottom() + 1;
        areaWidth = std::max({Label1->geometry().right(), pbShowPW->geometry().right(), labelPW2->geometry().right()}) +
                    1 + m;
        if (!lShortPW->isHidden()) {
            lShortPW->adjustSize();
            lShortPW->move(m, bottom + m / 2);
            bottom = lShortPW->geometry().bottom() + 1;
            areaWidth = std::max(areaWidth, lShortPW->geometry().right() + 1 + m);
        }
    }
    // Three buttons and four margins: with m = 8 and r = 100, the window is at least 332 wide.
    const int clientW = std::max(areaWidth, 4 * m + 3 * r);
    pbLine->setVisible(pwArea && !noForceKal);
    // isVisibleTo reads the line's own flag, which holds even while the form itself is hidden and
    // isVisible would be false.
    if (pbLine->isVisibleTo(this)) {
        pbLine->setGeometry(0, bottom + m, clientW, 1);
        bottom = pbLine->geometry().bottom() + 1;
    }
    const bool infoShown = !noForceKal || calDone;
    pbInfo->setVisible(infoShown);
    if (infoShown) {
        // A long text in a narrow window wraps; the box grows with it.
        pbInfo->Buffer().Font = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * s), false, clText};
        const int textH = pbInfo->Buffer()
                              .MeasureText(QRect(0, 0, clientW - 2 * m, 10000), VerificationText(), kTextWordBreak)
                              .height();
        // At least 40 units once a verification is recorded, since its text has two lines, else
        // 25; taller when the measured text needs more.
        pbInfo->setGeometry(m, bottom + m, clientW - 2 * m, std::max(RoundI((calDone ? 40 : 25) * s), textH + 2));
        bottom = pbInfo->geometry().bottom() + 1;
    }
    const bool skipShown = VerificationRequiredAndOpen() || (!noForceKal && !CheckNoCal.GetIsEnabled());
    // The skip tick is not shown once a verification is recorded.
    pbNoCal->setVisible(skipShown && !calDone);
    if (!pbNoCal->isHidden()) {
        pbNoCal->setGeometry(m, bottom + m, clientW - 2 * m, RoundI(25 * s));
        bottom = pbNoCal->geometry().bottom() + 1;
    }
    const int buttonH = RoundI(33 * s);
    const int buttonTop = bottom + m;
    pbHints->setGeometry(m, buttonTop, r, buttonH);
    // Hints sits at the left margin, Verification is centred and Done sits at the right margin.
    pbKal->setGeometry(RoundI((clientW - r) / 2.0), buttonTop, r, buttonH);
    pbDone->setGeometry(clientW - m - r, buttonTop, r, buttonH);
    pbSymbol->setGeometry(m, m, headingH, headingH);
    pbTopInfo->setGeometry(2 * m + headingH, m, clientW - m - (2 * m + headingH), headingH);
    // The height ends a margin below the buttons, so each shown or hidden row changes the window's
    // size.
    setFixedSize(clientW, buttonTop + buttonH + m);
    for (TPaintBox32* box : {pbTopInfo, pbSymbol, pbShowPW, pbLine, pbInfo, pbNoCal, pbHints, pbKal, pbDone}) {
        box->Invalidate();
    }
}
