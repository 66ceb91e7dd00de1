#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>

#include <string>

#include "ui_kit/fonts.h"
#include "ui_kit/gui_test_app.h"
#include "ui_kit/paint_box.h"

namespace {

using gui_test::App;

// The family of the font file Qt really draws with, not the one asked for.
std::string DrawnFamily(const QFont& font) { return QRawFont::fromFont(font).familyName().toStdString(); }

struct Mapping {
    const char* asked;
    const char* drawn;
};

// Spelled as the windows and reports spell them.
constexpr Mapping kMappings[] = {
    {"VERDANA", "DejaVu Sans"}, {"Verdana", "DejaVu Sans"},         {"Tahoma", "DejaVu Sans"},
    {"Arial", "Liberation Sans"}, {"ARIAL", "Liberation Sans"},
};

TEST(PackagedFonts, EverySpecifiedFamilyIsDrawnInTheInstalledFontThatStandsForIt) {
    App();
    for (const Mapping& m : kMappings) {
        SCOPED_TRACE(m.asked);
        ASSERT_TRUE(QFontDatabase::hasFamily(QString::fromLatin1(m.drawn))) << "install " << m.drawn;
        EXPECT_EQ(PackagedFamily(QString::fromLatin1(m.asked)).toStdString(), m.drawn);
        EXPECT_EQ(DrawnFamily(SpecifiedFont(QString::fromLatin1(m.asked))), m.drawn);
        // The drawing routines' own font description goes the same way.
        TFont32 buffered;
        buffered.name = QString::fromLatin1(m.asked);
        buffered.height = -12;
        EXPECT_EQ(DrawnFamily(buffered.ToQFont()), m.drawn);
    }
    EXPECT_EQ(PackagedFamily(QStringLiteral("Courier New")).toStdString(), "Courier New");
}

TEST(PackagedFonts, WidgetsWithoutAFontOfTheirOwnAndNamedFamiliesInTextUseThem) {
    App();
    EXPECT_EQ(DrawnFamily(QApplication::font()), "DejaVu Sans");
    // Rich text and style sheets name a family without going through our code.
    for (const Mapping& m : kMappings) {
        const QStringList substitutes = QFont::substitutes(QString::fromLatin1(m.asked));
        ASSERT_FALSE(substitutes.isEmpty()) << m.asked;
        // Qt keeps the table's names in lower case.
        EXPECT_EQ(substitutes.first().compare(QString::fromLatin1(m.drawn), Qt::CaseInsensitive), 0)
            << m.asked << " -> " << substitutes.first().toStdString();
    }
}

}  // namespace
