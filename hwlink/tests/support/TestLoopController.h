// A controller model of the tests' own (its send thread blocks on the
// out-queue between commands), registered for the R22 types while a test
// or benchmark runs.
#pragma once

#include "loops/VRXLoopController.h"
#include "platform/XMLNode.h"

#include <atomic>
#include <string>
#include <thread>

namespace LoopsTest {

using namespace HwLink;

class TestLoopController : public VRXLoopController {
public:
    TestLoopController(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
        : VRXLoopController(name, type, stream, 10)
    {
    }
    // Shut down here and not in the base destructor: MessagingLoop and the paused flag it reads
    // belong to this class and are gone by the time the base destructor runs.
    ~TestLoopController() override { Shutdown(); }

    void MessagingLoop() override
    {
        MarkSendThreadAlive();
        while (threadsRunning()) {
            // The flag is polled with a short sleep, so clearing it needs no wake-up call, and a
            // stop of the threads is still noticed while paused.
            if (paused.load()) {
                std::this_thread::sleep_for(sleepMillisecond);
                continue;
            }
            // After any progress the loop starts over, which checks for a stop and for paused
            // again. The blocking wait is reached only after a pass that processed nothing and
            // left nothing queued.
            if (ProcessQueuedMessages())
                continue;
            // Held back for a busy destination: look again shortly.
            if (OutMessageAvailable())
                std::this_thread::sleep_for(sleepMillisecond);
            else
                WaitForOutMessage();
        }
    }
    void ProcessLoopControllerSpecificMessages(VRXLoopInMessage* message) override
    {
        ProcessVoidReturnMessage(message);
    }
    bool ProcessLoopControllerSpecificOutMessages(VRXLoopOutMessage*) override { return false; }

    void SetAsynchronousPort(unsigned short port) override { asyncPort = port; }
    unsigned short GetAsynchronousPort() override { return asyncPort; }
    void SetAsynchronousUpdateRate(unsigned rate) override { asyncRate = rate; }
    unsigned GetAsynchronousUpdateRate() override { return asyncRate; }
    void SetAsynchronousTimeout(int milliseconds) override { asyncTimeout = milliseconds; }
    void SetAsynchronousBufferSize(int bytes) override { asyncBuffer = bytes; }
    VRX_Error ProcessAsynchronousMessage(unsigned char*, unsigned int) override { return VRX_SUCCESS; }
    void SetAsynchronousPassthrough(ISupportAsyncMessage*) override {}
    ISupportAsyncMessage* GetAsynchronousPassthrough() override { return nullptr; }

    // The model's part of the element: its type and port.
    void toXML(XMLNode* node, int depth) const override
    {
        // The base writes first, so the type and port set below have the last word on the node.
        VRXLoopController::toXML(node, depth);
        node->updateAttribute("type", deviceTypeString());
        node->updateAttribute("port", std::to_string(GetPort()).c_str());
    }

    static VRXLoopController* Create(const char* name, VRXDeviceTypes type, VRXDataStream* stream)
    {
        // The caller owns the new controller.
        return new TestLoopController(name, type, stream);
    }

    // While set, the send thread leaves the queue alone.
    std::atomic<bool> paused{false};
    unsigned short asyncPort = 0;
    unsigned asyncRate = 0;
    // Starts at -1 so that a test can tell a setter that was not called from one that passed 0.
    int asyncTimeout = -1;
    int asyncBuffer = -1;
};

// Saves the creators it replaces and puts them back at the end of its scope. Nested scopes have to
// end in reverse order, or an outer creator is restored too early.
class ScopedControllerModels {
public:
    ScopedControllerModels()
    {
        // The subtraction turns the type into an index of _previous, so the three types must have
        // the values 241 to 243: 241 uses slot 0 and 243 uses slot 2.
        for (VRXDeviceTypes type : {R22_LOOP_CONTROLLER, R22_H7K7_LOOP_CONTROLLER, R22_Y37_LOOP_CONTROLLER})
            VRXLoopController::RegisterModel(type, &TestLoopController::Create, &_previous[type - 241]);
    }
    ~ScopedControllerModels()
    {
        for (VRXDeviceTypes type : {R22_LOOP_CONTROLLER, R22_H7K7_LOOP_CONTROLLER, R22_Y37_LOOP_CONTROLLER})
            VRXLoopController::RegisterModel(type, _previous[type - 241]);
    }

private:
    VRXLoopController::ModelCreator _previous[3] = {};
};

} // namespace LoopsTest
