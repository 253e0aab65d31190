// Where the device data models find things in the sample records of the
// device library: one layout per record type, read by VRXDeviceDataModel and
// the buffered models (cells, plots, the data CSV, the arrival rule and the
// overrange colours). Positions are byte offsets in the record; multi-byte
// fields are little-endian, as the records are.
#pragma once

#include "boards/J31/J31.h"
#include "boards/J61/J61.h"
#include "boards/K14/K14.h"
#include "boards/Q12/Q12.h"
#include "boards/Q45/Q45.h"
#include "boards/Q46/Q46.h"
#include "boards/Q91/Q91.h"
#include "boards/QZ5/QZ5.h"
#include "boards/V17/V17.h"
#include "boards/V43/V43.h"
#include "rpc/K27Records.h"
#include "rpc/K88SRecords.h"
#include "rpc/Q77Records.h"
#include "rpc/Q99Records.h"
#include "rpc/T73Records.h"

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Tracebench {

// The record types under the names the pages' signals use ("Q77Data",
// "V17::VRX_DataV17").
using HwLink::K27Data;
using HwLink::K88SData;
using HwLink::Q77Data;
using HwLink::Q99Data;
using HwLink::T73Data;
using HwLink::J31;
using HwLink::J61;
using HwLink::K14;
using HwLink::Q12;
using HwLink::Q45;
using HwLink::Q46;
using HwLink::Q91;
using HwLink::QZ5;
using HwLink::V17;
using HwLink::V43;

enum class ChannelLabel { Number, Letter };
enum class DataCsvWriter { Standard, Nothing }; // Nothing: the model writes no file
enum class ChannelValue { Float, Count };

// Which records AddData takes.
enum class Acceptance {
    Always,
    TimeOrNewAcquisition, // time stamp not 0, or bit 30 of the u32 at `at`
    CountingInterval,     // the u32 at `at` or the one after it is not 0
    NonZeroFloat,         // the float at `at` is not 0
    NonZeroU32,           // the u32 at `at` is not 0
    RangeByte             // the byte at `at` is below 16 or is 255
};

// An unsigned field of 1, 2 or 4 bytes; 0 bytes reads as 0.
struct RecordField
{
    constexpr RecordField(int at, int size) : offset(at), bytes(size) {}
    int offset;
    int bytes;
};

struct DeviceRecordLayout
{
    const char* model;
    const char* typeName; // the meta type name of the record
    int channels;
    int recordBytes;
    ChannelLabel label;
    DataCsvWriter writer;
    RecordField triggerCount; // CSV column and repeat test
    RecordField csvOverrange; // CSV column: (field >> shift) & mask
    int csvOverrangeShift;
    uint32_t csvOverrangeMask;
    ChannelValue values;
    int firstValue;          // channel 1 of a contiguous run
    const int* valueOffsets; // or one offset per channel
    Acceptance acceptance;
    int acceptanceAt;
    RecordField overrangeBits; // isOverrange: bit c of this little-endian mask
};

template <class T>
struct DeviceDataTraits; // one specialisation per record type below

namespace detail {
inline constexpr int kJ31ValueOffsets[8] = {40, 48, 28, 32, 36, 44, 52, 56};
} // namespace detail

#define TB_DEVICE_RECORD(TYPE, MODEL, NAME, N, BYTES, LABEL, WRITER, TRIGGER, CSV_OVR, SHIFT, MASK,  \
                         VALUES, FIRST, OFFSETS, ACCEPT, AT, OVR_BITS)                             \
    template <>                                                                                    \
    struct DeviceDataTraits<TYPE>                                                                  \
    {                                                                                              \
        static constexpr DeviceRecordLayout layout = {                                             \
            MODEL, NAME, N, BYTES, ChannelLabel::LABEL, DataCsvWriter::WRITER,                        \
            RecordField TRIGGER, RecordField CSV_OVR, SHIFT, MASK, ChannelValue::VALUES, FIRST,    \
            OFFSETS, Acceptance::ACCEPT, AT, RecordField OVR_BITS};                                \
        static constexpr int channels = N;                                                         \
        static_assert(BYTES == int(sizeof(TYPE)), "record size of " #TYPE);                        \
    };

// clang-format off
// type, model, meta type name, N, bytes, label, CSV writer, trigger count, CSV overrange (field,
// shift, mask), values, channel 1, channel offsets, acceptance (test, at), overrange bits
TB_DEVICE_RECORD(K88SData,         "K88S", "K88SData",           32, 176, Number, Standard, (10, 1), (44, 4),  0, 0xFFFFFFFFu, Float, 48, nullptr, TimeOrNewAcquisition,  8, (44, 4))
TB_DEVICE_RECORD(Q77Data,          "Q77",  "Q77Data",           128, 608, Number, Standard, (8, 1),  (0, 0),   0, 0,           Float, 28, nullptr, TimeOrNewAcquisition,  8, (12, 16))
TB_DEVICE_RECORD(Q99Data,          "Q99",  "Q99Data",            64, 356, Number, Standard, (16, 1), (0, 0),   0, 0,           Float, 28, nullptr, TimeOrNewAcquisition, 16, (20, 8))
TB_DEVICE_RECORD(K27Data,          "K27",  "K27Data",             4,  88, Letter, Standard, (8, 1),  (8, 4),  16, 0xFu,        Float, 36, nullptr, TimeOrNewAcquisition,  8, (10, 2))
TB_DEVICE_RECORD(T73Data,          "T73",  "T73Data",             4,  56, Letter, Nothing, (8, 1),  (10, 1),  0, 0xFFu,       Count, 40, nullptr, CountingInterval, 12, (10, 1))
TB_DEVICE_RECORD(V17::VRX_DataV17, "V17",  "V17::VRX_DataV17",    2,  28, Number, Standard, (12, 4), (19, 1),  0, 0xFFu,       Float, 20, nullptr, Always,  0, (19, 1))
TB_DEVICE_RECORD(J61::VRX_DataJ61, "J61",  "J61::VRX_DataJ61",    2,  26, Number, Standard, (12, 4), (17, 1),  0, 0xFFu,       Float, 18, nullptr, Always,  0, (17, 1))
TB_DEVICE_RECORD(Q91::VRX_DataQ91, "Q91",  "Q91::VRX_DataQ91",   32, 156, Number, Standard, (12, 4), (20, 4),  0, 0xFFFFFFFFu, Float, 28, nullptr, NonZeroFloat, 24, (20, 4))
TB_DEVICE_RECORD(QZ5::VRX_DataQZ5, "QZ5",  "QZ5::VRX_DataQZ5",    1,  22, Number, Standard, (12, 4), (17, 1),  0, 0xFFu,       Float, 18, nullptr, NonZeroU32, 12, (17, 1))
TB_DEVICE_RECORD(K14::VRX_DataK14, "K14",  "K14::VRX_DataK14",    1,  23, Number, Standard, (12, 4), (18, 1),  0, 0xFFu,       Float, 19, nullptr, RangeByte, 17, (18, 1))
TB_DEVICE_RECORD(V43::VRX_DataV43, "V43",  "V43::VRX_DataV43",    8,  52, Number, Standard, (12, 4), (19, 1),  0, 0xFFu,       Float, 20, nullptr, Always,  0, (19, 1))
TB_DEVICE_RECORD(J31::VRX_DataJ31, "J31",  "J31::VRX_DataJ31",    8,  60, Number, Standard, (12, 4), (19, 1),  0, 0xFFu,       Float, 40, detail::kJ31ValueOffsets, NonZeroU32, 12, (19, 1))
TB_DEVICE_RECORD(Q45::VRX_DataQ45, "Q45",  "Q45::VRX_DataQ45",    4,  38, Letter, Standard, (12, 4), (17, 1),  0, 0xFFu,       Float, 22, nullptr, NonZeroFloat, 18, (17, 1))
TB_DEVICE_RECORD(Q12::VRX_DataQ12, "Q12",  "Q12::VRX_DataQ12",    2,  32, Number, Standard, (12, 4), (17, 1),  0, 0xFFu,       Float, 24, nullptr, NonZeroFloat, 20, (17, 1))
TB_DEVICE_RECORD(Q46::VRX_DataQ46, "Q46",  "Q46::VRX_DataQ46",    4,  42, Letter, Standard, (12, 4), (17, 1),  0, 0xFFu,       Float, 18, nullptr, Always,  0, (17, 1))
// clang-format on

#undef TB_DEVICE_RECORD

// The landed records put their fields where the layouts read them.
static_assert(offsetof(K88SData, triggerCount) == 10 && offsetof(K88SData, overrange) == 44
                  && offsetof(K88SData, channels) == 48,
              "K88SData fields");
static_assert(offsetof(Q77Data, status) == 8 && offsetof(Q77Data, overrange) == 12
                  && offsetof(Q77Data, channels) == 28,
              "Q77Data fields");
static_assert(offsetof(Q99Data, status) == 16 && offsetof(Q99Data, overrange) == 20
                  && offsetof(Q99Data, channels) == 28,
              "Q99Data fields");
static_assert(offsetof(K27Data, status) == 8 && offsetof(K27Data, currents) == 20
                  && offsetof(K27Data, channels) == 36,
              "K27Data fields");
static_assert(offsetof(T73Data, triggerCount) == 8 && offsetof(T73Data, overrange) == 10
                  && offsetof(T73Data, time2) == 12 && offsetof(T73Data, counts) == 40,
              "T73Data fields");
static_assert(offsetof(V17::VRX_DataV17, triggerCount) == 12 && offsetof(V17::VRX_DataV17, overrange) == 19
                  && offsetof(V17::VRX_DataV17, analogInputs) == 20,
              "V17 sample fields");
static_assert(offsetof(J61::VRX_DataJ61, sampleCount) == 12 && offsetof(J61::VRX_DataJ61, rangeBits) == 17
                  && offsetof(J61::VRX_DataJ61, values) == 18,
              "J61 sample fields");
static_assert(offsetof(Q91::VRX_DataQ91, triggerCount) == 12 && offsetof(Q91::VRX_DataQ91, overrange) == 20
                  && offsetof(Q91::VRX_DataQ91, sampleTime) == 24 && offsetof(Q91::VRX_DataQ91, charge) == 28,
              "Q91 sample fields");
static_assert(offsetof(QZ5::VRX_DataQZ5, triggerCount) == 12 && offsetof(QZ5::VRX_DataQZ5, overrange) == 17
                  && offsetof(QZ5::VRX_DataQZ5, value) == 18,
              "QZ5 sample fields");
static_assert(offsetof(K14::VRX_DataK14, triggerCount) == 12 && offsetof(K14::VRX_DataK14, rangeIndex) == 17
                  && offsetof(K14::VRX_DataK14, overrange) == 18 && offsetof(K14::VRX_DataK14, current) == 19,
              "K14 sample fields");
static_assert(offsetof(V43::VRX_DataV43, triggerCount) == 12 && offsetof(V43::VRX_DataV43, overrange) == 19
                  && offsetof(V43::VRX_DataV43, analogInputs) == 20,
              "V43 sample fields");
static_assert(offsetof(J31::VRX_DataJ31, triggerCount) == 12 && offsetof(J31::VRX_DataJ31, overrange) == 19
                  && offsetof(J31::VRX_DataJ31, dac) == 20 && offsetof(J31::VRX_DataJ31, analogInputs) == 36,
              "J31 sample fields");
static_assert(offsetof(Q45::VRX_DataQ45, triggerCount) == 12 && offsetof(Q45::VRX_DataQ45, overrange) == 17
                  && offsetof(Q45::VRX_DataQ45, reading) == 18 && offsetof(Q45::VRX_DataQ45, charge) == 22,
              "Q45 sample fields");
static_assert(offsetof(Q12::VRX_DataQ12, extendedCounter) == 12 && offsetof(Q12::VRX_DataQ12, headerBits) == 17
                  && offsetof(Q12::VRX_DataQ12, sampleTime) == 20 && offsetof(Q12::VRX_DataQ12, charge) == 24,
              "Q12 sample fields");
static_assert(offsetof(Q46::VRX_DataQ46, triggerCount) == 12 && offsetof(Q46::VRX_DataQ46, overrange) == 17
                  && offsetof(Q46::VRX_DataQ46, channel) == 18,
              "Q46 sample fields");

// Reads of a record by position (memcpy: the records are packed).
namespace RecordBytes {

inline const unsigned char* of(const void* record) { return static_cast<const unsigned char*>(record); }

inline uint32_t u32(const void* record, int offset)
{
    uint32_t v;
    std::memcpy(&v, of(record) + offset, sizeof v);
    return v;
}

inline int32_t i32(const void* record, int offset)
{
    int32_t v;
    std::memcpy(&v, of(record) + offset, sizeof v);
    return v;
}

inline float f32(const void* record, int offset)
{
    float v;
    std::memcpy(&v, of(record) + offset, sizeof v);
    return v;
}

inline uint32_t field(const void* record, RecordField f)
{
    switch (f.bytes) {
    case 1:
        return of(record)[f.offset];
    case 2: {
        uint16_t v;
        std::memcpy(&v, of(record) + f.offset, sizeof v);
        return v;
    }
    case 4:
        return u32(record, f.offset);
    default:
        return 0;
    }
}

// Bit `bit` of a little-endian mask of f.bytes bytes; bits past it are clear.
inline bool maskBit(const void* record, RecordField f, int bit)
{
    if (bit < 0 || bit >= f.bytes * 8)
        return false;
    return (of(record)[f.offset + bit / 8] >> (bit % 8)) & 1u;
}

// The sample time: seconds at 0 plus nanoseconds at 4, both signed.
inline double time(const void* record) { return i32(record, 0) + i32(record, 4) * 1e-9; }

inline bool timeIsZero(const void* record) { return u32(record, 0) == 0 && u32(record, 4) == 0; }

} // namespace RecordBytes

constexpr int ValueOffset(const DeviceRecordLayout& layout, int channel)
{
    const int* table = layout.valueOffsets;
    return table ? table[channel] : layout.firstValue + 4 * channel;
}

template <class T>
constexpr int ValueOffset(int channel)
{
    return ValueOffset(DeviceDataTraits<T>::layout, channel);
}

// The value of a 0-based channel as the record holds it (counts as doubles).
template <class T>
inline double RecordValue(const T& record, int offset)
{
    if constexpr (DeviceDataTraits<T>::layout.values == ChannelValue::Count)
        return double(RecordBytes::u32(&record, offset));
    else
        return double(RecordBytes::f32(&record, offset));
}

template <class T>
inline bool AcceptsRecord(const T& record)
{
    constexpr const DeviceRecordLayout& L = DeviceDataTraits<T>::layout;
    switch (L.acceptance) {
    case Acceptance::Always:
        return true;
    case Acceptance::TimeOrNewAcquisition:
        return !RecordBytes::timeIsZero(&record) || (RecordBytes::u32(&record, L.acceptanceAt) >> 30) & 1u;
    case Acceptance::CountingInterval:
        return RecordBytes::u32(&record, L.acceptanceAt) != 0
               || RecordBytes::u32(&record, L.acceptanceAt + 4) != 0;
    case Acceptance::NonZeroFloat:
        return RecordBytes::f32(&record, L.acceptanceAt) != 0.0f;
    case Acceptance::NonZeroU32:
        return RecordBytes::u32(&record, L.acceptanceAt) != 0;
    case Acceptance::RangeByte: {
        const unsigned char b = RecordBytes::of(&record)[L.acceptanceAt];
        return b < 16 || b == 255;
    }
    }
    return false;
}

// Registers every record type for queued connections, under its own name
// and the name the pages' signals use; cheap to call again.
void RegisterDeviceDataMetaTypes();

} // namespace Tracebench

Q_DECLARE_METATYPE(HwLink::K88SData)
Q_DECLARE_METATYPE(HwLink::Q77Data)
Q_DECLARE_METATYPE(HwLink::Q99Data)
Q_DECLARE_METATYPE(HwLink::K27Data)
Q_DECLARE_METATYPE(HwLink::T73Data)
Q_DECLARE_METATYPE(HwLink::V17::VRX_DataV17)
Q_DECLARE_METATYPE(HwLink::J61::VRX_DataJ61)
Q_DECLARE_METATYPE(HwLink::Q91::VRX_DataQ91)
Q_DECLARE_METATYPE(HwLink::QZ5::VRX_DataQZ5)
Q_DECLARE_METATYPE(HwLink::K14::VRX_DataK14)
Q_DECLARE_METATYPE(HwLink::V43::VRX_DataV43)
Q_DECLARE_METATYPE(HwLink::J31::VRX_DataJ31)
Q_DECLARE_METATYPE(HwLink::Q45::VRX_DataQ45)
Q_DECLARE_METATYPE(HwLink::Q12::VRX_DataQ12)
Q_DECLARE_METATYPE(HwLink::Q46::VRX_DataQ46)
