#include "shell/StatusText.h"

#include <QCoreApplication>

#include <algorithm>

namespace Tracebench {

namespace {

QString Tr(const char* text)
{
    return QCoreApplication::translate("Tracebench", text);
}

// At most `shown` of the names, the others counted; never "and 1 more",
// which is no shorter than the name it stands for. None shown: only the
// count.
QString Names(const QStringList& names, int shown)
{
    if (shown == 0 && names.size() > 1)
        return Tr("%1 devices").arg(names.size());
    if (shown + 1 >= names.size())
        return names.join(QStringLiteral(", "));
    return Tr("%1 and %2 more").arg(names.mid(0, shown).join(QStringLiteral(", "))).arg(names.size() - shown);
}

// A reason goes on the sentence: "Cannot serve" reads "cannot serve", while
// "RPC" and names stay as they are.
QString Continuing(const QString& reason)
{
    if (reason.size() >= 2 && reason[0].isUpper() && reason[1].isLower())
        return reason[0].toLower() + reason.mid(1);
    return reason;
}

QString Elided(const QString& text, int room, const TextWidth& width)
{
    if (width(text) <= room)
        return text;
    const QString ellipsis(QChar(0x2026));
    int keep = text.size();
    while (keep > 0 && width(text.left(keep) + ellipsis) > room)
        --keep;
    return text.left(keep) + ellipsis;
}

// The text with as many names per list as fit, down to one, then with the
// lists only counted; cut at its end when even that is too wide.
template <typename Build>
StatusText Fitted(int most, int room, const TextWidth& width, Build build)
{
    StatusText text;
    text.whole = build(most);
    for (int shown = most; shown >= 0; --shown) {
        const QString candidate = build(shown);
        if (width(candidate) <= room) {
            text.shown = candidate;
            return text;
        }
    }
    text.shown = Elided(build(0), room, width);
    return text;
}

} // namespace

StatusText FailureStatusText(const QString& lead, const QList<DeviceFailure>& failures, int room,
                             const TextWidth& width)
{
    struct Group {
        QString reason;
        QStringList devices;
    };
    QList<Group> groups;
    int most = 0;
    for (const DeviceFailure& failure : failures) {
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const Group& group) { return group.reason == failure.reason; });
        if (same == groups.end())
            same = groups.insert(groups.end(), Group{failure.reason, {}});
        same->devices << failure.device;
        most = std::max(most, int(same->devices.size()));
    }
    return Fitted(most, room, width, [&](int shown) {
        QStringList parts;
        for (const Group& group : groups) {
            const QString names = Names(group.devices, shown);
            parts << (group.reason.isEmpty() ? Tr("for %1").arg(names)
                                             : Tr("for %1: %2").arg(names, Continuing(group.reason)));
        }
        return parts.isEmpty() ? lead : lead + QLatin1Char(' ') + parts.join(QStringLiteral("; "));
    });
}

StatusText ListStatusText(const QString& lead, const QStringList& names, int room, const TextWidth& width)
{
    return Fitted(int(names.size()), room, width, [&](int shown) {
        return names.isEmpty() ? lead : lead + QStringLiteral(": ") + Names(names, shown);
    });
}

} // namespace Tracebench
