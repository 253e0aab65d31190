// Base of the model clients (<M>_Client): the implementation object of a
// real device of a model, one call of the model program per synchronous
// operation. The client reaches its model object only through
// INXModelClientOwner: the model connection, the model client lock around
// every call, the device's id hash and its connected flag. The calls
// themselves go through ModelCall (client/NXModelClientCall.h).
#pragma once

#include <cstdint>
#include <mutex>

#include "client/AbstractNXModel.h"

namespace HwLink {

class VRXLoopInMessage;
namespace VRX_RPC {
class TCPClient;
}

class INXModelClientOwner {
public:
    virtual ~INXModelClientOwner() = default;
    // The model program's connection; null while closed. Used only under
    // ModelClientLock.
    virtual VRX_RPC::TCPClient* ModelConnection() = 0;
    virtual std::recursive_mutex& ModelClientLock() = 0;
    // First word of every request.
    virtual uint32_t ModelIDHash() const = 0;
    // A call found no connection or failed on the wire: the device's
    // connected flag is cleared, so that its messaging thread reconnects.
    virtual void ModelConnectionLost() = 0;
    // Completes the in-message's callback with its own code and data.
    virtual void CompleteModelInMessage(VRXLoopInMessage* message) = 0;
};

template <class Interface>
class NXModelClient : public Interface {
public:
    explicit NXModelClient(INXModelClientOwner* model) : _model(model) {}

    // The connection belongs to the model object.
    bool StartUp() override { return true; }
    bool Shutdown() override { return true; }
    void ProcessAsynchronousMessage(VRXLoopInMessage* message) override { _model->CompleteModelInMessage(message); }
    void ProcessDeviceSpecificMessage(VRXLoopInMessage* message) override
    {
        _model->CompleteModelInMessage(message);
    }

protected:
    INXModelClientOwner* model() const { return _model; }

private:
    INXModelClientOwner* _model;
};

} // namespace HwLink
