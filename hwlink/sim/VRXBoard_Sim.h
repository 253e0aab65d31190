// The simulator of one board on a loop of a played NX device: the board
// owns it (it is attached when the board is built, see VRXBoardModels). The
// played device hands it the commands addressed to its board: the generic
// board commands (message type 3) to ProcessCommand, the board's model
// commands (type 4) to ProcessDeviceSpecificCommand; the device's worker
// lets it produce data. Its answers, and its samples, go into the board's
// in-queue, so the board decodes them as it decodes a real reply.
//
// This base plays what every board shares: the generic commands with the
// write-unlock of the protected settings, a connect record (firmware 2.1S,
// FPGA 5.4.6, hardware 1), the system configuration and the no-such-command
// reply. Each command handed in is answered exactly once: its reply takes
// it over (and frees it with itself).
//
// Threads: commands arrive on the played device's messaging thread,
// GenerateData and status run on its worker. What a command writes and the
// worker reads (the models' records, and the state byte where it goes with
// them) is guarded by the simulator's lock.
#pragma once

#include "boards/VRXBoard.h"
#include "sim/Device_Sim.h"

#include <cstdint>
#include <mutex>

namespace HwLink {

class VRXBoard_Sim : public Device_Sim {
public:
    // State byte: bit 0 running, bit 1 set and cleared with it.
    static constexpr uint8_t STATE_ACTIVE = 0x02;
    // Payload of the no-such-command reply: its text, zero-padded.
    static constexpr uint32_t NO_SUCH_COMMAND_LENGTH = 33;

    explicit VRXBoard_Sim(VRXBoard* board);
    ~VRXBoard_Sim() override;

    // The board's status byte with the state byte in bits 16 to 23.
    unsigned status() override;
    // Answers one generic command (bytes 177 and above); true.
    bool ProcessCommand(VRXLoopOutMessage9Bit* out) override;
    // Sample counter 0 and time base now; the state byte is the models'.
    void Start() override;
    void Stop() override;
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
    bool unlocked() const;
    VRXBoard::VRX_BoardConnect connectRecord() const;
    VRXBoard::VRX_BoardSystemConfiguration systemConfiguration() const;

protected:
    // Into the board's in-queue.
    void Deliver(VRXLoopInMessage9Bit* message) override;

    template <class Record>
    void ReplyRecord(VRXLoopOutMessage9Bit* out, const Record& record)
    {
        Reply(out, &record, uint32_t(sizeof record));
    }
    // A success carrying length zero bytes.
    void ReplyZeros(VRXLoopOutMessage9Bit* out, uint32_t length);
    // A failure without a text.
    void Refuse(VRXLoopOutMessage9Bit* out, VRX_Error code) { ReplyError(out, code, nullptr); }
    // The command's payload when it holds at least length bytes; otherwise
    // the command is refused with code and null is returned.
    const uint8_t* PayloadOf(VRXLoopOutMessage9Bit* out, uint32_t length,
                             VRX_Error code = VRX_LENGTH_ERROR);

    // Guards the models' records against the worker.
    std::mutex& Lock() const { return _lock; }

    // A sample of the board, unsolicited: loop and address of the board,
    // its connected and pending bits (never the error bit, so that the
    // sample decodes as data), decoded as the board's own frame and queued
    // on the board; one that does not decode is dropped.
    void DeliverSample(const void* record, uint32_t length);

    // 31 pseudo-random bits of the simulators' generator (VRXSimRandom,
    // which a test can seed); a sample takes the bits it needs from one word.
    static uint32_t RandomWord();

    VRXBoard* const _board;

private:
    void SetProtected(VRXLoopOutMessage9Bit* out, uint8_t* field, uint16_t limit);
    void ReplyConnect(VRXLoopOutMessage9Bit* out);

    mutable std::mutex _lock;
    bool _unlocked = false; // under _lock
    VRXBoard::VRX_BoardConnect _connect;
    VRXBoard::VRX_BoardSystemConfiguration _systemConfiguration; // under _lock
};

} // namespace HwLink
