/*
 * Drives the banner's form: button clicks leave as signals, and a status block comes in through
 * setStatusLeds, which spreads it over the four lamp setters. The class keeps no copy of the lamp
 * states, so isMeasuring reads the lamp itself. The tab bar exists only from the first addTab on.
 */
#include "framework/DeviceTopBanner.h"

#include "ui_DeviceTopBanner.h"

#include "platform/QwwLed.h"

#include <QTabBar>

namespace Tracebench {

namespace {

// Status word bits the lamps show.
constexpr uint32_t kConnectedBit = 1u << 0;
constexpr uint32_t kBusyBit = 1u << 1;
constexpr uint32_t kErrorBit = 1u << 2;
constexpr uint32_t kMeasuringBit = 1u << 16;

} // namespace

DeviceTopBanner::DeviceTopBanner(QWidget* parent)
    : QWidget(parent), ui(new Ui::DeviceTopBanner)
{
    ui->setupUi(this);
    connect(ui->InitiateButton, &QPushButton::clicked, this, &DeviceTopBanner::InitiateClicked);
    connect(ui->AbortButton, &QPushButton::clicked, this, &DeviceTopBanner::AbortClicked);
}

DeviceTopBanner::~DeviceTopBanner()
{
    // Frees only the struct of pointers; the widgets are children of this one and go with the
    // QWidget base.
    delete ui;
}

void DeviceTopBanner::setDeviceName(const QString& name)
{
    ui->DeviceNameLabel->setText(name);
}

void DeviceTopBanner::Switch(QwwLed* led, bool on)
{
    // A lamp repaints only when it changes.
    if (led->isChecked() != on)
        led->setChecked(on);
}

void DeviceTopBanner::setConnected(bool on)
{
    Switch(ui->ConnectedLED, on);
}

void DeviceTopBanner::setBusy(bool on)
{
    Switch(ui->BusyLED, on);
}

void DeviceTopBanner::setMeasuring(bool on)
{
    Switch(ui->MeasuringLED, on);
}

void DeviceTopBanner::setError(bool on)
{
    Switch(ui->ErrorLED, on);
}

// Changes the colour only; whether the lamp is lit stays with setMeasuring, so isMeasuring is the
// same while paused.
void DeviceTopBanner::setMeasuringPaused(bool paused)
{
    ui->MeasuringLED->setColor(paused ? QColor(255, 255, 0) : QColor(0, 255, 0));
}

void DeviceTopBanner::setStatusLeds(const HwLink::DeviceStatus& status)
{
    // The masked word converts to bool, so any non-zero result lights the lamp, bit 16 (0x10000)
    // as well as bit 0.
    setConnected(status.status & kConnectedBit);
    setBusy(status.status & kBusyBit);
    setMeasuring(status.status & kMeasuringBit);
    setError(status.word3 != 0 || (status.status & kErrorBit));
}

void DeviceTopBanner::commsProgress()
{
    // The modulo keeps the value within 0 to 49: after 49 comes 0.
    ui->CommsProgressBar->setValue((ui->CommsProgressBar->value() + 1) % kCommsSteps);
}

QString DeviceTopBanner::CommsRateText(float rate)
{
    static const QString format = tr("Comms %1 Hz");
    // Width 5 pads on the left so that the text keeps its length: 12.5 becomes " 12.5", hence two
    // spaces after "Comms".
    return format.arg(double(rate), 5, 'f', 1);
}

void DeviceTopBanner::setCommsRate(float rate)
{
    ui->CommsProgressBar->setFormat(CommsRateText(rate));
}

QCheckBox* DeviceTopBanner::autoInitiateCheckBox() const
{
    return ui->AutoInitiateCBox;
}

QWidget* DeviceTopBanner::initAbortBanner() const
{
    return ui->initAbortBanner;
}

bool DeviceTopBanner::isMeasuring() const
{
    return ui->MeasuringLED->isChecked();
}

void DeviceTopBanner::addTab(const QString& text)
{
    if (!_tabBar) {
        _tabBar = new QTabBar(ui->initAbortBanner);
        _tabBar->setObjectName(QStringLiteral("BannerTabBar"));
        _tabBar->setUsesScrollButtons(false);
        ui->horizontalLayout_2->insertWidget(0, _tabBar, 1, Qt::AlignBottom);
        // Connected before the first tab goes in, because QTabBar makes that tab current and emits
        // currentChanged(0), which thus reaches tabChanged.
        connect(_tabBar, &QTabBar::currentChanged, this, &DeviceTopBanner::tabChanged);
    }
    _tabBar->addTab(text);
}

} // namespace Tracebench
