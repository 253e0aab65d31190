// IPv4 addresses between the network byte order the objects hold them in
// and the dotted text the user sees and types.
#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>

namespace Tracebench {

QString DottedText(uint32_t networkOrder);
// Four decimal parts from 0 to 255, each may carry blanks around it (as an
// input mask leaves them); false for anything else.
bool ParseDotted(const QString& text, uint32_t* networkOrder);
uint32_t NetworkOrderOf(const QHostAddress& address);
QHostAddress HostAddressOf(uint32_t networkOrder);

} // namespace Tracebench
