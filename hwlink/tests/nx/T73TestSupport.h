// Doubles of the T73 tests: a model implementation object that records
// what reaches it and answers as scripted, a T73 that has one in place of
// its model client, a played T73 whose model operations land in one, and a
// fixture with a started T73 on such a recorder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "nx/T73/T73.h"

namespace T73Test {

using namespace HwLink;

struct ModelCall {
    std::string operation;
    std::vector<uint8_t> bytes; // the record, or the channel's 4 bytes
};

template <class Record>
Record As(const ModelCall& call)
{
    Record record{};
    EXPECT_EQ(call.bytes.size(), sizeof record) << call.operation;
    if (call.bytes.size() == sizeof record)
        std::memcpy(&record, call.bytes.data(), sizeof record);
    return record;
}

template <class Record>
bool SameBytes(const Record& a, const Record& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class RecordingModel : public AbstractT73 {
public:
    bool SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result) override;
    bool SaveConfiguration(VRX_Return* result) override;
    bool SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result) override;
    bool SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result) override;
    bool ZeroEncoder(VRX_Return* result) override;
    bool CalibrateDiscriminators(int32_t channel, VRX_Return* result) override;
    bool CalibrateHV(int32_t channel, VRX_Return* result) override;
    bool SetCalibration(const T73Calibrations& calibrations, VRX_Return* result) override;
    bool ClearCalibration(VRX_Return* result) override;
    bool ClearOverflow(int32_t channel, VRX_Return* result) override;
    bool ReloadSavedConfiguration() override { return true; }
    bool ReSaveConfiguration() override { return true; }
    bool StartUp() override { return true; }
    bool Shutdown() override { return true; }
    void ProcessAsynchronousMessage(VRXLoopInMessage*) override {}
    void ProcessDeviceSpecificMessage(VRXLoopInMessage*) override {}

    // What every operation answers from now on.
    void Answer(VRX_Error code, const std::string& text = std::string());
    std::vector<ModelCall> Calls() const;
    void Clear();

private:
    bool Record(const char* operation, const void* bytes, size_t length, VRX_Return* result);

    mutable std::mutex _lock;
    std::vector<ModelCall> _calls;
    VRX_Error _code = VRX_SUCCESS;
    std::string _text;
};

// A T73 whose model implementation object is a recorder.
class RecordingT73 : public T73 {
public:
    using T73::T73;
    // Null until StartUp made it; owned by the device.
    RecordingModel* model() const { return _model; }

protected:
    NXModelImplementation* CreateModelClient() override;

private:
    RecordingModel* _model = nullptr;
};

// A played T73: what its model program brings lands in a recorder (the
// device's side of each command is the simulation's).
class PlayedT73 : public T73 {
public:
    using T73::T73;
    RecordingModel side;

    bool SetConfiguration(const T73VariableConfiguration& configuration, VRX_Return* result) override
    {
        return side.SetConfiguration(configuration, result);
    }
    bool SaveConfiguration(VRX_Return* result) override { return side.SaveConfiguration(result); }
    bool SetEncoderConfiguration(const T73EncoderConfiguration& configuration, VRX_Return* result) override
    {
        return side.SetEncoderConfiguration(configuration, result);
    }
    bool SetTestPulseConfiguration(const T73TestPulseConfiguration& configuration, VRX_Return* result) override
    {
        return side.SetTestPulseConfiguration(configuration, result);
    }
    bool ZeroEncoder(VRX_Return* result) override { return side.ZeroEncoder(result); }
    bool CalibrateDiscriminators(int32_t channel, VRX_Return* result) override
    {
        return side.CalibrateDiscriminators(channel, result);
    }
    bool CalibrateHV(int32_t channel, VRX_Return* result) override { return side.CalibrateHV(channel, result); }
    bool SetCalibration(const T73Calibrations& calibrations, VRX_Return* result) override
    {
        return side.SetCalibration(calibrations, result);
    }
    bool ClearCalibration(VRX_Return* result) override { return side.ClearCalibration(result); }
    bool ClearOverflow(int32_t channel, VRX_Return* result) override { return side.ClearOverflow(channel, result); }
};

// A started T73 on a recorder, at an address that never answers: its
// synchronous and direct forms run their checks and reach the recorder on
// the test's thread.
class T73OnRecorder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The calls that reached the recorder since the last look.
    std::vector<ModelCall> TakeCalls();

    std::unique_ptr<RecordingT73> t73;
};

// A set-up that passes every check unchanged: custom trigger mode,
// positive windows 0.1 to 1 V, sources and buffers 0.
T73VariableConfiguration ValidConfiguration();

} // namespace T73Test
