/*
 * Runs the steps of the calibration wizard: the choice of reference kind and microphones, the
 * reference entry, the level check, the measuring run, the result and the warning pages. Buttons,
 * remote codes and the window's commands all arrive through ControlKal, which dispatches to the
 * step handlers, and StepAction moves on by the step number in cIndex_. The flags tLevel_, tMess_
 * and tShowNext_ say which tick is due, and LevelTick, RunTick and ShowNextTick return at once
 * while theirs is off. Levels and input delivery come from the host, and status codes go back to
 * it. The outcome is modalResult_ together with KalM_/KalR_ and their times.
 */
#include "calibration/calibration_wizard_core.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "calibration/calibration_log.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// Message codes posted to the main window: 264 carries one of the status values below, 265 carries
// the remote-control switch as 1 or 0.
constexpr int32_t kNotifyWizardStatus = 264;
constexpr int32_t kNotifyWizardIpState = 265;
constexpr int32_t kStatusReadyCalibrator = 0;
constexpr int32_t kStatusCheckStarted = 1;
constexpr int32_t kStatusRunStarted = 2;
constexpr int32_t kStatusRunFinished = 3;
constexpr int32_t kStatusProblem = 4;
constexpr int32_t kStatusInformation = 5;
constexpr int32_t kStatusReadyMeter = 6;
constexpr int32_t kStatusCheckPassed = 8;
constexpr int32_t kStatusCheckLow = 9;
// Samples per run; at 0.25 s each a calibration lasts 25 s and a verification ceil(18.75) = 19 s.
constexpr int32_t kSamplesCalibration = 100;
constexpr int32_t kSamplesVerification = 75;
// Samples 1 to 9 are not summed; the 9th sets the stability band for the rest.
constexpr int32_t kSettleSamples = 9;
// LEQ is summed from this sample on: 40 of 100 samples in a calibration, 15 of 75 in a
// verification.
constexpr int32_t kFirstLeqSample = 61;
// Pass count of the level check. It starts at -1, so from the start seven good ticks in a row are
// needed; in a verification, after a bad tick resets it to 0, six are enough.
constexpr int32_t kGoodTicksToPass = 6;
// Accepted reference levels, both ends included.
constexpr double kLowestReference = 30.0;
constexpr double kHighestReference = 170.0;
constexpr double kMissing = -100.0;
constexpr double kNoRms = -200.0;
constexpr double kSecondsPerSample = 0.25;
constexpr int32_t kTextNoInputHeader = 1623;
constexpr int32_t kTextInputStopped = 1624;
constexpr int32_t kTextInputSilent = 1625;

// Truncates toward zero: 94.7 gives "94", -3.9 gives "-3".
QString Whole(double value) { return QString::number(static_cast<int64_t>(std::trunc(value))); }

}  // namespace

// Puts a no-break space between a digit and "dB" so a wrapped line never splits "94 dB"; other
// spaces stay as they are.
QString KeepUnitsWithValues(QString text) {
    static const QRegularExpression gap(QStringLiteral("(\\d) (dB)"));
    return text.replace(gap, QStringLiteral("\\1") + QChar(QChar::Nbsp) + QStringLiteral("\\2"));
}

// limitFactor_ is 10^0.075, about 1.189: a band of 1.5 dB either way on the RMS amplitude, since
// 20 * 0.075 = 1.5.
TKalibrierungCore::TKalibrierungCore(WizardHost& host, const TCalLog* log)
    : host_(host),
      log_(log),
      now_([] { return platform::SystemLocalNow(); }),
      stepSeconds_(StepClockSeconds),
      limitFactor_(std::pow(10.0, 0.075)) {
    lights_.fill(Light::White);
}

// --- set-up ---

void TKalibrierungCore::SetMode(int32_t newCalMode, double lastRefVal, platform::TDateTime lastCalTimeM,
                                int32_t berechnungsArt, double lastKalVal, int32_t kalPos, bool showVgl,
                                platform::TDateTime lastCalTimeR, double lastCalValR, double /*previousVal*/) {
    // previousVal is not used. A comparison is offered when the caller allows it or when the meter
    // kind is already chosen.
    KALART_ = newCalMode;
    enableVgl_ = showVgl || berechnungsArt == 1;
    KalM_ = calResM_ = Last_Result_ = lastKalVal;
    KalR_ = calResR_ = lastCalValR;
    refVal_ = lastRefVal;
    Cal_Time_M_ = lastCalTimeM_ = lastCalTimeM;
    Cal_Time_R_ = lastCalTimeR;
    Kal_Pos_ = kalPos;
    // A negative kind counts as the nominal kind 0.
    Berechnungs_art_ = std::max(berechnungsArt, 0);
    DualMode_ = TwoMicConfig() ? 2 : 1;
    // Restart picks the first page from Kal_Pos_ and the microphone setup, so it must follow the
    // fields set above.
    Restart(false);
    oldKalRef_ = refVal_;
    // Every entry starts with the last reference in the user's locale, one decimal, e.g. 94.0
    // shows as "94,0" with a comma separator; refValid_ is true only if that text parses back into
    // range.
    const QString shown = QLocale().toString(refVal_, 'f', 1);
    entryText_.fill(shown);
    refValid_ = ParseReference(shown).has_value();
}

// Takes only the locale's own decimal separator. A text that holds the other of '.' and ',' is
// rejected rather than misread: with a comma locale "94,5" becomes "94.5", parsed with the C
// locale to 94.5, while "94.5" gives nullopt. Values that are not finite or lie outside 30 to 170
// also give nullopt.
std::optional<double> TKalibrierungCore::ParseReference(const QString& text) {
    const QLocale locale;
    const QChar separator = locale.decimalPoint().at(0);
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(other)) return std::nullopt;
    QString plain = trimmed;
    plain.replace(separator, QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value) || value < kLowestReference || value > kHighestReference) return std::nullopt;
    return value;
}

// --- commands ---

void TKalibrierungCore::ControlKal(int32_t cMode) {
    // Command codes: 0 cancels; 1 starts the level check, but only while the right button is
    // Start; 3 applies, but only while it is visible and shows Apply; 4 repeats; 5 moves on. Code
    // 6 closes as accepted without copying any result or time.
    switch (cMode) {
    case 0:
        StopTimers();
        tShowNext_ = false;
        modalResult_ = kResultCancelled;
        break;
    case 1:
        if (modeBRechts_ == kButtonStart) StartLevelCheck();
        break;
    case 3:
        if (RightVisible() && modeBRechts_ == kButtonApply) Accept();
        break;
    case 4:
        Repeat();
        break;
    case 5:
        StepAction();
        break;
    case 6:
        StopTimers();
        modalResult_ = kResultAccepted;
        break;
    default:
        break;
    }
}

// Maps the button mode to a command. Next and RepeatStep both go through StepAction, and any other
// mode, such as Hidden, does nothing.
void TKalibrierungCore::ButtonCommand(int32_t mode) {
    switch (mode) {
    case kButtonApply:
        ControlKal(3);
        break;
    case kButtonNext:
    case kButtonRepeatStep:
        ControlKal(5);
        break;
    case kButtonStart:
        ControlKal(1);
        break;
    case kButtonRepeat:
        ControlKal(4);
        break;
    default:
        break;
    }
}

// Remote codes: 261 start, 262 cancel, 263 middle button and 267 right button, each only while
// that button is visible, and 266 apply. The other codes in the 261 to 267 range do nothing here.
void TKalibrierungCore::TalkToMe(int32_t code) {
    switch (code) {
    case 261:
        ControlKal(1);
        break;
    case 262:
        ControlKal(0);
        break;
    case 263:
        if (MiddleVisible()) MiddleButtonCommand();
        break;
    case 266:
        ControlKal(3);
        break;
    case 267:
        if (RightVisible()) RightButtonCommand();
        break;
    default:
        break;
    }
}

// At position 1, or when starting over, the choice page comes first if there is something to
// choose; without a choice the wizard goes straight to the description page with the nominal kind.
// At any other position it starts at connect step 20 with one microphone.
void TKalibrierungCore::Restart(bool fromBeginning) {
    view_ = ConnectView::Labels;
    tLevel_ = false;
    markerAlarm_ = false;
    CurrentMic_ = 1;
    if (fromBeginning || Kal_Pos_ == 1) {
        if (!TwoMicConfig()) DualMode_ = 1;
        if (enableVgl_ || TwoMicConfig()) {
            EnterChoice();
        } else {
            Berechnungs_art_ = 0;
            cIndex_ = 2;
            page_ = Page::Description;
        }
    } else {
        DualMode_ = 1;
        EnterConnect(20);
    }
    // EnterConnect set Start; this sets it back to Next, so at step 20 the right button moves on
    // to the reference or to step 9.
    SetRight(kButtonNext);
    modeBMitte_ = kButtonHidden;
    iCCounter_ = iACounter_ = 0;
}

void TKalibrierungCore::EnterChoice() {
    cIndex_ = 1;
    page_ = Page::Choice;
    SetRight(kButtonNext);
    if (TwoMicConfig()) {
        DualMode_ = 2;
        CurrentMic_ = 1;
    }
}

// Ignored unless a comparison is offered. Any value other than 1 means nominal. With two
// microphones a new kind resets to both, measuring microphone first.
void TKalibrierungCore::ChooseKind(int32_t berechnungsArt) {
    if (!enableVgl_) return;
    Berechnungs_art_ = berechnungsArt == 1 ? 1 : 0;
    if (TwoMicConfig()) {
        DualMode_ = 2;
        CurrentMic_ = 1;
    }
}

// Both gives DualMode_ 2 with microphone 1; MeasuringOnly gives 1 and 1; ReferenceOnly gives 1 and
// 2. SelectedMics reverses this mapping.
void TKalibrierungCore::ChooseMics(Mics mics) {
    if (!TwoMicConfig()) return;
    DualMode_ = mics == Mics::Both ? 2 : 1;
    CurrentMic_ = mics == Mics::ReferenceOnly ? 2 : 1;
}

TKalibrierungCore::Mics TKalibrierungCore::SelectedMics() const {
    if (DualMode_ == 2) return Mics::Both;
    return CurrentMic_ == 2 ? Mics::ReferenceOnly : Mics::MeasuringOnly;
}

// The page's entry keeps what it showed when it was left, also across a
// change of the reference kind, so the level taken is the one on the page.
void TKalibrierungCore::ShowNominalPage() {
    cIndex_ = 3;
    page_ = Berechnungs_art_ == 1 ? Page::Meter : Page::Nominal;
    view_ = ConnectView::Labels;
    tLevel_ = false;
    // Parsing the stored entry again sets refVal_ and refValid_ from the text the page shows, and,
    // since cIndex_ is now 3, the right button too.
    EditReference(EntryText());
}

void TKalibrierungCore::EditReference(const QString& text) {
    entryText_[EntryIndex()] = text;
    // The value is cleared first, so an invalid entry never leaves the previous reference in use.
    refVal_ = kMissing;
    const std::optional<double> value = ParseReference(text);
    refValid_ = value.has_value();
    if (refValid_) refVal_ = *value;
    // Only on the reference step does the entry drive the right button: Next while valid, hidden
    // otherwise.
    if (cIndex_ == 3) SetRight(refValid_ ? kButtonNext : kButtonHidden);
}

void TKalibrierungCore::SetIpControl(bool on) {
    checkUseIp_ = on;
    host_.PostToMain(kNotifyWizardIpState, on ? 1 : 0);
}

// Step 9 leads to a level check, 19 and 21 are the reference microphone's and the check's own
// step, and 20 starts a later position. PostReadyStatus only posts on 9 and 20.
void TKalibrierungCore::EnterConnect(int32_t step) {
    cIndex_ = step;
    page_ = Page::Connect;
    view_ = ConnectView::Labels;
    SetRight(kButtonStart);
    modeBMitte_ = kButtonHidden;
    PostReadyStatus();
}

// Moves on by step number. Nominal: 1, 2 (description), 3 (entry), 9 (connect), 21 (check and
// run), 15 (result). Meter: 1, 4, 3 (meter page), then the same. The codes 257 to 259 are set by
// AbortUnstable.
void TKalibrierungCore::StepAction() {
    switch (cIndex_) {
    case 1:
        cIndex_ = Berechnungs_art_ == 1 ? 4 : 2;
        page_ = Page::Description;
        SetRight(kButtonNext);
        break;
    case 2:
    case 4:
        ShowNominalPage();
        break;
    case 3:
        if (!refValid_) break;
        sampleCounter_ = 0;
        EnterConnect(9);
        break;
    case 15:
        // Next on the result only goes on while the measuring microphone of a pair is done. It
        // stores that result and time and starts over at connect for the reference microphone.
        if (DualMode_ != 2 || CurrentMic_ != 1) break;
        KalM_ = calResM_;
        Cal_Time_M_ = now_();
        MicCalGood_ = true;
        CurrentMic_ = 2;
        sampleCounter_ = 0;
        EnterConnect(9);
        break;
    case 19:
        if (DualMode_ == 2) EnterConnect(21);
        break;
    // With the meter kind a new meter reading is asked for first; the nominal kind goes straight
    // to connect.
    case 20:
        if (Berechnungs_art_ == 1) {
            ShowNominalPage();
        } else {
            sampleCounter_ = 0;
            EnterConnect(9);
        }
        break;
    case 21:
        // After the check passes, the right button's Next lands here and starts the run, but only
        // while the check is still ticking.
        if (view_ == ConnectView::LevelCheck && tLevel_) StartRun();
        break;
    case 257:
    case 258:
        // EnterConnect sets the right button to Start, which StartLevelCheck requires, so the
        // check starts again at once.
        EnterConnect(cIndex_ == 257 ? 19 : 21);
        markerAlarm_ = false;
        sampleCounter_ = 0;
        StartLevelCheck();
        break;
    case 259:
        Restart(true);
        break;
    default:
        break;
    }
}

// --- level check ---

void TKalibrierungCore::StartLevelCheck() {
    if (modeBRechts_ != kButtonStart) return;
    modeBRechts_ = modeBMitte_ = kButtonHidden;
    crestVal_ = 0.0;
    view_ = ConnectView::LevelCheck;
    lights_.fill(Light::White);
    crestShown_ = true;
    cLatch_ = lLatch_ = 0.0;
    iCCounter_ = clpos_ = 0;
    maxDb_ = -1.0;
    cIndex_ = 21;
    aClatch_.fill(0.0);
    lastTakenPeak_.fill(0.0);
    tMess_ = false;
    tLevel_ = true;
    lowInputShown_ = false;
    iCounterShowWeiter_ = -1;
    iLowLevelBlink_ = 0;
    levelCaption_ = IsVerification() ? GetLangText(1113) : QStringLiteral("---");
    PostIpStatus(kStatusCheckStarted);
    host_.ReopenMeasuringInput(false);
    WatchInput();
    if (!watchStartedRunning_) EndWithoutInput(InputVerdict::Stopped);
}

// The main window takes the peak hold at each finished block, and the take
// clears it. When its event loop falls behind (a busy machine), two takes
// can come within one calculation cycle, and the second finds the hold
// empty: that 0 says no new peak was taken, not that the input fell silent
// (the slow RMS, read without clearing, still hears the signal). Counted as
// silence, it would lower the run's maximum and crest factor and flash "low
// input" in the level check. While the RMS hears a signal the last peak
// taken stands in for an empty take.
double TKalibrierungCore::TakenPeak(bool second, double rms) {
    const double peak = second ? host_.GetCPeakV() : host_.GetCPeak();
    double& last = lastTakenPeak_[second ? 1 : 0];
    // Example: a take of 0.5 is kept and returned; a later take of 0 while the RMS is 0.3 returns
    // 0.5; a take of 0 with RMS 0 returns 0.
    if (peak > 0.0) return last = peak;
    return rms > 0.0 ? last : peak;
}

void TKalibrierungCore::ReadMicLevels(double& peakSquare, double& rmsLevel) {
    const bool second = CurrentMic_ == 2;
    const double rms = host_.GetRMSSlow(second);
    const double peak = TakenPeak(second, rms);
    peakSquare = peak * peak;
    // The squared peak feeds the power sums; the RMS becomes dB, e.g. 0.1 gives -20, and 0 gives
    // kNoRms.
    rmsLevel = rms > 0.0 ? 20.0 * std::log10(rms) : kNoRms;
}

void TKalibrierungCore::LevelTick() {
    if (!tLevel_) return;
    const InputVerdict input = JudgeInput();
    if (input == InputVerdict::Stopped || input == InputVerdict::Silent) {
        EndWithoutInput(input);
        return;
    }
    double p = 0.0, r = kNoRms;
    ReadMicLevels(p, r);
    // Running sum over the ring: the oldest square at clpos_ leaves and the new one takes its
    // place.
    cLatch_ = cLatch_ - aClatch_[clpos_] + p;
    aClatch_[clpos_] = p;
    clpos_ = (clpos_ + 1) % static_cast<int32_t>(aClatch_.size());
    ++iCCounter_;
    // The first tick only fills the ring.
    if (iCCounter_ <= 1) return;

    lights_.fill(Light::White);
    double m = 0.0;
    if (cLatch_ > 0.0) {
        // Example: cLatch_ 0.02 gives level -20, and with a reference of 94 that makes m = 114;
        // the crest is this level minus the RMS in dB.
        const double level = 10.0 * std::log10(cLatch_ / 2.0);
        m = refVal_ - level;
        crestVal_ = r > kNoRms ? level - r : kNoCrest;
    } else {
        // A sum at or below zero is set to exactly 0.
        cLatch_ = 0.0;
        crestVal_ = kNoCrest;
    }
    const double a = p > 0.0 ? 10.0 * std::log10(p) : kMissing;

    // Verification: the level is good within 10 of the log's difference, the crest within 2 to 4.
    // On bad ticks the red light alternates: after a good tick (-1) light 1 comes first, then
    // light 0, and so on.
    if (IsVerification()) {
        const double d = log_ != nullptr ? std::fabs(log_->GetDifference(3, m)) : 0.0;
        const bool levelGood = d < 10.0;
        const bool crestGood = crestVal_ >= 2.0 && crestVal_ <= 4.0;
        if (levelGood) lights_[0] = Light::Green;
        if (crestGood) lights_[1] = Light::Green;
        if (levelGood && crestGood) {
            ++iCounterShowWeiter_;
            iLowLevelBlink_ = -1;
        } else {
            iCounterShowWeiter_ = 0;
            if (iLowLevelBlink_ == 0) {
                lights_[0] = Light::Red;
                iLowLevelBlink_ = 1;
            } else {
                lights_[1] = Light::Red;
                iLowLevelBlink_ = 0;
            }
        }
        // GetMaxDb reports this 100 or 0 during a verification check.
        levelStatus_ = levelGood ? 100 : 0;
        lowInputShown_ = !levelGood;
        crestShown_ = !lowInputShown_;
    } else {
        // Calibration: the tick is bad when its peak is below -60 dB or the crest beyond 50. A red
        // light then walks across lights 0 to 5, with one unlit tick before it restarts, and the
        // pass count returns to -1.
        const bool bad = a < -60.0 || std::fabs(crestVal_) > 50.0;
        if (bad) {
            lowInputShown_ = true;
            crestShown_ = false;
            PostIpStatus(kStatusCheckLow);
            ++iLowLevelBlink_;
            if (iLowLevelBlink_ >= 0 && iLowLevelBlink_ <= 5) {
                lights_[static_cast<size_t>(iLowLevelBlink_)] = Light::Red;
            } else {
                iLowLevelBlink_ = -1;
            }
            modeBRechts_ = kButtonHidden;
            iCounterShowWeiter_ = -1;
            maxDb_ = kMissing;
            levelCaption_ = GetLangText(1034);
        } else {
            // The first good tick after the start, or after a bad one, posts check-started again,
            // since the count is still -1.
            if (iCounterShowWeiter_ < 0) PostIpStatus(kStatusCheckStarted);
            ++iCounterShowWeiter_;
            iLowLevelBlink_ = -1;
            // With limit L: m below L-20 lights 0, below L-5 lights 1, below L lights 2 (red),
            // below L+5 lights 3 (yellow), below L+15 lights 4, else 5 (green). Example: L 100, m
            // 103 gives yellow light 3.
            const double limit = host_.MaxPresetLimit();
            size_t lit = 5;
            if (m < limit - 20) lit = 0;
            else if (m < limit - 5) lit = 1;
            else if (m < limit) lit = 2;
            else if (m < limit + 5) lit = 3;
            else if (m < limit + 15) lit = 4;
            lights_[lit] = lit < 3 ? Light::Red : (lit == 3 ? Light::Yellow : Light::Green);
            maxDb_ = m;
            levelCaption_ = Whole(m) + QStringLiteral("dB");
            lowInputShown_ = false;
            crestShown_ = true;
        }
    }
    // Levels the input has not delivered yet are old ones: the check passes
    // once the input has caught up.
    if (iCounterShowWeiter_ == kGoodTicksToPass && input == InputVerdict::Behind) --iCounterShowWeiter_;
    // Only the tick that reaches exactly 6 posts and shows Next; later good ticks count on without
    // posting again.
    if (iCounterShowWeiter_ == kGoodTicksToPass) {
        PostIpStatus(kStatusCheckPassed);
        SetRight(kButtonNext);
    }
}

// --- measuring run ---

void TKalibrierungCore::StartRun() {
    tLevel_ = false;
    view_ = ConnectView::Run;
    crestShown_ = lowInputShown_ = false;
    cLatch_ = lLatch_ = 0.0;
    iCCounter_ = iACounter_ = 0;
    // The capture volume at the start is kept, so RunTick can end the run if it changes.
    if (captureVolume_) {
        if (const std::optional<int32_t> volume = captureVolume_()) volRef_ = *volume;
    }
    maxSamples_ = IsVerification() ? kSamplesVerification : kSamplesCalibration;
    sampleCounter_ = 0;
    // Remaining seconds: 100 samples give 25, 75 give 19.
    webTimeValue_ = static_cast<int32_t>(std::ceil(maxSamples_ * kSecondsPerSample));
    runAborted_ = false;
    tMess_ = true;
    PostIpStatus(kStatusRunStarted);
    modeBRechts_ = modeBMitte_ = kButtonHidden;
    levelCaption_.clear();
    WatchInput();
    if (!watchStartedRunning_) EndWithoutInput(InputVerdict::Stopped);
}

void TKalibrierungCore::RunTick() {
    if (!tMess_) return;
    if (captureVolume_) {
        const std::optional<int32_t> volume = captureVolume_();
        // A changed volume ends the run on a warning with Repeat, before any sample of this tick
        // is taken.
        if (volume && *volume != volRef_) {
            tMess_ = false;
            modeBMitte_ = kButtonHidden;
            modeBRechts_ = kButtonRepeat;
            ShowWarningPage(GetLangText(855), GetLangText(856), false);
            return;
        }
    }
    const InputVerdict input = JudgeInput();
    if (input == InputVerdict::Stopped || input == InputVerdict::Silent) {
        EndWithoutInput(input);
        return;
    }
    if (sampleCounter_ < maxSamples_) AddCalSample();
    // The samples are all taken; the result counts once the input has caught
    // up with the run's time (a late input hands it over in a burst): until
    // then the last samples may be old levels standing in for missing input.
    if (tMess_ && !runAborted_ && sampleCounter_ >= maxSamples_ && input == InputVerdict::Live) FinishRun();
}

// --- the measuring input ---

void TKalibrierungCore::WatchInput() {
    const InputDelivery now = host_.MeasuringInputDelivery();
    // Whether the input was running when the step began decides an immediate stop in
    // StartLevelCheck and StartRun.
    watchStartedRunning_ = now.running;
    inputWatch_.Begin(now, stepSeconds_());
}

// The levels keep their last values when the input stops delivering, so
// they cannot tell a dead input from a steady calibrator: what the input
// delivered over the step can.
InputVerdict TKalibrierungCore::JudgeInput() {
    return inputWatch_.Judge(host_.MeasuringInputDelivery(), stepSeconds_());
}

// The step ends without a value: nothing can be applied, and Repeat opens
// the input again and starts the measurement once it runs.
void TKalibrierungCore::EndWithoutInput(InputVerdict verdict) {
    runAborted_ = true;
    markerAlarm_ = true;
    StopTimers();
    levelCaption_ = GetLangText(kTextNoInputHeader);
    modeBRechts_ = kButtonHidden;
    modeBMitte_ = kButtonRepeat;
    // The silent reason names InputWatch::kBehindLimit, truncated to whole seconds.
    const QString reason = verdict == InputVerdict::Silent
                               ? FillTextArguments(GetLangText(kTextInputSilent), {Whole(InputWatch::kBehindLimit)})
                               : GetLangText(kTextInputStopped);
    ShowWarningPage(GetLangText(kTextNoInputHeader), reason, false);
}

void TKalibrierungCore::AddCalSample() {
    const bool second = CurrentMic_ == 2;
    const double a = host_.GetRMSSlow(second);
    const double b = TakenPeak(second, a);
    const double c = host_.GetLEQCal(second);
    ++sampleCounter_;
    // Counts down: after 40 of 100 samples, 60 * 0.25 = 15 s remain.
    webTimeValue_ = static_cast<int32_t>(std::ceil((maxSamples_ - sampleCounter_) * kSecondsPerSample));
    // At sample 9 the sums restart, and the band is set around this RMS, from a / 1.189 to a *
    // 1.189.
    if (sampleCounter_ == kSettleSamples) {
        cLatch_ = lLatch_ = 0.0;
        iCCounter_ = iACounter_ = 0;
        lowLimit_ = a / limitFactor_;
        highLimit_ = a * limitFactor_;
    }
    if (sampleCounter_ <= kSettleSamples) return;
    // Any later RMS outside the band ends the run as unstable.
    if (a < lowLimit_ || a > highLimit_) {
        AbortUnstable();
        return;
    }
    cLatch_ += b * b;
    ++iCCounter_;
    // Peaks are summed from sample 10 and LEQ from sample 61: in a calibration that is 91 and 40
    // samples.
    if (sampleCounter_ >= kFirstLeqSample) {
        lLatch_ += c * c;
        ++iACounter_;
    }
}

void TKalibrierungCore::AbortUnstable() {
    runAborted_ = true;
    markerAlarm_ = true;
    tMess_ = false;
    levelCaption_ = GetLangText(940);
    // Sets where the repeat-step button leads: 257 for the reference microphone of a pair, 259
    // (start over) at position 4, 258 otherwise.
    if (DualMode_ == 2 && CurrentMic_ == 2) cIndex_ = 257;
    else if (Kal_Pos_ == 4) cIndex_ = 259;
    else cIndex_ = 258;
    modeBMitte_ = kButtonHidden;
    modeBRechts_ = kButtonRepeatStep;
    ShowWarningPage(GetLangText(940), GetLangText(935), false);
}

void TKalibrierungCore::FinishRun() {
    tMess_ = false;
    PostIpStatus(kStatusRunFinished);
    // Without signal the run's band is [0, 0] and every sample passes it;
    // such a run yields no calibration.
    if (!(cLatch_ > 0.0 && iCCounter_ > 0 && lLatch_ > 0.0 && iACounter_ > 0)) {
        modeBRechts_ = kButtonHidden;
        modeBMitte_ = kButtonRepeat;
        ShowWarningPage(GetLangText(604), GetLangText(Berechnungs_art_ == 1 ? 511 : 512), false);
        return;
    }
    // Mean peak power in dB: 0.91 over 91 samples is 0.01, giving -20.
    const double cMess = 10.0 * std::log10(cLatch_ / iCCounter_);
    // log10(2) is taken in single precision, so q is about 9.966; messVal is q times the log of
    // the LEQ's root mean square.
    const double q = 3.0 / static_cast<double>(std::log10(2.0f));
    const double messVal = q * std::log10(std::sqrt(lLatch_ / iACounter_));
    if (CurrentMic_ == 2) {
        cMessR_ = cMess;
        messValR_ = messVal;
    } else {
        cMessM_ = cMess;
        messValM_ = messVal;
    }
    EvaluateCalResult();
}

void TKalibrierungCore::EvaluateCalResult() {
    const bool second = CurrentMic_ == 2;
    const double cMess = second ? cMessR_ : cMessM_;
    const double messVal = second ? messValR_ : messValM_;
    double& maxLevel = second ? maxDBCR_ : maxDBCM_;
    double& calRes = second ? calResR_ : calResM_;
    // Example: reference 94, cMess -20, messVal -23 give a maximum level of 114, a result of 117
    // and a crest of 3.
    maxLevel = refVal_ - cMess;
    calRes = refVal_ - messVal;
    const double crest = cMess - messVal;
    const double n = std::trunc(maxLevel);
    maxDb_ = n;
    crestVal_ = crest;
    const QString crestLine = GetLangText(528) + FixedText(crest, 1);

    QString header, text;
    // At position 1, for the measuring microphone, a preset limit above the truncated maximum
    // gives a warning.
    if (Kal_Pos_ == 1 && !second) {
        const double limit = host_.MaxPresetLimit();
        if (limit > n) {
            header = GetLangText(559);
            text = FillTextArguments(GetLangText(560), {Whole(n)}) + kLineBreak +
                   FillTextArguments(GetLangText(558), {Whole(limit)}) + kLineBreak + kLineBreak + crestLine;
        }
    }
    // A verification always has a header, replacing any limit warning, with the change from the
    // last result and its date.
    if (IsVerification()) {
        header = GetLangText(556);
        text = GetLangText(557) + QLatin1Char(' ') + FixedText(std::fabs(calResM_ - Last_Result_), 1) +
               QStringLiteral(" dB ") + kLineBreak + FillTextArguments(GetLangText(555), {DateText(lastCalTimeM_)}) +
               kLineBreak + crestLine;
    }
    CheckCalLogOffset();
    cIndex_ = 15;
    // Without a header the result page shows; otherwise the warning page with ok, whose buttons
    // appear only after ShowNextTick.
    if (header.isEmpty()) {
        page_ = Page::Result;
        PostIpStatus(kStatusRunFinished);
    } else {
        ShowWarningPage(header, text, true);
    }
}

void TKalibrierungCore::CheckCalLogOffset() {
    useOffsetWarning_ = false;
    // Only the nominal kind on the measuring microphone is compared with the log. Without a log
    // the difference is 0, so the log's date is never read.
    if (Berechnungs_art_ == 0 && CurrentMic_ == 1) {
        calLogDif_ = log_ != nullptr ? log_->GetDifference(3, calResM_) : 0.0;
        if (std::fabs(calLogDif_) > 0.25) {
            calLogInfo_ = KeepUnitsWithValues(FillTextArguments(
                GetLangText(1002), {FixedText(calLogDif_, 3), DateText(log_->GetLastCalDate(3))}));
            useOffsetWarning_ = true;
        }
    }
    // Next while a reference microphone still follows, Apply otherwise; Repeat is always offered.
    SetRight(DualMode_ == 2 && CurrentMic_ == 1 ? kButtonNext : kButtonApply);
    SetMiddle(kButtonRepeat);
}

void TKalibrierungCore::ShowWarningPage(const QString& header, const QString& text, bool ok) {
    StopTimers();
    warnungHeader_ = header;
    warnungText_ = KeepUnitsWithValues(text);
    warnungOk_ = ok;
    page_ = Page::Warning;
    // Both buttons stay hidden until ShowNextTick, which tShowNext_ asks for.
    rightShown_ = middleShown_ = false;
    tShowNext_ = true;
    PostIpStatus(ok ? kStatusInformation : kStatusProblem);
}

void TKalibrierungCore::ShowNextTick() {
    // Fires once: it clears its own flag.
    if (!tShowNext_) return;
    tShowNext_ = false;
    rightShown_ = middleShown_ = true;
}

void TKalibrierungCore::Accept() {
    StopTimers();
    // Stores the current microphone's result with the time now; the measuring result of a pair was
    // already stored at step 15.
    if (CurrentMic_ == 2) {
        KalR_ = calResR_;
        Cal_Time_R_ = now_();
    } else {
        KalM_ = calResM_;
        Cal_Time_M_ = now_();
    }
    modalResult_ = kResultAccepted;
}

// An input that went is opened again here already, so that it has run a
// while when the level check starts.
void TKalibrierungCore::Repeat() {
    StopTimers();
    tShowNext_ = false;
    host_.ReopenMeasuringInput(false);
    // Position 4 goes back to step 20. Otherwise the step is set to 19 or 3, and StepAction at the
    // end reopens connect at 21 or 9, provided the reference is valid.
    if (Kal_Pos_ == 4) {
        Restart(false);
    } else {
        cIndex_ = DualMode_ == 2 && CurrentMic_ == 2 ? 19 : 3;
    }
    markerAlarm_ = false;
    sampleCounter_ = 0;
    SetRight(kButtonStart);
    modeBMitte_ = kButtonHidden;
    PostIpStatus(Berechnungs_art_ == 1 ? kStatusReadyMeter : kStatusReadyCalibrator);
    StepAction();
}

// --- remote ---

bool TKalibrierungCore::RemotePossible() { return host_.ActiveAddressCount() > 0; }

void TKalibrierungCore::PostIpStatus(int32_t status) {
    // Sent only while remote control is switched on through SetIpControl.
    if (checkUseIp_) host_.PostToMain(kNotifyWizardStatus, status);
}

void TKalibrierungCore::PostReadyStatus() {
    // Unlike PostIpStatus it posts without the switch, but only with an active address, on an idle
    // connect step 9 or 20.
    if (!RemotePossible() || (cIndex_ != 9 && cIndex_ != 20) || tLevel_ || tMess_) return;
    host_.PostToMain(kNotifyWizardStatus, Berechnungs_art_ == 1 ? kStatusReadyMeter : kStatusReadyCalibrator);
}

bool TKalibrierungCore::IpBoxVisible() {
    // The remote box shows only on an idle connect step 9 or 20, not for the reference microphone
    // of a pair, and only with an IPv4 address.
    if (page_ != Page::Connect || (cIndex_ != 9 && cIndex_ != 20) || tLevel_ || tMess_) return false;
    if (DualMode_ == 2 && CurrentMic_ == 2) return false;
    return RemotePossible() && host_.Ipv4AddressCount() > 0;
}

double TKalibrierungCore::GetMaxDb() const {
    // In a verification the result reports the change from the last result, and the check reports
    // 100 or 0; otherwise the last level, kMissing or the truncated maximum.
    if (IsVerification()) {
        if (cIndex_ == 15) return std::fabs(calResM_ - Last_Result_);
        if (cIndex_ == 21) return levelStatus_;
    }
    return maxDb_;
}

int32_t TKalibrierungCore::GetMicId() const {
    // 1 or 2, else 0, plus 256 in a verification: the reference microphone in a verification gives
    // 258.
    const int32_t mic = CurrentMic_ == 1 || CurrentMic_ == 2 ? CurrentMic_ : 0;
    return mic + (IsVerification() ? 256 : 0);
}

// --- step list ---

bool TKalibrierungCore::StepVisible(int32_t entry) const {
    // Entries: 0 choice, 1 description, 2 nominal entry, 3 connect (nominal), 4 and 5 meter page
    // and connect, 6 to 8 check, run and result of the measuring microphone, 9 and 10 connect of
    // the reference, and 11 to 13 its check, run and result.
    const bool calibration = Kal_Pos_ == 1;
    const bool meter = Berechnungs_art_ == 1;
    const bool mMic = CurrentMic_ == 1;
    const bool rPart = CurrentMic_ == 2 || DualMode_ == 2;
    switch (entry) {
    case 0: return calibration && (enableVgl_ || TwoMicConfig());
    case 1: return calibration;
    case 2: return calibration && !meter;
    case 3: return mMic && !meter;
    case 4:
    case 5: return meter;
    case 6:
    case 7:
    case 8: return mMic;
    case 9: return meter && rPart;
    case 10: return !meter && rPart;
    case 11:
    case 12:
    case 13: return rPart;
    default: return false;
    }
}

int32_t TKalibrierungCore::MarkedStep() const {
    const bool r = CurrentMic_ == 2;
    const bool meter = Berechnungs_art_ == 1;
    switch (page_) {
    case Page::Choice: return 0;
    case Page::Description: return 1;
    case Page::Nominal: return 2;
    case Page::Meter: return 4;
    case Page::Warning:
        // A check or a run that ended without a result stays marked where it ended.
        if (cIndex_ != 15 && view_ == ConnectView::LevelCheck) return r ? 11 : 6;
        if (cIndex_ != 15) return r ? 12 : 7;
        return r ? 13 : 8;
    case Page::Result: return r ? 13 : 8;
    case Page::Connect: break;
    }
    // On the connect page the check and the run mark their own entries; an idle connect marks the
    // entry of the current kind and microphone.
    if (view_ == ConnectView::LevelCheck) return r ? 11 : 6;
    if (view_ == ConnectView::Run) return r ? 12 : 7;
    if (Kal_Pos_ == 4 && cIndex_ == 20) return 0;
    if (r) return meter ? 9 : 10;
    return meter ? 5 : 3;
}
