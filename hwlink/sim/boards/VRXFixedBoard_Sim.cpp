/*
 * Answers the generic reads from byte images taken at construction and builds each sample in a
 * stack buffer: stamp, then the model's FillSample, then delivery. The images are const, so
 * replies need no lock.
 */
#include "sim/boards/VRXFixedBoard_Sim.h"

namespace HwLink {

void VRXFixedBoard_Sim::GenerateData()
{
    // Zeroed first, so whatever FillSample leaves unset goes out as 0.
    uint8_t record[MAX_SAMPLE_SIZE] = {};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (!StampSampleLocked(record))
            return;
    }
    // Runs after the lock is released, so a model that reads guarded state here must take the lock
    // itself.
    FillSample(record);
    DeliverSample(record, _sampleSize);
}

void VRXFixedBoard_Sim::ReplyImage(VRXLoopOutMessage9Bit* out, const std::vector<uint8_t>& image)
{
    Reply(out, image.data(), uint32_t(image.size()));
}

void VRXFixedBoard_Sim::ReplyConfiguration(VRXLoopOutMessage9Bit* out)
{
    ReplyImage(out, _configuration);
}

void VRXFixedBoard_Sim::ReplyOutput(VRXLoopOutMessage9Bit* out)
{
    ReplyImage(out, _output);
}

void VRXFixedBoard_Sim::ReplyCalibration(VRXLoopOutMessage9Bit* out)
{
    ReplyImage(out, _calibration);
}

void VRXFixedBoard_Sim::ReplyValue(VRXLoopOutMessage9Bit* out)
{
    ReplyImage(out, _value);
}

void VRXFixedBoard_Sim::ReplyIO(VRXLoopOutMessage9Bit* out)
{
    ReplyZeros(out, _sampleSize);
}

} // namespace HwLink
