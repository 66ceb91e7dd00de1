#pragma once
// The report services of the tests with the program's own end dialog, so
// that its own fields and state decide the finish.
#include <memory>

#include "reports/end_of_measurement_dialog.h"
#include "support/fake_services.h"

namespace test_support {

struct EndDialogReports : FakeReports {
    std::unique_ptr<TEndOfMeasurement> NewEndOfMeasurement(QWidget* owner) override {
        auto dialog = std::make_unique<TEndOfMeasurementForm>(owner, 96);
        opened = dialog.get();
        return dialog;
    }
    TEndOfMeasurementForm* opened = nullptr;
};

// The report services with the program's own end dialog for as long as it
// lives; then the ones given (the fixture's) again.
class EndDialogReportsInUse : public EndDialogReports {
public:
    explicit EndDialogReportsInUse(ReportServices* restored) : restored_(restored) { RegisterReportServices(this); }
    ~EndDialogReportsInUse() override { RegisterReportServices(restored_); }
    EndDialogReportsInUse(const EndDialogReportsInUse&) = delete;
    EndDialogReportsInUse& operator=(const EndDialogReportsInUse&) = delete;

private:
    ReportServices* restored_;
};

}  // namespace test_support
