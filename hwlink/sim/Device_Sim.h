// What every simulator of a device implements: the electronics of one NX
// device model (owned by the device's VRXDeviceNX_Server) or of one board
// (owned by its board). The simulated device's worker asks it for its
// status word and lets it produce data; the command executor hands it the
// model commands of its device. It answers and reports with in-messages,
// which reach the device exactly as replies and unsolicited data of a real
// device do.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/VRXTypes.h"

namespace HwLink {

class VRXDeviceNX;
class VRXHardware;
class VRXLoopInMessage9Bit;
class VRXLoopOutMessage9Bit;

class Device_Sim {
public:
    // Bits of the state byte of the NX model simulators.
    static constexpr uint8_t STATE_RUNNING = 0x01;
    static constexpr uint8_t STATE_STOPPED = 0x04;
    static constexpr const char* UNKNOWN_COMMAND_TEXT = "ERROR: Command does not exist.";

    // The device it serves (not owned).
    explicit Device_Sim(VRXHardware* device);
    Device_Sim(const Device_Sim&) = delete;
    Device_Sim& operator=(const Device_Sim&) = delete;

    // The slots, in their order.
    virtual ~Device_Sim();
    // Bit 0 (connected) while it runs, the state byte in bits 16 to 23
    // and, for an NX device, its controller state in bits 24 to 31.
    virtual unsigned status();
    // Answers one model command (its code and data); the message is the
    // reply's from then on. This base answers every code with -113.
    virtual bool ProcessCommand(VRXLoopOutMessage9Bit* command);
    // At most one data record, delivered.
    virtual void GenerateData() = 0;
    // Counter 0, start time now, running (not stopped).
    virtual void Start();
    // Stopped (not running).
    virtual void Stop();

    // What the device's worker has it do on one pass: GenerateData, and no
    // wait of its own. A simulator that produces otherwise in some mode
    // (a sweep) does that instead and says how long the worker then waits.
    virtual std::chrono::milliseconds WorkerPass();

    VRXHardware* device() const { return _device; }
    uint8_t state() const { return _state.load(); }
    uint8_t sampleCounter() const { return _counter.load(); }

protected:
    // Time since Start (or since construction).
    TimeSpec Elapsed() const;
    // The counter before it moves on (wraps at 256).
    uint8_t NextSample() { return _counter.fetch_add(1); }

    // A reply to the command with the connected bit and the record.
    void Reply(VRXLoopOutMessage9Bit* command, const void* data, uint32_t length);
    // A failure with a text: the text (and its zero) as data, the error
    // bit, the code and the text; the data type when not 0.
    void ReplyError(VRXLoopOutMessage9Bit* command, VRX_Error code, const char* text, unsigned dataType = 0);
    // Connected and pending, no data.
    void Acknowledge(VRXLoopOutMessage9Bit* command);
    // -113 "ERROR: Command does not exist." with data type 45.
    void ReplyUnknownCommand(VRXLoopOutMessage9Bit* command);
    // An unsolicited data record (persistent); dropped when its own frame
    // does not decode. The processor is yielded afterwards.
    void SendDataRecord(const void* record, uint32_t size);
    // An unsolicited record of a data type (calibrations, a sweep).
    void SendTypedRecord(unsigned dataType, const void* record, uint32_t size);

    // Where in-messages go: the NX device's in-message processing; board
    // simulators put them into the board's in-queue.
    virtual void Deliver(VRXLoopInMessage9Bit* message);

    VRXHardware* const _device;
    // The NX device when the served device is one, else null.
    VRXDeviceNX* const _deviceNX;
    std::atomic<uint8_t> _state{0};
    std::atomic<uint8_t> _counter{0};
    // Start time in microseconds of the simulation clock.
    std::atomic<int64_t> _startMicroseconds;
};

} // namespace HwLink
