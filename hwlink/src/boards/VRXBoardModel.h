// What every board model adds on top of VRXBoard, built once: its records
// (packed little-endian images with an update type and a new-data flag
// each), the reply handlers that fill them, the sample ring of buffered
// operation, the update-posting hooks, the periodic read-back and its
// command pairs.
//
// A model derives from VRXBoardModel, declares its records as members
//     VRXKeptRecord<VRX_OutputQ45> _output{this, VRX_DataTypes(81), VRXBoardRecord::OUTPUT};
// (the record registers itself; its size is the struct's), says where its
// records carry the sample counter, the status byte and the buffered-sample
// count, lists how its model commands are answered (ReplyFillsRecord,
// ReplyMirrorsIntoOutput), and sends its commands with SendModelCommand.
// Everything else (GETVALUE, GETOUTPUT, GETCALIBRATION, GETCONFIGURATION and
// SENDIO replies, INITIATE, dataByType and its siblings, status) is done
// here; a model overrides a hook only where its board Part differs.
#pragma once

#include "boards/SampleRing.h"
#include "boards/VRXBoard.h"
#include "boards/VRXBoardApplication.h"
#include "boards/VRXModelPayload.h"
#include "hardware/VRXLoopInMessage.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace HwLink {

class VRXBoardModel;
class VRXCallback;

// One kept record of a board: its image, update type and new-data flag,
// guarded by its own lock (readers on page threads copy it under the lock).
class VRXBoardRecord {
public:
    enum Role {
        DATA,          // the latest data sample (SENDIO replies, the ring)
        OUTPUT,        // GETOUTPUT
        VALUE,         // GETVALUE
        CALIBRATION,   // GETCALIBRATION
        CONFIGURATION, // GETCONFIGURATION
        OTHER,         // filled by a model command's reply
        DELIVERED      // handed to the caller only: not kept, not posted
    };

    VRXBoardRecord(VRXBoardModel* board, VRX_DataTypes type, Role role, void* bytes, uint32_t size);
    VRXBoardRecord(const VRXBoardRecord&) = delete;
    VRXBoardRecord& operator=(const VRXBoardRecord&) = delete;

    VRX_DataTypes type() const { return _type; }
    Role role() const { return _role; }
    uint32_t size() const { return _size; }
    // The image itself; read it under lock() from other threads.
    uint8_t* bytes() const { return _bytes; }
    std::recursive_mutex& lock() const { return _lock; }

    void CopyTo(void* out) const;
    void CopyFrom(const void* in);
    void Clear();

    // Set by every refill from a reply; the posting path reads and clears it.
    bool fresh() const { return _fresh.load(); }
    void SetFresh(bool fresh) { _fresh.store(fresh); }
    bool TakeFresh() { return _fresh.exchange(false); }

private:
    const VRX_DataTypes _type;
    const Role _role;
    uint8_t* const _bytes;
    const uint32_t _size;
    mutable std::recursive_mutex _lock;
    std::atomic<bool> _fresh{false};
};

// A record of the board's packed struct Record.
template <class Record>
class VRXKeptRecord : public VRXBoardRecord {
public:
    VRXKeptRecord(VRXBoardModel* board, VRX_DataTypes type, Role role)
        : VRXBoardRecord(board, type, role, &_value, uint32_t(sizeof(Record))), _value()
    {
    }
    // A copy taken under the record's lock.
    Record Get() const
    {
        Record copy;
        CopyTo(&copy);
        return copy;
    }
    // The image itself: only on the board thread, or under lock().
    Record& value() { return _value; }
    const Record& value() const { return _value; }

private:
    Record _value;
};

class VRXBoardModel : public VRXBoard, public IBoardRecordSizes {
public:
    VRXBoardModel(const char* name, VRXDeviceTypes type, uint8_t address, VRXHardware* parent);
    ~VRXBoardModel() override;

    // IBoardRecordSizes: the size of the kept (or delivered) record of the type.
    uint32_t BoardRecordSize(VRX_DataTypes type) const override;

    // The latest data sample carries the board's status byte in bits 16 to 23.
    unsigned status() const override;

    // Update posting of an NX device that serves this board.
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;

    // Reply hooks, done from the records.
    void ProcessDeviceMessage(VRXLoopInMessage* message) override;
    void ProcessBoardValue(VRXLoopInMessage* message) override;
    VRX_Return ProcessBoardOutput(VRXLoopInMessage* message) override;
    void ProcessBoardCalibration(VRXLoopInMessage* message) override;
    void ProcessBoardConfiguration(VRXLoopInMessage* message) override;
    void ProcessSingleIO(VRXLoopInMessage* message) override;
    void ProcessInitiate(VRXLoopInMessage* message) override;

    // The periodic read-back is on while it has a period.
    bool hasDeviceActions() override;
    void ProcessDeviceActions() override;
    unsigned DeviceActionsWaitMs() override;

    // Samples waiting in the ring; 0 without one.
    unsigned PendingSamples() const;
    bool HasSampleRing() const;
    // Entries the ring holds at the most; 0 without one.
    unsigned SampleRingCapacity() const;

    // A copy of the kept record of the type, taken under its lock; false
    // when the board keeps no record of that type and size. For readers
    // that know a record's layout but not the model class.
    bool CopyRecord(VRX_DataTypes type, void* out, uint32_t size) const;

protected:
    friend class VRXBoardRecord;

    // A model command: routing class 4, the caller's priority and
    // completion (asynchronous), or priority 0 and a wait (synchronous).
    // With alwaysProcess a reply that carries an error code is still
    // handed to the model's decoding.
    bool SendModelCommand(uint8_t command, const char* label, const VRXModelPayload& payload,
                          VRXMessagePriority priority, VRXCompletionFunction callback,
                          bool alwaysProcess = false);
    bool SendModelCommand(uint8_t command, const char* label, const VRXModelPayload& payload,
                          VRX_Return* result, bool alwaysProcess = false);
    // The form with a callback object, which then takes the completion
    // alone; it is completed once whatever happens (off a loop with 17).
    bool SendModelCommandToObject(uint8_t command, const char* label,
                                  const VRXModelPayload& payload, VRXMessagePriority priority,
                                  VRXCallback* object, bool alwaysProcess = false);
    // A command refused before anything is sent (an argument out of range):
    // the caller hears the code and text through the path a reply takes
    // (also the subscriber), and false is returned.
    bool RefuseModelCommand(uint8_t command, const char* label, VRX_Error code, const char* text,
                            VRXCompletionFunction callback);
    bool RefuseModelCommand(uint8_t command, const char* label, VRX_Error code, const char* text,
                            VRX_Return* result);
    bool RefuseModelCommandToObject(uint8_t command, const char* label, VRX_Error code,
                                    const char* text, VRXCallback* object);

    // How replies to model commands are handled; every other command is
    // completed with its code and no data.
    void ReplyFillsRecord(uint8_t command, VRXBoardRecord* record);
    void ReplyMirrorsIntoOutput(uint8_t command, unsigned outputOffset);

    // Where the records carry what the mechanics read (none by default):
    // the u32 sample counter and the status byte of the data record, the
    // u32 buffered-sample count of the output record.
    void SetSampleCounterOffset(int offset) { _counterOffset = offset; }
    void SetDataStatusOffset(int offset) { _statusOffset = offset; }
    void SetBufferedCountOffset(int offset) { _bufferedCountOffset = offset; }

    // The record handler: wrong length -230 and nothing stored; else copied
    // in, completed with the record, flagged, and for the output record the
    // ring kept up and the output channels called. The completed result.
    VRX_Return FillRecord(VRXLoopInMessage* message, VRXBoardRecord* record);
    // A whole data sample: stored as the latest one, into the ring when it
    // is new, the reply's payload replaced by it, completed, flagged, the
    // input channels called.
    void StoreSample(VRXLoopInMessage* message, const void* sample);

    // Whether a sample goes into the ring: by default, when its counter is
    // greater than the latest one's (always without a counter offset).
    virtual bool IsNewSample(const uint8_t* latest, const uint8_t* sample) const;
    // Whether a stored sample also goes into the ring: by default the first
    // sample since INITIATE always, later ones when IsNewSample says so.
    virtual bool EntersRing(const uint8_t* latest, const uint8_t* sample) const;
    // Whether the latest data record holds a sample worth posting when no
    // ring exists: by default, when it was filled since the last INITIATE.
    virtual bool HoldsSample(const uint8_t* latest) const;
    // Creates or removes the ring from the output record's buffered-sample
    // count: 0, 1 or all bits set remove it, anything else creates one of
    // capacity entries. False when it could not be allocated.
    virtual bool UpdateSampleRing(uint32_t bufferedCount);
    bool CreateSampleRing(unsigned capacity = SampleRing::MAX_CAPACITY);
    void RemoveSampleRing();
    // The ring rule of the boards whose ring holds as many samples as the
    // buffered-sample count asks for: a count that differs from the one
    // held before replaces the ring by one of min(count, capacity) entries,
    // or by none for 0, 1 or all bits set; the same count keeps the ring
    // and its samples. False when the new ring could not be allocated.
    bool ResizeSampleRing(uint32_t previousCount, uint32_t count,
                          unsigned capacity = SampleRing::MAX_CAPACITY);
    // Their filling rule: a sample enters when its counter is below the
    // output record's buffered-sample count and the counter held before was
    // 0 or smaller than the new one.
    bool BelowBufferedCount(const uint8_t* latest, const uint8_t* sample) const;
    // The text of the -291 a GETOUTPUT completes with when the ring cannot
    // be allocated.
    void SetRingFailureText(const char* text) { _ringFailureText = text; }

    // For boards whose records are not served to the update posting of an
    // NX device: dataByType, returnDataByType and dataTypeChanged answer as
    // the bare board does.
    void SetRecordsPosted(bool posted) { _recordsPosted = posted; }

    // The periodic read-back: 0 switches it off, anything else on with the
    // period. SendReadBack queues the model's read-back commands (priority 2,
    // no completion); without an override nothing is read back.
    void SetReadBackPeriod(unsigned milliseconds);
    virtual void SendReadBack();

    // The data-available flag alone, for models without buffered collection.
    void SetDataAvailableFlag(bool available);
    bool DataAvailableFlag() const { return _boardFlags.load() & BOARD_FLAG_DATA_AVAILABLE; }

    VRXBoardRecord* Record(VRX_DataTypes type) const;
    VRXBoardRecord* RecordOf(VRXBoardRecord::Role role) const;

    // GetLatestData and the like: a copy of the kept record under its lock
    // into the caller's buffer, when one is given.
    template <class Record>
    static void CopyKept(const VRXKeptRecord<Record>& record, Record* out)
    {
        if (out)
            record.CopyTo(out);
    }
    // The reply's payload as a record of that type; false, and nothing
    // copied, when its length is another.
    template <class Record>
    static bool ReplyAs(VRXLoopInMessage* message, Record* record)
    {
        const VRXLoopMessage::Message payload = message->GetData();
        if (!payload.data || payload.length != sizeof(Record))
            return false;
        std::memcpy(record, payload.data, sizeof(Record));
        return true;
    }

private:
    struct CommandReply {
        uint8_t command;
        VRXBoardRecord* record;
        int outputOffset;
    };

    void Register(VRXBoardRecord* record);
    const CommandReply* ReplyOf(uint8_t command) const;
    VRXLoopOutMessage* ModelMessage(uint8_t command, const char* label,
                                    const VRXModelPayload& payload, VRXMessagePriority priority,
                                    bool alwaysProcess);

    std::vector<VRXBoardRecord*> _records;
    std::vector<CommandReply> _replies;
    int _counterOffset = -1;
    int _statusOffset = -1;
    int _bufferedCountOffset = -1;
    std::atomic<bool> _holdsSample{false};
    const char* _ringFailureText = "Could not allocate data buffer.";
    bool _recordsPosted = true;

    mutable std::mutex _ringLock; // creation and removal against the posting path
    std::shared_ptr<SampleRing> _ring;
    std::shared_ptr<SampleRing> _retiredRing;

    std::mutex _readBackLock;
    unsigned _readBackPeriod = 0;
    VRXTimer _readBackTimer;
};

} // namespace HwLink
