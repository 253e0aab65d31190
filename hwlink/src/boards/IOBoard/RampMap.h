// The software ramp of a board's analog outputs: a change of an output is
// split into steps of a tenth of its rate, and the board thread sends one
// step per output at most every step period. The table belongs to the
// board object, not to the board's firmware.
#pragma once

#include "core/VRXTypes.h"
#include "hardware/VRXCallback.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace HwLink {

enum RampState : int32_t {
    RampWaitingForOutput = 0, // asked for the output record, which has not come yet
    RampIdle = 2,
    RampStepping = 3,         // steps queued, the next one due after the step period
    RampStepPending = 4,      // one step sent, its reply outstanding
    RampFailed = 5            // a step failed
};

// What the ramp needs of its board.
class IRampOutputs {
public:
    virtual ~IRampOutputs();
    // The output's present value from the cached output record; false while
    // no output record has arrived.
    virtual bool RampStartValue(unsigned output, float* value) = 0;
    // Asks the board for its output record (no completion).
    virtual void RequestRampOutputs() = 0;
    // Sends one step whose result comes back to ProcessRampResponse.
    virtual void SendRampStep(unsigned output, float value, VRXMessagePriority priority) = 0;
    // A step may now be due: the board thread should look.
    virtual void RampWorkWaiting() = 0;
};

class RampMap {
public:
    // Milliseconds of a monotonic clock; tests give their own.
    typedef std::function<uint32_t()> Clock;
    static constexpr uint32_t STEP_PERIOD_MS = 100;
    // At most this many steps per change (an hour of steps): a rate too
    // small for the distance gets larger steps instead of endless ones.
    static constexpr unsigned MAX_STEPS = 36000;

    RampMap(IRampOutputs* board, unsigned outputs);
    RampMap(const RampMap&) = delete;
    RampMap& operator=(const RampMap&) = delete;

    unsigned outputs() const { return unsigned(_outputs.size()); }
    void SetClock(Clock clock);

    // Stores the rate (output units per second) and switches ramping on;
    // false, and nothing changes, for a negative or NaN rate or an output
    // beyond the table.
    bool SetRampRate(unsigned output, float rate);
    // Rate, target and whether the output ramps (any state but idle); 0 and
    // false beyond the table.
    float GetRampRate(unsigned output) const;
    float GetRampTarget(unsigned output) const;
    bool GetRamping(unsigned output) const;
    RampState State(unsigned output) const;
    // The code of the output's last failed step.
    int16_t LastError(unsigned output) const;
    bool enabled() const { return _enabled.load(); }

    // Every output idle; queued steps are never sent.
    void KillRamp();
    void SetIdle(unsigned output);

    // Moves the output to the target: stores the request and calculates its
    // steps. The completion function hears the end of the ramp once: the
    // result of the last step, or of the first that failed. False for an
    // output beyond the table.
    bool Request(unsigned output, float target, VRXMessagePriority priority,
                 VRXCompletionFunction callback);
    // The steps from the output's present value to its target; without an
    // output record yet, the record is asked for and the output waits.
    void CalculateRampMap(unsigned output);
    // An output record arrived: waiting outputs start their ramps.
    void ResumeWaiting();
    // One pass of the board thread: sends the steps that are due.
    void ProcessDeviceActions();
    // The result of a step sent for the output.
    void ProcessRampResponse(const VRX_Return& result, unsigned output);
    // How long the board thread may sleep before a step is due.
    unsigned WaitMs() const;

private:
    struct Output {
        RampState state = RampIdle;
        int16_t error = 0;
        uint32_t lastStepMs = 0;
        bool stepped = false;
        float target = 0.0f;
        float rate = 0.0f;
        std::deque<float> steps;
        VRXCompletionFunction callback = nullptr;
        VRXMessagePriority priority = VRX_PRIORITY_NORMAL;
    };

    uint32_t Now() const;
    bool Due(const Output& output, uint32_t now) const;
    static void QueueSteps(Output& output, float current);

    IRampOutputs* const _board;
    mutable std::recursive_mutex _lock;
    std::vector<Output> _outputs;
    std::atomic<bool> _enabled{false};
    Clock _clock;
};

// The callback object of one step message: hands the step's result to the
// board's ProcessRampResponse, then deletes itself.
template <class Board>
class RampCallback : public VRXCallback {
public:
    RampCallback(Board* board, uint8_t output) : _board(board), _output(output) {}
    void Callback(VRXLoopInMessage*, VRX_Return result) override
    {
        _board->ProcessRampResponse(result, _output);
        delete this;
    }

private:
    Board* const _board;
    const uint8_t _output;
};

} // namespace HwLink
