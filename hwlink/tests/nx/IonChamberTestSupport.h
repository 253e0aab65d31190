// Doubles and fixtures of the Q77 and Q99 tests: a played electrometer that
// records what reaches it through its model program, and a fixture that
// plays one on loopback and starts a real-role one of the same serial
// number against it.
#pragma once

#include "NXTestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "nx/Q77/Q77.h"
#include "nx/Q99/Q99.h"
#include "rpc/VRXXdr.h"

namespace IonChamberTest {

using namespace HwLink;
using namespace NXTest;

typedef std::vector<uint8_t> Bytes;

// What a played device received: the operation and its argument as it
// travels (the XDR image of a record, the raw bytes of a number).
struct Received {
    std::string operation;
    Bytes argument;
    bool operator==(const Received& other) const
    {
        return operation == other.operation && argument == other.argument;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << r.operation << " (" << r.argument.size() << " bytes)";
}

template <class T>
Bytes Encoded(bool_t (*proc)(XDR*, T*), const T& record)
{
    Bytes out;
    EXPECT_TRUE(XdrEncode(proc, record, out));
    return out;
}

// The played side of a model: the operations both models have, recorded
// and answered with the code and text the test sets. The configuration is
// kept as it travels (its payload image has fill).
template <class Model, bool_t (*ConfigurationProc)(XDR*, typename Model::Configuration*)>
class PlayedElectrometer : public Model {
public:
    using Configuration = typename Model::Configuration;
    using Output = typename Model::Output;
    using Calibrations = typename Model::Calibrations;
    using Compensation = typename Model::Compensation;
    using Dosimetry = typename Model::Dosimetry;

    PlayedElectrometer(const char* name, VRXSystem* system) : Model("127.0.0.1", name, Model::kType, nullptr, system)
    {
    }

    bool SetConfiguration(const Configuration& c, VRX_Return* r) override
    {
        return Take("SetConfiguration", Encoded(ConfigurationProc, c), r);
    }
    bool SaveConfiguration(VRX_Return* r) override { return Take("SaveConfiguration", {}, r); }
    bool SetOutput(const Output& o, VRX_Return* r) override { return Take("SetOutput", BytesOf(o), r); }
    bool ClearCalibration(VRX_Return* r) override { return Take("ClearCalibration", {}, r); }
    bool SetCalibration(const Calibrations& c, VRX_Return* r) override { return Take("SetCalibration", BytesOf(c), r); }
    bool SendInterlockCommand(const InterlockCommand& c, VRX_Return* r) override
    {
        return Take("SendInterlockCommand", BytesOf(c), r);
    }
    bool SetDosimetry(const Dosimetry& d, VRX_Return* r) override
    {
        // The 12 bytes that travel; the fill stays behind.
        Bytes sent = BytesOf(d);
        sent.resize(12);
        return Take("SetDosimetry", sent, r);
    }
    bool SetBeamEnable(bool on, VRX_Return* r) override { return Take("SetBeamEnable", Bytes{uint8_t(on)}, r); }
    bool SetCompensation(const Compensation& c, VRX_Return* r) override
    {
        return Take("SetCompensation", BytesOf(c), r);
    }

    std::vector<Received> received() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _received;
    }
    void forget()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _received.clear();
    }
    VRX_Error answerCode = VRX_XML_REJECTED; // any code: it must come back as it is
    std::string answerText = "played";

protected:
    bool Take(const char* operation, Bytes argument, VRX_Return* result)
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            _received.push_back({operation, std::move(argument)});
        }
        result->error = answerCode;
        result->message = answerText;
        return true;
    }

private:
    mutable std::mutex _lock;
    std::vector<Received> _received;
};

class PlayedQ77 : public PlayedElectrometer<Q77, xdr_Q77VariableConfiguration> {
public:
    using PlayedElectrometer::PlayedElectrometer;
    bool SetMonitorCharge(float charge, VRX_Return* r) override { return Take("SetMonitorCharge", BytesOf(charge), r); }
    bool Calibrate(int channel, VRX_Return* r) override { return Take("Calibrate", BytesOf(int32_t(channel)), r); }
    bool ClearNVRAM(VRX_Return* r) override { return Take("ClearNVRAM", {}, r); }
    // Records the size asked for, then writes nvramBytes bytes (no more
    // than the buffer holds); none: the read fails.
    bool ReadNVRAM(uint32_t size, VRX_Return* r) override
    {
        NVRAMBuffer* buffer = static_cast<NVRAMBuffer*>(r->data);
        Take("ReadNVRAM", BytesOf(size), r);
        const uint32_t n = buffer ? std::min(nvramBytes.load(), buffer->length) : 0;
        if (n == 0)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            buffer->data[i] = char(i * 3 + 1);
        buffer->length = n;
        return true;
    }
    std::atomic<uint32_t> nvramBytes{40};
};

class PlayedQ99 : public PlayedElectrometer<Q99, xdr_Q99VariableConfiguration> {
public:
    using PlayedElectrometer::PlayedElectrometer;
    bool Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* r) override
    {
        Bytes argument = BytesOf(int32_t(channel));
        const Bytes second = BytesOf(int32_t(capacitor));
        argument.insert(argument.end(), second.begin(), second.end());
        return Take("Calibrate", argument, r);
    }
};

// Records every check passes, with no field a check corrects.
inline Q77VariableConfiguration ValidQ77Configuration()
{
    Q77VariableConfiguration c{};
    c.integrationTime = {0, 100000};
    c.conversionsPerSample = 10;
    c.currentRange = 1e-6;
    c.chargeRange = 2e-9;
    c.advancedConfiguration = {1, 2, 3, 4, 5, 6};
    c.startTriggerSource = 1;
    c.BNCStartGate = 1;
    c.bufferedAcquisition = 1;
    c.stopCount = 65535;
    c.burstCount = 10;
    c.calibrationSource = 1;
    c.calibrationCurrentChannel = 7;
    c.HCCConfiguration = {2, 1, 0.5f, 0.25f, 3, 2.5, 1e-9f, 4, 1};
    c.curveFitConfiguration = {0.1f, 0.2f, 12, 1};
    c.analogInConversionsPerSample = 100;
    c.filter = 3;
    c.analogInMode = 1;
    c.flags = 5;
    return c;
}

inline Q99VariableConfiguration ValidQ99Configuration()
{
    Q99VariableConfiguration c{};
    c.integrationTime = {0, 50000};
    c.currentRange = 1e-6;
    c.chargeRange = 2e-9;
    c.capacitor = Q99_CAPACITOR_LARGE;
    c.conversionsPerSample = 3;
    c.advancedConfiguration = {1, {2, 3}, {4, 5}, 6, 7, 8, {9, 10, 11, 12}};
    c.pauseTriggerSource = 1;
    c.BNCStartGate = 1;
    c.bufferedAcquisition = 1;
    c.stopCount = 100;
    c.burstCount = 65535;
    c.calibrationSource = 2;
    c.calibrationCurrentChannel = 64;
    c.HCCConfiguration.mode = 1;
    c.HCCConfiguration.range = 3;
    c.HCCConfiguration.capacitor = Q99_CAPACITOR_LARGE;
    c.HCCConfiguration.beamDetectLevel = 0.5f;
    c.HCCConfiguration.value1 = -4;
    c.HCCConfiguration.value2 = 1.5;
    c.HCCConfiguration.monitorCharge = 1e-9f;
    c.HCCConfiguration.filter = 15;
    c.HCCConfiguration.value3 = 9;
    c.curveFitConfiguration = {0.1f, 0.2f, 12, {1, 2}};
    c.filter = 15;
    c.analogInConversionsPerSample = 2;
    c.flags = 1;
    // The last word the record carries (bytes 272 to 275).
    c.values1[3] = 0x44;
    return c;
}

template <class Output>
Output ValidOutput()
{
    Output o{};
    o.highVoltage = {1, 500.0f, 1000.0f, 0.0f};
    o.actuatorDigitals = 3;
    o.digitals = 15;
    o.analogOut[0] = -10.0f;
    o.analogOut[1] = 10.0f;
    return o;
}

template <class Compensation>
Compensation ValidCompensation()
{
    Compensation c{};
    c.values1[0] = 5;
    c.hccGain = 2.0f;
    c.hccOffset = -1e-6f;
    for (unsigned i = 0; i < std::size(c.gain); ++i) {
        c.gain[i] = i % 2 ? 0.1f : 1.0f;
        c.offset[i] = i % 2 ? 1e-6f : 0.0f;
    }
    return c;
}

// Every gain 1, every mask bit and flag set.
template <class Calibrations>
void SetTailGains(Calibrations& c)
{
    for (SingleCalibration& range : c.hccRanges)
        range = {1, 1.0f, 0.5f};
    c.highVoltageDAC = c.highVoltageADC = c.highVoltageExtADC = {1, 1.0f, 0.0f};
    c.analogIn.validMask = c.analogOut.validMask = ~0u;
    std::fill(std::begin(c.analogIn.gain), std::end(c.analogIn.gain), 1.0f);
    std::fill(std::begin(c.analogOut.gain), std::end(c.analogOut.gain), 1.0f);
}

inline Q77Calibrations ValidQ77Calibrations()
{
    Q77Calibrations c{};
    std::fill(std::begin(c.channels.validMask), std::end(c.channels.validMask), ~0u);
    std::fill(std::begin(c.channels.gain), std::end(c.channels.gain), 1.0f);
    c.channels.offset[3] = -16000;
    SetTailGains(c);
    return c;
}

inline Q99Calibrations ValidQ99Calibrations()
{
    Q99Calibrations c{};
    for (Q99Calibration& table : c.capacitors) {
        std::fill(std::begin(table.validMask), std::end(table.validMask), ~0u);
        std::fill(std::begin(table.gain), std::end(table.gain), 1.0f);
        table.offset[3] = -16000.0f;
    }
    c.hccIVC[0] = c.hccIVC[1] = {1, 1.0f, 0.0f};
    SetTailGains(c);
    return c;
}

// What a subscriber of the test's own was handed: the handler and a value,
// in the order of the calls (they come on the host service's thread).
template <class Value>
class Notes {
public:
    typedef std::vector<std::pair<std::string, Value>> List;
    List notes() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _notes;
    }
    void forget()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _notes.clear();
    }

protected:
    bool Note(const char* handler, Value value)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _notes.push_back({handler, value});
        return true;
    }

private:
    mutable std::mutex _lock;
    List _notes;
};

// The refusal texts of the calibration checks.
namespace CalibrationText {
constexpr const char* kGain = "Gain is out of range. You may need to clear calibration.";
constexpr const char* kHCC = "HCC Gain is out of range. You may need to clear calibration.";
constexpr const char* kHVDAC = "HV DAC gain is out of range. You may need to clear calibration or check jumpers.";
constexpr const char* kHVADC = "HV ADC gain is out of range. You may need to clear calibration or check jumpers.";
constexpr const char* kDAC = "DAC gain is out of range. You may need to clear calibration.";
constexpr const char* kADC = "ADC gain is out of range. You may need to clear calibration.";
} // namespace CalibrationText

// Each case through the synchronous form `send` on a changed copy of
// `valid`: a refused one answers `code` with its text and sends nothing; a
// passing one is answered by the played device and arrives as `sent` has it.
template <class Record, class Played>
void RunChecks(Played& played, const Record& valid, VRX_Error code, const std::vector<CheckCase<Record>>& cases,
               const std::function<bool(const Record&, VRX_Return*)>& send,
               const std::function<Received(const Record&)>& sent)
{
    for (const CheckCase<Record>& c : cases) {
        SCOPED_TRACE(c.name);
        played.forget();
        Record record = valid;
        c.change(record);
        VRX_Return result;
        const bool through = send(record, &result);
        if (c.text) {
            EXPECT_FALSE(through);
            EXPECT_EQ(result.error, code);
            EXPECT_EQ(result.message, c.text);
            EXPECT_TRUE(played.received().empty()) << "a refused command is not sent";
            continue;
        }
        EXPECT_TRUE(through);
        EXPECT_EQ(result.error, played.answerCode);
        if (c.corrected)
            c.corrected(record);
        EXPECT_EQ(played.received(), std::vector<Received>{sent(record)});
    }
}

// A played device of the model on loopback and a real-role one of the
// same serial number started against it; the played side's generic
// program is the scripted device side.
template <class Played, class Real>
class Loopback : public NXFixture {
protected:
    void SetUp() override
    {
        NXFixture::SetUp();
        if (!PortmapperAvailable())
            GTEST_SKIP() << "no port mapper on 127.0.0.1";
        _previousSide = VRXDeviceNX::RegisterThisDeviceFactory(Real::kType, &FakeDeviceSide::Create);
        system.reset(new VRXSystem());
        played = new Played("played", system.get());
        played->setSerialNumber(kSerial);
        played->setThisDevice(true);
        ASSERT_TRUE(played->StartUp());
        device = new Real("127.0.0.1", "device");
        device->setSerialNumber(kSerial);
        device->setRPCTimeout(std::chrono::seconds(3));
        ASSERT_TRUE(device->StartUp());
        ASSERT_TRUE(device->isConnected());
    }
    void TearDown() override
    {
        delete device;
        delete played;
        system.reset();
        VRXDeviceNX::RegisterThisDeviceFactory(Real::kType, _previousSide);
        NXFixture::TearDown();
    }

    // The code of a synchronous form that must go through.
    static VRX_Error Sync(const std::function<bool(VRX_Return*)>& form)
    {
        VRX_Return result;
        EXPECT_TRUE(form(&result)) << result.message;
        return result.error;
    }
    // The code an asynchronous form completes with.
    static VRX_Error Queued(const std::function<bool(VRXMessagePriority, VRXCompletionFunction)>& form)
    {
        EXPECT_TRUE(form(VRX_PRIORITY_NORMAL, &Completions::Record));
        EXPECT_TRUE(Completions::WaitForCount(1));
        const std::vector<VRX_Return> done = Completions::Take();
        return done.empty() ? VRX_TIMEOUT : done[0].error;
    }
    // A queued model command of the test's own shape.
    VRX_Error QueueRaw(uint8_t command, const Bytes& payload)
    {
        VRXLoopOutMessage* message =
            device->GetLoopOutMessage(device, 0, command, "Shape", payload.empty() ? nullptr : payload.data(),
                                      uint32_t(payload.size()), VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        message->SetCallback(&Completions::Record);
        EXPECT_TRUE(device->ProcessOutMessage(message));
        EXPECT_TRUE(Completions::WaitForCount(1));
        const std::vector<VRX_Return> done = Completions::Take();
        return done.empty() ? VRX_TIMEOUT : done[0].error;
    }

    static constexpr const char* kSerial = "0000007799";
    std::unique_ptr<VRXSystem> system;
    Played* played = nullptr;
    Real* device = nullptr;

private:
    VRXDeviceNX::ThisDeviceFactory _previousSide = nullptr;
};

} // namespace IonChamberTest
