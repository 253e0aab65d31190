// XDR routines of the T73 records; the update records become the DeviceData
// arms of their codes when the library loads.
#include "rpc/T73Records.h"

#include <cstddef>

#include "rpc/ModelRecordsCoding.h"

namespace HwLink {

using namespace XdrCoding;

bool_t xdr_T73Data(XDR* xdrs, T73Data* record)
{
    // The characters fill bytes 8 to 11 without gaps, which lets one pointer to triggerCount reach
    // all four of them.
    static_assert(offsetof(T73Data, triggerCount) == 8 && offsetof(T73Data, time2) == 12,
                  "T73Data: four characters between the two time records");
    // The characters cannot join the runs of words: each takes a four-byte unit of its own on the
    // wire. The last run is (56 - 12) / 4 = 11 words, so the total is 8 + 16 + 44 = 68 bytes.
    return codeWords(xdrs, &record->timestamp, 2)
        && codeChars(xdrs, &record->triggerCount, 4)
        && codeWords(xdrs, &record->time2, (sizeof(T73Data) - offsetof(T73Data, time2)) / 4);
}

bool_t xdr_T73SweepSettings(XDR* xdrs, T73SweepSettings* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_T73VariableConfiguration(XDR* xdrs, T73VariableConfiguration* record)
{
    // The nested sweep settings are also made of four-byte fields, so they go along with the rest,
    // 156 / 4 = 39 words, and their own routine is not called.
    return codeWordRecord(xdrs, record);
}

bool_t xdr_T73EncoderConfiguration(XDR* xdrs, T73EncoderConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_T73TestPulseConfiguration(XDR* xdrs, T73TestPulseConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_T73HardwareConfiguration(XDR* xdrs, T73HardwareConfiguration* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_T73AuxiliaryReadbacks(XDR* xdrs, T73AuxiliaryReadbacks* record)
{
    return codeWordRecord(xdrs, record);
}

bool_t xdr_T73Calibration(XDR* xdrs, T73Calibration* record) { return codeWordRecord(xdrs, record); }

bool_t xdr_T73Calibrations(XDR* xdrs, T73Calibrations* record)
{
    // Five blocks of 36 bytes make up the 180 bytes, in the order of T73CalibrationBlock. The
    // first failure ends the loop; when decoding, the blocks before it have already been
    // overwritten.
    for (T73Calibration& block : record->blocks) {
        if (!xdr_T73Calibration(xdrs, &block))
            return FALSE;
    }
    return TRUE;
}

bool_t xdr_T73ConfigurationRequest(XDR* xdrs, T73ConfigurationRequest* record)
{
    // The record holds no doubles, so no fill precedes it: 12 bytes of request fields and 156 of
    // record give 168.
    return codeRequest(xdrs, record, xdr_T73VariableConfiguration);
}

bool_t xdr_T73EncoderRequest(XDR* xdrs, T73EncoderRequest* record)
{
    return codeRequest(xdrs, record, xdr_T73EncoderConfiguration);
}

bool_t xdr_T73TestPulseRequest(XDR* xdrs, T73TestPulseRequest* record)
{
    return codeRequest(xdrs, record, xdr_T73TestPulseConfiguration);
}

bool_t xdr_T73CalibrationRequest(XDR* xdrs, T73CalibrationRequest* record)
{
    return codeRequest(xdrs, record, xdr_T73Calibrations);
}

namespace {

// Sweep settings and single calibration blocks have no update code and so get no arm; they travel
// inside the larger records.
[[maybe_unused]] const bool registered = registerRecordArms("T73", {
    recordArm(VRX_T73_DATA, xdr_T73Data),
    recordArm(VRX_T73_VARIABLE_CONFIGURATION, xdr_T73VariableConfiguration),
    recordArm(VRX_T73_ENCODER_CONFIGURATION, xdr_T73EncoderConfiguration),
    recordArm(VRX_T73_HARDWARE_CONFIGURATION, xdr_T73HardwareConfiguration),
    recordArm(VRX_T73_AUXILIARY_READBACKS, xdr_T73AuxiliaryReadbacks),
    recordArm(VRX_T73_TEST_PULSE_CONFIGURATION, xdr_T73TestPulseConfiguration),
    recordArm(VRX_T73_CALIBRATIONS, xdr_T73Calibrations),
});

} // namespace
} // namespace HwLink
