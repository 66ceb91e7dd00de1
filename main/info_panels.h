#pragma once
// The smaller drawn panels of the main window's right side: the event-message
// list of the measurement, the lower info area (event, location, the limits
// and maxima of the monitored quantities), the table of closed Leq blocks,
// the logo, and the line with the server's addresses and the clock. Each is
// a paint box with a back buffer; its hover state lives in the box's Tag.
// GUI thread only.
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "main/run_phase.h"
#include "platform/date_time.h"
#include "reports/viewer_value_list.h"

class QMenu;
class QSvgRenderer;
class QRectF;
class TBitmap32;
class TPaintBox32;
struct TProgramSettings;
struct TVTPreset;

using IconPainterFn = std::function<void(TBitmap32&, int32_t index, const QRectF& square)>;

// "HH:MM:SS" with two-digit fields; the hours are not limited. Negative
// seconds count as 0.
QString FormatRunTime(int64_t seconds);
// The planned minutes less the elapsed seconds, never below 0; "---" when
// no duration is planned.
QString CountDownText(int32_t plannedMinutes, int64_t elapsedSeconds);

// One local address of the computer and whether the web server binds to it.
struct LocalAddress {
    QString ip;
    bool inUse = false;
};
// The address line's text. addresses is absent while the program keeps no
// address list; the web server is in use when one address is. Chosen
// adapters that are not here are named after the addresses in use.
QString AddressText(const std::optional<std::vector<LocalAddress>>& addresses, bool https, int32_t port,
                    bool running, const QStringList& missingAdapters = {});

// The address text and the clock of the line. The address text ends where
// the clock's rectangle begins, so it never runs under the clock.
struct IpInfoRects {
    QRect address;
    QRect clock;
    int addressLimit = 0;  // the right end of the address text
};
IpInfoRects ComputeIpInfoRects(int width, int height, int spacing, int addressTextWidth);
// 2 on the clock, 1 on the addresses unless the options are closed, 0 elsewhere.
int32_t IpInfoHitTest(const IpInfoRects& rects, int x, int y, bool optionsClosed);

// The order of the preset entries (0 Leq, 1 short-term Leq, 2 peak) in the
// lower info area, decided by which of them are monitored.
std::array<int32_t, 3> BlockOrder(const TVTPreset& preset);

// Rows of the event list and of the block table that fit; an offset beyond
// the list shows none.
int32_t FirstShownIndex(int32_t count, int32_t offset);

// The up and down squares of a list in the right column, iconSize wide, of a
// box: the up square at the top below the gap, the down square at the
// bottom. A list too low for both gives each half of the column, so that at
// every size the window takes neither covers the other and a press anywhere
// in the column reaches one of them.
struct ListArrows {
    QRect up;
    QRect down;
};
ListArrows ListArrowSquares(int width, int height, int iconSize, int gap);

class TInfoPanels {
public:
    struct Maxima {
        double leq = 0.0;
        platform::TDateTime leqTime = 0.0;
        double leqK = 0.0;
        platform::TDateTime leqKTime = 0.0;
        double peak = 0.0;
        platform::TDateTime peakTime = 0.0;
    };
    struct Hooks {
        std::function<bool()> running;
        // Whether the run's phase lets the user take that kind of action now.
        std::function<bool(RunAction)> allows;
        IconPainterFn drawIcon;
        std::function<Maxima()> maxima;
        std::function<QStringList()> memoLines;
        // The local addresses; unset while the program keeps no list.
        std::function<std::vector<LocalAddress>()> localAddresses;
        std::function<QStringList()> missingAdapters;  // chosen for the web display, not here
        // The port the running web server answers on, 0 while it is stopped;
        // unset, the stored port is named.
        std::function<int32_t()> webListeningPort;
        // Follow-ups of clicks. An unset one makes its click do nothing.
        std::function<void()> showMessageList;
        std::function<void()> editMessungData;
        std::function<void()> selectRegulation;
        std::function<void()> showProtocol;
        std::function<void()> showAbout;
        std::function<void(QPoint topLeft)> showOptions;
        std::function<void()> syncWebTime;
        // A choice kept as a setting (the time display, the time server's use) was made.
        std::function<void()> settingChosen;
    };
    struct Boxes {
        TPaintBox32* messages = nullptr;
        TPaintBox32* runten = nullptr;
        TPaintBox32* blocks = nullptr;
        TPaintBox32* logo = nullptr;
        TPaintBox32* ipInfo = nullptr;
    };

    TInfoPanels(Boxes boxes, TProgramSettings& settings, Hooks hooks);
    ~TInfoPanels();
    TInfoPanels(const TInfoPanels&) = delete;
    TInfoPanels& operator=(const TInfoPanels&) = delete;

    void RepaintAll();
    // What the clock tick changes: the clock line, and while running the
    // maxima of the lower info area and the block table.
    void RepaintOnTick();
    // The line's texts as they are shown now.
    QString ClockText() const;
    QString RunTimeText() const;
    QString CountDownNow() const;
    QString CurrentAddressText() const;
    IpInfoRects IpRects() const;

    int32_t infoTopId = 0;
    int32_t infoMoreToShow = 0;
    int32_t blockTableOffset = 0;
    // A new message, a closed block and a new run bring the newest entries
    // into view: scrolled away, they would wait unseen above the list.
    void ShowNewestMessages();
    void ShowNewestBlocks();
    void ShowNewestEntries();
    // The maxima the lower info area shows now.
    Maxima ShownMaxima() const { return hooks_.maxima ? hooks_.maxima() : Maxima{}; }
    QRect infoUpRect, infoDownRect;
    QMenu* TimeModeMenu();

    // The mouse, as the boxes report it (public for tests).
    void MessagesMouseDown(int x, int y);
    void MessagesMouseMove(int x, int y);
    void RuntenMouseDown(int x, int y);
    void BlocksMouseDown(int x, int y);
    // The wheel moves either list as its squares do, a step a notch.
    void MessagesWheel(int delta);
    void BlocksWheel(int delta);
    void IpInfoMouseDown(Qt::MouseButton button, int x, int y);

private:
    void SettingChosen();
    void Wire();
    void PaintMessages(TBitmap32& b, intptr_t hover);
    void PaintRunten(TBitmap32& b, intptr_t hover);
    void PaintBlocks(TBitmap32& b, intptr_t hover);
    void PaintLogo(TBitmap32& b);
    void PaintIpInfo(TBitmap32& b, intptr_t hover);
    void PaintEntryBlock(TBitmap32& b, int32_t entry, int top, int labelRowHeight, int d, int x1, int x2);
    QRect IconColumn(const TPaintBox32* box) const;
    int32_t MessagesHit(int x, int y) const;
    int32_t BlocksHit(int x, int y) const;
    // infoMoreToShow for the list's box as it is now.
    int32_t MessagesMoreToShow(TBitmap32& b) const;
    // Whether the block table holds more rows below those shown.
    bool MoreBlocksBelow(TBitmap32& b) const;
    // The block table's header row as it is drawn: per quantity its label,
    // columns and weight, one font for all, and its height.
    struct BlockHeader {
        std::array<bool, 3> shown{};
        std::array<bool, 3> monitored{};
        std::array<QString, 3> labels;
        std::array<int, 3> left{};
        std::array<int, 3> width{};
        int32_t fontHeight = 0;
        int height = 0;
    };
    BlockHeader LayOutBlockHeader(TBitmap32& b) const;
    void ScrollMessages(int32_t by);
    void ScrollBlocks(int32_t by);
    bool Running() const { return hooks_.running && hooks_.running(); }
    // Without a phase to ask, what is not measuring allows everything.
    bool Allows(RunAction action) const { return hooks_.allows ? hooks_.allows(action) : !Running(); }
    // What a click on the lower information box does now, or nothing.
    std::function<void()> RuntenClick(bool upper) const;
    bool BlocksShown() const;
    void SetTimeMode(int32_t mode);

    Boxes boxes_;
    TProgramSettings& settings_;
    Hooks hooks_;
    QMenu* timeMenu_ = nullptr;
    TWheelSteps messagesWheel_;
    TWheelSteps blocksWheel_;
    std::unique_ptr<QSvgRenderer> logo_;
    int32_t logoScheme_ = -1;  // the colour scheme logo_ was drawn for
};

// The highest value of a quantity and when it came, for its row below the
// logo; nothing while there is none to show.
struct ShownMaximum {
    double value = 0.0;
    platform::TDateTime when = 0.0;
};
std::optional<ShownMaximum> EntryMaximum(int32_t entry, const TInfoPanels::Maxima& max);
