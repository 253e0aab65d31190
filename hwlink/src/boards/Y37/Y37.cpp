/*
 * Runs the commands of the Y37 and reads its histogram as a chain of block commands. GetHistogram
 * claims the running flag and asks for block 0; each answer comes back through a Y37DataCallback
 * to ProcessY37Data, which stores the bins and asks for the next block until the histogram is full
 * or something fails. The block number and the histogram record belong to the one read in
 * progress. Every read has a number, so that an answer from an abandoned one can be told apart.
 */
#include "boards/Y37/Y37.h"

#include "boards/VRXBoardModels.h"
#include "boards/VRXByteOrder.h"
#include "boards/VRXModelCommandPair.h"
#include "hardware/VRXLoopInMessage.h"
#include "hardware/VRXLoopOutMessage.h"

#include <cstring>

namespace HwLink {

namespace {

constexpr const char* kReadData = "ReadData";
constexpr const char* kSetRoi = "SetRoi";
constexpr const char* kTooManyRegions = "The Y37 holds at most 50 regions of interest.";
// Where the float and the bins stand in a block reply.
constexpr uint32_t kBlockFloat = 2;
constexpr uint32_t kBlockBins = 6;
// Only the low 24 bits of a bin count.
constexpr uint32_t kBinMask = 0x00FFFFFF;

VRXBoard* CreateY37(const char* name, uint8_t address, VRXHardware* parent)
{
    return new Y37(name, address, parent);
}

const bool registered = VRXBoardModels::RegisterModel(Y37_BOARD, {&CreateY37, nullptr});

// The count must already be checked against MAX_ROI. Only the regions in use are sent after the
// count byte, so a count of 0 makes a payload of one byte.
VRXModelPayload RoiPayload(const Y37::VRX_RoiSetupY37& setup)
{
    return VRXModelPayload().Octet(setup.count).Raw(setup.regions, sizeof(Y37::VRX_RoiY37) * setup.count);
}

} // namespace

Y37DataCallback::Y37DataCallback(Y37* board, unsigned read) : _board(board), _read(read)
{
}

Y37DataCallback::~Y37DataCallback() = default;

// One object serves one block command and deletes itself here, so it must come from new and must
// not be used after this call. The error code is taken from the message, not from the second
// argument.
void Y37DataCallback::Callback(VRXLoopInMessage* message, VRX_Return)
{
    _board->ProcessY37Data(message, _read);
    delete this;
}

Y37::Y37(const char* name, uint8_t address, VRXHardware* parent)
    : VRXBoardModel(name, Y37_BOARD, address, parent)
{
    (void)registered;
    // Replies to these two commands need no code of their own: ProcessDeviceMessage leaves them to
    // the base class, which is told here where they belong.
    ReplyFillsRecord(FETCH_TEMPERATURE, &_temperature);
    ReplyFillsRecord(READ_COUNTERS, &_counters);
}

Y37::~Y37()
{
    // Stops the board while the histogram and the other members still exist; callback objects hold
    // a plain pointer to this board.
    Shutdown();
}

// --- commands ---------------------------------------------------------------

VRX_MODEL_COMMAND_PAIR(Y37, SetAcquistionMode, VRX_MODEL_ARGS(AcquistionModes mode), ACQUIRE, "Acquire",
                       VRXModelPayload().Byte(mode))
VRX_MODEL_COMMAND_PAIR(Y37, ClearSpectrum, VRX_MODEL_NO_ARGS, CLEAR_SPECTRUM, "ClearSpectrum",
                       VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(Y37, SetBias, VRX_MODEL_ARGS(float volts), CONFIGURE_BIAS, "ConfigureBias",
                       VRXModelPayload().Float(volts))
VRX_MODEL_COMMAND_PAIR(Y37, SetBiasMax, VRX_MODEL_ARGS(float volts), CONFIGURE_BIAS_MAX,
                       "ConfigureBiasMax", VRXModelPayload().Float(volts))
VRX_MODEL_COMMAND_PAIR(Y37, SetBiasScale, VRX_MODEL_ARGS(float scale), CONFIGURE_BIAS_SCALE,
                       "ConfigureBiasScale", VRXModelPayload().Float(scale))
VRX_MODEL_COMMAND_PAIR(Y37, SetKDD, VRX_MODEL_ARGS(uint8_t value), CONFIGURE_KDD, "ConfigureKDD",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKDT, VRX_MODEL_ARGS(uint32_t value), CONFIGURE_KDT, "ConfigureKDT",
                       VRXModelPayload().U32(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKOA, VRX_MODEL_ARGS(uint16_t value), CONFIGURE_KOA, "ConfigureKOA",
                       VRXModelPayload().U16(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKOG, VRX_MODEL_ARGS(int16_t first, int16_t second), CONFIGURE_KOG,
                       "ConfigureKOG", VRXModelPayload().I16(first).I16(second))
VRX_MODEL_COMMAND_PAIR(Y37, SetKPD, VRX_MODEL_ARGS(uint8_t value), CONFIGURE_KPD, "ConfigureKPD",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKPU, VRX_MODEL_ARGS(uint8_t value), CONFIGURE_KPU, "ConfigureKPU",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKPW, VRX_MODEL_ARGS(uint8_t first, uint8_t second), CONFIGURE_KPW,
                       "ConfigureKPW", VRXModelPayload().Octet(first).Octet(second))
VRX_MODEL_COMMAND_PAIR(Y37, SetKPT, VRX_MODEL_ARGS(uint8_t value), CONFIGURE_KPT, "ConfigureKPT",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKST, VRX_MODEL_ARGS(uint8_t value), CONFIGURE_KST, "ConfigureKST",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, GetTemperature, VRX_MODEL_NO_ARGS, FETCH_TEMPERATURE, "FetchTemperature",
                       VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(Y37, SetGate, VRX_MODEL_ARGS(uint8_t value), GATE, "Gate",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, GetRoi, VRX_MODEL_NO_ARGS, GET_ROI, "GetRoi", VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(Y37, PulseLED, VRX_MODEL_ARGS(uint8_t value), PULSE_LED, "PulseLED",
                       VRXModelPayload().Byte(value))
VRX_MODEL_COMMAND_PAIR(Y37, ReadCounters, VRX_MODEL_NO_ARGS, READ_COUNTERS, "ReadCounters",
                       VRXModelPayload())
VRX_MODEL_COMMAND_PAIR(Y37, SetKCD, VRX_MODEL_ARGS(int16_t value), CONFIGURE_KCD, "ConfigureKCD",
                       VRXModelPayload().I16(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetKCT, VRX_MODEL_ARGS(int16_t value), CONFIGURE_KCT, "ConfigureKCT",
                       VRXModelPayload().I16(value))
VRX_MODEL_COMMAND_PAIR(Y37, SetCurrentScale, VRX_MODEL_ARGS(float scale), CONFIGURE_CURRENT_SCALE,
                       "ConfigureCurrentScale", VRXModelPayload().Float(scale))

// The setup holds no more regions than the board, so a larger count would
// send bytes from beyond it.
bool Y37::SetRoi(const VRX_RoiSetupY37& setup, VRXMessagePriority priority, VRXCompletionFunction callback)
{
    if (setup.count > MAX_ROI)
        return RefuseModelCommand(SET_ROI, kSetRoi, VRX_OUT_OF_RANGE, kTooManyRegions, callback);
    return SendModelCommand(SET_ROI, kSetRoi, RoiPayload(setup), priority, callback);
}

bool Y37::SetRoi(const VRX_RoiSetupY37& setup, VRX_Return* result)
{
    if (setup.count > MAX_ROI)
        return RefuseModelCommand(SET_ROI, kSetRoi, VRX_OUT_OF_RANGE, kTooManyRegions, result);
    return SendModelCommand(SET_ROI, kSetRoi, RoiPayload(setup), result);
}

VRXLoopOutMessage* Y37::GetDeviceIOMessage(VRXMessagePriority)
{
    return nullptr;
}

// Goes straight to VRXBoard, passing over the handling in VRXBoardModel.
void Y37::ProcessSingleIO(VRXLoopInMessage* message)
{
    VRXBoard::ProcessSingleIO(message);
}

bool Y37::StartUp()
{
    // A start while already running leaves a read in progress alone. Otherwise, if read 3 was
    // pending, the number becomes 4 and a late answer carrying 3 no longer matches.
    if (!isRunning()) {
        // A block command dropped unanswered by a stop never calls back:
        // its read is forgotten, and a late answer to it is not taken.
        _histogramRead.fetch_add(1);
        // Cleared after the number has moved on; the other way round, a read started in between
        // would have its own number made stale at once.
        _histogramRunning.store(false);
    }
    return VRXBoardModel::StartUp();
}

// --- the histogram ----------------------------------------------------------

bool Y37::GetHistogram(VRXMessagePriority priority, VRXCompletionFunction callback)
{
    bool idle = false;
    // Only one caller can turn the flag from false to true. A second request during a read gets
    // false, and its callback is not called.
    if (!_histogramRunning.compare_exchange_strong(idle, true))
        return false;
    // fetch_add returns the old number, so 1 is added to match what is now stored: from 7, both
    // become 8.
    const unsigned read = _histogramRead.fetch_add(1) + 1;
    // Set before sending, because the answer's handler works out its bin offset from it and may
    // run before SendBlock returns.
    _histogramBlock = 0;
    if (!SendBlock(0, priority, callback, read)) {
        _histogramRunning.store(false);
        return false;
    }
    return true;
}

bool Y37::SendBlock(uint8_t block, VRXMessagePriority priority, VRXCompletionFunction callback,
                    unsigned read)
{
    const VRXModelPayload payload = VRXModelPayload().Byte(block);
    VRXLoopOutMessage* message = GetLoopOutMessage(this, address(), READ_DATA, kReadData, payload.data(),
                                                   payload.size(), VRX_BOARD_SPECIFIC_MESSAGE, priority);
    // False means that no message was obtained and nothing will call back, so the caller must end
    // the read itself.
    if (!message)
        return false;
    // Error replies reach the chain too, which then ends with their code.
    message->SetAlwaysProcess(true);
    // The caller's function travels on every block message, from which the next block takes it
    // over.
    message->SetCallback(callback);
    message->SetCallbackObject(new Y37DataCallback(this, read));
    // A refusal completes through the callback object, which ends the read.
    ProcessOutMessage(message);
    return true;
}

void Y37::EndHistogramRead(VRXLoopInMessage* message, VRX_Error code)
{
    // Released before the completion is called, so the completion function may start the next read
    // itself.
    _histogramRunning.store(false);
    VRXLoopOutMessage* out = message->GetOutMessage();
    if (!out)
        return;
    // Detached so that the completion below goes to the caller's function and not back to the
    // block's object, which deletes itself once this returns.
    out->SetCallbackObject(nullptr);
    if (code == VRX_SUCCESS) {
        // The chain's end goes to the completion function alone.
        if (VRXCompletionFunction callback = out->GetCallback())
            callback(VRX_Return(VRX_SUCCESS, HISTOGRAM_DATA, _histogram.bytes(), this));
        return;
    }
    const char* text = message->GetErrorMessage();
    message->ProcessCallback(VRX_Return(code, VRX_NO_DATA_TYPE, nullptr, this, text ? text : ""), 0);
}

void Y37::ProcessY37Data(VRXLoopInMessage* message, unsigned read)
{
    VRXLoopOutMessage* out = message->GetOutMessage();
    // The running flag and the record are left alone here, so a newer read carries on undisturbed.
    if (read != _histogramRead.load() || !out) {
        // The answer of a read forgotten since.
        if (out)
            out->SetCallbackObject(nullptr);
        return;
    }
    const VRXLoopMessage::Message payload = message->GetData();
    // The exact length is required before fixed offsets are read. An error reply keeps its own
    // code; a successful one of the wrong length ends the read as corrupt.
    if (message->GetErrorCode() != VRX_SUCCESS || !payload.data || payload.length != BLOCK_REPLY_SIZE) {
        const VRX_Error code = message->GetErrorCode();
        EndHistogramRead(message, code != VRX_SUCCESS ? code : VRX_CORRUPT_MESSAGE);
        return;
    }
    const unsigned first = unsigned(_histogramBlock) * BINS_PER_BLOCK;
    bool complete = false;
    {
        // The lock is held for one block, not for the whole read, so between blocks the record can
        // hold new bins beside older ones.
        std::lock_guard<std::recursive_mutex> guard(_histogram.lock());
        VRX_HistogramY37& histogram = _histogram.value();
        // Each block overwrites this float, so the one from the last block remains.
        std::memcpy(&histogram.value, payload.data + kBlockFloat, sizeof histogram.value);
        for (unsigned i = 0; i < BINS_PER_BLOCK; ++i) {
            // The end is noticed only at a bin past the last. A block that exactly fills the
            // histogram is therefore followed by one more request, whose answer stores no bins.
            if (first + i >= HISTOGRAM_BINS) {
                complete = true;
                break;
            }
            // Bin 3 of a block is read from byte 6 + 4 * 3 = 18. A word of 0x05000010 is stored as
            // 0x10.
            histogram.bins[first + i] = GetLE32(payload.data + kBlockBins + 4 * i) & kBinMask;
        }
    }
    // Marked fresh only when the last bin is in, so a read that fails midway does not announce its
    // partial histogram.
    if (complete) {
        _histogram.SetFresh(true);
        EndHistogramRead(message, VRX_SUCCESS);
        return;
    }
    // Advanced before sending, for the same reason as the reset in GetHistogram. If no message can
    // be had, the answer in hand is used to report the failure.
    ++_histogramBlock;
    if (!SendBlock(_histogramBlock, out->GetPriority(), out->GetCallback(), read))
        EndHistogramRead(message, VRX_CLIENT_NOT_INITIALISED);
}

// --- replies ----------------------------------------------------------------

void Y37::ProcessDeviceMessage(VRXLoopInMessage* message)
{
    const VRXLoopOutMessage* out = message->GetOutMessage();
    const uint8_t command = out ? out->GetCommand() : 0;
    if (command == READ_DATA)
        // To the block's callback object, also with an error code.
        CompleteReply(message);
    else if (command == GET_ROI)
        ProcessRoi(message);
    else
        VRXBoardModel::ProcessDeviceMessage(message);
}

void Y37::ProcessRoi(VRXLoopInMessage* message)
{
    const VRXLoopMessage::Message payload = message->GetData();
    // The first byte is the region count. Checking it and the length before anything is written
    // keeps the copy inside the record, and a rejected reply leaves the earlier regions in place.
    if (!payload.data || payload.length < 1 || payload.length > _roi.size() || payload.data[0] > MAX_ROI) {
        ProcessCorruptMessage(message);
        return;
    }
    // Held until the reply is completed, because the completion is given a pointer into the record
    // itself. The mutex is recursive, so code called on this thread can lock it again.
    std::lock_guard<std::recursive_mutex> guard(_roi.lock());
    // Regions the reply leaves out read as zeros.
    std::memset(_roi.bytes(), 0, _roi.size());
    std::memcpy(_roi.bytes(), payload.data, payload.length);
    CompleteReply(message, ROI_DATA, _roi.bytes(), _roi.size());
}

} // namespace HwLink
