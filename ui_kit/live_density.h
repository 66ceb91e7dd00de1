#pragma once
// The desktop's scale setting can change while the program runs (on X11 the
// Xft/DPI setting). Qt then scales every window by the screen's new device
// pixel ratio, but leaves each open window's native size as it was: a
// window that grows is cut, one that shrinks keeps a stale picture at its
// edges, and the mouse reaches neither. Every open window (main window,
// dialogs, menus) is sized again here to its own layout at the new ratio,
// laid out and painted anew, and kept on the work area.

// Installs the following on the application once; later calls do nothing.
void InstallLiveDensityFollowing();
