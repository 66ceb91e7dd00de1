#pragma once
// Every window of the program opens on the screen it is shown on: a window
// that would reach past the work area (a saved size from a larger screen, a
// dialog placed by a corner at UI scale 2) is moved in and, where it can be
// made smaller, cut to the work area. A dialog opens above its owner and
// takes the focus; a window shown without activating (an information popup)
// opens above it and leaves the focus where it is.
#include <QRect>

#include <functional>

class QWidget;

// Installs the fitting on the application once; later calls do nothing.
void InstallWindowFitting();

// Moves, and where its size may shrink cuts, window into the work area of
// the screen it opens on, frame included. Nothing for a window that fits.
// Before the window system has framed the window, the frame of the
// program's framed windows stands in for its own; once installed, the
// fitting fits a shown window again when its frame appears later.
void FitWindowToScreen(QWidget& window);

// The place for window's inside that puts the window, with the frame the
// window system draws or, before the window is shown, will draw around it,
// title bar and all, on the work area: inside moved in and, where it is
// larger than the work area, cut.
QRect InsideFittedToWorkArea(QWidget& window, const QRect& inside);

// Gives window its inside at inside, where a window not shown yet shows.
// Its native window may be made already (asked for its frame): a window
// manager that answers that question (openbox) tells the window's place at
// the time with its answer, and that place, taken in later, would stand in
// for this one, so that the window showed wherever the window manager put
// it. Until the window shows, a place the window system tells is undone.
void PlaceBeforeShown(QWidget& window, const QRect& inside);

// The inside PlaceBeforeShown last gave window, where the fitting moved or
// cut it as it showed or once the window system framed it: where the window
// stands while nobody else moved it. Invalid for a window never placed so.
QRect PlacedInside(const QWidget& window);

// Places window centred on the window of its owner (or on its screen without
// one), inside the work area. For windows that Qt does not centre itself. An
// owner not shown yet counts where it was placed to open, when it was. Frames
// are counted as the window system will draw them, asked before the windows
// are shown (which makes their native windows). The last step that sizes or
// places a window before it is shown: Qt takes a later move of a made window
// that was never shown as one of its inside.
void CentreOnOwner(QWidget& window);

// For a window of fixed size laid out for dpi: when it is larger than the
// work area around its owner, lays it out again, through applyScale, for the
// density at which it fits.
void ShrinkToWorkArea(QWidget& window, double dpi, const std::function<void(double dpi)>& applyScale);
