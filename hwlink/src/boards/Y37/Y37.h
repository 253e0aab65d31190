// The Y37 pulse detector board (type 3): a 1024-bin histogram of pulse
// heights read in blocks, event counters, regions of interest, a bias
// supply, the detector-processing parameters and a temperature reading. It
// has no data samples, no channels and no subscriber interface of its own.
#pragma once

#include "boards/VRXBoardModel.h"
#include "hardware/VRXCallback.h"

#include <atomic>

namespace HwLink {

class Y37;

// Takes the reply to one histogram block command to its board, then goes.
class Y37DataCallback : public VRXCallback {
public:
    Y37DataCallback(Y37* board, unsigned read);
    ~Y37DataCallback() override;
    void Callback(VRXLoopInMessage* message, VRX_Return result) override;

private:
    Y37* const _board;
    const unsigned _read;
};

class Y37 : public VRXBoardModel {
public:
    static constexpr unsigned HISTOGRAM_BINS = 1024;
    static constexpr unsigned BINS_PER_BLOCK = 48;
    static constexpr unsigned MAX_ROI = 50;
    // The reply to one block: two bytes, a float, 48 bins.
    static constexpr uint32_t BLOCK_REPLY_SIZE = 198;

    static constexpr VRX_DataTypes HISTOGRAM_DATA = VRX_DataTypes(50);
    static constexpr VRX_DataTypes OUTPUT_DATA = VRX_DataTypes(51);
    static constexpr VRX_DataTypes CALIBRATION_DATA = VRX_DataTypes(52);
    static constexpr VRX_DataTypes CONFIGURATION_DATA = VRX_DataTypes(53);
    static constexpr VRX_DataTypes VALUE_DATA = VRX_DataTypes(54);
    static constexpr VRX_DataTypes TEMPERATURE_DATA = VRX_DataTypes(55);
    static constexpr VRX_DataTypes ROI_DATA = VRX_DataTypes(56);
    static constexpr VRX_DataTypes COUNTERS_DATA = VRX_DataTypes(57);

    enum Command : uint8_t {
        ACQUIRE = 1,
        CLEAR_SPECTRUM = 3,
        CONFIGURE_BIAS = 4,
        CONFIGURE_BIAS_MAX = 5,
        CONFIGURE_BIAS_SCALE = 6,
        CONFIGURE_KDD = 7,
        CONFIGURE_KDT = 8,
        CONFIGURE_KOA = 9,
        CONFIGURE_KOG = 10,
        CONFIGURE_KPD = 11,
        CONFIGURE_KPU = 12,
        CONFIGURE_KPW = 13,
        CONFIGURE_KPT = 14,
        CONFIGURE_KST = 15,
        FETCH_TEMPERATURE = 16,
        GATE = 17,
        GET_ROI = 18,
        PULSE_LED = 19,
        READ_COUNTERS = 20,
        READ_DATA = 21,
        SET_ROI = 22,
        CONFIGURE_KCD = 23,
        CONFIGURE_KCT = 24,
        CONFIGURE_CURRENT_SCALE = 25
    };

    // Sent as one byte; the board gives the values their meaning.
    typedef uint8_t AcquistionModes;

#pragma pack(push, 1)
    struct VRX_HistogramY37 {
        float value; // the float of the last block read
        uint32_t bins[HISTOGRAM_BINS];
    };
    struct VRX_OutputY37 {
        uint8_t bytes[28];
    };
    struct VRX_CalibrationY37 {
        int16_t value;
    };
    struct VRX_ConfigurationY37 {
        uint32_t words[3];
    };
    struct VRX_ValueY37 {
        int16_t value;
    };
    struct VRX_TemperatureY37 {
        uint32_t words[2];
    };
    struct VRX_RoiY37 {
        uint8_t bytes[4];
    };
    // The argument of SetRoi and the layout of a GetRoi reply.
    struct VRX_RoiSetupY37 {
        uint8_t count; // at most MAX_ROI
        VRX_RoiY37 regions[MAX_ROI];
        uint8_t spare[4]; // a GetRoi reply may be this much longer
    };
    struct VRX_CountersY37 {
        uint32_t words[6];
    };
#pragma pack(pop)

    Y37(const char* name, uint8_t address, VRXHardware* parent);
    ~Y37() override;

    bool SetAcquistionMode(AcquistionModes mode, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetAcquistionMode(AcquistionModes mode, VRX_Return* result);
    bool ClearSpectrum(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ClearSpectrum(VRX_Return* result);
    bool SetBias(float volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetBias(float volts, VRX_Return* result);
    bool SetBiasMax(float volts, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetBiasMax(float volts, VRX_Return* result);
    bool SetBiasScale(float scale, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetBiasScale(float scale, VRX_Return* result);
    bool SetKDD(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKDD(uint8_t value, VRX_Return* result);
    bool SetKDT(uint32_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKDT(uint32_t value, VRX_Return* result);
    bool SetKOA(uint16_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKOA(uint16_t value, VRX_Return* result);
    bool SetKOG(int16_t first, int16_t second, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKOG(int16_t first, int16_t second, VRX_Return* result);
    bool SetKPD(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKPD(uint8_t value, VRX_Return* result);
    bool SetKPU(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKPU(uint8_t value, VRX_Return* result);
    bool SetKPW(uint8_t first, uint8_t second, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKPW(uint8_t first, uint8_t second, VRX_Return* result);
    bool SetKPT(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKPT(uint8_t value, VRX_Return* result);
    bool SetKST(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKST(uint8_t value, VRX_Return* result);
    // Replies: two u32 (type 55), delivered only.
    bool GetTemperature(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetTemperature(VRX_Return* result);
    bool SetGate(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetGate(uint8_t value, VRX_Return* result);
    // Replies: a VRX_RoiSetupY37 (type 56), delivered only.
    bool GetRoi(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool GetRoi(VRX_Return* result);
    bool PulseLED(uint8_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool PulseLED(uint8_t value, VRX_Return* result);
    // Replies: six u32 (type 57), delivered only.
    bool ReadCounters(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool ReadCounters(VRX_Return* result);
    // The count and that many regions. More regions than the board holds
    // are refused with -224 and nothing is sent.
    bool SetRoi(const VRX_RoiSetupY37& setup, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetRoi(const VRX_RoiSetupY37& setup, VRX_Return* result);
    bool SetKCD(int16_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKCD(int16_t value, VRX_Return* result);
    bool SetKCT(int16_t value, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetKCT(int16_t value, VRX_Return* result);
    bool SetCurrentScale(float scale, VRXMessagePriority priority, VRXCompletionFunction callback);
    bool SetCurrentScale(float scale, VRX_Return* result);

    // Reads the histogram block by block, one block command in flight; the
    // completion function hears of the end: 0 and the histogram (type 50),
    // or the code of the block that failed. False, and nothing sent, while
    // a read runs.
    bool GetHistogram(VRXMessagePriority priority, VRXCompletionFunction callback);
    bool HistogramReadRunning() const { return _histogramRunning.load(); }
    // A copy of the histogram as read so far.
    VRX_HistogramY37 GetLatestHistogram() const { return _histogram.Get(); }

    // The histogram chain's step, called by the block's callback object.
    void ProcessY37Data(VRXLoopInMessage* message, unsigned read);

    // No single data sample: SENDIO is never sent, and its replies are
    // completed without data.
    VRXLoopOutMessage* GetDeviceIOMessage(VRXMessagePriority priority) override;
    void ProcessSingleIO(VRXLoopInMessage* message) override;
    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    // A read cut off by a stop (its command dropped unanswered) does not
    // hold the next one back.
    bool StartUp() override;

private:
    // Sends the block command of the read; false when it could not be built.
    bool SendBlock(uint8_t block, VRXMessagePriority priority, VRXCompletionFunction callback,
                   unsigned read);
    void EndHistogramRead(VRXLoopInMessage* message, VRX_Error code);
    void ProcessRoi(VRXLoopInMessage* message);

    std::atomic<bool> _histogramRunning{false};
    std::atomic<unsigned> _histogramRead{0}; // numbers each read
    uint8_t _histogramBlock = 0;            // board thread, while a read runs

    VRXKeptRecord<VRX_HistogramY37> _histogram{this, HISTOGRAM_DATA, VRXBoardRecord::OTHER};
    VRXKeptRecord<VRX_OutputY37> _output{this, OUTPUT_DATA, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<VRX_CalibrationY37> _calibration{this, CALIBRATION_DATA, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<VRX_ConfigurationY37> _configuration{this, CONFIGURATION_DATA,
                                                       VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<VRX_ValueY37> _value{this, VALUE_DATA, VRXBoardRecord::VALUE};
    VRXKeptRecord<VRX_TemperatureY37> _temperature{this, TEMPERATURE_DATA, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_RoiSetupY37> _roi{this, ROI_DATA, VRXBoardRecord::DELIVERED};
    VRXKeptRecord<VRX_CountersY37> _counters{this, COUNTERS_DATA, VRXBoardRecord::DELIVERED};
};

static_assert(sizeof(Y37::VRX_HistogramY37) == 4100 && sizeof(Y37::VRX_OutputY37) == 28 &&
                  sizeof(Y37::VRX_ConfigurationY37) == 12 && sizeof(Y37::VRX_TemperatureY37) == 8 &&
                  sizeof(Y37::VRX_RoiSetupY37) == 205 && sizeof(Y37::VRX_CountersY37) == 24,
              "Y37 record sizes");

} // namespace HwLink
