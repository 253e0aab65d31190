// One installation: the loop controllers, NX devices and boot-loader
// devices at the top, everything below them, and the hosts that take part.
// Loads the system file, writes it back, finds hardware and starts and
// stops the whole of it.
#pragma once

#include "core/VRXTypes.h"
#include "platform/XMLNode.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace HwLink {

namespace Platform {
class ProcessPriority;
class TimerResolution;
}
class VRXChannel;
class VRXDeviceNX;
class VRXHardware;
class VRXHost;

class VRXSystem {
public:
    // The kinds of device the system file describes. Their classes plug
    // their XML creators in with RegisterDeviceFactory.
    enum DeviceKind {
        LOOP_CONTROLLER_KIND = 0,
        BOOT_LOADER_KIND,
        DEVICE_NX_KIND,
        LOOP_KIND,
        BOARD_KIND,
        DEVICE_KIND_COUNT
    };

    // What a creator made. NX devices also give themselves as VRXDeviceNX
    // and their id hash, so that the loader can enter them into the id map.
    struct CreatedDevice {
        VRXHardware* hardware = nullptr;
        VRXDeviceNX* deviceNX = nullptr;
        uint32_t idHash = 0;
    };
    // Makes the object of one element (creation source 1, owned by the
    // caller); null hardware when it cannot, with the reason in error.
    typedef CreatedDevice (*DeviceFactory)(const XMLNode& node, VRXHardware* parent,
                                           std::string* error);

    static const char* const XML_NAMESPACE;

    VRXSystem();
    VRXSystem(const VRXSystem&) = delete;
    VRXSystem& operator=(const VRXSystem&) = delete;

    virtual ~VRXSystem();
    // Reads the system file into this system. On failure nothing of the
    // file stays behind and lastLoadError tells why.
    virtual bool LoadSystem(const char* path);
    virtual bool StartSystem();
    virtual bool StopSystem();
    // Creates the objects of "loopcontrollers" and appends them to the
    // top-level list, all or none.
    virtual bool LoadLoopControllers(XMLNode root);

    // Returns the factory it replaces; null removes the kind's factory.
    static DeviceFactory RegisterDeviceFactory(DeviceKind kind, DeviceFactory factory);
    static DeviceFactory GetDeviceFactory(DeviceKind kind);
    // Gives the IPv4 address (network byte order) of an object of the kind;
    // false for an object it does not know. Serves GetLoopController.
    typedef bool (*AddressResolver)(const VRXHardware* hardware, uint32_t* address);
    static AddressResolver RegisterAddressResolver(DeviceKind kind, AddressResolver resolver);
    // Runs the kind's factory; without one, a null object and an error that
    // names the element.
    static CreatedDevice CreateDevice(DeviceKind kind, const XMLNode& node, VRXHardware* parent,
                                      std::string* error);

    bool LoadVersionTable(const char* path);

    void AddLoop(VRXHardware* hardware);
    void ClearSystem();

    // Hosts live under their id hash and under their IPv4 address. The map
    // is guarded: simulated devices add hosts from their service threads
    // while the GUI reads or writes the system.
    void addHost(VRXHost* host);
    void removeHost(VRXHost* host);
    void removeHost(uint32_t key);
    VRXHost* anyHost() const;
    VRXHost* hostByIDHash(uint32_t key) const;
    VRXHost* hostByIPAddress(uint32_t address) const;
    // A snapshot of the map.
    std::map<uint32_t, VRXHost*> hosts() const;

    VRXHardware* GetHardware(const char* name) const;
    // The NX device of that id hash; callers hold the system lock.
    static VRXDeviceNX* GetHardware(uint32_t idHash);
    VRXHardware* GetV17(const char* name) const;
    VRXHardware* GetV43(const char* name) const;
    VRXHardware* GetJ31(const char* name) const;
    VRXHardware* GetQ91(const char* name) const;
    VRXHardware* GetQ12(const char* name) const;
    VRXHardware* GetQ45(const char* name) const;
    VRXHardware* GetQ46(const char* name) const;
    VRXHardware* GetX84(const char* name) const;
    VRXHardware* GetZ66(const char* name) const;
    VRXHardware* GetR22(const char* name) const;
    // Address in network byte order.
    VRXHardware* GetLoopController(uint32_t address) const;
    VRXChannel* GetChannel(const char* name) const;
    std::vector<VRXChannel*>* GetChannels() const;

    void SetThisDevice(VRXHardware* hardware);

    XMLNode toXML(int depth) const;

    static void ExecuteCallback(VRXCompletionFunction function, VRX_Return result);

    // The system lock: around the id map and every update delivery.
    static void GetLock();
    static void ReleaseLock();
    // Takes the system lock when it comes free within that many
    // milliseconds; for threads that must never wait on it for long.
    static bool TryGetLock(unsigned milliseconds);
    static std::map<uint32_t, VRXDeviceNX*>& GetAllHardwareIDs();
    // The RPC host this process plays (held as its VRXHost base), null when
    // none. The RPC host sets itself when it is marked as this device.
    static VRXHost* RPCHost();
    static void SetRPCHost(VRXHost* host);

    bool GetStarted() const { return _started; }
    const std::string& GetXMLConfigurationPath() const { return _configurationPath; }
    const std::vector<VRXHardware*>& GetLoops() const { return _loops; }
    const std::vector<VRXHardware*>& GetAllHardware() const { return _allHardware; }
    // Why the last LoadSystem failed, or what it skipped; empty when clean.
    const std::string& lastLoadError() const { return _loadError; }

protected:
    bool LoadLocalIPAddress(XMLNode root);
    // Every "ip" of the file's hosts and top-level elements is a dotted IPv4
    // address; else the first that is not is noted and false.
    bool CheckAddresses(XMLNode root);
    VRXHardware* GetVRXHardware(const char* name, VRXDeviceTypes type) const;
    bool IsDeviceNX(VRXHardware* hardware) const;
    bool StartRPCHost();

    void _AddLoop(VRXHardware* hardware);

    std::vector<VRXHardware*> _loops;
    std::vector<VRXHardware*> _allHardware;
    std::string _configurationPath;
    bool _started = false;
    // Guards _hosts.
    mutable std::recursive_mutex _hostLock;
    std::map<uint32_t, VRXHost*> _hosts;

private:
    struct IdEntry {
        uint32_t idHash;
        VRXDeviceNX* device;
        VRXHardware* hardware;
    };
    void NoteLoadError(const std::string& text);
    // Whether a host taken out of the map is the system's to free: it owns
    // it and no entry refers to it any more. Called with _hostLock held.
    bool IsReleasable(VRXHost* host) const;
    static void FreeHost(VRXHost* host);
    void ForgetIdEntriesOf(VRXHardware* hardware);

    std::string _loadError;
    bool _loading = false;
    // Hosts read by the load in progress; entered into the map only when the
    // whole file has loaded.
    std::vector<VRXHost*> _pendingHosts;
    // Id-map entries this system made, to take out with their objects.
    std::vector<IdEntry> _idEntries;
    std::mutex _runLock;
    std::unique_ptr<Platform::TimerResolution> _timerResolution;
    std::unique_ptr<Platform::ProcessPriority> _processPriority;

    static std::mutex m_lock;
    static std::map<uint32_t, VRXDeviceNX*> thisDevice_DeviceNX;
};

} // namespace HwLink
