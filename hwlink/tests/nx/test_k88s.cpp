// The K88S on its own: what the model is, a stopped device's answers, its
// status byte, its update records and the dispatch of its subscriber
// interface. The commands against the K88S program are in
// test_k88s_loopback.cpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nx/K88S/K88S.h"
#include "nx/K88S/K88SApplication.h"
#include "platform/XMLNode.h"
#include "system/VRXChannelFactory.h"

using namespace HwLink;

TEST(K88SObject, WhatTheModelIs)
{
    K88S k88s("127.0.0.1", "k88s");
    EXPECT_EQ(k88s.deviceType(), K88S_DEVICE);
    EXPECT_EQ(k88s.numberOfLoops(), 2u);
    EXPECT_STREQ(k88s.deviceDescription(), "K88S Electrometer");
    // The model registry has to hand out K88S::Create itself for this type, so that a device made
    // by its type becomes a K88S. Comparing the pointers proves the entry without creating a
    // second device.
    EXPECT_EQ(VRXDeviceNX::GetModel(K88S_DEVICE), &K88S::Create);
    // The K88S has no channels of its own.
    EXPECT_FALSE(VRXChannelFactory::HasChannels(K88S_DEVICE));
    EXPECT_EQ(VRXChannelFactory::GetCreator(K88S_DEVICE), nullptr);
    XMLNode element = XMLNode::createXMLTopNode("loopcontroller");
    k88s.toXML(&element, 0);
    EXPECT_STREQ(element.getAttribute("type"), "K88S");
    EXPECT_EQ(K88S::MIN_ADC_RATE, 2000u);
    EXPECT_EQ(K88S::MAX_ADC_RATE, 1000000u);
    EXPECT_EQ(K88S::MAX_DATA_BUFFER, 65535u);
    EXPECT_EQ(K88S::MAX_SWEEP_DATA_BUFFER, 8u);
    // Without a model client there is nothing to reload or save again.
    EXPECT_FALSE(k88s.ReloadSavedConfiguration());
    EXPECT_FALSE(k88s.ReSaveConfiguration());
}

// A K88S that was only constructed has no connection to send on. The forms with a VRX_Return
// answer false and put VRX_REFUSED into the result, while the direct forms return that code
// themselves, so the two tables need different checks.
TEST(K88SObject, AStoppedDeviceRefusesEveryModelOperation)
{
    K88S k88s("127.0.0.1", "stopped");
    // The records keep their initial values. With an ADC rate of 0, below MIN_ADC_RATE, a
    // connected K88S answers VRX_OUT_OF_RANGE; getting VRX_REFUSED here shows that the stopped
    // device is recognised before the content is checked.
    const K88SVariableConfiguration configuration{};
    const K88SOutput output{};
    const K88SEncoderConfiguration encoder{};
    const K88SAnalogOutputWaveform waveform{};
    const K88SCalibrations calibrations{};
    const K88SCompensation compensation{};
    const std::vector<std::pair<const char*, std::function<bool(VRX_Return*)>>> synchronous = {
        {"SetConfiguration", [&](VRX_Return* r) { return k88s.SetConfiguration(configuration, r); }},
        {"SaveConfiguration", [&](VRX_Return* r) { return k88s.SaveConfiguration(r); }},
        {"SetOutput", [&](VRX_Return* r) { return k88s.SetOutput(output, r); }},
        {"SetEncoderConfiguration", [&](VRX_Return* r) { return k88s.SetEncoderConfiguration(encoder, r); }},
        {"SetOutputWaveform", [&](VRX_Return* r) { return k88s.SetOutputWaveform(waveform, r); }},
        {"Calibrate", [&](VRX_Return* r) { return k88s.Calibrate(129, K88S_RANGE_1MA, r); }},
        {"ClearCalibration", [&](VRX_Return* r) { return k88s.ClearCalibration(r); }},
        {"ZeroEncoder", [&](VRX_Return* r) { return k88s.ZeroEncoder(r); }},
        {"SetCalibration", [&](VRX_Return* r) { return k88s.SetCalibration(calibrations, r); }},
        {"SetCompensation", [&](VRX_Return* r) { return k88s.SetCompensation(compensation, r); }},
    };
    for (const auto& form : synchronous) {
        SCOPED_TRACE(form.first);
        VRX_Return result;
        EXPECT_FALSE(form.second(&result));
        EXPECT_EQ(result.error, VRX_REFUSED);
    }
    // SetCompensation is missing from this table because it has no direct form; the other nine
    // operations of the table above are here. An operation that gains a direct form needs an entry
    // in both.
    const std::vector<std::pair<const char*, std::function<int16_t()>>> direct = {
        {"SetConfiguration", [&] { return k88s.SetConfiguration(configuration); }},
        {"SaveConfiguration", [&] { return k88s.SaveConfiguration(); }},
        {"SetOutput", [&] { return k88s.SetOutput(output); }},
        {"SetEncoderConfiguration", [&] { return k88s.SetEncoderConfiguration(encoder); }},
        {"SetOutputWaveform", [&] { return k88s.SetOutputWaveform(waveform); }},
        {"Calibrate", [&] { return k88s.Calibrate(0, K88S_RANGE_10UA); }},
        {"ClearCalibration", [&] { return k88s.ClearCalibration(); }},
        {"ZeroEncoder", [&] { return k88s.ZeroEncoder(); }},
        {"SetCalibration", [&] { return k88s.SetCalibration(calibrations); }},
    };
    for (const auto& form : direct) {
        SCOPED_TRACE(form.first);
        EXPECT_EQ(form.second(), VRX_REFUSED);
    }
}

// The model status is the byte in bits 16 to 23 of the status word, and acquisition counts as
// running while bit 18 of the word, 0x04 in that byte, is clear. For 0x00FB0000 the byte is 0xFB,
// binary 11111011, whose bit 2 is clear, so the device is acquiring.
TEST(K88SObject, StatusByteAndAcquisitionFlag)
{
    struct Case {
        uint32_t word;
        uint8_t modelStatus;
        bool acquiring;
    } const cases[] = {
        {0x00000000, 0x00, true},
        {0x00040000, 0x04, false}, // bit 18: not acquiring
        {0x00FB0000, 0xFB, true},
        {0xFFFFFFFF, 0xFF, false},
        {0x0000FFFF, 0x00, true},
    };
    // One device takes all the words in turn, so each status has to replace the one before: after
    // 0xFFFFFFFF the word 0x0000FFFF must bring the byte back to 0x00 and the acquisition flag
    // back to true.
    K88S k88s("127.0.0.1", "status");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        DeviceStatus status{};
        status.status = c.word;
        status.state = 6;
        EXPECT_TRUE(k88s.ProcessStatus(status));
        EXPECT_EQ(k88s.modelStatus(), c.modelStatus);
        EXPECT_EQ(k88s.acquisitionRunning(), c.acquiring);
        EXPECT_EQ(k88s.state(), 6) << "the base's part still runs";
        EXPECT_EQ(k88s.status() & 0x00FF0000u, unsigned(c.modelStatus) << 16);
    }
    EXPECT_FALSE(k88s.bufferMode()) << "left alone";
}

// Three calls work together for each update type. dataTypeChanged reports the changed flag and
// clears it, dataByType fills the entry and its size whether or not the flag is set, and
// returnDataByType takes back an entry that could not be posted and sets the flag again, so that
// the data is offered once more.
TEST(K88SObject, UpdateRecordsFollowTheContract)
{
    K88S k88s("127.0.0.1", "records");
    // The calibrations start as unit gains without valid rows.
    const K88SCalibrations initial = k88s.calibrations();
    for (const K88SCalibration& range : initial.ranges) {
        EXPECT_EQ(range.validMask, 0u);
        for (unsigned i = 0; i < K88S_CHANNELS; ++i) {
            EXPECT_EQ(range.gain[i], 1.0f);
            EXPECT_EQ(range.offset[i], 0.0f);
        }
    }

    struct Case {
        VRX_DataTypes type;
        // The sizes pin the record layouts, so an added or widened field shows up here. A
        // compensation is a 4-byte mask plus 32 gains and 32 offsets of 4 bytes, 4 + 128 + 128 =
        // 260; a waveform is two 4-byte fields plus 512 samples, 8 + 2048 = 2056.
        unsigned size;
        bool opaque;
    } const always[] = {
        {VRX_K88S_OUTPUT, 44, false},
        {VRX_K88S_COMPENSATION, 260, false},
        {VRX_K88S_ENCODER_CONFIGURATION, 24, false},
        {VRX_K88S_CALIBRATIONS, 1140, false},
        {VRX_K88S_HARDWARE_CONFIGURATION, 184, false},
        {VRX_K88S_READBACKS, 68, false},
        {VRX_K88S_ANALOG_OUTPUT_WAVEFORM, 2056, false},
    };
    for (const Case& c : always) {
        SCOPED_TRACE(c.type);
        DeviceData entry{};
        entry.type = c.type;
        unsigned size = 0;
        EXPECT_FALSE(k88s.dataTypeChanged(c.type)) << "unchanged at first";
        EXPECT_EQ(k88s.dataByType(&entry, &size), VRX_SUCCESS);
        EXPECT_EQ(size, c.size);
        EXPECT_NE(entry.record, nullptr);
        EXPECT_EQ(k88s.returnDataByType(&entry), VRX_SUCCESS);
        EXPECT_TRUE(k88s.dataTypeChanged(c.type)) << "offered again after a failed post";
        EXPECT_FALSE(k88s.dataTypeChanged(c.type));
    }
    K88SReadbacks readbacks{};
    readbacks.ic.temperatureRaw = 21.5f;
    k88s.setReadbacks(readbacks);
    EXPECT_TRUE(k88s.dataTypeChanged(VRX_K88S_READBACKS));
    DeviceData entry{};
    entry.type = VRX_K88S_READBACKS;
    unsigned size = 0;
    ASSERT_EQ(k88s.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(static_cast<K88SReadbacks*>(entry.record)->ic.temperatureRaw, 21.5f);

    // The settings only once the device gave them.
    entry = DeviceData{};
    entry.type = VRX_K88S_VARIABLE_CONFIGURATION;
    EXPECT_EQ(k88s.dataByType(&entry, &size), VRX_NO_DATA);
    // Giving the entry back is accepted even though nothing was handed out, but it must not make
    // the type look changed: a later post would then ask for settings that do not exist.
    EXPECT_EQ(k88s.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_FALSE(k88s.dataTypeChanged(VRX_K88S_VARIABLE_CONFIGURATION)) << "never changed while not valid";
    K88SVariableConfiguration configuration{};
    configuration.adcRate = 4000;
    k88s.setVariableConfiguration(configuration);
    EXPECT_TRUE(k88s.variableConfigurationValid());
    EXPECT_TRUE(k88s.dataTypeChanged(VRX_K88S_VARIABLE_CONFIGURATION));
    ASSERT_EQ(k88s.dataByType(&entry, &size), VRX_SUCCESS);
    EXPECT_EQ(size, 196u);
    EXPECT_EQ(static_cast<K88SVariableConfiguration*>(entry.record)->adcRate, 4000u);

    // The sweep data never comes from the device object.
    entry = DeviceData{};
    entry.type = VRX_K88S_SWEEP_DATA;
    EXPECT_EQ(k88s.dataByType(&entry, &size), VRX_NO_DATA);
    // For the settings above a return succeeds even without data; for the sweep data it has to
    // fail, since this object never supplied the entry.
    EXPECT_NE(k88s.returnDataByType(&entry), VRX_SUCCESS);
    EXPECT_FALSE(k88s.dataTypeChanged(VRX_K88S_SWEEP_DATA));
}

// A sample counts as present when its seconds or its nanoseconds are not zero, or when bit 30 of
// the third word is set. Other content, channel values included, does not make it present.
TEST(K88SObject, TheDataSampleIsThereOnceItHasATimeOrBit30)
{
    struct Case {
        const char* name;
        uint32_t words[3];
        bool available;
    } const cases[] = {
        {"all zero", {0, 0, 0}, false},
        {"seconds", {1, 0, 0}, true},
        {"nanoseconds", {0, 1, 0}, true},
        {"bit 30 of the third word", {0, 0, 1u << 30}, true},
        {"other bits of the third word", {0, 0, ~(1u << 30)}, false},
    };
    K88S k88s("127.0.0.1", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        K88SData data{};
        // The words are laid over the first 12 bytes of the record, so the test fixes the
        // positions of the time and of the third word and not just the field names.
        std::memcpy(&data, c.words, sizeof c.words);
        data.channels[31] = 7.0f;
        k88s.setData(data);
        DeviceData entry{};
        entry.type = VRX_K88S_DATA;
        unsigned size = 0;
        if (!c.available) {
            EXPECT_EQ(k88s.dataByType(&entry, &size), VRX_NO_DATA);
            continue;
        }
        ASSERT_EQ(k88s.dataByType(&entry, &size), VRX_SUCCESS);
        EXPECT_EQ(size, 176u);
        // A sample travels as opaque bytes with a length rather than through entry.record, so the
        // length is asserted before the last channel is read from the bytes.
        ASSERT_EQ(entry.opaque.length, 176u);
        EXPECT_EQ(reinterpret_cast<K88SData*>(entry.opaque.bytes)->channels[31], 7.0f);
    }

    // Initiate starts from an empty sample.
    K88SData data{};
    // The time makes the sample present first; without it, finding no data after ProcessInitiate
    // would prove nothing, as an empty sample is not handed out anyway.
    data.timestamp.tv_sec = 5;
    k88s.setData(data);
    k88s.ProcessInitiate(nullptr);
    EXPECT_FALSE(k88s.dataTypeChanged(VRX_K88S_DATA));
    DeviceData entry{};
    entry.type = VRX_K88S_DATA;
    unsigned size = 0;
    EXPECT_EQ(k88s.dataByType(&entry, &size), VRX_NO_DATA);
}

namespace {

// Remembers which handler saw which record address.
class RecordingK88SApplication : public K88SApplication {
public:
    // The handler names are kept in call order and the address only for comparison. Nothing reads
    // through it, so one zeroed buffer can stand for every record type.
    struct Seen {
        std::string handler;
        const void* record;
    };
    std::vector<Seen> seen;

    bool ProcessSweepData(K88SSweepData* r) override { return keep("SweepData", r); }
    bool ProcessData(K88SData* r) override { return keep("Data", r); }
    bool ProcessVariableConfiguration(K88SVariableConfiguration* r) override
    {
        return keep("VariableConfiguration", r);
    }
    bool ProcessOutput(K88SOutput* r) override { return keep("Output", r); }
    bool ProcessEncoderConfiguration(K88SEncoderConfiguration* r) override { return keep("EncoderConfiguration", r); }
    bool ProcessAnalogOutputWaveform(K88SAnalogOutputWaveform* r) override { return keep("AnalogOutputWaveform", r); }
    bool ProcessCalibration(K88SCalibrations* r) override { return keep("Calibration", r); }
    bool ProcessHardwareConfiguration(K88SHardwareConfiguration* r) override
    {
        return keep("HardwareConfiguration", r);
    }
    bool ProcessAuxiliaryReadbacks(K88SAuxiliaryReadbacks* r) override { return keep("AuxiliaryReadbacks", r); }
    bool ProcessCompensation(K88SCompensation* r) override { return keep("Compensation", r); }
    bool ProcessICReadbacks(K88SICReadbacks* r) override { return keep("ICReadbacks", r); }

private:
    bool keep(const char* handler, const void* record)
    {
        seen.push_back(Seen{handler, record});
        return true;
    }
};

} // namespace

// An update is a VRX_Return whose data points to a DeviceData; ProcessUpdates selects the handler
// by the entry's type. No device takes part, so the test hands the updates over itself.
TEST(K88SApplicationDispatch, EachTypeReachesItsHandler)
{
    alignas(8) uint8_t record[2100] = {};
    struct Case {
        VRX_DataTypes type;
        std::vector<std::string> handlers;
    } const cases[] = {
        {VRX_K88S_SWEEP_DATA, {"SweepData"}},
        {VRX_K88S_VARIABLE_CONFIGURATION, {"VariableConfiguration"}},
        {VRX_K88S_OUTPUT, {"Output"}},
        {VRX_K88S_ENCODER_CONFIGURATION, {"EncoderConfiguration"}},
        {VRX_K88S_ANALOG_OUTPUT_WAVEFORM, {"AnalogOutputWaveform"}},
        {VRX_K88S_CALIBRATIONS, {"Calibration"}},
        {VRX_K88S_HARDWARE_CONFIGURATION, {"HardwareConfiguration"}},
        {VRX_K88S_COMPENSATION, {"Compensation"}},
        {VRX_K88S_READBACKS, {"AuxiliaryReadbacks", "ICReadbacks"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RecordingK88SApplication application;
        DeviceData entry{};
        entry.type = c.type;
        entry.record = record;
        // The update keeps the address of the entry, so setting entry.record to null further down
        // changes what the second ProcessUpdates sees.
        VRX_Return update(VRX_SUCCESS, c.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
        ASSERT_EQ(application.seen.size(), c.handlers.size());
        for (size_t i = 0; i < c.handlers.size(); ++i)
            EXPECT_EQ(application.seen[i].handler, c.handlers[i]);
        EXPECT_EQ(application.seen[0].record, record);
        if (c.type == VRX_K88S_READBACKS)
            EXPECT_EQ(application.seen[1].record, record + 28) << "the ion-chamber readbacks follow at byte 28";
        // Without a record: counted, no handler.
        entry.record = nullptr;
        EXPECT_TRUE(application.ProcessUpdates(&update));
        EXPECT_EQ(application.seen.size(), c.handlers.size());
        EXPECT_EQ(application.GetUpdateCount(), 2);
    }
}

TEST(K88SApplicationDispatch, ADataSampleOnlyAtItsOwnSize)
{
    // One byte more than a sample, so that the length 177 still describes memory that exists.
    alignas(8) char bytes[177] = {};
    for (uint32_t length : {176u, 175u, 177u, 0u}) {
        SCOPED_TRACE(length);
        RecordingK88SApplication application;
        DeviceData entry{};
        entry.type = VRX_K88S_DATA;
        entry.opaque = {length, bytes};
        VRX_Return update(VRX_SUCCESS, entry.type, &entry);
        EXPECT_TRUE(application.ProcessUpdates(&update));
        // A sample is passed on only at exactly 176 bytes; one byte less or more, or none at all,
        // is dropped without an error, because the handler is given a full K88SData.
        EXPECT_EQ(application.seen.size(), length == 176 ? 1u : 0u);
        EXPECT_EQ(application.GetUpdateCount(), 1) << "counted as processed in every case";
    }
    // Another model's record is not the K88S's.
    RecordingK88SApplication application;
    DeviceData entry{};
    // A foreign type gives false and a K88S sample of the wrong size gives true, so false means
    // that the type is not the K88S's and not that the content was bad.
    entry.type = VRX_DataTypes(113);
    entry.record = bytes;
    VRX_Return other(VRX_SUCCESS, entry.type, &entry);
    EXPECT_FALSE(application.ProcessUpdates(&other));
    EXPECT_TRUE(application.seen.empty());
}
