// SIGTERM and SIGINT as requests to close, delivered on the GUI thread. A
// second signal of the same kind ends the process as it would without us.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace Tracebench {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void Deliver();

    QSocketNotifier* _notifier = nullptr;
};

} // namespace Tracebench
