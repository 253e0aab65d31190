// The device side of an NX device this process plays itself: the
// implementation object a played device gets (it is registered for every
// NX model type through VRXDeviceNX::RegisterThisDeviceFactory). It runs
// the generic device commands locally, keeps the hosts subscribed to the
// device and posts status and updates to them from its worker, writes
// uploaded firmware into simulated flash partitions, keeps maps and
// configurations, answers Announce and Discover with XML, and owns the
// model simulator (Device_Sim) that produces the device's data and answers
// its model commands.
//
// Threads: the operations run on the caller's thread (the device
// program's reactor, or in-process callers); local commands are carried
// out on the device's messaging thread, which alone runs ProcessOutMessage
// and ProcessInMessage; the worker (a pass every millisecond) and at most
// one firmware thread run beside them. Host changes hold
// VRXDeviceNX::_hostCollectionLock; the firmware image is guarded by the
// firmware lock. The worker's period, clock and full-post flag are atomics
// written by host changes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/AbstractDeviceNX.h"
#include "core/VRXRecords.h"

namespace HwLink {

class Device_Sim;
class VRXDeviceNX;
class VRXFile;
class VRXLoopInMessage9Bit;
class VRXLoopOutMessage9Bit;
class VRXRPCHost;

class VRXDeviceNX_Server : public AbstractDeviceNX {
public:
    // Local command codes (the generic commands run here).
    enum Command : uint8_t {
        CMD_BOARD_ABORT = 208,
        CMD_BOARD_INITIATE = 214,
        CMD_SET_MEMORY_CHANNEL_VALUE = 239,
        CMD_ABORT_MAP = 245,
        CMD_INITIATE = 249,
        CMD_ABORT = 250,
        CMD_CONFIGURE_XML = 251,
        CMD_UPLOAD_MAP = 252,
        CMD_ARM_MAP = 253,
        CMD_INITIATE_MAP = 254,
        CMD_CLEAR_ERROR = 255
    };
    // Firmware kinds of the partitions.
    enum FirmwareKind : int { FIRMWARE_IDLE = 0, FIRMWARE_FPGA = 1, FIRMWARE_OS = 2, FIRMWARE_RTP = 3,
                              FIRMWARE_SECONDARY_FPGA = 4 };
    static constexpr unsigned FRAGMENT_SIZE = 4096;
    static constexpr unsigned ERASE_STEPS = 11;
    // The post tiers, largest first.
    static constexpr int32_t TIERS[7] = {1000, 500, 100, 50, 10, 5, 1};
    static constexpr const char* FAKE_RTP_PATH = "/dev/zero";

    // The factory registered for the NX types.
    static AbstractDeviceNX* Create(VRXDeviceNX* device);

    explicit VRXDeviceNX_Server(VRXDeviceNX* device);
    ~VRXDeviceNX_Server() override;

    // ---- AbstractDeviceNXSync ----
    bool Announce(XMLNode system, VRX_Return* result) override;
    bool AddHostToUpdateList(const IPConfiguration& host, const UpdateSubscriptionList& list,
                             VRX_Return* result) override;
    bool RemoveHostFromUpdateList(const IPConfiguration& host, VRX_Return* result) override;
    bool SetIPConfiguration(const IPConfiguration& configuration, VRX_Return* result) override;
    bool SetMemoryChannelValue(const MemChannelArgs& args, VRX_Return* result) override;
    bool SetRegisterContents(const RegisterContents& registers, VRX_Return* result) override;
    bool GetRegisterContents(RegisterContents* registers, VRX_Return* result) override;
    // The image is copied: the caller keeps its buffer.
    bool UploadFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadOSFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadSecondaryFPGAFirmware(const FirmwareUpdate& image, VRX_Return* result) override;
    bool UploadRealtimeApplication(const FirmwareUpdate& image, VRX_Return* result) override;
    bool Initiate(VRX_Return* result) override;
    bool Abort(VRX_Return* result) override;
    bool ConfigureXML(XMLNode system, VRX_Return* result) override;
    bool UploadMap(const RTMap& map, VRX_Return* result) override;
    bool ArmMap(VRX_Return* result) override;
    bool InitiateMap(int32_t startRow, int32_t second, VRX_Return* result) override;
    bool AbortMap(VRX_Return* result) override;
    bool Discover(VRX_Return* result) override;
    bool ClearError(VRX_Return* result) override;

    // ---- AbstractDeviceNX ----
    bool StartUp() override;
    // Stops the worker and a running firmware update; true.
    bool Shutdown() override;
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;

    // Recomputes the merged subscription table, the post period and the
    // clock from the subscribed hosts.
    void RebuildSubscriptions();
    // The tier of a post at elapsed ms E, delta D ms since the previous one.
    static int32_t ChooseTier(int64_t elapsed, int64_t delta, int32_t previous);

    // ---- state ----
    VRXDeviceNX* device() const { return _device; }
    Device_Sim* simulator() const { return _simulator.get(); }
    int32_t postPeriod() const { return _period.load(); }
    bool initiated() const { return _initiated.load(); }
    int firmwareKind() const { return _firmwareKind.load(); }
    unsigned mapRows() const { return _mapRows.load(); }
    bool nvramRecoveryRequired() const { return _nvramRecoveryRequired.load(); }
    void setNVRAMRecoveryRequired(bool on) { _nvramRecoveryRequired.store(on); }
    // Worker passes made so far.
    uint64_t workerPasses() const { return _passes.load(); }
    bool workerAlive() const { return _alive.load(); }
    // The partition file of a firmware kind, in the partition folder.
    static std::string PartitionPath(int kind);
    // Serial numbers given to played devices that have none.
    static std::string NextDefaultSerial();

protected:
    // One post of the worker (the device's PostUpdate).
    virtual bool PostUpdate(UpdateRates tier);

private:
    // What the server keeps of each host it subscribed.
    struct HostEntry {
        std::vector<DeviceUpdateSubscription> entries;
        std::vector<std::vector<DataUpdateSubscription>> items;
    };

    // ---- local commands ----
    bool LocalCommand(uint8_t code, const char* name, const void* payload, uint32_t length, VRX_Return* result,
                      bool alwaysProcess = false);
    void ClearBusyAfter(uint8_t code);
    void DeliverReply(VRXLoopOutMessage9Bit* command);
    void DeliverError(VRXLoopOutMessage9Bit* command, VRX_Error code, const char* text);

    // ---- executor ----
    void ExecuteGeneric(VRXLoopOutMessage9Bit* command);
    void ExecuteBoardGeneric(VRXLoopOutMessage9Bit* command);
    void ExecuteBoardModel(VRXLoopOutMessage9Bit* command);
    void AnswerIdentify(VRXLoopOutMessage9Bit* command);

    // ---- reply side ----
    void ProcessUploadedMap(VRXLoopInMessage9Bit* reply, VRX_Return* result);
    void ProcessArmedMap(VRXLoopInMessage9Bit* reply, VRX_Return* result);
    void ProcessInitiatedMap(VRXLoopInMessage9Bit* reply, VRX_Return* result);
    void ProcessConfigureXML(VRXLoopInMessage9Bit* reply, VRX_Return* result);

    // ---- worker ----
    void UpdateLoop();
    void StepBoards();
    void PostIfDue();

    // ---- hosts ----
    // The subscribed host of the configuration's id hash, or null.
    VRXRPCHost* FindSubscribedHost(uint32_t idHash) const;
    void StoreSubscriptions(VRXRPCHost* host, const UpdateSubscriptionList& list);
    // Takes a host off the device's list. A host that a played device made
    // is freed once no device lists it, unless the system holds it for its
    // address (the system frees it then).
    void DropHost(VRXRPCHost* host);
    // The hosts played devices made for their subscribers, shared by every
    // played device that a subscriber at the same address and port reaches.
    // Under VRXDeviceNX::_hostCollectionLock.
    static std::set<VRXRPCHost*>& MadeHosts();
    void RefreshConnected();

    // ---- firmware ----
    bool UploadFirmwareImage(const FirmwareUpdate& image, int kind, VRX_Return* result);
    bool VerifyFirmwareImage(const FirmwareUpdate& image, VRX_Return* result);
    void FirmwareThread(int kind);
    void UpdateFlashPartition(const std::string& path);
    bool EraseFlashPartition();
    bool WriteFlashPartition(const std::string& path);
    void VerifyFlashPartition(const std::string& path);
    void StopFirmwareThread();
    // Waits one erase step; false when the update is being stopped.
    bool WaitEraseStep();

    // ---- documents ----
    XMLNode CreateLocalSystemNode() const;
    void EnsureDefaultSerial();

    VRXDeviceNX* const _device;
    std::unique_ptr<VRXFile> _fakeRTP;
    std::unique_ptr<Device_Sim> _simulator;

    std::atomic<bool> _running{false};
    std::atomic<bool> _alive{false};
    std::thread _worker;
    std::atomic<uint64_t> _passes{0};

    // Posting: period in ms (0 = none), clock start and next post in µs of
    // the simulation clock, the elapsed ms of the previous post (NO_MARK
    // after a rebuild), the full-post flag; the previous tier is the
    // worker's own.
    static constexpr int64_t NO_MARK = INT64_MIN;
    std::atomic<int32_t> _period{0};
    std::atomic<int64_t> _start{0};
    std::atomic<int64_t> _nextPost{0};
    std::atomic<int64_t> _previousMark{NO_MARK};
    std::atomic<bool> _fullPost{false};
    int32_t _previousTier = 1000;

    std::atomic<uint8_t> _lastSyncCommand{0};
    std::atomic<bool> _initiated{false};
    std::atomic<bool> _nvramRecoveryRequired{false};
    std::atomic<unsigned> _mapRows{0};

    // Guarded by VRXDeviceNX::_hostCollectionLock.
    std::map<VRXRPCHost*, HostEntry> _hosts;

    // Firmware: the lock is held by an upload while it checks and by the
    // thread for the whole update.
    std::mutex _firmwareLock;
    std::vector<char> _image;
    std::atomic<int> _firmwareKind{FIRMWARE_IDLE};
    std::thread _firmwareThread;
    std::mutex _stopLock;
    std::condition_variable _stopSignal;
    bool _stopFirmware = false;
};

} // namespace HwLink
