#pragma once
// The measurement viewer as it opens on a 1920x1080 screen, at the UI scale
// the including test chooses before the application object exists: inside
// the work area, centred on the main window, or where it stood last.
// Screenshots go to the build folder.
#include <QAction>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QScreen>

#include "main/main_window_fixture.h"
#include "reports/measurement_viewer.h"
#include "support/screenshot_path.h"
#include "ui_kit/palette.h"
#include "ui_kit/window_fitting.h"

namespace viewer_placement {

// One offscreen screen of 1920x1080 device pixels at scale.
inline bool UseFullHdScreen(const char* scale) {
    const QString config = QDir::temp().filePath(QStringLiteral("veltaro_viewer_screen_%1_%2.json")
                                                     .arg(QString::fromLatin1(scale))
                                                     .arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(R"({"screens":[{"name":"fhd","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"dpr":1}]})");
    file.close();
    return qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config)) &&
           qputenv("QT_SCALE_FACTOR", QByteArray(scale));
}

class ViewerPlacement : public test_support::MainWindowConcurrent {
protected:
    void SetUp() override {
        MainWindowConcurrent::SetUp();
        InstallWindowFitting();  // as the program's entry does
    }
    static QRect WorkArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // The program started, its window shown, and the viewer opened from the
    // protocol menu on a stored measurement.
    TProtokoll* OpenViewer() {
        Start();
        window->show();
        QCoreApplication::processEvents();
        lastProt = StoredMeasurement();
        EXPECT_FALSE(lastProt.isEmpty());
        window->findChild<QAction*>(QStringLiteral("aShowProt"))->trigger();
        QCoreApplication::processEvents();
        TProtokoll* viewer = window->Viewer();
        EXPECT_NE(viewer, nullptr);
        return viewer;
    }
    static std::string Describe(const QRect& r) {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    }
    // Opened afresh in both languages and colour schemes and photographed.
    void Photograph(const QString& stem) {
        for (const int32_t lang : {1, 2}) {
            window->findChild<QAction*>(QString::fromLatin1(lang == 1 ? "Deutsch1" : "English1"))->trigger();
            test_support::ProcessUntil([lang] { return language.load() == lang; });
            for (const int32_t scheme : {kSchemeLight, kSchemeDark}) {
                window->SetDisplayColors(scheme, true);
                if (window->Viewer() != nullptr) window->Viewer()->close();
                ASSERT_TRUE(test_support::ProcessUntil([&] { return window->Viewer() == nullptr; }));
                window->findChild<QAction*>(QStringLiteral("aShowProt"))->trigger();
                QCoreApplication::processEvents();
                ASSERT_NE(window->Viewer(), nullptr);
                const QString name = QStringLiteral("%1_%2_%3.png")
                                         .arg(stem, lang == 1 ? "de" : "en", scheme == kSchemeLight ? "light" : "dark");
                EXPECT_TRUE(window->Viewer()->grab().save(test_support::ScreenshotPath(name))) << name.toStdString();
            }
        }
    }

    // A new viewer lies inside the work area, cut to it where the screen is
    // smaller, and centred on the main window as far as the work area lets it.
    void ExpectANewViewerInsideAndCentred(const QString& shot) {
        TProtokoll* viewer = OpenViewer();
        ASSERT_NE(viewer, nullptr);
        const QRect frame = viewer->frameGeometry();
        const QRect area = WorkArea();
        EXPECT_TRUE(area.contains(frame)) << Describe(frame) << " in " << Describe(area);
        const QPoint owner = window->frameGeometry().center();
        const QPoint centre = frame.center();
        // Where the viewer spans the work area, its centre is the work area's.
        const int expectedX = frame.width() >= area.width() ? area.center().x()
                                                            : std::clamp(owner.x(), area.left() + frame.width() / 2,
                                                                         area.right() - frame.width() / 2);
        const int expectedY = frame.height() >= area.height() ? area.center().y()
                                                              : std::clamp(owner.y(), area.top() + frame.height() / 2,
                                                                           area.bottom() - frame.height() / 2);
        // The window frame is only known once the viewer is shown; it may
        // shift the centre by its width.
        const QSize frameMargins = frame.size() - viewer->size();
        EXPECT_LE(std::abs(centre.x() - expectedX), 1 + frameMargins.width())
            << Describe(frame) << ", main window " << Describe(window->frameGeometry());
        EXPECT_LE(std::abs(centre.y() - expectedY), 1 + frameMargins.height())
            << Describe(frame) << ", main window " << Describe(window->frameGeometry());
        Photograph(shot);
        Exit();
    }

    // A stored position is kept where it fits and moved in where it does not;
    // a closed viewer's position is stored for the next one.
    void ExpectTheStoredPositionFittedToTheWorkArea(const QPoint& inside) {
        const QRect area = WorkArea();
        WriteSettings([](test_support::Registry& reg) {
            reg.WriteInteger("protPosX", 1700);
            reg.WriteInteger("protPosY", 1000);
        });
        TProtokoll* viewer = OpenViewer();
        ASSERT_NE(viewer, nullptr);
        QRect frame = viewer->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << Describe(frame) << " in " << Describe(area);
        EXPECT_EQ(frame.bottomRight(), QPoint(std::min(1700 + frame.width() - 1, area.right()),
                                              std::min(1000 + frame.height() - 1, area.bottom())))
            << Describe(frame);

        viewer->move(inside);
        viewer->close();  // the main window releases it and keeps its place
        ASSERT_TRUE(test_support::ProcessUntil([&] { return window->Viewer() == nullptr; }));
        window->findChild<QAction*>(QStringLiteral("aShowProt"))->trigger();
        QCoreApplication::processEvents();
        ASSERT_NE(window->Viewer(), nullptr);
        frame = window->Viewer()->frameGeometry();
        EXPECT_EQ(frame.topLeft(), inside) << Describe(frame);
        EXPECT_TRUE(area.contains(frame)) << Describe(frame) << " in " << Describe(area);
        Exit();
    }
};

}  // namespace viewer_placement
