// The sampling simulators whose records never change (V17, K14, J61, Q91,
// QZ5): each generic read is answered with a fixed image, SENDIO with a
// zero sample, and a sample is the common opening with the model's own
// values after it.
#pragma once

#include "sim/boards/VRXSampledBoard_Sim.h"

#include <vector>

namespace HwLink {

class VRXFixedBoard_Sim : public VRXSampledBoard_Sim {
public:
    static constexpr uint32_t MAX_SAMPLE_SIZE = 256;

    void GenerateData() override;
    void ReplyConfiguration(VRXLoopOutMessage9Bit* out) override;
    void ReplyOutput(VRXLoopOutMessage9Bit* out) override;
    void ReplyCalibration(VRXLoopOutMessage9Bit* out) override;
    void ReplyValue(VRXLoopOutMessage9Bit* out) override;
    void ReplyIO(VRXLoopOutMessage9Bit* out) override;

protected:
    // The images of the model's records (the board's record structs).
    template <class Configuration, class Output, class Calibration, class Value, class Data>
    VRXFixedBoard_Sim(VRXBoard* board, const Configuration& configuration, const Output& output,
                      const Calibration& calibration, const Value& value, const Data&)
        : VRXSampledBoard_Sim(board), _configuration(Image(configuration)), _output(Image(output)),
          _calibration(Image(calibration)), _value(Image(value)), _sampleSize(uint32_t(sizeof(Data)))
    {
        static_assert(sizeof(Data) <= MAX_SAMPLE_SIZE, "a sample of the stack buffer");
    }

    // The model's values of one sample, after its first 17 bytes.
    virtual void FillSample(uint8_t* record) = 0;

private:
    template <class Record>
    static std::vector<uint8_t> Image(const Record& record)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        return std::vector<uint8_t>(bytes, bytes + sizeof record);
    }
    void ReplyImage(VRXLoopOutMessage9Bit* out, const std::vector<uint8_t>& image);

    const std::vector<uint8_t> _configuration;
    const std::vector<uint8_t> _output;
    const std::vector<uint8_t> _calibration;
    const std::vector<uint8_t> _value;
    const uint32_t _sampleSize;
};

} // namespace HwLink
