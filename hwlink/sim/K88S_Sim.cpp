/*
 * Simulates a K88S: commands store and return records, worker passes produce data records or
 * sweeps, and a timer thread sends delayed calibration answers. WorkerPass picks between
 * GenerateData and SweepStep from the device's own configuration, and both do nothing unless the
 * simulator is running. Calibrate acknowledges and queues a due time, which TimerLoop later turns
 * into a calibration record. Two locks divide the shared state: _recordLock covers the stored
 * records, and _timerLock covers the queue of due times and the closing flag.
 */
#include "sim/K88S_Sim.h"

#include <atomic>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/K88S/K88S.h"
#include "sim/VRXSimulators.h"

namespace HwLink {

constexpr std::chrono::milliseconds K88S_Sim::DEFAULT_CALIBRATION_DELAY;

namespace {

[[maybe_unused]] const bool registered = (VRXSimulators::RegisterDevice(
                                              K88S_DEVICE,
                                              [](VRXDeviceNX* device) -> Device_Sim* { return new K88S_Sim(device); }),
                                          true);

// Shared by the whole process and atomic, so the setting can change on one thread while another
// constructs a simulator.
std::atomic<int64_t> calibrationDelayMs{K88S_Sim::DEFAULT_CALIBRATION_DELAY.count()};

void put(uint8_t* record, unsigned offset, const void* value)
{
    std::memcpy(record + offset, value, 4);
}

// An in-message that owns the sweep buffer its data points at: whoever
// disposes of the message, on whatever path, frees the buffer with it.
class SweepInMessage : public VRXLoopInMessage9Bit {
public:
    SweepInMessage(uint32_t capacity, std::unique_ptr<uint8_t[]> buffer)
        : VRXLoopInMessage9Bit(capacity), _buffer(std::move(buffer))
    {
    }

private:
    // Not read anywhere in this class; it is kept for its destructor, which frees the sweep.
    std::unique_ptr<uint8_t[]> _buffer;
};

} // namespace

std::chrono::milliseconds K88S_Sim::CalibrationDelay()
{
    return std::chrono::milliseconds(calibrationDelayMs.load());
}

void K88S_Sim::SetCalibrationDelay(std::chrono::milliseconds delay)
{
    // A negative delay becomes 0, so the answer falls due at once.
    calibrationDelayMs.store(delay.count() < 0 ? 0 : delay.count());
}

// The delay is copied once and stays fixed for this simulator. Due times are therefore queued in
// ascending order, and TimerLoop can rely on the front one being the earliest.
K88S_Sim::K88S_Sim(VRXDeviceNX* device) : NXModelSim(device), _delay(CalibrationDelay())
{
    for (K88SCalibration& range : _calibrations.ranges) {
        for (float& gain : range.gain)
            gain = 1.0f;
    }
}

// Closing is set under the lock so that Calibrate can't queue an answer or start the thread
// afterwards. The join comes after the lock is released, because the timer thread needs that lock
// to see the flag and leave. An answer already being sent is finished first, while the members it
// uses still exist.
K88S_Sim::~K88S_Sim()
{
    {
        std::lock_guard<std::mutex> guard(_timerLock);
        _closing = true;
        _due.clear();
    }
    _timerSignal.notify_all();
    if (_timer.joinable())
        _timer.join();
}

K88SCalibrations K88S_Sim::DefaultCalibrations()
{
    K88SCalibrations calibrations{};
    Words words(&calibrations);
    // A mask of -1 sets all 32 bits, one for each channel. As the record is filled in sequence,
    // these calls must follow its layout.
    for (unsigned range = 0; range < K88S_RANGES; ++range)
        words.Int(-1).Float(1.0f, K88S_CHANNELS).Float(0.0f, K88S_CHANNELS);
    words.Unity(3);
    words.Int(15).Float(1.0f, 4).Float(0.0f, 4);
    words.Int(7).Float(1.0f, 3).Float(0.0f, 3);
    return calibrations;
}

bool K88S_Sim::ProcessCommand(VRXLoopOutMessage9Bit* command)
{
    switch (command->GetCommand()) {
    case SET_CONFIGURATION:
        return StoreAndReply(command, _configuration);
    case SAVE_CONFIGURATION:
        // Saving changes nothing in the simulator; an empty reply is the whole answer.
        Reply(command, nullptr, 0);
        return true;
    case CALIBRATE:
        Calibrate(command);
        return true;
    case CLEAR_CALIBRATION: {
        Stop();
        const K88SCalibrations defaults = DefaultCalibrations();
        {
            std::lock_guard<std::mutex> guard(_recordLock);
            _calibrations = defaults;
        }
        Reply(command, &defaults, sizeof defaults);
        return true;
    }
    case SET_CALIBRATION:
        return StoreAndReply(command, _calibrations);
    case SET_OUTPUT:
        return StoreAndReply(command, _output);
    case SET_COMPENSATION:
        return StoreAndReply(command, _compensation);
    case HARDWARE_CONFIGURATION:
        return StoreAndReply(command, _hardware);
    default:
        ReplyUnknownCommand(command);
        return false;
    }
}

void K88S_Sim::Calibrate(VRXLoopOutMessage9Bit* command)
{
    // Acknowledged before the due time is queued, so the acknowledgement goes out ahead of the
    // calibrations even with a delay of 0. The channel and range in the payload are not read.
    Acknowledge(command);
    std::lock_guard<std::mutex> guard(_timerLock);
    if (_closing)
        return;
    _due.push_back(std::chrono::steady_clock::now() + _delay);
    // The thread starts with the first Calibrate, so a simulator that is never asked to calibrate
    // has none.
    if (!_timer.joinable())
        _timer = std::thread(&K88S_Sim::TimerLoop, this);
    _timerSignal.notify_all();
}

void K88S_Sim::TimerLoop()
{
    std::unique_lock<std::mutex> lock(_timerLock);
    while (!_closing) {
        if (_due.empty()) {
            _timerSignal.wait(lock);
            continue;
        }
        const auto due = _due.front();
        // True means the simulator is closing or the front entry has changed, so the loop looks
        // again; false means the due time has come. With a 30 s delay, commands at 0 s and 5 s are
        // answered at 30 s and 35 s.
        if (_timerSignal.wait_until(lock, due, [&] { return _closing || _due.empty() || _due.front() != due; }))
            continue;
        _due.pop_front();
        // Sending without the lock lets Calibrate and pendingCalibrations go on meanwhile. The
        // loop checks the flag and the queue afresh once the lock is back.
        lock.unlock();
        SendRecord(VRX_K88S_CALIBRATIONS, _calibrations);
        lock.lock();
    }
}

// An entry leaves the queue just before its record is sent, so an answer on its way out is no
// longer counted.
unsigned K88S_Sim::pendingCalibrations() const
{
    std::lock_guard<std::mutex> guard(_timerLock);
    return unsigned(_due.size());
}

void K88S_Sim::GenerateData()
{
    if (!running())
        return;
    float background[K88S_CHANNELS];
    {
        std::lock_guard<std::mutex> guard(_recordLock);
        std::memcpy(background, _compensation.offset, sizeof background);
    }
    uint8_t record[RECORD_SIZE] = {};
    const TimeSpec t = Elapsed();
    put(record, 0, &t.tv_sec);
    put(record, 4, &t.tv_nsec);
    // The sample number goes in the upper 16 bits and a 1 in the lower: sample 3 gives 3 * 65536 +
    // 1 = 196609.
    const uint32_t sample = uint32_t(NextSample()) * 65536u + 1u;
    put(record, 8, &sample);
    const float settings[] = {1.0f, 2.0f, 3.0f, 4.0f, 3.5f, 4.5f, 4.0f};
    for (unsigned i = 0; i < 7; ++i)
        put(record, 16 + 4 * i, &settings[i]);
    const uint32_t word44 = 0x90900000u;
    put(record, 44, &word44);
    for (unsigned c = 0; c < K88S_CHANNELS; ++c) {
        // Channel 10 reads 10 / 50 = 0.2, less its compensation offset; an offset of 0.05 leaves
        // 0.15.
        const float value = float(c) / 50.0f - background[c];
        put(record, 48 + 4 * c, &value);
    }
    const float tail[] = {10.0f, 11.0f, 0.0f};
    for (unsigned i = 0; i < 3; ++i)
        put(record, 176 + 4 * i, &tail[i]);
    const int32_t one = 1;
    put(record, 196, &one);
    put(record, 200, &one);
    SendDataRecord(record, sizeof record);
}

void K88S_Sim::SweepStep(int32_t points)
{
    if (!running())
        return;
    // The count is the device's configuration word: never trusted past the
    // buffer's room.
    const uint32_t count = points < 0 ? 0u : std::min(uint32_t(points), MAX_SWEEP_POINTS);
    // Allocated at full size and zeroed, so points beyond count read as zeros.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[SWEEP_BUFFER_SIZE]());
    const TimeSpec t = Elapsed();
    const uint8_t number = NextSample();
    const uint32_t header[12] = {uint32_t(t.tv_sec), uint32_t(t.tv_nsec), uint32_t(number) * 65536u + 1u, 0, 0, 0,
                                 0, 0, 0, 0, 0, SWEEP_HEADER_WORD11};
    std::memcpy(buffer.get(), header, sizeof header);
    float* values = reinterpret_cast<float*>(buffer.get() + SWEEP_HEADER_SIZE);
    std::fill(values, values + size_t(count) * K88S_CHANNELS, SWEEP_VALUE);

    // The pointer must be taken before the buffer is moved into the message, which leaves the
    // local one null. The memory itself stays where it is, so the pointer remains valid.
    const SweepMessage data{uint32_t(number % 8), count, buffer.get()};
    auto* message = new SweepInMessage(uint32_t(sizeof(K88SSweepData)) + VRXLoopMessage::HEADERS_SIZE,
                                       std::move(buffer));
    message->setOutMessage(nullptr);
    message->SetDataType(VRX_K88S_SWEEP_DATA);
    message->SetError(0);
    message->SetData(&data, sizeof data);
    const VRXLoopMessage::Message raw = message->GetRawMessage();
    message->DecodeMessage(raw.data, raw.length);
    Deliver(message);
}

std::chrono::milliseconds K88S_Sim::WorkerPass()
{
    // Reads the configuration held by the device, not the copy stored by SET_CONFIGURATION. If the
    // device is not a K88S, the pass falls through to a data record.
    if (const K88S* k88s = dynamic_cast<const K88S*>(device())) {
        const K88SVariableConfiguration configuration = k88s->variableConfiguration();
        if (configuration.acquisition.acquisitionMode == K88S_ACQUISITION_SWEEP) {
            SweepStep(configuration.acquisition.sweep.sweepLength);
            return std::chrono::milliseconds(10);
        }
    }
    GenerateData();
    return std::chrono::milliseconds(1);
}

} // namespace HwLink
