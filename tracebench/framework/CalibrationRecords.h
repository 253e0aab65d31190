// The calibration records that the calibration tables show: the device
// library's (a mask of ceil(N / 32) words, N gains, N offsets) and the ones
// the board pages split a board's calibration into.
#pragma once

#include "boards/Q91/Q91.h"
#include "rpc/K27Records.h"
#include "rpc/K88SRecords.h"
#include "rpc/Q77Records.h"
#include "rpc/Q99Records.h"
#include "rpc/T73Records.h"

#include <cstdint>

namespace Tracebench {

// One QZ5 capacitor (bit 0 of validFlags: the board reported the row).
struct QZ5Calibration
{
    uint32_t validFlags;
    float gain;
    float offset;
};

// One Q45 capacitor: bit n of mask set = the gain of channel n (A to D) came.
struct Q45Calibration
{
    uint32_t mask;
    float gain[4];
    uint8_t reserved[16];
};

// One Q12 capacitor: bit n of mask set = the gain of channel n + 1 came.
struct Q12Calibration
{
    uint32_t mask;
    float gain[2];
    uint8_t reserved[8];
};

// One Q46 capacitor: bit k of mask set = channel k + 1 has a valid gain.
struct Q46Calibration
{
    uint32_t mask;
    float gain[4];
    uint32_t words[2];
};

// The V17 input tables (one per range) and its output table: bit i of
// validMask set = row i holds a value the board reported.
struct V17InputCalibration
{
    uint32_t validMask;
    float gain[2];
    float offset[2];
};

struct V17OutputCalibration
{
    uint32_t validMask;
    float gain[2];
    float offset[2];
};

struct V43InputCalibration
{
    uint32_t validMask;
    float gain[8];
    float offset[8]; // volts
};

struct V43OutputCalibration
{
    uint32_t validMask;
    float gain[8];
    float offset[8]; // volts
};

static_assert(sizeof(QZ5Calibration) == 12 && sizeof(Q45Calibration) == 36 && sizeof(Q12Calibration) == 20
                  && sizeof(Q46Calibration) == 28,
              "gain calibration records");
static_assert(sizeof(V17InputCalibration) == 20 && sizeof(V17OutputCalibration) == 20
                  && sizeof(V43InputCalibration) == 68 && sizeof(V43OutputCalibration) == 68,
              "board calibration records");

// How a calibration record differs from the common layout: integer offsets
// (the Q77's channels) and, in a gain-only record, the mask after the gains
// (the Q91's).
template <class T>
struct CalibrationTraits
{
    static constexpr bool integerOffsets = false;
    static constexpr bool maskAfterGains = false;
};

template <>
struct CalibrationTraits<HwLink::Q77Calibration>
{
    static constexpr bool integerOffsets = true;
    static constexpr bool maskAfterGains = false;
};

template <>
struct CalibrationTraits<HwLink::Q91::VRX_CalibrationQ91>
{
    static constexpr bool integerOffsets = false;
    static constexpr bool maskAfterGains = true;
};

} // namespace Tracebench
