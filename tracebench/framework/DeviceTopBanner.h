// The strip across the top of every device page: the device's name, a
// communication activity bar with the measured status rate, the Connected,
// Busy, Measuring and Error lamps, and a second row with Auto Initiate,
// Initiate and Stop, into which a page may put a tab bar. The page bases
// feed it from the device's status block on each GUI refresh, between
// setUpdatesEnabled(false) and (true), so that it repaints once.
#pragma once

#include "core/VRXRecords.h"

#include <QWidget>

class QCheckBox;
class QTabBar;
class QwwLed;

namespace Ui {
class DeviceTopBanner;
}

namespace Tracebench {

class DeviceTopBanner : public QWidget {
    Q_OBJECT
public:
    // The activity bar counts 0 .. kCommsSteps - 1 and wraps.
    static constexpr int kCommsSteps = 50;

    explicit DeviceTopBanner(QWidget* parent = nullptr);
    ~DeviceTopBanner() override;

    void setDeviceName(const QString& name);
    // Connected = status bit 0, Busy = bit 1, Measuring = bit 16, Error =
    // a non-zero error code or bit 2.
    void setStatusLeds(const HwLink::DeviceStatus& status);

    // Auto Initiate: the page bases initiate after an accepted
    // configuration only while it is enabled and checked.
    QCheckBox* autoInitiateCheckBox() const;
    // The second row (Auto Initiate, Initiate, Stop, the tab bar).
    QWidget* initAbortBanner() const;
    bool isMeasuring() const;
    // The first call puts a tab bar at the front of the second row; each
    // call adds one tab. The bar's currentChanged reaches tabChanged.
    void addTab(const QString& text);
    // Null until addTab made it.
    QTabBar* tabBar() const { return _tabBar; }

    // The activity bar's text, e.g. "Comms  12.5 Hz".
    static QString CommsRateText(float rate);

signals:
    void InitiateClicked();
    void AbortClicked();
    void tabChanged(int index);

public slots:
    void setConnected(bool on);
    void setBusy(bool on);
    void setMeasuring(bool on);
    void setError(bool on);
    // Yellow while measuring waits (for a trigger), green otherwise.
    void setMeasuringPaused(bool paused);
    // One step of the activity bar.
    void commsProgress();
    void setCommsRate(float rate);

private:
    static void Switch(QwwLed* led, bool on);

    Ui::DeviceTopBanner* ui;
    QTabBar* _tabBar = nullptr;
};

} // namespace Tracebench
