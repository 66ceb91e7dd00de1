#pragma once
// The program's logo: three level bars beside the name "Veltaro". The name is
// drawn from its outlines (DejaVu Sans Bold at 74 px), so showing the logo
// loads no font. One drawing serves the splash, the info panel and the icons.
#include <QByteArray>
#include <QColor>

enum class LogoBars {
    Day,    // darker, for a light background
    Night,  // lighter, so that they hold on a dark background
};

// The name's colour on the splash and the info panel.
inline const QColor kLogoNameColour{0x24, 0x50, 0x7e};

// The logo as an SVG document (view box 466.34 x 85.34).
QByteArray LogoSvg(LogoBars bars, const QColor& nameColour);
