// The measurement viewer as the main window runs it: at most one viewer,
// opened from the protocol menu, the lower information area or a file named
// at start; its view and position are remembered when it closes.
#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "main/graph_view.h"
#include "main/main_window.h"
#include "main/unattended_answers.h"
#include "reports/level_graph.h"
#include "ui_kit/notifications.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/window_fitting.h"

namespace {

// A new viewer opens where it stood last, else centred on the main window,
// and in either case inside the work area of its screen, cut to it where the
// screen is smaller than the viewer.
void PlaceNewViewer(QWidget& viewer, const QPoint& stored) {
    const bool hasStored = stored.x() >= 0 && stored.y() >= 0;
    if (hasStored) {
        viewer.move(stored);
    } else {
        CentreOnOwner(viewer);
    }
    FitWindowToScreen(viewer);
    if (!hasStored) CentreOnOwner(viewer);  // once more, with the size it was cut to
}

}  // namespace

void TVTProMaster::WireViewerAction() {
    QAction* show = nullptr;
    for (QAction* action : reportMenu_->actions())
        if (action->objectName() == QLatin1String("aShowProt")) show = action;
    if (show == nullptr) return;
    show->setEnabled(true);
    connect(show, &QAction::triggered, this, [this] { ShowProtocol(lastProt); });
}

void TVTProMaster::RegisterViewerNotifications() {
    dispatch_.Add(kNotifyViewerClosed, [this](int32_t how) { ViewerClosed(how); });
    dispatch_.Add(kNotifyOpenFileInViewer, [this](int32_t) { OpenInViewerOnceStarted(FileToOpen); });
}

void TVTProMaster::ViewerClosed(int32_t how) {
    // Only this window releases the viewer, so its farewell (3) has nothing
    // left to forget; it may even arrive after a new viewer was opened.
    if (how == 2) CloseProtocolWindow();
}

void TVTProMaster::CloseProtocolWindow() {
    if (!hProt_) return;
    lastProtMode_ = hProt_->getMode();
    settings_.protPosX = hProt_->pos().x();
    settings_.protPosY = hProt_->pos().y();
    std::unique_ptr<TProtokoll> viewer = std::move(hProt_);
    viewer->hide();
    if (!viewer->WaitsForAnAnswer()) return;
    // The viewer's dialog runs its loop below this call (a session end, a
    // start or an exit reached the window from inside it): it ends as
    // cancelled, and with it whatever was opened over it, and the viewer goes
    // once that loop has returned.
    CancelOpenModalWindows();
    viewer.release()->FreeWhenAnswered();
}

void TVTProMaster::ShowProtocol(const QString& file) {
    try {
        const bool isNew = !hProt_;
        if (isNew) hProt_ = std::make_unique<TProtokoll>(this);
        TProtokoll& viewer = *hProt_;
        viewer.Set_msg(handle_, WM_MAIN_NOTIFY, kNotifyViewerClosed);
        viewer.SetFileFolder(MeasurementFolder());
        if (graphView_) {
            TLeqGrafik& own = graphView_->Painter();
            TLeqGrafik& lg = viewer.Graph();
            lg.SetBackgroundColor(0xFF000000u);
            lg.SetLabelColor(own.GetLabelColor());
            lg.SetLEQcolor(own.GetLEQColor());
            lg.SetLEQKurzColor(own.getLEQKurzColor());
            lg.SetPeakColor(own.getPEAKColor());
            lg.SetWidth(own.GetWidth());
        }
        const bool running = GetMessungLaeuft();
        bool loaded = false;
        if (running) {
            if (const TDaten* run = messDaten.load()) {
                viewer.LoadProt(*run);
                loaded = true;
            }
        } else if (QFileInfo(file).isFile()) {
            loaded = viewer.LoadProt(file);
        }
        // The load may have asked for a password, and the viewer may have
        // been closed while it asked.
        if (hProt_.get() != &viewer) return;
        if (isNew) viewer.SetMode(running && lastProtMode_ == TProtokoll::kReportText ? TProtokoll::kCurves
                                                                                     : lastProtMode_);
        // Back from the taskbar in the state it had: a maximised viewer stays so.
        if (viewer.isMinimized()) viewer.setWindowState(viewer.windowState() & ~Qt::WindowMinimized);
        if (isNew) PlaceNewViewer(viewer, QPoint(settings_.protPosX, settings_.protPosY));
        if (!loaded && !running) {
            const int chosen = viewer.DoFileSelect();
            if (hProt_.get() != &viewer) return;
            if (chosen == 2) {
                PostMainNotify(kNotifyViewerClosed, 2);
                return;
            }
            loaded = true;
        }
        if (loaded) {
            viewer.show();
            viewer.raise();
            viewer.activateWindow();
        }
    } catch (const std::exception&) {
        AddEventMessage(QStringLiteral("Except Show Prot"), false, !GetMessungLaeuft());
    }
}
