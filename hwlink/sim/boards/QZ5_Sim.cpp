#include "sim/boards/QZ5_Sim.h"

#include "boards/QZ5/QZ5.h"
#include "sim/boards/CurrentSample.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<QZ5_Sim>(QZ5_BOARD);

} // namespace

void QZ5_Sim::GenerateData()
{
    QZ5::VRX_DataQZ5 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
    }
    record.value = SimulatedCurrent(RandomWord() & 0x7FFF, 0);
    DeliverSample(&record, sizeof record);
}

void QZ5_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, QZ5::VRX_ConfigurationQZ5{});
}

void QZ5_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    QZ5::VRX_OutputQZ5 output{};
    output.integrationPeriod = 0.001f;
    output.range = 0.000001f;
    output.acquisitionMode = 1;
    output.integrationAverages = 1;
    output.readAverages = 1;
    output.resolution = 16;
    ReplyRecord(out, output);
}

void QZ5_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, QZ5::VRX_CalibrationQZ5{});
}

void QZ5_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    QZ5::VRX_ValueQZ5 value{};
    value.capacitance[0] = 100;
    value.capacitance[1] = 3300;
    ReplyRecord(out, value);
}

void QZ5_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, QZ5::VRX_DataQZ5{});
}

} // namespace HwLink
