#include "ui_kit/fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include <array>

#include "platform/thread_of_its_own.h"

namespace {

struct FamilyMapping {
    const char* specified;
    const char* packaged;
};

constexpr std::array<FamilyMapping, 3> kFamilies{{
    {"Verdana", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Arial", "Liberation Sans"},
}};

// The default widget font: what the main window and most dialogs are drawn in.
constexpr const char* kDefaultFamily = "Verdana";

}  // namespace

QString PackagedFamily(const QString& specifiedFamily) {
    const QString wanted = specifiedFamily.trimmed();
    for (const FamilyMapping& mapping : kFamilies)
        if (wanted.compare(QLatin1String(mapping.specified), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(mapping.packaged);
    return specifiedFamily;
}

QFont SpecifiedFont(const QString& specifiedFamily) {
    return QFont(PackagedFamily(specifiedFamily));
}

void InstallPackagedFonts() {
    // The substitution table is consulted before fontconfig's own matching,
    // so text that names a family outside our code (HTML, style sheets) is
    // drawn in the same fonts.
    for (const FamilyMapping& mapping : kFamilies) {
        const QString specified = QString::fromLatin1(mapping.specified);
        QFont::removeSubstitutions(specified);
        QFont::insertSubstitution(specified, QString::fromLatin1(mapping.packaged));
    }
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
    QFont font = QGuiApplication::font();
    font.setFamilies({PackagedFamily(QString::fromLatin1(kDefaultFamily))});
    QGuiApplication::setFont(font);
}

std::future<void> ReadInstalledFontsAhead() {
    return platform::StartOnThreadOfItsOwn([] { QFontDatabase::families(); });
}

// Every QGuiApplication the program or a test makes gets the mapping.
Q_COREAPP_STARTUP_FUNCTION(InstallPackagedFonts)
