#pragma once
// A modal dialog that may end before its exec() runs its event loop: while
// it is made or set up, or while exec() first shows it. done() ends exec()
// only by ending that loop; called before the loop runs, it hides the dialog
// and exec() then waits for ever on a window nobody sees. EndModal ends it
// wherever exec() stands.
#include <QDialog>

#include <optional>

class TModalDialog : public QDialog {
public:
    using QDialog::QDialog;

    // A dialog that ended before it was shown answers its result without showing.
    int exec() override;

protected:
    // Ends the dialog with result: at once while its loop runs, else as soon as
    // the loop runs, or, before it is shown at all, at its exec().
    void EndModal(int result);
    bool event(QEvent* event) override;

private:
    void EndOnceTheLoopRuns(int result);

    std::optional<int> endedBeforeShown_;
};
