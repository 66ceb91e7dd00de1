// Whether the running measurement is protected against a crash: its crash
// backups reach the base folder. A base folder that became read-only or
// full leaves the run measuring without that protection; the operator must
// not miss it, so the status line carries it with the backup symbol for as
// long as it lasts, and its start and its end are events of the run.
#include <QDir>

#include "main/main_window.h"
#include "main/unattended_answers.h"
#include "ui_kit/notifications.h"
#include "ui_kit/text_table.h"

QString TVTProMaster::CrashProtectionOffText() const {
    return GetLangText(1584).arg(QDir::toNativeSeparators(fields_.basisPfad));
}

bool TVTProMaster::CrashProtectionOff() const { return crashProtectionOff_ && messungLaeuft_.load(); }

void TVTProMaster::ShowCrashProtection(bool protectedNow) {
    if (protectedNow != crashProtectionOff_) return;  // no change
    crashProtectionOff_ = !protectedNow;
    const QString text = protectedNow ? GetLangText(1585).arg(QDir::toNativeSeparators(fields_.basisPfad))
                                      : CrashProtectionOffText();
    AddEventMessage(text, true, false);
    LogLine(text);
    PostMainNotify(kNotifyStatusLine, 1);
}
