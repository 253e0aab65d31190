// XDR routines of the Q77 records; the update records become the DeviceData
// arms of their codes when the library loads. Q77Data has no routine: it
// travels as opaque bytes.
#include "rpc/Q77Records.h"

#include <cstddef>

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

bool_t xdr_Q77AdvancedConfiguration(XDR* xdrs, Q77AdvancedConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q77HCCConfiguration(XDR* xdrs, Q77HCCConfiguration* record)
{
    typedef Q77HCCConfiguration R;
    // Five words end at 20 and the double needs offset 24; three words run from 32 to 44, and fill
    // completes the 48 bytes. Moving a field breaks the runs coded below, so the offsets are
    // pinned here.
    static_assert(offsetof(R, value1) == 24 && offsetof(R, monitorCharge) == 32,
                  "Q77HCCConfiguration: fill at 20 and 44");
    // Each run starts at the named field and reads on through its neighbours: range to
    // beamDetectD, then value1, then monitorCharge to flags. That sends 20 + 8 + 12 = 40 bytes.
    return codeWords(xdrs, &record->range, 5)
        && codeDoubles(xdrs, &record->value1, 1)
        && codeWords(xdrs, &record->monitorCharge, 3);
}

bool_t xdr_Q77CurveFitConfiguration(XDR* xdrs, Q77CurveFitConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q77VariableConfiguration(XDR* xdrs, Q77VariableConfiguration* record)
{
    typedef Q77VariableConfiguration R;
    // These offsets also guard the word counts below, which are taken from distances between
    // fields: fill that slipped into a run would be counted and sent as a word.
    static_assert(offsetof(R, currentRange) == 16 && offsetof(R, advancedConfiguration) == 32
                      && offsetof(R, HCCConfiguration) == 96 && offsetof(R, curveFitConfiguration) == 144,
                  "Q77VariableConfiguration: fill at 12, doubles at 16");
    // The wire order is the field order without the fill: 3 words (the time stamp's two and
    // conversionsPerSample), 2 doubles, (96 - 32) / 4 = 16 words, the 40-byte HCC record, then
    // (176 - 144) / 4 = 8 words. In all 12 + 16 + 64 + 40 + 32 = 164 bytes. The HCC record needs
    // its own routine because it has a double and fill inside.
    return codeWords(xdrs, &record->integrationTime, 3)
        && codeDoubles(xdrs, &record->currentRange, 2)
        && codeWords(xdrs, &record->advancedConfiguration,
                     (offsetof(R, HCCConfiguration) - offsetof(R, advancedConfiguration)) / 4)
        && xdr_Q77HCCConfiguration(xdrs, &record->HCCConfiguration)
        && codeWords(xdrs, &record->curveFitConfiguration, (sizeof(R) - offsetof(R, curveFitConfiguration)) / 4);
}

bool_t xdr_Q77Output(XDR* xdrs, Q77Output* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_Q77ICReadbacks(XDR* xdrs, Q77ICReadbacks* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q77AuxiliaryReadbacks(XDR* xdrs, Q77AuxiliaryReadbacks* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q77HardwareConfiguration(XDR* xdrs, Q77HardwareConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q77Calibration(XDR* xdrs, Q77Calibration* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q77SingleCalibration(XDR* xdrs, Q77SingleCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q77AnalogCalibration(XDR* xdrs, Q77AnalogCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

// Every nested block is made of 4-byte fields, so the whole image is one run of 1164 / 4 = 291
// words with no fill to step over.
bool_t xdr_Q77Calibrations(XDR* xdrs, Q77Calibrations* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_Q77Compensation(XDR* xdrs, Q77Compensation* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q77DosimetrySettings(XDR* xdrs, Q77DosimetrySettings* record)
{
    return xdr_DosimetrySettings(xdrs, record);
}

bool_t xdr_Q77ConfigurationRequest(XDR* xdrs, Q77ConfigurationRequest* record)
{
    // Header and record are coded separately, which skips the 4 bytes of fill between them in
    // memory.
    return codeRequest(xdrs, record, xdr_Q77VariableConfiguration);
}

bool_t xdr_Q77OutputRequest(XDR* xdrs, Q77OutputRequest* record)
{
    return codeRequest(xdrs, record, xdr_Q77Output);
}

bool_t xdr_Q77CalibrationRequest(XDR* xdrs, Q77CalibrationRequest* record)
{
    return codeRequest(xdrs, record, xdr_Q77Calibrations);
}

bool_t xdr_Q77CompensationRequest(XDR* xdrs, Q77CompensationRequest* record)
{
    return codeRequest(xdrs, record, xdr_Q77Compensation);
}

namespace {

// The variable exists so that its initialiser runs the registration at load time; its value is not
// read here. recordArm takes the size from the routine's own record type, so the two cannot
// disagree. A new update record needs a row here as well as its code and routine.
[[maybe_unused]] const bool registered = registerRecordArms("Q77", {
    recordArm(VRX_Q77_IC_READBACKS, xdr_Q77ICReadbacks),
    recordArm(VRX_Q77_VARIABLE_CONFIGURATION, xdr_Q77VariableConfiguration),
    recordArm(VRX_Q77_CALIBRATIONS, xdr_Q77Calibrations),
    recordArm(VRX_Q77_HARDWARE_CONFIGURATION, xdr_Q77HardwareConfiguration),
    recordArm(VRX_Q77_AUXILIARY_READBACKS, xdr_Q77AuxiliaryReadbacks),
    recordArm(VRX_Q77_OUTPUT, xdr_Q77Output),
    recordArm(VRX_Q77_COMPENSATION, xdr_Q77Compensation),
});

} // namespace
} // namespace HwLink
