// The page of a device whose page class is not part of this build: it says
// so and shows the device's name, type, address and running state, and the
// status words and events the device delivers, as plain text.
#pragma once

#include "shell/DevicePage.h"

#include <QFuture>
#include <QTimer>

#include <memory>

class QLabel;
class QPlainTextEdit;

namespace Tracebench {

class PlaceholderPage : public DevicePage {
    Q_OBJECT
public:
    static constexpr int kEventPeriodMs = 1000;

    explicit PlaceholderPage(HwLink::VRXHardware* device, QWidget* parent = nullptr);
    ~PlaceholderPage() override;

    // The words of one status block as the page shows them.
    static QString StatusText(uint32_t status, int32_t state, uint32_t word2, int32_t word3, const QString& text);

protected:
    bool StartWorker() override;
    bool StopWorker() override;

private:
    class Sink;
    void RefreshState();
    void AskForEvents();
    void ShowStatus(const QString& text);
    void ShowEvent(const QString& text);

    std::unique_ptr<Sink> _sink;
    bool _started = false;
    bool _subscriber = false;
    // Asked, and taken, in the device's current run.
    bool _eventsAsked = false;
    bool _eventsSubscribed = false;
    // The request in progress, off the GUI thread.
    QFuture<bool> _request;
    QTimer _stateTimer;
    QLabel* _state;
    QLabel* _status;
    QLabel* _subscription = nullptr;
    QPlainTextEdit* _events;
};

} // namespace Tracebench
