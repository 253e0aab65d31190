// A board model of the tests' own, built on the model mechanics as the
// board models are, and a rig of a controller, a loop and such boards
// against the fake controller, which can also play the board's buffered
// store (statistics, database packets with a chosen loss).
#pragma once

#include "tests/support/BoardTestSupport.h"
#include "tests/support/FakeLoopController.h"
#include "tests/support/TestLoopController.h"

#include "boards/VRXBoardModel.h"
#include "loops/VRXLoop9Bit.h"
#include "net/UDPSocket.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace ModelTest {

using namespace HwLink;

constexpr VRX_DataTypes kData = VRX_DataTypes(211);
constexpr VRX_DataTypes kOutput = VRX_DataTypes(212);
constexpr VRX_DataTypes kValue = VRX_DataTypes(213);
constexpr VRX_DataTypes kCalibration = VRX_DataTypes(214);
constexpr VRX_DataTypes kConfiguration = VRX_DataTypes(215);
constexpr VRX_DataTypes kBias = VRX_DataTypes(216);
constexpr VRX_DataTypes kDelivered = VRX_DataTypes(217);
constexpr VRX_DataTypes kCount = VRX_DataTypes(218);

#pragma pack(push, 1)
struct Data {
    uint8_t status;
    uint8_t spare[7];
    uint32_t counter;
    uint8_t rest[20];
};
struct Output {
    uint8_t gain;
    uint8_t spare[3];
    uint32_t buffered;
};
struct Value {
    uint8_t bytes[2];
};
struct Calibration {
    uint8_t bytes[6];
};
struct Configuration {
    uint8_t bytes[2];
};
struct Bias {
    float volts;
};
struct Delivered {
    uint8_t bytes[3];
};
#pragma pack(pop)
static_assert(sizeof(Data) == 32 && sizeof(Output) == 8, "record sizes");

class ModelBoard : public VRXBoardModel {
public:
    enum Command : uint8_t { SET_GAIN = 1, NO_ARGS = 2, GET_BIAS = 5, GET_DELIVERED = 6, PRESET = 9 };

    ModelBoard(const char* name, uint8_t address, VRXHardware* parent,
               VRXDeviceTypes type = Q91_BOARD)
        : VRXBoardModel(name, type, address, parent)
    {
        SetSampleCounterOffset(8);
        SetDataStatusOffset(0);
        SetBufferedCountOffset(4);
        ReplyFillsRecord(GET_BIAS, &bias);
        ReplyFillsRecord(GET_DELIVERED, &delivered);
        ReplyMirrorsIntoOutput(SET_GAIN, 0);
    }
    ~ModelBoard() override { Shutdown(); }

    bool SetGain(uint8_t gain, VRXMessagePriority priority, VRXCompletionFunction callback)
    {
        return SendModelCommand(SET_GAIN, "SETGAIN", VRXModelPayload().Byte(gain), priority, callback);
    }
    bool SetGain(uint8_t gain, VRX_Return* result)
    {
        return SendModelCommand(SET_GAIN, "SETGAIN", VRXModelPayload().Byte(gain), result);
    }
    bool NoArguments(VRX_Return* result)
    {
        return SendModelCommand(NO_ARGS, "NOARGS", VRXModelPayload(), result);
    }
    bool GetBias(VRX_Return* result) { return SendModelCommand(GET_BIAS, "GETBIAS", VRXModelPayload(), result); }
    void SetHVUpdatePeriod(unsigned milliseconds) { SetReadBackPeriod(milliseconds); }
    // Any model command without arguments, completed to the test recorder.
    bool SendModelCommandForTest(uint8_t command)
    {
        return SendModelCommand(command, "TEST", VRXModelPayload(), VRX_PRIORITY_NORMAL,
                                &BoardTest::Completions::Record);
    }

    bool SendPresetParameters() override
    {
        ++presets;
        return SendModelCommand(PRESET, "PRESET", VRXModelPayload().U16(0x0102), VRX_PRIORITY_NORMAL,
                                nullptr);
    }
    // Marks that the board thread took up a reply of the upload chain.
    void UploadManager(VRXLoopInMessage* message) override
    {
        ++uploadReplies;
        VRXBoardModel::UploadManager(message);
    }
    void SendReadBack() override
    {
        ++readBacks;
        SendModelCommand(GET_BIAS, "GETBIAS", VRXModelPayload(), VRX_PRIORITY_LOW, nullptr);
    }
    // Takes the collection's entries out of the store and reports how many.
    void ProcessDeviceSpecificAsynchronousDataCollection() override
    {
        const unsigned wanted = CollectionRequestedCount();
        std::vector<uint8_t> buffer(size_t(wanted) * sizeof(Data));
        DeviceData entry{};
        entry.type = kData;
        entry.record = buffer.data();
        VRX_Return result(VRX_SUCCESS, kCount, &entry, this);
        processed = 0;
        if (wanted)
            GetData(&result, wanted);
        {
            std::lock_guard<std::mutex> guard(lock);
            collected.insert(collected.end(), buffer.begin(), buffer.begin() + size_t(processed) * sizeof(Data));
            ++collections;
        }
        if (VRXCompletionFunction callback = CollectionCallback())
            callback(VRX_Return(VRX_SUCCESS, kCount, reinterpret_cast<void*>(uintptr_t(processed)), this));
    }
    bool ProcessData(VRX_Return*, int count) override
    {
        processed = count;
        return true;
    }

    // The posting path's view of the records, for the tests.
    using VRXBoardModel::IsNewSample;

    VRXKeptRecord<Data> data{this, kData, VRXBoardRecord::DATA};
    VRXKeptRecord<Output> output{this, kOutput, VRXBoardRecord::OUTPUT};
    VRXKeptRecord<Value> value{this, kValue, VRXBoardRecord::VALUE};
    VRXKeptRecord<Calibration> calibration{this, kCalibration, VRXBoardRecord::CALIBRATION};
    VRXKeptRecord<Configuration> configuration{this, kConfiguration, VRXBoardRecord::CONFIGURATION};
    VRXKeptRecord<Bias> bias{this, kBias, VRXBoardRecord::OTHER};
    VRXKeptRecord<Delivered> delivered{this, kDelivered, VRXBoardRecord::DELIVERED};

    std::atomic<int> presets{0};
    std::atomic<int> readBacks{0};
    std::atomic<int> uploadReplies{0};
    int processed = 0; // board thread
    std::mutex lock;
    std::vector<uint8_t> collected;
    int collections = 0;
};

// The board's buffered store as the fake controller plays it: it answers
// GetDatabaseStatistics with the entry count and GetDatabase with database
// packets handed to the board (as the controller's datagram path does),
// losing each packet with the given probability.
class BufferedStore {
public:
    BufferedStore(unsigned entries, unsigned entrySize, double loss, uint32_t seed = 7)
        : _entries(entries), _entrySize(entrySize), _loss(loss), _random(seed)
    {
    }

    // The entry of index i: its index in its first four bytes, then a pattern
    // (its first byte the store's mark, when one is set).
    static void Entry(unsigned i, unsigned size, uint8_t* out, uint8_t mark = 0)
    {
        for (unsigned b = 0; b < size; ++b)
            out[b] = uint8_t(i * 7 + b);
        std::memcpy(out, &i, std::min(4u, size));
        if (mark && size > 4)
            out[4] = mark;
    }

    // Answers the store's commands of board; anything else as the fake does.
    LoopsTest::Reply Answer(LoopsTest::FakeLoopController& fake, VRXBoard* board,
                            const LoopsTest::Frame& frame)
    {
        LoopsTest::Reply reply = fake.Answer(frame);
        if (frame.command == VRXBoard::GET_DATABASE_STATISTICS) {
            const uint32_t words[2] = {_entries.load(), 0};
            reply.data.assign(reinterpret_cast<const uint8_t*>(words),
                              reinterpret_cast<const uint8_t*>(words) + 8);
        } else if (frame.command == VRXBoard::GET_DATABASE && frame.data.size() == 8) {
            uint32_t first = 0, count = 0;
            std::memcpy(&first, frame.data.data(), 4);
            std::memcpy(&count, frame.data.data() + 4, 4);
            ++requests;
            Send(board, first, count);
        } else if (frame.command == VRXBoard::SET_DATABASE_POINTER && frame.data.size() == 4) {
            std::memcpy(&pointer, frame.data.data(), 4);
        }
        return reply;
    }

    std::atomic<unsigned> requests{0};
    std::atomic<uint32_t> pointer{0};
    std::atomic<unsigned> sent{0};
    std::atomic<unsigned> lost{0};
    // Packets whose first entry is this index never arrive (-1: none).
    std::atomic<long> missing{-1};
    // The next this many packets that are not a request's last go one entry
    // short; the next packet still starts where a full one would have ended.
    std::atomic<unsigned> shortPackets{0};
    // Written into every entry (byte 4), to tell one transfer's from another's.
    std::atomic<uint8_t> mark{0};
    void SetEntries(uint32_t entries) { _entries.store(entries); }

private:
    void Send(VRXBoard* board, uint32_t first, uint32_t count)
    {
        const unsigned perPacket = 1320 / _entrySize;
        std::vector<uint8_t> packet(1336);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        const uint32_t end = std::min(first + count, _entries.load());
        for (uint32_t start = first; start < end; start += perPacket) {
            uint32_t n = std::min(perPacket, end - start);
            if (start + n < end && shortPackets.load() > 0) {
                --shortPackets;
                --n;
            }
            const uint32_t header[4] = {1, n, start, 0};
            std::memcpy(packet.data(), header, sizeof header);
            for (uint32_t i = 0; i < n; ++i)
                Entry(start + i, _entrySize, packet.data() + 16 + size_t(i) * _entrySize, mark.load());
            if (long(start) == missing.load() || chance(_random) < _loss) {
                ++lost;
                continue;
            }
            ++sent;
            board->ProcessDatabasePacket(packet.data(), 16 + n * _entrySize);
        }
    }

    std::atomic<uint32_t> _entries;
    const unsigned _entrySize;
    const double _loss;
    std::mt19937 _random;
};

// A running controller on the fake one, with loop 1 holding model boards at
// addresses 1, 2, ...
class Rig {
public:
    explicit Rig(unsigned boards = 1, bool thisDevice = false)
        : _fake(new LoopsTest::FakeLoopController), fake(*_fake)
    {
        controller.reset(new LoopsTest::TestLoopController(
            "lc", R22_LOOP_CONTROLLER, new UDPSocket("127.0.0.1", fake.port())));
        controller->SetTimeout(1000);
        controller->setThisDevice(thisDevice);
        loop = new VRXLoop9Bit("loop_1", 1, controller.get());
        controller->PlaceInSlot(loop, 0);
        for (unsigned i = 0; i < boards; ++i) {
            const uint8_t address = uint8_t(i + 1);
            auto* board = new ModelBoard(("m" + std::to_string(address)).c_str(), address, loop);
            loop->PlaceInSlot(board, address);
            this->boards.push_back(board);
        }
    }
    // The fake stops first: its handlers may reach the boards.
    ~Rig()
    {
        _fake.reset();
        controller.reset();
    }

    ModelBoard* Board(unsigned i = 0) const { return boards.at(i); }
    // Starts everything and waits until each board's first CONNECT is answered.
    bool Start()
    {
        if (!controller->StartUp())
            return false;
        return BoardTest::WaitFor([this] {
            // The connected bit is seen before the connect record is stored.
            for (ModelBoard* board : boards)
                if (!board->isConnected() || !board->GetConnectRecord(nullptr))
                    return false;
            return true;
        });
    }

private:
    std::unique_ptr<LoopsTest::FakeLoopController> _fake;

public:
    LoopsTest::FakeLoopController& fake;
    std::unique_ptr<LoopsTest::TestLoopController> controller;
    VRXLoop9Bit* loop = nullptr;
    std::vector<ModelBoard*> boards;
};

} // namespace ModelTest
