// What the records of the NX model programs share: the output group that
// opens the K88S, K27, Q77 and Q99 outputs, the shape of the model programs'
// argument records, the status word of the Q77 and Q99 data records, and the
// names through which the record headers declare their XDR routines without
// pulling in the RPC library's headers (the routines are defined in the
// matching .cpp files; call them with the library's XDR stream).
#pragma once

#include <cstdint>

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

struct __rpc_xdr; // the RPC library's XDR stream

namespace HwLink {

// The RPC library's XDR and bool_t (checked against them where the routines
// are defined).
using XdrStream = ::__rpc_xdr;
using XdrBool = int32_t;

// High-voltage output group (16 bytes).
struct HighVoltageOutput {
    uint32_t flags; // bit 0: output enabled
    float voltage;  // volts
    float highLimit;
    float lowLimit;
};
static_assert(sizeof(HighVoltageOutput) == 16, "HighVoltageOutput payload");

XdrBool xdr_HighVoltageOutput(XdrStream* xdrs, HighVoltageOutput* record);

// Calibration block of `Rows` rows (the models name their blocks after the
// rows they hold): bit i of the mask is set when row i holds a valid
// calibration.
template <unsigned Rows>
struct CalibrationBlock {
    uint32_t validMask;
    float gain[Rows];
    float offset[Rows];
};
static_assert(sizeof(CalibrationBlock<4>) == 36, "CalibrationBlock payload");

// A block of a single row: a bool in place of the mask (12 bytes).
struct SingleCalibration {
    int32_t valid;
    float gain;
    float offset;
};
static_assert(sizeof(SingleCalibration) == 12, "SingleCalibration payload");

// Ion-chamber readbacks of the K88S and the Q99 (40 bytes): raw sensor
// values for the ion-chamber corrections.
struct IonChamberReadbacks {
    float temperatureRaw;
    float pressureRaw;
    float humidityRaw;
    float referenceVoltage;
    uint32_t boardVersion; // low 2 bits: the ion-chamber model
    uint32_t value1;
    uint32_t values1[4];
};
static_assert(sizeof(IonChamberReadbacks) == 40, "IonChamberReadbacks payload");

// Dosimetry settings of the Q77 and the Q99 (16 bytes, 12 on the wire).
struct DosimetrySettings {
    double targetDose;
    uint32_t value1;
};
static_assert(sizeof(DosimetrySettings) == 16, "DosimetrySettings payload");

XdrBool xdr_DosimetrySettings(XdrStream* xdrs, DosimetrySettings* record);

// Argument record of a model procedure that carries one record: the request
// header, then the record. A record holding a double starts at offset 16,
// after 4 bytes of fill; the wire carries the header immediately followed
// by the record.
template <class Record>
struct ModelRequest {
    RequestHeader header;
    Record record;
};

// Status word of the Q77 and Q99 data records (offset 8 of Q77Data, 16 of
// Q99Data): bits 0 to 7 the trigger count, bits 8 to 23 the HCC sample size
// (read by the Q99, carried by the Q77), bit 24 the HCC over range.
inline uint32_t DataStatusTriggerCount(uint32_t status) { return status & 0xFFu; }
inline uint32_t DataStatusHccSampleSize(uint32_t status) { return (status >> 8) & 0xFFFFu; }
inline bool DataStatusHccOverrange(uint32_t status) { return ((status >> 24) & 1u) != 0; }

} // namespace HwLink
