#include "audio/audio_device_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "audio/wasapi_devices.h"
#include "platform/user_dialogs.h"
#include "platform/wave_audio.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/fonts.h"
#include "ui_kit/paint_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"
#include "ui_kit/wait_cursor.h"
#include "ui_kit/wave_devices.h"
#include "ui_kit/window_fitting.h"

namespace {

constexpr int32_t kNotConnected = 491;
constexpr int32_t kDeviceNotConnected = 1685;
constexpr int32_t kNoPinkNoise = 1139;
constexpr int32_t kDriverNotUsable = 1340;
constexpr int32_t kControlPanelCaption = 338;
constexpr int kDetailsHoldMs = 3000;
constexpr int32_t kAsioSizes[6] = {128, 256, 512, 1024, 2048, 4096};
constexpr int32_t kMaxAsioInputs = 256;
constexpr int32_t kMaxAsioOutputs = 512;


int32_t ObjectOf(const QComboBox* combo) {
    return combo->currentIndex() < 0 ? -1 : combo->currentData().toInt();
}

// The item of a named device that is not connected: its name is its data,
// and for an endpoint its id too.
constexpr int32_t kGoneDevice = -2;
constexpr int kEndpointIdRole = Qt::UserRole + 2;

QString DeviceNameOf(const QComboBox* combo) {
    if (combo->currentIndex() < 0) return {};
    if (combo->currentData().toInt() == kGoneDevice) return combo->currentData(Qt::UserRole + 1).toString();
    return combo->currentData().toInt() >= 0 ? combo->currentText() : QString();
}

// The device named in force is preselected where the scan put it; one that
// is not there is listed as not connected and preselected, so that nothing
// else is taken for it unless the user chooses so.
bool SelectNamed(QComboBox* combo, const QString& name, int32_t inForce) {
    if (name.isEmpty()) return false;
    // Of devices sharing the name (cards of one model), the one in force.
    const int inForceItem = combo->findData(inForce);
    if (inForce >= 0 && inForceItem >= 0 && NamesWaveDevice(name, combo->itemText(inForceItem))) {
        combo->setCurrentIndex(inForceItem);
        return true;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() >= 0 && NamesWaveDevice(name, combo->itemText(i))) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    combo->addItem(GetLangText(kDeviceNotConnected).arg(name), kGoneDevice);
    combo->setItemData(combo->count() - 1, name, Qt::UserRole + 1);
    combo->setCurrentIndex(combo->count() - 1);
    return true;
}

// A list of the dialog. A device's name or a driver's reason may be far
// wider than the dialog, and the lists change with every scan: a list's
// width follows the dialog, never its texts. The closed list cuts a text
// wider than its box in the middle, where two names of one model differ
// least, and shows it whole when the pointer rests on it; the open list is
// as wide as its longest text, within its screen, each text its item's tip.
class TNameList : public QComboBox {
public:
    explicit TNameList(QWidget* parent) : QComboBox(parent) {
        // The group's width, whatever the texts would ask for.
        QSizePolicy policy = sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        setSizePolicy(policy);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        painter.setPen(palette().color(QPalette::Text));
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = ShownText(option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }

    bool event(QEvent* e) override {
        if (e->type() != QEvent::ToolTip) return QComboBox::event(e);
        const QString tip = HoverText();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
        }
        return true;
    }

    void showPopup() override {
        for (int i = 0; i < count(); ++i) setItemData(i, itemText(i), Qt::ToolTipRole);
        view()->setTextElideMode(Qt::ElideMiddle);
        // The open list's frame lies around the view.
        const auto* frame = qobject_cast<const QFrame*>(view()->parentWidget());
        const int frames = frame != nullptr ? frame->frameWidth() * 2 : 0;
        const int whole = view()->sizeHintForColumn(0) + view()->frameWidth() * 2 + frames;
        const int widest = std::max(width(), std::min(whole, OpenListRoom()));
        view()->setMinimumWidth(widest - frames);
        QComboBox::showPopup();
        KeepOpenListWithin(widest);
    }

private:
    // An open list is at most as wide as its dialog and its screen's work
    // area: a name wider than that is cut in its middle, as in the closed
    // list, and shown whole as its item's tip. Spread over the whole screen,
    // a name of hundreds of characters was still cut at the screen's edge.
    int OpenListRoom() const {
        const int dialog = window()->frameGeometry().width();
        return screen() != nullptr ? std::min(dialog, screen()->availableGeometry().width()) : dialog;
    }

    // The platform's list may still size itself to its longest text.
    void KeepOpenListWithin(int widest) {
        QWidget* open = view()->window();
        QRect at = open->geometry();
        if (at.width() <= widest) return;
        at.setWidth(widest);
        if (screen() != nullptr) {
            const QRect area = screen()->availableGeometry();
            if (at.right() > area.right()) at.moveRight(area.right());
            if (at.left() < area.left()) at.moveLeft(area.left());
        }
        open->setGeometry(at);
    }

    // The style draws the text a pixel inside its field on each side.
    QString ShownText(const QStyleOptionComboBox& option) const {
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, field.width() - 2);
    }

    // The whole text where the box cuts it, and the list's own tip.
    QString HoverText() const {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QString own = toolTip();
        if (ShownText(option) == option.currentText || own == option.currentText) return own;
        return own.isEmpty() ? option.currentText : option.currentText + QLatin1Char('\n') + own;
    }
};

void SelectObject(QComboBox* combo, int32_t object, int fallback) {
    const int i = combo->findData(object);
    combo->setCurrentIndex(i >= 0 ? i : (combo->count() > fallback ? fallback : -1));
}

// The query format of the wave lists: 32-bit stereo at 48 kHz, extensible.
platform::WaveFormat QueryFormat() {
    platform::WaveFormat f;
    f.formatTag = platform::kWaveFormatExtensible;
    f.channels = 2;
    f.samplesPerSec = 48000;
    f.bitsPerSample = 32;
    f.blockAlign = 8;
    f.avgBytesPerSec = 384000;
    f.extraSize = 22;
    return f;
}

bool WaveInAnswers(uint32_t id) {
    const platform::WaveFormat f = QueryFormat();
    platform::WaveHandle h = 0;
    return platform::WaveInOpen(&h, id, &f, nullptr, 0, platform::kWaveFormatQuery) == platform::kWaveNoError;
}

bool WaveOutAnswers(uint32_t id) {
    const platform::WaveFormat f = QueryFormat();
    platform::WaveHandle h = 0;
    return platform::WaveOutOpen(&h, id, &f, nullptr, 0, platform::kWaveFormatQuery) == platform::kWaveNoError;
}

void FillAssignment(QComboBox* combo, bool first, int32_t assignment, const QString& caption, const QString& text) {
    combo->clear();
    if (assignment == 1) {
        combo->addItem(GetLangText(44), 0);
        combo->addItem(GetLangText(45), 1);
    } else if (assignment == 3) {
        combo->addItem(GetLangText(42), 0);
        combo->addItem(GetLangText(43), 1);
    } else {
        platform::MessageRequest request;
        request.text = text + QString::number(assignment);
        request.header = caption;
        request.icon = platform::MessageIcon::Warning;
        platform::userDialogs()->ShowPlatformMessage(request);
        return;
    }
    combo->setCurrentIndex(first ? 0 : 1);
}

std::unique_ptr<platform::AsioDriver> OpenDriver(const platform::Guid& clsid) {
    std::unique_ptr<platform::AsioDriver> driver = platform::CreateAsioDriver(clsid);
    if (driver && driver->init(mainWnd.load()) != platform::kAsioTrue) driver.reset();
    return driver;
}

bool Succeeded(platform::AsioError answer) { return answer == platform::ASE_OK || answer == platform::ASE_SUCCESS; }

QString DriverNotUsable(platform::AsioError why) {
    return GetLangText(kDriverNotUsable).replace(QStringLiteral("%s"), AsioErrorText(why));
}

// Only channels the driver describes are offered: a channel whose
// description fails would fail again when the input starts on it.
platform::AsioError FillChannelNames(platform::AsioDriver& driver, QComboBox* combo, int32_t count, bool input) {
    platform::AsioError lastFailure = platform::ASE_OK;
    for (int32_t ch = 0; ch < count; ++ch) {
        platform::AsioChannelInfo info;
        info.channel = ch;
        info.isInput = input ? platform::kAsioTrue : platform::kAsioFalse;
        const platform::AsioError answer = driver.getChannelInfo(&info);
        if (!Succeeded(answer)) {
            lastFailure = answer;
            continue;
        }
        combo->addItem(QString::fromLatin1(info.name, qstrnlen(info.name, sizeof info.name)), ch);
    }
    return lastFailure;
}

}  // namespace

TIOSelect::TIOSelect(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("IOSelect"));
    setFont(SpecifiedFont(QStringLiteral("VERDANA")));
    setWindowTitle(GetLangText(330));
    BuildControls();
    // The server's sources come and go while the dialog is closed: what it
    // offers is what is there now, not what the last scan found.
    if (wasapiAvailable) Rescan();
    else FillWasapiLists();
    GetAsioDriverList(treiberliste);
    cbASIODevice->clear();
    for (size_t i = 0; i < treiberliste.size(); ++i) cbASIODevice->addItem(treiberliste[i].name, static_cast<int>(i));
    if (cbASIODevice->count() == 0) SetAudioMode(0);
    LayoutForScale(LogicalDpiOf(this) / 96.0);
    FollowScreenDensity(*this, [this](double dpi) { FormAfterMonitorDpiChanged(dpi); });
}

TIOSelect::~TIOSelect() = default;

void TIOSelect::SetupFlatButton(TPaintBox32*& box, int32_t textId, const std::function<void()>& click) {
    box = new TPaintBox32(this);
    WireButtonStates(box, true);
    box->OnPaintBuffer = [textId](TPaintBox32* b) { PaintButtonText(b, textId); };
    box->OnClick = [click](TPaintBox32*) { click(); };
}

void TIOSelect::SetupSelector(TPaintBox32*& box, TSelBox& sel, const std::function<void()>& click) {
    box = new TPaintBox32(this);
    box->OnPaintBuffer = [this, &sel](TPaintBox32* b) {
        b->Buffer().Clear(clBack32);
        sel.Paint(b, mySf);
    };
    box->OnMouseDown = [click](TPaintBox32*, Qt::MouseButton button, int, int) {
        if (button == Qt::LeftButton) click();
    };
}

void TIOSelect::BuildControls() {
    auto combo = [this](const char* name) {
        auto* c = new TNameList(this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    cbWaveIn = combo("cbWaveIn");
    cbWaveOut = combo("cbWaveOut");
    cbWaveZuordnung = combo("cbWaveZuordnung");
    cbASIODevice = combo("cbASIODevice");
    cbASIOInput = combo("cbASIOInput");
    cbASIOInputV = combo("cbASIOInputV");
    cbASIOOut = combo("cbASIOOut");
    cbAsioSize = combo("cbAsioSize");
    cbInWas = combo("cbInWas");
    cbWasZuordnung = combo("cbWasZuordnung");
    cbOutWas = combo("cbOutWas");
    for (int32_t size : kAsioSizes) cbAsioSize->addItem(QString::number(size) + QStringLiteral(" Bytes"));
    cbASIODevice->setToolTip(GetLangText(339) + QLatin1Char('\n') + GetLangText(340) + QLatin1Char('\n') + GetLangText(341));

    cbModeWave.SetLabel(331);
    cbModeAsio.SetLabel(332);
    cbModeWAS.SetLabel(851);
    sAsio96.SetLabel(1140);
    sCM1.SetLabel(1129);
    sShowAll.SetLabel(1130);
    SetupSelector(pbAmWave, cbModeWave, [this] {
        if (cbModeWave.GetIsEnabled()) SetAudioMode(0);
    });
    SetupSelector(pbAmAsio, cbModeAsio, [this] {
        if (cbModeAsio.GetIsEnabled()) SetAudioMode(1);
    });
    SetupSelector(pbAmWAS, cbModeWAS, [this] {
        if (cbModeWAS.GetIsEnabled()) SetAudioMode(2);
    });
    pbAmWAS->setVisible(wasapiAvailable);
    auto toggle = [this](TSelBox& sel, TPaintBox32*& box) {
        SetupSelector(box, sel, [&sel, &box] {
            sel.DoClick();
            box->Invalidate();
        });
    };
    toggle(sAsio96, pb96k);
    toggle(sCM1, pbCM1);
    toggle(sShowAll, pbShowAll);

    SetupFlatButton(pbOk, 427, [this] {
        if (!pbOk->isHidden()) done(1);
    });
    SetupFlatButton(pbCancel, 403, [this] { done(2); });
    SetupFlatButton(pbRescan, 891, [this] { Rescan(); });
    SetupFlatButton(pbAsioControl, 338, [this] { OpenControlPanel(); });

    pbWasDev = new TPaintBox32(this);
    pbWasDev->OnPaintBuffer = [this](TPaintBox32* b) {
        b->Buffer().Clear(clBack32);
        QPainter painter(&b->Buffer().Image());
        painter.setFont(font());
        painter.setPen(QColorOf32(clText32));
        painter.drawText(b->rect(), Qt::TextWordWrap, wasDevString);
    };

    // The picture: a click chooses ASIO, holding it 3 s in ASIO mode opens the details.
    imASIO = new TPaintBox32(this);
    imASIO->OnPaintBuffer = [this](TPaintBox32* b) {
        b->Buffer().Clear(clPanel32);
        QPainter painter(&b->Buffer().Image());
        painter.setFont(font());
        painter.setPen(QColorOf32(clText32));
        painter.drawText(b->rect(), Qt::AlignCenter, QStringLiteral("ASIO"));
    };
    tAsioDetails = new QTimer(this);
    tAsioDetails->setSingleShot(true);
    tAsioDetails->setInterval(kDetailsHoldMs);
    connect(tAsioDetails, &QTimer::timeout, this, [this] { ShowAsioDetails(); });
    imASIO->OnMouseDown = [this](TPaintBox32*, Qt::MouseButton, int, int) {
        if (myAudioMode == 1) tAsioDetails->start();
    };
    imASIO->OnMouseUp = [this](TPaintBox32*, Qt::MouseButton, int, int) {
        tAsioDetails->stop();
        SetAudioMode(1);
    };

    auto label = [this](int32_t id) { return new QLabel(GetLangText(id), this); };
    // A label and the controls it names lie close together; the fields
    // stand apart from each other as far as from the group's frame.
    auto field = [this](QLabel* caption, std::initializer_list<QWidget*> controls) {
        auto* pair = new QVBoxLayout;
        pair->addWidget(caption);
        for (QWidget* c : controls) pair->addWidget(c);
        fieldLayouts_.push_back(pair);
        return pair;
    };
    auto section = [this](QWidget* holder) {
        auto* fields = new QVBoxLayout(holder);
        sectionLayouts_.push_back(fields);
        return fields;
    };
    gbWave = new QGroupBox(GetLangText(329), this);
    QVBoxLayout* wave = section(gbWave);
    wave->addLayout(field(label(324), {cbWaveIn}));
    wave->addLayout(field(label(325), {cbWaveZuordnung}));
    wave->addLayout(field(label(326), {cbWaveOut}));
    wave->addStretch();

    gbAsio = new QGroupBox(GetLangText(334), this);
    QVBoxLayout* asio = section(gbAsio);
    asio->addLayout(field(label(335), {cbASIODevice}));
    Label2 = label(342);
    // Why the driver offers no input, whole and wrapped: a reason is longer
    // than any list is wide.
    lAsioReason = new QLabel(this);
    lAsioReason->setWordWrap(true);
    lAsioReason->hide();
    asio->addLayout(field(Label2, {cbASIOInput, lAsioReason}));
    Label6 = label(337);
    asio->addLayout(field(Label6, {cbASIOInputV}));
    asio->addLayout(field(label(326), {cbASIOOut}));
    asio->addWidget(pb96k);
    asio->addWidget(pbAsioControl);

    gbWas = new QGroupBox(GetLangText(851), this);
    QVBoxLayout* was = section(gbWas);
    was->addLayout(field(label(324), {cbInWas, pbWasDev}));
    Label9 = label(325);
    was->addLayout(field(Label9, {cbWasZuordnung}));
    was->addLayout(field(label(326), {cbOutWas}));
    was->addWidget(pbRescan);
    was->addStretch();

    pAsioDetails = new QWidget(this);
    auto* details = new QVBoxLayout(pAsioDetails);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(pbCM1);
    details->addWidget(pbShowAll);
    details->addLayout(field(label(1128), {cbAsioSize}));
    pAsioDetails->hide();

    auto* modes = new QHBoxLayout;
    modes->addWidget(pbAmWave);
    modes->addWidget(pbAmAsio);
    modes->addWidget(pbAmWAS);
    // The three groups share one place, and the form keeps one size in
    // every mode: each group holds its room while another is shown.
    auto* groups = new QGridLayout;
    for (QGroupBox* group : {gbWave, gbAsio, gbWas}) {
        QSizePolicy policy = group->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        group->setSizePolicy(policy);
        groups->addWidget(group, 0, 0);
    }
    auto* side = new QVBoxLayout;
    side->addWidget(imASIO);
    side->addWidget(pAsioDetails);
    side->addStretch();
    side->addWidget(pbCancel);
    side->addWidget(pbOk);
    groups->addLayout(side, 0, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(modes);
    all->addLayout(groups);

    connect(cbInWas, &QComboBox::currentIndexChanged, this, [this] { ShowWasDevice(); CheckValues(); });
    connect(cbWaveIn, &QComboBox::currentIndexChanged, this, [this] { CheckValues(); });
    connect(cbASIODevice, &QComboBox::activated, this, [this] { cbASIODeviceChange(); });
    for (QComboBox* c : {cbASIOInput, cbASIOInputV, cbASIOOut})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { CheckValues(); });
    for (QComboBox* c : {cbWaveIn, cbWaveOut, cbWaveZuordnung, cbASIODevice, cbASIOInput, cbASIOInputV, cbASIOOut,
                         cbAsioSize, cbInWas, cbWasZuordnung, cbOutWas}) {
        QPalette p = c->palette();
        p.setColor(QPalette::Base, QColorOf(clList));
        p.setColor(QPalette::Text, QColorOf(clListText));
        c->setPalette(p);
    }
    QPalette p = palette();
    p.setColor(QPalette::Window, QColorOf(clBack));
    p.setColor(QPalette::WindowText, QColorOf(clText));
    setPalette(p);
    setAutoFillBackground(true);
    // The platform style shades a group box's inside, where the option
    // selectors, drawn on the dialog's own background, stood out as a band:
    // the groups get a plain frame on that background instead.
    const QString plainFrame =
        QStringLiteral("QGroupBox { border: 1px solid %1; border-radius: 3px; margin-top: 1.3em; padding-top: 0.3em; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 0px; }"
                       "QGroupBox, QLabel { color: %2; }")
            .arg(QColorOf32(clFrame32).name(), QColorOf(clText).name());
    for (QGroupBox* g : {gbWave, gbAsio, gbWas}) g->setStyleSheet(plainFrame);
}

void TIOSelect::LayoutForScale(double scale) {
    mySf = scale;
    const int m = RoundI(16 * scale);
    const int g = RoundI(3 * scale);
    ApplyFonts(scale);
    layout()->setContentsMargins(m, m, m, m);
    layout()->setSpacing(g);
    for (QBoxLayout* fields : sectionLayouts_) {
        fields->setContentsMargins(m, m, m, m);
        fields->setSpacing(m);
    }
    for (QBoxLayout* pair : fieldLayouts_) pair->setSpacing(g);
    pAsioDetails->layout()->setSpacing(m);
    for (QComboBox* c : {cbWaveIn, cbWaveOut, cbWaveZuordnung, cbASIODevice, cbASIOInput, cbASIOInputV, cbASIOOut,
                         cbAsioSize, cbInWas, cbWasZuordnung, cbOutWas})
        SetComboStyle(scale, c);
    // The layout keeps each flat button at least at its standard size; the
    // size of an earlier, larger scale would hold it at that one.
    for (TPaintBox32* b : {pbOk, pbCancel, pbRescan, pbAsioControl}) {
        b->setMinimumSize(0, 0);
        InitButton(b, scale, true);
        b->setMinimumSize(b->size());
    }
    const int selectorHeight = RoundI(30 * scale);
    for (TPaintBox32* b : {pbAmWave, pbAmAsio, pbAmWAS, pb96k, pbCM1, pbShowAll}) b->setMinimumHeight(selectorHeight);
    pbWasDev->setMinimumHeight(RoundI(40 * scale));
    imASIO->setMinimumSize(RoundI(110 * scale), RoundI(110 * scale));
    for (TPaintBox32* box : {pbOk, pbCancel, pbRescan, pbAsioControl, pbAmWave, pbAmAsio, pbAmWAS, pb96k, pbCM1,
                             pbShowAll, pbWasDev, imASIO})
        box->Invalidate();
    FitWidthToScreen();
}

// The group boxes' style sheet stands between the form and its labels, so
// the form's font would not reach them: each gets it itself.
void TIOSelect::ApplyFonts(double scale) {
    const QFont text = TFont32{QStringLiteral("VERDANA"), RoundI(-12 * scale), false, clText}.ToQFont();
    setFont(text);
    for (QGroupBox* group : {gbWave, gbAsio, gbWas}) group->setFont(text);
    for (QLabel* caption : findChildren<QLabel*>()) caption->setFont(text);
}

void TIOSelect::FormAfterMonitorDpiChanged(double dpi) {
    LayoutForScale(dpi / 96.0);
    // The smaller layout of a lower density takes effect before the size
    // is taken from it, or the dialog keeps the larger one.
    layout()->activate();
    adjustSize();
}

void TIOSelect::SetInputAssign(int32_t assignment) {
    myMicMode = assignment;
    if (assignment == 1) Label2->setText(GetLangText(342));
    else if (assignment == 3) Label2->setText(GetLangText(336));
    else Label2->setText(QStringLiteral("Invalide Input Mode, Id: ") + QString::number(assignment));
    FillWasapiLists();
}

void TIOSelect::SetWaveNames(const QString& in, const QString& out) {
    inName = in;
    outName = out;
}

void TIOSelect::SetWaveIDs(int32_t inId, int32_t outId) {
    inID = inId;
    outID = outId;
    validWave = FillWaveLists();
    FillWasapiLists();
    CheckValues();
}

void TIOSelect::SetWaveChannel(bool firstChannel, int32_t assignment) {
    FillAssignment(cbWaveZuordnung, firstChannel, assignment, QStringLiteral("Wave Setup"),
                   QStringLiteral("Invalid Audio Assign, Id: "));
}

void TIOSelect::SetWasChannel(bool firstChannel, int32_t assignment) {
    FillAssignment(cbWasZuordnung, firstChannel, assignment, QStringLiteral("Prepare Audio Setup"),
                   QStringLiteral("Invalid Mic Configuration, Id: "));
}

void TIOSelect::SetWaveOption(bool, bool) {
    validWave = FillWaveLists();
    CheckValues();
}

bool TIOSelect::FillWaveLists() {
    // Asking the devices can take seconds with a sound server that answers slowly.
    const TWaitCursor wait;
    cbWaveIn->clear();
    const uint32_t inputs = platform::WaveInDeviceCount();
    for (uint32_t id = 0; id < inputs; ++id) {
        if (!WaveInAnswers(id)) continue;
        QString name;
        if (platform::WaveInGetName(id, &name) == platform::kWaveNoError) cbWaveIn->addItem(name, static_cast<int>(id));
    }
    if (cbWaveIn->count() == 0) {
        cbWaveIn->addItem(GetLangText(kNotConnected), -1);
        cbWaveIn->setCurrentIndex(0);
        cbWaveIn->setEnabled(false);
        return false;
    }
    if (!SelectNamed(cbWaveIn, inName, inID)) SelectObject(cbWaveIn, inID, 0);
    cbWaveIn->setEnabled(cbWaveIn->count() > 1);
    cbWaveOut->clear();
    cbWaveOut->addItem(GetLangText(kNoPinkNoise), -1);
    const uint32_t outputs = platform::WaveOutDeviceCount();
    for (uint32_t id = 0; id < outputs; ++id) {
        if (!WaveOutAnswers(id)) continue;
        QString name;
        if (platform::WaveOutGetName(id, &name) == platform::kWaveNoError) cbWaveOut->addItem(name, static_cast<int>(id));
    }
    if (!SelectNamed(cbWaveOut, outName, outID)) SelectObject(cbWaveOut, outID, 0);
    cbWaveOut->setEnabled(cbWaveOut->count() > 1);
    return true;
}

void TIOSelect::FillWasapiLists() {
    TWasAudio* layer = wasapiLayer.load();
    if (wasapiAvailable && layer != nullptr && layer->Num_in() > 0) {
        const QSignalBlocker quiet(cbInWas);
        cbInWas->clear();
        // The sound server's devices are real and come before the simulated
        // ones; within each, stereo before mono, which only one microphone
        // can use.
        for (bool server : {true, false}) {
            for (bool mono : {false, true}) {
                if (mono && myMicMode != 1) break;
                for (int32_t i = 0; i < layer->Num_in(); ++i) {
                    const TDeviceInfo info = layer->Get_Info_In(i);
                    if (info.Usable() && info.IsMono == mono && platform::IsServerEndpoint(info.DeviceId) == server)
                        cbInWas->addItem(info.DeviceName, i);
                }
            }
        }
        int i = cbInWas->findData(layer->GetInId(wasIn));
        if (i < 0) i = cbInWas->findData(layer->GetInId(layer->GetInDefault()));
        cbInWas->setCurrentIndex(i >= 0 ? i : (cbInWas->count() > 0 ? 0 : -1));
        cbInWas->setEnabled(cbInWas->count() > 1);
        ShowWasDevice();
    }
    cbOutWas->clear();
    cbOutWas->addItem(GetLangText(kNoPinkNoise), -1);
    if (layer != nullptr) {
        for (int32_t i = 0; i < layer->Num_out(); ++i)
            if (layer->Get_Info_Out(i).Usable()) cbOutWas->addItem(layer->Name_out(i), i);
        SelectObject(cbOutWas, layer->GetOutId(wasOut), 0);
    }
    cbOutWas->setEnabled(cbOutWas->count() > 1);
}

void TIOSelect::ShowWasDevice() {
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr || cbInWas->currentIndex() < 0) return;
    // A chosen endpoint that is not connected has nothing to describe.
    if (ObjectOf(cbInWas) < 0) {
        wasDevString.clear();
        pbWasDev->Invalidate();
        return;
    }
    const TDeviceInfo info = layer->Get_Info_In(ObjectOf(cbInWas));
    cbWasZuordnung->setVisible(!info.IsMono);
    Label9->setVisible(!info.IsMono);
    wasDevString = QString::number(std::max(info.max48E, info.max48S)) + QStringLiteral(" ") + GetLangText(895);
    if (info.IsMono) wasDevString += QStringLiteral(", mono");
    if (info.max48E >= info.max48S) wasDevString += QStringLiteral(", exclusive");
    pbWasDev->Invalidate();
}

void TIOSelect::SetAudioMode(int32_t mode) {
    myAudioMode = mode;
    gbWave->setVisible(mode == 0);
    gbAsio->setVisible(mode == 1);
    gbWas->setVisible(mode == 2);
    pAsioDetails->setVisible(mode == 1 && showAd);
    CheckValues();
    RepaintSelectors();
}

void TIOSelect::RepaintSelectors() {
    cbModeWave.SetSelected(myAudioMode == 0);
    cbModeAsio.SetSelected(myAudioMode == 1);
    cbModeWAS.SetSelected(myAudioMode == 2);
    for (TPaintBox32* b : {pbAmWave, pbAmAsio, pbAmWAS})
        if (!b->isHidden()) b->Invalidate();
}

void TIOSelect::CheckValues() {
    bool complete = false;
    switch (myAudioMode) {
    // An input that is not connected is no choice to apply on its page.
    case 0: complete = validWave && ObjectOf(cbWaveIn) != kGoneDevice; break;
    case 1:
        complete = cbASIOOut->currentIndex() >= 0 && cbASIOInput->currentIndex() >= 0 && ObjectOf(cbASIOInput) >= 0 &&
                   (myMicMode != 3 || ObjectOf(cbASIOInput) != ObjectOf(cbASIOInputV));
        break;
    case 2: {
        // Only an endpoint the layer lists now: after a scan that found
        // none, the list still shows the earlier ones, whose ids are gone.
        const TWasAudio* layer = wasapiLayer.load();
        complete = layer != nullptr && wasapiAvailable && cbInWas->currentIndex() >= 0 &&
                   !layer->Guid_in(ObjectOf(cbInWas)).isEmpty();
        break;
    }
    default: break;
    }
    pbOk->setVisible(complete);
}

QString TIOSelect::FillAsioInputs(QComboBox* combo, platform::AsioDriver* driver, int32_t count,
                                 platform::AsioError failure) {
    const QSignalBlocker quiet(combo);
    combo->clear();
    if (driver != nullptr && Succeeded(failure))
        failure = FillChannelNames(*driver, combo, std::min(count, kMaxAsioInputs), true);
    if (combo->count() > 0) return {};
    combo->addItem(GetLangText(kNotConnected), -1);
    return Succeeded(failure) ? QString() : DriverNotUsable(failure);
}

void TIOSelect::ShowAsioReason(const QString& reason) {
    lAsioReason->setText(reason);
    lAsioReason->setVisible(!reason.isEmpty());
}

void TIOSelect::FillAsioOutputs(platform::AsioDriver* driver, int32_t count) {
    const QSignalBlocker quiet(cbASIOOut);
    cbASIOOut->clear();
    cbASIOOut->addItem(GetLangText(kNoPinkNoise), -1);
    if (driver != nullptr) FillChannelNames(*driver, cbASIOOut, std::min(count, kMaxAsioOutputs), false);
}

void TIOSelect::cbASIODeviceChange() {
    const int32_t idx = cbASIODevice->currentData().toInt();
    if (cbASIODevice->currentIndex() < 0 || idx < 0 || idx >= static_cast<int32_t>(treiberliste.size())) return;
    // Asking the devices can take seconds with a sound server that answers slowly.
    const TWaitCursor wait;
    // One driver object for the whole check: a driver may refuse a second
    // client while the first is still open.
    std::unique_ptr<platform::AsioDriver> driver = OpenDriver(treiberliste[idx].id);
    int32_t inputs = 0, outputs = 0;
    platform::AsioError failure = driver ? driver->getChannels(&inputs, &outputs) : platform::ASE_NotPresent;
    if (!Succeeded(failure)) driver.reset();
    ShowAsioReason(FillAsioInputs(cbASIOInput, driver.get(), inputs, failure));
    cbASIOInput->setCurrentIndex(0);
    if (myMicMode == 3) {
        FillAsioInputs(cbASIOInputV, driver.get(), inputs, failure);
        cbASIOInputV->setCurrentIndex(cbASIOInput->currentIndex());
    }
    Label6->setVisible(myMicMode == 3);
    cbASIOInputV->setVisible(myMicMode == 3);
    FillAsioOutputs(driver.get(), outputs);
    cbASIOOut->setCurrentIndex(cbASIOOut->count() > 1 ? 1 : -1);
    CheckValues();
    const bool can96 = driver && driver->canSampleRate(96000.0) == platform::ASE_OK;
    double rate = 0.0;
    const bool at96 = can96 && driver->getSampleRate(&rate) == platform::ASE_OK && std::lround(rate) == 96000;
    sAsio96.SetStatus(at96, can96);
    pb96k->Invalidate();
    CheckValues();
}

bool TIOSelect::SetAsioGuid(const QUuid& guid) {
    platform::Guid wanted;
    if (!platform::GuidFromText(guid.toString(QUuid::WithBraces), &wanted)) return false;
    for (int i = static_cast<int>(treiberliste.size()) - 1; i >= 0; --i) {
        if (!(treiberliste[i].id == wanted)) continue;
        const int item = cbASIODevice->findData(i);
        if (item < 0) return false;
        cbASIODevice->setCurrentIndex(item);
        return true;
    }
    return false;
}

bool TIOSelect::SelectAsioDevice(const QString& name) {
    const int item = cbASIODevice->findText(name);
    if (item >= 0) cbASIODevice->setCurrentIndex(item);
    return item >= 0;
}

void TIOSelect::SelectAsioInput(int32_t channel) { SelectObject(cbASIOInput, channel, 0); }
void TIOSelect::SelectAsioInputV(int32_t channel) { SelectObject(cbASIOInputV, channel, 0); }
void TIOSelect::SetAsioOutId(int32_t channel) { SelectObject(cbASIOOut, channel, 0); }

void TIOSelect::SetAsioDetails(bool callbackModeOne, bool reportAll, int32_t bufferSize, bool use96) {
    sCM1.SetSelected(callbackModeOne);
    sShowAll.SetSelected(reportAll);
    sAsio96.SetSelected(use96);
    int index = 3;
    for (int i : {0, 1, 2, 4, 5})
        if (kAsioSizes[i] == bufferSize) index = i;
    cbAsioSize->setCurrentIndex(index);
}

int32_t TIOSelect::MaxAsioSize() const {
    const int i = cbAsioSize->currentIndex();
    return i >= 0 && i < 6 ? kAsioSizes[i] : -1;
}

bool TIOSelect::IsAsioDetails() const { return showAd && myAudioMode == 1 && !pAsioDetails->isHidden(); }

void TIOSelect::ShowAsioDetails() {
    showAd = true;
    pAsioDetails->setVisible(myAudioMode == 1);
}

int32_t TIOSelect::GetWaveInId() const { return ObjectOf(cbWaveIn); }
int32_t TIOSelect::GetWaveOutId() const { return ObjectOf(cbWaveOut); }
QString TIOSelect::GetWaveInName() const { return DeviceNameOf(cbWaveIn); }
QString TIOSelect::GetWaveOutName() const { return DeviceNameOf(cbWaveOut); }
int32_t TIOSelect::GetWasOutId() const { return ObjectOf(cbOutWas); }
int32_t TIOSelect::GetWasInIndex() const { return ObjectOf(cbInWas); }
int32_t TIOSelect::GetAsioInId() const { return ObjectOf(cbASIOInput); }
int32_t TIOSelect::GetAsioInIdV() const { return ObjectOf(cbASIOInputV); }
int32_t TIOSelect::GetAsioOutId() const { return ObjectOf(cbASIOOut); }
QString TIOSelect::GetAsioInName() const { return cbASIOInput->currentText(); }
QString TIOSelect::GetAsioInNameV() const { return cbASIOInputV->currentText(); }
QString TIOSelect::GetAsioDeviceName() const { return cbASIODevice->currentText(); }
bool TIOSelect::GetKanal1Wave() const { return cbWaveZuordnung->currentIndex() == 0; }
bool TIOSelect::GetKanal1Was() const { return cbWasZuordnung->currentIndex() == 0; }

QUuid TIOSelect::GetAsioGuid() const {
    const int32_t idx = ObjectOf(cbASIODevice);
    if (idx < 0 || idx >= static_cast<int32_t>(treiberliste.size())) return QUuid();
    return QUuid(platform::GuidToText(treiberliste[idx].id));
}

void TIOSelect::OpenControlPanel() {
    const int32_t idx = ObjectOf(cbASIODevice);
    if (idx < 0 || idx >= static_cast<int32_t>(treiberliste.size())) return;
    std::unique_ptr<platform::AsioDriver> driver = OpenDriver(treiberliste[idx].id);
    CheckAsioError(driver ? driver->controlPanel() : platform::ASE_NotPresent, false, GetLangText(kControlPanelCaption),
                   false);
}

void TIOSelect::Rescan() {
    TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr) return;
    // Asking the devices can take seconds with a sound server that answers slowly.
    const TWaitCursor wait;
    try {
        // Taken before the scan, which renumbers the endpoints.
        const ChosenEndpoint chosen = ChosenCaptureEndpoint();
        const bool found = layer->Rescan(3, true);
        FillWasapiLists();
        if (!found) ShowNoWasapiInput();
        else KeepChosenCaptureEndpoint(chosen);
    } catch (...) {
        // The lists stay as they were.
    }
    CheckValues();
}

TIOSelect::ChosenEndpoint TIOSelect::ChosenCaptureEndpoint() const {
    const TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr || cbInWas->currentIndex() < 0) return {};
    const int32_t object = ObjectOf(cbInWas);
    if (object == kGoneDevice)
        return {cbInWas->currentData(kEndpointIdRole).toString(), cbInWas->currentData(Qt::UserRole + 1).toString()};
    if (object < 0) return {};
    return {layer->Guid_in(object), cbInWas->currentText()};
}

// A scan offers what it found, but the choice stays the user's: the endpoint
// chosen before it stays chosen, found by its id wherever the scan lists it.
// One that the scan did not find stands in the list as not connected, so
// that nothing else is applied in its place unless the user chooses so.
void TIOSelect::KeepChosenCaptureEndpoint(const ChosenEndpoint& chosen) {
    const TWasAudio* layer = wasapiLayer.load();
    if (layer == nullptr || chosen.id.isEmpty()) return;
    const int32_t index = layer->GetInId(chosen.id);
    const int item = index >= 0 ? cbInWas->findData(index) : -1;
    if (item >= 0) {
        cbInWas->setCurrentIndex(item);
        return;
    }
    cbInWas->addItem(GetLangText(kDeviceNotConnected).arg(chosen.name), kGoneDevice);
    cbInWas->setItemData(cbInWas->count() - 1, chosen.name, Qt::UserRole + 1);
    cbInWas->setItemData(cbInWas->count() - 1, chosen.id, kEndpointIdRole);
    cbInWas->setCurrentIndex(cbInWas->count() - 1);
    cbInWas->setEnabled(true);
}

// The groups share one place, and the form keeps one width in every mode
// and whatever its lists hold: the groups' standard width, or what their
// captions need, within its screen's work area, frame included.
void TIOSelect::FitWidthToScreen() {
    const int standard = RoundI(380 * mySf);
    for (QGroupBox* group : {gbWave, gbAsio, gbWas}) {
        // Laid out afresh, or the fields' layouts would answer from before.
        group->layout()->activate();
        group->setMinimumWidth(std::max(standard, group->layout()->totalMinimumSize().width()));
    }
    const int before = width();
    layout()->activate();
    if (const QScreen* at = screen()) {
        const int room = at->availableGeometry().width() - (frameGeometry().width() - width());
        if (width() > room) resize(std::max(room, minimumWidth()), height());
    }
    // Widened where it stands (a denser screen), its right edge may have
    // left the work area: the window fitting fits a window only as it
    // shows or is framed.
    if (isVisible() && width() > before) FitWindowToScreen(*this);
}

// A scan that found no usable set of endpoints leaves nothing to choose: the
// list says so instead of offering endpoints the layer no longer knows.
void TIOSelect::ShowNoWasapiInput() {
    const QSignalBlocker quiet(cbInWas);
    cbInWas->clear();
    cbInWas->addItem(GetLangText(kNotConnected), -1);
    cbInWas->setCurrentIndex(0);
    cbInWas->setEnabled(false);
    wasDevString.clear();
    pbWasDev->Invalidate();
}

// Shown, the dialog knows the screen whose work area bounds it.
void TIOSelect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FitWidthToScreen();
}

void TIOSelect::keyPressEvent(QKeyEvent* event) {
    if (IsEnterKey(*event)) {
        if (!pbOk->isHidden() && pbOk->isEnabled()) {
            pbOk->Tag = 1;
            done(1);
        }
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        pbCancel->Tag = 1;
        done(2);
        return;
    }
    QDialog::keyPressEvent(event);
}
