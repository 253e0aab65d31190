// The simulators of the K27, Q77, Q99, K88S and T73: their data records
// under a fixed seed, the K88S sweep, the command table, the calibration
// procedure and defaults, the Q99's derived configuration words; then
// played devices of these models, whose commands reach their simulators.
#include "SimTestSupport.h"

#include <rpc/rpc.h>

#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "client/T73ProgramStubs.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "nx/K27/K27.h"
#include "nx/K88S/K88S.h"
#include "nx/K88S/K88SApplication.h"
#include "nx/Q77/Q77.h"
#include "nx/Q99/Q99.h"
#include "nx/R58/R58.h"
#include "nx/T73/T73.h"
#include "sim/K27_Sim.h"
#include "sim/K88S_Sim.h"
#include "sim/Q77_Sim.h"
#include "sim/Q99_Sim.h"
#include "sim/T73_Sim.h"
#include "sim/VRXDeviceNX_Server.h"
#include "sim/VRXSimRandom.h"

using namespace HwLink;
using namespace SimTest;

namespace {

// One in-message a simulator delivered.
struct Seen {
    int command = -1; // the command answered; -1 for an unsolicited message
    int messageType = 0;
    unsigned dataType = 0;
    int32_t code = 0;
    bool error = false;
    bool pending = false;
    std::string text;
    std::vector<uint8_t> data;
    // Length of the whole raw message, frame included: 154 for a K27 record of 140 bytes.
    uint32_t rawLength = 0;
    // A sweep's header and points, read while its message lived.
    std::vector<uint8_t> sweep;
    uint32_t sweepIndex = 0;
};

// A simulator whose deliveries are recorded (and then disposed of) instead
// of reaching its device.
template <class Sim>
class Captured : public Sim {
public:
    using Sim::Sim;

    // Hands over everything delivered since the last call and leaves the list empty. Tests also
    // call it just to discard replies they do not care about, so that the next result holds new
    // messages alone.
    std::vector<Seen> Take()
    {
        std::lock_guard<std::mutex> guard(_lock);
        std::vector<Seen> taken;
        taken.swap(_seen);
        return taken;
    }

protected:
    // Takes ownership of the message. All that a test may look at is copied into a Seen before the
    // delete, because the text and data pointers lead into the message. It can run on another
    // thread than the test, for instance when the K88S sends a calibration answer after its delay.
    void Deliver(VRXLoopInMessage9Bit* message) override
    {
        Seen seen;
        // A message that answers no command has no out-message, and its command stays -1.
        if (VRXLoopOutMessage* out = message->GetOutMessage())
            seen.command = out->GetCommand();
        seen.messageType = message->GetMessageType();
        seen.dataType = message->GetDataType();
        seen.code = message->GetErrorCode();
        seen.error = message->GetError();
        seen.pending = message->GetPending();
        if (const char* text = message->GetErrorMessage())
            seen.text = text;
        const VRXLoopMessage::Message data = message->GetData();
        if (data.data)
            seen.data.assign(data.data, data.data + data.length);
        seen.rawLength = message->GetRawMessage().length;
        // A sweep's data is a small SweepMessage that points to the samples, so copying the data
        // alone would keep a pointer and not the points. The header and count times the point size
        // are copied from the buffer: 48 + 3 * 128 = 432 bytes for three points.
        if (seen.dataType == VRX_K88S_SWEEP_DATA && data.length >= sizeof(K88S_Sim::SweepMessage)) {
            K88S_Sim::SweepMessage sweep;
            std::memcpy(&sweep, data.data, sizeof sweep);
            seen.sweepIndex = sweep.index;
            seen.sweep.assign(sweep.buffer, sweep.buffer + K88S_Sim::SWEEP_HEADER_SIZE +
                                                size_t(sweep.count) * K88S_Sim::SWEEP_POINT_SIZE);
        }
        // The lock is taken after the message is gone, so it covers no more than the append.
        delete message;
        std::lock_guard<std::mutex> guard(_lock);
        _seen.push_back(std::move(seen));
    }

private:
    // Guards _seen, which the delivering thread fills while the test's thread empties it.
    std::mutex _lock;
    std::vector<Seen> _seen;
};

// Copies the raw memory, padding included, so comparing two results compares every byte of the
// records.
std::vector<uint8_t> Bytes(const void* record, size_t size)
{
    const uint8_t* b = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(b, b + size);
}

// Meant for plain records. Given a vector it would copy the vector object and not its elements,
// which is why callers with a vector use the overload above with data() and a byte count.
template <class Record>
std::vector<uint8_t> Bytes(const Record& record)
{
    return Bytes(&record, sizeof record);
}

// A payload of n bytes that is not all zeros.
std::vector<uint8_t> Filler(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // Gives 1, 8, 15, 22 and so on modulo 256. Neighbouring bytes differ, so a record stored at a
    // shifted offset would not compare equal.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

// Sends a model command to the simulator; what it delivered.
template <class Sim>
std::vector<Seen> Ask(Captured<Sim>& sim, uint8_t code, const std::vector<uint8_t>& payload)
{
    // The command is allocated here and handed to ProcessCommand; nothing here deletes it. The
    // result holds what was delivered by the time ProcessCommand returns, plus anything not taken
    // before. An answer that comes later has to be collected with Take.
    auto* command = new VRXLoopOutMessage9Bit(sim.device(), 0, 0, code, "test", payload.data(),
                                              uint32_t(payload.size()), VRX_DEVICE_SPECIFIC_MESSAGE,
                                              VRX_PRIORITY_HIGH);
    sim.ProcessCommand(command);
    return sim.Take();
}

// Sends the record's memory image as the payload, so sizeof(Record) must be the length the command
// expects.
template <class Sim, class Record>
std::vector<Seen> AskWith(Captured<Sim>& sim, uint8_t code, const Record& record)
{
    return Ask(sim, code, Bytes(record));
}

template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    // An offset too near the end yields zero and no failure, so a test that expects zeros should
    // check the record's size as well. The memcpy allows offsets that are not aligned for T.
    T value{};
    if (offset + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The data records among the deliveries.
std::vector<Seen> DataRecords(const std::vector<Seen>& seen)
{
    std::vector<Seen> records;
    for (const Seen& s : seen) {
        // Leaves out the replies, which carry a command, and the unsolicited messages with a data
        // type of their own, such as sweeps and calibrations.
        if (s.command < 0 && s.dataType == 0)
            records.push_back(s);
    }
    return records;
}

// The five simulators, each on an unstarted device object of its model.
struct Bench {
    // The devices stand before the simulators because each simulator is given its device's
    // address. Members are destroyed in reverse order, so every simulator is gone before its
    // device.
    K88S k88sDevice{"127.0.0.1", "k88s"};
    Q77 q77Device{"127.0.0.1", "q77"};
    Q99 q99Device{"127.0.0.1", "q99"};
    T73 t73Device{"127.0.0.1", "t73"};
    K27 k27Device{"127.0.0.1", "k27"};
    Captured<K27_Sim> k27{&k27Device};
    Captured<Q77_Sim> q77{&q77Device};
    Captured<Q99_Sim> q99{&q99Device};
    Captured<K88S_Sim> k88s{&k88sDevice};
    Captured<T73_Sim> t73{&t73Device};
};

class ModelSimulators : public ::testing::Test {
protected:
    // Fixes the random values a test sees from here on. The bench is a member and so is built
    // before this runs.
    void SetUp() override { VRXSimRandom::Seed(20250101); }
    Bench bench;
};

// One record of each model, started.
std::map<std::string, Seen> OneRecordEach(Bench& b)
{
    std::map<std::string, Seen> records;
    // The same object is passed twice: as a Device_Sim, to be started and run, and under its own
    // Captured type, which has Take. The order of the five calls below is part of the fixed seed's
    // result, since they draw from one random source.
    auto one = [&](const char* name, Device_Sim& sim, auto& captured) {
        sim.Start();
        sim.GenerateData();
        const std::vector<Seen> seen = DataRecords(captured.Take());
        EXPECT_EQ(seen.size(), 1u) << name;
        // A model that delivered nothing gets no entry, and the caller's count check reports it by
        // name.
        if (!seen.empty())
            records[name] = seen[0];
    };
    one("K27", b.k27, b.k27);
    one("Q77", b.q77, b.q77);
    one("Q99", b.q99, b.q99);
    one("K88S", b.k88s, b.k88s);
    one("T73", b.t73, b.t73);
    return records;
}

} // namespace

TEST_F(ModelSimulators, RecordLayoutsUnderAFixedSeed)
{
    // A K27 set-up of 1.5 s, a Q99 one with its period words.
    K27VariableConfiguration k27{};
    // A TimeSpec is seconds and nanoseconds. The whole second is there on purpose: a simulator
    // that used the nanoseconds alone would put 125000 at offset 16 and not 375000.
    k27.integrationTime = TimeSpec{1, 500000000};
    ASSERT_EQ(AskWith(bench.k27, K27_Sim::SET_CONFIGURATION, k27).at(0).code, VRX_SUCCESS);
    Q99VariableConfiguration q99{};
    // 2 ms, which the Q99 record must show as 2000000 at offset 12.
    q99.integrationTime = TimeSpec{0, 2000000};
    ASSERT_EQ(AskWith(bench.q99, Q99_Sim::SET_CONFIGURATION, q99).at(0).code, VRX_SUCCESS);

    const std::map<std::string, Seen> records = OneRecordEach(bench);
    // Record sizes in bytes without the frame. They are asserted before the fields are read, as At
    // would turn a record that is too short into zeros.
    const std::map<std::string, uint32_t> sizes = {{"K27", 140}, {"Q77", 688}, {"Q99", 476}, {"K88S", 276},
                                                   {"T73", 124}};
    for (const auto& [model, size] : sizes) {
        SCOPED_TRACE(model);
        ASSERT_EQ(records.count(model), 1u);
        const Seen& r = records.at(model);
        EXPECT_EQ(r.data.size(), size);
        EXPECT_EQ(r.rawLength, size + 14) << "the message is the record and 14 bytes of frame";
        EXPECT_EQ(r.messageType, VRX_SINGLE_IO_MESSAGE);
        EXPECT_EQ(r.code, VRX_SUCCESS);
        EXPECT_FALSE(r.error) << "a sample never carries the error bit";
    }

    enum Kind { U32, I32, F32 };
    struct Field {
        const char* model;
        // Byte offset from the start of the record. The channel values begin at 28 with four bytes
        // each, so channel 22 is at 116. The Q77's 128 channels end at 540 and the Q99's 64 at
        // 284, where the summary values begin.
        unsigned offset;
        Kind kind;
        double low, high; // the value, or its range
    };
    const Field fields[] = {
        {"K27", 8, U32, 0, 0},
        {"K27", 16, U32, 375000, 375000}, // (500000000 + 1e9) / 4000
        {"K27", 20, F32, 0, 1023},
        {"K27", 24, F32, 1, 1024},
        {"K27", 32, F32, 3, 1026},
        {"K27", 52, F32, 2.3, 2.3},
        {"K27", 56, F32, 4.2, 4.2},
        {"K27", 72, F32, 4.0, 4.0},
        {"K27", 80, F32, 6.0, 6.0},
        {"K27", 88, F32, 10.0, 10.0},
        {"K27", 96, U32, 0, 0},
        {"Q77", 8, U32, 0, 0},
        {"Q77", 12, U32, 2, 2},
        {"Q77", 16, U32, 0x90200000u, 0x90200000u},
        {"Q77", 28, F32, 0, 8191},
        {"Q77", 28 + 4 * 22, F32, 0.1234, 0.1234},
        {"Q77", 28 + 4 * 127, F32, 127, 127 + 8191},
        {"Q77", 540, F32, 33, 34},
        {"Q77", 544, F32, 1.0, 1.0},
        {"Q77", 556, F32, 90.0, 90.0},
        {"Q77", 560, F32, 0, 9e-9},
        {"Q77", 572, I32, 33, 34},
        {"Q77", 584, F32, 5e-7, 5e-7},
        {"Q77", 600, F32, 4.0, 4.0},
        {"Q77", 608, F32, 10.0, 10.0},
        {"Q77", 612, F32, 11.0, 11.0},
        {"Q77", 624, I32, 1, 1},
        {"Q77", 628, U32, 0, 0},
        {"Q99", 8, U32, 0, 0},
        {"Q99", 12, U32, 2000000, 2000000},
        {"Q99", 20, U32, 2, 2},
        {"Q99", 24, U32, 0x90200000u, 0x90200000u},
        {"Q99", 28 + 4 * 22, F32, 0.1234, 0.1234},
        {"Q99", 284, F32, 33, 34},
        {"Q99", 300, F32, 90.0, 90.0},
        {"Q99", 316, I32, 33, 34},
        {"Q99", 320, F32, 0, 9e-9},
        {"Q99", 344, F32, 3.5, 3.5},
        {"Q99", 348, F32, 4.5, 4.5},
        {"Q99", 360, F32, 11.0, 11.0},
        {"Q99", 372, I32, 1, 1},
        {"K88S", 8, U32, 1, 1}, // sample 0: 0 * 65536 + 1
        {"K88S", 16, F32, 1.0, 1.0},
        {"K88S", 32, F32, 3.5, 3.5},
        {"K88S", 40, F32, 4.0, 4.0},
        {"K88S", 44, U32, 0x90900000u, 0x90900000u},
        {"K88S", 48, F32, 0.0, 0.0},
        {"K88S", 48 + 4 * 31, F32, 0.62, 0.62},
        {"K88S", 176, F32, 10.0, 10.0},
        {"K88S", 196, I32, 1, 1},
        {"K88S", 200, I32, 1, 1},
        {"K88S", 204, U32, 0, 0},
        {"T73", 36, I32, 5, 5},
        {"T73", 44, I32, 1, 1},
        {"T73", 52, I32, 3, 3},
        {"T73", 56, F32, 3.0, 3.0},
        {"T73", 68, F32, 3.0, 3.0},
        {"T73", 76, F32, 1.0, 1.0},
        {"T73", 84, F32, 3.0, 3.0},
        {"T73", 88, I32, 2, 2},
        {"T73", 92, U32, 0, 0},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(std::string(f.model) + " @" + std::to_string(f.offset));
        const std::vector<uint8_t>& d = records.at(f.model).data;
        // A double holds each 32-bit integer and each float exactly, so one comparison can serve
        // all three kinds.
        const double value = f.kind == U32 ? double(At<uint32_t>(d, f.offset))
                             : f.kind == I32 ? double(At<int32_t>(d, f.offset))
                                             : double(At<float>(d, f.offset));
        // A single expected float is compared as a float, because a constant such as 2.3 has
        // another value as a double than the float in the record. Integers with one expected value
        // pass through the range check, where both bounds are the same.
        if (f.kind == F32 && f.low == f.high) {
            EXPECT_FLOAT_EQ(float(value), float(f.low));
        } else {
            EXPECT_GE(value, f.low);
            EXPECT_LE(value, f.high);
        }
    }
    EXPECT_EQ(records.at("T73").data[8], 0) << "the sample counter, one byte";
    // Sums and the peak's own value.
    for (const char* model : {"Q77", "Q99"}) {
        SCOPED_TRACE(model);
        const bool q77 = std::string(model) == "Q77";
        const std::vector<uint8_t>& d = records.at(model).data;
        const unsigned channels = q77 ? 128 : 64;
        // The record names its own peak channel. It is used below to check that the peak value
        // stored in the summary is the one found in that channel.
        const int32_t p = At<int32_t>(d, q77 ? 572 : 316);
        float sum = 0;
        // Added as floats from channel 0 upwards. Another order or a wider type rounds differently
        // and could miss the narrow tolerance of EXPECT_FLOAT_EQ.
        for (unsigned c = 0; c < channels; ++c)
            sum += At<float>(d, 28 + 4 * c);
        EXPECT_FLOAT_EQ(At<float>(d, q77 ? 564 : 308), sum);
        EXPECT_FLOAT_EQ(At<float>(d, q77 ? 548 : 292), At<float>(d, 28 + 4 * p));
    }

    // The counter moves on with every record.
    bench.k88s.GenerateData();
    // The second K88S record is sample 1: 1 * 65536 + 1 = 65537.
    EXPECT_EQ(At<uint32_t>(DataRecords(bench.k88s.Take()).at(0).data, 8), 65537u);
}

TEST_F(ModelSimulators, TheIonChamberPeakIsThreeTwoAndOneStepsHighAtChannel33Or34)
{
    // Counts how often each peak channel occurs in the 80 records, 40 from each simulator.
    std::map<int, int> peaks;
    for (Device_Sim* sim : {static_cast<Device_Sim*>(&bench.q77), static_cast<Device_Sim*>(&bench.q99)}) {
        sim->Start();
        for (int i = 0; i < 40; ++i)
            sim->GenerateData();
    }
    std::vector<Seen> records = DataRecords(bench.q77.Take());
    // The Q77 records come first in the joined list. This count tells the loop where the Q99's
    // begin, which keep the peak channel at another offset.
    const size_t q77Records = records.size();
    for (const Seen& r : DataRecords(bench.q99.Take()))
        records.push_back(r);
    ASSERT_EQ(records.size(), 80u);
    for (size_t i = 0; i < records.size(); ++i) {
        const std::vector<uint8_t>& d = records[i].data;
        const int p = At<int32_t>(d, i < q77Records ? 572 : 316);
        ASSERT_TRUE(p == 33 || p == 34) << p;
        ++peaks[p];
        // Gains 1 and offsets 0: each channel is its number and a count
        // below 8192, and the peak's steps on top.
        for (int k = p - 4; k <= p + 3; ++k) {
            const int distance = std::abs(p - k);
            // Expected height in steps of 24576. For a peak at 33, channels 31 to 35 are 1, 2, 3,
            // 2 and 1 steps high and channels 29, 30 and 36 have none. The peak channel therefore
            // reads 33 plus its count plus 73728. Taking the steps off must leave the channel
            // number and a count.
            const double steps = distance <= 3 && k <= p + 2 ? 3 - distance : 0;
            const double base = At<float>(d, 28 + 4 * k) - steps * 24576;
            EXPECT_GE(base, k) << "channel " << k;
            EXPECT_LT(base, k + 8192) << "channel " << k;
        }
    }
    // Both positions must turn up, or the peak would be standing still.
    EXPECT_GT(peaks[33], 0);
    EXPECT_GT(peaks[34], 0);
}

TEST_F(ModelSimulators, NothingBeforeStartOrAfterClearCalibration)
{
    struct Case {
        const char* model;
        Device_Sim* sim;
        // The Captured types share no base that has Take, so each case brings a function for it.
        std::function<std::vector<Seen>()> take;
        uint8_t clearCode; // 0: the model has none that stops it
    };
    const Case cases[] = {
        {"K27", &bench.k27, [&] { return bench.k27.Take(); }, K27_Sim::CLEAR_CALIBRATION},
        {"Q77", &bench.q77, [&] { return bench.q77.Take(); }, Q77_Sim::CLEAR_CALIBRATION},
        {"Q99", &bench.q99, [&] { return bench.q99.Take(); }, Q99_Sim::CLEAR_CALIBRATION},
        {"K88S", &bench.k88s, [&] { return bench.k88s.Take(); }, K88S_Sim::CLEAR_CALIBRATION},
        {"T73", &bench.t73, [&] { return bench.t73.Take(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Generating before Start must deliver nothing and leave the run state, bits 16 to 23 of
        // the status, at 0.
        c.sim->GenerateData();
        EXPECT_TRUE(c.take().empty()) << "never started";
        EXPECT_EQ(c.sim->status() & 0x00FF0000u, 0u);
        c.sim->Start();
        EXPECT_EQ(c.sim->status() >> 16 & 0xFF, Device_Sim::STATE_RUNNING);
        EXPECT_EQ(c.sim->status() & 1u, 1u) << "connected while it runs";
        c.sim->GenerateData();
        EXPECT_EQ(DataRecords(c.take()).size(), 1u);
        c.sim->Stop();
        EXPECT_EQ(c.sim->status() >> 16 & 0xFF, Device_Sim::STATE_STOPPED);
        EXPECT_EQ(c.sim->status() & 1u, 0u);
        c.sim->GenerateData();
        EXPECT_TRUE(c.take().empty()) << "stopped";
        // The T73 ends here. The others are started again, because the Stop above would otherwise
        // explain the silence that the next part checks.
        if (!c.clearCode)
            continue;
        c.sim->Start();
        auto* command = new VRXLoopOutMessage9Bit(c.sim->device(), 0, 0, c.clearCode, "test", nullptr, 0,
                                                  VRX_DEVICE_SPECIFIC_MESSAGE, VRX_PRIORITY_HIGH);
        c.sim->ProcessCommand(command);
        // Discards the reply to ClearCalibration, so that the next Take is empty unless
        // GenerateData delivered something.
        c.take();
        c.sim->GenerateData();
        EXPECT_TRUE(c.take().empty()) << "after ClearCalibration";
        EXPECT_EQ(c.sim->status() >> 16 & 0xFF, Device_Sim::STATE_STOPPED);
    }
}

TEST_F(ModelSimulators, TheStatusWordCarriesTheControllerState)
{
    bench.k88sDevice.setControllerState(5);
    bench.k88s.Start();
    // Bit 0: a running device is connected.
    EXPECT_EQ(bench.k88s.status(), (5u << 24) | (1u << 16) | 1u);
}

TEST_F(ModelSimulators, SweepsAreAHeaderAndTheirPoints)
{
    struct Case {
        int32_t asked;
        uint32_t sent;
    };
    // Negative lengths count as 0 and lengths above 1023 are cut to 1023. The cut applies to the
    // points sent; the message still goes out in each case.
    const Case cases[] = {{0, 0}, {3, 3}, {1023, 1023}, {1024, 1023}, {5000, 1023}, {-7, 0}};
    bench.k88s.SweepStep(3);
    // This refused step must not use up a sweep number: the first sweep after Start is expected to
    // be number 0.
    EXPECT_TRUE(bench.k88s.Take().empty()) << "never started";
    bench.k88s.Start();
    uint32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        bench.k88s.SweepStep(c.asked);
        const std::vector<Seen> seen = bench.k88s.Take();
        ASSERT_EQ(seen.size(), 1u);
        const Seen& s = seen[0];
        EXPECT_EQ(s.dataType, unsigned(VRX_K88S_SWEEP_DATA));
        EXPECT_EQ(s.code, VRX_SUCCESS);
        EXPECT_EQ(s.messageType, VRX_SINGLE_IO_MESSAGE);
        // The message states the number of points after the cut, so a reader can size the buffer
        // by it.
        EXPECT_EQ(At<uint32_t>(s.data, 4), c.sent);
        EXPECT_EQ(s.sweepIndex, number % 8);
        // A sweep of 1023 points takes 48 + 1023 * 128 = 130992 bytes.
        ASSERT_EQ(s.sweep.size(), 48 + size_t(c.sent) * 128) << "a sweep of no points is its header";
        // Numbered like the data records: sweep 0 carries 1, sweep 1 carries 65537 and sweep 2
        // carries 131073.
        EXPECT_EQ(At<uint32_t>(s.sweep, 8), number * 65536 + 1);
        for (unsigned w = 3; w <= 10; ++w)
            EXPECT_EQ(At<uint32_t>(s.sweep, 4 * w), 0u);
        EXPECT_EQ(At<uint32_t>(s.sweep, 44), 0x09000040u);
        // One flag for the whole sweep, since a full one has 1023 * 32 = 32736 values and an
        // expectation on each would flood the output when it fails.
        bool all = true;
        for (size_t at = 48; at < s.sweep.size(); at += 4)
            all = all && At<float>(s.sweep, at) == 6.12345f;
        EXPECT_TRUE(all);
        ++number;
    }
}

TEST_F(ModelSimulators, TheWorkerSweepsWhileTheDevicesConfigurationSaysSo)
{
    bench.k88s.Start();
    // The test runs the pass itself and checks the duration it returns: 1 ms after a data record,
    // 10 ms after a sweep.
    EXPECT_EQ(bench.k88s.WorkerPass(), std::chrono::milliseconds(1));
    EXPECT_EQ(DataRecords(bench.k88s.Take()).size(), 1u);
    K88SVariableConfiguration sweep{};
    sweep.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP;
    sweep.acquisition.sweep.sweepLength = 2;
    // Set on the device and not by a command, which shows that the simulator looks up the mode in
    // its device on each pass.
    bench.k88sDevice.setVariableConfiguration(sweep);
    EXPECT_EQ(bench.k88s.WorkerPass(), std::chrono::milliseconds(10));
    const std::vector<Seen> seen = bench.k88s.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sweep.size(), 48u + 2 * 128);
}

namespace {

struct Command {
    const char* model;
    uint8_t code;
    size_t payload; // bytes sent
    int32_t result;
    size_t reply; // bytes of the reply's data
};

} // namespace

TEST_F(ModelSimulators, CommandTable)
{
    const int32_t unknown = VRX_UNKNOWN_COMMAND;
    const int32_t length = VRX_LENGTH_ERROR;
    // Error replies carry their text as data, including the terminating zero, hence the extra
    // byte.
    const size_t unknownText = std::strlen("ERROR: Command does not exist.") + 1;
    const size_t lengthText = std::strlen("Invalid payload length.") + 1;
    // The rows run in this order on one bench, and later ones see what earlier ones stored. The
    // refused rows come after the stores on purpose: the checks below the loop then also show that
    // a refused record has left the stored one alone.
    const Command table[] = {
        // stores: the reply is the stored record
        {"K27", 2, 100, 0, 100},   {"K27", 4, 48, 0, 48},     {"K27", 9, 224, 0, 224},
        {"K27", 10, 36, 0, 36},    {"K27", 20, 44, 0, 44},    {"K27", 8, 0, 0, 224},
        {"K27", 11, 20, 0, 20},    {"K27", 12, 40, 0, 40},    {"Q77", 2, 176, 0, 176},
        {"Q77", 4, 40, 0, 40},     {"Q77", 9, 1164, 0, 1164}, {"Q77", 13, 1040, 0, 1040},
        {"Q77", 20, 20, 0, 20},    {"Q77", 8, 0, 0, 1164},    {"Q99", 4, 40, 0, 40},
        {"Q99", 9, 1204, 0, 1204}, {"Q99", 13, 528, 0, 528},  {"Q99", 20, 136, 0, 136},
        {"Q99", 8, 0, 0, 1204},    {"K88S", 2, 196, 0, 196},  {"K88S", 3, 0, 0, 0},
        {"K88S", 8, 0, 0, 1140},   {"K88S", 10, 1140, 0, 1140}, {"K88S", 11, 44, 0, 44},
        {"K88S", 12, 260, 0, 260}, {"K88S", 20, 184, 0, 184}, {"T73", 2, 156, 0, 156},
        {"T73", 3, 0, 0, 0},       {"T73", 10, 0, 0, 0},
        // short (and long) payloads are refused before anything is read
        {"K27", 2, 99, length, lengthText},    {"K27", 11, 19, length, lengthText},
        {"K27", 12, 41, length, lengthText},   {"K27", 6, 3, length, lengthText},
        {"K27", 20, 0, length, lengthText},    {"Q77", 13, 1039, length, lengthText},
        {"Q77", 6, 0, length, lengthText},     {"Q77", 9, 1163, length, lengthText},
        {"Q99", 2, 279, length, lengthText},   {"Q99", 6, 4, length, lengthText},
        {"Q99", 13, 527, length, lengthText},  {"K88S", 10, 1139, length, lengthText},
        {"K88S", 12, 261, length, lengthText}, {"K88S", 20, 183, length, lengthText},
        {"T73", 2, 155, length, lengthText},
        // codes a model does not have
        {"K27", 3, 0, unknown, unknownText},   {"Q77", 3, 0, unknown, unknownText},
        {"Q99", 3, 0, unknown, unknownText},   {"K88S", 4, 24, unknown, unknownText},
        {"T73", 4, 20, unknown, unknownText},  {"T73", 6, 0, unknown, unknownText},
        {"Q77", 5, 4, unknown, unknownText},   {"K27", 99, 0, unknown, unknownText},
    };
    for (const Command& c : table) {
        SCOPED_TRACE(std::string(c.model) + " code " + std::to_string(c.code) + ", " + std::to_string(c.payload) +
                     " bytes");
        const std::vector<uint8_t> payload = Filler(c.payload);
        const std::string model = c.model;
        std::vector<Seen> seen = model == "K27"    ? Ask(bench.k27, c.code, payload)
                                 : model == "Q77"  ? Ask(bench.q77, c.code, payload)
                                 : model == "Q99"  ? Ask(bench.q99, c.code, payload)
                                 : model == "K88S" ? Ask(bench.k88s, c.code, payload)
                                                   : Ask(bench.t73, c.code, payload);
        // Each row must give exactly one delivery. A successful calibration would give two, so the
        // rows with code 6 all have a payload of the wrong length.
        ASSERT_EQ(seen.size(), 1u);
        const Seen& reply = seen[0];
        EXPECT_EQ(reply.command, c.code);
        EXPECT_EQ(reply.messageType, VRX_DEVICE_SPECIFIC_MESSAGE);
        EXPECT_EQ(reply.code, c.result);
        EXPECT_EQ(reply.data.size(), c.reply);
        EXPECT_EQ(reply.error, c.result != 0);
        if (c.result == unknown) {
            EXPECT_EQ(reply.text, "ERROR: Command does not exist.");
            EXPECT_EQ(reply.dataType, unsigned(VRX_TEXT));
        }
        // Applies to the rows that store a record. Rows such as K27 code 8, which send nothing and
        // get 224 bytes back, are checked by size alone.
        if (c.result == 0 && c.payload == c.reply && c.payload > 0)
            EXPECT_EQ(reply.data, payload) << "the record as it came";
    }

    // What was stored is what the simulator works with.
    EXPECT_EQ(Bytes(bench.k88s.calibrations()), Filler(1140));
    EXPECT_EQ(Bytes(bench.k27.compensations()), Filler(36));
}

TEST_F(ModelSimulators, CalibrationProcedure)
{
    // The K27's four range floats: 32767 times 1, 2, 3 and 4.
    K27HardwareConfiguration hardware{};
    // The gain is this float divided by 32767, so the four ranges end up with gains 1, 2, 3 and 4
    // and a mix-up between ranges would show.
    for (unsigned r = 0; r < 4; ++r)
        hardware.floats1[r] = 32767.0f * float(r + 1);
    ASSERT_EQ(AskWith(bench.k27, K27_Sim::HARDWARE_CONFIGURATION, hardware).at(0).code, VRX_SUCCESS);

    struct Case {
        const char* model;
        std::vector<int32_t> arguments;
        int32_t code;
        unsigned recordType; // 0: no calibrations sent
        uint32_t recordSize;
    };
    // The cases run in order on one bench and their effects add up; the checks after the loop look
    // at the sum. The first argument is the channel, and -1 stands for all. The Q99 takes a
    // capacitor as the second one, 0 or 1.
    const Case cases[] = {
        {"K27", {5}, VRX_OUT_OF_RANGE, 0, 0},
        {"K27", {2}, 0, 164, 224},
        {"K27", {4}, 0, 164, 224},
        {"K27", {-1}, 0, 164, 224},
        {"Q77", {130}, VRX_OUT_OF_RANGE, 0, 0},
        {"Q77", {127}, 0, 139, 1164},
        {"Q77", {128}, 0, 139, 1164},
        {"Q77", {-1}, 0, 139, 1164},
        {"Q77", {129}, 0, 139, 1164},
        {"Q99", {65, 0}, VRX_OUT_OF_RANGE, 0, 0},
        {"Q99", {128, 0}, VRX_OUT_OF_RANGE, 0, 0},
        {"Q99", {130, 0}, VRX_OUT_OF_RANGE, 0, 0},
        {"Q99", {0, 2}, VRX_OUT_OF_RANGE, 0, 0},
        {"Q99", {0, -1}, VRX_OUT_OF_RANGE, 0, 0},
        {"Q99", {63, 0}, 0, 179, 1204},
        {"Q99", {64, 0}, 0, 179, 1204},
        {"Q99", {129, 1}, 0, 179, 1204},
        {"Q99", {-1, 1}, 0, 179, 1204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " channel " + std::to_string(c.arguments[0]));
        // Each argument is a 32-bit word, so the byte count is four times the number of arguments.
        const std::vector<uint8_t> payload = Bytes(c.arguments.data(), c.arguments.size() * 4);
        const std::string model = c.model;
        const std::vector<Seen> seen = model == "K27"   ? Ask(bench.k27, 6, payload)
                                       : model == "Q77" ? Ask(bench.q77, 6, payload)
                                                        : Ask(bench.q99, 6, payload);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].code, c.code);
        if (c.code) {
            // A refused channel gets its error reply alone. No calibration record follows, so a
            // subscriber is not told of a change that did not happen.
            EXPECT_EQ(seen.size(), 1u) << "nothing more";
            EXPECT_TRUE(seen[0].text == "Invalid calibration channel." || seen[0].text == "Invalid capacitor.")
                << seen[0].text;
            continue;
        }
        // A calibration gives two deliveries: first the reply to the command, marked pending and
        // without data, then the new calibrations as an unsolicited message.
        EXPECT_TRUE(seen[0].pending) << "acknowledged";
        EXPECT_TRUE(seen[0].data.empty());
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].command, -1);
        EXPECT_EQ(seen[1].dataType, c.recordType);
        EXPECT_EQ(seen[1].data.size(), c.recordSize);
    }
    // Channel 1, capacitor 0 and a third word without effect. The payload may be longer than the
    // two words the command needs, though not shorter: the command table has four bytes refused.
    const int32_t extra[3] = {1, 0, 7};
    EXPECT_EQ(Ask(bench.q99, 6, Bytes(extra, sizeof extra)).at(0).code, VRX_SUCCESS) << "more words may follow";
    bench.q99.Take();

    // K27: channel 2 first, then all four; offsets 1.0, gains the range's float / 32767.
    const K27Calibrations k27 = bench.k27.calibrations();
    for (unsigned r = 0; r < 4; ++r) {
        // Bits 0 to 3, one for each channel. They are set in all four ranges, since a calibration
        // covers every range of the channel at once.
        EXPECT_EQ(k27.ranges[r].validMask, 15u);
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(k27.ranges[r].gain[c], float(r + 1));
            EXPECT_FLOAT_EQ(k27.ranges[r].offset[c], 1.0f);
        }
    }
    // Q77: every channel.
    const Q77Calibrations q77 = bench.q77.calibrations();
    // The 128 channels are spread over words of 32 bits, each of which must be full.
    for (uint32_t mask : q77.channels.validMask)
        EXPECT_EQ(mask, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(q77.channels.gain[5], 1.6e-17f);
    EXPECT_EQ(q77.channels.offset[127], -16000);
    // Q99: channel 63 with the small capacitor, all 64 with the large one.
    const Q99Calibrations q99 = bench.q99.calibrations();
    EXPECT_EQ(q99.capacitors[0].validMask[0], 0x2u) << "channel 1 of the extra-word call";
    // Channel 63 is bit 31 of the second word. Exact equality also shows that the accepted call
    // with channel 64 marked no channel of this capacitor.
    EXPECT_EQ(q99.capacitors[0].validMask[1], 0x80000000u);
    // Channel 0 was not calibrated with the small capacitor and has the neutral gain of 1.0.
    EXPECT_FLOAT_EQ(q99.capacitors[0].gain[0], 1.0f);
    EXPECT_FLOAT_EQ(q99.capacitors[0].offset[63], -16000.0f);
    EXPECT_EQ(q99.capacitors[1].validMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(q99.capacitors[1].validMask[1], 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(q99.capacitors[1].gain[40], 1.6e-17f);
}

TEST_F(ModelSimulators, TheK27CalibratesOneChannelOrAll)
{
    K27HardwareConfiguration hardware{};
    hardware.floats1[0] = 32767.0f;
    AskWith(bench.k27, K27_Sim::HARDWARE_CONFIGURATION, hardware);
    // The temporary vector lives to the end of the whole statement, so its memory is still valid
    // while Bytes copies it.
    Ask(bench.k27, K27_Sim::CALIBRATE, Bytes(std::vector<int32_t>{1}.data(), 4));
    K27Calibrations one = bench.k27.calibrations();
    // A simulator that has not been calibrated starts with an empty mask, so bit 1 stands alone.
    // After ClearCalibration the masks are full instead, as the test of the defaults shows.
    EXPECT_EQ(one.ranges[0].validMask, 0x2u);
    EXPECT_FLOAT_EQ(one.ranges[0].gain[1], 1.0f);
    EXPECT_FLOAT_EQ(one.ranges[0].offset[1], 1.0f);
    EXPECT_FLOAT_EQ(one.ranges[0].offset[0], 0.0f) << "the other channels keep theirs";
    const int32_t all = -1;
    const std::vector<Seen> seen = AskWith(bench.k27, K27_Sim::CALIBRATE, all);
    ASSERT_EQ(seen.size(), 2u);
    K27Calibrations sent;
    // The size is asserted before the copy below, which would otherwise read past the end of a
    // shorter record.
    ASSERT_EQ(seen[1].data.size(), sizeof sent);
    std::memcpy(&sent, seen[1].data.data(), sizeof sent);
    for (const K27Calibration& range : sent.ranges)
        EXPECT_EQ(range.validMask, 15u) << "every channel of every range";
}

TEST_F(ModelSimulators, TheK88SAnswersCalibrateLaterAndCancelsWhenItGoes)
{
    // The delay belongs to the class and not to one simulator, so it is put back at the end for
    // the tests that follow.
    const std::chrono::milliseconds saved = K88S_Sim::CalibrationDelay();
    K88S_Sim::SetCalibrationDelay(std::chrono::milliseconds(50));
    {
        // A simulator of its own, separate from the bench's, so that the end of the block destroys
        // it.
        Captured<K88S_Sim> sim(&bench.k88sDevice);
        const std::vector<Seen> ack = Ask(sim, K88S_Sim::CALIBRATE, std::vector<uint8_t>(8, 0));
        ASSERT_EQ(ack.size(), 1u);
        EXPECT_TRUE(ack[0].pending);
        EXPECT_EQ(ack[0].code, VRX_SUCCESS);
        // A second request, made without waiting for the first one's answer. Requests are not
        // merged: each gets its own calibration record, which is why two are awaited below.
        Ask(sim, K88S_Sim::CALIBRATE, std::vector<uint8_t>(8, 0));
        std::vector<Seen> answers;
        // Take empties the list on every poll, so the answers are gathered across the polls until
        // both are there.
        ASSERT_TRUE(WaitFor([&] {
            for (Seen& s : sim.Take())
                answers.push_back(s);
            return answers.size() >= 2;
        }));
        for (const Seen& s : answers) {
            EXPECT_EQ(s.dataType, unsigned(VRX_K88S_CALIBRATIONS));
            EXPECT_EQ(s.data, Bytes(sim.calibrations()));
        }
        EXPECT_EQ(sim.pendingCalibrations(), 0u);
    }
    // An answer still due goes with the simulator, at once.
    K88S_Sim::SetCalibrationDelay(std::chrono::seconds(30));
    const auto before = std::chrono::steady_clock::now();
    {
        Captured<K88S_Sim> sim(&bench.k88sDevice);
        Ask(sim, K88S_Sim::CALIBRATE, std::vector<uint8_t>(8, 0));
        EXPECT_EQ(sim.pendingCalibrations(), 1u);
    }
    // The answer was due after 30 seconds. Ending well before that shows that destroying the
    // simulator cancels the wait and does not sit it out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    K88S_Sim::SetCalibrationDelay(saved);
}

TEST_F(ModelSimulators, CalibrationDefaults)
{
    // F = 1001: 65535/F and F/2 in whole numbers.
    K27HardwareConfiguration k27{};
    // The K27 takes F from this field, the Q77 and Q99 from value2. An odd F tells whole-number
    // division apart: 1001 / 2 must give 500 and not 500.5, while 65535 / 1001 is a float
    // division, about 65.47.
    k27.highVoltageMaximum = 1001;
    AskWith(bench.k27, K27_Sim::HARDWARE_CONFIGURATION, k27);
    Q77HardwareConfiguration q77{};
    q77.value2 = 1001;
    AskWith(bench.q77, Q77_Sim::HARDWARE_CONFIGURATION, q77);
    Q99HardwareConfiguration q99{};
    q99.value2 = 1001;
    AskWith(bench.q99, Q99_Sim::HARDWARE_CONFIGURATION, q99);
    // The reply to ClearCalibration carries the restored defaults, so the tables below are read
    // from what a subscriber would get.
    std::map<std::string, std::vector<uint8_t>> cleared = {
        {"K27", Ask(bench.k27, K27_Sim::CLEAR_CALIBRATION, {}).at(0).data},
        {"Q77", Ask(bench.q77, Q77_Sim::CLEAR_CALIBRATION, {}).at(0).data},
        {"Q99", Ask(bench.q99, Q99_Sim::CLEAR_CALIBRATION, {}).at(0).data},
        {"K88S", Ask(bench.k88s, K88S_Sim::CLEAR_CALIBRATION, {}).at(0).data},
    };
    struct Word {
        const char* model;
        // Index of a 4-byte word: word 37 is at byte 148. The entry says whether the word is read
        // as an integer or as a float. An integer of -1 is a mask with all bits set.
        unsigned word;
        bool integer;
        double value;
    };
    const float fullScale = 65535.0f / 1001.0f;
    const Word words[] = {
        {"K27", 0, true, -1},         {"K27", 1, false, 1.0},        {"K27", 5, false, 0.0},
        {"K27", 27, true, -1},        {"K27", 35, false, 0.0},       {"K27", 36, true, 1},
        {"K27", 37, false, fullScale}, {"K27", 38, false, 500.0},    {"K27", 39, true, 1},
        {"K27", 40, false, 0.10172735}, {"K27", 41, false, 0.0},     {"K27", 42, true, 3},
        {"K27", 43, false, 0.00030518509}, {"K27", 44, false, 0.00030518509}, {"K27", 46, false, 0.0},
        {"K27", 47, true, 15},        {"K27", 48, false, 3276.7},    {"K27", 51, false, 3276.7},
        {"K27", 55, false, 0.0},
        {"Q77", 0, true, -1},         {"Q77", 3, true, -1},          {"Q77", 4, false, 1.0},
        {"Q77", 131, false, 1.0},     {"Q77", 132, true, 0},         {"Q77", 259, true, 0},
        {"Q77", 260, true, 1},        {"Q77", 261, false, 1.0},      {"Q77", 271, false, 0.0},
        {"Q77", 272, true, 1},        {"Q77", 273, false, fullScale}, {"Q77", 274, false, 500.0},
        {"Q77", 276, false, 0.10172735}, {"Q77", 278, true, 1},      {"Q77", 279, false, 0.10172735},
        {"Q77", 281, true, 3},        {"Q77", 283, false, 0.00030518509}, {"Q77", 286, true, 3},
        {"Q77", 287, false, 3276.7},  {"Q77", 288, false, 3276.7},   {"Q77", 290, false, 0.0},
        {"Q99", 0, true, -1},         {"Q99", 1, true, -1},          {"Q99", 2, false, 1.0},
        {"Q99", 66, false, 0.0},      {"Q99", 130, true, -1},        {"Q99", 259, false, 0.0},
        {"Q99", 260, true, 1},        {"Q99", 277, false, 0.0},      {"Q99", 278, true, 1},
        {"Q99", 279, false, fullScale}, {"Q99", 280, false, 500.0},  {"Q99", 282, false, 0.10172735},
        {"Q99", 285, false, 0.10172735}, {"Q99", 287, true, 15},     {"Q99", 291, false, 0.00030518509},
        {"Q99", 292, false, 0.0},     {"Q99", 296, true, 3},         {"Q99", 298, false, 3276.7},
        {"Q99", 300, false, 0.0},
        {"K88S", 0, true, -1},        {"K88S", 32, false, 1.0},      {"K88S", 33, false, 0.0},
        {"K88S", 195, true, -1},      {"K88S", 260, true, 1},        {"K88S", 261, false, 1.0},
        {"K88S", 268, false, 0.0},    {"K88S", 269, true, 15},       {"K88S", 273, false, 1.0},
        {"K88S", 277, false, 0.0},    {"K88S", 278, true, 7},        {"K88S", 281, false, 1.0},
        {"K88S", 284, false, 0.0},
    };
    for (const Word& w : words) {
        SCOPED_TRACE(std::string(w.model) + " word " + std::to_string(w.word));
        const std::vector<uint8_t>& record = cleared.at(w.model);
        // Masks must match bit for bit, while the floats are compared with the usual float
        // tolerance.
        if (w.integer)
            EXPECT_EQ(At<int32_t>(record, 4 * w.word), int32_t(w.value));
        else
            EXPECT_FLOAT_EQ(At<float>(record, 4 * w.word), float(w.value));
    }
    // The whole records, to the last word.
    EXPECT_EQ(cleared.at("K27").size(), 56u * 4);
    EXPECT_EQ(cleared.at("Q77").size(), 291u * 4);
    EXPECT_EQ(cleared.at("Q99").size(), 301u * 4);
    EXPECT_EQ(cleared.at("K88S").size(), 285u * 4);

    // F = 0: the gain word is 0.0, not a division by zero.
    for (int32_t f : {0, -3}) {
        SCOPED_TRACE(f);
        // The expected value repeats the guard. A negative F is divided as usual: 65535 / -3 =
        // -21845. The offset is halved as a whole number and rounded towards zero, so -3 gives -1.
        EXPECT_FLOAT_EQ(K27_Sim::DefaultCalibrations(f).highVoltageDAC.gain, f ? 65535.0f / f : 0.0f);
        EXPECT_FLOAT_EQ(Q77_Sim::DefaultCalibrations(f).highVoltageDAC.gain, f ? 65535.0f / f : 0.0f);
        EXPECT_FLOAT_EQ(Q99_Sim::DefaultCalibrations(f).highVoltageDAC.offset, float(f / 2));
    }
}

TEST_F(ModelSimulators, Q99ConfigurationWords)
{
    Q99HardwareConfiguration hardware{};
    // One value for each capacitor, small and large. The charge range is ten times it: 1.5e-11 and
    // 4.0e-10.
    hardware.doubles1[0] = 1.5e-12;
    hardware.doubles1[1] = 4.0e-11;
    AskWith(bench.q99, Q99_Sim::HARDWARE_CONFIGURATION, hardware);

    struct Case {
        const char* name;
        TimeSpec period;
        uint32_t divisor;
        int32_t capacitor;
        int32_t advanced;
        // expected: divisor, 36, 40, 44, 48, 52, 56, 60, charge range, current range
        uint32_t words[8];
        double charge, current;
    };
    // The charge range divided by the period gives the current range: 1.5e-11 / 0.001 s = 1.5e-8.
    // The word at 56 is the period in microseconds divided by the divisor, 1000 / 4 = 250, and the
    // one at 60 is the period plus 38, so 1038. A missing divisor becomes 1 even with advanced
    // timing.
    const Case cases[] = {
        {"1 ms, 4 conversions, small capacitor", {0, 1000000}, 4, 0, 0, {4, 0, 0, 20, 20, 35, 250, 1038}, 1.5e-11,
         1.5e-8},
        {"no divisor counts as 1", {0, 1000000}, 0, 1, 0, {1, 0, 0, 20, 20, 35, 1000, 1038}, 4.0e-10, 4.0e-7},
        {"1.5 s", {1, 500000000}, 3, 0, 0, {3, 0, 0, 20, 20, 35, 500000, 1500038}, 1.5e-11, 1.0e-11},
        // No period: nothing divides by it; the current range stays 0.
        {"no period", {0, 0}, 2, 0, 0, {2, 0, 0, 20, 20, 35, 0, 38}, 1.5e-11, 0.0},
        // Advanced timing keeps what was sent.
        {"advanced", {0, 1000000}, 0, 0, 1, {1, 9, 9, 9, 9, 9, 9, 9}, 7.0, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Q99VariableConfiguration configuration{};
        configuration.integrationTime = c.period;
        configuration.conversionsPerSample = c.divisor;
        configuration.capacitor = Q99Capacitor(c.capacitor);
        // The 7.0 and 8.0 here and the nines below are markers. Where the simulator works the
        // values out they must be gone, and with advanced timing they must come back unchanged.
        configuration.chargeRange = 7.0;
        configuration.currentRange = 8.0;
        Q99AdvancedConfiguration& a = configuration.advancedConfiguration;
        a.enableAdvancedConfiguration = c.advanced;
        a.resetStartTimeUs[0] = a.resetStartTimeUs[1] = a.resetEndTimeUs[0] = a.resetEndTimeUs[1] = 9;
        a.firstSampleTimeUs = a.sampleIntervalUs = a.cycleLengthUs = 9;
        const std::vector<Seen> seen = AskWith(bench.q99, Q99_Sim::SET_CONFIGURATION, configuration);
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].code, VRX_SUCCESS);
        const std::vector<uint8_t>& r = seen[0].data;
        ASSERT_EQ(r.size(), 280u);
        const unsigned offsets[8] = {28, 36, 40, 44, 48, 52, 56, 60};
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(At<uint32_t>(r, offsets[i]), c.words[i]) << "@" << offsets[i];
        EXPECT_DOUBLE_EQ(At<double>(r, 16), c.charge);
        // The tolerance is relative, because the values lie around 1e-8. For the case without a
        // period it becomes 0, so the current range there must be exactly 0.
        EXPECT_NEAR(At<double>(r, 8), c.current, std::fabs(c.current) * 1e-12);
        EXPECT_EQ(Bytes(bench.q99.configuration()), r) << "the reply is the stored record";
    }

    // A capacitor that has no calibration block is refused; the stored one stays.
    const std::vector<uint8_t> kept = Bytes(bench.q99.configuration());
    Q99VariableConfiguration odd{};
    // Values 0 and 1 select the two calibration blocks, so 2 is the first one without a block.
    odd.capacitor = Q99Capacitor(2);
    const std::vector<Seen> refused = AskWith(bench.q99, Q99_Sim::SET_CONFIGURATION, odd);
    EXPECT_EQ(refused.at(0).code, VRX_OUT_OF_RANGE);
    EXPECT_EQ(Bytes(bench.q99.configuration()), kept);
}

TEST_F(ModelSimulators, BackgroundsAndTheQ99TestSignal)
{
    // Q77: background = period x conversions x the second array.
    Q77VariableConfiguration q77{};
    q77.integrationTime = TimeSpec{0, 500000000};
    q77.conversionsPerSample = 4;
    AskWith(bench.q77, Q77_Sim::SET_CONFIGURATION, q77);
    Q77Compensation compensation{};
    for (unsigned c = 0; c < 128; ++c)
        compensation.offset[c] = float(c);
    AskWith(bench.q77, Q77_Sim::SET_COMPENSATION, compensation);
    // 0.5 s * 4 conversions * 10 = 20.
    EXPECT_FLOAT_EQ(bench.q77.background(10), 20.0f);
    bench.q77.Start();
    bench.q77.GenerateData();
    const std::vector<uint8_t> q77Record = DataRecords(bench.q77.Take()).at(0).data;
    // The background is subtracted from the fixed value of channel 22 too: 0.5 * 4 * 22 = 44.
    EXPECT_FLOAT_EQ(At<float>(q77Record, 28 + 4 * 22), 0.1234f - 44.0f);
    // For channel 127 the background is 0.5 * 4 * 127 = 254, which lowers the upper limit of its
    // number plus count to 8065.
    EXPECT_LT(At<float>(q77Record, 28 + 4 * 127), 127.0f + 8192.0f - 254.0f);

    // Q99: the background is the period x the second array; the test
    // signal replaces a channel or the value at 320.
    Q99HardwareConfiguration hardware{};
    // The signal is one of these two values times the period of 2 ms: mode 1 gives 1000 * 0.002 =
    // 2.0 and mode 2 gives 3000 * 0.002 = 6.0. Indexes 0 to 63 are channels, while 64 and 65 both
    // lead to the value at 320.
    hardware.double2 = 1000.0;
    hardware.double3 = 3000.0;
    AskWith(bench.q99, Q99_Sim::HARDWARE_CONFIGURATION, hardware);
    struct Case {
        int32_t mode;
        uint32_t index;
        unsigned offset; // where the signal shows; 0: nowhere
        float value;
    };
    const Case cases[] = {
        {1, 5, 28 + 4 * 5, 2.0f},  {2, 63, 28 + 4 * 63, 6.0f}, {1, 64, 320, 2.0f},
        {2, 65, 320, 6.0f},        {1, 66, 0, 0.0f},           {0, 5, 0, 0.0f},
        {3, 5, 0, 0.0f},
    };
    bench.q99.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.index));
        Q99VariableConfiguration configuration{};
        configuration.integrationTime = TimeSpec{0, 2000000};
        configuration.calibrationSource = c.mode;
        configuration.calibrationCurrentChannel = c.index;
        AskWith(bench.q99, Q99_Sim::SET_CONFIGURATION, configuration);
        bench.q99.GenerateData();
        const std::vector<uint8_t> r = DataRecords(bench.q99.Take()).at(0).data;
        if (c.offset) {
            EXPECT_FLOAT_EQ(At<float>(r, c.offset), c.value);
        } else {
            // With the signal off, the value at 320 is back to its tiny random reading and channel
            // 5 is at least its own number.
            EXPECT_LE(At<float>(r, 320), 9e-9f);
            EXPECT_GE(At<float>(r, 28 + 4 * 5), 5.0f);
        }
        // The value at 304 repeats the one at 320, with and without the test signal.
        EXPECT_EQ(At<float>(r, 304), At<float>(r, 320));
    }
    Q99Compensation q99{};
    q99.offset[3] = 1000.0f;
    AskWith(bench.q99, Q99_Sim::SET_COMPENSATION, q99);
    // The period is still the 2 ms of the last case: 1000 * 0.002 = 2.0.
    EXPECT_FLOAT_EQ(bench.q99.background(3), 2.0f);
}

TEST_F(ModelSimulators, RecordsAreNeverReadHalfReplaced)
{
    // Two compensations that differ in every channel, sent while the worker
    // reads them: each record carries one of them whole.
    K88SCompensation zero{}, one{};
    for (float& offset : one.offset)
        offset = 1.0f;
    bench.k88s.Start();
    std::atomic<bool> done{false};
    // Sends 2000 compensations, by turns all 0 and all 1, while this thread generates records.
    // Both threads empty the same list, so the sender's AskWith throws away some of the records.
    // That is why the loop below counts the ones it catches itself and goes on until it has 200.
    std::thread commands([&] {
        for (int i = 0; i < 2000; ++i)
            AskWith(bench.k88s, K88S_Sim::SET_COMPENSATION, i % 2 ? one : zero);
        done.store(true);
    });
    unsigned records = 0, torn = 0;
    while (!done.load() || records < 200) {
        bench.k88s.GenerateData();
        for (const Seen& r : DataRecords(bench.k88s.Take())) {
            ++records;
            // Channel 0 has the base value 0, so this is its background with the sign reversed. A
            // whole record gives 0 + 0 or 1 - 1 for every other channel. A mixed one gives 1 or
            // -1, far above the tolerance left for float rounding.
            const float first = At<float>(r.data, 48) - 0.0f;
            for (unsigned c = 1; c < 32; ++c) {
                const float background = float(c) / 50.0f - At<float>(r.data, 48 + 4 * c);
                if (std::fabs(background + first) > 1e-4f)
                    ++torn;
            }
        }
    }
    commands.join();
    EXPECT_EQ(torn, 0u) << "of " << records << " records";
}

// ---- played devices ----

namespace {

// Subscriber that keeps the point count of every sweep and one sample value. It copies them during
// the call, so it does not depend on how long the sweep itself lives.
class SweepRecorder : public K88SApplication {
public:
    bool ProcessSweepData(K88SSweepData* sweep) override
    {
        std::lock_guard<std::mutex> guard(lock);
        counts.push_back(sweep->count);
        // Channel 31 of the last point is the very end of the data, so a sweep that was cut short
        // or shifted would show there. A sweep without points has no last one and gives 0.
        lastValue = sweep->count ? sweep->points[sweep->count - 1].channels[31] : 0.0f;
        return true;
    }
    // Guards counts and lastValue, as the sweeps arrive on another thread than the one that reads
    // them. Readers must hold it too.
    std::mutex lock;
    std::vector<uint32_t> counts;
    float lastValue = 0.0f;
};

class PlayedModels : public PlayedSystem {
protected:
    template <class Model>
    Model* PlayModel(const char* serial)
    {
        // Returns the model's own type, so the tests can call its commands without a cast. The
        // device is put into the fixture's list before StartUp, as it must be known there even
        // when starting fails.
        auto* device = new Model("127.0.0.1", "played", Model::kType, nullptr, system.get());
        device->setSerialNumber(serial);
        device->setThisDevice(true);
        devices.push_back(device);
        EXPECT_TRUE(device->StartUp());
        return device;
    }
    template <class Sim>
    static Sim* SimulatorOf(VRXDeviceNX* device)
    {
        auto* server = dynamic_cast<VRXDeviceNX_Server*>(device->implementation());
        return server ? dynamic_cast<Sim*>(server->simulator()) : nullptr;
    }
};

// A posted record of the device, as PostUpdate would take it.
template <class Record>
Record Posted(VRXDeviceNX* device, VRX_DataTypes type)
{
    Record record{};
    DeviceData entry{};
    entry.type = type;
    unsigned size = 0;
    // A type the device does not have, a record of another size or a missing one leaves the result
    // all zeros. Callers can therefore poll it in WaitFor until the real values appear.
    if (device->dataByType(&entry, &size) == VRX_SUCCESS && size == sizeof record && entry.record)
        std::memcpy(static_cast<void*>(&record), entry.record, sizeof record);
    return record;
}

// A set-up the played T73 accepts: a period of 100 ms and, for each of the four channels, a low
// limit below the high one. Tests that need another mode should start from this and change single
// fields.
T73VariableConfiguration ValidT73()
{
    T73VariableConfiguration c{};
    c.integrationTime = TimeSpec{0, 100000000};
    for (unsigned i = 0; i < 4; ++i) {
        c.lowLimit[i] = 0.1f;
        c.highLimit[i] = 0.2f;
    }
    c.acquisitionMode = 1;
    return c;
}

// The K88S counterpart, with all 32 channels enabled. The sweep test below changes its acquisition
// mode.
K88SVariableConfiguration ValidK88S()
{
    K88SVariableConfiguration c{};
    c.adcRate = 100000;
    c.conversionsPerSample = 1;
    c.channelEnableMask = 0xFFFFFFFFu;
    c.acquisition.acquisitionMode = 1;
    return c;
}

} // namespace

TEST_F(PlayedModels, ModelCommandsReachTheSimulatorAndNoneAnswersNothingDone)
{
    T73* t73 = PlayModel<T73>("0000007301");
    R58* r58 = PlayModel<R58>("0000005801");
    Q77* q77 = PlayModel<Q77>("0000007701");
    Q99* q99 = PlayModel<Q99>("0000009901");
    K27* k27 = PlayModel<K27>("0000002701");
    // Each call goes through the device's public method and on to its simulator. The code and the
    // text in the result are both compared, and a success must leave the text empty.
    struct Case {
        const char* name;
        std::function<bool(VRX_Return*)> call;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"T73 SetConfiguration", [&](VRX_Return* r) { return t73->SetConfiguration(ValidT73(), r); }, 0, ""},
        {"T73 SaveConfiguration", [&](VRX_Return* r) { return t73->SaveConfiguration(r); }, 0, ""},
        {"T73 ClearCalibration", [&](VRX_Return* r) { return t73->ClearCalibration(r); }, 0, ""},
        {"T73 ZeroEncoder", [&](VRX_Return* r) { return t73->ZeroEncoder(r); }, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist."},
        {"T73 ClearOverflow", [&](VRX_Return* r) { return t73->ClearOverflow(-1, r); }, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist."},
        {"R58 SendInterlockCommand",
         [&](VRX_Return* r) { return r58->SendInterlockCommand(InterlockCommand{1, 1}, r); }, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist."},
        {"R58 ClearNVRAM", [&](VRX_Return* r) { return r58->ClearNVRAM(r); }, 0, ""},
        {"Q77 SaveConfiguration", [&](VRX_Return* r) { return q77->SaveConfiguration(r); }, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist."},
        {"Q77 SetMonitorCharge", [&](VRX_Return* r) { return q77->SetMonitorCharge(1.0f, r); },
         VRX_UNKNOWN_COMMAND, "ERROR: Command does not exist."},
        {"Q77 Calibrate 130", [&](VRX_Return* r) { return q77->Calibrate(130, r); }, VRX_OUT_OF_RANGE,
         "Invalid calibration channel."},
        {"Q77 Calibrate all", [&](VRX_Return* r) { return q77->Calibrate(-1, r); }, 0, ""},
        {"Q99 Calibrate 5 large", [&](VRX_Return* r) { return q99->Calibrate(5, Q99_CAPACITOR_LARGE, r); }, 0,
         ""},
        {"K27 SaveConfiguration", [&](VRX_Return* r) { return k27->SaveConfiguration(r); }, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist."},
        {"K27 Calibrate 5", [&](VRX_Return* r) { return k27->Calibrate(5, r); }, VRX_OUT_OF_RANGE,
         "Invalid calibration channel."},
        {"K27 Calibrate all", [&](VRX_Return* r) { return k27->Calibrate(-1, r); }, 0, ""},
        {"Q99 SetBeamEnable", [&](VRX_Return* r) { return q99->SetBeamEnable(true, r); }, VRX_UNKNOWN_COMMAND,
         "ERROR: Command does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRX_Return result;
        // The returned bool is not looked at; the result tells the outcome.
        c.call(&result);
        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(result.message, c.text);
    }
    // What the simulators answered became the devices' records.
    EXPECT_TRUE(t73->configurationValid());
    EXPECT_EQ(Bytes(t73->variableConfiguration()), Bytes(ValidT73()));
    // Calibrate returns with the acknowledgement, and the calibrations follow as a message of
    // their own, so the device's record has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return k27->calibrations().ranges[3].validMask == 15u; }));
    auto q77Calibrations = [&] { return Posted<Q77Calibrations>(q77, VRX_Q77_CALIBRATIONS); };
    ASSERT_TRUE(WaitFor([&] { return q77Calibrations().channels.validMask[3] == 0xFFFFFFFFu; }));
    EXPECT_FLOAT_EQ(q77Calibrations().channels.gain[100], 1.6e-17f);
    // Channel 5 with the large capacitor is bit 5 of the second block's first word, 0x20.
    ASSERT_TRUE(WaitFor(
        [&] { return Posted<Q99Calibrations>(q99, VRX_Q99_CALIBRATIONS).capacitors[1].validMask[0] == 0x20u; }));
}

TEST_F(PlayedModels, AnInitiatedDevicesSimulatorFeedsItsRecords)
{
    K88S* k88s = PlayModel<K88S>("0000008801");
    T73* t73 = PlayModel<T73>("0000007302");
    SweepRecorder sweeps;
    k88s->setApplicationSubscriber(&sweeps);
    VRX_Return result;
    // Sent before Initiate to show that a configuration is stored at once but does not start the
    // data: the timestamp checked below must still be zero.
    ASSERT_TRUE(k88s->SetConfiguration(ValidK88S(), &result)) << result.message;
    EXPECT_EQ(result.error, VRX_SUCCESS);
    EXPECT_TRUE(k88s->variableConfigurationValid());
    EXPECT_FALSE(k88s->data().timestamp.tv_sec || k88s->data().timestamp.tv_nsec) << "nothing before Initiate";
    ASSERT_TRUE(k88s->Initiate(&result));
    ASSERT_TRUE(t73->Initiate(&result));
    // Channel 31 is 31 / 50. The comparison is exact because the expected value is worked out in
    // the same float arithmetic.
    ASSERT_TRUE(WaitFor([&] { return k88s->data().channels[31] == 31.0f / 50.0f; }));
    ASSERT_TRUE(WaitFor([&] { return t73->currentData().encoderCount == 5; }));
    EXPECT_EQ(t73->currentData().counts[3], 3u);

    // Sweep mode: the worker sweeps, and the sweeps reach the subscriber.
    K88SVariableConfiguration sweep = ValidK88S();
    sweep.acquisition.acquisitionMode = K88S_ACQUISITION_SWEEP;
    sweep.acquisition.sweep.sweepLength = 3;
    sweep.acquisition.sweep.sweepAveraging = 1;
    ASSERT_TRUE(k88s->SetConfiguration(sweep, &result)) << result.message;
    // The lock is held for each look at the list and released between polls, so the delivering
    // thread can add to it.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> guard(sweeps.lock);
        return !sweeps.counts.empty();
    }));
    // Detached before the lock is taken and held to the end of the test: a sweep being delivered
    // at this moment needs the lock to finish. The recorder is a local object, so the device must
    // let go of it before the test returns.
    k88s->setApplicationSubscriber(nullptr);
    std::lock_guard<std::mutex> guard(sweeps.lock);
    EXPECT_EQ(sweeps.counts.front(), 3u);
    EXPECT_FLOAT_EQ(sweeps.lastValue, 6.12345f);
}

TEST_F(PlayedModels, APlayedT73AnswersOverItsProgram)
{
    T73* t73 = PlayModel<T73>("0000007303");
    // A plain RPC client without any device object in between. It finds the port through the port
    // mapper, so this also shows that the T73 program is registered there.
    CLIENT* client = clnt_create("127.0.0.1", T73_PROGRAM, T73_VERSION, "tcp");
    ASSERT_NE(client, nullptr);
    // The device is addressed by its identity hash.
    const RequestHeader header{t73->deviceIDHash(), 0, 0};
    struct Case {
        const char* name;
        std::function<int(RPCResult*)> call;
        int32_t code;
    };
    const Case cases[] = {
        {"ZeroEncoder", [&](RPCResult* r) { return t73_zero_encoder_2(header, r, client); }, VRX_UNKNOWN_COMMAND},
        {"CalibrateHV", [&](RPCResult* r) { return t73_calibrate_hv_2(header, 1, r, client); },
         VRX_UNKNOWN_COMMAND},
        {"ClearCalibration", [&](RPCResult* r) { return t73_clear_calibration_2(header, r, client); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed so that the XDR decoder finds null pointers and allocates the memory for what it
        // receives.
        RPCResult result{};
        // Two results are kept apart here. RPC_SUCCESS says that the call was carried out and
        // answered, even when the answer itself is an unknown command, which is found in the code.
        ASSERT_EQ(c.call(&result), RPC_SUCCESS);
        EXPECT_EQ(result.code, c.code);
        // Releases what the decoder allocated for this result. It has to come before clnt_destroy,
        // as it needs the client.
        clnt_freeres(client, reinterpret_cast<xdrproc_t>(&xdr_RPCResult), reinterpret_cast<caddr_t>(&result));
    }
    clnt_destroy(client);
}
