// Interface of hardware that receives asynchronous datagrams (status and
// fast-update traffic outside the command/reply exchange).
#pragma once

#include "core/VRXTypes.h"

namespace HwLink {

class ISupportAsyncMessage {
public:
    virtual void SetAsynchronousPort(unsigned short port) = 0;
    virtual unsigned short GetAsynchronousPort() = 0;
    // 0 switches asynchronous messages off.
    virtual void SetAsynchronousUpdateRate(unsigned rate) = 0;
    virtual unsigned GetAsynchronousUpdateRate() = 0;
    // Receive time-out of the asynchronous socket in milliseconds.
    virtual void SetAsynchronousTimeout(int milliseconds) = 0;
    virtual void SetAsynchronousBufferSize(int bytes) = 0;
    // Handles one datagram.
    virtual VRX_Error ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length) = 0;
    // A second receiver that gets every datagram first; not owned.
    virtual void SetAsynchronousPassthrough(ISupportAsyncMessage* receiver) = 0;
    virtual ISupportAsyncMessage* GetAsynchronousPassthrough() = 0;
    virtual ~ISupportAsyncMessage() = default;
};

} // namespace HwLink
