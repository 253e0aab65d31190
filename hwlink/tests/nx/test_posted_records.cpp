// What a post takes of a model's records: a copy made when the post asks
// for the record, which the record replaced afterwards (by a reply, a
// timer or the worker, on another thread) leaves as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "nx/K27/K27.h"
#include "nx/K88S/K88S.h"
#include "nx/Q77/Q77.h"
#include "nx/Q99/Q99.h"
#include "nx/R47/R47.h"
#include "nx/R58/R58.h"
#include "nx/T73/T73.h"

using namespace HwLink;

namespace {

// Stores a record whose every byte is the given value.
typedef std::function<void(uint8_t)> Fill;

// Hides the record type behind a plain function of one byte, so that records of different types
// fit in one table. Record is named by the caller and Store is deduced. The record lives only
// until the lambda returns, so the setter given as the store has to copy it.
template <class Record, class Store>
Fill Filling(Store store)
{
    return [store](uint8_t value) {
        Record record;
        // Fills padding as well as fields, because AllBytesAre later compares the whole record.
        // This needs record types that may be written as raw bytes.
        std::memset(&record, value, sizeof record);
        store(record);
    };
}

bool AllBytesAre(const void* bytes, unsigned size, uint8_t value)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (unsigned i = 0; i < size; ++i)
        if (p[i] != value)
            return false;
    // An empty record counts as a failure; otherwise a size left at 0 would let each check pass
    // without comparing a byte.
    return size > 0;
}

} // namespace

TEST(PostedRecords, ARecordReplacedAfterThePostTookItLeavesThePostAlone)
{
    // None of the devices is started: the setters store a record and dataByType reads it back
    // without a connection. They are declared before the table because its lambdas hold references
    // to them.
    K88S k88s("127.0.0.1", "k88s");
    K27 k27("127.0.0.1", "k27");
    T73 t73("127.0.0.1", "t73");
    Q77 q77("127.0.0.1", "q77");
    Q99 q99("127.0.0.1", "q99");
    R58 r58("127.0.0.1", "r58");
    R47 r47("127.0.0.1", "r47");
    struct Case {
        const char* name;
        VRXDeviceNX* device;
        VRX_DataTypes type;
        Fill fill;
    } const cases[] = {
        {"K88S output", &k88s, VRX_K88S_OUTPUT, Filling<K88SOutput>([&](const K88SOutput& r) { k88s.setOutput(r); })},
        {"K88S configuration", &k88s, VRX_K88S_VARIABLE_CONFIGURATION,
         Filling<K88SVariableConfiguration>([&](const K88SVariableConfiguration& r) { k88s.setVariableConfiguration(r); })},
        {"K88S calibrations", &k88s, VRX_K88S_CALIBRATIONS,
         Filling<K88SCalibrations>([&](const K88SCalibrations& r) { k88s.setCalibrations(r); })},
        {"K88S hardware", &k88s, VRX_K88S_HARDWARE_CONFIGURATION,
         Filling<K88SHardwareConfiguration>([&](const K88SHardwareConfiguration& r) { k88s.setHardwareConfiguration(r); })},
        {"K27 output", &k27, VRX_K27_OUTPUT, Filling<K27Output>([&](const K27Output& r) { k27.setOutput(r); })},
        {"K27 configuration", &k27, VRX_K27_VARIABLE_CONFIGURATION,
         Filling<K27VariableConfiguration>([&](const K27VariableConfiguration& r) { k27.setVariableConfiguration(r); })},
        {"K27 hardware", &k27, VRX_K27_HARDWARE_CONFIGURATION,
         Filling<K27HardwareConfiguration>([&](const K27HardwareConfiguration& r) { k27.setHardwareConfiguration(r); })},
        {"T73 configuration", &t73, VRX_T73_VARIABLE_CONFIGURATION,
         Filling<T73VariableConfiguration>([&](const T73VariableConfiguration& r) { t73.setVariableConfiguration(r); })},
        {"T73 calibrations", &t73, VRX_T73_CALIBRATIONS,
         Filling<T73Calibrations>([&](const T73Calibrations& r) { t73.setCalibrations(r); })},
        {"T73 hardware", &t73, VRX_T73_HARDWARE_CONFIGURATION,
         Filling<T73HardwareConfiguration>([&](const T73HardwareConfiguration& r) { t73.setHardwareConfiguration(r); })},
        {"Q77 output", &q77, VRX_Q77_OUTPUT, Filling<Q77Output>([&](const Q77Output& r) { q77.setOutput(r); })},
        {"Q77 configuration", &q77, VRX_Q77_VARIABLE_CONFIGURATION,
         Filling<Q77VariableConfiguration>([&](const Q77VariableConfiguration& r) { q77.setVariableConfiguration(r); })},
        {"Q99 output", &q99, VRX_Q99_OUTPUT, Filling<Q99Output>([&](const Q99Output& r) { q99.setOutput(r); })},
        {"Q99 hardware", &q99, VRX_Q99_HARDWARE_CONFIGURATION,
         Filling<Q99HardwareConfiguration>([&](const Q99HardwareConfiguration& r) { q99.setHardwareConfiguration(r); })},
        {"R58 hardware", &r58, VRX_R58_HARDWARE_CONFIGURATION,
         Filling<R58HardwareConfiguration>([&](const R58HardwareConfiguration& r) { r58.setHardwareConfiguration(r); })},
        {"R47 hardware", &r47, VRX_R47_HARDWARE_CONFIGURATION,
         Filling<R47HardwareConfiguration>([&](const R47HardwareConfiguration& r) { r47.setHardwareConfiguration(r); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two values that differ in each byte tell the old record from the new one, so even a copy
        // overwritten in part would be noticed.
        c.fill(0x11);
        // Cleared first, so that a record pointer which dataByType never set is still null and
        // stops the test before it is read.
        DeviceData taken{};
        taken.type = c.type;
        unsigned size = 0;
        ASSERT_EQ(c.device->dataByType(&taken, &size), VRX_SUCCESS);
        ASSERT_NE(taken.record, nullptr);
        EXPECT_TRUE(AllBytesAre(taken.record, size, 0x11));

        // The replacement happens while the first copy is still held, which is the moment a
        // pointer into the device's own storage would show 0x22.
        c.fill(0x22);
        EXPECT_TRUE(AllBytesAre(taken.record, size, 0x11)) << "the post keeps what it took";
        // Handed back only after the last look at the copy, since the pointer is not to be read
        // once the device has it again.
        EXPECT_EQ(c.device->returnDataByType(&taken), VRX_SUCCESS);

        DeviceData again{};
        again.type = c.type;
        // Also shows that handing the first copy back did not restore it: had the old record been
        // put back over the new one, this take would find 0x11.
        ASSERT_EQ(c.device->dataByType(&again, &size), VRX_SUCCESS);
        EXPECT_TRUE(AllBytesAre(again.record, size, 0x22)) << "the next post takes the new record";
    }
}
