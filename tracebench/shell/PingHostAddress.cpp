/*
 * Sends one echo to an IPv4 address and sorts the outcome into answered, silent or not possible;
 * other address families are reported as CannotPing without sending.
 */
#include "shell/PingHostAddress.h"

#include "net/VRXSocket.h"

namespace Tracebench {

bool PingHostAddress(const QHostAddress& address, PingResult* result)
{
    PingResult outcome = PingResult::CannotPing;
    bool answered = false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        HwLink::Platform::EchoOutcome echo = HwLink::Platform::EchoOutcome::SendFailed;
        // Preset to SendFailed, so only an explicit NoReply counts as a silent host.
        answered = HwLink::VRXSocket::PingHost(address.toString().toLatin1().constData(), &echo);
        if (answered)
            outcome = PingResult::Answered;
        else if (echo == HwLink::Platform::EchoOutcome::NoReply)
            outcome = PingResult::NoAnswer;
    }
    if (result)
        *result = outcome;
    return answered;
}

} // namespace Tracebench
