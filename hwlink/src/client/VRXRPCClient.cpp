#include "client/VRXRPCClient.h"

#include <ace/Log_Msg.h>
#include <ace/OS_NS_stdio.h>
#include <ace/Time_Value.h>

#include <rpc/rpc.h>
#include <unistd.h>

#include "platform/RandomGenerator.h"

namespace HwLink {
namespace VRX_RPC {

Client::Client(uint32_t serverAddress, uint32_t program, uint32_t version)
    : _serverAddress(serverAddress), _program(program), _version(version)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&_serverAddress);
    ACE_OS::snprintf(_name, sizeof _name, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

Client::~Client()
{
    Shutdown();
}

bool Client::Configure()
{
    if (_state == CLIENT_IDLE)
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("%IRPC Client dummy implementation, cannot configure.\n")));
    else
        ACE_DEBUG((LM_ERROR, ACE_TEXT("%IRPC Client (%s) Configure: Expected state: %d current: %d\n"), _name,
                   int(CLIENT_IDLE), int(_state)));
    return false;
}

bool Client::Shutdown()
{
    if (_state == CLIENT_CHANGING || _state == CLIENT_CONFIGURED) {
        _state = CLIENT_CHANGING;
        if (_client != nullptr) {
            clnt_destroy(_client);
            _client = nullptr;
        }
        _localAddress = 0;
        _state = CLIENT_IDLE;
    }
    return false;
}

void Client::SetTimeout(const ACE_Time_Value& timeout)
{
    setTimeoutParts(timeout.sec(), timeout.usec());
}

void Client::SetConnectTimeout(const ACE_Time_Value& timeout)
{
    _connectTimeoutSec = timeout.sec();
    _connectTimeoutUsec = timeout.usec();
}

uint32_t Client::create_xid()
{
    _seedOwner = int32_t(::getpid());
    return Platform::RandomGenerator::Instance().Below(32768);
}

} // namespace VRX_RPC
} // namespace HwLink
