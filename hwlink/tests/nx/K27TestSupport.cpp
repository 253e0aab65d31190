#include "K27TestSupport.h"

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace K27Test {

using namespace NXTest;

VRXDeviceNX* PlayedK27::Create(const char* address, const char* name, VRXHardware* parent, VRXSystem* system)
{
    return new PlayedK27(address, name, K27_DEVICE, parent, system);
}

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

std::vector<Received> PlayedK27::Take()
{
    std::lock_guard<std::mutex> guard(_lock);
    std::vector<Received> taken;
    taken.swap(_received);
    return taken;
}

std::string K27Loopback::Write(const char* name, const std::string& text)
{
    const std::string path = _dir + "/" + name;
    std::ofstream(path) << text;
    return path;
}

void K27Loopback::SetUp()
{
    if (!PortmapperAvailable())
        GTEST_SKIP() << "no port mapper on 127.0.0.1";
    _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(K27_DEVICE, &FakeDeviceSide::Create);
    FakeDeviceSide::Reset();
    Completions::Reset();
    Script script;
    script.subscribeHosts = true;
    FakeDeviceSide::SetScript(script);
    char pattern[] = "/tmp/tb-k27-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    _dir = pattern;

    ASSERT_TRUE(pc.LoadSystem(Write("pc.xml", std::string("<system><hosts><host ip='127.0.0.1' name='pc' "
                                                           "localhost='true'/></hosts><loopcontrollers>"
                                                           "<loopcontroller type='K27' name='k27' ip='127.0.0.1' "
                                                           "timeout='3000' sn='") +
                                                   kSerial +
                                                   "'><channels><channel name='servo' wire='analog_out_upid_1'/>"
                                                   "<channel name='input' wire='analog_in_10'/></channels>"
                                                   "</loopcontroller></loopcontrollers></system>")
                                 .c_str()))
        << pc.lastLoadError();
    // The played K27 is the id map's: it is the one the K27 program serves.
    VRXSystem::GetLock();
    VRXSystem::GetAllHardwareIDs().erase(kIdHash);
    VRXSystem::ReleaseLock();
    const VRXDeviceNX::ModelCreator model = VRXDeviceNX::RegisterModel(K27_DEVICE, &PlayedK27::Create);
    const bool loaded = device.LoadSystem(Write("device.xml", std::string("<system><loopcontrollers>"
                                                                          "<loopcontroller type='K27' name='played' "
                                                                          "ip='127.0.0.1' localhost='true' sn='") +
                                                                  kSerial + "'/></loopcontrollers></system>")
                                              .c_str());
    VRXDeviceNX::RegisterModel(K27_DEVICE, model);
    ASSERT_TRUE(loaded) << device.lastLoadError();
    real = dynamic_cast<K27*>(pc.GetHardware("k27"));
    played = dynamic_cast<PlayedK27*>(device.GetHardware("played"));
    ASSERT_NE(real, nullptr);
    ASSERT_NE(played, nullptr);
    ASSERT_EQ(dynamic_cast<PlayedK27*>(real), nullptr);
    ASSERT_TRUE(device.StartSystem());
    ASSERT_TRUE(pc.StartSystem());
    ASSERT_TRUE(real->isConnected());
}

void K27Loopback::TearDown()
{
    if (real)
        real->setApplicationSubscriber(nullptr);
    pc.StopSystem();
    device.StopSystem();
    if (_previousSide || played)
        VRXDeviceNX::RegisterThisDeviceFactory(K27_DEVICE, _previousSide);
    if (!_dir.empty())
        std::system(("rm -rf '" + _dir + "'").c_str());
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
