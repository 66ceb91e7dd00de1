#pragma once
// Tells the main window when the power status changed (the window's power
// broadcast on this system): UPower announces a change of OnBattery, and of
// the battery's warning level on its display device, as property changes on
// the system bus. Those two are all the power check reads.
//
// The check may show its warning modally, and the bus keeps delivering while
// the warning waits for its "Okay": a change then closes the warning that is
// open, since it may no longer be true, and the check runs once more after it
// returned. So one warning stands at a time, and it is the current one.
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class TPowerWatch : public QObject {
    Q_OBJECT
public:
    // onChange runs on the GUI thread after each change of the power status.
    explicit TPowerWatch(std::function<void()> onChange, QObject* parent = nullptr);
    bool Connected() const { return connected_; }

private slots:
    void ManagerChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);
    void DisplayDeviceChanged(const QString& interfaceName, const QVariantMap& changed,
                              const QStringList& invalidated);

private:
    void PowerStatusChanged();
    void RunChecks();

    std::function<void()> onChange_;
    bool connected_ = false;
    bool checkQueued_ = false;  // a check waits on the event loop
    bool checking_ = false;     // onChange_ runs, perhaps inside its warning's own loop
    bool checkAgain_ = false;   // the status changed while it ran
};
