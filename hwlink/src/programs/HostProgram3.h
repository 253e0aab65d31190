// Host program 20000002 version 3: the program the PC serves so that
// devices can post their updates (procedure 2). The dispatcher answers the
// device first and then hands the decoded message to the registered sink,
// the process's local host.
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

struct svc_req;
struct __rpc_svcxprt;

namespace HwLink {

enum HostProcedure : uint32_t {
    HOST_POST_UPDATE = 2
};

// Whatever takes a posted HostUpdateMessage. The message is lent for the
// duration of the call; sender is the poster's IPv4 address in network
// byte order.
class HostProgramSink {
public:
    virtual ~HostProgramSink();
    virtual bool PostUpdate(HostUpdateMessage& message, unsigned long sender, VRX_Return* result) = 0;
};

// Installs the local host's sink (null: none, posts are answered with code
// 17 and dropped); returns the one it replaces. The dispatcher may be using
// the old sink until the host service is stopped.
HostProgramSink* SetHostProgramSink(HostProgramSink* sink);

void host_service_program_3(svc_req* request, __rpc_svcxprt* transport);

} // namespace HwLink
