// XDR routines of the Q99 records; the update records become the DeviceData
// arms of their codes when the library loads. Q99Data has no routine: it
// travels as opaque bytes.
#include "rpc/Q99Records.h"

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

// The configuration records below do not go through this routine: their capacitor fields are
// four-byte values and travel inside runs of words.
bool_t xdr_Q99Capacitor(XDR* xdrs, Q99Capacitor* value) { return codeEnum(xdrs, value); }

bool_t xdr_Q99AdvancedConfiguration(XDR* xdrs, Q99AdvancedConfiguration* record)
{
    // All fields here are four bytes wide, so the 48 bytes hold no fill and amount to 12 words. A
    // double or a character field would need its own call, as in the routine below.
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q99HCCConfiguration(XDR* xdrs, Q99HCCConfiguration* record)
{
    typedef Q99HCCConfiguration R;
    // Seven words end at byte 28, but a double starts on a multiple of 8, so bytes 28 to 31 are
    // fill. The assertion stops the build if a new field moves the double or the words after it.
    static_assert(offsetof(R, value2) == 32 && offsetof(R, monitorCharge) == 40,
                  "Q99HCCConfiguration: fill at 28");
    // The order of the calls is the wire order, and the fill is skipped between the first two. The
    // last count is (104 - 40) / 4 = 16 words, so the wire size is 28 + 8 + 64 = 100 bytes.
    return codeWords(xdrs, &record->mode, 7)
        && codeDoubles(xdrs, &record->value2, 1)
        && codeWords(xdrs, &record->monitorCharge, (sizeof(R) - offsetof(R, monitorCharge)) / 4);
}

bool_t xdr_Q99CurveFitConfiguration(XDR* xdrs, Q99CurveFitConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q99VariableConfiguration(XDR* xdrs, Q99VariableConfiguration* record)
{
    typedef Q99VariableConfiguration R;
    static_assert(offsetof(R, currentRange) == 8 && offsetof(R, capacitor) == 24
                      && offsetof(R, HCCConfiguration) == 120 && offsetof(R, curveFitConfiguration) == 224
                      && offsetof(R, values1) == 260,
                  "Q99VariableConfiguration: doubles at 8, fill at 276");
    // The middle run is (120 - 24) / 4 = 24 words and takes in the advanced configuration. The HCC
    // part needs its own routine because of its inner fill. The last run stops at the end of
    // values1, not at sizeof(R), which would add the fill at 276: (260 + 16 - 224) / 4 = 13 words.
    return codeWords(xdrs, &record->integrationTime, 2)
        && codeDoubles(xdrs, &record->currentRange, 2)
        && codeWords(xdrs, &record->capacitor, (offsetof(R, HCCConfiguration) - offsetof(R, capacitor)) / 4)
        && xdr_Q99HCCConfiguration(xdrs, &record->HCCConfiguration)
        && codeWords(xdrs, &record->curveFitConfiguration,
                     (offsetof(R, values1) + sizeof record->values1 - offsetof(R, curveFitConfiguration)) / 4);
}

bool_t xdr_Q99Output(XDR* xdrs, Q99Output* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q99AuxiliaryReadbacks(XDR* xdrs, Q99AuxiliaryReadbacks* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q99ICReadbacks(XDR* xdrs, Q99ICReadbacks* record) { return codeWordRecord(xdrs, record); }
// Covers both parts at once, 24 + 40 = 64 bytes, without calling the two routines above.
bool_t xdr_Q99Readbacks(XDR* xdrs, Q99Readbacks* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q99HardwareConfiguration(XDR* xdrs, Q99HardwareConfiguration* record)
{
    typedef Q99HardwareConfiguration R;
    static_assert(offsetof(R, doubles1) == 8 && offsetof(R, float1) == 72 && offsetof(R, double1) == 80
                      && offsetof(R, values1) == 104,
                  "Q99HardwareConfiguration layout");
    // The count of 8 runs on from doubles1 through doubles2 and doubles3 (2 + 2 + 4), which the
    // assertion confirms: (72 - 8) / 8 = 8. This layout has no fill, so all 136 bytes travel.
    return codeWords(xdrs, &record->value1, 2)
        && codeDoubles(xdrs, record->doubles1, 8)
        && codeWords(xdrs, &record->float1, 2)
        && codeDoubles(xdrs, &record->double1, 3)
        && codeWords(xdrs, record->values1, 8);
}

bool_t xdr_Q99Calibration(XDR* xdrs, Q99Calibration* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q99SingleCalibration(XDR* xdrs, Q99SingleCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q99AnalogInCalibration(XDR* xdrs, Q99AnalogInCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q99AnalogOutCalibration(XDR* xdrs, Q99AnalogOutCalibration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_Q99Calibrations(XDR* xdrs, Q99Calibrations* record) { return codeWordRecord(xdrs, record); }
bool_t xdr_Q99Compensation(XDR* xdrs, Q99Compensation* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_Q99DosimetrySettings(XDR* xdrs, Q99DosimetrySettings* record)
{
    return xdr_DosimetrySettings(xdrs, record);
}

bool_t xdr_Q99ConfigurationRequest(XDR* xdrs, Q99ConfigurationRequest* record)
{
    // The record has to be coded by its own routine here, since both the request and the record
    // contain fill: 296 bytes in memory less 4 before the record and 8 inside it give 284.
    return codeRequest(xdrs, record, xdr_Q99VariableConfiguration);
}

bool_t xdr_Q99OutputRequest(XDR* xdrs, Q99OutputRequest* record)
{
    return codeRequest(xdrs, record, xdr_Q99Output);
}

bool_t xdr_Q99CalibrationRequest(XDR* xdrs, Q99CalibrationRequest* record)
{
    return codeRequest(xdrs, record, xdr_Q99Calibrations);
}

bool_t xdr_Q99CompensationRequest(XDR* xdrs, Q99CompensationRequest* record)
{
    return codeRequest(xdrs, record, xdr_Q99Compensation);
}

namespace {

// The initializer runs for its side effect and nothing reads the flag. Only records with an update
// code of their own are listed; nested and argument records are reached through other routines.
[[maybe_unused]] const bool registered = registerRecordArms("Q99", {
    recordArm(VRX_Q99_READBACKS, xdr_Q99Readbacks),
    recordArm(VRX_Q99_VARIABLE_CONFIGURATION, xdr_Q99VariableConfiguration),
    recordArm(VRX_Q99_CALIBRATIONS, xdr_Q99Calibrations),
    recordArm(VRX_Q99_HARDWARE_CONFIGURATION, xdr_Q99HardwareConfiguration),
    recordArm(VRX_Q99_OUTPUT, xdr_Q99Output),
    recordArm(VRX_Q99_COMPENSATION, xdr_Q99Compensation),
});

} // namespace
} // namespace HwLink
