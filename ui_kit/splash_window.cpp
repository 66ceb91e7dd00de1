#include "ui_kit/splash_window.h"

#include "ui_kit/logo_svg.h"
#include "ui_kit/palette.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <utility>

#include "platform/thread_of_its_own.h"

namespace {

constexpr double kDesignWidth = 1071;
constexpr double kDesignHeight = 201;

}  // namespace

TStartUp::TStartUp(QWidget* parent, std::shared_future<QImage> logoAhead)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), logoAhead_(std::move(logoAhead)) {
    setWindowTitle(QStringLiteral("Intro"));
    // The logo's own transparency shows what lies below; nothing paints a
    // background of the window.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    const QScreen* where = screen();
    setFixedSize(ClientSizeFor(where ? where->availableGeometry().width() : static_cast<int>(kDesignWidth)));
}

QSize TStartUp::ClientSizeFor(int workAreaWidth) {
    const double width = 0.8 * workAreaWidth;
    return QSize(RoundI(width), RoundI(width / kDesignWidth * kDesignHeight));
}

void TStartUp::showEvent(QShowEvent* event) {
    CentreOnScreen();
    TakeLogo();
    QWidget::showEvent(event);
}

void TStartUp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(kOpacity / 255.0);
    painter.drawImage(rect(), logo_);
}

// Parsing and drawing the logo at the splash's size took the start a
// millisecond before it could show anything; drawn ahead, it overlaps the
// work up to the splash.
std::shared_future<QImage> TStartUp::RenderLogoAhead() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return {};
    const QSize size = ClientSizeFor(screen->availableGeometry().width());
    const qreal ratio = screen->devicePixelRatio();
    std::future<QImage> logo = platform::StartOnThreadOfItsOwn([size, ratio] { return RenderedLogo(size, ratio); });
    return logo.valid() ? logo.share() : std::shared_future<QImage>();
}

QImage TStartUp::RenderedLogo(QSize size, qreal ratio) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(LogoSvg(LogoBars::Night, kLogoNameColour));
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return image;
}

// The logo drawn ahead where it fits the window as it is about to show (its
// screen may differ from the primary one), else drawn now.
void TStartUp::TakeLogo() {
    const qreal ratio = devicePixelRatioF();
    if (logoAhead_.valid()) {
        QImage ahead = logoAhead_.get();
        logoAhead_ = {};
        if (ahead.size() == size() * ratio && ahead.devicePixelRatio() == ratio) {
            logo_ = std::move(ahead);
            return;
        }
    }
    logo_ = RenderedLogo(size(), ratio);
}

void TStartUp::CentreOnScreen() {
    if (const QScreen* where = screen()) {
        QRect frame = geometry();
        frame.moveCenter(where->geometry().center());
        move(frame.topLeft());
    }
}
