// Update targets of our own for the host tests: a device object that takes
// its blocks like an NX device or a board does, with a recording subscriber,
// entered into the system's id map for the duration of a test; and posts
// built from plain values.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "hosts/IUpdateDelivery.h"
#include "core/VRXApplication.h"
#include "hardware/VRXHardware.h"
#include "hosts/VRXRPCHost_Server.h"
#include "system/VRXSystem.h"

namespace RPCHostTest {

using namespace HwLink;

inline uint32_t Address(const char* dotted)
{
    in_addr in{};
    inet_pton(AF_INET, dotted, &in);
    return in.s_addr;
}

// What the subscriber saw: one row per status and per entry, in order.
struct Seen {
    DeviceID id;       // of the object that delivered
    bool status;       // a status row, else an entry row
    uint32_t value;    // the status word or the entry's 32-bit value
};

class RecordingSubscriber : public VRXApplication {
public:
    bool ProcessStatus(DeviceStatus status) override
    {
        record(Seen{_current, true, status.status});
        return false;
    }
    bool ProcessUpdates(VRX_Return* result) override
    {
        const DeviceData* entry = static_cast<const DeviceData*>(result->data);
        EXPECT_EQ(result->error, VRX_SUCCESS);
        EXPECT_EQ(result->type, entry->type);
        record(Seen{_current, false, entry->uintValue});
        return true;
    }

    void setCurrent(const DeviceID& id) { _current = id; }

    std::vector<uint32_t> entryValues() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        std::vector<uint32_t> values;
        for (const Seen& row : _rows) {
            if (!row.status)
                values.push_back(row.value);
        }
        return values;
    }
    std::vector<Seen> rows() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _rows;
    }
    // Waits (bounded) until at least that many entries arrived.
    bool waitForEntries(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        std::unique_lock<std::mutex> guard(_lock);
        return _changed.wait_for(guard, limit, [&] { return _entries >= count; });
    }
    size_t entryCount() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _entries;
    }

private:
    void record(const Seen& row)
    {
        std::lock_guard<std::mutex> guard(_lock);
        _rows.push_back(row);
        if (!row.status)
            ++_entries;
        _changed.notify_all();
    }

    DeviceID _current{};
    mutable std::mutex _lock;
    mutable std::condition_variable _changed;
    std::vector<Seen> _rows;
    size_t _entries = 0;
};

// An NX device (loop 0) or a board; boards sit behind a device by loop and
// address. Delivery hands the status, then every entry in order, to the
// subscriber.
class TestDevice : public VRXHardware, public IUpdateDelivery {
public:
    TestDevice(const char* name, DeviceID id, uint32_t address, bool deviceNX = true)
        : VRXHardware(name, id.type, 0), _id(id), _address(address), _deviceNX(deviceNX)
    {
        setApplicationSubscriber(&subscriber);
    }

    void addBoard(TestDevice* board) { _boards[{uint8_t(board->_id.loop), uint8_t(board->_id.address)}] = board; }

    // IUpdateDelivery
    bool ProcessRPCUpdateMessage(DeviceMessage* block) override
    {
        subscriber.setCurrent(_id);
        subscriber.ProcessStatus(block->status);
        for (uint32_t i = 0; i < block->count; ++i) {
            VRX_Return result(VRX_SUCCESS, block->updates[i].type, &block->updates[i]);
            subscriber.ProcessUpdates(&result);
        }
        return true;
    }
    bool MatchesDeviceID(const DeviceID& id) const override { return *this == id; }
    bool IsDeviceNX() const override { return _deviceNX; }
    uint32_t UpdateSourceAddress() const override { return _address; }
    IUpdateDelivery* GetBoardDelivery(uint8_t loop, uint8_t address) override
    {
        auto it = _boards.find({loop, address});
        return it == _boards.end() ? nullptr : it->second;
    }

    // VRXHardware
    void MessagingLoop() override {}
    bool StartUp() override { return true; }
    bool ProcessOutMessage(VRXLoopOutMessage*) override { return false; }
    bool ProcessInMessage(VRXLoopInMessage*) override { return false; }
    VRX_Error dataByType(DeviceData*, unsigned*) override { return VRX_NOT_SUPPORTED; }
    VRX_Error returnDataByType(DeviceData*) override { return VRX_NOT_SUPPORTED; }
    bool dataTypeChanged(VRX_DataTypes) override { return false; }
    bool operator==(const DeviceID& id) const override
    {
        return id.type == _id.type && id.loop == _id.loop && id.address == _id.address;
    }
    DeviceID deviceID() override { return _id; }
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*, const void*, uint32_t,
                                         VRXMessageType, VRXMessagePriority) override
    {
        return nullptr;
    }

    RecordingSubscriber subscriber;

private:
    DeviceID _id;
    uint32_t _address;
    bool _deviceNX;
    std::map<std::pair<uint8_t, uint8_t>, TestDevice*> _boards;
};

// The id map files VRXDeviceNX pointers; ours are TestDevice objects.
inline IUpdateDelivery* ResolveTestDevice(VRXDeviceNX* entry)
{
    return reinterpret_cast<TestDevice*>(entry);
}

// Installs the resolver and takes the entries it made out of the id map
// again when the test ends.
class DeliveryFixture : public ::testing::Test {
protected:
    void SetUp() override { _previous = VRXRPCHost_Server::SetDeliveryResolver(&ResolveTestDevice); }
    void TearDown() override
    {
        VRXSystem::GetLock();
        for (uint32_t hash : _hashes)
            VRXSystem::GetAllHardwareIDs().erase(hash);
        VRXSystem::ReleaseLock();
        VRXRPCHost_Server::SetDeliveryResolver(_previous);
    }

    void enter(uint32_t idHash, TestDevice* device)
    {
        VRXSystem::GetLock();
        VRXSystem::GetAllHardwareIDs()[idHash] = reinterpret_cast<VRXDeviceNX*>(device);
        VRXSystem::ReleaseLock();
        _hashes.push_back(idHash);
    }

private:
    VRXRPCHost_Server::DeliveryResolver _previous = nullptr;
    std::vector<uint32_t> _hashes;
};

// A post made of plain 32-bit entries (type 5). The message points into
// this object, which must outlive its use.
class Post {
public:
    struct Block {
        uint32_t idHash;
        DeviceID id;
        uint32_t statusWord;
        std::vector<uint32_t> values;
    };

    explicit Post(std::vector<Block> blocks) : _blocks(std::move(blocks))
    {
        _messages.resize(_blocks.size());
        _entries.resize(_blocks.size());
        for (size_t i = 0; i < _blocks.size(); ++i) {
            DeviceMessage& m = _messages[i];
            m = DeviceMessage{};
            m.header.deviceIDHash = _blocks[i].idHash;
            m.id = _blocks[i].id;
            m.status.status = _blocks[i].statusWord;
            for (uint32_t value : _blocks[i].values) {
                DeviceData entry{};
                entry.type = VRX_UINT32;
                entry.uintValue = value;
                _entries[i].push_back(entry);
            }
            m.count = uint32_t(_entries[i].size());
            m.updates = _entries[i].empty() ? nullptr : _entries[i].data();
        }
        message.count = uint32_t(_messages.size());
        message.blocks = _messages.empty() ? nullptr : _messages.data();
    }

    HostUpdateMessage message{};

private:
    std::vector<Block> _blocks;
    std::vector<DeviceMessage> _messages;
    std::vector<std::vector<DeviceData>> _entries;
};

} // namespace RPCHostTest
