// The K27: its object, records, subscriber interface and channel grammar,
// then the K27 end to end on loopback: every command form through the K27
// program, the checks of the checked forms, queued commands of the wrong
// shape, and its updates reaching a subscriber of the test's own.
#include "K27TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>

#include "client/K27_Client.h"
#include "nx/K27/K27Application.h"
#include "nx/K27/K27Channel.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;
using namespace NXTest;
using namespace K27Test;

namespace {

// Keeps copies of what the page would show.
class RecordingK27Application : public K27Application {
public:
    // Each handler passes on the type constant it stands for, so a kept entry tells which handler
    // ran. If ProcessUpdates sent a record to the wrong handler, the kept type or the kept size
    // would give it away.
    bool ProcessData(K27Data* data) override { return Keep(VRX_K27_DATA, data); }
    bool ProcessVariableConfiguration(K27VariableConfiguration* r) override
    {
        return Keep(VRX_K27_VARIABLE_CONFIGURATION, r);
    }
    bool ProcessOutput(K27Output* r) override { return Keep(VRX_K27_OUTPUT, r); }
    bool ProcessCalibration(K27Calibrations* r) override { return Keep(VRX_K27_CALIBRATIONS, r); }
    bool ProcessCompensation(K27Compensations* r) override { return Keep(VRX_K27_COMPENSATIONS, r); }
    bool ProcessHardwareConfiguration(K27HardwareConfiguration* r) override
    {
        return Keep(VRX_K27_HARDWARE_CONFIGURATION, r);
    }
    bool ProcessAuxiliaryReadbacks(K27AuxiliaryReadbacks* r) override { return Keep(VRX_K27_AUXILIARY_READBACKS, r); }
    bool ProcessPidSetup(K27PidSetup* r) override { return Keep(VRX_K27_PID_SETUP, r); }

    struct Kept {
        int32_t type;
        std::vector<uint8_t> bytes;
    };
    // Returns a copy made under the lock, so a test can poll and examine the list while further
    // updates are being added.
    std::vector<Kept> kept() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _kept;
    }

private:
    // The number of bytes kept follows from the handler's record type through BytesOf and not from
    // the update entry. The subscriber test relies on this when it compares the kept sizes with
    // the expected record sizes.
    template <class Record>
    bool Keep(int32_t type, const Record* record)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _kept.push_back(Kept{type, BytesOf(*record)});
        return true;
    }
    // Mutable because kept() is const and still has to take the lock.
    mutable std::mutex _lock;
    std::vector<Kept> _kept;
};

// Makes a sample that can be recognised by its seconds and its current. The other fields have
// fixed nonzero values, so a byte comparison also covers the duration, status and output fields.
K27Data Sample(int32_t seconds, float current)
{
    K27Data sample{};
    sample.timestamp = {seconds, 500};
    sample.status = 7 | (1u << 17);
    sample.duration = 250;
    sample.currents[0] = current;
    // The negated value at a different index makes a mix-up between currents and channels visible.
    sample.channels[3] = -current;
    sample.analogOut[3] = 2.5f;
    return sample;
}

} // namespace

// Checks a K27 that is never started: its constants, its registration, its default records, the
// refusal of commands and the flags derived from a status.
TEST(K27Object, WhatTheModelIs)
{
    K27 k27("127.0.0.1", "k27");
    EXPECT_EQ(k27.deviceType(), K27_DEVICE);
    EXPECT_EQ(k27.numberOfLoops(), 1u);
    EXPECT_STREQ(k27.deviceDescription(), "K27 Electrometer");
    EXPECT_EQ(K27::ADC_RATE, 250000u);
    // This is one conversion at the rate above: 1000000000 ns / 250000 = 4000 ns.
    EXPECT_EQ(K27::MIN_INT_TIME_NS, 4000);
    EXPECT_EQ(K27::MAX_INT_TIME_NS, 1000000000);
    EXPECT_EQ(VRXDeviceNX::GetModel(K27_DEVICE), &K27::Create);
    EXPECT_EQ(VRXChannelFactory::GetCreator(K27_DEVICE), &K27Channel::Create);
    EXPECT_FALSE(k27.isSlaveMode());

    // Defaults: the four range blocks cleared but not valid, the
    // compensations valid and neutral.
    const K27Calibrations calibrations = k27.calibrations();
    for (const K27Calibration& range : calibrations.ranges) {
        // No row is marked as valid although the gains are already neutral. SetCalibration skips
        // the range gains of rows that are not valid, so the mask decides whether they are judged.
        EXPECT_EQ(range.validMask, 0u);
        for (unsigned i = 0; i < K27_CHANNELS; ++i) {
            EXPECT_EQ(range.gain[i], 1.0f);
            EXPECT_EQ(range.offset[i], 0.0f);
        }
    }
    // Starts at 0, not at 1 as the range gains do, so the default record is not neutral
    // throughout.
    EXPECT_EQ(calibrations.highVoltageDAC.gain, 0.0f);
    const K27Compensations compensations = k27.compensations();
    // 15 is binary 1111, one bit for each of the channels 0 to 3, so here all the rows count as
    // valid from the start.
    EXPECT_EQ(compensations.validMask, 15u);
    for (unsigned i = 0; i < K27_CHANNELS; ++i) {
        EXPECT_EQ(compensations.gain[i], 1.0f);
        EXPECT_EQ(compensations.offset[i], 0.0f);
    }

    // Stopped: every form is refused without a call.
    VRX_Return result;
    EXPECT_FALSE(k27.SetConfiguration(AcceptedConfiguration(), &result));
    EXPECT_EQ(result.error, VRX_REFUSED);
    EXPECT_EQ(k27.SetCompensation(compensations), VRX_REFUSED);
    EXPECT_EQ(k27.Calibrate(2), VRX_REFUSED);
    EXPECT_EQ(k27.SaveConfiguration(), VRX_REFUSED);
    EXPECT_FALSE(k27.ClearNVRAM(&result));
    // ClearNVRAM gives the unsupported code and not the refusal of a stopped device.
    EXPECT_EQ(result.error, VRX_NOT_SUPPORTED);
    EXPECT_FALSE(k27.ReloadSavedConfiguration()) << "no model client yet";

    // The model status byte and the acquisition flag follow the status.
    DeviceStatus status{};
    // The low bits 0x3 lie outside the status byte and must not show up in it: bits 16 to 23 of
    // 0x00040003 are 0x04. Bit 18 is set, so the acquisition is not running.
    status.status = 0x00040000 | 0x3;
    status.state = 2;
    EXPECT_TRUE(k27.ProcessStatus(status));
    EXPECT_EQ(k27.modelStatus(), 0x04);
    EXPECT_FALSE(k27.acquisitionRunning());
    EXPECT_EQ(k27.status() & 0x00FF0000u, 0x00040000u);
    // Here the byte is 0xA1, binary 10100001. Its bit 2, which is bit 18 of the word, is clear, so
    // the flag has to turn to running.
    status.status = 0x00A10000;
    k27.ProcessStatus(status);
    EXPECT_TRUE(k27.acquisitionRunning());
    // The shift binds tighter than the mask, so this is (status >> 16) & 0xFF.
    EXPECT_EQ(k27.status() >> 16 & 0xFF, 0xA1u);
}

// Compares the element of a K27 that stands alone with that of one found on another device's loop,
// where the network settings are left out and the loop address is written instead.
TEST(K27Object, ItsElementAndSlaveMode)
{
    K27 top("127.0.0.1", "top");
    XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
    top.toXML(&element, 3);
    EXPECT_STREQ(element.getAttribute("type"), "K27");
    EXPECT_FALSE(element.getChildNode("ipconfiguration").isEmpty());

    // Found on a loop of another device: in slave mode, and its element
    // holds the address and the channels only.
    TestNX controller("127.0.0.1", "controller", R58_DEVICE, 2);
    // The controller is given the loop, and the loop is then the parent of the device that is
    // found.
    VRXLoop9Bit* loop = new VRXLoop9Bit("loop_1", 1, &controller);
    controller.AddSubDevice(loop, 0);
    // The last number of the DeviceID is the address, 3, which comes back in the name K27_3 and in
    // the address attribute. The pointer is declared after the controller, so the slave is
    // destroyed while the controller still exists.
    std::unique_ptr<VRXDeviceNX> found(VRXDeviceNX::CreateFromDeviceID(DeviceID{K27_DEVICE, 1, 3}, loop));
    // CreateFromDeviceID returns the base type. The cast shows that the registry really built a
    // K27, and the assertion stops the test before a null pointer is used.
    K27* slave = dynamic_cast<K27*>(found.get());
    ASSERT_NE(slave, nullptr);
    EXPECT_STREQ(slave->deviceName(), "K27_3");
    EXPECT_TRUE(slave->isSlaveMode());
    XMLNode slaveElement = XMLNode::createXMLTopNode("loopcontroller");
    slave->toXML(&slaveElement, 3);
    EXPECT_STREQ(slaveElement.getAttribute("type"), "K27");
    EXPECT_STREQ(slaveElement.getAttribute("address"), "3");
    EXPECT_TRUE(slaveElement.getChildNode("ipconfiguration").isEmpty());
    EXPECT_FALSE(slaveElement.getChildNode("channels").isEmpty());
}

// Records carry a change flag that is raised by setting or giving back and cleared by asking. The
// configuration has a validity condition on top, which overrides both ways of raising the flag.
TEST(K27Object, RecordsFollowTheContract)
{
    K27 k27("127.0.0.1", "records");
    unsigned size = 0;
    DeviceData entry{};

    // The configuration is posted only while valid.
    entry.type = VRX_K27_VARIABLE_CONFIGURATION;
    // The false stores the configuration as not valid. It can then be neither offered nor reported
    // as changed.
    k27.setVariableConfiguration(AcceptedConfiguration(), false);
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_NO_DATA);
    EXPECT_FALSE(k27.dataTypeChanged(VRX_K27_VARIABLE_CONFIGURATION));
    EXPECT_EQ(k27.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_FALSE(k27.dataTypeChanged(VRX_K27_VARIABLE_CONFIGURATION)) << "not offered again while invalid";
    // Without the second argument the configuration counts as valid, and the same record is now
    // offered and marked as changed.
    k27.setVariableConfiguration(AcceptedConfiguration());
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 100u);
    // A known value from AcceptedConfiguration shows that the offered record is the one that was
    // set and not an empty one of the right size.
    EXPECT_EQ(static_cast<K27VariableConfiguration*>(entry.record)->values1[3], 0xCAFEu);
    EXPECT_TRUE(k27.dataTypeChanged(VRX_K27_VARIABLE_CONFIGURATION));
    EXPECT_FALSE(k27.dataTypeChanged(VRX_K27_VARIABLE_CONFIGURATION));
    // Giving the record back raises the flag again, so a configuration whose post failed is
    // offered once more.
    k27.returnDataByType(&entry);
    EXPECT_TRUE(k27.dataTypeChanged(VRX_K27_VARIABLE_CONFIGURATION));

    // The other records: always there, changed when set or given back.
    struct Case {
        VRX_DataTypes type;
        // Size in bytes that dataByType must report for the record.
        unsigned size;
        // Sets the record to be tested. Even a record of zeros counts as a change, since the flag
        // follows the call.
        std::function<void()> set;
    } const cases[] = {
        {VRX_K27_CALIBRATIONS, 224, [&] { k27.setCalibrations(ClearedCalibrations()); }},
        {VRX_K27_HARDWARE_CONFIGURATION, 44, [&] { k27.setHardwareConfiguration(K27HardwareConfiguration{}); }},
        {VRX_K27_AUXILIARY_READBACKS, 20, [&] { k27.setAuxiliaryReadbacks(K27AuxiliaryReadbacks{}); }},
        {VRX_K27_OUTPUT, 48, [&] { k27.setOutput(K27Output{}); }},
        {VRX_K27_COMPENSATIONS, 36, [&] { k27.setCompensations(K27Compensations{}); }},
        {VRX_K27_PID_SETUP, 40, [&] { k27.setPidSetup(K27PidSetup{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DeviceData record{};
        record.type = c.type;
        // The flags are kept per type: setting the records of the earlier cases must not have
        // marked this one.
        EXPECT_FALSE(k27.dataTypeChanged(c.type));
        // Offered before anything was set, so the record exists with its defaults even when it is
        // not marked as changed.
        EXPECT_EQ(k27.dataByType(&record, &size), VRX_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_NE(record.record, nullptr);
        c.set();
        EXPECT_TRUE(k27.dataTypeChanged(c.type));
        EXPECT_FALSE(k27.dataTypeChanged(c.type));
        EXPECT_EQ(k27.returnDataByType(&record), VRX_SUCCESS);
        EXPECT_TRUE(k27.dataTypeChanged(c.type));
    }
    entry.type = VRX_IP_CONFIGURATION;
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_SUCCESS) << "the base's records stay the base's";
    EXPECT_EQ(size, 76u);
}

// The same calls behave differently once a ring exists. Without one there is a single current
// sample that can be read repeatedly; with one, each successful read takes a sample out.
TEST(K27Object, SamplesWithAndWithoutARing)
{
    K27 k27("127.0.0.1", "samples");
    unsigned size = 0;
    DeviceData entry{};
    entry.type = VRX_K27_DATA;

    // Without a ring: the current sample, when it holds anything.
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_NO_DATA);
    K27Data valid{};
    // Bit 30 alone is enough to make the sample count as present, although its time is zero.
    valid.status = 1u << 30;
    k27.setData(valid);
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_SUCCESS);
    // Samples travel as opaque bytes and not through the record pointer, and the length in the
    // entry must agree with the reported size.
    EXPECT_EQ(entry.opaque.length, 88u);
    EXPECT_EQ(size, 88u);
    EXPECT_TRUE(k27.dataTypeChanged(VRX_K27_DATA));
    EXPECT_FALSE(k27.dataTypeChanged(VRX_K27_DATA));
    k27.returnDataByType(&entry);
    EXPECT_TRUE(k27.dataTypeChanged(VRX_K27_DATA));

    // With one: oldest first, 20 while more wait, and a failed post gives
    // the sample back.
    ASSERT_TRUE(k27.CreateSampleRing(8));
    for (int i = 1; i <= 3; ++i)
        k27.PushSample(Sample(i, float(i)));
    EXPECT_TRUE(k27.dataTypeChanged(VRX_K27_DATA));
    // Three samples are stored and this takes the first, leaving two, hence the code for more
    // data.
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_MORE_DATA);
    EXPECT_EQ(reinterpret_cast<const K27Data*>(entry.opaque.bytes)->timestamp.tv_sec, 1);
    // Puts sample 1 back at the front, so three are stored again. The reads that follow take 1 and
    // 2 with more waiting and then 3 as the last. Had it gone to the back, the last read would
    // have given 1.
    k27.returnDataByType(&entry);
    EXPECT_EQ(k27.StoredSamples(), 3u);
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_MORE_DATA);
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_MORE_DATA);
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const K27Data*>(entry.opaque.bytes)->timestamp.tv_sec, 3);
    // An empty ring means no data, with no falling back on the current sample, which pushing also
    // sets, as the check after the abort shows.
    EXPECT_EQ(k27.dataByType(&entry, &size), VRX_NO_DATA);

    // Initiate forgets the samples and the current one; abort the samples.
    k27.PushSample(Sample(4, 4.0f));
    // Abort empties the ring but leaves the current sample, so the seconds still read 4.
    k27.ProcessAbort(nullptr);
    EXPECT_EQ(k27.StoredSamples(), 0u);
    EXPECT_EQ(k27.data().timestamp.tv_sec, 4);
    k27.PushSample(Sample(5, 5.0f));
    // Initiate clears both, so the seconds go back to 0 and a new acquisition does not start with
    // an old value.
    k27.ProcessInitiate(nullptr);
    EXPECT_EQ(k27.StoredSamples(), 0u);
    EXPECT_EQ(k27.data().timestamp.tv_sec, 0);
}

// Passes updates straight to ProcessUpdates, without a device. Records reach the handler of their
// type, samples are kept only at the exact length, and a type that is not the K27's is turned
// down.
TEST(K27Object, TheSubscriberGetsEveryRecordItHasAHandlerFor)
{
    RecordingK27Application application;
    struct Case {
        VRX_DataTypes type;
        unsigned size;
    } const cases[] = {
        {VRX_K27_VARIABLE_CONFIGURATION, 100}, {VRX_K27_OUTPUT, 48},        {VRX_K27_CALIBRATIONS, 224},
        {VRX_K27_COMPENSATIONS, 36},           {VRX_K27_HARDWARE_CONFIGURATION, 44},
        {VRX_K27_AUXILIARY_READBACKS, 20},     {VRX_K27_PID_SETUP, 40},
    };
    // One buffer serves the seven records. 224 bytes is the largest of their sizes, and each
    // handler copies only the leading bytes its own type needs.
    std::vector<uint8_t> record(224, 0x5A);
    for (const Case& c : cases) {
        DeviceData entry{};
        entry.type = c.type;
        entry.record = record.data();
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
    }
    // Samples only when exactly one sample long.
    K27Data sample = Sample(9, 1.5f);
    // One byte less, exact, and one byte more than a sample. The wrong lengths still return true,
    // since the type is known, but they do not reach the handler.
    for (uint32_t length : {87u, 88u, 89u}) {
        DeviceData entry{};
        entry.type = VRX_K27_DATA;
        entry.opaque = {length, reinterpret_cast<char*>(&sample)};
        VRX_Return update(VRX_SUCCESS, VRX_K27_DATA, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
    }
    const auto kept = application.kept();
    // Seven records and the one sample of the right length. The assertion also protects the
    // indexing below.
    ASSERT_EQ(kept.size(), 8u);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(kept[i].type, cases[i].type);
        EXPECT_EQ(kept[i].bytes.size(), cases[i].size);
    }
    EXPECT_EQ(kept[7].bytes, BytesOf(sample));
    // Counts the updates and not the handler calls: 7 records + 3 samples = 10, including the two
    // samples that were dropped.
    EXPECT_EQ(application.GetUpdateCount(), 10);
    DeviceData other{};
    other.type = VRX_DataTypes(144);
    VRX_Return foreign(VRX_SUCCESS, other.type, &other);
    // False says that the type was not recognised, in contrast to the samples of the wrong length,
    // which return true.
    EXPECT_FALSE(application.ProcessUpdates(&foreign)) << "another model's type is not the K27's";
}

TEST(K27Object, ChannelWires)
{
    K27 k27("127.0.0.1", "wired");
    // Numbers in wire names start at 1 and become indexes from 0, so analog_in_10 gives 9. The
    // limits are tested from both sides: 10 is accepted while 11 and 0 are not. A number too large
    // for 32 bits has to end in the same ordinary refusal. The texts tell a wrong type, a wrong
    // direction and a wrong assignment apart.
    ExpectWires(&k27, &K27Channel::Create,
                {
                    {"analog_in_10", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_IN, 9, false},
                    {"analog_out_1", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 0, false},
                    {"digital_out_4", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_OUT, 3, false},
                    {"analog_out_upid_x", nullptr, VRX_CHANNEL_ANALOG, VRX_CHANNEL_OUT, 0, true},
                    {"int_in_internal_7", nullptr, VRX_CHANNEL_INTEGER, VRX_CHANNEL_IN, 6, true},
                    {"int_in_internal_x", nullptr, VRX_CHANNEL_INTEGER, VRX_CHANNEL_IN, -1, false},
                    {"digital_in_spare_1", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, -1, false},
                    {"digital_in_upid", nullptr, VRX_CHANNEL_DIGITAL, VRX_CHANNEL_IN, -1, false},
                    {"analog_in_11", "Invalid wire assignment in K27 channel c : analog_in_11"},
                    {"analog_in_0", "Invalid wire assignment in K27 channel c : analog_in_0"},
                    {"digital_in_5", "Invalid wire assignment in K27 channel c : digital_in_5"},
                    {"int_in_1", "Invalid wire assignment in K27 channel c : int_in_1"},
                    {"analog_in_99999999999", "Invalid wire assignment in K27 channel c : analog_in_99999999999"},
                    {"analog_in", "Invalid wire assignment in K27 channel c : analog_in"},
                    {"float_in_1", "Invalid wire type in K27 channel c : float_in_1"},
                    {"analog_both_1", "Invalid wire direction in K27 channel c : analog_both_1"},
                });
}

// ---- on loopback ----

TEST_F(K27Loopback, EveryCommandFormReachesTheK27Program)
{
    EXPECT_FALSE(real->isSlaveMode());
    // A running device has a model client of the K27's own class. This is also why
    // ReloadSavedConfiguration succeeds here, after failing on the stopped device.
    EXPECT_NE(dynamic_cast<K27_Client*>(real->modelImplementation()), nullptr);
    EXPECT_TRUE(real->ReloadSavedConfiguration());
    EXPECT_TRUE(real->ReSaveConfiguration());
    ASSERT_EQ(real->GetChannels().size(), 2u);

    const K27VariableConfiguration configuration = AcceptedConfiguration();
    K27Output output{};
    // The records get values in several places, among them their last fields, so an argument that
    // was cut short or shifted would differ from the expected bytes.
    output.highVoltage = {1, 500.0f, 1000.0f, 0.0f};
    output.analogOutputSource = 2;
    output.analogOut[3] = -4.5f;
    output.frequencyMode = 3;
    output.value2 = 0x44;
    const K27Calibrations calibrations = ClearedCalibrations();
    // The gains include both limits, -2 and 2, because SetCompensation is a checked form and would
    // refuse anything beyond them before sending.
    K27Compensations compensations{0x5, {-2.0f, 0.5f, 1.0f, 2.0f}, {1e-9f, 0, 0, -1e-9f}};
    const K27PidArgs args{1, 0, 0.25f, -0.25f, 9};
    const K27PidSetup setup{-10.0f, 10.0f, 0.5f, 0.01f, 1e-12f, 1e-9f, 3, 1, 1500, 0x77};
    const int32_t channel = 3;

    // One command with its argument bytes and its forms. The same bytes must arrive whichever form
    // was used.
    struct Form {
        const char* operation;
        std::vector<uint8_t> bytes;
        std::function<bool(VRX_Return*)> sync;
        // The direct form returns the device's code itself, while the synchronous form returns
        // whether the call went through and leaves the code in the result.
        std::function<int16_t()> direct;
        std::function<bool()> queued; // none for Calibrate
    };
    const VRXMessagePriority p = VRX_PRIORITY_NORMAL;
    // The lambdas refer to the records and to p by reference, so the table is valid only inside
    // this test.
    const Form forms[] = {
        {"SetConfiguration", BytesOf(configuration),
         [&](VRX_Return* r) { return real->SetConfiguration(configuration, r); },
         [&] { return real->SetConfiguration(configuration); },
         [&] { return real->SetConfiguration(configuration, p, &Completions::Record); }},
        {"SaveConfiguration", {}, [&](VRX_Return* r) { return real->SaveConfiguration(r); },
         [&] { return real->SaveConfiguration(); }, [&] { return real->SaveConfiguration(p, &Completions::Record); }},
        {"SetOutput", BytesOf(output), [&](VRX_Return* r) { return real->SetOutput(output, r); },
         [&] { return real->SetOutput(output); }, [&] { return real->SetOutput(output, p, &Completions::Record); }},
        {"Calibrate", BytesOf(channel), [&](VRX_Return* r) { return real->Calibrate(channel, r); },
         [&] { return real->Calibrate(channel); }, nullptr},
        {"ClearCalibration", {}, [&](VRX_Return* r) { return real->ClearCalibration(r); },
         [&] { return real->ClearCalibration(); }, [&] { return real->ClearCalibration(p, &Completions::Record); }},
        {"SetCalibration", BytesOf(calibrations),
         [&](VRX_Return* r) { return real->SetCalibration(calibrations, r); },
         [&] { return real->SetCalibration(calibrations); },
         [&] { return real->SetCalibration(calibrations, p, &Completions::Record); }},
        {"SetCompensation", BytesOf(compensations),
         [&](VRX_Return* r) { return real->SetCompensation(compensations, r); },
         [&] { return real->SetCompensation(compensations); },
         [&] { return real->SetCompensation(compensations, p, &Completions::Record); }},
        {"EnablePid", BytesOf(args), [&](VRX_Return* r) { return real->EnablePid(args, r); },
         [&] { return real->EnablePid(args); }, [&] { return real->EnablePid(args, p, &Completions::Record); }},
        {"SetPidParameters", BytesOf(setup), [&](VRX_Return* r) { return real->SetPidParameters(setup, r); },
         [&] { return real->SetPidParameters(setup); },
         [&] { return real->SetPidParameters(setup, p, &Completions::Record); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.operation);
        // The device's code and text come back as the result's; a refusal
        // is still a call that went through.
        for (const VRX_Error code : {VRX_SUCCESS, VRX_NOT_IN_MODE}) {
            const std::string text = code ? "Not now." : "";
            // Sets the answer before the first form is sent, since the forms of this round all
            // expect the same code and text.
            played->Answer(code, text);
            VRX_Return result;
            // True for the refusal too: the return value reports that the device was reached, and
            // the device's own verdict is in the result.
            EXPECT_TRUE(form.sync(&result));
            EXPECT_EQ(result.error, code);
            EXPECT_EQ(result.message, text);
            EXPECT_EQ(form.direct(), code);
            // The synchronous and the direct form make two calls. A queued form adds a third, so
            // Calibrate stays at two.
            size_t expected = 2;
            // The nullptr given for Calibrate makes an empty function, which tests as false here
            // and would throw if it were called.
            if (form.queued) {
                ASSERT_TRUE(form.queued());
                // The queued command is carried out later. Reading the received calls before its
                // completion could miss the third one.
                ASSERT_TRUE(Completions::WaitForCount(1));
                const VRX_Return done = Completions::Take()[0];
                EXPECT_EQ(done.error, code);
                EXPECT_EQ(done.message, text);
                ++expected;
            }
            // Takes the calls out of the played device, so the next round starts its count from
            // nothing.
            const std::vector<Received> received = played->Take();
            ASSERT_EQ(received.size(), expected);
            for (const Received& r : received) {
                EXPECT_EQ(r.operation, form.operation);
                EXPECT_EQ(r.bytes, form.bytes);
            }
        }
    }
}

// Changes one accepted configuration per case and expects a refusal with nothing sent, an
// unchanged record, or a record with certain fields replaced. The replacement depends on the
// acquisition mode and comes before the checks, so values in fields that a mode ignores cannot
// cause a refusal.
TEST_F(K27Loopback, SetConfigurationChecksAndCorrections)
{
    struct Case {
        const char* name;
        std::function<void(K27VariableConfiguration&)> change;
        const char* text;                                      // null: accepted
        std::function<void(K27VariableConfiguration&)> sent; // what the device gets instead
    };
    const char* kPeriod = "Integration time out of range.";
    const char* kSource = "Invalid trigger source.";
    // An empty text is not the same as null: null means that the configuration is accepted, while
    // this means a refusal that carries no message.
    const char* kNoText = "";
    // The integration time is judged as a total in nanoseconds, from 4000 to 1000000000 in steps
    // of 4000. So 6000 fails as one and a half steps, 3996 is below the minimum, and 1 s plus 4000
    // ns is one step too long. One second may also be written as 0 s and 1000000000 ns and is then
    // sent just as written. Entries that leave out the last field get an empty correction.
    const Case cases[] = {
        {"1 s", [](auto& c) { c.integrationTime = {1, 0}; }, nullptr, nullptr},
        {"4 us", [](auto& c) { c.integrationTime = {0, 4000}; }, nullptr, nullptr},
        {"1e9 ns", [](auto& c) { c.integrationTime = {0, 1000000000}; }, nullptr, nullptr},
        {"1 s and 4000 ns", [](auto& c) { c.integrationTime = {1, 4000}; }, kPeriod},
        {"6000 ns", [](auto& c) { c.integrationTime = {0, 6000}; }, kPeriod},
        {"3996 ns", [](auto& c) { c.integrationTime = {0, 3996}; }, kPeriod},
        {"0 ns", [](auto& c) { c.integrationTime = {0, 0}; }, kPeriod},
        {"2 s", [](auto& c) { c.integrationTime = {2, 0}; }, kPeriod},
        {"negative", [](auto& c) { c.integrationTime = {0, -4000}; }, kPeriod},
        {"mode 6", [](auto& c) { c.acquisitionMode = 6; }, kNoText},
        {"mode -1", [](auto& c) { c.acquisitionMode = -1; }, kNoText},
        {"internal ignores its sources",
         [](auto& c) {
             c.acquisitionMode = 1;
             // 7 is not valid as a source or as a polarity, so acceptance shows that mode 1 zeroes
             // these four fields without judging them.
             c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = c.BNCStartGate = 7;
         },
         nullptr,
         [](auto& c) { c.startTriggerSource = c.pauseTriggerSource = c.stopTriggerSource = c.BNCStartGate = 0; }},
        {"external start clears pause and stop",
         [](auto& c) {
             c.acquisitionMode = 2;
             // The start source is the one this mode uses. It is valid here and must arrive as 1,
             // while the two invalid sources are replaced by 0.
             c.startTriggerSource = 1;
             c.pauseTriggerSource = c.stopTriggerSource = 7;
         },
         nullptr, [](auto& c) { c.pauseTriggerSource = c.stopTriggerSource = 0; }},
        {"external start from source 2", [](auto& c) { c.acquisitionMode = 2; c.startTriggerSource = 2; }, kSource},
        {"start-stop clears pause",
         [](auto& c) {
             c.acquisitionMode = 3;
             // Dropped in this mode, so the invalid 9 does no harm. The stop source below is kept
             // and judged, as the next case shows with a 2.
             c.pauseTriggerSource = 9;
             c.stopTriggerSource = 1;
         },
         nullptr, [](auto& c) { c.pauseTriggerSource = 0; }},
        {"start-stop with stop source 2", [](auto& c) { c.acquisitionMode = 3; c.stopTriggerSource = 2; }, kSource},
        {"start-hold bursts once",
         [](auto& c) {
             c.acquisitionMode = 4;
             // Over the limit of 65535, yet accepted, because mode 4 replaces the count by 1
             // before the limit is applied.
             c.burstCount = 70000;
             c.pauseTriggerSource = c.stopTriggerSource = 5;
         },
         nullptr,
         [](auto& c) {
             c.burstCount = 1;
             c.pauseTriggerSource = c.stopTriggerSource = 0;
         }},
        {"windowed clears stop",
         [](auto& c) {
             c.acquisitionMode = 5;
             // The opposite of start-stop: here the stop source is dropped and the pause source is
             // kept, so the 1 below must arrive unchanged.
             c.stopTriggerSource = 3;
             c.pauseTriggerSource = 1;
         },
         nullptr, [](auto& c) { c.stopTriggerSource = 0; }},
        {"windowed with pause source 2", [](auto& c) { c.acquisitionMode = 5; c.pauseTriggerSource = 2; }, kSource},
        {"custom compares sources as signed", [](auto& c) { c.startTriggerSource = -1; }, nullptr, nullptr},
        {"custom with polarity 2", [](auto& c) { c.BNCStartGate = 2; }, "Invalid trigger polarity."},
        {"buffer of 65535", [](auto& c) { c.stopCount = 65535; c.burstCount = 65535; }, nullptr, nullptr},
        {"buffer of 65536", [](auto& c) { c.stopCount = 65536; }, "Invalid burst or stop count."},
        {"burst of 65536", [](auto& c) { c.burstCount = 65536; }, "Invalid burst or stop count."},
        {"calibration channel 4", [](auto& c) { c.calibrationCurrentChannel = 4; },
         "Invalid calibration current channel."},
        {"output scales 0 and 2", [](auto& c) { c.outputScale[0] = 0.0f; c.outputScale[3] = 2.0f; }, nullptr, nullptr},
        {"output scale below 0", [](auto& c) { c.outputScale[1] = -0.01f; }, "Invalid output scale."},
        {"output scale above 2", [](auto& c) { c.outputScale[2] = 2.01f; }, "Invalid output scale."},
        {"output scale not a number",
         [](auto& c) { c.outputScale[2] = std::numeric_limits<float>::quiet_NaN(); }, "Invalid output scale."},
    };
    // Only its address matters. It gives the result a data pointer that is not null, so that
    // clearing the pointer can be observed.
    int sentinel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K27VariableConfiguration configuration = AcceptedConfiguration();
        c.change(configuration);
        // Starts with old values in the code, type, data and text. A field that the checked form
        // forgets to overwrite would keep its old value and fail below.
        VRX_Return result(VRX_PENDING, VRX_TEXT, &sentinel, nullptr, "old");
        const bool ok = real->SetConfiguration(configuration, &result);
        const std::vector<Received> received = played->Take();
        if (c.text) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(result.error, VRX_OUT_OF_RANGE);
            EXPECT_EQ(result.message, c.text);
            EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
            EXPECT_EQ(result.data, nullptr);
            // The calls were taken before this branch, so a call made in spite of the refusal is
            // caught here and does not spill into the next case.
            EXPECT_TRUE(received.empty()) << "nothing is sent";
            continue;
        }
        EXPECT_TRUE(ok) << result.message;
        EXPECT_EQ(result.error, VRX_SUCCESS);
        // Applied after sending, to the record as the caller gave it, which turns it into what the
        // device should have received. Without a correction the record must arrive unchanged.
        if (c.sent)
            c.sent(configuration);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].bytes, BytesOf(configuration));
    }
}

// Calibrations are judged by gain and, for the ranges, only in rows marked as valid. Compensations
// are judged by gain within -2 to 2. Both forms clear the result whether or not they accept the
// record.
TEST_F(K27Loopback, CalibrationAndCompensationChecks)
{
    // Being static, it can be used in the lambdas of the table, which capture nothing.
    static const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const char* kRange = "Gain is out of range. You may need to clear calibration.";
    struct Case {
        const char* name;
        std::function<void(K27Calibrations&)> change;
        // The expected refusal text, or null when the calibration is accepted. The text tells
        // which group of gains was found bad first.
        const char* text;
    } const calibrationCases[] = {
        {"cleared", [](auto&) {}, nullptr},
        {"at both bounds", [](auto& c) { c.ranges[1].gain[0] = 0.9f; c.ranges[1].gain[1] = 1.1f; }, nullptr},
        {"first range, valid row", [](auto& c) { c.ranges[0].gain[1] = 1.2f; }, kRange},
        {"first range, row not valid",
         [](auto& c) {
             c.ranges[0].gain[1] = 1.2f;
             // 0xD is binary 1101, so bit 1 is clear and the bad gain in row 1 is not judged. The
             // case before has the same gain with the row valid and is refused.
             c.ranges[0].validMask = 0xD;
         },
         nullptr},
        {"last range, valid row", [](auto& c) { c.ranges[3].gain[2] = 0.89f; }, kRange},
        {"second range, row not valid",
         [](auto& c) {
             c.ranges[1].gain[3] = 5.0f;
             // 0x7 is binary 0111, so row 3 is not valid and its gain of 5 passes. This shows that
             // the mask applies to the later ranges as well as to the first.
             c.ranges[1].validMask = 0x7;
         },
         nullptr},
        {"valid row not a number", [](auto& c) { c.ranges[2].gain[0] = kNaN; }, kRange},
        {"HV DAC", [](auto& c) { c.highVoltageDAC.gain = 1.2f; },
         "HV DAC gain is out of range. You may need to clear calibration or check jumpers."},
        {"HV ADC", [](auto& c) { c.highVoltageADC.gain = 0.8f; },
         "HV ADC gain is out of range. You may need to clear calibration or check jumpers."},
        {"analog output", [](auto& c) { c.analogOutput.gain[3] = 1.11f; },
         "DAC gain is out of range. You may need to clear calibration."},
        {"analog input", [](auto& c) { c.analogInput.gain[1] = 0.5f; },
         "ADC gain is out of range. You may need to clear calibration."},
        {"ranges are judged first",
         [](auto& c) {
             // Three groups are bad at once and the range text must win, even though the bad range
             // gain is the very last one. The ranges are thus gone through completely before the
             // high-voltage and analog gains.
             c.analogInput.gain[0] = 0.0f;
             c.highVoltageDAC.gain = 0.0f;
             c.ranges[3].gain[3] = 0.0f;
         },
         kRange},
        {"analog outputs before inputs",
         [](auto& c) {
             // Both analog groups are bad. The text of the outputs is expected, which fixes their
             // place before the inputs.
             c.analogInput.gain[0] = 0.0f;
             c.analogOutput.gain[0] = 0.0f;
         },
         "DAC gain is out of range. You may need to clear calibration."},
    };
    int sentinel = 0;
    for (const Case& c : calibrationCases) {
        SCOPED_TRACE(c.name);
        // A fresh cleared record for each case, so a bad gain from one case does not carry over
        // into the next.
        K27Calibrations calibrations = ClearedCalibrations();
        c.change(calibrations);
        VRX_Return result(VRX_PENDING, VRX_TEXT, &sentinel, nullptr, "old");
        const bool ok = real->SetCalibration(calibrations, &result);
        const std::vector<Received> received = played->Take();
        // Checked for both outcomes, since these commands hand back no data and the old type and
        // pointer must be gone either way.
        EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
        EXPECT_EQ(result.data, nullptr);
        if (c.text) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(result.error, VRX_GAIN_OUT_OF_RANGE);
            EXPECT_EQ(result.message, c.text);
            EXPECT_TRUE(received.empty());
        } else {
            EXPECT_TRUE(ok) << result.message;
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].bytes, BytesOf(calibrations));
        }
    }

    // The limits of -2 and 2 belong to the accepted range, and so does 0. 2.0001 lies just outside
    // it, and a value that is not a number is refused like one that is too large.
    struct Compensation {
        float gain;
        bool accepted;
    } const compensationCases[] = {{-2.0f, true}, {2.0f, true}, {0.0f, true},   {2.0001f, false},
                                   {-2.5f, false}, {kNaN, false}, {1e30f, false}};
    for (const Compensation& c : compensationCases) {
        SCOPED_TRACE(c.gain);
        // Starts from the device's current compensations, so the changed gain alone decides the
        // outcome.
        K27Compensations compensations = real->compensations();
        compensations.gain[2] = c.gain;
        // The result is cleared before the check, as in the other checked forms.
        VRX_Return result(VRX_PENDING, VRX_TEXT, &sentinel, nullptr, "old");
        const bool ok = real->SetCompensation(compensations, &result);
        EXPECT_EQ(result.type, VRX_NO_DATA_TYPE);
        EXPECT_EQ(result.data, nullptr);
        EXPECT_EQ(ok, c.accepted);
        // Checks the count and empties the list in one go: one call for an accepted gain, none for
        // a refused one.
        EXPECT_EQ(played->Take().size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            EXPECT_EQ(result.error, VRX_GAIN_OUT_OF_RANGE);
            EXPECT_EQ(result.message, "Compensation gain is out of range.");
        }
    }
}

// Builds queue messages by hand so that the command number and the length can disagree with the
// records. Queuing succeeds for each of them, and the verdict comes with the completion.
TEST_F(K27Loopback, QueuedCommandsOfTheWrongShapeOrUnknownAreNeverSent)
{
    struct Case {
        uint8_t command;
        // The wrong lengths are next to the real record sizes, such as 99 for the configuration of
        // 100 bytes and 225 for the calibrations of 224. For the two commands without an argument
        // 0 is the right length, and these go through.
        uint32_t length;
        VRX_Error code;
        const char* reaches; // the operation the played K27 sees, or null
    } const cases[] = {
        {K27::SET_CONFIGURATION, 99, VRX_LENGTH_ERROR, nullptr},
        {K27::SET_OUTPUT, 47, VRX_LENGTH_ERROR, nullptr},
        {K27::SET_CALIBRATION, 225, VRX_LENGTH_ERROR, nullptr},
        {K27::SET_COMPENSATION, 35, VRX_LENGTH_ERROR, nullptr},
        {K27::ENABLE_PID, 19, VRX_LENGTH_ERROR, nullptr},
        {K27::SET_PID_PARAMETERS, 0, VRX_LENGTH_ERROR, nullptr},
        {K27::SAVE_CONFIGURATION, 0, VRX_SUCCESS, "SaveConfiguration"},
        {K27::CLEAR_CALIBRATION, 0, VRX_SUCCESS, "ClearCalibration"},
        {6, 4, VRX_NOT_SUPPORTED, nullptr}, // Calibrate has no queued form
        {5, 0, VRX_NOT_SUPPORTED, nullptr},
        {99, 0, VRX_NOT_SUPPORTED, nullptr},
    };
    // As long as the largest length in the table, so each message can take its bytes from here.
    const std::vector<uint8_t> payload(225, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.command));
        VRXLoopOutMessage* message =
            real->GetLoopOutMessage(real, 0, c.command, "K27_Shape", c.length ? payload.data() : nullptr, c.length,
                                    VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_NORMAL);
        // Has to be set before the message is handed over, because the completion is the only
        // place where the code of the queued command appears.
        message->SetCallback(&Completions::Record);
        // True even for a message that is going to be refused: it says that the message was taken,
        // not that the command was sent.
        ASSERT_TRUE(real->ProcessOutMessage(message));
        ASSERT_TRUE(Completions::WaitForCount(1));
        EXPECT_EQ(Completions::Take()[0].error, c.code);
        const std::vector<Received> received = played->Take();
        if (c.reaches) {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].operation, c.reaches);
        } else {
            EXPECT_TRUE(received.empty());
        }
    }
    // A failing check on the messaging thread answers as the synchronous form does.
    K27Compensations compensations{};
    // The other gains stay at 0, which is within the limits, so the refusal comes from this one.
    compensations.gain[0] = 3.0f;
    // The queued form accepts the record without judging it for the caller. The error arrives
    // through the completion, with the same code and text as in the synchronous form.
    ASSERT_TRUE(real->SetCompensation(compensations, VRX_PRIORITY_HIGH, &Completions::Record));
    ASSERT_TRUE(Completions::WaitForCount(1));
    const VRX_Return done = Completions::Take()[0];
    EXPECT_EQ(done.error, VRX_GAIN_OUT_OF_RANGE);
    EXPECT_EQ(done.message, "Compensation gain is out of range.");
    EXPECT_TRUE(played->Take().empty());
}

// Follows updates the whole way from the played device's setters through a post to the subscriber
// of the real device. It checks which records arrive, in what order, and that unchanged or invalid
// ones stay away.
TEST_F(K27Loopback, UpdatesReachTheSubscriberAsRecordsAndSamples)
{
    RecordingK27Application application;
    real->setApplicationSubscriber(&application);
    // Declared after the application, so it is destroyed before it and the subscriber is still
    // there when the delivery ends.
    ScopedDelivery delivery(played, real);
    for (VRX_DataTypes type : {VRX_K27_DATA, VRX_K27_VARIABLE_CONFIGURATION, VRX_K27_CALIBRATIONS,
                               VRX_K27_HARDWARE_CONFIGURATION, VRX_K27_AUXILIARY_READBACKS, VRX_K27_OUTPUT,
                               VRX_K27_COMPENSATIONS, VRX_K27_PID_SETUP})
        real->AddSubscription(DataUpdateSubscription{type, UPDATE_ON_CHANGE});
    VRX_Return registered;
    // A failed registration would leave the waits below running to their end for nothing, so the
    // test stops here and shows the reason.
    ASSERT_TRUE(real->AddHostToUpdateList(&registered)) << registered.message;
    ASSERT_EQ(registered.error, VRX_SUCCESS);

    // Needed before the pushes: without a ring only the current sample is offered, and the first
    // two samples would be replaced by the third.
    ASSERT_TRUE(played->CreateSampleRing(16));
    const K27Data samples[] = {Sample(1, 1e-9f), Sample(2, -2e-6f), Sample(3, 3.5f)};
    for (const K27Data& s : samples)
        played->PushSample(s);
    K27HardwareConfiguration hardware{};
    hardware.highVoltageMaximum = 2000;
    hardware.floats1[3] = 2e-3f;
    played->setHardwareConfiguration(hardware);
    K27PidSetup setup{};
    setup.period = 1500;
    played->setPidSetup(setup);
    played->setVariableConfiguration(AcceptedConfiguration(), false); // not posted while invalid
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // Five are expected: three samples, the hardware configuration and the PID setup. The other
    // subscribed records were not set, and the variable configuration is not valid yet.
    ASSERT_TRUE(WaitFor([&] { return application.kept().size() >= 5; }));
    // The wait above ends as soon as five have arrived, so a record posted by mistake could still
    // be on its way. This pause gives it time to show up before the exact count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<RecordingK27Application::Kept> kept = application.kept();
    ASSERT_EQ(kept.size(), 5u);
    // The samples must arrive oldest first and ahead of the records, although the records were set
    // before the post.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(kept[i].type, VRX_K27_DATA);
        EXPECT_EQ(kept[i].bytes, BytesOf(samples[i])) << i;
    }
    EXPECT_EQ(kept[3].type, VRX_K27_HARDWARE_CONFIGURATION);
    EXPECT_EQ(kept[3].bytes, BytesOf(hardware));
    EXPECT_EQ(kept[4].type, VRX_K27_PID_SETUP);
    EXPECT_EQ(kept[4].bytes, BytesOf(setup));

    // The same configuration, now valid. It is the one thing that changed since the first post, so
    // exactly this record should follow.
    played->setVariableConfiguration(AcceptedConfiguration());
    ASSERT_TRUE(played->PostUpdate(UpdateRates(100)));
    // The list still holds the five earlier entries, so the new one is the sixth, at index 5.
    ASSERT_TRUE(WaitFor([&] { return application.kept().size() >= 6; }));
    kept = application.kept();
    EXPECT_EQ(kept[5].type, VRX_K27_VARIABLE_CONFIGURATION);
    EXPECT_EQ(kept[5].bytes, BytesOf(AcceptedConfiguration()));
}
