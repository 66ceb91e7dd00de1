#pragma once
// The audio device dialog TIOSelect: the interface (wave, ASIO, WASAPI),
// the devices or channels of each, the input assignment of the microphones
// and the ASIO details. It reads the devices but touches neither the
// settings nor the running audio: the main window presets it, shows it and
// reads the choices back (audio_device_setup.h).
#include <QDialog>
#include <QUuid>

#include <cstdint>
#include <vector>

#include "audio/asio_driver_list.h"
#include "ui_kit/select_box.h"

class QBoxLayout;
class QComboBox;
class QGroupBox;
class QLabel;
class QTimer;
class QWidget;
class TPaintBox32;

class TIOSelect : public QDialog {
public:
    explicit TIOSelect(QWidget* owner);
    ~TIOSelect() override;
    // Escape and the close box answer as the Cancel button does.
    void reject() override { done(2); }

    // --- what the main window calls ---
    void SetInputAssign(int32_t assignment);
    // The wave devices in force by name, before SetWaveIDs: the lists
    // preselect the devices so named wherever the scan puts them, and a named
    // device that is not there stands in its list as not connected. Empty
    // names leave the preselection to the ids.
    void SetWaveNames(const QString& inName, const QString& outName);
    void SetWaveIDs(int32_t inId, int32_t outId);
    void SetWaveChannel(bool firstChannel, int32_t assignment);
    void SetWaveOption(bool, bool);
    void SetAudioMode(int32_t mode);
    bool SetAsioGuid(const QUuid& guid);
    void SetAsioOutId(int32_t channel);
    void SetAsioDetails(bool callbackModeOne, bool reportAll, int32_t bufferSize, bool use96);
    // The WASAPI assignment list, as SetWaveChannel fills the wave one.
    void SetWasChannel(bool firstChannel, int32_t assignment);
    // The ASIO driver change: the channel lists of the selected driver.
    void cbASIODeviceChange();
    // Selects the ASIO driver item named name; false when there is none.
    bool SelectAsioDevice(const QString& name);
    void SelectAsioInput(int32_t channel);
    void SelectAsioInputV(int32_t channel);

    int32_t GetAudioMode() const { return myAudioMode; }
    int32_t GetWaveInId() const;
    int32_t GetWaveOutId() const;
    // The chosen device's name, whole; the name of a chosen device that is
    // not connected; empty when none is chosen.
    QString GetWaveInName() const;
    QString GetWaveOutName() const;
    int32_t GetWasOutId() const;
    int32_t GetWasInIndex() const;
    int32_t GetAsioInId() const;
    int32_t GetAsioInIdV() const;
    int32_t GetAsioOutId() const;
    QString GetAsioInName() const;
    QString GetAsioInNameV() const;
    QString GetAsioDeviceName() const;
    QUuid GetAsioGuid() const;
    bool GetKanal1Wave() const;
    bool GetKanal1Was() const;
    bool GetWavewide() const { return true; }
    bool GetWaveExt() const { return true; }
    bool GetAsio96() const { return sAsio96.GetIsSelected(); }
    bool GetAsioModeOne() const { return sCM1.GetIsSelected(); }
    bool GetAsioReportAll() const { return sShowAll.GetIsSelected(); }
    int32_t MaxAsioSize() const;
    bool IsAsioDetails() const;
    void CheckValues();
    // Shows the details panel, as holding the picture for 3 s does.
    void ShowAsioDetails();

    // The controls, for the main window's tests and grabs.
    QComboBox* cbWaveIn = nullptr;
    QComboBox* cbWaveOut = nullptr;
    QComboBox* cbWaveZuordnung = nullptr;
    QComboBox* cbASIODevice = nullptr;
    QComboBox* cbASIOInput = nullptr;
    QComboBox* cbASIOInputV = nullptr;
    QComboBox* cbASIOOut = nullptr;
    QComboBox* cbAsioSize = nullptr;
    QComboBox* cbInWas = nullptr;
    QComboBox* cbWasZuordnung = nullptr;
    QComboBox* cbOutWas = nullptr;
    TPaintBox32* pbOk = nullptr;
    TPaintBox32* pbCancel = nullptr;
    TPaintBox32* pbRescan = nullptr;
    TPaintBox32* pbAsioControl = nullptr;
    TPaintBox32* pbAmWave = nullptr;
    TPaintBox32* pbAmAsio = nullptr;
    TPaintBox32* pbAmWAS = nullptr;
    TPaintBox32* pbWasDev = nullptr;
    TPaintBox32* imASIO = nullptr;
    QGroupBox* gbWave = nullptr;
    QGroupBox* gbAsio = nullptr;
    QGroupBox* gbWas = nullptr;
    QWidget* pAsioDetails = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* lAsioReason = nullptr;
    QString wasDevString;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void LayoutForScale(double scale);
    // Lays the dialog out again when its screen's density changes.
    void FormAfterMonitorDpiChanged(double dpi);
    void ApplyFonts(double scale);
    bool FillWaveLists();
    void FillWasapiLists();
    void ShowWasDevice();
    void ShowNoWasapiInput();
    // The channels the driver describes; without any, one item that says
    // there is none, and the answer is why when the driver said so.
    QString FillAsioInputs(QComboBox* combo, platform::AsioDriver* driver, int32_t count, platform::AsioError failure);
    // The driver's reason for offering no input under its list; none hides it.
    void ShowAsioReason(const QString& reason);
    void FillAsioOutputs(platform::AsioDriver* driver, int32_t count);
    void SetupFlatButton(TPaintBox32*& box, int32_t textId, const std::function<void()>& click);
    void SetupSelector(TPaintBox32*& box, TSelBox& sel, const std::function<void()>& click);
    void RepaintSelectors();
    void OpenControlPanel();
    void Rescan();
    // The capture endpoint chosen in the list, by id and name; empty when
    // none is.
    struct ChosenEndpoint {
        QString id;
        QString name;
    };
    ChosenEndpoint ChosenCaptureEndpoint() const;
    void KeepChosenCaptureEndpoint(const ChosenEndpoint& chosen);
    // The one place that decides the dialog's width: the groups' standard
    // width at the scale, whatever the lists hold (a list cuts a text
    // wider than its box and shows it whole on hover), at most its screen's
    // work area, and kept inside that work area when it widens while
    // shown. Called as it shows and when the scale changes.
    void FitWidthToScreen();

    TSelBox sAsio96, sCM1, sShowAll;
    int32_t myMicMode = 1;
    bool showAd = false;
    double mySf = 1.0;
    int32_t inID = 0, outID = -1;
    QString inName, outName;
    bool validWave = false;
    TAsioDriverList treiberliste;
    TSelBox cbModeWave, cbModeAsio, cbModeWAS;
    int32_t myAudioMode = 0;
    TPaintBox32* pb96k = nullptr;
    TPaintBox32* pbCM1 = nullptr;
    TPaintBox32* pbShowAll = nullptr;
    QTimer* tAsioDetails = nullptr;
    // The group boxes' layouts and the fields in them and in the details
    // (a label with the controls it names), spaced at the scale.
    std::vector<QBoxLayout*> sectionLayouts_;
    std::vector<QBoxLayout*> fieldLayouts_;
};
