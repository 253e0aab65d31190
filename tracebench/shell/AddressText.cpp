/*
 * Converts IPv4 addresses between dotted text, QHostAddress and a 32-bit value whose bytes lie in
 * network order.
 */
#include "shell/AddressText.h"

#include "platform/NetAdapters.h"

#include <QStringList>
#include <QtEndian>

namespace Tracebench {

QString DottedText(uint32_t networkOrder)
{
    return QString::fromStdString(HwLink::Platform::DottedAddress(networkOrder));
}

bool ParseDotted(const QString& text, uint32_t* networkOrder)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString& part : parts) {
        const QString digits = part.trimmed();
        bool ok = false;
        const uint byte = digits.toUInt(&ok, 10);
        if (digits.isEmpty() || !ok || byte > 255)
            return false;
        value = (value << 8) | byte;
    }
    *networkOrder = qToBigEndian(value);
    return true;
}

uint32_t NetworkOrderOf(const QHostAddress& address)
{
    // An address with no IPv4 form gives 0.
    return qToBigEndian(address.toIPv4Address());
}

QHostAddress HostAddressOf(uint32_t networkOrder)
{
    return QHostAddress(qFromBigEndian(networkOrder));
}

} // namespace Tracebench
