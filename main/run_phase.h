#pragma once
// The phase a run is in, as the user sees it, and which kind of action each
// phase allows. Every door of the main window (menus, top bar, the panels'
// clicks, the display areas' popups, keys, tray, MIDI, web commands, the
// wizards' remote control, timers and queued notifications) asks this one
// table before it acts, so that no door can change what another phase still
// owns: above all, a stopped run waiting in its end dialog keeps its curves,
// maxima, file and preset until the user finishes it.
// The table is asked at the door only, never inside what a door calls: the
// program's own flows reuse those services from phases that forbid the door
// (the start opens the calibration and correction wizards from its own
// phase, the end dialog opens the verification, the session's end and the
// emergency copy finish a waiting run).
#include <array>
#include <cstdint>

enum class RunPhase : uint8_t {
    Idle,           // no run, nothing open that belongs to one
    StartDialog,    // a start's own dialogs or checks are open
    Measuring,      // a run measures
    StopQuestion,   // a run measures and "Sure to stop?" is up
    EndDialog,      // a run has stopped and waits in its end dialog
    Finishing,      // the end dialog was answered; the run is being finished
    Wizard,         // the calibration or correction wizard is open
    RestoreOffer,   // the offer to restore a crashed run is open
};
inline constexpr int kRunPhaseCount = 8;

enum class RunAction : uint8_t {
    Start,           // begin a new run (every kind of start)
    Stop,            // stop the running measurement
    Finish,          // answer the end dialog (Done, or leaving through it)
    ChangeSettings,  // the options, the preset or regulation, the devices, the layout's values
    EditNextRun,     // the next run's data: data entry, locations, remarks
    Calibrate,       // the calibration and the correction wizards
    Leave,           // close the program by the user's choice
};
inline constexpr int kRunActionCount = 7;

// Rows: phases in the order above; columns: actions in the order above.
// A session end that stops a run asks no one and is not a door: it is not
// in the table. Leaving while measuring is answered by its own refusal box,
// so the door is open there.
inline constexpr std::array<std::array<bool, kRunActionCount>, kRunPhaseCount> kRunPhaseAllows{{
    //  Start  Stop   Finish Change Edit   Calib  Leave
    {{true, false, false, true, true, true, true}},        // Idle
    {{false, false, false, false, false, false, false}},   // StartDialog
    {{false, true, false, false, false, false, true}},     // Measuring
    {{false, false, false, false, false, false, false}},   // StopQuestion
    {{false, false, true, false, false, false, true}},     // EndDialog
    {{false, false, false, false, false, false, false}},   // Finishing
    {{false, false, false, false, false, false, false}},   // Wizard
    {{false, false, false, false, false, false, false}},   // RestoreOffer
}};

constexpr bool PhaseAllows(RunPhase phase, RunAction action) {
    return kRunPhaseAllows[static_cast<int>(phase)][static_cast<int>(action)];
}

constexpr const char* RunPhaseName(RunPhase phase) {
    constexpr std::array<const char*, kRunPhaseCount> names{
        "idle", "start dialog open", "measuring", "stop question open", "stopped, end dialog open",
        "finishing", "wizard open", "restore offer open"};
    return names[static_cast<int>(phase)];
}

constexpr const char* RunActionName(RunAction action) {
    constexpr std::array<const char*, kRunActionCount> names{
        "start", "stop", "finish", "change settings or preset", "edit the next run's data", "calibrate", "leave"};
    return names[static_cast<int>(action)];
}
