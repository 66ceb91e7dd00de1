// The main window's side of its smaller panels: the info panels of the right
// side, the status line and the top bar get their handlers here.
#include <QPainter>

#include "main/info_panels.h"
#include "main/main_window.h"
#include "main/web_display.h"
#include "remote/ip_handling.h"
#include "settings/options_dialog.h"
#include "ui_kit/shared_state.h"

namespace {

// The options page that the info panels' options hook opens.
constexpr int32_t kCommunicationPage = TvtpOptionen::tsIP;

}  // namespace

std::function<void(TBitmap32&, int32_t, const QRectF&)> TVTProMaster::IconPainter() {
    // The painter captures the window, which also owns the info panels that call it. An empty
    // bitmap has no image to paint on, so it is skipped.
    return [this](TBitmap32& bitmap, int32_t index, const QRectF& square) {
        if (bitmap.Empty()) return;
        QPainter painter(&bitmap.Image());
        DrawSvgIcon(painter, index, square);
    };
}

// The status line and the top bar are wired first. The panels then get the five paint boxes and
// read the window's state only through these hooks.
void TVTProMaster::BuildInfoPanels() {
    WireStatusLine();
    WireTopBar();
    TInfoPanels::Hooks hooks;
    hooks.running = [this] { return GetMessungLaeuft(); };
    hooks.allows = [this](RunAction action) { return Allows(action); };
    hooks.drawIcon = IconPainter();
    // The Leq maxima come from atomics loaded at each call; the peak maxima come from plain
    // members.
    hooks.maxima = [this] {
        TInfoPanels::Maxima m;
        m.leq = dispMaxLeq.load();
        m.leqTime = dispMaxLeqTime.load();
        m.leqK = dispMaxLeqK.load();
        m.leqKTime = dispMaxLeqKTime.load();
        m.peak = maxPeak_;
        m.peakTime = maxPeakTime_;
        return m;
    };
    hooks.memoLines = [this] { return memoLines_; };
    hooks.syncWebTime = [this] { SyncWebTime(); };
    hooks.settingChosen = [this] { SaveEverySetting(); };
    // Without an IP handler the hook answers an empty list, and so does the missing-adapters hook.
    hooks.localAddresses = [] {
        std::vector<LocalAddress> list;
        if (const TIpHandling* ips = ipHandling.load())
            for (int32_t i = 0; i < ips->GetNumIps(); ++i) list.push_back({ips->GetIp(i), ips->GetIpState(i)});
        return list;
    };
    hooks.missingAdapters = [] {
        const TIpHandling* ips = ipHandling.load();
        return ips != nullptr ? ips->MissingAdapters() : QStringList();
    };
    // With no web display the panels get port 0.
    hooks.webListeningPort = [this] { return webDisplay_ ? webDisplay_->ListeningPort() : 0; };
    hooks.showMessageList = [this] { ShowMessageList(); };
    // Editing the next run's data and opening the options both do nothing unless the current run
    // phase allows them.
    hooks.editMessungData = [this] {
        if (Allows(RunAction::EditNextRun)) EditMessungData();
    };
    hooks.selectRegulation = [this] { aSelMVExecute(); };
    hooks.showProtocol = [this] { ShowProtocol(lastProt); };
    hooks.showAbout = [this] { ShowAbout(); };
    hooks.showOptions = [this](QPoint topLeft) {
        if (Allows(RunAction::ChangeSettings)) ShowOptionen(kCommunicationPage, topLeft.x(), topLeft.y());
    };
    TInfoPanels::Boxes boxes{pbInfoMessung_, pbRunten_, pbMInfo_, pbLogo_, pbIpInfo_};
    infoPanels_ = std::make_unique<TInfoPanels>(boxes, settings_, std::move(hooks));
}

void TVTProMaster::RepaintTickPanels() {
    if (infoPanels_) infoPanels_->RepaintOnTick();
    // The start, the stop and the calibration status change the top bar's squares.
    const int32_t squares =
        (GetMessungLaeuft() ? 1 : 0) | (CanStartFromTopBar() ? 2 : 0) | (Allows(RunAction::Leave) ? 4 : 0);
    // Bit 0 is running, bit 1 startable and bit 2 leaving allowed; a running, unstartable,
    // non-leavable state gives 1. Because topBarSquares_ starts at -1, the first tick always
    // repaints, and later ticks repaint only on a change.
    if (pbTopBar_ && squares != topBarSquares_) {
        topBarSquares_ = squares;
        pbTopBar_->Invalidate();
    }
}

// Invalidate makes the lower area repaint with its current contents as soon as it shows.
void TVTProMaster::ShowRunten() {
    if (!pbRunten_) return;
    pbRunten_->show();
    pbRunten_->Invalidate();
}

void TVTProMaster::HideRunten() {
    if (pbRunten_) pbRunten_->hide();
}
