// Options pages "Communication" (the web server's addresses, port and HTTPS,
// the logo while idle) and "Time stamp" (the time-server comparison and its
// check).
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>

#include <cerrno>

#include "platform/date_time.h"
#include "remote/ip_handling.h"
#include "remote/web_server.h"
#include "settings/options_dialog.h"
#include "settings/tick_rows.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/message_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// The three text ids feed the port hint built by PortRule, and kCertificateIcon is the icon index
// that PaintSslBox passes to DrawSvgIcon for the square beside the HTTPS tick.
constexpr int32_t kPortRefusedText = 1390;
constexpr int32_t kWebAnswersText = 1391;
constexpr int32_t kHttpsAnswersText = 1392;
constexpr int32_t kCertificateIcon = 2;

// Public time servers in three groups: pools, national institutes, vendors.
const char* const kTimeServers[] = {"pool.ntp.org", "de.pool.ntp.org", "europe.pool.ntp.org", nullptr,
                                    "ptbtime1.ptb.de", "ptbtime2.ptb.de", "ptbtime3.ptb.de", "time.nist.gov", nullptr,
                                    "time.google.com", "time.cloudflare.com", "time.windows.com"};

}  // namespace

void TvtpOptionen::BuildIpPage() {
    QWidget* page = Page(tsIP);
    auto* group = new QGroupBox(GetLangText(928), page);
    group->setObjectName(QStringLiteral("gbIp"));
    NewLabel(group, "Label8", GetLangText(347));
    // The handler may be absent, and then n is 0: the page gets no address rows and Label8 is
    // hidden further down.
    TIpHandling* ips = ipHandling.load();
    const int n = ips != nullptr ? ips->GetNumIps() : 0;
    // Both vectors are sized before any row pointer is taken, because rows keeps pointers into
    // aIpCheck; aIpCheck must not be resized while pbIp holds them.
    aIpCheck.assign(n, TSelBox());
    aLocalIpState.assign(n, false);
    std::vector<TSelBox*> rows;
    for (int id = 0; id < n; ++id) {
        // aLocalIpState is a local copy of each address state, so toggling a row changes only this
        // copy, which IsIpActive reads.
        aLocalIpState[id] = ips->GetIpState(id);
        aIpCheck[id].SetSelected(aLocalIpState[id]);
        aIpCheck[id].SetLabel(ips->GetIp(id));
        rows.push_back(&aIpCheck[id]);
    }
    pbIp = new TTickRows(group, rows);
    pbIp->setObjectName(QStringLiteral("pbIp"));
    pbIp->SetScale(localSf);
    tickBoxes_.push_back(pbIp);
    pbIp->OnToggled = [this](int row) { aLocalIpState[row] = aIpCheck[row].GetIsSelected(); };
    // Draws the address info to the right of the tick. The text starts at the width the tick takes
    // with an empty label plus a scaled gap, e.g. 9 px at localSf 1.5. The list is fetched again
    // on each paint, and nothing is drawn if it has gone.
    pbIp->OnPaintRow = [this](TPaintBox32* box, int row, const QRect& rect) {
        TIpHandling* list = ipHandling.load();
        if (list == nullptr) return;
        TBitmap32& b = box->Buffer();
        const int left = aIpCheck[row].GetWidth(box, QString(), localSf) + RoundI(6 * localSf);
        b.Font.bold = false;
        b.Font.color = clText;
        b.DrawText(QRect(left, rect.y(), rect.width() - left, rect.height()), list->GetInfo(row),
                   kTextLeft | kTextVCenter | kTextSingleLine | kTextEndEllipsis);
    };
    if (n == 0) Label("Label8")->hide();

    // The HTTPS tick has no TTickRows of its own; pbSSL paints it and handles its clicks, with a
    // certificate square to the right of sslCheckRight.
    ticks_.push_back({"sslCheck", TSelBox()});
    ticks_.back().box.SetLabel(1194);
    auto* ssl = new TPaintBox32(group);
    ssl->setObjectName(QStringLiteral("pbSSL"));
    ssl->OnPaintBuffer = [this](TPaintBox32* box) { PaintSslBox(box); };
    ssl->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton button, int x, int) {
        if (button == Qt::LeftButton) SslBoxDown(x);
    };
    ssl->OnMouseMove = [this](TPaintBox32* box, int x, int) {
        // Tag 1 marks the pointer over the certificate square. The box repaints only when that
        // changes, not on every move, and PaintSslBox reads Tag for the hover fill.
        const intptr_t tag = x >= sslCheckRight ? 1 : 0;
        if (box->Tag != tag) {
            box->Tag = tag;
            box->Invalidate();
        }
    };
    // Leaving the box always clears the hover so the square is not left highlighted.
    ssl->OnMouseLeave = [](TPaintBox32* box) {
        box->Tag = 0;
        box->Invalidate();
    };
    NewLabel(group, "Port", QStringLiteral("Port"));
    // The range covers every TCP port number, and the right-click menu below offers common ones.
    QSpinBox* port = NewSpin(group, "sePort", 0, 65535);
    port->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* popPort = new QMenu(port);
    for (const auto& [caption, value] : {std::pair{"12", 12}, std::pair{"14", 14}, std::pair{"80 (HTML)", 80},
                                         std::pair{"81", 81}, std::pair{"8080", 8080}}) {
        QAction* item = popPort->addAction(QString::fromLatin1(caption));
        // value is copied into each lambda so every action sets its own port; the caption "80
        // (HTML)" still sets 80.
        connect(item, &QAction::triggered, this, [this, value = value] { SetPort(value); });
    }
    connect(port, &QWidget::customContextMenuRequested, this,
            [port, popPort](const QPoint& at) { popPort->popup(port->mapToGlobal(at)); });
    // Every port change reruns PortRule, which may show or hide the hint and lay the page out
    // again.
    connect(port, &QSpinBox::valueChanged, this, [this] { PortRule(); });
    // Where the server will answer, when that is not simply the port field.
    QLabel* hint = NewLabel(group, "lPortHint", QString());
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignTop);
    hint->hide();
    NewTicks(page, "pbLogoOnStop", {"sLogoOnStop"});
    Tick("sLogoOnStop").SetLabel(1171);
}

// Places the IP page from top to bottom and returns the first y below its last control. The port
// field sits at the right edge of the group with its label to the left, the hint spans the group
// under them, and the address list starts below whichever of the two ends lower.
int TvtpOptionen::LayoutIpPage(int w) {
    QWidget* page = Page(tsIP);
    auto* group = page->findChild<QGroupBox*>(QStringLiteral("gbIp"));
    const int rowH = RoundI(33 * localSf);
    const int groupW = w - 2 * mySpace;
    QSpinBox* port = Spin("sePort");
    const int fieldH = port->sizeHint().height();
    const int portW = RoundI(90 * localSf);
    port->setGeometry(groupW - mySpace - portW, gbTop, portW, fieldH);
    QLabel* portLabel = Label("Port");
    portLabel->adjustSize();
    portLabel->move(port->x() - mySpace / 2 - portLabel->width(), gbTop + (fieldH - portLabel->height()) / 2);
    QLabel* hint = Label("lPortHint");
    const int hintW = groupW - 2 * mySpace;
    // An empty hint gets height 0 so it takes no room even before it is hidden.
    hint->setGeometry(mySpace, gbTop + fieldH + lToCb, hintW, hint->text().isEmpty() ? 0 : hint->heightForWidth(hintW));
    QLabel* label8 = Label("Label8");
    label8->adjustSize();
    label8->move(mySpace, gbTop + (fieldH - label8->height()) / 2);
    TPaintBox32* ssl = Box("pbSSL");
    const int sslH = RoundI(30 * localSf);
    // The SSL box is the tick area plus a square as wide as the box is high, e.g. 45 px tall at
    // localSf 1.5 gives sslCheckRight + 45 in width.
    ssl->setGeometry(label8->x() + label8->width() + 16, gbTop + (fieldH - sslH) / 2, sslCheckRight + sslH, sslH);
    const int n = static_cast<int>(aIpCheck.size());
    // With the hint hidden, only the port row counts: gbTop 20 and fieldH 24 give listTop 44 +
    // mySpace.
    const int listTop = std::max(gbTop + fieldH, hint->isHidden() ? 0 : hint->y() + hint->height()) + mySpace;
    pbIp->setGeometry(mySpace, listTop, groupW - 2 * mySpace, n * rowH);
    group->setGeometry(mySpace, mySpace, groupW, listTop + n * rowH + mySpace);
    TickBox("pbLogoOnStop")->setGeometry(2 * mySpace, group->geometry().bottom() + 1 + mySpace, w - 3 * mySpace, rowH);
    // geometry().bottom() is the last pixel row, so +1 gives the first free row.
    return TickBox("pbLogoOnStop")->geometry().bottom() + 1;
}

// Clears the buffer, paints the tick left of sslCheckRight, and then paints the square: the hover
// fill first, so the certificate icon is drawn over it. Without main window services the icon is
// left out.
void TvtpOptionen::PaintSslBox(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    TSelBox& tick = Tick("sslCheck");
    tick.Paint(box, QRect(0, 0, sslCheckRight, box->height()), false, localSf, false, QString());
    const QRect square(sslCheckRight, 0, box->height(), box->height());
    if (box->Tag == 1) b.FillRect(square, clHover32);
    if (MainWindowServices* main = mainWindowServices()) {
        QPainter painter(&b.Image());
        main->DrawSvgIcon(painter, kCertificateIcon, QRectF(square));
    }
}

void TvtpOptionen::SslBoxDown(int x) {
    // The tick toggles only while the certificate file exists. A click on the tick without the
    // file, or on the square, opens the certificate manager instead.
    if (x < sslCheckRight && QFileInfo::exists(certFileLoc)) {
        Tick("sslCheck").DoClick();
    } else if (hooks_.manageCertificate) {
        TPaintBox32* box = Box("pbSSL");
        QString path = certFileLoc;
        QString phrase;
        // The manager opens just below the box. Path and phrase are taken only when it returns
        // true, so a cancelled dialog keeps the old ones.
        if (hooks_.manageCertificate(this, box->mapToGlobal(QPoint(0, box->height())), path, phrase)) {
            certFileLoc = path;
            mySSLPW = phrase;
        }
    }
    Box("pbSSL")->Invalidate();
    // A toggle or a new certificate can change HTTPS, so the port hint is worked out again.
    PortRule();
}

// With HTTPS the server listens on the TLS port whatever the field holds, so
// the field goes and the hint names the TLS port. Where the system keeps a
// port for its administrator, the hint names the port that answers instead.
void TvtpOptionen::PortRule() {
    const bool https = Tick("sslCheck").GetIsSelected();
    Label("Port")->setVisible(!https);
    Spin("sePort")->setVisible(!https);
    // Under HTTPS the TLS port is checked and the hidden field is ignored.
    const int32_t wanted = https ? kWebTlsPort : GetPort();
    const int32_t answering = WebAnswerPort(wanted);
    QStringList lines;
    if (answering != wanted) lines << WithTextArgument(GetLangText(kPortRefusedText), QString::number(wanted));
    // HTTPS always adds a line naming the answering port, so its hint shows even when nothing is
    // refused. Plain HTTP gets a hint only when answering differs from wanted, e.g. field 80 and
    // answering 80 give no lines and a hidden hint.
    if (https)
        lines << WithTextArgument(GetLangText(kHttpsAnswersText), QString::number(answering));
    else if (answering != wanted)
        lines << WithTextArgument(GetLangText(kWebAnswersText), QString::number(answering));
    QLabel* hint = Label("lPortHint");
    const bool wasShown = !hint->isHidden();
    hint->setText(lines.join(QLatin1Char(' ')));
    hint->setVisible(!lines.isEmpty());
    // The page is laid out again only when the hint was or is now visible, since only then can
    // listTop move.
    if (wasShown || !lines.isEmpty()) LayoutPage(tsIP);
}

bool TvtpOptionen::IsIpActive(int32_t id) const {
    // Negative or out-of-range ids give false instead of indexing past the vector.
    return id >= 0 && id < static_cast<int32_t>(aLocalIpState.size()) && aLocalIpState[id];
}

void TvtpOptionen::SetUseSSL(bool on) {
    Tick("sslCheck").SetSelected(on);
    Box("pbSSL")->Invalidate();
    // Going through PortRule keeps the port field and hint in step with a value set from outside.
    PortRule();
}
// Tick is not const, hence the cast; the same holds for the other getters.
bool TvtpOptionen::GetShowSSL() const { return const_cast<TvtpOptionen*>(this)->Tick("sslCheck").GetIsSelected(); }

void TvtpOptionen::SetLogoOnStop(bool on) {
    Tick("sLogoOnStop").SetSelected(on);
    TickBox("pbLogoOnStop")->Invalidate();
}
bool TvtpOptionen::GetLogoOnStop() const {
    return const_cast<TvtpOptionen*>(this)->Tick("sLogoOnStop").GetIsSelected();
}

// setValue clamps to 0..65535 and, when the value changes, fires valueChanged and with it
// PortRule.
void TvtpOptionen::SetPort(int32_t port) { Spin("sePort")->setValue(port); }
int32_t TvtpOptionen::GetPort() const { return Spin("sePort")->value(); }

// --- Time stamp ---

void TvtpOptionen::BuildTimeServerPage() {
    QWidget* page = Page(tsTimeServer);
    TTickRows* use = NewTicks(page, "pbUseTS", {"sTSUse"});
    Tick("sTSUse").SetLabel(1205);
    // Every toggle of the main tick reruns TimeServerRule, which enables or disables the dependent
    // ticks.
    use->OnToggled = [this](int) { TimeServerRule(); };
    NewTicks(page, "pbTSAllMessages", {"sTShowInfo"});
    Tick("sTShowInfo").SetLabel(1233);
    NewTicks(page, "pbTSOnStartup", {"sTSStartup"});
    Tick("sTSStartup").SetLabel(1206);
    NewTicks(page, "pbTsOnStart", {"sTSStart"});
    Tick("sTSStart").SetLabel(1207);
    NewTicks(page, "pbTsOnEnd", {"sTSEnd"});
    Tick("sTSEnd").SetLabel(1208);
    NewLabel(page, "lTimeHost", GetLangText(1209));
    QLineEdit* host = NewEdit(page, "edTsHost");
    host->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* pmTS = new QMenu(host);
    for (const char* name : kTimeServers) {
        // Null entries in kTimeServers become menu separators between the three groups.
        if (name == nullptr) {
            pmTS->addSeparator();
            continue;
        }
        QAction* item = pmTS->addAction(QString::fromLatin1(name));
        // The names are string literals that live for the whole program, so capturing the pointer
        // is enough.
        connect(item, &QAction::triggered, this, [this, name] { SetTsHost(QString::fromLatin1(name)); });
    }
    connect(host, &QWidget::customContextMenuRequested, this,
            [host, pmTS](const QPoint& at) { pmTS->popup(host->mapToGlobal(at)); });
    // One button both starts and cancels the check, and its caption follows TimeCheckRunning on
    // each repaint.
    TPaintBox32* check = NewButton(page, "pbTsCheck", 1212, [this] {
        if (TimeCheckRunning())
            CancelTimeCheck();
        else
            RunTimeCheck();
    });
    check->OnPaintBuffer = [this](TPaintBox32* box) { PaintButtonText(box, TimeCheckRunning() ? 403 : 1212); };
    NewLabel(page, "lTsResult", QString())->setWordWrap(true);
    Label("lTsResult")->hide();
    // Highlighted only while a host long enough to be asked is typed, or
    // while it cancels.
    check->OnMouseEnter = [this](TPaintBox32* box) {
        // The threshold of more than 3 characters matches the one RunTimeCheck uses to reject a
        // host.
        if (TimeCheckRunning() || GetTsHost().length() > 3) ButtonMouseEnter(box);
    };
    // Sets the initial enabled state of the dependent ticks from the main tick.
    TimeServerRule();
}

int TvtpOptionen::LayoutTimeServerPage(int w) {
    const int rowH = RoundI(30 * localSf);
    // Two halves plus three spaces fill the width: w 600 and mySpace 10 give half 285, and 10 +
    // 285 + 10 + 285 + 10 = 600.
    const int half = RoundI(w / 2.0 - 1.5 * mySpace);
    TickBox("pbUseTS")->setGeometry(mySpace, mySpace, half, rowH);
    TickBox("pbTSAllMessages")->setGeometry(2 * mySpace + half, mySpace, half, rowH);
    int top = mySpace + rowH;
    for (const char* name : {"pbTSOnStartup", "pbTsOnStart", "pbTsOnEnd"}) {
        top += mySpace;
        TickBox(name)->setGeometry(2 * mySpace, top, w - 3 * mySpace, rowH);
        top += rowH;
    }
    QLabel* label = Label("lTimeHost");
    label->adjustSize();
    label->move(mySpace, top + mySpace);
    QLineEdit* host = Edit("edTsHost");
    const int buttonW = RoundI(110 * localSf);
    const int buttonH = RoundI(33 * localSf);
    const int hostTop = label->y() + label->height() + mySpace;
    host->setGeometry(mySpace, hostTop, w - 3 * mySpace - buttonW, host->sizeHint().height());
    // The check button keeps a fixed scaled width at the right and is centred vertically on the
    // host edit.
    Box("pbTsCheck")->setGeometry(w - mySpace - buttonW, hostTop + (host->height() - buttonH) / 2, buttonW, buttonH);
    const int resultTop = std::max(host->geometry().bottom(), Box("pbTsCheck")->geometry().bottom()) + 1 + mySpace;
    QLabel* result = Label("lTsResult");
    const int resultW = w - 2 * mySpace;
    // The result label always reserves at least two label heights, so the page height does not
    // jump when a result appears.
    result->setGeometry(mySpace, resultTop, resultW, std::max(result->heightForWidth(resultW), 2 * label->height()));
    return result->geometry().bottom() + 1;
}

void TvtpOptionen::TimeServerRule() {
    const bool on = Tick("sTSUse").GetIsSelected();
    // The dependent ticks are only disabled, not cleared; the getters below mask them with
    // GetTsUse instead.
    for (const char* name : {"sTSStartup", "sTSStart", "sTSEnd", "sTShowInfo"}) Tick(name).SetEnable(on);
    for (const char* name : {"pbUseTS", "pbTSOnStartup", "pbTsOnStart", "pbTsOnEnd", "pbTSAllMessages"})
        TickBox(name)->Invalidate();
}

void TvtpOptionen::SetTsUse(bool on) {
    Tick("sTSUse").SetSelected(on);
    TimeServerRule();
}
bool TvtpOptionen::GetTsUse() const { return const_cast<TvtpOptionen*>(this)->Tick("sTSUse").GetIsSelected(); }

void TvtpOptionen::SetTsStartup(bool on) {
    Tick("sTSStartup").SetSelected(on);
    TickBox("pbTSOnStartup")->Invalidate();
}
void TvtpOptionen::SetTsStart(bool on) {
    Tick("sTSStart").SetSelected(on);
    TickBox("pbTsOnStart")->Invalidate();
}
void TvtpOptionen::SetTsEnd(bool on) {
    Tick("sTSEnd").SetSelected(on);
    TickBox("pbTsOnEnd")->Invalidate();
}
void TvtpOptionen::SetTSShowInfo(bool on) {
    Tick("sTShowInfo").SetSelected(on);
    TickBox("pbTSAllMessages")->Invalidate();
}

bool TvtpOptionen::GetTsStartup() const {
    auto* self = const_cast<TvtpOptionen*>(this);
    // Returns false whenever the time server is off, whatever the tick shows.
    return GetTsUse() && self->Tick("sTSStartup").GetIsSelected();
}
bool TvtpOptionen::GetTsStart() const {
    auto* self = const_cast<TvtpOptionen*>(this);
    return GetTsUse() && self->Tick("sTSStart").GetIsSelected();
}
bool TvtpOptionen::GetTsEnd() const {
    auto* self = const_cast<TvtpOptionen*>(this);
    return GetTsUse() && self->Tick("sTSEnd").GetIsSelected();
}
bool TvtpOptionen::GetTsShowInfo() const {
    // Unlike the other three, this getter returns its tick without masking it by GetTsUse.
    return const_cast<TvtpOptionen*>(this)->Tick("sTShowInfo").GetIsSelected();
}

void TvtpOptionen::SetTsHost(const QString& host) { Edit("edTsHost")->setText(host); }
QString TvtpOptionen::GetTsHost() const { return Edit("edTsHost")->text(); }

void TvtpOptionen::RunTimeCheck() {
    const QString host = GetTsHost();
    // A host of 3 characters or fewer is refused with a message and no request is made.
    if (host.length() <= 3) {
        AskMessage(GetLangText(1320), 0, 1204, 0, 0, 1054, this);
        return;
    }
    // A second start while one check runs, or with no check hook installed, does nothing.
    if (timeCheckRunning_ || !hooks_.startTsCheck) return;
    ShowTimeCheckResult(QString());
    // Busy is set before the hook is called, so an answer delivered during startTsCheck still
    // clears it through TimeCheckAnswered. Setting it afterwards would leave the button stuck in
    // cancel mode.
    SetTimeCheckBusy(true);
    const bool started =
        hooks_.startTsCheck(host, [this, host](const TTimeCheckAnswer& answer) { TimeCheckAnswered(host, answer); });
    if (!started) {
        SetTimeCheckBusy(false);
        ShowTimeCheckResult(GetLangText(1319));
    }
}

namespace {

// Why a time server gave no time.
QString NoTimeReason(const TTimeCheckAnswer& answer) {
    // Unreachable is split by the system error: the four network-level errno values share one text
    // and any other error gets another. Answer and NoAnswer fall through to the timeout text,
    // which gets kSntpTimeoutMs filled in.
    switch (answer.result) {
    case TSntpResult::Unresolvable: return GetLangText(1317);
    case TSntpResult::NoSocket: return GetLangText(1536);
    case TSntpResult::Unreachable:
        switch (answer.systemError) {
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EADDRNOTAVAIL: return GetLangText(1537);
        default: return GetLangText(1538);
        }
    case TSntpResult::Refused: return FillTextArguments(GetLangText(1318), {QString::number(answer.port)});
    case TSntpResult::Failed: return GetLangText(1539);
    case TSntpResult::Answer:
    case TSntpResult::NoAnswer: break;
    }
    return FillTextArguments(GetLangText(1316), {QString::number(kSntpTimeoutMs)});
}

}  // namespace

void TvtpOptionen::TimeCheckAnswered(const QString& host, const TTimeCheckAnswer& answer) {
    SetTimeCheckBusy(false);
    QString message;
    // Only a server time above 0 counts as an answer. It is shown next to the local time of this
    // machine, and anything else gives the failure text with its reason.
    if (answer.serverTime > 0) {
        message = WithTextArgument(GetLangText(1202), host) + QStringLiteral(": ") +
                  DateTimeText(answer.serverTime) + QStringLiteral("\r\n") + GetLangText(1203) +
                  QStringLiteral(": ") + DateTimeText(platform::SystemLocalNow());
    } else {
        message = WithTextArgument(GetLangText(1201), host) + QStringLiteral("\r\n") + NoTimeReason(answer);
    }
    ShowTimeCheckResult(message);
    // The result goes both to the label on the page and to a message box.
    AskMessage(message, 0, 1204, 0, 0, 1054, this);
}

void TvtpOptionen::CancelTimeCheck() {
    // Does nothing unless a check runs, so a late cancel neither calls the hook nor overwrites a
    // shown result.
    if (!timeCheckRunning_) return;
    if (hooks_.cancelTsCheck) hooks_.cancelTsCheck();
    SetTimeCheckBusy(false);
    ShowTimeCheckResult(GetLangText(1314));
}

void TvtpOptionen::ShowTimeCheckResult(const QString& text) {
    QLabel* result = Label("lTsResult");
    // The messages use "\r\n", which the label shows as plain line breaks; empty text hides the
    // label.
    result->setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    result->setVisible(!text.isEmpty());
}

// While the server is asked the check button cancels.
void TvtpOptionen::SetTimeCheckBusy(bool on) {
    // The flag drives the button caption, its hover and the start and cancel guards. The busy
    // cursor is set on the whole page.
    timeCheckRunning_ = on;
    if (on)
        Page(tsTimeServer)->setCursor(Qt::BusyCursor);
    else
        Page(tsTimeServer)->unsetCursor();
    Box("pbTsCheck")->Invalidate();
}
