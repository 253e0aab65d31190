#include "system/VRXHost.h"

#include "system/VRXSystem.h"
#include "xml/VRXXML.h"
#include "platform/NumberText.h"

#include <arpa/inet.h>

#include <map>
#include <mutex>

namespace HwLink {

namespace {

struct CreatorTable {
    std::mutex lock;
    std::map<VRXDeviceTypes, VRXHost::Creator> creators;
};

CreatorTable& creatorTable()
{
    static CreatorTable table;
    return table;
}

std::string describeHost(const char* name, const char* ip)
{
    std::string text = "\"host\" element";
    if (name) {
        text += " \"";
        text += name;
        text += "\"";
    }
    if (ip) {
        text += " (ip \"";
        text += ip;
        text += "\")";
    }
    return text;
}

} // namespace

VRXHost::VRXHost(const char* name, VRXDeviceTypes type, VRXSystem* system)
    : VRXHardware(name, type, 0, nullptr, system)
{
}

VRXHost::~VRXHost()
{
    if (_system && _creationSource != VRX_CREATION_APPLICATION)
        _system->removeHost(this);
}

bool VRXHost::operator==(const DeviceID&) const
{
    return false;
}

DeviceID VRXHost::deviceID()
{
    return DeviceID{deviceType(), 0, 0};
}

VRXLoopOutMessage* VRXHost::GetLoopOutMessage(VRXHardware*, uint8_t, uint8_t, const char*,
                                              const void*, uint32_t, VRXMessageType,
                                              VRXMessagePriority)
{
    return nullptr;
}

uint32_t VRXHost::deviceIDHash() const
{
    return IPAddress();
}

VRXHost::Creator VRXHost::RegisterCreator(VRXDeviceTypes kind, Creator creator)
{
    CreatorTable& table = creatorTable();
    std::lock_guard<std::mutex> guard(table.lock);
    Creator previous = nullptr;
    auto it = table.creators.find(kind);
    if (it != table.creators.end())
        previous = it->second;
    if (creator)
        table.creators[kind] = creator;
    else if (it != table.creators.end())
        table.creators.erase(it);
    return previous;
}

VRXHost::Creator VRXHost::GetCreator(VRXDeviceTypes kind)
{
    CreatorTable& table = creatorTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.creators.find(kind);
    return it == table.creators.end() ? nullptr : it->second;
}

VRXHost* VRXHost::CreateFromXML(const XMLNode& node, std::string* error)
{
    if (error)
        error->clear();
    const char* ip = node.getAttribute("ip");
    const char* name = node.getAttribute("name");
    if (!ip || !name)
        return nullptr;

    Description description;
    description.ip = ip;
    description.name = name;
    in_addr parsed{};
    if (inet_pton(AF_INET, ip, &parsed) != 1) {
        if (error)
            *error = describeHost(name, ip) + ": \"ip\" is not an IPv4 address";
        return nullptr;
    }
    description.address = parsed.s_addr;
    description.localhost = VRXXML::GetBooleanXMLAttribute(node.getAttribute("localhost"));

    std::string warning;
    if (const char* timeout = node.getAttribute("timeout")) {
        unsigned long milliseconds = 0;
        if (Platform::ParseDigits(timeout, 65535, &milliseconds)) {
            description.timeout = uint16_t(milliseconds);
            description.hasTimeout = true;
        }
        else
            warning = describeHost(name, ip) + ": \"timeout\" \"" + timeout +
                      "\" is not a number of milliseconds from 0 to 65535; ignored";
    }

    Creator creator = GetCreator(RPC_HOST);
    if (!creator) {
        if (error)
            *error = describeHost(name, ip) + ": no RPC host support is available";
        return nullptr;
    }
    VRXHost* host = creator(description);
    if (!host) {
        if (error)
            *error = describeHost(name, ip) + ": the host could not be created";
        return nullptr;
    }
    if (description.localhost)
        host->setThisDevice(true);
    if (error)
        *error = warning;
    return host;
}

} // namespace HwLink
