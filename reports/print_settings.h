#pragma once
// The program-wide print settings: what each of the three sections of the
// printed protocol shows, the language of the printout and the chosen
// printer, kept in the program's registry key.
#include <QString>

class QWidget;

#include <cstdint>

// Eight flags of one section, stored as one integer, bit 0 `option` to bit 7 `valSet`.
struct TPrintInfo {
    bool option = false;
    bool selected = false;
    bool leq = false;
    bool leqK = false;
    bool peak = false;
    bool l120 = false;
    bool lFull = false;
    bool valSet = false;

    bool operator==(const TPrintInfo&) const = default;
};

int32_t PackPrintInfo(const TPrintInfo& info);
TPrintInfo UnpackPrintInfo(int32_t packed);

// The program-wide settings; main thread.
struct TPrintSettings {
    TPrintInfo info;      // report pages
    TPrintInfo grafik;    // graph page
    TPrintInfo einzel;    // single-value pages
    int32_t printOutLangId = 0;
    QString currentPrinter;
};

TPrintSettings& printSettings();
// The print-out language alone, set and written without choosing a printer:
// it follows the program's language, which changes long before anything prints.
void SetPrintOutLanguage(int32_t lang);
// Writes the print-out language once it is 1 or 2; false when the key would not open.
bool SavePrintOutLanguage();

// Reads the settings; answers the stored printer name, "DefaultPrinter" when
// none is stored. A language other than 1 or 2 reads as 1 (German).
QString LoadPrinterSettings();
// Stores printerName as the current printer and writes every setting.
void SavePrinterSettings(const QString& printerName);
// After a confirmed print dialog: writes every setting at once, so that a
// crash cannot give the next direct print other pages. The printer picked
// becomes the current printer only where it is not printerBefore, the one
// selected when the dialog opened (see platform::ChosenPrinterKeptName).
void KeepConfirmedPrintSettings(const QString& printerBefore);
// All three sections chosen and a printer selected.
bool IsPrintReady();

// The PDF file a printed protocol is offered under: beside the measurement
// file, with its name; empty for a measurement without a file.
QString PdfFileBeside(const QString& measurementFile);
// The PDF target of a printed protocol where no print dialog named one:
// asked with the save prompt, offering PdfFileBeside. Empty when cancelled.
QString AskPdfTarget(const QString& measurementFile, const QString& title, QWidget* owner);
