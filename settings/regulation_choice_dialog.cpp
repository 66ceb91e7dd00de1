/*
 * Shows a modal tool dialog that lists the presets the shared preset handler knows, followed by
 * the user setting, and draws a summary of the chosen one below the list. It can also import a
 * preset file into the handler's preset folder. The constructor creates the widgets, lays them out
 * through ApplyScale and fills the list. Changing the combo entry only invalidates the paint box,
 * whose paint callback redraws the summary from ChosenPreset. Import asks for a file, shows what
 * it holds, copies or re-saves it, rescans the handler, refills the list and selects the imported
 * file's entry. presetHandler may be null, so each method checks it before use.
 */
#include "settings/regulation_choice_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/user_dialogs.h"
#include "settings/dialog_parts.h"
#include "settings/settings_prompts.h"
#include "store/preset_handler.h"
#include "ui_kit/control_styles.h"
#include "ui_kit/density_follower.h"
#include "ui_kit/file_failure_text.h"
#include "ui_kit/flat_button.h"
#include "ui_kit/message_box.h"
#include "ui_kit/palette.h"
#include "ui_kit/shared_state.h"
#include "ui_kit/text_table.h"

namespace {

// The average year with its leap days, so a difference in days divides into years: 1100 days /
// 365.25 = 3.01, which floors to 3.
constexpr double kDaysPerYear = 365.25;
constexpr int32_t kTextNotCopied = 1507;
constexpr int32_t kTextNoPresetName = 1508;
constexpr int32_t kTextNotSaved = 1509;

// A translated sentence naming the file, then the reason in the words it came in.
QString FileSentence(int32_t textId, const QString& file, const QString& reason = {}) {
    // Only the first placeholder text is replaced by the path with the platform's separators; the
    // reason, if any, follows after a space.
    QString text = GetLangText(textId).replace(QLatin1String("%s"), QDir::toNativeSeparators(file));
    if (!reason.isEmpty()) text += QLatin1Char(' ') + reason;
    return text;
}

// Every language value other than 2 maps to 1, so the handler's text lookups only ever get 1 or 2.
int32_t CurrentLanguage() { return language.load() == 2 ? 2 : 1; }

// The limit uses the preset's decimal count clamped to 0..3, so a count of 5 gives 3 places and -1
// gives 0, followed by the unit text of the entry's filter.
QString LimitText(const TVTPreset& p, int32_t entry) {
    return QLocale().toString(p.messungen[entry].Rot, 'f', std::clamp(p.naKoS, 0, 3)) +
           DbUnitText(p.messungen[entry].Filter);
}

// A name with a folder separator would copy the file out of the preset folder.
bool SafePresetName(const QString& name) {
    // Rejects a blank name, any slash or backslash, and exactly "." or "..": "../x" fails on its
    // slash.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QStringLiteral("..") && name != QStringLiteral(".");
}

}  // namespace

TSelectMV::TSelectMV(QWidget* owner, double dpi)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setModal(true);
    setWindowTitle(GetLangText(356));
    setPalette(SchemeWidgetPalette(palette()));
    setAutoFillBackground(true);
    cbEntries = new QComboBox(this);
    // The lambda reads pbInfo only when the index changes, which first happens in FillList, after
    // pbInfo exists.
    connect(cbEntries, &QComboBox::currentIndexChanged, this, [this] { pbInfo->Invalidate(); });
    pbInfo = new TPaintBox32(this);
    pbInfo->OnPaintBuffer = [this](TPaintBox32* box) { PaintSummary(box); };
    // The caller reads these results from the dialog: 2 for Cancel (reject gives 2 as well) and 1
    // for Okay.
    pbCancel = NewFlatButton(this, 403, [this] { done(2); });
    pbLoad = NewFlatButton(this, 1156, [this] { Import(); });
    pbOk = NewFlatButton(this, 1054, [this] { done(1); });
    // A dpi of 0 or less means the logical DPI of the owner, or of the dialog itself when there is
    // no owner.
    ApplyScale(dpi > 0 ? dpi : LogicalDpiOf(owner != nullptr ? owner : this));
    FollowScreenDensity(*this, [this](double newDpi) { ApplyScale(newDpi); });
    FillList();
}

void TSelectMV::ApplyScale(double dpi) {
    // The scale is relative to 96 dpi: at 144 dpi it is 1.5, so the margin is 24 and the client
    // width 630.
    mySf = dpi / 96.0;
    const int m = RoundI(16 * mySf);
    const int clientW = RoundI(420 * mySf);
    SetComboStyle(mySf, cbEntries);
    cbEntries->setGeometry(m, m, clientW - 2 * m, cbEntries->sizeHint().height());
    pbInfo->setGeometry(m, cbEntries->y() + cbEntries->height() + m, cbEntries->width(), RoundI(290 * mySf));
    // The buttons are sized first because their placement below uses their widths.
    for (TPaintBox32* b : {pbCancel, pbLoad, pbOk}) InitButton(b, mySf, true);
    const int top = pbInfo->y() + pbInfo->height() + m;
    pbCancel->move(m, top);
    pbLoad->move((clientW - pbLoad->width()) / 2, top);
    pbOk->move(clientW - m - pbOk->width(), top);
    // The height ends one margin below the button row, so each rescale recomputes the whole
    // window.
    setFixedSize(clientW, top + pbOk->height() + m);
}

// Each item carries its handler id as data. The user setting is always appended last with
// kUserPresetId, even when there is no handler.
void TSelectMV::FillList() {
    cbEntries->clear();
    TVTPresetHandler* handler = presetHandler.load();
    const QString userSetting = GetLangText(826);
    if (handler != nullptr)
        for (int32_t id = 0; id < handler->GetPresetCount(); ++id) {
            QString text = handler->GetPresetText(id, CurrentLanguage());
            // A saved user setting keeps the user setting's own text: its
            // file name tells the two entries apart.
            if (text.compare(userSetting, Qt::CaseInsensitive) == 0)
                text += QStringLiteral(" (") + QFileInfo(handler->GetPreset(id).fn).completeBaseName() +
                        QLatin1Char(')');
            cbEntries->addItem(text, id);
        }
    cbEntries->addItem(userSetting, kUserPresetId);
    // Selects the entry for lastPreset, through the handler's IdOfChoice when there is a handler;
    // an id not in the list falls back to the first entry.
    const int index = cbEntries->findData(handler != nullptr ? handler->IdOfChoice(lastPreset) : lastPreset.id);
    cbEntries->setCurrentIndex(index >= 0 ? index : 0);
    // Every entry shows without scrolling.
    cbEntries->setMaxVisibleItems(cbEntries->count());
    pbInfo->Invalidate();
}

// The text that stands for an entry's preset: its description, which the
// list decorates with the file name where it would clash with the user setting.
QString TSelectMV::EntryDescription(int index) const {
    TVTPresetHandler* handler = presetHandler.load();
    const int32_t id = cbEntries->itemData(index).toInt();
    // The user setting's own entry, or any entry when there is no handler, answers its shown text;
    // a listed preset answers its undecorated handler text.
    if (handler == nullptr || index < 0 || !handler->IsListIndex(id)) return cbEntries->itemText(index);
    return handler->GetPresetText(id, CurrentLanguage());
}

void TSelectMV::SetCurrentPresetByName(const QString& name) {
    // The entry of the preset in use is chosen already; a saved preset that
    // kept the user setting's description would otherwise lose to the user
    // setting's entry, and Okay would switch to it unasked.
    if (cbEntries->currentIndex() >= 0 &&
        EntryDescription(cbEntries->currentIndex()).compare(name, Qt::CaseInsensitive) == 0)
        return;
    // Otherwise the first entry whose shown text matches, ignoring case; no match leaves the
    // selection as it was.
    for (int i = 0; i < cbEntries->count(); ++i)
        if (cbEntries->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            cbEntries->setCurrentIndex(i);
            return;
        }
}

int32_t TSelectMV::GetPresetId() const {
    // -1 when nothing is selected, else the handler id stored with the entry.
    return cbEntries->currentIndex() < 0 ? -1 : cbEntries->currentData().toInt();
}

TVTPreset TSelectMV::ChosenPreset() const {
    TVTPresetHandler* handler = presetHandler.load();
    // A default preset when there is no handler or no selection.
    if (handler == nullptr || cbEntries->currentIndex() < 0) return {};
    return handler->GetPreset(GetPresetId());
}

int32_t TSelectMV::AgeWarningYears() const {
    if (presetHandler.load() == nullptr || cbEntries->currentIndex() < 0) return 0;
    const TVTPreset p = ChosenPreset();
    // A date value of 10 or less gives no warning.
    if (p.lastModDate <= 10) return 0;
    const int32_t years = static_cast<int32_t>(std::floor((platform::SystemLocalNow() - p.lastModDate) / kDaysPerYear));
    // Whole years are floored and only 3 or more warn: 2.9 years floors to 2 and gives 0, 3.2
    // years gives 3.
    return years > 2 ? years : 0;
}

// Each entry's lines in the order the summary draws them.
QStringList TSelectMV::SummaryLines() const {
    QStringList lines;
    if (presetHandler.load() == nullptr || cbEntries->currentIndex() < 0) return lines;
    const TVTPreset p = ChosenPreset();
    // The age warning comes first, matching row 0 of PaintSummary.
    if (const int32_t years = AgeWarningYears(); years > 0) lines << GetLangText(1157).replace("%d", QString::number(years));
    lines << p.vor << QString();
    // Monitored entries (status 2) come before informative ones (status 1), each as info, limit
    // and a blank line, the order PaintSummary draws them in.
    for (const int32_t status : {2, 1})
        for (int e = 0; e < kPresetEntryCount; ++e)
            if (p.messungen[e].Status == status)
                lines << TVTPresetHandler::GetInfo(p, e) << LimitText(p, e) << QString();
    lines << GetLangText(825);
    return lines;
}

void TSelectMV::PaintSummary(TPaintBox32* box) {
    TBitmap32& b = box->Buffer();
    b.Clear(clBack32);
    if (presetHandler.load() == nullptr || cbEntries->currentIndex() < 0) return;
    const TVTPreset p = ChosenPreset();
    b.Font.height = RoundI(-13 * mySf);
    b.Font.bold = false;
    b.Font.color = clText;
    const int32_t years = AgeWarningYears();
    // When the warning is shown, every row below it moves down by one.
    const int l0 = years > 0 ? 1 : 0;
    int monitored = 0;
    for (const auto& e : p.messungen) monitored += e.Status == 2 ? 1 : 0;
    // The label text depends on whether exactly one entry is monitored.
    const QString limitsLabel = GetLangText(monitored == 1 ? 820 : 821) + QLatin1Char(':');
    const QString infoLabel = GetLangText(824) + QLatin1Char(':');
    // Row height is 1.3 times the label's text height.
    const int h = RoundI(1.3 * b.TextHeight(limitsLabel));
    const TColor red = RGBColor(255, 0, 0);
    if (years > 0) {
        b.Font.bold = true;
        b.Font.color = red;
        b.Textout(0, 0, GetLangText(1157).replace("%d", QString::number(years)));
        b.Font.bold = false;
        b.Font.color = clText;
    }
    int informative = 0;
    for (const auto& e : p.messungen) informative += e.Status == 1 ? 1 : 0;
    // A label without entries under it would sit on top of the next one.
    if (monitored > 0) b.Textout(0, (l0 + 2) * h, limitsLabel);
    // Each monitored entry takes three rows, so the informative group starts 3 × monitored rows
    // lower. With the warning shown (l0 = 1) and 2 monitored entries, this label is on row 1 + 2 +
    // 6 = 9.
    if (monitored < 3 && informative > 0) b.Textout(0, (l0 + 2 + 3 * monitored) * h, infoLabel);
    // The value column starts 20 scaled pixels right of the wider label.
    const int right = std::max(b.TextWidth(limitsLabel), b.TextWidth(infoLabel)) + RoundI(20 * mySf);
    b.Font.bold = true;
    b.Textout(right, l0 * h, p.vor);
    int line = l0 + 2;
    for (const int32_t status : {2, 1}) {
        // Monitored entries are drawn bold, informative ones plain.
        b.Font.bold = status == 2;
        for (int e = 0; e < kPresetEntryCount; ++e) {
            if (p.messungen[e].Status != status) continue;
            b.Textout(right, line * h, TVTPresetHandler::GetInfo(p, e));
            b.Textout(right, (line + 1) * h, LimitText(p, e));
            line += 3;
        }
    }
    b.Font.bold = true;
    b.Font.color = red;
    // The closing text wraps inside the rest of the box below the last entry.
    b.DrawText(QRect(0, line * h, box->width(), box->height() - line * h), GetLangText(825), kTextLeft | kTextWordBreak);
    b.Font.color = clText;
}

// A failed copy is told: otherwise the import would look done and list
// nothing. The copy replaces a file of the same name only once it is whole,
// so a copy that fails keeps the preset that was there.
bool TSelectMV::CopyInto(const QString& source, const QString& target) {
    // Both paths name the same existing file, so there is nothing to copy. The exists test matters
    // because canonicalFilePath is empty for missing files, which would make two missing paths
    // compare equal.
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath() && QFileInfo::exists(target))
        return true;
    QString why;
    bool tooLarge = false;
    const std::optional<QByteArray> bytes = platform::ReadFileBounded(source, kMaxPresetFileSize, &why, &tooLarge);
    // An oversized file is reported with the translated reason rather than the reader's.
    if (tooLarge) why = GetLangText(1505);
    if (bytes && WriteFileTellingWhy(target, *bytes, &why)) return true;
    AskMessage(FileSentence(kTextNotCopied, target, why), 0, 845, 0, 0, 1054, this);
    return false;
}

void TellPresetLoadProblems(QWidget* owner) {
    TVTPresetHandler* handler = presetHandler.load();
    if (handler == nullptr) return;
    // The messages are separated by blank lines; a null handler or an empty list shows nothing.
    const QStringList problems = handler->TakeLoadProblems();
    if (!problems.isEmpty()) AskMessage(problems.join(QStringLiteral("\r\n\r\n")), 0, 845, 0, 0, 1054, owner);
}

void TSelectMV::Import() {
    TVTPresetHandler* handler = presetHandler.load();
    if (handler == nullptr) return;
    // Cancelling the file choice leaves everything unchanged.
    const std::optional<QString> chosen = AskPresetFile(this, handler->GetPresetDir());
    if (!chosen) return;
    // The file is loaded only to show its contents; the text is chosen by CurrentLanguage.
    const TVTPreset p = handler->LoadPreset(*chosen);
    const QString info = CurrentLanguage() == 2 ? p.InfoE : p.InfoD;
    // What of the file could not be used comes first: it decides whether to import it.
    QString summary = handler->TakeLoadProblems().join(QStringLiteral("\r\n\r\n"));
    if (!summary.isEmpty()) summary += QStringLiteral("\r\n\r\n");
    summary += info + QStringLiteral(" (") + QLocale().toString(platform::ToQDateTime(p.lastModDate).date(),
                                                                        QLocale::ShortFormat) +
                      QStringLiteral(")\r\n\r\n") + GetLangText(402) + QStringLiteral(":\r\n");
    int monitored = 0;
    // Lists each monitored entry with its limit; the Leq entry with a duration above 0 gets one
    // more text.
    for (int e = 0; e < kPresetEntryCount; ++e) {
        if (p.messungen[e].Status != 2) continue;
        ++monitored;
        summary += MeasureLabel(p.messungen[e]) + QLatin1Char(' ') +
                   QLocale().toString(p.messungen[e].Rot, 'f', std::clamp(p.naKoS, 0, 3)) + QStringLiteral(" dB");
        if (e == kPresetEntryLeq && p.messungen[e].Dauer > 0) summary += QLatin1Char(' ') + GetLangText(121);
        summary += QStringLiteral("\r\n");
    }
    // Informative entries are listed only when fewer than three are monitored, as in the summary.
    if (monitored < 3) {
        summary += QStringLiteral("\r\n") + GetLangText(819) + QStringLiteral("\r\n");
        for (int e = 0; e < kPresetEntryCount; ++e)
            if (p.messungen[e].Status == 1) summary += MeasureLabel(p.messungen[e]) + QStringLiteral("\r\n");
    }
    // Only the right-hand button goes on to import.
    if (AskMessage(summary, 0, 845, 403, 0, 1158, this) != platform::kMessageRight) return;
    const QFileInfo source(*chosen);
    // A default preset is enciphered; it is listed as the user preset it is loaded into.
    const bool plain = source.suffix().compare(QStringLiteral("vup"), Qt::CaseInsensitive) == 0;
    // The target always gets the .vup extension, whatever the source's suffix.
    const QString extension = QStringLiteral(".vup");
    QString name = source.completeBaseName();
    QString target = QDir(handler->GetPresetDir()).filePath(name + extension);
    // While the target exists: the centre answer overwrites it and the right answer asks for a new
    // name; any other answer ends the import. An unsafe name is reported and asked again.
    // Cancelling the prompt keeps the name, so the question repeats.
    while (QFileInfo::exists(target)) {
        const QString question = GetLangText(782).replace("%s", name + extension);
        const int answer = AskMessage(question, 0, 845, 403, 1123, 1159, this);
        if (answer == platform::kMessageCentre) break;
        if (answer != platform::kMessageRight) return;
        const std::optional<QString> typed = settingsPrompts().text(this, GetLangText(1159), GetLangText(1159), name);
        if (typed && !SafePresetName(*typed)) {
            AskMessage(FileSentence(kTextNoPresetName, *typed), 0, 1159, 0, 0, 1054, this);
            continue;
        }
        if (typed) name = typed->trimmed();
        target = QDir(handler->GetPresetDir()).filePath(name + extension);
    }
    bool copied = false;
    if (plain) {
        // A .vup file is copied byte for byte.
        copied = CopyInto(*chosen, target);
    } else {
        // Written as a user preset so that the scan lists it.
        TVTPreset user = p;
        user.isUser = true;
        // The user slot is borrowed for the save and put back afterwards, so the handler's user
        // preset is the same whether the save succeeds or fails.
        const TVTPreset keep = handler->GetPreset(kUserPresetId);
        handler->SetPreset(kUserPresetId, user);
        QString error;
        copied = handler->SavePresetToFile(target, kUserPresetId, &error);
        handler->SetPreset(kUserPresetId, keep);
        if (!copied) AskMessage(FileSentence(kTextNotSaved, target, error), 0, 845, 0, 0, 1054, this);
    }
    if (!copied) return;
    cbEntries->setEnabled(false);
    // The list is refilled only when the rescan reports a change.
    if (handler->ScanForData()) FillList();
    // The imported file itself, not the first entry of its description: a
    // preset that kept the user setting's description would choose the user
    // setting instead.
    const std::optional<int32_t> imported = handler->ListIdOfFile(target);
    // Without a list id for the file, the entry is looked up by its description. No match leaves
    // the selection that FillList chose.
    const int index = imported ? cbEntries->findData(*imported) : cbEntries->findText(info);
    if (index >= 0) cbEntries->setCurrentIndex(index);
    cbEntries->setEnabled(true);
}
