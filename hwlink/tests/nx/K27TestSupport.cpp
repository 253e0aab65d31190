/*
 * Builds the played half of a K27 loopback test and the records such a test sends. Each overridden
 * operation turns its argument into bytes and hands them to Record, which stores them and answers
 * with the code and text last given to Answer; a test then collects the calls with Take. One lock
 * covers the list, the code and the text. The fixture relies on PlayedModel to load and start both
 * systems, then narrows the two devices to their K27 classes.
 */
#include "K27TestSupport.h"

namespace K27Test {

using namespace NXTest;

VRXDeviceNX* PlayedK27::Create(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
{
    return new PlayedK27(address, name, K27_DEVICE, parent, system);
}

// Returns true whatever _code holds, so a scripted error reaches the caller as an answer and not
// as a call that failed.
bool PlayedK27::Record(const char* operation, std::vector<uint8_t> bytes, VRX_Return* result)
{
    std::lock_guard<std::mutex> guard(_lock);
    _received.push_back(Received{operation, std::move(bytes)});
    result->error = _code;
    result->message = _text;
    return true;
}

bool PlayedK27::SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result)
{
    return Record("SetConfiguration", BytesOf(configuration), result);
}

bool PlayedK27::SaveConfiguration(VRX_Return* result)
{
    return Record("SaveConfiguration", {}, result);
}

bool PlayedK27::SetOutput(const K27Output& output, VRX_Return* result)
{
    return Record("SetOutput", BytesOf(output), result);
}

bool PlayedK27::Calibrate(int32_t channel, VRX_Return* result)
{
    return Record("Calibrate", BytesOf(channel), result);
}

bool PlayedK27::ClearCalibration(VRX_Return* result)
{
    return Record("ClearCalibration", {}, result);
}

bool PlayedK27::SetCalibration(const K27Calibrations& calibrations, VRX_Return* result)
{
    return Record("SetCalibration", BytesOf(calibrations), result);
}

bool PlayedK27::SetCompensation(const K27Compensations& compensations, VRX_Return* result)
{
    return Record("SetCompensation", BytesOf(compensations), result);
}

bool PlayedK27::EnablePid(const K27PidArgs& args, VRX_Return* result)
{
    return Record("EnablePid", BytesOf(args), result);
}

bool PlayedK27::SetPidParameters(const K27PidSetup& setup, VRX_Return* result)
{
    return Record("SetPidParameters", BytesOf(setup), result);
}

void PlayedK27::Answer(VRX_Error code, const std::string& text)
{
    std::lock_guard<std::mutex> guard(_lock);
    _code = code;
    _text = text;
}

// Empties the list as it reads it, so a second Take returns just what arrived in between.
std::vector<Received> PlayedK27::Take()
{
    std::lock_guard<std::mutex> guard(_lock);
    std::vector<Received> taken;
    taken.swap(_received);
    return taken;
}

void K27Loopback::SetUp()
{
    PlayedModel::SetUp();
    // A failed ASSERT or a skip in the base SetUp leaves only that function, so it has to be
    // checked here before the device pointers are used.
    if (HasFatalFailure() || IsSkipped())
        return;
    real = dynamic_cast<K27*>(realDevice);
    played = dynamic_cast<PlayedK27*>(playedDevice);
    ASSERT_NE(real, nullptr);
    ASSERT_NE(played, nullptr);
    // The real side must be a plain K27; were it a played one too, its commands would be recorded
    // locally and never travel.
    ASSERT_EQ(dynamic_cast<PlayedK27*>(real), nullptr);
    ASSERT_TRUE(real->isConnected());
}

K27VariableConfiguration AcceptedConfiguration()
{
    K27VariableConfiguration configuration{};
    configuration.integrationTime = {0, 100000};
    configuration.range[2] = 3;
    configuration.acquisitionMode = 0;
    configuration.stopCount = 100;
    configuration.burstCount = 10;
    configuration.calibrationCurrentChannel = 3;
    for (float& scale : configuration.outputScale)
        scale = 1.0f;
    configuration.values1[3] = 0xCAFE;
    return configuration;
}

K27Calibrations ClearedCalibrations()
{
    // Starts from all zeros, so the gains have to be set to 1 one by one.
    K27Calibrations calibrations{};
    for (K27Calibration& range : calibrations.ranges) {
        range.validMask = 0xF;
        for (float& gain : range.gain)
            gain = 1.0f;
    }
    calibrations.highVoltageDAC = {1, 1.0f, 0.0f};
    calibrations.highVoltageADC = {1, 1.0f, 0.0f};
    calibrations.analogInput.validMask = 0x3;
    for (float& gain : calibrations.analogInput.gain)
        gain = 1.0f;
    calibrations.analogOutput.validMask = 0xF;
    for (float& gain : calibrations.analogOutput.gain)
        gain = 1.0f;
    return calibrations;
}

} // namespace K27Test
