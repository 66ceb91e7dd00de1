/*
 * Keeps the program-wide print settings in one function-local instance and moves them to and from
 * the registry settings key, with each section's eight flags packed into one integer.
 * printSettings first makes any deferred printer choice. SetPrintOutLanguage, SavePrintOutLanguage
 * and IsPrintReady reach the instance directly, so they do not trigger that choice.
 * LoadPrinterSettings fills the instance and answers the printer name, and SavePrinterSettings and
 * KeepConfirmedPrintSettings write all of it back. The PDF helpers derive a target beside the
 * measurement file and ask for one through the save prompt.
 */
#include "reports/print_settings.h"

#include <QDir>
#include <QFileInfo>

#include "platform/printer_port.h"
#include "platform/user_dialogs.h"
#include "platform/registry.h"
#include "ui_kit/startup_settings.h"
#include "ui_kit/text_table.h"

namespace {

// Value names under kSettingsKey; the three section values go through PackPrintInfo and
// UnpackPrintInfo.
const QString kCurrentPrinter = QStringLiteral("CurrentPrinter");
const QString kPrintOutLangId = QStringLiteral("PrintOutLangId");
const QString kInfoPrint = QStringLiteral("InfoPrint");
const QString kGrafikPrint = QStringLiteral("GrafikPrint");
const QString kEinzelPrint = QStringLiteral("EinzelPrint");

}  // namespace

// Bit n holds the nth flag in field order: option alone gives 1, and option with valSet gives 1 +
// 128 = 129.
int32_t PackPrintInfo(const TPrintInfo& info) {
    const bool flags[] = {info.option, info.selected, info.leq, info.leqK, info.peak, info.l120, info.lFull, info.valSet};
    int32_t packed = 0;
    for (int bit = 0; bit < 8; ++bit) packed |= flags[bit] ? (1 << bit) : 0;
    return packed;
}

// Bits above 7 are ignored, so any stored integer gives a TPrintInfo; 129 reads back as option and
// valSet.
TPrintInfo UnpackPrintInfo(int32_t packed) {
    const auto bit = [packed](int n) { return (packed & (1 << n)) != 0; };
    return TPrintInfo{bit(0), bit(1), bit(2), bit(3), bit(4), bit(5), bit(6), bit(7)};
}

namespace {

TPrintSettings& StoredPrintSettings() {
    static TPrintSettings settings;
    return settings;
}

}  // namespace

TPrintSettings& printSettings() {
    // The printer's name here is the one chosen, even before anything else needed the choice.
    platform::MakeDeferredPrinterChoice();
    return StoredPrintSettings();
}

void SetPrintOutLanguage(int32_t lang) { StoredPrintSettings().printOutLangId = lang; }

bool SavePrintOutLanguage() {
    const int32_t lang = StoredPrintSettings().printOutLangId;
    // Any other language is neither written nor reported as a failure.
    if (lang != kLangGerman && lang != kLangEnglish) return true;
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return false;
    reg.WriteInteger(kPrintOutLangId, lang);
    return reg.CloseKey();
}

QString LoadPrinterSettings() {
    platform::Registry reg;
    // Without the key the settings keep their present values and the default printer name is
    // answered.
    if (!reg.OpenKeyReadOnly(kSettingsKey)) return platform::kDefaultPrinterName;
    TPrintSettings& s = printSettings();
    const int32_t lang = reg.ReadInteger(kPrintOutLangId).value_or(kLangGerman);
    s.printOutLangId = (lang == kLangGerman || lang == kLangEnglish) ? lang : kLangGerman;
    // A missing value reads as 0, which clears all flags including valSet, so IsPrintReady stays
    // false until the section is chosen.
    s.info = UnpackPrintInfo(reg.ReadInteger(kInfoPrint).value_or(0));
    s.grafik = UnpackPrintInfo(reg.ReadInteger(kGrafikPrint).value_or(0));
    s.einzel = UnpackPrintInfo(reg.ReadInteger(kEinzelPrint).value_or(0));
    return reg.ReadString(kCurrentPrinter).value_or(platform::kDefaultPrinterName);
}

void SavePrinterSettings(const QString& printerName) {
    TPrintSettings& s = printSettings();
    // Set in memory even when the key will not open and nothing is written.
    s.currentPrinter = printerName;
    platform::Registry reg;
    if (!reg.OpenKey(kSettingsKey, true)) return;
    reg.WriteString(kCurrentPrinter, printerName);
    reg.WriteInteger(kPrintOutLangId, s.printOutLangId);
    reg.WriteInteger(kInfoPrint, PackPrintInfo(s.info));
    reg.WriteInteger(kGrafikPrint, PackPrintInfo(s.grafik));
    reg.WriteInteger(kEinzelPrint, PackPrintInfo(s.einzel));
    reg.CloseKey();
}

void KeepConfirmedPrintSettings(const QString& printerBefore) {
    TPrintSettings& s = printSettings();
    // An unchanged printer keeps the stored name, unless no name was stored yet.
    if (platform::CurrentPrinterName() != printerBefore || s.currentPrinter.isEmpty()) {
        s.currentPrinter = platform::ChosenPrinterKeptName();
    }
    SavePrinterSettings(s.currentPrinter);
}

bool IsPrintReady() {
    // Incomplete print choices answer without asking the system for its printers.
    const TPrintSettings& s = StoredPrintSettings();
    // The && stops before PrinterIndex as soon as one section lacks valSet.
    return s.info.valSet && s.grafik.valSet && s.einzel.valSet && platform::PrinterIndex() >= 0;
}

QString PdfFileBeside(const QString& measurementFile) {
    if (measurementFile.isEmpty()) return QString();
    const QFileInfo measurement(measurementFile);
    // completeBaseName drops only the last suffix: a.b.vtm becomes a.b.pdf in the same folder.
    return measurement.absoluteDir().filePath(measurement.completeBaseName() + QStringLiteral(".pdf"));
}

QString AskPdfTarget(const QString& measurementFile, const QString& title, QWidget* owner) {
    const QFileInfo offered(PdfFileBeside(measurementFile));
    platform::SaveFileRequest request;
    request.title = title;
    request.filter = QStringLiteral("PDF|*.pdf");
    request.defaultExtension = QStringLiteral("pdf");
    request.startFolder = offered.absolutePath();
    request.fileName = offered.fileName();
    request.overwritePrompt = true;
    request.owner = owner;
    const platform::SaveFileAnswer answer = platform::userDialogs()->AskSaveFile(request);
    return answer.ok() ? answer.path : QString();
}
