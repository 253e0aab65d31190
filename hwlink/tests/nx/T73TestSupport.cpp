/*
 * Stands in for the model side of a T73 device, so that tests can see which operations the device
 * requests and choose how they are answered. Each operation of the recorder passes its name and
 * the raw bytes of its argument to one common function, which logs them and fills in the scripted
 * result. The fixture starts a device on such a recorder, and tests then drive the device and take
 * the log. One mutex guards both the log and the scripted answer.
 */
#include "T73TestSupport.h"

#include <atomic>

namespace T73Test {

// Copies the argument's bytes, so the log outlives the caller's record; null bytes leave the
// payload empty. The return value is true even when the scripted code is an error, so a scripted
// failure shows only in the result.
bool RecordingModel::Record(const char* operation, const void* bytes, size_t length, VRX_Return* result)
{
    std::lock_guard<std::mutex> guard(_lock);
    ModelCall call{operation, {}};
    if (bytes)
        call.bytes.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    _calls.push_back(call);
    result->error = _code;
    result->message = _text;
    return true;
}

bool RecordingModel::SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result)
{
    return Record("SetConfiguration", &configuration, sizeof configuration, result);
}

bool RecordingModel::SaveConfiguration(VRX_Return* result)
{
    return Record("SaveConfiguration", nullptr, 0, result);
}

bool RecordingModel::SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result)
{
    return Record("SetEncoderConfiguration", &configuration, sizeof configuration, result);
}

bool RecordingModel::SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result)
{
    return Record("SetTestPulseConfiguration", &configuration, sizeof configuration, result);
}

bool RecordingModel::ZeroEncoder(VRX_Return* result)
{
    return Record("ZeroEncoder", nullptr, 0, result);
}

bool RecordingModel::CalibrateDiscriminators(int32_t channel, VRX_Return* result)
{
    // The payload is the number as it lies in memory, sizeof(int32_t) bytes, not text.
    return Record("CalibrateDiscriminators", &channel, sizeof channel, result);
}

bool RecordingModel::CalibrateHV(int32_t channel, VRX_Return* result)
{
    return Record("CalibrateHV", &channel, sizeof channel, result);
}

bool RecordingModel::SetCalibration(const T73Calibrations& calibrations, VRX_Return* result)
{
    return Record("SetCalibration", &calibrations, sizeof calibrations, result);
}

bool RecordingModel::ClearCalibration(VRX_Return* result)
{
    return Record("ClearCalibration", nullptr, 0, result);
}

bool RecordingModel::ClearOverflow(int32_t channel, VRX_Return* result)
{
    return Record("ClearOverflow", &channel, sizeof channel, result);
}

void RecordingModel::Answer(VRX_Error code, const std::string& text)
{
    // The answer holds for every later operation until it is replaced; clearing the log leaves it
    // in place.
    std::lock_guard<std::mutex> guard(_lock);
    _code = code;
    _text = text;
}

std::vector<ModelCall> RecordingModel::Calls() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _calls;
}

void RecordingModel::Clear()
{
    std::lock_guard<std::mutex> guard(_lock);
    _calls.clear();
}

NXModelImplementation* RecordingT73::CreateModelClient()
{
    // The pointer is kept so that tests can reach the same recorder the device is given.
    _model = new RecordingModel();
    return _model;
}

namespace {

Platform::EchoOutcome neverAnswers(const char*)
{
    return Platform::EchoOutcome::NoReply;
}

} // namespace

void T73OnRecorder::SetUp()
{
    // The messaging thread then waits instead of connecting again.
    VRXDeviceNX::SetReachabilityProbe(&neverAnswers);
    t73.reset(new RecordingT73("127.0.0.1", "t73"));
    ASSERT_TRUE(t73->StartUp());
    ASSERT_NE(t73->model(), nullptr);
    ASSERT_EQ(t73->modelImplementation(), t73->model());
}

void T73OnRecorder::TearDown()
{
    // The device is destroyed while the probe is still installed, so it never runs without it.
    t73.reset();
    VRXDeviceNX::SetReachabilityProbe(nullptr);
}

std::vector<ModelCall> T73OnRecorder::TakeCalls()
{
    std::vector<ModelCall> calls = t73->model()->Calls();
    t73->model()->Clear();
    return calls;
}

T73VariableConfiguration ValidConfiguration()
{
    T73VariableConfiguration c{};
    // The seconds stay zero from the initializer, so this is 0.1 s.
    c.integrationTime.tv_nsec = 100000000;
    for (unsigned i = 0; i < T73_CHANNELS; ++i) {
        c.lowLimit[i] = 0.1f;
        c.highLimit[i] = 1.0f;
        // Each channel gets its own voltage, 100 for index 0 and 200 for index 1, so swapped
        // channels would show.
        c.highVoltage[i] = 100.0f * float(i + 1);
    }
    c.value1 = 50;
    c.sweepSettings.integrationTime.tv_nsec = 1000000;
    c.value2 = 0xA2;
    c.value3 = 0xA3;
    c.value4 = 0xA4;
    return c;
}

} // namespace T73Test
