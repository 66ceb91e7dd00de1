/*
 * Builds one table that binds each stored setting to the program variable it lives in, and walks
 * that table to fill, read, write and reset the settings. Each binding carries a name, a kind, the
 * group it is read with, the writer that stores it, a default, and get and set closures over
 * pointers or references into the settings, the window fields or globals, so the table must not
 * outlive them. SetGroupDefaults, ReadGroup and WriteValues select bindings by group or by writer.
 * FinishDeviceRead turns the device values into ids and names. The reset functions go back to
 * table defaults and remove the values other code writes.
 */
#include "main/program_settings.h"

#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/asio_driver_list.h"
#include "audio/audio_device_setup.h"
#include "audio/audio_start_stop.h"
#include "platform/registry.h"
#include "store/preset_handler.h"
#include "ui_kit/palette.h"
#include "ui_kit/services/main_window_services.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"
#include "ui_kit/wave_devices.h"

namespace {

using G = SettingGroup;
using W = SettingWriter;

// The default window size. DefaultWindowRect centres it in the work area, and the "Right" and
// "Bottom" defaults add it to the centred left and top.
constexpr int32_t kWindowWidth = 990;
constexpr int32_t kWindowHeight = 720;
constexpr int32_t kNoVolume = 65551;
const QString kEmptyGuid = QStringLiteral("{00000000-0000-0000-0000-000000000000}");

// The closures keep the raw pointer, so the variable must live as long as the table.
// QVariant::value<T> gives a default-constructed T when the stored variant does not convert to T.
template <class T>
SettingBinding Plain(const char* name, SettingKind kind, G g, W w, T* p, T def) {
    return {QString::fromLatin1(name), kind, g, w, QVariant::fromValue(def),
            [p] { return QVariant::fromValue(*p); }, [p](const QVariant& v) { *p = v.value<T>(); }};
}
SettingBinding Int(const char* name, G g, W w, int32_t* p, int32_t def) {
    return Plain(name, SettingKind::Integer, g, w, p, def);
}
SettingBinding Bool(const char* name, G g, W w, bool* p, bool def) {
    return Plain(name, SettingKind::Boolean, g, w, p, def);
}
SettingBinding Str(const char* name, G g, W w, QString* p, const QString& def) {
    return Plain(name, SettingKind::String, g, w, p, def);
}
// The value is always exchanged as a 32-bit int, whatever A is. The getter narrows the atomic's
// value to int32_t, and the setter casts the read int back to A.
template <class A>
SettingBinding AtomicInt(const char* name, G g, W w, std::atomic<A>* p, int32_t def) {
    return {QString::fromLatin1(name), SettingKind::Integer, g, w, QVariant(def),
            [p] { return QVariant(static_cast<int32_t>(p->load())); },
            [p](const QVariant& v) { p->store(static_cast<A>(v.toInt())); }};
}
// Loads and stores the atomic on each get and set, so a value another thread changes is written as
// it stands at the save.
SettingBinding AtomicBool(const char* name, G g, W w, std::atomic<bool>* p, bool def) {
    return {QString::fromLatin1(name), SettingKind::Boolean, g, w, QVariant(def),
            [p] { return QVariant(p->load()); }, [p](const QVariant& v) { p->store(v.toBool()); }};
}
// The Float kind: ReadValue passes only finite numbers to this setter.
SettingBinding AtomicFloat(const char* name, G g, W w, std::atomic<double>* p, double def) {
    return {QString::fromLatin1(name), SettingKind::Float, g, w, QVariant(def), [p] { return QVariant(p->load()); },
            [p](const QVariant& v) { p->store(v.toDouble()); }};
}
// Colours are stored as the integer form of the platform's colour value.
SettingBinding Color(const char* name, G g, W w, TColor* p, TColor def) {
    return {QString::fromLatin1(name), SettingKind::Integer, g, w, QVariant(static_cast<int32_t>(def)),
            [p] { return QVariant(static_cast<int32_t>(*p)); },
            [p](const QVariant& v) { *p = static_cast<TColor>(v.toInt()); }};
}
// For values that need a conversion or a side effect on read or write; the caller supplies both
// closures.
SettingBinding Computed(const char* name, SettingKind kind, G g, W w, QVariant def, std::function<QVariant()> get,
                        std::function<void(const QVariant&)> set) {
    return {QString::fromLatin1(name), kind, g, w, std::move(def), std::move(get), std::move(set)};
}

// The preset chosen last is kept by its file. Its id goes beside it, in the
// list as it stands at the save: an older start kept that position alone,
// and a position read without a file is taken once, in the list this start
// scanned, as the file it names there.
int32_t LastPresetIdNow() {
    // With a handler, the id is looked up for the current choice in the handler's list. Without
    // one, it is the id lastPreset already holds.
    const TVTPresetHandler* handler = presetHandler.load();
    return handler != nullptr ? handler->IdOfChoice(lastPreset) : lastPreset.id;
}
// With a handler, the read id is mapped to a whole choice, file included. Without one, the id is
// kept and the file left empty for the "LastPresetFile" value to fill.
void TakeStoredLastPresetId(int32_t id) {
    const TVTPresetHandler* handler = presetHandler.load();
    lastPreset = handler != nullptr ? handler->ChoiceOfId(id) : TPresetChoice{id, QString()};
}
void AddLastPresetValues(std::vector<SettingBinding>& t) {
    t.push_back(Computed("LastPresetId", SettingKind::Integer, G::Settings, W::Settings, kUserPresetId,
                         [] { return QVariant(LastPresetIdNow()); },
                         [](const QVariant& v) { TakeStoredLastPresetId(v.toInt()); }));
    // Pushed after the id, so on a read this setter runs second and a stored file replaces the one
    // ChoiceOfId gave. When no file is stored, ReadGroup skips this setter and the file found by
    // id stays.
    t.push_back(Computed("LastPresetFile", SettingKind::String, G::Settings, W::Settings, QString(),
                         [] { return QVariant(lastPreset.file); },
                         [](const QVariant& v) { lastPreset.file = v.toString(); }));
}

// Both belong to the startup group, which ReadGroup reads on its own. The layout is written at
// exit, the language with the other settings.
void AddStartupValues(std::vector<SettingBinding>& t) {
    t.push_back(AtomicInt("DisplayLayout", G::Startup, W::AtExit, &displayLayout, kDefaultDisplayLayout));
    t.push_back(AtomicInt("Lang", G::Startup, W::Settings, &language, kDefaultLanguage));
}

void AddOptionValues(std::vector<SettingBinding>& t, TProgramSettings& s, MainWindowFields& f) {
    // Goes through the label accessors instead of a pointer, so setting it takes whatever effect
    // SetBoldLabel has.
    t.push_back(Computed("BoldLabel", SettingKind::Boolean, G::Options, W::Settings, false,
                         [] { return QVariant(GetBoldLabel()); }, [](const QVariant& v) { SetBoldLabel(v.toBool()); }));
    t.push_back(Bool("AllowKorrCalc", G::Options, W::Settings, &AllowKorrCalc, false));
    t.push_back(AtomicInt("amb", G::Options, W::Settings, &f.amb, 1024));
    t.push_back(AtomicBool("asio96", G::Options, W::Elsewhere, &f.asio96, false));
    t.push_back(AtomicBool("arar", G::Options, W::Settings, &f.arar, false));
    t.push_back(AtomicBool("cbm1", G::Options, W::Settings, &f.cbm1, false));
    t.push_back(Int("Precision", G::Options, W::AtExit, &s.precision, 0));
    t.push_back(Bool("MobileMode", G::Options, W::AtExit, &s.mobileMode, true));
    t.push_back(Bool("AutoStart", G::Options, W::AtExit, &s.autoStart, false));
    t.push_back(Bool("MakeReadOnly", G::Options, W::AtExit, &s.makeReadOnly, true));
    t.push_back(Bool("allowPW", G::Options, W::AtExit, &allowPW, true));
    t.push_back(Bool("forcePW", G::Options, W::AtExit, &forcePW, false));
    t.push_back(Int("clModePre", G::Options, W::AtExit, &clModePre, 0));
    t.push_back(Int("clModePost", G::Options, W::AtExit, &clModePost, 3));
    t.push_back(Int("clModePreset", G::Options, W::AtExit, &clModePreset, 4099));
    t.push_back(Bool("kalErinnern", G::Options, W::AtExit, &s.kalErinnern, true));
    t.push_back(Bool("offErinnern", G::Options, W::AtExit, &s.offErinnern, true));
    t.push_back(Int("offIntervall", G::Options, W::AtExit, &s.offIntervall, 7));
    t.push_back(Int("kalIntervall", G::Options, W::AtExit, &s.kalIntervall, 30));
    t.push_back(Bool("kalOnStart", G::Options, W::AtExit, &s.kalOnStart, true));
    t.push_back(Bool("offOnStart", G::Options, W::AtExit, &s.offOnStart, true));
}

void AddSettingValues(std::vector<SettingBinding>& t, TProgramSettings& s, const SettingsContext& ctx) {
    // Window positions default to -1.
    t.push_back(Int("protPosX", G::Settings, W::Settings, &s.protPosX, -1));
    t.push_back(Int("protPosY", G::Settings, W::Settings, &s.protPosY, -1));
    t.push_back(Int("KalPosX", G::Settings, W::Settings, &s.kalPosX, -1));
    t.push_back(Int("KalPosY", G::Settings, W::Settings, &s.kalPosY, -1));
    t.push_back(Int("PosEditKorrX", G::Settings, W::Settings, &s.posEditKorrX, -1));
    t.push_back(Int("PosEditKorrY", G::Settings, W::Settings, &s.posEditKorrY, -1));
    t.push_back(Int("ZoomWindowX", G::Settings, W::Settings, &s.zoomWindowX, -1));
    t.push_back(Int("ZoomWindowY", G::Settings, W::Settings, &s.zoomWindowY, -1));
    t.push_back(Bool("DrawMark", G::Settings, W::AtExit, &s.drawMark, false));
    t.push_back(Bool("AutoFileName", G::Settings, W::Settings, &s.doAutoFileName, true));
    t.push_back(Bool("FileName", G::Settings, W::Settings, &s.doFileName, false));
    t.push_back(Str("Certfile", G::Settings, W::Settings, &s.theCertFile, QString()));
    t.push_back(Str("KeyData", G::Settings, W::Settings, &s.theKeyName, QString()));
    t.push_back(Bool("UseSSL", G::Settings, W::Settings, &s.doSSL, false));
    t.push_back(Str("Dateiname", G::Settings, W::Settings, &s.sRecFileName, QString()));
    t.push_back(Str("Verzeichnis", G::Settings, W::Settings, &s.sRecDir, ctx.userPfad));
    t.push_back(Int("recVor", G::Settings, W::Settings, &recPre, 1));
    t.push_back(Int("recNach", G::Settings, W::Settings, &recPost, 4));
    t.push_back(Int("recMax", G::Settings, W::Settings, &recMax, 60));
    t.push_back(Bool("recRecordP", G::Settings, W::Settings, &recRecordP, false));
    t.push_back(Bool("recUseSubDir", G::Settings, W::Settings, &recUseSubDir, true));
    t.push_back(Bool("bLogoOnStop", G::Settings, W::Settings, &logoOnStop, false));
    t.push_back(Bool("CheckCal", G::Settings, W::Settings, &s.bCheckCal, true));
    t.push_back(Bool("CheckMax", G::Settings, W::Settings, &s.bCheckMax, true));
    t.push_back(Bool("CalStop", G::Settings, W::Settings, &s.bCalStop, true));
    t.push_back(Bool("OverWritePrompt", G::Settings, W::Settings, &s.overWritePrompt, true));
    t.push_back(Bool("SyncWebTime", G::Settings, W::Settings, &s.syncWebTime, true));
    t.push_back(Int("IpPort", G::Settings, W::Settings, &s.ipPort, 80));
    t.push_back(Bool("BlockWinExit", G::Settings, W::AtExit, &blockWinExit, false));
    t.push_back(Int("pwLength", G::Settings, W::AtExit, &pwLength, 0));
    AddLastPresetValues(t);
    t.push_back(Int("UseIps", G::Settings, W::Settings, &s.useIps, 0));
    t.push_back(AtomicFloat("RLZ", G::Settings, W::Settings, &s.rlz, 1.0));
    t.push_back(Bool("CheckSetup", G::Settings, W::Settings, &s.checkKorrSetup, true));
    t.push_back(Bool("CheckStart", G::Settings, W::Settings, &s.checkKorrStart, true));
    // The two arrays pair up by index: "Oben" defaults to channel 2, "Mitte" to 1, "UntenL" to 3
    // and "UntenR" to 4, each bound to areaChannel at the same index.
    static const char* const kAreaNames[4] = {"Oben", "Mitte", "UntenL", "UntenR"};
    static const int32_t kAreaDefaults[4] = {2, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        t.push_back(AtomicInt(kAreaNames[i], G::Settings, W::Settings, &areaChannel[i], kAreaDefaults[i]));
    t.push_back(Int("Zeitanzeige", G::Settings, W::Settings, &s.timeShowMode, 1));
    t.push_back(Str("tsHost", G::Settings, W::AtExit, &s.tsHost, kDefaultTimeServer));
    t.push_back(Bool("tsUse", G::Settings, W::AtExit, &s.tsUse, true));
    t.push_back(Bool("tsStartUp", G::Settings, W::AtExit, &s.tsStartUp, false));
    t.push_back(Bool("tsStart", G::Settings, W::AtExit, &s.tsStart, true));
    t.push_back(Bool("tsEnd", G::Settings, W::AtExit, &s.tsEnd, false));
    t.push_back(Bool("tsShowInfo", G::Settings, W::AtExit, &s.tsShowInfo, true));
    // Beside "UseIps", whose mask older starts keep reading.
    t.push_back(Computed(
        "UseIpAddresses", SettingKind::String, G::Settings, W::Settings, QVariant(),
        [&s] { return QVariant(s.useIpAddresses.value_or(QStringList()).join(QLatin1Char(','))); },
        [&s](const QVariant& v) {
            // Reset first, so an absent value (the invalid default) leaves no list at all, which
            // differs from an empty list.
            s.useIpAddresses.reset();
            // SkipEmptyParts drops empty entries: "a,,b" gives two addresses, and an empty stored
            // string gives an empty list rather than none.
            if (v.isValid()) s.useIpAddresses = v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        }));
    // An adapter's name holds no blank.
    t.push_back(Computed(
        "UseIpAdapters", SettingKind::String, G::Settings, W::Settings, QVariant(),
        [&s] { return QVariant(s.useIpAdapters.value_or(QStringList()).join(QLatin1Char(' '))); },
        [&s](const QVariant& v) {
            s.useIpAdapters.reset();
            // Split on blanks, the same separator the getter joins with.
            if (v.isValid()) s.useIpAdapters = v.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }));
}

// A window the start had to move or cut to fit the work area keeps the
// rectangle it was opened with until the user moves or sizes it. At a
// fractional scale the window system puts each edge on a whole pixel of the
// screen, which moves it by up to a pixel of the program's.
const QRect& RectToStore(const TProgramSettings& s) {
    // Compares each edge of the current rectangle with the fitted one. With fitted left 0 and
    // current left 1, the largest difference is 1, so openedRect is stored. A window moved by 2
    // pixels stores its current rectangle.
    const QRect& now = s.normalRect;
    const QRect& fitted = s.fittedRect;
    const bool whereFitted = std::max({std::abs(now.left() - fitted.left()), std::abs(now.top() - fitted.top()),
                                       std::abs(now.right() - fitted.right()),
                                       std::abs(now.bottom() - fitted.bottom())}) <= 1;
    // Falls back to the current rectangle when no opened rectangle was recorded.
    return whereFitted && s.openedRect.isValid() ? s.openedRect : now;
}

void AddDeviceValues(std::vector<SettingBinding>& t, TProgramSettings& s, MainWindowFields& f,
                     const SettingsContext& ctx) {
    t.push_back(Str("LastProt", G::Device, W::AtExit, &lastProt, QString()));
    t.push_back(AtomicInt("WaveID", G::Device, W::Elsewhere, &f.waveInID, -1));
    t.push_back(Str("WaveInName", G::Device, W::Elsewhere, &s.waveInName, QString()));
    t.push_back(AtomicInt("WaveOutID", G::Device, W::Elsewhere, &f.waveOutID, -1));
    t.push_back(Str("WaveOutName", G::Device, W::Elsewhere, &s.waveOutName, QString()));
    t.push_back(AtomicBool("HighRes", G::Device, W::Elsewhere, &f.HighRes, true));
    // Read into the stored assignment, written from the one the user chose:
    // a run measures with its measuring input alone for a while.
    t.push_back(Computed("InputAssign", SettingKind::Integer, G::Device, W::AtExit, kDefaultInputAssign,
                         [&s] {
                             // A nonzero assignBeforeRun is the user's choice saved while a run
                             // changed the live assignment; 0 means the live value is the user's.
                             const int32_t chosen = s.assignBeforeRun != 0 ? s.assignBeforeRun : inputAssign.load();
                             return QVariant(chosen);
                         },
                         [&s](const QVariant& v) { s.storedInputAssign = v.toInt(); }));
    t.push_back(Bool("GrundEinstellung", G::Device, W::AtExit, &s.grundEin, false));
    t.push_back(AtomicInt("vuAssign", G::Device, W::AtExit, &f.VUAssign, 2));
    t.push_back(Bool("ShowInfo", G::Device, W::Settings, &s.showInfo, true));
    t.push_back(AtomicInt("IOMode", G::Device, W::Elsewhere, &f.IOMode, 0));
    t.push_back(Str("ASIODeviceName", G::Device, W::Elsewhere, &f.ASIODeviceName, QString()));
    t.push_back(Computed("ASIOGuid", SettingKind::String, G::Device, W::Elsewhere, QString(),
                         [&s] { return QVariant(s.asioGuid); },
                         [&s, &f](const QVariant& v) {
                             // Keeps both the text and the parsed form. Text that QUuid cannot
                             // parse gives a null id, which FindAsioIdsByName then treats as a
                             // driver without an id.
                             s.asioGuid = v.toString();
                             f.AsioGuid = QUuid::fromString(s.asioGuid);
                         }));
    t.push_back(AtomicInt("ASIOInputID", G::Device, W::Elsewhere, &f.ASIOInputID, 0));
    t.push_back(AtomicInt("ASIOInputIDV", G::Device, W::Elsewhere, &f.ASIOInputIDV, 0));
    t.push_back(AtomicInt("ASIOOutputID", G::Device, W::Elsewhere, &f.ASIOOutputID, 0));
    t.push_back(AtomicBool("Kanal", G::Device, W::Elsewhere, &f.Kanal, false));
    // The WASAPI channel the audio dialog stores beside the wave one: read,
    // or the next confirmation of the dialog would store the right channel.
    t.push_back(AtomicBool("WasKanal", G::Device, W::Elsewhere, &wasChannel1, false));
    t.push_back(AtomicInt("KalIOMode", G::Device, W::AtExit, &f.KalIOMode, -1));
    t.push_back(AtomicInt("KalIOID", G::Device, W::AtExit, &f.KalIOID, -1));
    t.push_back(Int("KalIOIn", G::Device, W::AtExit, &s.kalIOIn, -1));
    t.push_back(Str("KalIODev", G::Device, W::AtExit, &s.kalIODev, QString()));
    t.push_back(Str("KalASIOIn", G::Device, W::AtExit, &s.kalASIOIn, QString()));
    t.push_back(Str("KalWasIn", G::Device, W::AtExit, &s.kalWasIn, QString()));
    t.push_back(AtomicBool("KalC1", G::Device, W::AtExit, &f.KalC1, false));
    t.push_back(Str("KalAsioGUID", G::Device, W::AtExit, &s.kalAsioGuid, kEmptyGuid));
    t.push_back(AtomicInt("KalWasVol", G::Device, W::AtExit, &f.KalWasVol, kNoVolume));
    t.push_back(Int("KorrWasVol", G::Device, W::AtExit, &s.korrWasVol, kNoVolume));
    t.push_back(Int("AELimit", G::Device, W::AtExit, &s.aeLimit, 0));
    t.push_back(Int("AEMode", G::Device, W::AtExit, &s.aeMode, 2));
    t.push_back(Str("wasIn", G::Device, W::Elsewhere, &wasIn, QString()));
    t.push_back(Str("wasOut", G::Device, W::Elsewhere, &wasOut, QString()));
    t.push_back(AtomicBool("SoundEXT", G::Device, W::Elsewhere, &f.isExt, true));
    t.push_back(AtomicInt("BlinkMode", G::Device, W::AtExit, &BlinkMode, 0));
    t.push_back(Int("ShowCmd", G::Device, W::AtExit, &s.showCmd, 1));
    t.push_back(Bool("IsMaxi", G::Device, W::AtExit, &s.isMaxi, false));
    t.push_back(Bool("ShowMenu", G::Device, W::AtExit, &s.showMenu, true));
    t.push_back(Bool("showProgress", G::Device, W::Elsewhere, &s.showProgress, true));
    // The window's default rectangle, centred in the work area given in the context.
    const QRect r = DefaultWindowRect(ctx.workArea);
    // Builds an edge binding from a QRect getter and setter. The getter reads the rectangle
    // RectToStore picks; the setter writes normalRect alone.
    auto edge = [&s](const char* name, int32_t def, int32_t (QRect::*get)() const, void (QRect::*set)(int)) {
        return Computed(name, SettingKind::Integer, G::Device, W::AtExit, def,
                        [&s, get] { return QVariant((RectToStore(s).*get)()); },
                        [&s, set](const QVariant& v) { (s.normalRect.*set)(v.toInt()); });
    };
    // QRect's right and bottom are inclusive; the stored edges are not.
    t.push_back(edge("Left", r.left(), &QRect::left, &QRect::setLeft));
    // Read in table order: setLeft and setTop move one edge and keep the opposite one, so Right
    // and Bottom, read next, fix the size.
    t.push_back(edge("Top", r.top(), &QRect::top, &QRect::setTop));
    // For left 10 and width 990, right() is 999 and 1000 is stored; reading 1000 sets right() back
    // to 999.
    t.push_back(Computed("Right", SettingKind::Integer, G::Device, W::AtExit, r.left() + kWindowWidth,
                         [&s] { return QVariant(RectToStore(s).right() + 1); },
                         [&s](const QVariant& v) { s.normalRect.setRight(v.toInt() - 1); }));
    t.push_back(Computed("Bottom", SettingKind::Integer, G::Device, W::AtExit, r.top() + kWindowHeight,
                         [&s] { return QVariant(RectToStore(s).bottom() + 1); },
                         [&s](const QVariant& v) { s.normalRect.setBottom(v.toInt() - 1); }));
    t.push_back(Int("LineWidth", G::Device, W::AtExit, &s.lineWidth, 2));
    t.push_back(Bool("dLeq", G::Device, W::AtExit, &s.dLeq, true));
    t.push_back(Bool("dLeqK", G::Device, W::AtExit, &s.dLeqK, true));
    t.push_back(Bool("dPeak", G::Device, W::AtExit, &s.dPeak, true));
    t.push_back(Bool("dLeqP", G::Device, W::AtExit, &s.dLeqP, false));
    t.push_back(Color("Leq", G::Device, W::AtExit, &s.colorLeq, 0x00FF00));
    t.push_back(Color("LEQP", G::Device, W::AtExit, &s.colorLeqP, 0x008000));
    t.push_back(Color("Label", G::Device, W::AtExit, &s.colorLabel, 0x808080));
    t.push_back(Color("Peak", G::Device, W::AtExit, &s.colorPeak, 0xFFFFFF));
    t.push_back(Color("LEQKurz", G::Device, W::AtExit, &s.colorLeqK, 0xFF0000));
    t.push_back(Color("DruckLEQ", G::Device, W::AtExit, &printColorLeq, 0x800000));
    t.push_back(Color("DruckLEQK", G::Device, W::AtExit, &printColorLeqK, 0x00FF00));
    t.push_back(Color("DruckPeak", G::Device, W::AtExit, &printColorPeak, 0x0000FF));
    t.push_back(Color("DruckGitter", G::Device, W::AtExit, &printColorGrid, 0x808080));
    t.push_back(Bool("Laeuft", G::Device, W::Elsewhere, &s.laeuft, false));
    t.push_back(Bool("useMyDocuments", G::Device, W::AtExit, &s.useMyDocuments, false));
}

// Returns nothing when the value is absent or cannot be read as its kind. The binding then keeps
// its current value, which is the default when SetGroupDefaults ran before.
std::optional<QVariant> ReadValue(const platform::Registry& key, const SettingBinding& b) {
    switch (b.kind) {
    case SettingKind::Integer:
        if (auto v = key.ReadInteger(b.name)) return QVariant(*v);
        break;
    case SettingKind::Boolean:
        if (auto v = key.ReadBool(b.name)) return QVariant(*v);
        break;
    case SettingKind::String:
        if (auto v = key.ReadString(b.name)) return QVariant(*v);
        break;
    case SettingKind::Float:
        // A float that is no number would reach every computation that uses it.
        if (auto v = key.ReadFloat(b.name); v && std::isfinite(*v)) return QVariant(*v);
        break;
    }
    return std::nullopt;
}

// The value is taken through the getter and converted to the kind's type. The result is whatever
// the registry reports for that write.
bool WriteValue(platform::Registry& key, const SettingBinding& b) {
    const QVariant v = b.get();
    switch (b.kind) {
    case SettingKind::Integer: return key.WriteInteger(b.name, v.toInt());
    case SettingKind::Boolean: return key.WriteBool(b.name, v.toBool());
    case SettingKind::String: return key.WriteString(b.name, v.toString());
    case SettingKind::Float: return key.WriteFloat(b.name, v.toDouble());
    }
    return false;
}

}  // namespace

QRect DefaultWindowRect(const QRect& workArea) {
    // With a work area of 1920 by 1040 at the origin, left is 465 and top 160. A work area
    // narrower than the window gives a left before its start, e.g. width 800 gives -95.
    const int32_t left = workArea.left() + static_cast<int32_t>(std::nearbyint((workArea.width() - kWindowWidth) / 2.0));
    const int32_t top = workArea.top() + static_cast<int32_t>(std::nearbyint((workArea.height() - kWindowHeight) / 2.0));
    return QRect(left, top, kWindowWidth, kWindowHeight);
}

// The order of the table is the order in which setters run during reads and resets. Later bindings
// therefore see what earlier ones set, as the preset and edge values rely on. 160 is capacity
// only.
std::vector<SettingBinding> SettingsTable(TProgramSettings& s, MainWindowFields& fields, const SettingsContext& ctx) {
    std::vector<SettingBinding> table;
    table.reserve(160);
    AddStartupValues(table);
    AddOptionValues(table, s, fields);
    AddSettingValues(table, s, ctx);
    AddDeviceValues(table, s, fields, ctx);
    return table;
}

// Applies the default of each binding in the group, including the side effects of computed
// setters.
void SetGroupDefaults(const std::vector<SettingBinding>& table, SettingGroup group) {
    for (const SettingBinding& b : table)
        if (b.group == group) b.set(b.defaultValue);
}

// Only values present and readable are set; everything else keeps what it held.
void ReadGroup(const std::vector<SettingBinding>& table, SettingGroup group, const platform::Registry& key) {
    for (const SettingBinding& b : table) {
        if (b.group != group) continue;
        if (const auto v = ReadValue(key, b)) b.set(*v);
    }
}

// The write comes before && ok, so one failed write does not stop the others; the result is false
// if any write failed.
bool WriteValues(const std::vector<SettingBinding>& table, SettingWriter writer, platform::Registry& key) {
    bool ok = true;
    for (const SettingBinding& b : table)
        if (b.writer == writer) ok = WriteValue(key, b) && ok;
    return ok;
}

namespace {

// A driver name this short is no name a driver is found by.
constexpr qsizetype kShortestAsioName = 4;

// Only a null id with a name of at least four characters asks for a lookup.
bool NamesAsioWithoutId(const QString& name, const QUuid& id) { return id.isNull() && name.size() >= kShortestAsioName; }

// Settings that name an ASIO driver but hold no class id (as a migration
// leaves them) take the id of the installed driver of that name; with
// several of that name, the last one listed.
void FindAsioIdsByName(TProgramSettings& s, MainWindowFields& fields) {
    const bool findDriver = NamesAsioWithoutId(fields.ASIODeviceName, fields.AsioGuid);
    // The calibration driver's id is stored as text, so it is parsed here before the test.
    const bool findCalDriver = NamesAsioWithoutId(s.kalIODev, QUuid::fromString(s.kalAsioGuid));
    if (!findDriver && !findCalDriver) return;
    // The driver list is read only when at least one of the two lookups is needed.
    TAsioDriverList drivers;
    GetAsioDriverList(drivers);
    for (const TAsioDriverDesc& driver : drivers) {
        // Each driver's id goes through its text form into a QUuid, the form the fields compare
        // and store.
        const QUuid id = QUuid::fromString(platform::GuidToText(driver.id));
        if (findDriver && driver.name.compare(fields.ASIODeviceName, Qt::CaseInsensitive) == 0) {
            fields.AsioGuid = id;
            // The main driver's id is kept both as QUuid and as upper-case text with braces.
            s.asioGuid = id.toString(QUuid::WithBraces).toUpper();
        }
        if (findCalDriver && driver.name.compare(s.kalIODev, Qt::CaseInsensitive) == 0) s.kalAsioGuid = id.toString();
    }
}

}  // namespace

void TakeInputWithoutAChoice(MainWindowFields& fields) {
    // Only an input without an id is filled. The name is cleared first, so when no input is found
    // the id stays -1 with an empty name.
    if (fields.waveInID.load() != -1) return;
    fields.waveInName.clear();
    if (const QString input = InputWithoutAChoice(); !input.isEmpty()) {
        fields.waveInID.store(WaveInDeviceId(input));
        fields.waveInName = input;
    }
}

namespace {

// The name of the device an id gives, for settings that hold only the id.
QString NameOfId(const QString& name) { return name == NoValueText() ? QString() : name; }

}  // namespace

void FinishDeviceRead(TProgramSettings& s, MainWindowFields& fields) {
    // Keeps the line width in 1..4: a stored 0 becomes 1, a stored 7 becomes 4.
    s.lineWidth = std::clamp(s.lineWidth, 1, 4);
    // A stored name stays the device in force even while that device is
    // not there: its input says so when it starts, and finds it once it is
    // back, instead of measuring whichever device took its place.
    if (!s.waveInName.isEmpty()) {
        // The id comes from the name, whatever id was stored beside it.
        fields.waveInID.store(WaveInDeviceId(s.waveInName));
        fields.waveInName = s.waveInName;
    } else if (fields.waveInID.load() == -1) {
        TakeInputWithoutAChoice(fields);
    } else {
        // Only an id was stored; its name is looked up, and NameOfId turns the "no value" text
        // into an empty name.
        fields.waveInName = NameOfId(WaveInDeviceName(static_cast<int32_t>(fields.waveInID.load())));
    }
    if (!s.waveOutName.isEmpty()) {
        fields.waveOutID.store(WaveOutDeviceId(s.waveOutName));
        fields.waveOutName = s.waveOutName;
    } else {
        // Same for the output, without the fallback the input has for id -1.
        fields.waveOutName = NameOfId(WaveOutDeviceName(fields.waveOutID.load()));
    }
    // The leftover start mode is taken from the fields as they stand now that the names and ids
    // are settled.
    s.ioStart = ApplyLeftoverIOStart(fields);
    // The stored assignment read through "InputAssign" stays in storedInputAssign; the live one
    // starts at 0.
    inputAssign.store(0);
    // Runs last, after the device values it checks have been read.
    FindAsioIdsByName(s, fields);
}

namespace {

// The values "Reset All Settings" names; each goes back to its table default.
const QStringList& ResetNames() {
    // Built once on first use. Names missing from the table match nothing and are passed over.
    static const QStringList names = {
        "LastProt", "LineWidth", "WaveID", "WaveInName", "WaveOutID", "WaveOutName", "HighRes",
        "GrundEinstellung", "vuAssign", "AutoStart", "ShowInfo", "IOMode", "ASIOGuid", "ASIOInputID",
        "ASIOInputIDV", "ASIOOutputID", "Kanal", "KalIOMode", "KalIOID", "KalIOIn", "KalIODev", "KalASIOIn",
        "KalWasIn", "KalC1", "KalAsioGUID", "KalWasVol", "KorrWasVol", "AllowKorrCalc", "BoldLabel", "AELimit",
        "AEMode", "wasIn", "wasOut", "SoundEXT", "BlinkMode", "showProgress", "dLeq", "dLeqK", "dPeak", "dLeqP",
        "Leq", "LEQP", "Label", "Peak", "LEQKurz", "DruckLEQ", "DruckLEQK", "DruckPeak", "DruckGitter"};
    return names;
}

}  // namespace

void ResetSettingValues(const std::vector<SettingBinding>& table, MainWindowFields& fields) {
    // Each matching binding gets its table default through its setter, so computed values such as
    // ASIOGuid also update their parsed form.
    for (const SettingBinding& b : table)
        if (ResetNames().contains(b.name)) b.set(b.defaultValue);
    // Not a default: 0 makes the next assignment restart the input.
    inputAssign.store(0);
    wasChannel1.store(false);
    // The names are cleared after the defaults, so any name a setter filled is dropped.
    fields.waveInName.clear();
    fields.waveOutName.clear();
    // The driver and wave device names both get the text table's entry 3 instead of staying empty.
    const QString noDevice = GetLangText(3);
    fields.ASIODeviceName = noDevice;
    fields.WaveDeviceName = noDevice;
}

// Returns true when every value that existed was deleted, and also when none existed.
bool RemoveResetValuesWrittenElsewhere(const std::vector<SettingBinding>& table, platform::Registry& key) {
    // The driver's name and the dialog's own channel values go with the
    // devices; the name is text for the device line in memory only.
    QStringList names = {QStringLiteral("ASIODeviceName"), QStringLiteral("WaveKanal"), QStringLiteral("WasKanal")};
    // Adds each reset value that other code writes, since WriteValues with this table's writers
    // would never store its default.
    for (const SettingBinding& b : table)
        if (b.writer == SettingWriter::Elsewhere && ResetNames().contains(b.name)) names.append(b.name);
    bool removed = true;
    for (const QString& name : names)
        if (key.ValueExists(name)) removed = key.DeleteValue(name) && removed;
    return removed;
}
