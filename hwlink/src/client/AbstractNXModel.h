// What every NX model interface adds after its model's synchronous
// operations (Abstract<M>Sync): the operations of an implementation object
// of the model. Abstract<M> is AbstractNXModel<Abstract<M>Sync>; a model
// whose interface has more (saved-configuration operations) adds them in
// its own Abstract<M>.
#pragma once

namespace HwLink {

class VRXLoopInMessage;

// The model-independent face of an implementation object, through which
// the model scheme starts, stops and feeds it.
class NXModelImplementation {
public:
    virtual ~NXModelImplementation() = default;
    virtual bool StartUp() = 0;
    virtual bool Shutdown() = 0;
    virtual void ProcessAsynchronousMessage(VRXLoopInMessage* message) = 0;
    virtual void ProcessDeviceSpecificMessage(VRXLoopInMessage* message) = 0;
};

template <class Sync>
class AbstractNXModel : public Sync, public NXModelImplementation {
public:
    ~AbstractNXModel() override = default;
};

} // namespace HwLink
