// Fans commands and asynchronous datagrams out to a list of legacy hosts.
#pragma once

#include "system/ISupportAsyncMessage.h"
#include "hardware/VRXHardware.h"

#include <vector>

namespace HwLink {

class VRXLegacyHost;

class VRXHostLoop : public VRXHardware, public ISupportAsyncMessage {
public:
    VRXHostLoop(const char* name, VRXDeviceTypes type);
    // The hosts are not owned.
    ~VRXHostLoop() override;

    void addHost(VRXLegacyHost* host);
    const std::vector<VRXLegacyHost*>& hosts() const { return _hosts; }

    void MessagingLoop() override {}
    bool StartUp() override;
    bool Shutdown() override;
    // Offers the command to every host in list order, then completes it
    // with 0 and frees it: it has been served once each host had its turn.
    bool ProcessOutMessage(VRXLoopOutMessage* message) override;
    bool ProcessInMessage(VRXLoopInMessage* message) override;
    VRX_Error dataByType(DeviceData* data, unsigned* size) override;
    VRX_Error returnDataByType(DeviceData* data) override;
    bool dataTypeChanged(VRX_DataTypes type) override;
    bool operator==(const DeviceID& id) const override;
    DeviceID deviceID() override;
    VRXLoopOutMessage* GetLoopOutMessage(VRXHardware* source, uint8_t loopOrBoard,
                                         uint8_t command, const char* name,
                                         const void* payload, uint32_t length,
                                         VRXMessageType type,
                                         VRXMessagePriority priority) override;

    void SetAsynchronousPort(unsigned short port) override;
    unsigned short GetAsynchronousPort() override { return _asyncPort; }
    void SetAsynchronousUpdateRate(unsigned rate) override;
    unsigned GetAsynchronousUpdateRate() override { return _asyncRate; }
    void SetAsynchronousTimeout(int) override {}
    void SetAsynchronousBufferSize(int) override {}
    VRX_Error ProcessAsynchronousMessage(unsigned char* datagram, unsigned int length) override;
    void SetAsynchronousPassthrough(ISupportAsyncMessage*) override {}
    ISupportAsyncMessage* GetAsynchronousPassthrough() override { return nullptr; }

private:
    unsigned short _asyncPort = 0;
    unsigned _asyncRate = 1;
    std::vector<VRXLegacyHost*> _hosts;
};

} // namespace HwLink
