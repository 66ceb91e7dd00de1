#pragma once
// The main window's action "Audio I/O Konfiguration" around the audio device
// dialog: it stops the input, presets the dialog from the settings, shows it
// modally, takes the choices over and saves them on OK only, and starts the
// input again either way.
#include <QString>

#include <functional>

class TIOSelect;

// Shows the dialog modally and answers its result (1 OK, 2 Cancel). Tests
// put a script of their own in place; an empty function restores exec().
using IOSelectShow = std::function<int(TIOSelect&)>;
void SetIOSelectShow(IOSelectShow show);

void aSelectSCExecute();

void PresetWaveAssignment(TIOSelect& dialog);
void PresetWasapiAssignment(TIOSelect& dialog);
void PresetAsioSelection(TIOSelect& dialog);
void TakeWaveDevices(TIOSelect& dialog);
void TakeWasapiDevices(TIOSelect& dialog);
// Writes the device settings into the settings key. A wave device is stored
// by name only while it names an installed device.
void SaveDeviceSettings();

// The input a start measures while none is chosen: the simulated sine where
// no sound card has an input (and the simulated devices are on), so that the
// audio dialog shows what measures; empty where a card is there to be chosen
// in the dialog. Nothing is stored: the choice stays the user's.
QString InputWithoutAChoice();
