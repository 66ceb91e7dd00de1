#pragma once
// The splash window: while the program starts, the product logo floats
// semi-transparent and borderless in the middle of the screen. The main
// block creates and shows it before the main window exists; the main window
// hides and releases it near the end of its own creation.
#include <QImage>
#include <QSize>
#include <QWidget>

#include <future>

class TStartUp : public QWidget {
public:
    // Sized from the work area of its screen; shown by the caller. A logo
    // begun by RenderLogoAhead is shown where it has the window's size.
    explicit TStartUp(QWidget* parent = nullptr, std::shared_future<QImage> logoAhead = {});

    // The logo of a splash on the primary screen, drawn on a thread of its
    // own while the start goes on up to the splash; empty where no thread
    // could be had.
    static std::shared_future<QImage> RenderLogoAhead();

    // The client size for a work area of that width: 0.8 of the width, in the
    // logo window's shape of 1071 x 201.
    static QSize ClientSizeFor(int workAreaWidth);

    // Overall opacity of the logo over what lies below, of 255.
    static constexpr int kOpacity = 200;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static QImage RenderedLogo(QSize size, qreal ratio);
    void TakeLogo();
    void CentreOnScreen();

    std::shared_future<QImage> logoAhead_;
    QImage logo_;
};
