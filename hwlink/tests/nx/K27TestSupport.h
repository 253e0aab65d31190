// A K27 on loopback: this computer's system with a real-role K27, and the
// K27 it talks to, played by a second system of the process. The played
// K27 records what reaches it through the K27 program and answers as told;
// its generic program is the scripted device side.
#pragma once

#include "NXTestSupport.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nx/K27/K27.h"

namespace K27Test {

using namespace HwLink;

// What reached the played K27: the operation and its argument's bytes.
struct Received {
    std::string operation;
    std::vector<uint8_t> bytes;
};

using NXTest::BytesOf;

// A played K27 whose model operations, as the K27 program's bodies call
// them, are recorded and answered with the code and text set.
class PlayedK27 : public K27 {
public:
    using K27::K27;
    static VRXDeviceNX* Create(const char* address, const char* name, VRXHardware* parent, VRXSystem* system);

    bool SetConfiguration(const K27VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetOutput(const K27Output& output, VRX_Return* result) override;
    bool Calibrate(int32_t channel, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool SetCalibration(const K27Calibrations& calibrations, VRX_Return* result) override;
    bool SetCompensation(const K27Compensations& compensations, VRX_Return* result) override;
    bool EnablePid(const K27PidArgs& args, VRX_Return* result) override;
    bool SetPidParameters(const K27PidSetup& setup, VRX_Return* result) override;

    void Answer(VRX_Error code, const std::string& text);
    std::vector<Received> Take();

private:
    bool Record(const char* operation, std::vector<uint8_t> bytes, VRX_Return* result);

    std::mutex _lock;
    std::vector<Received> _received;
    VRX_Error _code = VRX_SUCCESS;
    std::string _text;
};

class K27Loopback : public NXTest::PlayedModel {
protected:
    VRXDeviceTypes modelType() const override { return K27_DEVICE; }
    const char* serial() const override { return "0000002727"; }
    std::string realChildren() const override
    {
        return "<channels><channel name='servo' wire='analog_out_upid_1'/>"
               "<channel name='input' wire='analog_in_10'/></channels>";
    }
    VRXDeviceNX::ModelCreator playedCreator() const override { return &PlayedK27::Create; }
    void SetUp() override;

    K27* real = nullptr;
    PlayedK27* played = nullptr;
};

// Records a K27 accepts as they stand (every check passes).
K27VariableConfiguration AcceptedConfiguration();
K27Calibrations ClearedCalibrations();

} // namespace K27Test
