#pragma once
// The frame a window will have, known before the window is shown. A window
// system that draws frames itself knows a window's frame once the window is
// made; under X a separate window manager draws it, and only once the window
// is mapped, so a dialog placed before it opens (centred on its owner) would
// be placed by a frame of nothing. The window manager is asked for the frame
// it will give (_NET_REQUEST_FRAME_EXTENTS): openbox, xfwm, KWin and mutter
// answer it. Other platforms tell the frame once the window is made.
#include <QMargins>

class QWidget;

namespace platform {

// The frame the window system will draw around window, which is not shown:
// null margins where it cannot tell (no window manager, one that does not
// answer in time, a window system that places windows itself). Makes the
// window's native window when it has none, and no native window inside its
// owner. GUI thread only; waits a moment for the window manager's answer.
QMargins FrameMarginsBeforeShown(QWidget& window);

}  // namespace platform
