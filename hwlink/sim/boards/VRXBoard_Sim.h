// What every board simulator shares: it plays the board's side of the loop
// for a board on a loop of a device this process plays itself. Commands
// come in as the board's out-messages (generic ones to ProcessCommand,
// model ones to ProcessDeviceSpecificCommand); every answer, and every
// sample GenerateData makes, is an in-message put into the board's
// in-queue, so the board object decodes it as it decodes a real reply.
//
// Each out-message handed in is answered exactly once: its reply takes it
// over (and frees it with itself).
//
// Threads: commands arrive on the thread of the device that carries the
// board, GenerateData and status run on that device's worker. Whatever a
// command writes and the worker reads (the state byte, the sample counter,
// the time base, the models' records) is guarded by the simulator's lock.
#pragma once

#include "boards/VRXBoard.h"
#include "boards/VRXBoardModels.h"
#include "core/VRXTypes.h"

#include <chrono>
#include <cstdint>
#include <mutex>

namespace HwLink {

class VRXLoopOutMessage9Bit;

class VRXBoard_Sim {
public:
    // State byte bits: running, and the bit that goes with it.
    static constexpr uint8_t STATE_RUNNING = 0x01;
    static constexpr uint8_t STATE_ACTIVE = 0x02;
    // Payload of the no-such-command reply: its text, zero-padded.
    static constexpr uint32_t NO_SUCH_COMMAND_LENGTH = 33;
    static constexpr const char* NO_SUCH_COMMAND_TEXT = "ERROR: Command does not exist.";

    explicit VRXBoard_Sim(VRXBoard* board);
    virtual ~VRXBoard_Sim();

    VRXBoard_Sim(const VRXBoard_Sim&) = delete;
    VRXBoard_Sim& operator=(const VRXBoard_Sim&) = delete;

    // The board's status byte with the state byte in bits 16 to 23.
    virtual unsigned status();
    // Answers one generic command (bytes 177 and above); true.
    virtual bool ProcessCommand(VRXLoopOutMessage9Bit* out);
    // At most one sample into the board's in-queue.
    virtual void GenerateData() = 0;
    // Sample counter 0 and time base now; the state byte is the models'.
    virtual void Start();
    virtual void Stop();
    virtual void ReplyConfiguration(VRXLoopOutMessage9Bit* out) = 0;
    virtual void ReplyOutput(VRXLoopOutMessage9Bit* out) = 0;
    virtual void ReplyCalibration(VRXLoopOutMessage9Bit* out) = 0;
    virtual void ReplyValue(VRXLoopOutMessage9Bit* out) = 0;
    virtual void ReplyIO(VRXLoopOutMessage9Bit* out) = 0;
    // A model command; true when the model knows the code. Here: none.
    virtual bool ProcessDeviceSpecificCommand(VRXLoopOutMessage9Bit* out);
    // The no-such-command reply (-113); false.
    virtual bool ProcessUnknownCommand(VRXLoopOutMessage9Bit* out);

    VRXBoard* board() const { return _board; }
    uint8_t state() const;
    bool unlocked() const;
    VRXBoard::VRX_BoardConnect connectRecord() const;
    VRXBoard::VRX_BoardSystemConfiguration systemConfiguration() const;

protected:
    // Replies answering out (connected, not pending): success with the
    // bytes as payload, or a failure with the code and, when given, its
    // text as payload.
    void ReplySuccess(VRXLoopOutMessage9Bit* out, const void* data = nullptr, uint32_t length = 0);
    void ReplyFailure(VRXLoopOutMessage9Bit* out, VRX_Error code, const char* text = nullptr);
    template <class Record>
    void ReplyRecord(VRXLoopOutMessage9Bit* out, const Record& record)
    {
        ReplySuccess(out, &record, uint32_t(sizeof record));
    }
    // A success carrying length zero bytes.
    void ReplyZeros(VRXLoopOutMessage9Bit* out, uint32_t length);
    // The command's payload when it holds at least length bytes; otherwise
    // the command is refused with code and null is returned.
    const uint8_t* PayloadOf(VRXLoopOutMessage9Bit* out, uint32_t length,
                             VRX_Error code = VRX_LENGTH_ERROR);

    // Guards the state byte, the counter, the time base and the models'
    // records against the worker.
    std::mutex& Lock() const { return _lock; }
    // Under Lock().
    uint8_t& StateLocked() { return _state; }
    uint8_t SampleCounterLocked() const { return _sampleCounter; }
    // The counter's value for this sample, then the counter moves on (it
    // wraps after 255). Under Lock().
    uint8_t TakeSampleNumberLocked() { return _sampleCounter++; }
    // Time since Start: seconds and microseconds × 1000. Under Lock().
    TimeSpec ElapsedLocked() const;

    // A sample of the board, unsolicited: loop and address of the board,
    // its connected and pending bits (never the error bit, so that the
    // sample decodes as data), decoded as the board's own frame and queued
    // on the board; one that does not decode is dropped.
    void DeliverSample(const void* record, uint32_t length);

    // Pseudo-random 0 or 1, and 0 to 32767.
    static uint32_t RandomBit();
    static uint32_t Random15();

private:
    void Reply(VRXLoopOutMessage9Bit* out, bool failed, VRX_Error code, const void* data,
               uint32_t length, const char* text, unsigned dataType);
    void ReplyConnect(VRXLoopOutMessage9Bit* out);
    void SetProtected(VRXLoopOutMessage9Bit* out, uint8_t* field, uint16_t limit);

    VRXBoard* const _board;
    mutable std::mutex _lock;
    uint8_t _state = 0;
    uint8_t _sampleCounter = 0;
    std::chrono::steady_clock::time_point _startTime;
    bool _unlocked = false;
    VRXBoard::VRX_BoardConnect _connect;
    VRXBoard::VRX_BoardSystemConfiguration _systemConfiguration;
};

// The simulators that sample only between INITIATE and ABORT (all but the
// X84's): Start sets the running bits, Stop clears them, and each sample
// opens with the same 17 bytes.
class VRXSampledBoard_Sim : public VRXBoard_Sim {
public:
    using VRXBoard_Sim::VRXBoard_Sim;

    void Start() override;
    void Stop() override;

protected:
    // Under Lock(): false while not running; else writes the time since
    // Start (u32 seconds, u32 nanoseconds), the sample number and the
    // trigger count (both the counter, as u32) and the state byte into the
    // first 17 bytes of record, and moves the counter on.
    bool StampSampleLocked(void* record);
};

// Registers a simulator class for a board type (the board frees it).
template <class Simulator>
bool RegisterBoardSimulator(VRXDeviceTypes type)
{
    VRXBoardModels::Simulator entry;
    entry.create = [](VRXBoard* board) -> VRXBoard_Sim* { return new Simulator(board); };
    entry.destroy = [](VRXBoard_Sim* simulator) { delete simulator; };
    return VRXBoardModels::RegisterSimulator(type, entry);
}

} // namespace HwLink
