// Hardware doubles for the shell: the system's own test devices with an
// address on their loop, asynchronous-message settings for controllers, a
// start that can be held, and a channel class for the boards; plus a
// scratch home for the settings and the data folder of one test, and a
// bounded wait on the event loop.
#pragma once

#include "SystemTestSupport.h"

#include "support/EventLoopAndFiles.h"
#include "support/ScratchHome.h"

#include "system/ISupportAsyncMessage.h"
#include "system/VRXChannel.h"
#include "system/VRXChannelFactory.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace ShellTest {

using namespace HwLink;

class Device : public SystemTest::TestDevice {
public:
    Device(const char* name, VRXDeviceTypes type, unsigned slotCount = 0, VRXHardware* parent = nullptr,
           int address = 0)
        : TestDevice(name, type, "", slotCount, parent), address(address)
    {
    }
    DeviceID deviceID() override { return DeviceID{deviceType(), 0, address}; }
    bool StartUp() override
    {
        // A held start ends when released (or after a generous guard).
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (hold.load() && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!failure.empty())
            _lastError = failure;
        return TestDevice::StartUp();
    }
    void setRunning(bool on) { _running.store(on); }
    void setThisDeviceFlag(bool on) { _thisDevice = on; }

    int address;
    std::atomic<bool> hold{false};
    // What a start leaves as the last error.
    std::string failure;
};

// A loop controller with the settings of its datagram port.
class Controller : public Device, public ISupportAsyncMessage {
public:
    using Device::Device;
    void SetAsynchronousPort(unsigned short value) override { port = value; }
    unsigned short GetAsynchronousPort() override { return port; }
    void SetAsynchronousUpdateRate(unsigned value) override { rate = value; }
    unsigned GetAsynchronousUpdateRate() override { return rate; }
    void SetAsynchronousTimeout(int) override {}
    void SetAsynchronousBufferSize(int) override {}
    VRX_Error ProcessAsynchronousMessage(unsigned char*, unsigned int) override { return 0; }
    void SetAsynchronousPassthrough(ISupportAsyncMessage*) override {}
    ISupportAsyncMessage* GetAsynchronousPassthrough() override { return nullptr; }

    unsigned short port = 0;
    unsigned rate = 0;
};

// Loop numbers go into slot number - 1 of the parent.
inline Device* AddLoop(VRXHardware* parent, unsigned number, const char* name)
{
    auto* loop = new Device(name, VRXDeviceTypes(192), 16, parent);
    parent->AddSubDevice(loop, number - 1);
    return loop;
}

inline Device* AddBoard(VRXHardware* loop, VRXDeviceTypes type, const char* name, int address)
{
    auto* board = new Device(name, type, 0, loop, address);
    loop->AddSubDevice(board, unsigned(address));
    return board;
}

class ProbeChannel : public VRXChannel {
public:
    using VRXChannel::VRXChannel;
    void ResolveDataTypeAndDirection() override
    {
        setDataType(VRX_CHANNEL_ANALOG);
        setDataDirection(VRX_CHANNEL_IN);
    }
    bool SetValue(const VRXChannelData&) override { return true; }
    static VRXChannel* Create(const char* name, const char* wire) { return new ProbeChannel(name, wire); }
};

using TestSupport::ReadFile;
using TestSupport::WaitFor;
using TestSupport::WriteFile;

using TestSupport::ScratchHome;

} // namespace ShellTest
