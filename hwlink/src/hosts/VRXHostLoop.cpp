#include "hosts/VRXHostLoop.h"

#include "hosts/VRXLegacyHost.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"

namespace HwLink {

VRXHostLoop::VRXHostLoop(const char* name, VRXDeviceTypes type)
    : VRXHardware(name, type, 0, nullptr, nullptr)
{
}

VRXHostLoop::~VRXHostLoop()
{
    _hosts.clear();
}

void VRXHostLoop::addHost(VRXLegacyHost* host)
{
    _hosts.push_back(host);
}

bool VRXHostLoop::StartUp()
{
    for (VRXLegacyHost* host : _hosts)
        host->StartUp();
    return true;
}

bool VRXHostLoop::Shutdown()
{
    for (VRXLegacyHost* host : _hosts)
        host->Shutdown();
    return true;
}

bool VRXHostLoop::ProcessOutMessage(VRXLoopOutMessage* message)
{
    if (!message)
        return true;
    // Every host is offered the command, each with a copy of its own frame
    // that names no caller: a host answers for its copy as any object does
    // for what it is handed (a refusing one frees it), and only this command
    // reaches the caller, once.
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    for (VRXLegacyHost* host : _hosts) {
        auto* copy = new VRXLoopOutMessage9Bit(nullptr, raw.length);
        copy->DecodeMessage(raw.data, raw.length);
        copy->SetMessageType(message->GetMessageType());
        copy->SetPriority(message->GetPriority());
        host->ProcessOutMessage(copy);
    }
    // Completed as a reply completes it (a callback object included); the
    // reply frees the command with itself.
    VRXLoopInMessage9Bit served(message, VRXLoopMessage::HEADERS_SIZE);
    served.ProcessCallback(VRX_Return(VRX_SUCCESS), 0);
    return true;
}

bool VRXHostLoop::ProcessInMessage(VRXLoopInMessage* message)
{
    if (!message)
        return true;
    // A reply goes back through the host that relayed its command.
    if (VRXLoopOutMessage* out = message->GetOutMessage()) {
        for (VRXLegacyHost* host : _hosts) {
            if (out->GetSource() == host)
                return host->ProcessInMessage(message), true;
        }
    }
    if (_hosts.empty()) {
        delete message;
        return true;
    }
    // Anything else reaches every host, each with a copy of its own: every
    // host frees what it is given.
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    for (size_t i = 1; i < _hosts.size(); ++i) {
        auto* copy = new VRXLoopInMessage9Bit(raw.length > VRXLoopMessage::maxSizeEthernetMessage
                                                  ? raw.length
                                                  : VRXLoopMessage::maxSizeEthernetMessage);
        copy->SetRawMessage(raw.data, raw.length);
        _hosts[i]->ProcessInMessage(copy);
    }
    _hosts.front()->ProcessInMessage(message);
    return true;
}

VRX_Error VRXHostLoop::dataByType(DeviceData*, unsigned*)
{
    return VRX_NOT_SUPPORTED;
}

VRX_Error VRXHostLoop::returnDataByType(DeviceData*)
{
    return VRX_NOT_SUPPORTED;
}

bool VRXHostLoop::dataTypeChanged(VRX_DataTypes)
{
    return false;
}

bool VRXHostLoop::operator==(const DeviceID&) const
{
    return false;
}

DeviceID VRXHostLoop::deviceID()
{
    return DeviceID{deviceType(), 0, 0};
}

VRXLoopOutMessage* VRXHostLoop::GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*,
                                                  const void*, uint32_t, VRXMessageType,
                                                  VRXMessagePriority)
{
    return nullptr;
}

void VRXHostLoop::SetAsynchronousPort(unsigned short port)
{
    _asyncPort = port;
    for (VRXLegacyHost* host : _hosts)
        host->SetAsynchronousPort(port);
}

void VRXHostLoop::SetAsynchronousUpdateRate(unsigned rate)
{
    _asyncRate = rate;
    for (VRXLegacyHost* host : _hosts)
        host->SetAsynchronousUpdateRate(rate);
}

VRX_Error VRXHostLoop::ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length)
{
    for (VRXLegacyHost* host : _hosts)
        host->ProcessAsynchronousMessage(datagram, length);
    return VRX_SUCCESS;
}

} // namespace HwLink
