/*
 * Moves outputs to a target value in timed steps. Request stores the target and queues the steps,
 * or waits until the board's present output value is known and ResumeWaiting is called.
 * ProcessDeviceActions, called repeatedly, sends at most one due step per output, and
 * ProcessRampResponse handles its result before the next may go. WaitMs tells the caller how long
 * it can sleep between passes. The table is shared under one lock, which is released before calls
 * to the board and to completion callbacks.
 */
#include "boards/IOBoard/RampMap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace HwLink {

namespace {

// The cast wraps after about 49.7 days. Callers only subtract two readings as unsigned numbers,
// which stays right across one wrap.
uint32_t SteadyMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Whether a step value still lies short of the target in the direction of travel.
bool ShortOf(float value, float target, bool up)
{
    return up ? target > value : target < value;
}

// The board thread looks again after this long when nothing is due.
constexpr unsigned kIdleWaitMs = 10000;

} // namespace

IRampOutputs::~IRampOutputs() = default;

// The table gets its size here and no method resizes it, so range checks may read the size before
// locking.
RampMap::RampMap(IRampOutputs* board, unsigned outputs) : _board(board), _outputs(outputs)
{
}

void RampMap::SetClock(Clock clock)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    _clock = std::move(clock);
}

uint32_t RampMap::Now() const
{
    // ProcessDeviceActions and WaitMs call this with the table locked, so a clock that is set runs
    // under that lock.
    return _clock ? _clock() : SteadyMs();
}

bool RampMap::SetRampRate(unsigned output, float rate)
{
    // Zero and infinity are accepted; QueueSteps then goes to the target in one step. A new rate
    // counts from the next time steps are queued, not for those already waiting.
    if (output >= _outputs.size() || std::isnan(rate) || rate < 0.0f)
        return false;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        _outputs[output].rate = rate;
    }
    _enabled.store(true);
    return true;
}

float RampMap::GetRampRate(unsigned output) const
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return output < _outputs.size() ? _outputs[output].rate : 0.0f;
}

float RampMap::GetRampTarget(unsigned output) const
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return output < _outputs.size() ? _outputs[output].target : 0.0f;
}

bool RampMap::GetRamping(unsigned output) const
{
    return State(output) != RampIdle;
}

RampState RampMap::State(unsigned output) const
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return output < _outputs.size() ? _outputs[output].state : RampIdle;
}

int16_t RampMap::LastError(unsigned output) const
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    return output < _outputs.size() ? _outputs[output].error : 0;
}

void RampMap::KillRamp()
{
    // Only the state changes. A response still on its way finds the output idle and is ignored, so
    // the callback is not called.
    std::lock_guard<std::recursive_mutex> guard(_lock);
    for (Output& output : _outputs)
        output.state = RampIdle;
}

void RampMap::SetIdle(unsigned output)
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    if (output < _outputs.size())
        _outputs[output].state = RampIdle;
}

bool RampMap::Request(unsigned output, float target, VRXMessagePriority priority,
                      VRXCompletionFunction callback)
{
    if (output >= _outputs.size())
        return false;
    {
        // A request for an output that is already ramping replaces its target, priority and
        // callback. They must be stored before CalculateRampMap, which reads the target.
        std::lock_guard<std::recursive_mutex> guard(_lock);
        Output& entry = _outputs[output];
        entry.priority = priority;
        entry.callback = callback;
        entry.target = target;
    }
    CalculateRampMap(output);
    _board->RampWorkWaiting();
    return true;
}

void RampMap::CalculateRampMap(unsigned output)
{
    if (output >= _outputs.size())
        return;
    // The board's output record is read before the table is locked: the
    // record's lock is taken by replies that may call into the ramp.
    float current = 0.0f;
    const bool known = _board->RampStartValue(output, &current);
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        Output& entry = _outputs[output];
        if (known) {
            QueueSteps(entry, current);
            entry.state = RampStepping;
            return;
        }
        // Set before the board is asked for its outputs, so that an answer arriving during that
        // call finds the output waiting.
        entry.state = RampWaitingForOutput;
    }
    _board->RequestRampOutputs();
}

// Steps of a tenth of the rate from current towards the target, each one
// still short of it, then the target itself. Their number follows from the
// distance, so no rounding of single-precision sums can make it endless.
void RampMap::QueueSteps(Output& output, float current)
{
    // Steps left from an earlier target are dropped.
    output.steps.clear();
    const float target = output.target;
    float step = output.rate / 10.0f;
    if (step > 0.0f && std::isfinite(step) && std::isfinite(current) && std::isfinite(target)
        && current != target) {
        const bool up = target > current;
        const double distance = std::fabs(double(target) - double(current));
        // At rate 10 from 0 to 2.5 the step is 1 and the count 3. The loop queues 1 and 2, stops
        // at 3 as it is past the target, and 2.5 is added at the end.
        double count = std::ceil(distance / double(step));
        // A longer ramp is split into MAX_STEPS equal parts, which bounds the queue but makes each
        // step larger than a tenth of the rate.
        if (count > MAX_STEPS) {
            count = MAX_STEPS;
            step = float(distance / MAX_STEPS);
        }
        const double signedStep = up ? double(step) : -double(step);
        float last = current;
        for (unsigned k = 1; k < unsigned(count) + 1; ++k) {
            // Computed from the start value each time, so rounding errors don't add up from step
            // to step.
            const float value = float(double(current) + signedStep * k);
            if (!ShortOf(value, target, up))
                break;
            // A step too small for single precision rounds to the value before it and is left out.
            if (value != last)
                output.steps.push_back(value);
            last = value;
        }
    }
    // Queued in every case, so the list is never empty here. It is the only entry when the rate is
    // 0, a number is not finite or the output is already at the target.
    output.steps.push_back(target);
}

void RampMap::ResumeWaiting()
{
    // Indices are gathered first because CalculateRampMap asks the board for its value, which must
    // happen with the table unlocked.
    std::vector<unsigned> waiting;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        for (unsigned i = 0; i < _outputs.size(); ++i)
            if (_outputs[i].state == RampWaitingForOutput)
                waiting.push_back(i);
    }
    for (unsigned output : waiting)
        CalculateRampMap(output);
    if (!waiting.empty())
        _board->RampWorkWaiting();
}

bool RampMap::Due(const Output& output, uint32_t now) const
{
    // The first step of an output is due at once; later ones need strictly more than the period.
    // The unsigned difference survives a clock wrap: 0x10 minus 0xFFFFFFF0 is 32.
    return !output.stepped || now - output.lastStepMs > STEP_PERIOD_MS;
}

void RampMap::ProcessDeviceActions()
{
    struct Step {
        unsigned output;
        float value;
        VRXMessagePriority priority;
    };
    std::vector<Step> due;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        const uint32_t now = Now();
        for (unsigned i = 0; i < _outputs.size(); ++i) {
            Output& output = _outputs[i];
            // A failure stays visible through State() until this pass; the error code is kept
            // after it.
            if (output.state == RampFailed) {
                output.state = RampIdle;
            } else if (output.state == RampStepping && Due(output, now)) {
                if (output.steps.empty()) {
                    output.state = RampIdle;
                    continue;
                }
                due.push_back(Step{i, output.steps.front(), output.priority});
                output.steps.pop_front();
                // Marked pending before the step is sent, so a response that comes back during the
                // send is accepted, and no second step goes out until then.
                output.state = RampStepPending;
                output.lastStepMs = now;
                output.stepped = true;
            }
        }
    }
    // Sent outside the lock: a refused step completes at once and comes
    // back through ProcessRampResponse.
    for (const Step& step : due)
        _board->SendRampStep(step.output, step.value, step.priority);
}

void RampMap::ProcessRampResponse(const VRX_Return& result, unsigned output)
{
    VRXCompletionFunction callback = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(_lock);
        if (output >= _outputs.size())
            return;
        Output& entry = _outputs[output];
        // A stopped ramp, or one whose end was already reported, hears no more.
        if (entry.state == RampIdle || entry.state == RampFailed)
            return;
        if (result.error == VRX_SUCCESS) {
            // Success with steps left only re-arms the output; the callback waits for the last
            // step.
            if (!entry.steps.empty()) {
                entry.state = RampStepping;
            } else {
                entry.state = RampIdle;
                callback = entry.callback;
                // Cleared so that one request reports its end only once.
                entry.callback = nullptr;
            }
        } else {
            entry.state = RampFailed;
            entry.error = int16_t(result.error);
            callback = entry.callback;
            entry.callback = nullptr;
        }
    }
    // Called with the table unlocked, so a slow callback doesn't hold up other threads.
    if (callback)
        callback(result);
    _board->RampWorkWaiting();
}

unsigned RampMap::WaitMs() const
{
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const uint32_t now = Now();
    unsigned wait = kIdleWaitMs;
    for (const Output& output : _outputs) {
        // Asks for an early pass, which returns the failed output to idle.
        if (output.state == RampFailed)
            return 1;
        // Pending and waiting outputs set no deadline: RampWorkWaiting is called once their answer
        // has been handled.
        if (output.state != RampStepping)
            continue;
        if (Due(output, now))
            return 1;
        const uint32_t elapsed = now - output.lastStepMs;
        // Not due means elapsed is at most the period, so the subtraction can't go below 0. The
        // extra 1 is needed because Due wants more than the period: with elapsed equal to it, the
        // wait is 1.
        wait = std::min(wait, unsigned(STEP_PERIOD_MS - elapsed) + 1);
    }
    return wait;
}

} // namespace HwLink
