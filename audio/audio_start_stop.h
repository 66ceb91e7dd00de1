#pragma once
// The one switch for the sound-card input, whatever the interface: start and
// stop by the interface mode (0 wave, 1 ASIO, 2 WASAPI), the crash marker
// IOStart around the opening of a device, the shared state the back-ends
// write and the readers read, the input assignment (1 measuring input, 3
// measuring and reference input), the device texts and the audio
// information window. All of it runs on the main thread and is part of the
// main window's work; the ASIO and WASAPI back-ends, the test-signal output
// and the default store are reached through audio_peers.h.
#include <QString>

#include <cstdint>

struct MainWindowFields;

// Starts the input of the interface mode; always completes and answers true.
// While a measurement runs the write position and the readers are left as
// they are, so no sample already counted is counted again.
bool StartAudioIn(bool withOutput);
// Stops input and output of the interface mode; nothing when neither runs.
void StopAudioIn();
// The input device stopped delivering: marks the input stopped and tells the
// main window with the audio-failure notification, which stops and saves a
// running measurement. Safe from a device's own thread.
void ReportLostInputDevice();

// While one lives, a measurement's start switches the input for its run:
// the input is the run's as if the run were on already.
class RunStartInputSwitch {
public:
    RunStartInputSwitch();
    ~RunStartInputSwitch();
    RunStartInputSwitch(const RunStartInputSwitch&) = delete;
    RunStartInputSwitch& operator=(const RunStartInputSwitch&) = delete;
};
// A measurement runs, or its start switches the input for it: no device
// other than the run's may take the input's place.
bool RunOwnsInput();
// While one lives, a start of the input opens the chosen device or none:
// no other device takes its place, and a device that does not open is told
// by the one that asked for it (a wizard's step says why it measures nothing).
class ChosenInputOnly {
public:
    ChosenInputOnly();
    ~ChosenInputOnly();
    ChosenInputOnly(const ChosenInputOnly&) = delete;
    ChosenInputOnly& operator=(const ChosenInputOnly&) = delete;
};
bool OnlyChosenInput();
// The chosen input does not run (its device went away, and may be back: a
// sound server started again, a source loaded again): it is opened again as
// it was chosen, with the output when one plays or the test signal is
// wanted; a signal that sounded sounds again. Nothing when it runs.
// Answers whether it runs now.
bool ReopenChosenInput(bool withTestSignal);
// Which wave input takes over from a driver: the first that opens, or the
// one in force when it opens (the first that opens only when it does not).
enum class WaveInTakeover { FirstThatOpens, InForceFirst };
// The wave interface takes over from an ASIO driver that did not start
// (never while a run owns the input): the wave input `takeover` names
// measures, kept by its name. Answers the line that names it, or the line
// that says none opened, for the driver's box; with none, nothing measures
// and the device information says so.
QString FallBackToWaveInput(WaveInTakeover takeover);
// No input measures: the audio information names none, not the device or
// driver that went.
void NameNoInput(MainWindowFields& fields);
void RestartAudioWithOutput();
// Restarts the input when the assignment changes (a second input that cannot
// be used falls back to 1).
void ChangeInputAssign(int32_t assignment);
bool CanUseSecondIn();
// The reference microphone is on the right.
bool IsRefRechts();
// A fresh, zeroed recording ring.
void AllocRecordingRing();
// Puts the audio events into their unsignalled starting state; the locks
// exist for the program's life.
void CreateAudioSyncObjects();

// Refreshes the device description while the input runs (and stores it as
// the sound-card text), posts notification 15 and answers the description
// (empty while the input is off).
QString UpdateSoundLabel();
QString WaveDeviceText();
QString AsioDeviceText();
QString WasapiDeviceText();
// The calibration's lines of the current settings. A wave input is named
// by calibratedWaveName, the name kept with the calibration, where there is
// one: the device number it had then may name another device now.
QString CalDeviceInfoText(const QString& calibratedWaveName = QString());
// The audio information window of the main menu.
void Soundkarten1Click();

// Part of the settings loader: a marker IOStart left by a program that ended
// inside a device open switches to the wave interface with no input device.
// Answers whether it did.
bool ApplyLeftoverIOStart(MainWindowFields& fields);
