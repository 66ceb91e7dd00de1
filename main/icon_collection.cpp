/*
 * Turns the collection's one-colour SVG drawings into cached renderers and paints them into a
 * requested area. Each icon body is wrapped into a 24 x 24 SVG document, its COLOUR placeholders
 * are replaced by the current colour, and the resulting QSvgRenderer is kept per index until
 * SetIconColors drops all of them, so the next draw rebuilds it in the new colour. Logos use the
 * same cache but come from LogoSvg with day or night bars. Draw and DrawLogo check the index, then
 * fit the drawing's view box into the area, keeping its aspect.
 */
#include "main/icon_collection.h"

#include <QPainter>
#include <QSvgRenderer>

#include "ui_kit/logo_svg.h"

namespace {

// Every drawing uses the placeholder COLOUR for its one colour.
constexpr char kPlaceholder[] = "COLOUR";

// One icon: name is what IconName returns, and body is spliced between the svg tags by
// IconDocument.
struct IconDrawing {
    const char* name;
    const char* body;  // the inside of a 24 x 24 SVG
};

// Outlines share one stroke so that the icons look alike side by side.
#define STROKE R"( fill="none" stroke="COLOUR" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" )"

// Indexed directly by the kIcon constants of the header, so the entries must keep the order of
// those constants; Draw and IconName rely on it.
const std::array<IconDrawing, kIconCount> kIcons{{
    {"Papierkorb", R"(<path)" STROKE R"(d="M4 6h16M9 6V4h6v2M6 6l1 14h10l1-14M10 10v7M14 10v7"/>)"},
    {"linked", R"(<path)" STROKE R"(d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>)"},
    {"setup", R"(<path fill="none" stroke="COLOUR" stroke-width="1.6" stroke-linejoin="round" d="M10.3 2h3.4l.5 2.6 1.9.8 2.2-1.5 2.4 2.4-1.5 2.2.8 1.9 2.6.5v3.4l-2.6.5-.8 1.9 1.5 2.2-2.4 2.4-2.2-1.5-1.9.8-.5 2.6h-3.4l-.5-2.6-1.9-.8-2.2 1.5-2.4-2.4 1.5-2.2-.8-1.9L2 13.7v-3.4l2.6-.5.8-1.9-1.5-2.2 2.4-2.4 2.2 1.5 1.9-.8z"/><circle cx="12" cy="12" r="3.4" fill="none" stroke="COLOUR" stroke-width="1.6"/>)"},
    {"up", R"(<path)" STROKE R"(d="M5 15l7-7 7 7"/>)"},
    {"down", R"(<path)" STROKE R"(d="M5 9l7 7 7-7"/>)"},
    {"Closer", R"(<path fill="none" stroke="COLOUR" stroke-width="1.7" stroke-linecap="round" d="M7.2 7.2l9.6 9.6M16.8 7.2l-9.6 9.6"/>)"},
    {"Menu", R"(<path)" STROKE R"(d="M4 6h16M4 12h16M4 18h16"/>)"},
    {"hide", R"(<path)" STROKE R"(d="M5 18h14"/><path)" STROKE R"(d="M8 10l4 4 4-4"/>)"},
    {"Close-X", R"(<path)" STROKE R"(d="M5 5l14 14M19 5L5 19"/>)"},
    {"play", R"(<path fill="COLOUR" d="M7 4.5v15l12-7.5z"/>)"},
    {"pause", R"(<rect x="6" y="5" width="4" height="14" rx="1" fill="COLOUR"/><rect x="14" y="5" width="4" height="14" rx="1" fill="COLOUR"/>)"},
    {"Stop", R"(<rect x="5.5" y="5.5" width="13" height="13" rx="1.5" fill="COLOUR"/>)"},
    {"play-outline-inv-neu", R"(<path)" STROKE R"(d="M6 4.8L18 12 6 19.2z"/>)"},
    {"Pfeil_Rechts", R"(<path)" STROKE R"(d="M4 12h15M13 6l6 6-6 6"/>)"},
    {"Akku", R"(<rect x="2.5" y="7" width="17" height="10" rx="2")" STROKE R"(/><path)" STROKE R"(d="M22 10.5v3"/><rect x="5" y="9.5" width="8" height="5" fill="COLOUR"/>)"},
    {"play-Outline-neu", R"(<path)" STROKE R"(d="M18 4.8L6 12l12 7.2z"/>)"},
    {"Auge", R"(<path)" STROKE R"(d="M1.9 12Q12 0 22.1 12Q12 24 1.9 12z"/><circle cx="12" cy="12" r="4.2" fill="COLOUR"/>)"},
    {"Mail", R"(<rect x="3" y="5.5" width="18" height="13" rx="1.5")" STROKE R"(/><path)" STROKE R"(d="M3.5 6.5L12 13l8.5-6.5"/>)"},
}};

#undef STROKE

// Indexed by kLogoDay and kLogoNight; only LogoName reads it.
const char* const kLogoNames[kLogoCount] = {"day", "Night"};

// QByteArray::replace changes every occurrence, so a drawing may use the placeholder any number of
// times; QColor::name gives the "#rrggbb" form, which SVG accepts as a colour. The document is
// taken by value, so the caller's copy is left untouched.
QByteArray Coloured(QByteArray svg, const QColor& colour) {
    return svg.replace(kPlaceholder, colour.name().toLatin1());
}

// No range check here: Icon is reached only through Draw, which has already checked the index.
QByteArray IconDocument(int32_t index) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)") + kIcons[index].body +
           "</svg>";
}

// The largest rectangle of the drawing's aspect centred in area.
QRectF Fitted(const QRectF& area, QSizeF drawing) {
    // Example: an area 40 x 20 and a 24 x 24 view box give a 20 x 20 drawing, placed from x 10 to
    // 30 inside the area.
    const QSizeF size = drawing.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

bool Render(QSvgRenderer* renderer, QPainter& painter, const QRectF& area) {
    // Nothing is drawn for a renderer that failed to parse its document or for an empty area, and
    // the caller gets false.
    if (renderer == nullptr || !renderer->isValid() || area.width() <= 0 || area.height() <= 0) return false;
    // save and restore keep the antialiasing hint from leaking into the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    renderer->render(&painter, Fitted(area, renderer->viewBoxF().size()));
    painter.restore();
    return true;
}

}  // namespace

TIconCollection::TIconCollection(const QColor& colour) { SetIconColors(colour); }

TIconCollection::~TIconCollection() = default;

void TIconCollection::SetIconColors(const QColor& colour) {
    colour_ = colour;
    // Only drops the renderers; each one is rebuilt in the new colour the next time it is drawn.
    for (auto& icon : icons_) icon.reset();
    for (auto& logo : logos_) logo.reset();
}

// A drawing is read when it is first drawn in the current colour: most are
// never drawn during a start, and reading them all took a share of it.
QSvgRenderer* TIconCollection::Icon(int32_t index) const {
    // The arrays are mutable, so this const getter may fill the cache on first use.
    if (!icons_[index]) icons_[index] = std::make_unique<QSvgRenderer>(Coloured(IconDocument(index), colour_));
    return icons_[index].get();
}

QSvgRenderer* TIconCollection::Logo(int32_t index) const {
    // Any index other than kLogoDay gets the night bars; DrawLogo has already limited the index to
    // the two logos.
    if (!logos_[index])
        logos_[index] = std::make_unique<QSvgRenderer>(
            LogoSvg(index == kLogoDay ? LogoBars::Day : LogoBars::Night, colour_));
    return logos_[index].get();
}

bool TIconCollection::Draw(QPainter& painter, int32_t index, const QRectF& square) const {
    // Icon indexes the arrays unchecked, so the range is tested here first.
    if (index < 0 || index >= kIconCount) return false;
    return Render(Icon(index), painter, square);
}

bool TIconCollection::DrawLogo(QPainter& painter, int32_t index, const QRectF& area) const {
    if (index < 0 || index >= kLogoCount) return false;
    return Render(Logo(index), painter, area);
}

QString TIconCollection::IconName(int32_t index) {
    // Static; an index outside the collection yields an empty string rather than a failure.
    return index >= 0 && index < kIconCount ? QString::fromLatin1(kIcons[index].name) : QString();
}

QString TIconCollection::LogoName(int32_t index) {
    return index >= 0 && index < kLogoCount ? QString::fromLatin1(kLogoNames[index]) : QString();
}
