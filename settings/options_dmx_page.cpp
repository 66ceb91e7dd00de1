// The DMX page of the options dialog: DMX output over Art-Net, its level
// sources, the node address and the four scenes. Every change goes into the
// DMX data at once; the opener restores them on Cancel.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

#include "remote/art_net_control.h"
#include "remote/dmx_data.h"
#include "settings/dmx_setup_dialog.h"
#include "settings/menu_header.h"
#include "settings/modal_runner.h"
#include "settings/options_dialog.h"
#include "settings/tick_rows.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Sent with kNotifyArtNetSetup after a scene editor closes, where a scene number goes while the
// editor is open.
constexpr int32_t kSceneSetupDark = 255;
// Each row gives one scene button. BuildDmxPage creates them in this order, LayoutDmxPage stacks
// them top to bottom in the same order, and EditDmxScene resets all of them after an edit.
const struct {
    const char* name;
    int32_t textId;
    int32_t scene;
} kSceneButtons[] = {{"pbNormal", 899, 16}, {"pbDMXWarn", 900, 17}, {"pbDMXOver", 901, 18}, {"pbNom", 892, 20}};

// Selects the context menu that DmxFieldMenu builds. That switch handles kFieldIp on its own and
// treats every other value as one of the three spin boxes.
enum DmxField { kFieldIp, kFieldNet, kFieldSubNet, kFieldUniverse };

// Plain decimal parts only: a sign, a blank or a leading zero would pass a
// number conversion but not the output's address parser.
bool ValidIpPart(const QString& part) {
    // Accepts "0" or one to three digits with no leading zero, so "007", "+1" and " 1" fail. A
    // part that passes the pattern can still be too large, like "256", so the toInt check caps it
    // at 255.
    static const QRegularExpression kDecimal(QStringLiteral("^(0|[1-9][0-9]{0,2})$"));
    return kDecimal.match(part).hasMatch() && part.toInt() <= 255;
}

// Needs exactly four parts. "1.2.3" gives three and fails, "1.2.3.4." gives five with an empty
// last part and fails, and an empty text gives one empty part and fails.
bool ValidIpText(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), ValidIpPart);
}

}  // namespace

// The widgets are created first and looked up by name afterwards, so DmxTakeFromData and
// DmxUseRule must run last. The spin boxes and the IP edit write into the DMX data as they change,
// except while dmxTaking_ is set.
void TvtpOptionen::BuildDmxPage() {
    QWidget* page = Page(tsDMX);
    for (const auto& b : kSceneButtons) {
        const int32_t scene = b.scene;
        // The scene is copied into the lambda so each button keeps its own number after the loop
        // variable changes.
        NewButton(page, b.name, b.textId, [this, scene] { EditDmxScene(scene); });
    }
    TTickRows* mode = NewTicks(page, "pbDmxMode", {"sDmxUse", "sDmxLeq", "sDmxLeqK", "sDmxPeak"});
    Tick("sDmxUse").SetLabel(144);
    Tick("sDmxLeq").SetLabel(909);
    Tick("sDmxLeqK").SetLabel(910);
    Tick("sDmxPeak").SetLabel(908);
    // The row index follows the order of the list above, so row 0 is sDmxUse and rows 1 to 3 are
    // the level sources.
    mode->OnToggled = [this](int row) { DmxUseClicked(row); };
    NewLabel(page, "Label14", GetLangText(902));
    QLineEdit* ip = NewEdit(page, "edDMXIP");
    connect(ip, &QLineEdit::textChanged, this, [this] { DmxIpChanged(); });
    NewLabel(page, "Label16", GetLangText(906));
    // The ranges 0–127, 0–15 and 0–15 match the masks DmxCopyDevice applies when it splits a
    // device address. So a copied address always fits the spin boxes.
    QSpinBox* net = NewSpin(page, "seDMXNode", 0, 127);
    NewLabel(page, "Label1", GetLangText(903));
    QSpinBox* sub = NewSpin(page, "seSubNode", 0, 15);
    NewLabel(page, "Label17", GetLangText(907));
    QSpinBox* uni = NewSpin(page, "seDMXUni", 0, 15);
    connect(net, &QSpinBox::valueChanged, this, [this](int v) {
        // While DmxTakeFromData fills the fields, the values it has just read are not written back
        // one by one while the other fields still hold older values. The list selection below is
        // still updated.
        if (TDMXData* dmx = dmxData.load(); dmx && !dmxTaking_) dmx->SetNode(v);
        DmxSelectByAddress();
    });
    connect(sub, &QSpinBox::valueChanged, this, [this](int v) {
        if (TDMXData* dmx = dmxData.load(); dmx && !dmxTaking_) dmx->SetSubNode(v);
        DmxSelectByAddress();
    });
    connect(uni, &QSpinBox::valueChanged, this, [this](int v) {
        if (TDMXData* dmx = dmxData.load(); dmx && !dmxTaking_) dmx->SetUniverse(v);
        DmxSelectByAddress();
    });
    const std::pair<QWidget*, int> menus[] = {{ip, kFieldIp}, {net, kFieldNet}, {sub, kFieldSubNet},
                                              {uni, kFieldUniverse}};
    // Each field gets its own menu. DmxFieldMenu clears and refills it every time it is requested,
    // so the "last value" entry reflects the text or value at that moment.
    for (const auto& [field, which] : menus) {
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        auto* menu = new QMenu(field);
        // The init-capture `which = which` is needed because a structured binding cannot be
        // captured directly before C++20.
        connect(field, &QWidget::customContextMenuRequested, this, [this, field, menu, which = which](QPoint at) {
            DmxFieldMenu(menu, which);
            menu->popup(field->mapToGlobal(at));
        });
    }
    NewCombo(page, "cbArtNetDevice");
    NewButton(page, "pbDMXFromCB", 1167, [this] { DmxCopyDevice(); });
    // LayoutDmxPage gives this hint the same rectangle as the device list. DmxNodeHint shows it
    // only when the list is empty.
    NewLabel(page, "lDmxNodes", QString())->setWordWrap(true);
    QLabel* off = NewLabel(page, "lDmxOff", QString());
    off->setWordWrap(true);
    off->setStyleSheet(QStringLiteral("color: %1;").arg(QColorOf(clRed).name()));
    QLabel* copyright = NewLabel(page, "lArtNetCR", ArtNetCopyrightText());
    copyright->setWordWrap(true);

    // Without DMX data the whole page is greyed out and the fields keep their spin-box defaults.
    // DmxUseRule still runs so visibility matches the use tick.
    if (dmxData.load() != nullptr)
        DmxTakeFromData();
    else
        page->setEnabled(false);
    DmxUseRule();
}

int TvtpOptionen::LayoutDmxPage(int w) {
    const int rowH = RoundI(33 * localSf);
    const int sceneW = RoundI(180 * localSf);
    int y = mySpace;
    for (const auto& b : kSceneButtons) {
        Box(b.name)->setGeometry(mySpace, y, sceneW, rowH);
        y += rowH + 3;
    }
    const int modeLeft = mySpace + sceneW + mySpace;
    TickBox("pbDmxMode")->setGeometry(modeLeft, mySpace, w - modeLeft - mySpace, y - 3 - mySpace);
    const int fieldH = Edit("edDMXIP")->sizeHint().height();
    // The address rows start one space below the last scene button. The trailing 3 px gap the loop
    // added is taken back first.
    const int addrTop = y - 3 + mySpace;
    const int ipW = RoundI(120 * localSf);
    QLineEdit* ip = Edit("edDMXIP");
    // The IP field's right edge lines up with the right edge of the scene column.
    ip->setGeometry(mySpace + sceneW - ipW, addrTop, ipW, fieldH);
    // Puts a label 3 px to the left of rightEdge and centres it vertically on a field of height
    // fieldH.
    auto placeLabel = [&](const char* name, int rightEdge, int top) {
        QLabel* l = Label(name);
        l->adjustSize();
        l->move(rightEdge - 3 - l->width(), top + (fieldH - l->height()) / 2);
    };
    placeLabel("Label14", ip->x(), addrTop);
    const int spinW = RoundI(60 * localSf);
    QLabel* l16 = Label("Label16");
    l16->adjustSize();
    l16->move(ip->x() + ip->width() + mySpace, addrTop + (fieldH - l16->height()) / 2);
    QSpinBox* net = Spin("seDMXNode");
    net->setGeometry(l16->x() + l16->width() + 3, addrTop, spinW, fieldH);
    QLabel* l1 = Label("Label1");
    l1->adjustSize();
    l1->move(net->x() + net->width() + mySpace, addrTop + (fieldH - l1->height()) / 2);
    QSpinBox* sub = Spin("seSubNode");
    sub->setGeometry(l1->x() + l1->width() + 3, addrTop, spinW, fieldH);
    QSpinBox* uni = Spin("seDMXUni");
    // The universe spin box sits on a second row under the subnet spin box, with its label to the
    // left.
    uni->setGeometry(sub->x(), addrTop + fieldH + mySpace, spinW, fieldH);
    placeLabel("Label17", uni->x(), uni->y());
    QComboBox* devices = Combo("cbArtNetDevice");
    TPaintBox32* copy = Box("pbDMXFromCB");
    const int listTop = uni->y() + fieldH + mySpace;
    const int listH = devices->sizeHint().height();
    // The copy button is pinned to the right edge. The device list takes the width left of it,
    // minus a space.
    copy->move(w - mySpace - copy->width(), listTop + (listH - copy->height()) / 2);
    devices->setGeometry(mySpace, listTop, copy->x() - 2 * mySpace, listH);
    Label("lDmxNodes")->setGeometry(mySpace, listTop, w - 2 * mySpace, listH);
    // In the place of the address fields, which an output that is off hides.
    QLabel* off = Label("lDmxOff");
    off->setGeometry(mySpace, addrTop, w - 2 * mySpace, std::max(off->heightForWidth(w - 2 * mySpace), fieldH));
    QLabel* copyright = Label("lArtNetCR");
    const int crTop = std::max(listTop + listH, copy->y() + copy->height()) + mySpace;
    copyright->setGeometry(mySpace, crTop, w - 2 * mySpace, copyright->heightForWidth(w - 2 * mySpace));
    return copyright->geometry().bottom() + 1;
}

// Dereferences the DMX data without a check. BuildDmxPage calls it only when the data is present.
// The dmxOld* values are kept as the "last" entries that DmxFieldMenu offers.
void TvtpOptionen::DmxTakeFromData() {
    TDMXData* dmx = dmxData.load();
    Tick("sDmxUse").SetSelected(dmx->GetUseIt());
    DmxUseRule();
    dmxOldIP = dmx->GetIp();
    dmxOldSubNode = dmx->GetSubNode();
    dmxOldNode = dmx->GetNode();
    dmxOldUniverse = dmx->GetSubUni();
    // The flag must be set before the first setValue and cleared after the last one. Otherwise
    // each spin handler writes a partly restored address into the DMX data.
    dmxTaking_ = true;
    Edit("edDMXIP")->setText(dmxOldIP);
    Spin("seDMXNode")->setValue(dmxOldNode);
    Spin("seDMXUni")->setValue(dmxOldUniverse);
    Spin("seSubNode")->setValue(dmxOldSubNode);
    dmxTaking_ = false;
    // A bit set. Each level-source tick is set from its own bit, independently of the others.
    const int32_t show = dmx->GetDMXShow();
    Tick("sDmxPeak").SetSelected((show & kDmxShowPeak) != 0);
    Tick("sDmxLeq").SetSelected((show & kDmxShowLeq) != 0);
    Tick("sDmxLeqK").SetSelected((show & kDmxShowLeqK) != 0);
}

// The address fields and the device list belong to a switched-on output.
void TvtpOptionen::DmxUseRule() {
    const bool on = Tick("sDmxUse").GetIsSelected();
    // An empty list and its Copy button would offer nothing to take.
    const bool listed = Combo("cbArtNetDevice")->count() > 0;
    Combo("cbArtNetDevice")->setVisible(on && listed);
    Box("pbDMXFromCB")->setVisible(on && listed);
    Edit("edDMXIP")->setVisible(on);
    for (const char* name : {"seDMXNode", "seSubNode", "seDMXUni"}) Spin(name)->setVisible(on);
    for (const char* name : {"Label14", "Label16", "Label1", "Label17"}) Label(name)->setVisible(on);
    // The level sources stay selectable only while the output is on. Their ticks keep their state
    // when greyed out.
    for (const char* name : {"sDmxLeq", "sDmxLeqK", "sDmxPeak"}) Tick(name).SetEnable(on);
    // Switching on notifies the main window and starts polling only if DMX data exists. Switching
    // off stops the poll first, which gives back the busy cursor, and then notifies.
    if (on) {
        if (dmxData.load() != nullptr) {
            PostMainNotify(kNotifyArtNetSwitch, 2);
            DmxPollStart();
        }
    } else {
        DmxPollStop();
        PostMainNotify(kNotifyArtNetSwitch, 0);
    }
    // Both hints read the visibility and busy state set above, so they must come after it.
    DmxNodeHint();
    DmxOffReasonHint();
    TickBox("pbDmxMode")->Invalidate();
}

// Why the output switched itself off, while it stays off.
void TvtpOptionen::DmxOffReasonHint() {
    TDMXData* dmx = dmxData.load();
    // The reason is shown only while DMX data exists and the use tick is off. In every other case
    // the text is empty and the label is hidden.
    const QString reason = dmx != nullptr && !Tick("sDmxUse").GetIsSelected() ? dmx->OffReason() : QString();
    QLabel* off = Label("lDmxOff");
    off->setText(reason);
    off->setVisible(!reason.isEmpty());
}

// The output may have switched itself off since the tick was set (the
// output starts on the main window's side): the tick follows it.
void TvtpOptionen::DmxFollowOutput() {
    TDMXData* dmx = dmxData.load();
    // Only the change from on to off is followed. The device list is cleared because devices found
    // under the old state are stale, and DmxUseRule then stops the poll.
    if (dmx != nullptr && Tick("sDmxUse").GetIsSelected() && !dmx->GetUseIt()) {
        Tick("sDmxUse").SetSelected(false);
        Combo("cbArtNetDevice")->clear();
        DmxUseRule();
    }
    DmxOffReasonHint();
}

void TvtpOptionen::DmxNodeHint() {
    QLabel* hint = Label("lDmxNodes");
    const bool on = Tick("sDmxUse").GetIsSelected();
    // One text while a poll is running (busy cursor set), the other after it. DmxDeviceRefresh
    // stops the poll before calling this, so it ends on the second text.
    hint->setText(GetLangText(dmxBusyCursor_ ? 1321 : 1322));
    hint->setVisible(on && Combo("cbArtNetDevice")->count() == 0);
}

void TvtpOptionen::DmxUseClicked(int row) {
    // Row 0 is the use tick. Toggling it clears devices found before and reapplies visibility. The
    // level-source rows skip this step.
    if (row == 0) {
        // Devices found before are stale once the output switches.
        Combo("cbArtNetDevice")->clear();
        DmxUseRule();
    }
    if (TDMXData* dmx = dmxData.load()) {
        // Every toggle writes both the use flag and all three level sources, whichever row
        // changed.
        dmx->SetUseIt(Tick("sDmxUse").GetIsSelected());
        dmx->SetDMXShow(Tick("sDmxPeak").GetIsSelected(), Tick("sDmxLeq").GetIsSelected(),
                        Tick("sDmxLeqK").GetIsSelected());
    }
    DmxOffReasonHint();
}

// The busy cursor is shown once, however often the poll is restarted.
void TvtpOptionen::DmxPollStart() {
    // QApplication stacks override cursors, and each push needs its own restore. The flag keeps
    // this page at one push however often polling restarts.
    if (!dmxBusyCursor_) QApplication::setOverrideCursor(Qt::WaitCursor);
    dmxBusyCursor_ = true;
    tArtPoll->start();
}

void TvtpOptionen::DmxPollStop() {
    tArtPoll->stop();
    // Restores only what was pushed, so stopping twice, or stopping without a start, leaves the
    // cursor stack alone.
    if (dmxBusyCursor_) QApplication::restoreOverrideCursor();
    dmxBusyCursor_ = false;
}

// Stops polling first, which restores the cursor, then lets the use tick follow the output, then
// rebuilds the list. Each item's data is its device id and its index equals that id.
void TvtpOptionen::DmxDeviceRefresh() {
    DmxPollStop();
    DmxFollowOutput();
    if (TArtNetControl* control = artNetControl.load()) {
        QComboBox* list = Combo("cbArtNetDevice");
        list->clear();
        for (int32_t id = 0; id < control->GetNumDevices(); ++id) list->addItem(control->GetInfoById(id), id);
        // Without DMX data or control nothing else happens here. The list keeps whatever
        // DmxFollowOutput left in it.
        if (list->count() > 0) list->setCurrentIndex(0);
        DmxSelectByAddress();
        const bool any = list->count() > 0;
        const bool on = Tick("sDmxUse").GetIsSelected();
        list->setVisible(any && on);
        Box("pbDMXFromCB")->setVisible(any && on);
        // A single device is shown but cannot be changed, since there is nothing to choose
        // between.
        list->setEnabled(list->count() > 1);
    }
    DmxNodeHint();
}

// Selects the device matching the typed address, with net in the high byte, then subnet, then
// universe. For example net 1, subnet 2 and universe 3 give 256 + 32 + 3 = 291. An unknown address
// (an id out of range) selects the first entry. Fewer than two entries leave the selection as it
// is.
void TvtpOptionen::DmxSelectByAddress() {
    TArtNetControl* control = artNetControl.load();
    QComboBox* list = Combo("cbArtNetDevice");
    if (control == nullptr || list == nullptr || list->count() < 2) return;
    const int32_t address =
        Spin("seDMXNode")->value() * 256 + Spin("seSubNode")->value() * 16 + Spin("seDMXUni")->value();
    const int32_t id = control->GetIdByAdr(address);
    list->setCurrentIndex(id >= 0 && id < list->count() ? id : 0);
}

// The reverse of DmxSelectByAddress. 291 splits into (291>>8)&0x7F = 1, (291>>4)&0xF = 2 and
// 291&0xF = 3. The id is read before the spins change because each spin change reselects the list.
// Setting the IP text runs DmxIpChanged, which writes it to the data only if it is valid.
void TvtpOptionen::DmxCopyDevice() {
    TArtNetControl* control = artNetControl.load();
    QComboBox* list = Combo("cbArtNetDevice");
    if (control == nullptr || list->currentIndex() < 0) return;
    const int32_t id = list->currentData().toInt();
    Edit("edDMXIP")->setText(control->GetIpById(id));
    const int32_t address = control->GetAddress(id);
    Spin("seDMXNode")->setValue((address >> 8) & 0x7F);
    Spin("seSubNode")->setValue((address >> 4) & 0xF);
    Spin("seDMXUni")->setValue(address & 0xF);
}

bool TvtpOptionen::DmxIpValid() const { return ValidIpText(Edit("edDMXIP")->text()); }

// The typed address would be dropped without a word: the dialog stays open
// on the field and says why. Only a running output needs one.
bool TvtpOptionen::DmxAddressTaken() {
    if (dmxData.load() == nullptr || !Tick("sDmxUse").GetIsSelected() || DmxIpValid()) return true;
    Select_Window(tsDMX);
    QLineEdit* ip = Edit("edDMXIP");
    AskMessage(FillTextArguments(GetLangText(1326), {ip->text()}), 0, 902, 0, 0, 1054, this);
    ip->setFocus();
    ip->selectAll();
    return false;
}

void TvtpOptionen::DmxIpChanged() {
    QLineEdit* ip = Edit("edDMXIP");
    // Invalid text only turns the field red. The DMX data keeps the last valid address, because
    // only a valid text is written.
    if (!DmxIpValid()) {
        ip->setStyleSheet(QStringLiteral("background: rgb(255,0,0);"));
        return;
    }
    ip->setStyleSheet(QString());
    if (TDMXData* dmx = dmxData.load(); dmx && !dmxTaking_) dmx->SetIp(ip->text());
    DmxSelectByAddress();
}

void TvtpOptionen::DmxFieldMenu(QMenu* menu, int field) {
    menu->clear();
    TDMXData* dmx = dmxData.load();
    const QString def = GetLangText(929);
    const QString last = GetLangText(930);
    switch (field) {
    case kFieldIp: {
        AddMenuHeader(menu, GetLangText(902));
        menu->addAction(def + QLatin1Char(' ') + kDefaultDmxIp, this, [this] { Edit("edDMXIP")->setText(kDefaultDmxIp); });
        menu->addSeparator();
        const QString text = Edit("edDMXIP")->text();
        // The "last" IP is offered only when it differs, ignoring case, from both the default and
        // the current text. Otherwise it would repeat an entry or change nothing.
        if (dmxOldIP.compare(kDefaultDmxIp, Qt::CaseInsensitive) != 0 &&
            dmxOldIP.compare(text, Qt::CaseInsensitive) != 0)
            menu->addAction(last + QLatin1Char(' ') + dmxOldIP, this, [this] { Edit("edDMXIP")->setText(dmxOldIP); });
        break;
    }
    default: {
        // Any field other than the net or subnet is treated as the universe.
        const char* spin = field == kFieldNet ? "seDMXNode" : field == kFieldSubNet ? "seSubNode" : "seDMXUni";
        const int32_t header = field == kFieldNet ? 906 : field == kFieldSubNet ? 903 : 907;
        const int32_t old = field == kFieldNet ? dmxOldNode : field == kFieldSubNet ? dmxOldSubNode : dmxOldUniverse;
        AddMenuHeader(menu, GetLangText(header));
        menu->addAction(def + QStringLiteral(": 0"), this, [this, spin] { Spin(spin)->setValue(0); });
        menu->addSeparator();
        // Offered only with DMX data present, a stored value above 0 (0 is already the default
        // entry) and a value different from the current one. For example, stored 3 against current
        // 5 adds "last: 3".
        if (dmx != nullptr && old > 0 && old != Spin(spin)->value())
            menu->addAction(last + QStringLiteral(": ") + QString::number(old), this,
                            [this, spin, old] { Spin(spin)->setValue(old); });
        break;
    }
    }
}

// Does nothing without DMX data. The DMX data is backed up in slot 1 before the modal editor opens
// at the mouse, kept inside the work area. Any result other than 1 restores that backup. The main
// window is then told the scene setup is over, and every scene button goes back to its normal
// look.
void TvtpOptionen::EditDmxScene(int32_t scene) {
    TDMXData* dmx = dmxData.load();
    if (dmx == nullptr) return;
    PostMainNotify(kNotifyArtNetSetup, scene);
    dmx->BackItUp(1);
    TDMXSetup editor(this);
    editor.Init(scene);
    editor.move(FitRectToWorkArea(QRect(QCursor::pos(), editor.size())));
    if (RunModal(editor) != 1) dmx->RestoreBackUp(1);
    PostMainNotify(kNotifyArtNetSetup, kSceneSetupDark);
    for (const auto& b : kSceneButtons) ButtonSetNormal(Box(b.name));
}
