#pragma once
// The windows and the printed reports ask for the Windows families they were
// designed in ("VERDANA", "Tahoma", "Arial"). Left to fontconfig, those names
// resolve to whatever else a machine has installed (Nimbus Sans, Noto Sans,
// ...), and a dialog's layout or a report's page count would change with it.
// So the program maps them itself, here and nowhere else, to fonts it
// installs: Verdana and Tahoma to DejaVu Sans, Arial to Liberation Sans.
#include <QFont>
#include <QString>

// The installed family that stands for a specified one; any other name is
// returned as it is.
QString PackagedFamily(const QString& specifiedFamily);

// A font of the installed family that stands for specifiedFamily.
QFont SpecifiedFont(const QString& specifiedFamily);

// Makes the mapping hold for the whole application: rich text and style sheets
// that name a family, and the default font of every widget that sets none.
// Runs by itself when the application object is made.
void InstallPackagedFonts();
