// The correction wizard's step machine: the three buttons, the pages each
// step opens and the questions on the way.
#include "calibration/correction_wizard_core.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

#include "calibration/location_store.h"
#include "calibration/wizard_host.h"
#include "platform/user_dialogs.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/text_helpers.h"
#include "ui_kit/text_table.h"

namespace {

// The five durations the duration boxes offer, indexed 0 to 4 by ChooseDurationBox; each still
// passes through ChooseDauer's clamp, so with music the 15, 30 and 45 all end up as 60.
constexpr std::array<int32_t, 5> kDurations{15, 30, 45, 60, 120};
// Code posted to the main window with 1 or 0 by PostRemoteState.
constexpr int32_t kCodeRemoteState = 301;

}  // namespace

// Without a running output and a valid wave-out id there is no own signal. Stored locations taken
// with the own signal are then offered for reuse. A left answer clears them; any other answer
// cancels at once. The own-signal flag is cleared either way.
TaKorr::TaKorr(KorrEnvironment env) : env_(std::move(env)) {
    for (auto& w : wl_) w.store(0);
    canOut = env_.outputRunning && env_.waveOutId >= 0;
    TKorrLocation* store = Store();
    if (!canOut && store != nullptr) {
        if (store->GetUseTg() && OfferReuse()) {
            if (AskMessageIds(1170, 173, 1122, 0, 403) == platform::kMessageLeft) store->Clear();
            else cancelAtOnce_ = true;
        }
        store->SetUseTg(false);
    }
    // The method page is the first page, marked as step-list entry 0.
    cIndex = 2;
    page_ = KorrPage::tsART;
    imText.clear();
    eOrtText.clear();
    SetMemo(env_.immissionText);
    SetStepMark(0);
    // Without output this reads the flag just cleared above, so usePink_ is false.
    usePink_ = store != nullptr && store->GetUseTg();
    // Begin turns this into a Cancel result before any page is shown.
    if (cancelAtOnce_) return;
    // Before any method is known: the offer does not compare the mode, and
    // the locations it keeps give it.
    if (OfferReuse()) {
        // The stored locations decide between one and two microphones; the flag keeps SetCorrMode
        // from overriding that mode later.
        KorrMode = store->IsDualKorr() ? kKorrTwoMics : kKorrOneMic;
        modeOfReusedLocations_ = true;
        LockRunSettings();
        SetStepMark(7);
        ShowLocList();
    }
}

// The page shows: a "Cancel" at creation ends the run before anything is
// seen; the method page takes its choice now that the set-up is done.
void TaKorr::Begin() {
    // A cancelled reuse offer from the constructor ends here.
    if (cancelAtOnce_) {
        result_ = KorrResult::Cancel;
        return;
    }
    // When the reuse offer already opened the location list, the page is no longer tsART and stays
    // as it is.
    if (page_ == KorrPage::tsART) ShowMethodPage();
}

// Without an injected clock the time comes from CorrectedNow.
platform::TDateTime TaKorr::Now() const { return env_.now ? env_.now() : CorrectedNow(); }
bool TaKorr::MainReady() const { return env_.host != nullptr && env_.host->MainIsReady(); }

// Without a host the code is dropped silently; Send below does the same.
void TaKorr::Post(int32_t code, int64_t argument) {
    if (env_.host != nullptr) env_.host->PostToMain(code, argument);
}

void TaKorr::Send(int32_t code, int64_t argument) {
    if (env_.host != nullptr) env_.host->SendToMain(code, argument);
}

// --- set-up ---

void TaKorr::SetMode(bool canDualMode, int32_t minSpl, bool music) {
    canDual = canDualMode;
    doMusic = music;
    // The minimum level in dB becomes an amplitude ratio: minSpl 40 gives 10^2 = 100.
    Amp_Thres_Start = std::pow(10.0, minSpl / 20.0);
    // The allowed jump is 10^1.25 ≈ 17.8 (25 dB) with music and √2 ≈ 1.41 (3 dB) otherwise; the
    // lower limit is its reciprocal, e.g. ≈ 0.707.
    Amp_Jump_Max = music ? std::pow(10.0, 1.25) : std::sqrt(2.0);
    Amp_Jump_Min = 1.0 / Amp_Jump_Max;
    // The own signal can only be chosen while the output runs; without output the store's flag is
    // cleared, so usePink_ ends false.
    pinkEnabled_ = env_.outputRunning;
    if (TKorrLocation* store = Store()) {
        if (!env_.outputRunning) store->SetUseTg(false);
        usePink_ = store->GetUseTg();
    }
}

void TaKorr::SetDirectInfo(const QString& locA, const QString& locC, const QString& locZ) {
    textReA = locA;
    textReC = locC;
    textReZ = locZ;
}

// The method of the corrections last taken is only preselected: a list of
// reused locations already runs with the method they were measured with.
void TaKorr::SetCorrMode(int32_t kMode) {
    // Ignored once reused locations have fixed the mode in the constructor.
    if (!modeOfReusedLocations_) KorrMode = kMode;
}

// A name of a file that does not exist is kept as empty.
void TaKorr::SetCorrFileName(const QString& name) { loadFileName = QFileInfo::exists(name) ? name : QString(); }

void TaKorr::SetDirectField(int32_t index, const QString& text) {
    // Only the three fields klA, klC and klZ (index 0 to 2) can be set; other indexes change
    // nothing.
    if (index < 0 || index > 2) return;
    double* fields[] = {&klA, &klC, &klZ};
    *fields[index] = kKorrInvalid;
    QLocale locale;
    // Group separators are rejected, so in an English locale "1,000" fails instead of reading as
    // 1000.
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = locale.toDouble(platform::Trim(text), &ok);
    // Infinite or NaN values and anything not above kKorrInvalid count as a failed entry.
    ok = ok && std::isfinite(value) && value > kKorrInvalid;
    if (ok) *fields[index] = value;
    // The entry is flagged in red exactly when the parse failed.
    directRed_[static_cast<size_t>(index)] = !ok;
    // On step 3 (the tsRECH page) Next follows whether all three fields are valid.
    if (cIndex == 3) nextVisible_ = DirectValid();
}

bool TaKorr::DirectValid() const { return klA > kKorrInvalid && klC > kKorrInvalid && klZ > kKorrInvalid; }

QString TaKorr::DecimalHint() const {
    // The second hint line depends on whether the locale's decimal separator is a point or
    // something else.
    const bool point = QLocale().decimalPoint() == QStringLiteral(".");
    return GetLangText(508) + GetLangText(point ? 509 : 510);
}

// The reuse offer may already have shown the location list, which told the
// main window the remote state before this choice was known.
void TaKorr::UseIp(bool useIpForKor) {
    // Remote control is only kept when the host has at least one active address.
    useIp_ = useIpForKor && env_.host != nullptr && env_.host->ActiveAddressCount() > 0;
    if (page_ == KorrPage::tsLocList) PostRemoteState();
}

// Remote control applies only to the one- and two-microphone methods.
bool TaKorr::IsIpEnabled() const {
    return useIp_ && (KorrMode == kKorrOneMic || KorrMode == kKorrTwoMics) && env_.host != nullptr &&
           env_.host->ActiveAddressCount() > 0;
}

bool TaKorr::UseIpBoxVisible() const { return env_.host != nullptr && env_.host->ActiveAddressCount() > 0; }

void TaKorr::PostRemoteState() { Post(kCodeRemoteState, useIp_ && UseIpBoxVisible() ? 1 : 0); }

// --- volumes and the reuse offer ---

int32_t TaKorr::CaptureVolume() const { return env_.captureVolume ? env_.captureVolume() : kVolumeUnknown; }
// With no volume source both volumes read as kVolumeUnknown.
int32_t TaKorr::RenderVolume() const { return env_.renderVolume ? env_.renderVolume() : kVolumeUnknown; }

// An unknown stored input volume counts as unchanged, and so does the absence of session volumes
// or of a store.
bool TaKorr::InVolUnchanged() {
    TKorrLocation* store = Store();
    if (!env_.sessionVolumes || store == nullptr) return true;
    const int32_t stored = store->GetInVol();
    return stored == kVolumeUnknown || stored == CaptureVolume();
}

// The output volume only matters when the locations were measured with the own signal.
bool TaKorr::OutVolUnchanged() const {
    const TKorrLocation* store = Store();
    if (store == nullptr || !store->GetUseTg() || !env_.sessionVolumes) return true;
    return RenderVolume() == store->GetOutVol();
}

// The volumes count since the stored measurements: with none stored there is
// nothing they could differ from (the stored input volume is then the marker
// of an unread one).
bool TaKorr::VolumesUnchanged() const {
    // Unlike InVolUnchanged, an unknown stored input volume is compared as is. Here it differs
    // from any read volume, so only an empty list, a missing store, a missing host or no session
    // volumes makes this true at once.
    const TKorrLocation* store = Store();
    if (env_.host == nullptr || !env_.sessionVolumes || store == nullptr || store->GetLocCount() == 0) return true;
    if (CaptureVolume() != store->GetInVol()) return false;
    return !(store->GetUseTg() && RenderVolume() != store->GetOutVol());
}

// Each failed check sets the count n to zero. Examples: a different microphone mode, a changed
// input or output volume, or calibration values that no longer fit the stored ones. Three
// dual-mode locations with KorrMode one microphone therefore give n = 0: no question is asked and
// the store is cleared.
bool TaKorr::OfferReuse() {
    TKorrLocation* store = Store();
    if (store == nullptr) return false;
    int32_t n = store->GetLocCount();
    if (KorrMode != kKorrNone && IsDualMode() != store->IsDualKorr()) n = 0;
    if (n > 0 && !InVolUnchanged()) {
        n = 0;
        // The capture volume now in use is written to the store.
        if (env_.sessionVolumes) store->SetInVal(CaptureVolume());
    }
    if (n > 0 && !OutVolUnchanged()) n = 0;
    if (n > 0 && !store->DoesCalFit(env_.calM, env_.calR)) n = 0;
    bool reuse = false;
    if (n > 0) {
        // The text for one location differs from the one for several; without the own signal a
        // further paragraph is added.
        QString question = GetLangText(n == 1 ? 1095 : 1065);
        if (!store->GetUseTg()) question += QStringLiteral("\r\n\r\n") + GetLangText(1066);
        // Only the right-hand answer reuses; every other outcome, including n = 0, clears the
        // store below.
        reuse = AskMessage(question, 0, 790, 1012, 0, 939) == platform::kMessageRight;
    }
    if (!reuse) store->Clear();
    return reuse;
}

// --- step list and pages ---

void TaKorr::SetStepMark(int32_t index) {
    // Setting the same entry again keeps the alarm colour; a new entry resets it.
    if (index == rectIndex_) return;
    markRed_ = false;
    rectIndex_ = index;
}

// Entries 0 and 16 always show. Example: the direct method shows entries 3, 8 and 11, plus 1, 12
// and 14 in dual mode.
bool TaKorr::StepEntryVisible(int32_t entry) const {
    const int32_t m = KorrMode;
    const bool one = m == kKorrOneMic;
    switch (entry) {
    case 0: case 16: return true;
    case 1: case 12: case 14: return IsDualMode();
    case 2: return one || m == kKorrTwoMics;
    case 3: return one || m == kKorrNoCorrection || m == kKorrTwoMics || m == kKorrDirect;
    case 4: case 6: case 7: case 9: case 10: return one;
    case 5: return one && usePink_;
    case 8: return one || m == kKorrTwoMics || m == kKorrDirect;
    case 11: return m == kKorrDirect;
    case 13: return IsDualMode() && usePink_;
    case 15: return m == kKorrImport;
    default: return false;
    }
}

// The revision counts every set, also when the text does not change.
void TaKorr::SetMemo(const QString& text) {
    memoText_ = text;
    ++memoRevision_;
}

// Next on a description page shows only for more than five characters.
void TaKorr::UpdateMemoRule() {
    // The rule applies only to the description page.
    if (page_ != KorrPage::tsEdit) return;
    nextVisible_ = memoText_.size() > 5;
    // On the direct-entry steps 12 and 13 the middle button follows Next, so cIndex must be set
    // before the page opens.
    if (cIndex == 12 || cIndex == 13) middleVisible_ = nextVisible_;
}

// The middle button is hidden first; UpdateMemoRule may show it again according to the current
// step.
void TaKorr::ShowEditPage(int32_t line1, int32_t line2, int32_t line3, const QString& text) {
    editLines_ = {GetLangText(line1), GetLangText(line2), GetLangText(line3)};
    SetMemo(text);
    page_ = KorrPage::tsEdit;
    middleVisible_ = false;
    UpdateMemoRule();
}

// Two microphones need dual capability and direct entry needs the environment's permission; the
// other three methods are always offered.
bool TaKorr::MethodOffered(int32_t method) const {
    if (method == kKorrTwoMics) return canDual;
    if (method == kKorrDirect) return env_.allowDirectEntry;
    return method == kKorrOneMic || method == kKorrNoCorrection || method == kKorrImport;
}

bool TaKorr::MethodSelected(int32_t method) const { return KorrMode == method && MethodOffered(method); }

void TaKorr::ShowMethodPage() {
    cIndex = 2;
    page_ = KorrPage::tsART;
    nextVisible_ = true;
    middleVisible_ = false;
    PostRemoteState();
    // If the current mode is not offered, a default is chosen. Without dual capability that is one
    // microphone. It is two microphones when there is no store, no location, or dual-mode
    // locations; otherwise the mode stays as it was.
    const bool anySelected = MethodSelected(kKorrOneMic) || MethodSelected(kKorrNoCorrection) ||
                             MethodSelected(kKorrTwoMics) || MethodSelected(kKorrImport) ||
                             MethodSelected(kKorrDirect);
    if (!anySelected) {
        const TKorrLocation* store = Store();
        if (!canDual) KorrMode = kKorrOneMic;
        else if (store == nullptr || store->GetLocCount() == 0 || store->IsDualKorr()) KorrMode = kKorrTwoMics;
    }
    SetStepMark(0);
}

void TaKorr::ChooseMethod(int32_t method) {
    // A method that is not offered is ignored.
    if (MethodOffered(method)) KorrMode = method;
}

// Without a store the default duration applies, and ChooseDauer keeps nothing.
int32_t TaKorr::Duration() const { return Store() != nullptr ? Store()->GetDauer() : kDefaultKorrDauer; }

void TaKorr::ChooseDauer(int32_t value) {
    // Durations are clamped to 60..120 with music and to 15..120 otherwise; for example, 30 with
    // music becomes 60 and 200 becomes 120.
    const int32_t lowest = doMusic ? 60 : 15;
    if (TKorrLocation* store = Store()) store->SetDauer(std::clamp(value, lowest, 120));
}

void TaKorr::ShowDurationPage() {
    cIndex = 24;
    page_ = KorrPage::tsVglConfig;
    // Clamping the stored duration again makes a 15 saved without music read 60 once music is on.
    ChooseDauer(Duration());
    SetStepMark(2);
}

void TaKorr::ChooseDurationBox(int32_t index) {
    // Indexes outside 0..4 or disabled boxes are ignored.
    if (index < 0 || index > 4 || !DurationEnabled(index)) return;
    ChooseDauer(kDurations[static_cast<size_t>(index)]);
}

void TaKorr::ToggleUseIp() {
    // The toggle only works while the remote box is offered, and the main window is told the new
    // state each time.
    if (!UseIpBoxVisible()) return;
    useIp_ = !useIp_;
    PostRemoteState();
}

void TaKorr::TogglePink() {
    // A locked or unavailable own-signal box ignores the toggle.
    if (!pinkEnabled_) return;
    usePink_ = !usePink_;
    ApplyPinkChoice();
}

// The box shows the choice it made.
void TaKorr::ApplyPinkChoice() {
    immi_.pinkChecked = usePink_;
    // The store keeps the own signal only while the output runs. A ticked box without output
    // therefore stores false and shows text 579.
    const bool own = usePink_ && env_.outputRunning;
    if (TKorrLocation* store = Store()) store->SetUseTg(own);
    SetInfoText1(GetLangText(own ? 578 : 579));
}

void TaKorr::SetInfoText1(const QString& text) {
    immi_.info1 = text;
    immi_.infoVisible = true;
}

// The run settings of reused locations cannot change any more.
void TaKorr::LockRunSettings() {
    // The send level is taken from the store into the spin value. The spin and the own-signal box
    // are then locked.
    const TKorrLocation* store = Store();
    if (store == nullptr) return;
    seOutVol_ = store->GetSeV();
    spinEnabled_ = false;
    usePink_ = store->GetUseTg();
    pinkEnabled_ = false;
}

QString TaKorr::PinkBoxLine() const {
    // The line's text depends on the stored own-signal flag, with the duration inserted into it.
    const bool own = Store() != nullptr && Store()->GetUseTg();
    return WithTextArgument(GetLangText(own ? 1191 : 1190), DurationText(Duration()));
}

bool TaKorr::HasLocations() const { return Store() != nullptr && Store()->GetLocCount() > 0; }

void TaKorr::ShowLocList() {
    // The list stops any measuring timer and posts kCodeTestSignal with 0 before it shows.
    StopMessTimer();
    cIndex = 30;
    Post(kCodeTestSignal, 0);
    middleVisible_ = true;
    // Next continues only when locations exist and the volumes still match those they were
    // measured at.
    nextVisible_ = HasLocations() && VolumesUnchanged();
    waitCursor_ = false;
    page_ = KorrPage::tsLocList;
    PostRemoteState();
}

void TaKorr::ShowResultPage() {
    // Step 10's right button reads "OK" and ends the wizard with an Ok result.
    page_ = KorrPage::tsEnde;
    cIndex = 10;
    SetStepMark(16);
    nextVisible_ = true;
    middleVisible_ = false;
}

// The step number is not set here; each caller sets cIndex itself.
void TaKorr::PrepareImmiPage() {
    page_ = KorrPage::tsImmi;
    immi_.levelControlsVisible = false;
    immi_.placementVisible = true;
    immi_.info1 = GetLangText(611);
    immi_.infoVisible = false;
    immi_.warningVisible = false;
    immi_.dualMonitorVisible = false;
    mess_.monitorVisible = false;
    nextVisible_ = true;
    progress1Visible_ = false;
    immi_.pinkVisible = canOut;
    immi_.pinkEnabled = pinkEnabled_;
    immi_.pinkChecked = usePink_;
    // Two microphones mark step-list entry 12 with their own texts; the other methods mark entry
    // 4.
    if (KorrMode == kKorrTwoMics) {
        SetStepMark(12);
        immi_.header1 = GetLangText(583);
        immi_.placement1 = GetLangText(586);
        immi_.placement2 = GetLangText(587);
    } else {
        SetStepMark(4);
        immi_.header1 = GetLangText(582);
        immi_.placement1 = GetLangText(608);
        immi_.placement2 = GetLangText(609);
    }
}

void TaKorr::ShowMessPage() {
    page_ = KorrPage::tsMessMess;
    cIndex = 7;
    SetProgText(GetLangText(1103), 2);
    mess_.headerVisible = false;
    mess_.warningVisible = false;
    nextVisible_ = true;
    mess_.hintVisible = true;
    mess_.placementVisible = true;
    // The hint text depends on whether the own signal is used.
    mess_.hint = GetLangText(Store() != nullptr && Store()->GetUseTg() ? 584 : 585);
    // In dual mode this marks entry 12 rather than entry 9.
    SetStepMark(IsDualMode() ? 12 : 9);
    mess_.monitorVisible = false;
    immi_.dualMonitorVisible = false;
}

// --- buttons ---

bool TaKorr::LeftIsBack() const {
    // On these measuring and further-location steps the left button goes back to the list;
    // elsewhere it cancels the wizard.
    switch (cIndex) {
    case 6: case 7: case 8: case 31: case 32: case 33: return true;
    default: return false;
    }
}

QString TaKorr::LeftCaption() const { return GetLangText(LeftIsBack() ? 1104 : 403); }

QString TaKorr::MiddleCaption() const {
    switch (cIndex) {
    // Steps 11 and 19 (level setting) label the middle button with the same text as the left
    // button's Back.
    case 11: case 19: return GetLangText(1104);
    case 12: case 13: case 30: return GetLangText(1062);
    case 38: return GetLangText(1169);
    default: return GetLangText(938);
    }
}

QString TaKorr::RightCaption() const {
    // Only step 10, the result page, shows a fixed "OK".
    if (cIndex == 10) return QStringLiteral("OK");
    if (cIndex == 12 || cIndex == 13 || cIndex == 37) return GetLangText(638);
    return GetLangText(562);
}

void TaKorr::LeftButton() {
    if (LeftIsBack()) {
        // Going back first stops the measuring and the level change.
        StopMessTimer();
        levelChangeOn_ = false;
        ShowLocList();
    } else {
        CancelWizard();
    }
}

// Only a list that holds locations keeps the method for the next run: an
// empty one (Back before the first location) measured nothing, and a method
// taken from it would let the next start run without corrections.
void TaKorr::CancelWizard() {
    cancelledOnList_ = cIndex == 30 && HasLocations();
    StopMessTimer();
    levelChangeOn_ = false;
    errorTimerOn_ = false;
    waitCursor_ = false;
    // The output is sent the muted level before the result is set, so no signal keeps playing
    // after the wizard ends.
    Send(kCodeOutputLevel, kMutedLevel);
    result_ = KorrResult::Cancel;
}

void TaKorr::RightButton() {
    // A hidden Next does nothing, which also covers the remote code 303.
    if (!nextVisible_) return;
    if (cIndex == 10) {
        Send(kCodeTestSignal, 0);
        result_ = KorrResult::Ok;
        return;
    }
    DoNextStep();
}

void TaKorr::MiddleButtonAction() {
    // Every middle action first stops the measuring, mutes the output and hides the middle button;
    // the case below may show it again.
    StopMessTimer();
    levelChangeOn_ = false;
    Send(kCodeOutputLevel, kMutedLevel);
    middleVisible_ = false;
    // Measuring again after a measurement found no input opens the input
    // again at once, so that it has run a while when the measurement starts.
    const bool measureAgain = cIndex == 9 || cIndex == 15 || cIndex == 29 || cIndex == 38;
    if (measureAgain && env_.host != nullptr) env_.host->ReopenMeasuringInput(env_.outputRunning);
    switch (cIndex) {
    case 8: case 38: ShowLocList(); break;
    // After a failed immission measurement (9) or during level setting (11), the immission page
    // opens again at step 4.
    case 9: case 11:
        cIndex = 4;
        PrepareImmiPage();
        immi_.levelControlsVisible = false;
        break;
    case 12: case 13: DirectMiddle(); break;
    // Step 6 then goes through NextAtStep6 again, which includes its volume check.
    case 15: case 29:
        cIndex = 6;
        DoNextStep();
        break;
    case 30:
        // On the list the middle button adds a further location through step 31's volume check.
        cIndex = 31;
        DoNextStep();
        break;
    default:
        // Every other step goes back to the description of the measuring position at step 6.
        GoToMeasuringDescription(6);
        break;
    }
}

// The description of the measuring position: again before a new measurement
// there (step 6), or in the direct entry (step 36). The step comes first: the
// page's memo rule offers the middle button by the step it is on.
void TaKorr::GoToMeasuringDescription(int32_t step) {
    cIndex = step;
    ShowEditPage(627, 628, 629, eOrtText);
    SetStepMark(8);
}

void TaKorr::DirectMiddle() {
    // From step 12 the entry becomes A's text and Z's starting text, and both are dated now; step
    // 13 then edits C.
    if (cIndex == 12) {
        textReA = memoText_;
        textReZ = textReA;
        ldA = ldZ = Now();
        SetStepMark(3);
        cIndex = 13;
        ShowEditPage(619, 1134, 1135, textReC);
    } else {
        // From step 13, C is taken and step 37 edits Z. The middle button is not in step 37's memo
        // rule, so it stays hidden there. Next on step 12, by contrast, gives one text to all
        // three.
        ldC = Now();
        textReC = memoText_;
        SetStepMark(3);
        cIndex = 37;
        ShowEditPage(619, 1136, 1137, textReZ);
    }
}

void TaKorr::DoNextStep() {
    // Each step starts with the middle button hidden; its handler shows it again where needed.
    middleVisible_ = false;
    switch (cIndex) {
    case 1: NextAtStep1(); break;
    case 2: NextAtMethodPage(); break;
    case 3:
        // The three texts become the result texts as the result page opens.
        ktA = textReA;
        ktC = textReC;
        ktZ = textReZ;
        ShowResultPage();
        break;
    case 4: StartImmiAfterPink(11, 5); break;
    case 20: StartImmiAfterPink(19, 26); break;
    // After the level setting, steps 11 and 19 go on to the measurement as steps 5 and 26.
    case 11: cIndex = 5; StartImmiMeasurement(); break;
    case 19: cIndex = 26; StartImmiMeasurement(); break;
    case 6: NextAtStep6(); break;
    case 7: NextAtStep7(); break;
    case 12:
        textReA = textReC = textReZ = memoText_;
        ldA = ldC = ldZ = Now();
        GoToMeasuringDescription(36);
        break;
    case 13:
        textReC = memoText_;
        ldC = Now();
        GoToMeasuringDescription(36);
        break;
    case 37:
        textReZ = memoText_;
        ldZ = Now();
        GoToMeasuringDescription(36);
        break;
    case 36:
        // Direct entry ends on the tsRECH page at step 3, where Next waits for three valid values.
        SetStepMark(11);
        cIndex = 3;
        eOrtText = memoText_;
        page_ = KorrPage::tsRECH;
        nextVisible_ = DirectValid();
        break;
    case 14: NextAtStep14(); break;
    case 16:
        // A measured location is stored with the output muted, and the list shows again.
        Post(kCodeOutputLevel, kMutedLevel);
        AddMeasuredLocation();
        ShowLocList();
        break;
    case 22: ShowDurationPage(); break;
    case 24:
        // The description page opens with an empty text, using the two-microphone or the
        // one-microphone lines.
        if (KorrMode == kKorrTwoMics) ShowEditPage(619, 620, 621, QString());
        else ShowEditPage(619, 941, 942, QString());
        SetStepMark(3);
        cIndex = 1;
        break;
    case 25:
        Post(kCodeTestSignal, 0);
        // With locations stored, step 25 returns to the list; otherwise it returns to the method
        // page.
        if (Store() != nullptr && Store()->GetLocCount() > 0) ShowLocList();
        else ShowMethodPage();
        break;
    case 27: AfterLocationAdded(); break;
    case 28:
        Send(kCodeTestSignal, 0);
        // Only a two-microphone result joins the list; other methods end on the result page.
        if (KorrMode == kKorrTwoMics) AfterLocationAdded();
        else ShowResultPage();
        break;
    case 30: NextAtLocList(); break;
    case 31: FurtherLocationVolumeCheck(); break;
    case 32:
        cIndex = 33;
        imText = memoText_;
        // A further location keeps the locked run settings and reopens the immission page at step
        // 33 with its description as header.
        LockRunSettings();
        PrepareImmiPage();
        immi_.header2 = imText;
        immi_.pinkChecked = usePink_;
        break;
    case 33:
        // Step 35 shows the wait cursor while the own signal first ramps its level; without the
        // own signal the measurement starts at once.
        waitCursor_ = true;
        cIndex = 35;
        SetProgText(GetLangText(1103), 3);
        if (Store() != nullptr && Store()->GetUseTg()) StartLevelRamp();
        else StartImmiMeasurement();
        break;
    default: break;
    }
}

void TaKorr::NextAtMethodPage() {
    nextVisible_ = true;
    switch (KorrMode) {
    case kKorrOneMic:
    case kKorrTwoMics:
        // A reuse the user accepts goes straight to the list with locked settings. Otherwise one
        // microphone continues to the duration page, and two microphones to page tsDualMicCal at
        // step 22, whose Next opens the duration page.
        if (OfferReuse()) {
            LockRunSettings();
            ShowLocList();
        } else if (KorrMode == kKorrOneMic) {
            ShowDurationPage();
        } else {
            cIndex = 22;
            page_ = KorrPage::tsDualMicCal;
            SetStepMark(1);
        }
        break;
    case kKorrNoCorrection:
        ShowEditPage(627, 628, 629, eOrtText);
        SetStepMark(3);
        cIndex = 1;
        break;
    case kKorrImport:
        cIndex = 14;
        page_ = KorrPage::tsLoad;
        // Next stays hidden on the file page while SelectImportFile gets the remembered file name.
        nextVisible_ = false;
        SetStepMark(15);
        SelectImportFile(loadFileName);
        break;
    case kKorrDirect:
        cIndex = 12;
        ShowEditPage(619, 1132, 1133, textReA);
        SetStepMark(3);
        // cIndex is already 12, so ShowEditPage's rule has matched this; the line sets it again.
        middleVisible_ = nextVisible_;
        break;
    default: break;
    }
}

void TaKorr::NextAtStep1() {
    switch (KorrMode) {
    case kKorrOneMic:
        // The description becomes the immission header. ApplyPinkChoice then writes the store's
        // own-signal flag and the info text.
        imText = memoText_;
        cIndex = 4;
        PrepareImmiPage();
        immi_.header2 = imText;
        ApplyPinkChoice();
        immi_.infoVisible = true;
        break;
    case kKorrNoCorrection:
        eOrtText = memoText_;
        // Without correction all three fields are set to zero.
        klA = klC = klZ = 0.0;
        ShowResultPage();
        break;
    case kKorrTwoMics:
        imText = memoText_;
        immi_.header2 = imText;
        ShowEditPage(627, 628, 629, eOrtText);
        SetStepMark(3);
        cIndex = 6;
        break;
    default: break;
    }
}

// Steps 4 and 20: the own signal gets its level first, an external one is measured at once.
void TaKorr::StartImmiAfterPink(int32_t levelStep, int32_t measureStep) {
    immi_.pinkVisible = false;
    Send(kCodeTestSignal, 0);
    // The level-setting step needs the main window ready and the own signal chosen; otherwise the
    // immission measurement starts directly.
    if (MainReady() && Store() != nullptr && Store()->GetUseTg()) {
        cIndex = levelStep;
        ShowLevelSetting();
        progress1Visible_ = false;
        nextVisible_ = true;
    } else {
        cIndex = measureStep;
        StartImmiMeasurement();
    }
}

void TaKorr::NextAtStep6() {
    // With matching volumes, two microphones continue to the immission page at step 20 and one
    // microphone to the measuring page at step 7.
    if (VolumesUnchanged()) {
        eOrtText = memoText_;
        if (KorrMode == kKorrTwoMics) {
            cIndex = 20;
            PrepareImmiPage();
            progress2Visible_ = true;
            progress1Visible_ = false;
        } else {
            ShowMessPage();
            mess_.headerVisible = true;
            progress1Visible_ = true;
        }
        return;
    }
    const TKorrLocation* store = Store();
    const bool inputSame = store != nullptr && store->GetInVol() == CaptureVolume();
    // With changed volumes the message tells whether only the output changed. The step stays 6
    // whatever the answer.
    AskMessageTexts(GetLangText(inputSame ? 1189 : 1187), GetLangText(173), GetLangText(403), QString());
}

void TaKorr::NextAtStep7() {
    progress2Visible_ = true;
    waitCursor_ = true;
    // The own signal first ramps to its level; without it the measurement starts at once.
    if (Store() != nullptr && Store()->GetUseTg()) {
        StartLevelRamp();
    } else {
        StartMessMeasurement();
    }
}

// An empty list (Back before the first location) has no loudest location:
// its -1000 dB would reach the results as corrections.
void TaKorr::NextAtLocList() {
    TKorrLocation* store = Store();
    if (store == nullptr || !HasLocations()) return;
    if (KorrMode == kKorrTwoMics) {
        // Two microphones take the store's reference values as the result, with the time of the
        // entry GetIdKFA names.
        klA = store->GetARef();
        klC = store->GetCRef();
        klZ = store->GetZRef();
        eGetTime = store->GetDateTime(store->GetIdKFA());
        ShowResultPage();
    } else {
        // One microphone takes the same values into meA, meC and meZ and asks for the measuring
        // position at step 6.
        meA = store->GetARef();
        meC = store->GetCRef();
        meZ = store->GetZRef();
        ShowEditPage(627, 628, 629, eOrtText);
        cIndex = 6;
        SetStepMark(8);
    }
}

void TaKorr::FurtherLocationVolumeCheck() {
    if (!VolumesUnchanged()) {
        const TKorrLocation* store = Store();
        const bool inputSame = store != nullptr && store->GetInVol() == CaptureVolume();
        const QString text = GetLangText(inputSame ? 1189 : 1187) + QStringLiteral("\r\n") + GetLangText(1188);
        // Any answer but the right-hand one keeps step 31, so Next asks again.
        if (AskMessageTexts(text, GetLangText(173), GetLangText(403), GetLangText(1054)) != platform::kMessageRight) {
            cIndex = 31;
            return;
        }
        ClearLocationsKeepingRunSettings();
    }
    // The description of the further location opens empty at step 32.
    if (KorrMode == kKorrTwoMics) ShowEditPage(619, 620, 621, QString());
    else ShowEditPage(619, 941, 942, QString());
    SetStepMark(3);
    cIndex = 32;
}

// The locations measured at the old volumes go; the duration, the signal and
// its send level the run was set up with stay, because the further location
// locks them and its page offers no way to choose them again. The volumes are
// taken afresh by the next measurement.
void TaKorr::ClearLocationsKeepingRunSettings() {
    TKorrLocation* store = Store();
    if (store == nullptr) return;
    // The run settings are read before Clear and written back after it.
    const int32_t duration = store->GetDauer();
    const int32_t sendLevel = store->GetSeV();
    // The own signal survives only while the output still runs.
    const bool ownSignal = store->GetUseTg() && env_.outputRunning;
    store->Clear();
    store->SetDauer(duration);
    store->SetSeTgVol(sendLevel);
    store->SetUseTg(ownSignal);
}

// A failed import keeps the file page: nothing of the file reaches the result.
void TaKorr::NextAtStep14() {
    if (!LoadKorrFromFile(loadFileName)) {
        // Next stays hidden until another file is chosen.
        nextVisible_ = false;
        return;
    }
    ShowResultPage();
}

void TaKorr::AddMeasuredLocation() {
    // Without a store nothing is added.
    if (TKorrLocation* store = Store()) store->Add(meA, meC, meZ, meT, meA, meC, meZ, imText);
}

// Step 27: a two-microphone result joins the list.
void TaKorr::AfterLocationAdded() {
    Send(kCodeTestSignal, 0);
    TKorrLocation* store = Store();
    // Without a store the result goes straight to the result page.
    if (store == nullptr) {
        ShowResultPage();
        return;
    }
    store->Add(klA, klC, klZ, meT, meA, meC, meZ, imText);
    ShowLocList();
}

void TaKorr::AskDeleteLocation(int32_t entryId) {
    TKorrLocation* store = Store();
    // Deletion only works on the list (step 30) with an index inside the stored range.
    if (store == nullptr || cIndex != 30 || entryId < 0 || entryId >= store->GetLocCount()) return;
    const QString text = WithTextArgument(GetLangText(1068), QStringLiteral("\r\n") + store->GetLocText(entryId, false) +
                                                          QStringLiteral("\r\n"));
    // Only the left-hand answer deletes.
    if (AskMessage(text, 0, 207, 1012, 0, 403) != platform::kMessageLeft) return;
    // Deleting the last location leaves the list empty and reopens the method page.
    if (store->RemoveEntry(entryId) == 0) {
        Post(kCodeTestSignal, 0);
        ShowMethodPage();
    }
}

// --- codes ---

void TaKorr::HandleCode(int32_t code, int64_t argument) {
    switch (code) {
    case 19: LevelMenuChoice(static_cast<int32_t>(argument)); break;
    case 259:
    case 305: CancelWizard(); break;
    case 302: MiddleButtonAction(); break;
    case 303:
        if (nextVisible_) RightButton();
        break;
    case 306:
        // Spin commands count only on the level steps 11 and 19. Argument 0 steps down and 1 steps
        // up. Any other value sets minus itself, but not below kSpinMin, e.g. 12 gives -12;
        // negative arguments are ignored.
        if ((cIndex != 11 && cIndex != 19) || argument < 0) break;
        if (argument == 0) SetSpin(seOutVol_ - 1);
        else if (argument == 1) SetSpin(seOutVol_ + 1);
        else SetSpin(static_cast<int32_t>(std::max<int64_t>(-argument, kSpinMin)));
        break;
    case 307:
        if (cIndex != 4 && cIndex != 20) break;
        // The remote tick changes the choice only while the box is enabled, but the current choice
        // is always applied again.
        if (pinkEnabled_) usePink_ = argument > 0;
        ApplyPinkChoice();
        break;
    default: break;
    }
}
