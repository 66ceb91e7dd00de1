// The main window's value displays: the four display areas, the peak display
// beside the level meter, and notification 45, which fetches the current
// values and repaints them.

#include "audio/value_reader.h"
#include "main/main_window.h"
#include "main/vu_meter_view.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/midi_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

void TVTProMaster::BuildValueDisplays() {
    InitCaptionFormat();
    displayReadings_ = std::make_unique<TEngineDisplayReadings>();
    pbTop_->setObjectName(QStringLiteral("pbTop"));

    TDisplayAreas::Hooks areaHooks;
    areaHooks.running = [this] { return GetMessungLaeuft(); };
    areaHooks.isFindPeak = [this] { return fields_.isFindPeak.load(); };
    areaHooks.drawIcon = IconPainter();
    areaHooks.showAreaInfo = [this](int32_t area, QPoint global) { ShowAreaInfo(area, global); };
    areaHooks.resetRmsPeak = [] {
        if (TWertCreate* reader = wertCreate.load()) reader->ResetRMSPeak();
    };
    areaHooks.resetRmsPeakP = [] {
        if (TWertCreate* reader = wertCreate.load()) reader->ResetRMSPeakP();
    };
    areaHooks.resetFindPeak = [this] { ResetFindPeak(); };
    areaHooks.afterTopLayout = [this] {
        if (peakDisplay_) peakDisplay_->FitPeakFont();
    };
    const auto drawIcon = areaHooks.drawIcon;
    displayAreas_ = std::make_unique<TDisplayAreas>(pbTop_, pbMitte_, std::move(areaHooks));

    TPeakDisplay::Hooks peakHooks;
    peakHooks.running = [this] { return GetMessungLaeuft(); };
    peakHooks.isFindPeak = [this] { return fields_.isFindPeak.load(); };
    peakHooks.currentPeak = [this] { return GetCPeak(); };
    peakHooks.blockPeak = [] {
        const TWertCreate* reader = wertCreate.load();
        return reader != nullptr ? reader->GetCurrentBlockPeak() : 0.0;
    };
    peakHooks.maxPeak = [this] { return maxPeak_; };
    peakHooks.drawIcon = drawIcon;
    peakHooks.setStatusInfo = [this](int32_t slot, const QString& text) { SetStatusInfo(slot, text); };
    peakDisplay_ = std::make_unique<TPeakDisplay>(pbPeakDisplay_, fields_.OutLevelDB, std::move(peakHooks));

    vuView_->korrOn = [this] { return korrOn; };
    vuView_->paintPeakDisplay = [this] {
        if (peakDisplay_) peakDisplay_->ShowPeakC();
    };
}

void TVTProMaster::UpdateValues(bool full) {
    if (!displayAreas_) return;
    displayAreas_->isShowProgress = settings_.showProgress;
    if (full) {
        workers_->FetchLeqAndCheck();
        workers_->FetchPeakAndCheck();
        if (peakDisplay_) peakDisplay_->FollowFetchedPeak();
        workers_->FetchLeqKAndCheck();
        workers_->FetchLeqK();
        workers_->FetchLeq120();
        workers_->FetchLeqFull();
        displayAreas_->LatchLeqBar(dispLeqFill.load());
        CheckAllAutoFront();
        if (MidiServices* midi = MidiObject()) midi->SendMidiLevels();
    }
    // Only what changed is drawn again in the top areas: this runs every 125 ms.
    displayAreas_->RepaintValues();
    displayAreas_->ClearLeqBarLatch();
    // Without calculated levels the peak beside the meter and the MIDI levels
    // are not redrawn either, and without samples the meter is not: their
    // last levels would stand as if measured, so they show none, as for a
    // stopped input. The meter reads the input on its own and stays lit
    // while the input arrives, for setting the input up.
    if (full) return;
    if (vuView_ && !displayReadings_->InputDelivers()) vuView_->RebuildVuScale();
    if (!displayReadings_->CalculatesLevels()) {
        if (peakDisplay_) peakDisplay_->ShowPeakC();
        if (MidiServices* midi = MidiObject()) midi->SendMidiLevels();
    }
}

// The areas' hint offers the click only while the click shows the
// information; in the search mode the lower areas' click resets the maxima.
void TVTProMaster::ShowAreaHints() {
    const QString hint = settings_.showInfo ? GetLangText(1118) : QString();
    if (pbTop_) pbTop_->setToolTip(hint);
    if (pbMitte_) pbMitte_->setToolTip(fields_.isFindPeak.load() ? GetLangText(1119) : hint);
}

void TVTProMaster::RefreshValueDisplays() {
    if (displayAreas_) displayAreas_->RefreshValueDisplays();
}

// Only the calculation's values repaint the areas, eight times a second;
// without them a clock in an area would stand still.
void TVTProMaster::RepaintValuesOnTick() {
    if (displayAreas_ && !displayReadings_->CalculatesLevels()) displayAreas_->RepaintValues();
}

void TVTProMaster::ForceValueRedraw() {
    if (displayAreas_) displayAreas_->MarkTopStale();
    PostMainNotify(kNotifyNewValues, kNewValuesAudioStart);
}

void TVTProMaster::ResetFindPeak() {
    if (!fields_.isFindPeak.load()) return;
    if (TWertCreate* reader = wertCreate.load()) {
        reader->ResetRMSPeak();
        reader->ResetRMSPeakP();
    }
}
