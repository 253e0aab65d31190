// Status-bar texts that name many devices. Devices with the same failure
// are named once together; a text too wide for the bar names as many as fit
// and counts the others, and the whole text goes where nothing is cut (the
// bar's tool tip, the error output).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Tracebench {

struct DeviceFailure {
    QString device;
    QString reason;
};

struct StatusText {
    QString shown; // fits the bar
    QString whole; // names every device
};

// How wide a text is, in the units of the room given with it.
using TextWidth = std::function<int(const QString&)>;

// "<lead> for a, b: reason; for c: other reason", the reasons in the order
// of the first device that gave each.
StatusText FailureStatusText(const QString& lead, const QList<DeviceFailure>& failures, int room,
                             const TextWidth& width);
// "<lead>: a, b, c".
StatusText ListStatusText(const QString& lead, const QStringList& names, int room, const TextWidth& width);

} // namespace Tracebench
