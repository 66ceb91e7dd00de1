// Creation of the main window and the start sequence that brings the
// program into its idle state.
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <functional>
#include <utility>

#include "audio/audio_back_ends.h"
#include "audio/audio_start_stop.h"
#include "audio/wasapi_devices.h"
#include "main/command_line.h"
#include "main/graph_view.h"
#include "main/main_window.h"
#include "main/power_watch.h"
#include "main/sftp_upload_service.h"
#include "main/time_change_watch.h"
#include "main/vu_meter_view.h"
#include "main/web_display.h"
#include "main/zoom_window.h"
#include "platform/known_folders.h"
#include "platform/registry.h"
#include "platform/user_dialogs.h"
#include "store/measurement_file.h"
#include "store/measurement_store.h"
#include "store/password_encryption.h"
#include "store/preset_handler.h"
#include "ui_kit/fonts.h"
#include "ui_kit/info_window.h"
#include "ui_kit/level_bars.h"
#include "ui_kit/message_box.h"
#include "ui_kit/notifications.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/clock.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/system_services.h"
#include "ui_kit/target_file.h"
#include "ui_kit/text_table.h"
#include "ui_kit/window_fitting.h"

namespace {

const QString kDefaultStoreFile = QStringLiteral("Default.vtm");
const QString kIamRunning = QStringLiteral("IamRunning");
const QString kStoredStateWatch = QStringLiteral("storedStateWatch");

constexpr intptr_t kArtNetBlackoutSetup = 254;
constexpr int32_t kWebSessionLimit = 10;
constexpr int32_t kStartNoticeTimeoutMs = 15000;
constexpr int kWaveHeaderSize = 48;

QString SettingsDamageText(const platform::HiveDamage& damage) {
    const QString file = QDir::toNativeSeparators(damage.file);
    switch (damage.kind) {
    case platform::HiveDamage::Kind::SetAside:
        return GetLangText(1425).arg(file, damage.problem, QDir::toNativeSeparators(damage.asidePath));
    case platform::HiveDamage::Kind::LeftInPlace: return GetLangText(1426).arg(file, damage.problem, damage.renameError);
    case platform::HiveDamage::Kind::Unreadable: break;
    }
    return GetLangText(1427).arg(file, damage.problem);
}

// A known folder, or the program folder when the system has none to give.
QString KnownFolderOrProgramFolder(platform::KnownFolder folder) {
    const QString path = platform::KnownFolderPath(folder);
    if (!path.isEmpty() && QDir().mkpath(path)) return path;
    return platform::KnownFolderPath(platform::KnownFolder::ProgramFolder);
}

}  // namespace

TVTProMaster::TVTProMaster(const StartOptions& options) : QMainWindow(nullptr) {
    FormCreate(options);
}

// The long-lived objects are made in a fixed order: each step may rely on
// everything made before it, and the worker threads start only once all
// they read exists.
void TVTProMaster::FormCreate(const StartOptions& options) {
    // What the start writes reaches the disk in one save; crash markers on their own.
    const platform::RegistrySaveScope oneSettingsSave;
    // The lower parts reach the window through this interface from now on;
    // it stays registered until every thread that may call it has ended.
    RegisterMainWindowServices(this);
    unattended_ = std::make_unique<TUnattendedAnswers>([this](const QString& text) { TellUnanswered(text); });
    CreateRemoteOutputs();
    StartCalibrationServices();
    observeNotifications_ = options.observeNotifications;
    defaultDaten.store(nullptr);
    messDaten.store(nullptr);
    fields_.noCalReason.store(0);
    ClearRunState();
    fields_.headerSize.store(kWaveHeaderSize);

    setFont(SpecifiedFont(QStringLiteral("VERDANA")));
    SetUiScale(LogicalDpiOf(this));
    uiFontName = QStringLiteral("VERDANA");

    mainReady.store(true);
    canSetForeGround_ = false;

    migrated_ = OfferMigration();

    handle_ = platform::RegisterWindow([this](uint32_t msg, uintptr_t w, intptr_t l) {
        if (msg == WM_MAIN_NOTIFY) WMMainNotify(w, l);
        else if (msg == WM_INPUT_RUNNING) OnInputState(w, l);
        else AudioWindowMessage(msg, w, l);
    });
    mainWnd.store(handle_);
    RegisterNotifications();
    // From here on a SIGTERM is the program's own: whatever the creation
    // waits for later is ended and the program shuts down in order.
    WatchSessionEnd();
    new TTimeChangeWatch([this] { TimeChanged(); }, this);
    new TPowerWatch([this] { CheckPowerStatus(); }, this);

    fields_.statusMessung.store(0);
    CreateAudioSyncObjects();
    hBlocker_ = std::make_unique<TBlocker>();
    leqPercentRef.store(kStartLeqPercentRef);
    AllocateSampleRings();
    fields_.isFindPeak.store(false);

    if (!RunCipherSelfTest(options.cipherSelfTest)) return;

    fields_.AnzeigeDaten.store(new TDaten());
    leaving_ = false;
    fields_.WaveDeviceName.clear();
    fields_.ASIODeviceName.clear();
    fields_.waveInID.store(-1);
    fields_.waveInName.clear();
    fields_.IOMode.store(-1);

    SettingsContext context;
    DetermineFolders();
    context.userPfad = fields_.userPfad;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) context.workArea = screen->availableGeometry();
    settingsTable_ = SettingsTable(settings_, fields_, context);
    SetGroupDefaults(settingsTable_, SettingGroup::Options);

    CreatePresetHandler();
    CreateLocationStore();
    settings_.autoStart = false;
    allowPW = true;
    forcePW = false;
    QDir().mkpath(fields_.basisPfad);
    defaultDatenDatei_ = fields_.basisPfad + QLatin1Char('/') + kDefaultStoreFile;
    if (migrated_) {
        const QString oldDefault = basisPfadOld_ + QLatin1Char('/') + kDefaultStoreFile;
        if (QFileInfo::exists(oldDefault) && !QFileInfo::exists(defaultDatenDatei_))
            QFile::copy(oldDefault, defaultDatenDatei_);
    }

    LoadOptions();
    sftpUpload_ = std::make_unique<TSftpUploadService>(this);
    CreateReportObjects();
    fields_.statusMessung.store(logoOnStop ? 6 : 0);

    wasAudio_ = std::make_unique<TWasAudio>();
    wasapiLayer.store(wasAudio_.get());
    wasapiAvailable = wasAudio_->Init(handle_, WM_MAIN_NOTIFY, kNotifySessionEvent, 3);

    InstallThreadFailureNotification();
    workers_ = std::make_unique<TWorkerThreads>([this] { return settings_.rlz.load(); });
    workers_->StartVuThread();
    fields_.hVuThread.store(workers_->VuThread());
    workers_->StartCalcer();
    workers_->StartClockThread();

    EvaluateCommandLine(options.arguments);
    WriteIamRunning(true);
    SetInfoLine(GetLangText(209));

    defaultDaten.store(new TDaten());
    LoadDefaultStore();
    ReportPresetLoadProblems();
    CreateWebDisplay();
    CreateMidiDevice();

    BuildForm();
    WireCalibrationActions();
    WireCorrectionActions();
    WireLocationTextMenu();
    SetDisplayColors(displayLayout.load(), true);
    messDaten.store(new TDaten());
    WireAudioInterfaces();
    ResetMidiOutputs();
    PostMainNotify(kNotifyClockTick, 0);

    versionText_ = GetVersionString() + QStringLiteral(" (64 Bit)");
    messungLaeuft_.store(false);
    ResetVuPeakLatch();

    if (QWidget* splash = options.splash) {
        splash->hide();
        splash->deleteLater();
    }

    LoadSettings();
    if (settings_.autoStart) BeginUnattendedStart();
    if (!settings_.autoStart && !windowsEnde_) ShowStartUpNotice(options.answerStartNoticeAtOnce);
    if (windowsEnde_) {
        // Nothing has been changed yet that would need saving; the settings
        // on disk stay as they are.
        endedWhileStarting_ = true;
        return;
    }
    InitAfterCreate();
    formCreated_ = true;
    if (windowsEnde_) QTimer::singleShot(0, this, [this] { close(); });
}

void TVTProMaster::BeginUnattendedStart() {
    autoStartPending_ = true;
    unattended_->Begin();
}

// What the start-up could not ask goes into the run's messages, with a
// balloon, so that it is seen beside the measurement it concerns.
void TVTProMaster::EndUnattendedStart() {
    if (!autoStartPending_) return;
    autoStartPending_ = false;
    if (!windowsEnde_) unattended_->End();
    const QStringList notes = std::exchange(heldStartNotes_, {});
    if (!GetMessungLaeuft()) return;
    for (const QString& note : notes) AddEventMessage(note, true, false);
}

// A settings file is first read when it is first needed: the machine's one
// often only by the audio set-up, the audio dialog or an ASIO start. Its
// damage is told whenever it is met.
void TVTProMaster::TellSettingsDamage() {
    QStringList lines;
    for (const platform::HiveDamage& damage : platform::Registry::TakeDamage()) lines.append(SettingsDamageText(damage));
    if (!lines.isEmpty()) AskMessage(lines.join(QLatin1Char('\n')), 0, 101, 0, 0, 1054, this);
}

void TVTProMaster::InitAfterCreate() {
    platform::Registry::SetDamageListener([this] {
        QMetaObject::invokeMethod(this, [this] { TellSettingsDamage(); }, Qt::QueuedConnection);
    });
    TellSettingsDamage();
    PlaceAtStoredRect();
    CheckForAbortedRun();
    const bool laeuft = LoadDeviceSettings();
    ApplyWindowPlacement();
    webClientLimit.store(kWebSessionLimit);
    StartUpCorrectionQuestion(laeuft);
    StartUpCorrectionStatus();
    if (!windowsEnde_) StartUpAudioSetup();
    ShowResetVuPeakItem();
    InitVuLabels();
    vuView_->RebuildVuScale();
    const bool remindersDue = StartUpApplyCalibration();
    ResetMidiOutputs();
    if (TDaten* display = fields_.AnzeigeDaten.load(); display && defaultDaten.load())
        defaultDaten.load()->CopyTo(*display);
    if (!settings_.grundEin && !windowsEnde_) ShowGrundeinstellung();
    CheckPowerStatus();
    if (!settings_.autoStart) {
        if (!FileToOpen.isEmpty() && QFileInfo(FileToOpen).isFile()) PostMainNotify(kNotifyOpenFileInViewer, 0);
        if (!PresetToLoad.isEmpty() && QFileInfo(PresetToLoad).isFile()) PostMainNotify(kNotifyPresetFileNamed, 0);
        if (settings_.tsUse && settings_.tsStartUp && !windowsEnde_) StartUpTimeCheck();
    }
    PostMainNotify(kNotifyArtNetSetup, kArtNetBlackoutSetup);
    WatchSessionEnd();
    // The automatic start runs once the window is complete.
    if (settings_.autoStart) QTimer::singleShot(0, this, [this] { AutoStartMessung(); });
    RefreshEventZoom(false);
    if (graphView_) graphView_->StartTimer();
    if (remindersDue) ShowCalReminder();
    ApplyWebServerSetting();
}

// The previous version's settings are offered once: only while the current
// key does not exist yet, which the start creates a moment later.
bool TVTProMaster::OfferMigration() {
    platform::Registry reg;
    if (!reg.KeyExists(kPreviousSettingsKey) || reg.KeyExists(kSettingsKey)) return false;
    if (AskMessageIds(793, 101, 403, 0, 427) != platform::kMessageRight) return false;
    if (!reg.CopyKey(kPreviousSettingsKey, kSettingsKey)) {
        AskMessage(reg.LastError(), 0, 101, 0, 0, 1054);
        return false;
    }
    return true;
}

void TVTProMaster::DetermineFolders() {
    const QString baseRoot = KnownFolderOrProgramFolder(platform::KnownFolder::AppData);
    userRoot_ = KnownFolderOrProgramFolder(platform::KnownFolder::Documents);
    fields_.userPfad = userRoot_ + QLatin1Char('/') + kFolderName;
    userPresetPfad_ = UserPresetFolder(fields_.userPfad);
    QDir().mkpath(userPresetPfad_);
    basisPfadOld_ = baseRoot + QLatin1Char('/') + kOldFolderName;
    fields_.basisPfad = baseRoot + QLatin1Char('/') + kFolderName;
}

void TVTProMaster::EvaluateCommandLine(const QStringList& arguments) {
    const CommandLineFiles files = ParseCommandLine(arguments);
    FileToOpen = files.fileToOpen;
    PresetToLoad = files.presetToLoad;
}

// The welcome and liability notice; creation waits until it is answered.
void TVTProMaster::ShowStartUpNotice(bool answerAtOnce) {
    ShowInfoPopup(-1, -1, GetLangText(568) + QStringLiteral("\r\n\r\n") + GetLangText(573),
                  QStringLiteral("Veltaro Pro, Version ") + versionText_, kStartNoticeTimeoutMs, QString(), -1,
                  GetLangText(562), 0, 0, static_cast<int32_t>(std::nearbyint(350 * UIScale)), 1);
    if (answerAtOnce) {
        if (TinfoWindow* notice = infoWindow.load()) notice->MarkAnswered();
        PostMainNotifyAlways(kNotifyInfoAnswer, 0);
    }
    // The answer arrives as notification 21, whose handler frees the window;
    // every event that could answer is followed by a look, so the start
    // goes on at once instead of at a polling timer's next tick.
    QEventLoop wait;
    while (infoWindow.load() != nullptr) wait.processEvents(QEventLoop::WaitForMoreEvents);
}

// The measurement files are enciphered with this cipher; a program whose
// cipher gives wrong results would write files nobody can read again.
bool TVTProMaster::RunCipherSelfTest(const std::shared_future<bool>& begun) {
    if (begun.valid() ? begun.get() : CipherSelfTest(TCipherKind::Rijndael)) return true;
    AskMessage(GetLangText(1586), 1586, 101, 0, 0, 1054);
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(3); });
    return false;
}

// The marker must be on disk before anything is measured: its save runs
// beside the window's creation, and the input's own marker, saved durably
// before the input opens, reaches the disk only after it. Clearing it is the
// last write of the exit and goes with that step's one save.
void TVTProMaster::WriteIamRunning(bool running) {
    platform::Registry reg;
    if (reg.OpenKey(kSettingsKey, true)) reg.WriteBool(kIamRunning, running);
    if (running) reg.CloseKeyDurablyInBackground();
    else reg.CloseKey();
}

void TVTProMaster::CreatePresetHandler() {
    auto* handler = new TVTPresetHandler(DefaultPresetFolder(), userPresetPfad_);
    presetHandler.store(handler);
    handler->SetCurrent(-3);
    handler->GetPresetIntern(kSettingsKey);
    curPreset = handler->GetPreset(-1);
    calcSetup_.TakeFrom(curPreset);
}

void TVTProMaster::LoadDefaultStore() {
    TDaten* store = defaultDaten.load();
    if (!QFileInfo::exists(defaultDatenDatei_)) {
        PostMainNotify(kNotifyNewEventData, 0);
        return;
    }
    QString why;
    if (store->LoadFromFile(defaultDatenDatei_, kLoadHeaderOnly, &why) != kLoadDone) {
        // The settings of the next measurement start afresh; the file stays
        // where it is, so nothing the user had is overwritten before exit.
        PostMainNotify(kNotifyNewEventData, 0);
        // Nobody reads the event list before a run: the box tells it.
        AddEventMessage(GetLangText(1428).arg(QDir::toNativeSeparators(defaultDatenDatei_), why), false, true);
    }
}

// A placement too small to use (a damaged value) gives the default one.
QRect TVTProMaster::NormalRectToOpen() const {
    const QRect r = settings_.normalRect;
    if (r.width() >= 200 && r.height() >= 150) return r;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return DefaultWindowRect(screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080));
}

// The offer of an aborted run comes before the device settings are read,
// and opens centred over the window: the window takes its stored place first.
void TVTProMaster::PlaceAtStoredRect() {
    if (isVisible()) return;
    std::vector<SettingBinding> edges;
    for (const SettingBinding& row : settingsTable_)
        if (QStringList{"Left", "Top", "Right", "Bottom"}.contains(row.name)) edges.push_back(row);
    SetGroupDefaults(edges, SettingGroup::Device);
    platform::Registry reg;
    if (reg.OpenKeyReadOnly(kSettingsKey)) ReadGroup(edges, SettingGroup::Device, reg);
    PlaceAtNormalRect();
}

// A rectangle stored at another scale or on a larger screen would open with
// the title bar off the screen: the window, frame included, is fitted into
// the work area. Where it had to be moved or cut, what is stored at the exit
// stays the rectangle read until the user moves or sizes the window.
void TVTProMaster::PlaceAtNormalRect() {
    settings_.openedRect = NormalRectToOpen();
    settings_.fittedRect = InsideFittedToWorkArea(*this, settings_.openedRect);
    PlaceBeforeShown(*this, settings_.fittedRect);
}

void TVTProMaster::ApplyWindowPlacement() {
    // The normal rectangle first, in the normal state: a maximised or
    // full-size window returns to it, and the exit stores it again.
    delete findChild<QObject*>(kStoredStateWatch, Qt::FindDirectChildrenOnly);
    if (IsFullSize(this) || windowState() != Qt::WindowNoState) ApplyFullSizeMode(this, false);
    PlaceAtNormalRect();
    if (settings_.isMaxi || settings_.showCmd == 3) ApplyStoredStateWhenShown();
}

// A window system may place a window maximised before it is shown at the
// rectangle it had, so the state is applied once the window is on screen.
void TVTProMaster::ApplyStoredStateWhenShown() {
    storedStatePending_ = true;
    const auto apply = [this] {
        storedStatePending_ = false;
        if (settings_.isMaxi) ApplyFullSizeMode(this, true);
        else setWindowState(Qt::WindowMaximized);
    };
    if (isVisible()) {
        apply();
        return;
    }
    class ShownWatch : public QObject {
    public:
        ShownWatch(QWidget* window, std::function<void()> onShown) : QObject(window), onShown_(std::move(onShown)) {
            setObjectName(kStoredStateWatch);
            window->installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) {
                // After the show has reached the window system.
                parent()->removeEventFilter(this);
                QTimer::singleShot(0, parent(), onShown_);
                deleteLater();
            }
            return false;
        }

    private:
        std::function<void()> onShown_;
    };
    new ShownWatch(this, apply);
}

// The start's questions are modal message boxes that may wait while the
// window is not shown yet; a viewer opened from inside one stood over the
// box, the box held every input, and the program looked hung. So what the
// start opens in the viewer comes once the window is complete and shown,
// above it, with the place the viewer stood last read.
void TVTProMaster::OpenInViewerOnceStarted(const QString& file) {
    if (formCreated_ && isVisible()) {
        ShowProtocol(file);
        return;
    }
    viewerAfterStart_ = file;
}

void TVTProMaster::OpenViewerHeldByTheStart() {
    if (!formCreated_ || viewerAfterStart_.isEmpty()) return;
    // After the show has reached the window system.
    QTimer::singleShot(0, this, [this] {
        const QString file = std::exchange(viewerAfterStart_, QString());
        if (!file.isEmpty() && !leaving_) ShowProtocol(file);
    });
}

QString TVTProMaster::GetMyProgDir() const {
    return platform::KnownFolderPath(platform::KnownFolder::ProgramFolder);
}

QString TVTProMaster::GetTreeBasePath() { return settings_.useMyDocuments ? userRoot_ : QString(); }

QString TVTProMaster::GetBasisPath() const {
    const QString probe = fields_.basisPfad + QStringLiteral("/space.tst");
    const bool usable = CheckTargetFile(probe, 300) == 0;
    QFile::remove(probe);
    return usable ? fields_.basisPfad : QString();
}

int64_t TVTProMaster::getVersionID() {
    return static_cast<int64_t>(GetFileVersionNumber(QCoreApplication::applicationFilePath()));
}

void TVTProMaster::UpdateIt() {
    if (!displayLost_) QCoreApplication::processEvents();
}
