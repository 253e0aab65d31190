#include "client/VRXRPCClient.h"

#include <arpa/inet.h>

namespace HwLink {
namespace VRX_RPC {

namespace {
const uint32_t kPortmapProgram = 100000;
const uint32_t kPortmapVersion = 2;
const uint16_t kPortmapPort = 111;
// A GETPORT exchange is a few dozen bytes each way.
const int32_t kPortmapBufferSize = 400;
} // namespace

PortmapClient::PortmapClient(uint32_t serverAddress)
    : TCPClient(serverAddress, kPortmapProgram, kPortmapVersion)
{
    _sendBufferSize = kPortmapBufferSize;
    _recvBufferSize = kPortmapBufferSize;
}

PortmapClient::~PortmapClient()
{
    Shutdown();
}

bool PortmapClient::Configure()
{
    if (_state == CLIENT_IDLE)
        _serverPort = htons(kPortmapPort);
    return ConfigureWith(ConnectProfile{"Portmap Client", false, false});
}

} // namespace VRX_RPC
} // namespace HwLink
