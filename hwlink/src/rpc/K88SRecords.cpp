// XDR routines of the K88S records; the update records become the
// DeviceData arms of their codes when the library loads. K88SData has no
// routine: it travels as opaque bytes.
#include "rpc/K88SRecords.h"

#include <cstddef>

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

bool_t xdr_K88SRange(XDR* xdrs, K88SRange* value) { return codeEnum(xdrs, value); }

bool_t xdr_K88SOutput(XDR* xdrs, K88SOutput* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_K88SCalibration(XDR* xdrs, K88SCalibration* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_K88SCompensation(XDR* xdrs, K88SCompensation* record) { return codeWordRecord(xdrs, record); }

// Used both for the update arm and as the payload of K88SEncoderRequest, so a layout change
// affects both directions.
bool_t xdr_K88SEncoderConfiguration(XDR* xdrs, K88SEncoderConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

// Freeing codes nothing and always succeeds, so that a list holding a record
// whose discriminant failed to decode is still freed to its end.
bool_t xdr_K88SAcquisition(XDR* xdrs, K88SAcquisition* record)
{
    if (xdrs->x_op == XDR_FREE)
        return TRUE;
    // The discriminant goes first because it decides what follows: the wire length varies with the
    // mode, although the record in memory has a fixed size.
    if (!xdr_int32_t(xdrs, &record->acquisitionMode))
        return FALSE;
    const int32_t mode = record->acquisitionMode;
    // Checked after coding, so the same test covers a value just decoded and one about to be sent.
    // On encode the bad discriminant is already in the stream when this fails, and the caller must
    // give up the whole message.
    if (mode < 0 || mode >= K88S_ACQUISITION_MODES)
        return FALSE;
    if (mode == K88S_ACQUISITION_SWEEP)
        return codeWordRecord(xdrs, &record->sweep);
    if (mode == K88S_ACQUISITION_ENCODER)
        return codeWordRecord(xdrs, &record->encoder);
    // The remaining modes have no arm and send the discriminant alone. On decode the arm's bytes
    // keep what they held before, so they mean nothing in these modes.
    return TRUE;
}

bool_t xdr_K88SAnalogOutputMode(XDR* xdrs, K88SAnalogOutputMode* record)
{
    // The record owns no heap memory. Without this early exit, a mode left out of range by a
    // failed decode would make the free fail too, and ServeProgram drops a connection whose
    // arguments cannot be freed.
    if (xdrs->x_op == XDR_FREE)
        return TRUE;
    if (!xdr_int32_t(xdrs, &record->mode))
        return FALSE;
    if (record->mode < 0 || record->mode >= K88S_ANALOG_OUTPUT_MODES)
        return FALSE;
    // Unlike the acquisition arms, the value follows in every accepted mode, so this record always
    // takes two words on the wire.
    return xdr_u_int32_t(xdrs, &record->value);
}

bool_t xdr_K88SSettingsBlock(XDR* xdrs, K88SSettingsBlock* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_K88SVariableConfiguration(XDR* xdrs, K88SVariableConfiguration* record)
{
    typedef K88SVariableConfiguration R;
    // The offsets are pinned because the word counts below are computed from them. A field added
    // before value3 trips this assertion, while one added after it does not.
    static_assert(offsetof(R, acquisition) == 76 && offsetof(R, startTriggerSource) == 96
                      && offsetof(R, analogOutput) == 168 && offsetof(R, value3) == 176,
                  "K88SVariableConfiguration: the two unions between runs of words");
    // The record cannot go out as one run, since the acquisition union varies in wire length. It
    // is coded in five steps: 76 / 4 = 19 words, the acquisition, (168 - 96) / 4 = 18 words, the
    // analog output mode, then everything from value3 to the end of the struct. A 4-byte field
    // appended at the end is therefore sent without a change here, and both peers must agree on
    // it. The first step that fails stops the rest.
    return codeWords(xdrs, &record->adcRate, offsetof(R, acquisition) / 4)
        && xdr_K88SAcquisition(xdrs, &record->acquisition)
        && codeWords(xdrs, &record->startTriggerSource,
                     (offsetof(R, analogOutput) - offsetof(R, startTriggerSource)) / 4)
        && xdr_K88SAnalogOutputMode(xdrs, &record->analogOutput)
        && codeWords(xdrs, &record->value3, (sizeof(R) - offsetof(R, value3)) / 4);
}

bool_t xdr_K88SSingleCalibration(XDR* xdrs, K88SSingleCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K88SAnalogInCalibration(XDR* xdrs, K88SAnalogInCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K88SAnalogOutCalibration(XDR* xdrs, K88SAnalogOutCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K88SCalibrations(XDR* xdrs, K88SCalibrations* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_K88SHardwareConfiguration(XDR* xdrs, K88SHardwareConfiguration* record)
{
    typedef K88SHardwareConfiguration R;
    // These offsets show that the runs below meet: eight doubles from 72 end at 136, two words end
    // at 144, and one double ends at 152, where values1 starts.
    static_assert(offsetof(R, versions) == 28 && offsetof(R, doubles1) == 72 && offsetof(R, float1) == 136
                      && offsetof(R, double1) == 144 && offsetof(R, values1) == 152,
                  "K88SHardwareConfiguration layout");
    // Characters, words and doubles each need their own coder, because XDR orders the bytes of
    // each kind differently. The first word run is counted up to and including highVoltageMaximum,
    // not up to doubles1, so any alignment gap before the doubles stays off the wire.
    return codeChars(xdrs, record->bytes1, sizeof record->bytes1)
        && codeChars(xdrs, record->text1, sizeof record->text1)
        && codeChars(xdrs, record->text2, sizeof record->text2)
        && codeChars(xdrs, record->text3, sizeof record->text3)
        && codeWords(xdrs, record->versions, (offsetof(R, highVoltageMaximum) + 4 - offsetof(R, versions)) / 4)
        && codeDoubles(xdrs, record->doubles1, 8)
        && codeWords(xdrs, &record->float1, 2)
        && codeDoubles(xdrs, &record->double1, 1)
        && codeWords(xdrs, record->values1, 8);
}

bool_t xdr_K88SSweepPoint(XDR* xdrs, K88SSweepPoint* record) { return codeWordRecord(xdrs, record); }

// A count without points is refused rather than read through a null pointer.
bool_t xdr_K88SSweepData(XDR* xdrs, K88SSweepData* record)
{
    static_assert(offsetof(K88SSweepData, count) == 48, "K88SSweepData: a 48-byte header");
    // Only encoding needs the test: a decode starts with null points as a matter of course, and a
    // free accepts them. A count of 0 with null points is valid and sends an empty list.
    if (xdrs->x_op == XDR_ENCODE && record->count > 0 && record->points == nullptr)
        return FALSE;
    // The header is 48 / 4 = 12 words; xdr_array then codes the count and the points. On decode it
    // refuses a count above K88S_MAX_SWEEP_POINTS and allocates the list only if points is null,
    // so the record must be zeroed beforehand. The same call with XDR_FREE releases that list,
    // which makes this record one that must be freed after use.
    return codeWords(xdrs, &record->timestamp, offsetof(K88SSweepData, count) / 4)
        && xdr_array(xdrs, reinterpret_cast<char**>(&record->points), &record->count, K88S_MAX_SWEEP_POINTS,
                     sizeof(K88SSweepPoint), routineOf(xdr_K88SSweepPoint));
}

bool_t xdr_K88SAuxiliaryReadbacks(XDR* xdrs, K88SAuxiliaryReadbacks* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K88SICReadbacks(XDR* xdrs, K88SICReadbacks* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_K88SReadbacks(XDR* xdrs, K88SReadbacks* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_K88SAnalogOutputWaveform(XDR* xdrs, K88SAnalogOutputWaveform* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K88SConfigurationRequest(XDR* xdrs, K88SConfigurationRequest* record)
{
    // The payload has to go through its own routine, not a plain word run, because it contains the
    // two unions.
    return codeRequest(xdrs, record, xdr_K88SVariableConfiguration);
}

bool_t xdr_K88SEncoderRequest(XDR* xdrs, K88SEncoderRequest* record)
{
    return codeRequest(xdrs, record, xdr_K88SEncoderConfiguration);
}

bool_t xdr_K88SWaveformRequest(XDR* xdrs, K88SWaveformRequest* record)
{
    return codeRequest(xdrs, record, xdr_K88SAnalogOutputWaveform);
}

bool_t xdr_K88SCalibrationRequest(XDR* xdrs, K88SCalibrationRequest* record)
{
    return codeRequest(xdrs, record, xdr_K88SCalibrations);
}

bool_t xdr_K88SOutputRequest(XDR* xdrs, K88SOutputRequest* record)
{
    return codeRequest(xdrs, record, xdr_K88SOutput);
}

bool_t xdr_K88SCompensationRequest(XDR* xdrs, K88SCompensationRequest* record)
{
    return codeRequest(xdrs, record, xdr_K88SCompensation);
}

namespace {

// Runs during static initialization, pairing each update code with its routine. Types that have a
// routine but no entry, such as K88SSweepPoint and K88SAcquisition, are coded as parts of other
// records. Giving a code the wrong routine would compile and then misread the stream.
[[maybe_unused]] const bool registered = registerRecordArms("K88S", {
    recordArm(VRX_K88S_OUTPUT, xdr_K88SOutput),
    recordArm(VRX_K88S_COMPENSATION, xdr_K88SCompensation),
    recordArm(VRX_K88S_ENCODER_CONFIGURATION, xdr_K88SEncoderConfiguration),
    recordArm(VRX_K88S_VARIABLE_CONFIGURATION, xdr_K88SVariableConfiguration),
    recordArm(VRX_K88S_CALIBRATIONS, xdr_K88SCalibrations),
    recordArm(VRX_K88S_HARDWARE_CONFIGURATION, xdr_K88SHardwareConfiguration),
    recordArm(VRX_K88S_SWEEP_DATA, xdr_K88SSweepData),
    recordArm(VRX_K88S_READBACKS, xdr_K88SReadbacks),
    recordArm(VRX_K88S_ANALOG_OUTPUT_WAVEFORM, xdr_K88SAnalogOutputWaveform),
});

} // namespace
} // namespace HwLink
