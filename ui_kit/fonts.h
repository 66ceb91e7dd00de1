#pragma once
// The windows and the printed reports ask for the Windows families they were
// designed in ("VERDANA", "Tahoma", "Arial"). Left to fontconfig, those names
// resolve to whatever else a machine has installed (Nimbus Sans, Noto Sans,
// ...), and a dialog's layout or a report's page count would change with it.
// So the program maps them itself, here and nowhere else, to fonts it
// installs: Verdana and Tahoma to DejaVu Sans, Arial to Liberation Sans.
#include <QFont>
#include <QString>

#include <future>

// The installed family that stands for a specified one; any other name is
// returned as it is.
QString PackagedFamily(const QString& specifiedFamily);

// A font of the installed family that stands for specifiedFamily.
QFont SpecifiedFont(const QString& specifiedFamily);

// Makes the mapping hold for the whole application: rich text and style sheets
// that name a family, and the default font of every widget that sets none.
// Runs by itself when the application object is made.
void InstallPackagedFonts();

// Reads the installed fonts on a thread of its own. Reading them is the
// largest single step of a start, and the first text the program measures
// would otherwise wait for all of it; begun as soon as the application object
// exists, it overlaps the splash and the reading of the settings. Qt guards
// its font database, so a font asked for meanwhile waits for the reading
// instead of doing it twice. An answer without a thread (none to be had)
// leaves the reading to the first text measured; destroying the answer waits
// for the thread, so keep it inside the application object's life.
std::future<void> ReadInstalledFontsAhead();
