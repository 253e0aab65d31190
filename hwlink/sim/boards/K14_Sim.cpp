#include "sim/boards/K14_Sim.h"

#include "sim/VRXSimulators.h"

#include <cstring>

namespace HwLink {

namespace {

[[maybe_unused]] const bool registered = VRXSimulators::RegisterBoard<K14_Sim>(K14_BOARD);

} // namespace

K14_Sim::K14_Sim(VRXBoard* board) : VRXSampledBoard_Sim(board)
{
    // Bytes 2 and 3 of the record.
    std::memcpy(&_value.bytes[1], &VALUE_WORD, sizeof VALUE_WORD);
}

void K14_Sim::GenerateData()
{
    K14::VRX_DataK14 record{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(&record))
            return;
    }
    record.current = float(RandomWord() & 1) * 0.3f;
    DeliverSample(&record, sizeof record);
}

void K14_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, _configuration);
}

void K14_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, _output);
}

void K14_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, _calibration);
}

void K14_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, _value);
}

void K14_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyRecord(out, K14::VRX_DataK14{});
}

} // namespace HwLink
