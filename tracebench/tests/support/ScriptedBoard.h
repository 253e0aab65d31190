// A board played at the frame level behind the loop tests' fake controller:
// it answers the commands it is given records for with a record that
// changes on every call (the call number goes into it), refuses the
// commands it is told to with a code and a text (-224 busy, -113 not
// played, ...), and counts what it was asked. Everything else is left to
// the rig's default answers. Its Script() is what the rig's SetScript takes.
#pragma once

#include "tests/support/FakeLoopController.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class ScriptedBoard {
public:
    using Record = std::function<std::vector<uint8_t>(int call)>;

    ScriptedBoard(uint8_t loop, uint8_t address) : _loop(loop), _address(address) {}

    void Answer(uint8_t command, Record record)
    {
        std::lock_guard<std::mutex> hold(_lock);
        _records[command] = std::move(record);
    }
    // A record of the size whose first word is the call number.
    static Record Counting(size_t size)
    {
        return [size](int call) {
            std::vector<uint8_t> bytes(size, 0);
            for (size_t i = 0; i < 4 && i < size; ++i)
                bytes[i] = uint8_t(uint32_t(call) >> (8 * i));
            return bytes;
        };
    }
    void Refuse(uint8_t command, int16_t code, std::string text = std::string())
    {
        std::lock_guard<std::mutex> hold(_lock);
        _refusals[command] = {code, std::move(text)};
    }
    void Accept(uint8_t command)
    {
        std::lock_guard<std::mutex> hold(_lock);
        _refusals.erase(command);
    }
    int Calls(uint8_t command) const
    {
        std::lock_guard<std::mutex> hold(_lock);
        auto it = _calls.find(command);
        return it == _calls.end() ? 0 : it->second;
    }
    // The data words of each frame of that command, in order.
    std::vector<std::vector<uint8_t>> Payloads(uint8_t command) const
    {
        std::lock_guard<std::mutex> hold(_lock);
        auto it = _payloads.find(command);
        return it == _payloads.end() ? std::vector<std::vector<uint8_t>>() : it->second;
    }

    std::function<bool(const LoopsTest::Frame&, LoopsTest::Reply*)> Script()
    {
        return [this](const LoopsTest::Frame& frame, LoopsTest::Reply* reply) { return Play(frame, reply); };
    }

private:
    bool Play(const LoopsTest::Frame& frame, LoopsTest::Reply* reply)
    {
        if (frame.loop != _loop || frame.address != _address)
            return false;
        std::lock_guard<std::mutex> hold(_lock);
        const int call = ++_calls[frame.command];
        _payloads[frame.command].push_back(frame.data);
        auto refused = _refusals.find(frame.command);
        if (refused != _refusals.end()) {
            reply->errorCode = refused->second.first;
            reply->errorText = refused->second.second;
            return true;
        }
        auto record = _records.find(frame.command);
        if (record == _records.end())
            return false;
        reply->data = record->second(call);
        return true;
    }

    const uint8_t _loop;
    const uint8_t _address;
    mutable std::mutex _lock;
    std::map<uint8_t, Record> _records;
    std::map<uint8_t, std::pair<int16_t, std::string>> _refusals;
    std::map<uint8_t, int> _calls;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> _payloads;
};

} // namespace TestSupport
