// XDR routines of the K27 records; the update records become the DeviceData
// arms of their codes when the library loads. K27Data has no routine: it
// travels as opaque bytes. Every K27 record is a run of 4-byte scalars.
#include "rpc/K27Records.h"

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

bool_t xdr_K27VariableConfiguration(XDR* xdrs, K27VariableConfiguration* record)
{
    // Declaration order is wire order, so moving a field changes the protocol. The 100 bytes go
    // out as 25 words, the first two being integrationTime. A double or a char array could not be
    // coded this way, as its bytes would be reordered wrongly on a little-endian host.
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K27Output(XDR* xdrs, K27Output* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_K27Calibration(XDR* xdrs, K27Calibration* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_K27SingleCalibration(XDR* xdrs, K27SingleCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K27AnalogInputCalibration(XDR* xdrs, K27AnalogInputCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

// With four channels and four analog outputs, this record, K27Calibration and K27Compensations are
// all the same type, CalibrationBlock<4>. The compiler cannot catch one being passed for another;
// only the routine name and the update code tell them apart.
bool_t xdr_K27AnalogOutputCalibration(XDR* xdrs, K27AnalogOutputCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

// Nested blocks stay a plain run of words: 4 ranges of 36 bytes, two single calibrations of 12,
// then 20 and 36 make 224 bytes, or 56 words.
bool_t xdr_K27Calibrations(XDR* xdrs, K27Calibrations* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_K27Compensations(XDR* xdrs, K27Compensations* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_K27HardwareConfiguration(XDR* xdrs, K27HardwareConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K27AuxiliaryReadbacks(XDR* xdrs, K27AuxiliaryReadbacks* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_K27PidSetup(XDR* xdrs, K27PidSetup* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_K27PidArgs(XDR* xdrs, K27PidArgs* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_K27ConfigurationRequest(XDR* xdrs, K27ConfigurationRequest* record)
{
    return codeRequest(xdrs, record, xdr_K27VariableConfiguration);
}

bool_t xdr_K27OutputRequest(XDR* xdrs, K27OutputRequest* record)
{
    return codeRequest(xdrs, record, xdr_K27Output);
}

bool_t xdr_K27CalibrationRequest(XDR* xdrs, K27CalibrationRequest* record)
{
    // The payload is the whole calibration set, with every range and the analog blocks, not the
    // block of one range.
    return codeRequest(xdrs, record, xdr_K27Calibrations);
}

bool_t xdr_K27CompensationRequest(XDR* xdrs, K27CompensationRequest* record)
{
    return codeRequest(xdrs, record, xdr_K27Compensations);
}

bool_t xdr_K27PidArgsRequest(XDR* xdrs, K27PidArgsRequest* record)
{
    return codeRequest(xdrs, record, xdr_K27PidArgs);
}

bool_t xdr_K27PidSetupRequest(XDR* xdrs, K27PidSetupRequest* record)
{
    return codeRequest(xdrs, record, xdr_K27PidSetup);
}

namespace {

// The bool exists for its initializer, which does the registration. A new update record needs its
// code paired with its routine here; request records are program arguments and get no arm.
[[maybe_unused]] const bool registered = registerRecordArms("K27", {
    recordArm(VRX_K27_VARIABLE_CONFIGURATION, xdr_K27VariableConfiguration),
    recordArm(VRX_K27_CALIBRATIONS, xdr_K27Calibrations),
    recordArm(VRX_K27_HARDWARE_CONFIGURATION, xdr_K27HardwareConfiguration),
    recordArm(VRX_K27_AUXILIARY_READBACKS, xdr_K27AuxiliaryReadbacks),
    recordArm(VRX_K27_OUTPUT, xdr_K27Output),
    recordArm(VRX_K27_COMPENSATIONS, xdr_K27Compensations),
    recordArm(VRX_K27_PID_SETUP, xdr_K27PidSetup),
});

} // namespace
} // namespace HwLink
