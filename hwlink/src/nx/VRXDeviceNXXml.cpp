// VRXDeviceNX: the system file element (creation and writing), the serial
// number and the device-information document a device answers with.
#include "nx/VRXDeviceNX.h"

#include <ace/Log_Msg.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/VRXBoard.h"
#include "boards/VRXDecimalText.h"
#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage.h"
#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "platform/NetAdapters.h"
#include "system/VRXChannel.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// The test depends on the order of the enumerators: a new type counts as an NX type only when it
// lies inside one of the two ranges.
bool isNXType(VRXDeviceTypes type)
{
    return (type >= K88S_DEVICE && type <= T73_DEVICE) || (type >= R47_DEVICE && type <= Q99_DEVICE);
}

std::string versionText(uint32_t word)
{
    char text[20];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", word >> 24, (word >> 16) & 0xFF, (word >> 8) & 0xFF,
                  word & 0xFF);
    return text;
}

bool parseVersion(const char* text, uint32_t* word)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (!text || std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4)
        return false;
    *word = (a & 0xFF) << 24 | (b & 0xFF) << 16 | (c & 0xFF) << 8 | (d & 0xFF);
    return true;
}

void addTextChild(XMLNode& parent, const char* name, const std::string& text)
{
    XMLNode child = parent.addChild(name);
    child.addText(text.c_str());
}

// Null means that the child or its text is missing, which the callers take as not given. The
// pointer goes into the document's tree and is valid as long as that tree.
const char* childText(const XMLNode& parent, const char* name)
{
    XMLNode child = parent.getChildNode(name);
    return child.isEmpty() ? nullptr : child.getText();
}

// Dotted text into an address field; perror and no change when it does not parse.
void parseAddress(const char* text, uint32_t* field)
{
    if (!text)
        return;
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) == 1) {
        *field = parsed.s_addr;
        return;
    }
    // inet_pton does not set errno for malformed text, so without this perror could report
    // success.
    if (errno == 0)
        errno = EINVAL;
    std::perror("VRXDeviceNX::ProcessDeviceInformation inet_pton");
}

// A missing text equals nothing, not even another missing one, so an absent attribute matches no
// value.
bool sameText(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// The board command whose reply carries a board's versions.
constexpr uint8_t kConnectCommand = 242;

} // namespace

// Builds a device with its loops and channels from its element. Attributes are checked before
// anything is created, so those failures need no cleanup; later ones delete the half-made device
// first. The result is null with the reason in error, but a rejected channel is passed on as an
// exception.
VRXDeviceNX* VRXDeviceNX::CreateFromXML(const XMLNode& node, VRXHardware* parent, std::string* error)
{
    auto fail = [error](const std::string& why) -> VRXDeviceNX* {
        if (error)
            *error = why;
        return nullptr;
    };
    const char* type = node.getAttribute("type");
    const char* name = node.getAttribute("name");
    const char* ip = node.getAttribute("ip");
    const char* timeout = node.getAttribute("timeout");
    const char* localhost = node.getAttribute("localhost");
    const char* sn = node.getAttribute("sn");
    const char* address = node.getAttribute("address");

    // A device on a loop has the loop as its parent and the controller as its grandparent; a
    // device of its own has neither.
    VRXHardware* grandparent = parent ? parent->parent() : nullptr;
    std::string ipText = ip ? ip : "0.0.0.0";
    if (!ip) {
        // A device on a loop has no network address of its own, so it takes the controller's
        // unless the element gives one.
        if (VRXDeviceNX* controller = dynamic_cast<VRXDeviceNX*>(grandparent))
            ipText = Platform::DottedAddress(controller->IPAddress());
    }
    bool simulated = sameText(localhost, "true") || sameText(localhost, "1");
    // A device on a loop of another device is played where that one is.
    if (grandparent)
        simulated = grandparent->isThisDevice();

    if (!type)
        return fail("no \"type\" attribute");
    if (!name)
        return fail("no \"name\" attribute");
    const VRXDeviceTypes code = VRXDeviceTypeFromString(type);
    if (!isNXType(code))
        return fail(std::string("\"") + type + "\" is no NX device type");
    // The type can be a valid NX type and still have no creator registered, which is why this is a
    // failure of its own.
    ModelCreator create = GetModel(code);
    if (!create)
        return fail(std::string("no ") + type + " device support is available");

    unsigned long addressValue = 0;
    if (address && !ParseDecimalText(address, 0xFFFFFFFFul, &addressValue))
        return fail(std::string("\"address\" \"") + address + "\" is not a decimal number");
    unsigned long timeoutValue = 0;
    // The limit keeps the milliseconds within a signed 32-bit number, a little under 25 days.
    if (timeout && !ParseDecimalText(timeout, 0x7FFFFFFFul, &timeoutValue))
        return fail(std::string("\"timeout\" \"") + timeout + "\" is not a decimal number");

    VRXDeviceNX* device = create(ipText.c_str(), name, parent, parent ? parent->vrxSystem() : nullptr);
    if (!device)
        return fail(std::string("the ") + type + " device could not be created");
    // The low byte is kept: 257 in the document becomes address 1.
    if (address)
        device->setAddress(uint8_t(addressValue & 0xFF));
    if (timeout)
        device->setRPCTimeout(std::chrono::milliseconds(timeoutValue));
    if (simulated)
        device->setThisDevice(true);
    if (sn)
        device->setSerialNumber(sn);

    XMLNode loops = node.getChildNode("loops");
    const int count = loops.nChildNode("loop");
    for (int i = 0; i < count; ++i) {
        XMLNode loopNode = loops.getChildNode("loop", i);
        unsigned long number = 0;
        const char* numberText = loopNode.getAttribute("number");
        std::string why;
        // Loops are numbered from 1 in the document and from 0 in the slots, so loop 2 goes into
        // slot 1. A number outside the device's loops fails the whole creation here, while
        // ApplyLoopsXML leaves such a loop out.
        if (!ParseDecimalText(numberText, 0xFFFFul, &number) || number < 1 || number > device->numberOfLoops()) {
            why = std::string("loop ") + (numberText ? "\"" + std::string(numberText) + "\"" : "without \"number\"") +
                  " does not fit the device's " + std::to_string(device->numberOfLoops()) + " loops";
        } else {
            VRXSystem::CreatedDevice loop = VRXSystem::CreateDevice(VRXSystem::LOOP_KIND, loopNode, device, &why);
            // A refused loop still belongs to this function, so it is deleted here. An accepted
            // one goes with the device.
            if (loop.hardware && !device->AddSubDevice(loop.hardware, unsigned(number - 1))) {
                delete loop.hardware;
                why = "loop " + std::to_string(number) + " is given twice";
            } else if (loop.hardware) {
                loop.hardware->setParent(device);
                // Success goes on to the next loop. The other paths fall through to the cleanup
                // with the reason in why.
                continue;
            }
        }
        delete device;
        return fail(why);
    }
    try {
        VRXChannel::CreateChannelFromXml(device, node);
    } catch (...) {
        // A wire the model rejects: the half-made device goes, and its
        // channels with it, before the caller hears of the wire.
        delete device;
        throw;
    }
    // A text left from an earlier attempt must not look like an error of this one.
    if (error)
        error->clear();
    return device;
}

// Builds a device from the type and address in its id alone, for example a board that a document
// lists without a name. An unknown type, or one without a creator, gives null.
VRXDeviceNX* VRXDeviceNX::CreateFromDeviceID(const DeviceID& id, VRXHardware* parent)
{
    const VRXDeviceTypes type = VRXDeviceTypes(id.type);
    if (!isNXType(type))
        return nullptr;
    // A model may have a creator of its own for use on a loop; the general one is the fallback.
    ModelCreator create = GetModelOnLoop(type);
    if (!create)
        create = GetModel(type);
    if (!create)
        return nullptr;
    VRXDeviceNX* controller = parent ? dynamic_cast<VRXDeviceNX*>(parent->parent()) : nullptr;
    const std::string address = controller ? Platform::DottedAddress(controller->IPAddress()) : "0.0.0.0";
    char name[16];
    // The name is the type's text and the address, as in "type_5", cut to 15 characters if longer.
    std::snprintf(name, sizeof name, "%s_%u", VRXHardware::deviceTypeString(type), unsigned(uint8_t(id.address)));
    VRXDeviceNX* device = create(address.c_str(), name, parent, parent ? parent->vrxSystem() : nullptr);
    if (!device)
        return nullptr;
    device->setAddress(uint8_t(id.address));
    // The device is played where its controller is; without a controller it counts as a real one.
    device->setThisDevice(controller && controller->isThisDevice());
    return device;
}

// Takes over the serial number and, for a device with a system, moves its entry in the table of id
// hashes. The table is keyed by the hash, so the old entry goes before the hash changes and the
// new one comes after, both under one hold of the system lock.
void VRXDeviceNX::setSerialNumber(const char* text)
{
    char serial[SERIAL_LENGTH + 1];
    // Longer texts are cut at SERIAL_LENGTH. A null or empty text gives the value 0, which passes
    // as valid.
    const size_t length = text ? strnlen(text, SERIAL_LENGTH) : 0;
    // Other characters than digits become zeros, so "12A4" is taken as "1204".
    for (size_t i = 0; i < length; ++i)
        serial[i] = (text[i] >= '0' && text[i] <= '9') ? text[i] : '0';
    serial[length] = '\0';

    if (_system) {
        VRXSystem::GetLock();
        ForgetIdHashLocked();
    }
    const unsigned long long value = std::strtoull(serial, nullptr, 10);
    // The hash has 32 bits: 4294967295 is the largest number accepted, and one more makes the
    // serial number all zeros.
    const bool valid = value <= 0xFFFFFFFFull;
    if (valid) {
        std::memcpy(_serialNumber, serial, length + 1);
        _idHash.store(uint32_t(value));
    } else {
        std::memset(_serialNumber, '0', SERIAL_LENGTH);
        _serialNumber[SERIAL_LENGTH] = '\0';
    }
    if (_system) {
        // If two devices give the same number, the later one takes over the entry.
        VRXSystem::GetAllHardwareIDs()[deviceIDHash()] = this;
        VRXSystem::ReleaseLock();
    }
    if (valid)
        std::printf("Valid sn: %s id: %u\n", _serialNumber, deviceIDHash());
    else
        LogEvent(DEVICE_EVENT_ERROR, "Invalid serial number.");
}

void VRXDeviceNX::toXML(XMLNode* node, int depth) const
{
    if (node)
        WriteXML(node, depth);
}

// The depth sets how much is written. 1000 gives type, name, address and channels. 0 and 1 stop
// after the network data and the subscribed hosts, and 2 and 3 add versions and loops. Other
// values, negative ones included, also write the real-time configuration and the channels.
void VRXDeviceNX::WriteXML(XMLNode* node, int depth) const
{
    node->addAttribute("type", deviceTypeString());
    node->addAttribute("name", deviceName());
    // Address 0 is possible on a loop, so a loop number alone is enough to count as being on one.
    const bool onLoop = loopNumber() != 0 || _address != 0;
    auto writeChannels = [&]() {
        XMLNode channels = node->addChild("channels");
        for (VRXChannel* channel : GetChannels()) {
            if (channel)
                channels.addChild(channel->GetXMLRepresentation());
        }
    };
    if (depth == 1000) {
        node->addAttribute("address", std::to_string(_address).c_str());
        writeChannels();
        return;
    }

    const IPConfiguration configuration = getIPConfiguration();
    XMLNode ip = node->addChild("ipconfiguration");
    if (configuration.mode == IP_STATIC_IPV4)
        addTextChild(ip, "mode", "StaticIPv4");
    else if (configuration.mode == IP_DHCPV4)
        addTextChild(ip, "mode", "DHCPv4");
    addTextChild(ip, "ip", Platform::DottedAddress(configuration.ip));
    addTextChild(ip, "netmask", Platform::DottedAddress(configuration.netmask));
    // A zero address is left out, and a reader then keeps the value it has.
    if (configuration.syslog)
        addTextChild(ip, "syslog", Platform::DottedAddress(configuration.syslog));
    if (configuration.gateway)
        addTextChild(ip, "gateway", Platform::DottedAddress(configuration.gateway));

    // The address stands here and in the child element; parseIPConfigurationXML reads it from this
    // attribute.
    node->addAttribute("ip", Platform::DottedAddress(configuration.ip).c_str());
    node->addAttribute("sn", _serialNumber);
    node->addAttribute("baseboardsn", _baseboardSerialNumber);
    // Six pairs of digits and five colons make 17 characters, and the terminating zero the 18th.
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", _macAddress[0], _macAddress[1],
                  _macAddress[2], _macAddress[3], _macAddress[4], _macAddress[5]);
    node->addAttribute("mac", mac);
    if (onLoop)
        node->addAttribute("address", std::to_string(_address).c_str());
    if (isThisDevice())
        node->addAttribute("localhost", "true");
    // Not part of the device's answers, but a saved file must keep it.
    if (_rpcTimeoutMs.load() != DEFAULT_RPC_TIMEOUT_MS)
        node->addAttribute("timeout", std::to_string(_rpcTimeoutMs.load()).c_str());

    if (depth >= 0 && depth <= 1) {
        subscribedHostsToXML(node);
        return;
    }

    XMLNode versions = node->addChild("versions");
    XMLNode images = versions.addChild("firmware");
    // The second version word is written for the entries marked here, and parseControllerXML reads
    // it back for the same two types.
    struct Image {
        const char* type;
        const FirmwareVersion* version;
        bool timestamp;
    } const list[] = {{"os", &_osVersion, true},
                      {"rtp", &_rtpVersion, true},
                      {"fpga", &_fpgaVersion, false},
                      {"fpga2", &_secondaryFPGAVersion, false}};
    for (const Image& entry : list) {
        XMLNode image = images.addChild("firmware");
        image.addAttribute("type", entry.type);
        addTextChild(image, "version", versionText(entry.version->word1));
        if (std::strcmp(entry.type, "os") == 0)
            addTextChild(image, "name", "Linux");
        if (entry.timestamp)
            addTextChild(image, "timestamp", std::to_string(entry.version->word2));
    }
    // The element is nested in one of the same name, as with "firmware" above; the parser walks
    // down the same two levels.
    XMLNode hardware = versions.addChild("hardware").addChild("hardware");
    addTextChild(hardware, "version", std::to_string(_hardwareVersion));

    // Slots can be empty. A device without a single loop writes no "loops" element at all.
    bool anyLoop = false;
    for (const VRXHardware* loop : _subDevices)
        anyLoop = anyLoop || loop;
    if (anyLoop) {
        XMLNode loops = node->addChild("loops");
        for (VRXHardware* loop : _subDevices) {
            if (!loop)
                continue;
            XMLNode element = loops.addChild("loop");
            loop->toXML(&element, depth);
        }
    }
    subscribedHostsToXML(node);

    if (depth >= 0 && depth <= 3)
        return;
    // The real-time configuration belongs to the document's root, ahead of
    // "loopcontrollers".
    XMLNode controllers = node->getParentNode();
    XMLNode root = controllers.getParentNode();
    // An element that stands alone, outside a whole document, has no root to take the
    // configuration, which is then left out.
    if (!root.isEmpty()) {
        std::lock_guard<std::mutex> guard(_rtConfigurationLock);
        // The position is taken once and used for each insertion, so a later element lands ahead
        // of the earlier ones and the map configuration ends up right before "loopcontrollers".
        const int position = root.positionOfChild(controllers);
        const XMLNode* elements[] = {&_mapConfiguration, &_timesliceConfiguration, &_rowConfiguration};
        for (const XMLNode* element : elements) {
            if (!element->isEmpty())
                root.addChild(*element, position);
        }
        for (const XMLNode& element : _calculations) {
            if (!element.isEmpty())
                root.addChild(element, position);
        }
    }
    writeChannels();
}

// ---- device information ----

VRX_Return VRXDeviceNX::ProcessDeviceInformation(const char* text)
{
    // A document from the network is bounded before it is parsed.
    if (text && strnlen(text, DEVICE_INFORMATION_LIMIT + 1) > DEVICE_INFORMATION_LIMIT) {
        // The check looks at no more than one byte beyond the limit, so even an endless text costs
        // little. A text of exactly the limit is accepted.
        std::fprintf(stderr, "%s: device information of more than %zu bytes refused\n", deviceName(),
                     DEVICE_INFORMATION_LIMIT);
        return VRX_Return(VRX_XML_REJECTED, VRX_NO_DATA_TYPE, nullptr, this, "Device information too long.");
    }
    XMLResults parsed;
    XMLNode system = XMLNode::parseString(text ? text : "", "system", &parsed);
    if (parsed.error != XML_ERROR_NONE) {
        const char* message = XMLNode::getError(parsed.error);
        std::fprintf(stderr, "Error parsing Announce XML: %s at line %d, column %d\n", message, parsed.nLine,
                     parsed.nColumn);
        return VRX_Return(VRX_XML_REJECTED, VRX_NO_DATA_TYPE, nullptr, this, message);
    }
    return ProcessDeviceInformation(system);
}

XMLNode VRXDeviceNX::FindOwnElement(XMLNode controllers, bool* own) const
{
    // Several devices may share one address (every played device sits at
    // 127.0.0.1): an element is ours by address and serial number (or, with
    // no serial number yet, by address and name), and then by type. An
    // element of another type is taken only when none of ours is there, so
    // that a real mismatch is still reported as one.
    const std::string address = Platform::DottedAddress(IPAddress());
    // At this address the serial number alone decides, whatever address the element gives.
    const bool anyAddress = address == "127.0.0.1";
    const bool bySerial = deviceIDHash() != 0;
    const int count = controllers.nChildNode("loopcontroller");
    XMLNode identified;
    XMLNode identifiedOfType;
    XMLNode lastAtAddress;
    XMLNode lastAtAddressOfType;
    // One pass collects four candidates: the first element identified as ours and the last one
    // merely at our address, each also with the right type. They are ranked after the loop.
    for (int i = 0; i < count; ++i) {
        XMLNode candidate = controllers.getChildNode("loopcontroller", i);
        const bool atAddress = sameText(candidate.getAttribute("ip"), address.c_str());
        const bool ofType = sameText(candidate.getAttribute("type"), deviceTypeString());
        const bool named = bySerial ? sameText(candidate.getAttribute("sn"), _serialNumber) &&
                                          (anyAddress || atAddress)
                                    : atAddress && sameText(candidate.getAttribute("name"), deviceName());
        if (named && identified.isEmpty())
            identified = candidate;
        if (named && ofType && identifiedOfType.isEmpty())
            identifiedOfType = candidate;
        // The address alone counts only while the serial number is not known. Once it is, an
        // element at our address with another number is not ours, and the search can end with
        // nothing.
        if (!bySerial && atAddress) {
            lastAtAddress = candidate;
            if (ofType)
                lastAtAddressOfType = candidate;
        }
    }
    *own = true;
    if (!identifiedOfType.isEmpty())
        return identifiedOfType;
    if (!identified.isEmpty())
        return identified;
    // Known by its address alone: its identity is taken, its hosts are not.
    *own = false;
    return !lastAtAddressOfType.isEmpty() ? lastAtAddressOfType : lastAtAddress;
}

// Takes identity, versions, loops, hosts and map from a whole document, in that order. A failing
// step ends the work, but what the steps before it took over stays in place.
VRX_Return VRXDeviceNX::ProcessDeviceInformation(XMLNode system)
{
    VRX_Return result(VRX_SUCCESS, VRX_NO_DATA_TYPE, nullptr, this);
    XMLNode controllers = system.getChildNode("loopcontrollers");
    // A document without controllers has nothing to say to this device and counts as success.
    if (system.isEmpty() || controllers.isEmpty())
        return result;
    // A device on a loop is described inside its controller's element, so the controller must read
    // the document.
    if (VRXDeviceNX* controller = parentController())
        return controller->ProcessDeviceInformation(system);

    bool own = false;
    XMLNode element = FindOwnElement(controllers, &own);
    if (element.isEmpty()) {
        result.error = VRX_XML_REJECTED;
        result.message = "Could not find matching loop controller in XML.";
        return result;
    }
    // This comes first because it compares the type: the element of another model must not reach
    // the loops or the hosts.
    if (!parseControllerXML(element, &result))
        return result;
    if (!ApplyLoopsXML(element, &result))
        return result;
    if (own)
        ReplaceSubscribedHostsFromXML(element);
    // A document without a map leaves the present map configuration alone.
    XMLNode map = system.getChildNode("map");
    if (!map.isEmpty())
        SetMapConfiguration(map);
    return result;
}

bool VRXDeviceNX::ApplyLoopsXML(XMLNode element, VRX_Return* result)
{
    XMLNode loops = element.getChildNode("loops");
    const int loopCount = loops.nChildNode("loop");
    for (int i = 0; i < loopCount; ++i) {
        XMLNode loopNode = loops.getChildNode("loop", i);
        unsigned long number = 0;
        // A loop without a usable number fails the whole step, since its boards could not be
        // placed; the loops before it stay applied.
        if (!ParseDecimalText(loopNode.getAttribute("number"), 0xFFFFul, &number)) {
            result->error = VRX_INVALID_LOOP;
            result->message = "Loop without number in device information.";
            return false;
        }
        // Only the loops the device has room for.
        if (number > numberOfLoops()) {
            std::fprintf(stderr, "%s: loop %lu of the device information left out\n", deviceName(), number);
            continue;
        }
        // Number 0 stands for the device itself, and the others count from 1, so loop 2 is slot 1.
        VRXHardware* loop = number == 0 ? static_cast<VRXHardware*>(this) : LoopSlot(unsigned(number - 1));
        if (!loop) {
            const char* name = loopNode.getAttribute("name");
            char fallback[16];
            std::snprintf(fallback, sizeof fallback, "loop_%lu", number);
            VRXLoop9Bit* created = new VRXLoop9Bit(name ? name : fallback, uint8_t(number), this);
            // The new loop belongs to this function until it has a slot. If none takes it, it is
            // deleted and its boards are skipped.
            if (!PlaceLoop(created, unsigned(number - 1))) {
                delete created;
                continue;
            }
            loop = created;
        }
        XMLNode boards = loopNode.getChildNode("boards");
        const int boardCount = boards.nChildNode("board");
        // Boards are applied to loops that were there before as well as to new ones.
        for (int b = 0; b < boardCount; ++b)
            ApplyBoardXML(boards.getChildNode("board", b), unsigned(number), loop);
    }
    return true;
}

void VRXDeviceNX::ApplyBoardXML(XMLNode board, unsigned loopNumber, VRXHardware* loop)
{
    unsigned long address = 0;
    // A board without a type or a decimal address cannot be placed and is skipped without a
    // message.
    if (!board.getAttribute("type") || !ParseDecimalText(board.getAttribute("address"), 0xFFFFul, &address))
        return;
    // A loop holds as many boards as it has addresses.
    if (address >= VRXBoard::BOARDS_PER_LOOP) {
        std::fprintf(stderr, "%s: a board at address %lu of loop %u left out\n", deviceName(), address, loopNumber);
        return;
    }
    // A board already at this address is kept and just has its versions updated; a new one is made
    // only for a free address.
    VRXHardware* target = GetBoard(loopNumber, unsigned(address));
    if (!target) {
        VRXLegacyLoop* holder = dynamic_cast<VRXLegacyLoop*>(loop);
        // A device names its boards by type and address alone.
        const DeviceID id{VRXHardware::deviceTypeFromString(board.getAttribute("type")), int32_t(loopNumber),
                          int32_t(address)};
        // A named board is described in full and built from the element. A parent that is not a
        // VRXLegacyLoop has no slots, so no board is made for it.
        VRXHardware* created = !holder                     ? nullptr
                               : board.getAttribute("name") ? VRXBoard::CreateBoardFromXML(board, loop)
                                                            : VRXBoard::CreateBoardFromDeviceID(id, loop);
        if (!created)
            return;
        // With a slot the board passes to the loop; before that it has to be deleted here.
        if (!holder->PlaceInSlot(created, unsigned(address))) {
            delete created;
            return;
        }
        // A board that fails to start keeps its slot, but its versions are not taken.
        if (!created->StartUp()) {
            LogEvent(DEVICE_EVENT_ERROR, "Board failed startup sequence.");
            return;
        }
        LogEvent(DEVICE_EVENT_INFORMATION, "Successfully added board.");
        target = created;
    }
    // The lookup can lead back to this device, whose own data does not come from a board element.
    if (target == this)
        return;
    const int type = target->deviceType();
    // These types take their versions through a made-up command reply. An NX device on a loop is
    // read like a controller instead.
    if (type >= 1 && type <= 16) {
        TakeBoardVersionsXML(board, target);
    } else if (VRXDeviceNX* device = dynamic_cast<VRXDeviceNX*>(target)) {
        VRX_Return ignored;
        // The outcome is dropped, so one bad element does not stop the boards after it.
        device->parseControllerXML(board, &ignored);
    }
}

// Turns the versions in a board's element into a reply record and feeds it to the board, so the
// board needs no second way to take versions.
void VRXDeviceNX::TakeBoardVersionsXML(XMLNode board, VRXHardware* target)
{
    // The versions reach the board as from a reply to its CONNECT.
    unsigned pic[3] = {0, 0, 0};
    unsigned fpga[3] = {0, 0, 0};
    XMLNode images = board.getChildNode("versions").getChildNode("firmware");
    for (int i = 0; i < images.nChildNode("firmware"); ++i) {
        XMLNode image = images.getChildNode("firmware", i);
        unsigned* into = sameText(image.getAttribute("type"), "pic")    ? pic
                         : sameText(image.getAttribute("type"), "fpga") ? fpga
                                                                        : nullptr;
        const char* text = childText(image, "version");
        // A short version fills what it has: "3.7" gives 3, 7 and 0. A missing one stays all
        // zeros.
        if (into && text)
            std::sscanf(text, "%u.%u.%u", &into[0], &into[1], &into[2]);
    }
    unsigned long hardware = 0;
    XMLNode hardwareNode = board.getChildNode("versions").getChildNode("hardware").getChildNode("hardware");
    // The record has one byte for this version, hence the limit; a missing or larger number leaves
    // 0.
    ParseDecimalText(childText(hardwareNode, "version"), 0xFFul, &hardware);
    // The second number of a version goes before the first. A "pic" version 3.7.2 is stored as 7,
    // 3, 2, and an "fpga" version 1.4.9 as 4, 1 with the 9 in the last byte.
    const uint8_t record[11] = {0,
                                uint8_t(target->deviceType()),
                                uint8_t(pic[1]),
                                uint8_t(pic[0]),
                                uint8_t(pic[2]),
                                uint8_t(fpga[1]),
                                uint8_t(fpga[0]),
                                uint8_t(hardware),
                                0,
                                0,
                                uint8_t(fpga[2])};
    VRXLoopOutMessage* connect =
        target->GetLoopOutMessage(target, uint8_t(target->deviceID().address), kConnectCommand, "CONNECT",
                                  VRXHardware::emptyArg, sizeof VRXHardware::emptyArg, VRX_GENERIC_BOARD_MESSAGE,
                                  VRX_PRIORITY_LOW);
    if (!connect)
        return;
    // The reply repeats the board's present connected and busy states, so that it brings news of
    // the versions alone.
    VRXLoopInMessage9Bit* reply = new VRXLoopInMessage9Bit(target->isConnected(), target->isBusy(), false, false,
                                                           record, sizeof record, connect);
    target->ProcessInMessage(reply);
}

// Exchanges the whole host list for the one in the element. The lock is held throughout, so
// PostUpdate cannot post to a half-replaced list.
void VRXDeviceNX::ReplaceSubscribedHostsFromXML(XMLNode element)
{
    std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
    // A host the system holds stays the system's to free, and one another
    // device lists stays with it.
    for (VRXRPCHost* host : subscribedHosts()) {
        // The host leaves this list before the question whether a device still lists it; otherwise
        // this device's own entry would keep it alive.
        RemoveSubscribedHost(host);
        if (host && host->creationSource() == VRX_CREATION_LIBRARY && !IsHostListed(host))
            delete host;
    }
    XMLNode hosts = element.getChildNode("hosts");
    // Without a "hosts" element the count is 0 and the list stays empty, as the old hosts are
    // already gone.
    const int count = hosts.nChildNode("host");
    for (int i = 0; i < count; ++i) {
        XMLNode host = hosts.getChildNode("host", i);
        const char* ip = host.getAttribute("ip");
        const char* name = host.getAttribute("name");
        if (!ip || !name)
            continue;
        // No more than a device keeps.
        if (_subscribedHosts.size() >= MAX_SUBSCRIBED_HOSTS) {
            std::fprintf(stderr, "%s: hosts beyond %zu of the device information left out\n", deviceName(),
                         MAX_SUBSCRIBED_HOSTS);
            break;
        }
        IPConfiguration configuration{};
        configuration.mode = IP_STATIC_IPV4;
        configuration.netmask = htonl(0xFFFFFF00u);
        in_addr parsed{};
        // A host whose address does not parse is skipped, and the ones after it are still read.
        if (inet_pton(AF_INET, ip, &parsed) != 1)
            continue;
        configuration.ip = parsed.s_addr;
        std::memcpy(configuration.name, name, strnlen(name, sizeof configuration.name));
        // The new host is handed to the list; a later document removes it again in the loop above.
        AddSubscribedHost(new VRXRPCHost(configuration, nullptr, RPC_HOST));
    }
}

// Takes a device's own data from its element. The required attributes and the type are checked
// before the first change, so a false result leaves the device as it was. Optional parts that are
// missing or malformed keep their present values.
bool VRXDeviceNX::parseControllerXML(XMLNode element, VRX_Return* result)
{
    const char* type = element.getAttribute("type");
    const char* sn = element.getAttribute("sn");
    if (!type || !element.getAttribute("name") || !element.getAttribute("ip") || !sn) {
        result->error = VRX_XML_REJECTED;
        result->message = "Loop controller missing attributes.";
        return false;
    }
    if (std::strcmp(type, deviceTypeString()) != 0) {
        result->error = VRX_NO_DESTINATION;
        result->message = "Device type mismatch.";
        return false;
    }
    // Parsing works on a copy, which starts from the present settings, and the lock is held just
    // for storing it.
    IPConfiguration configuration = getIPConfiguration();
    parseIPConfigurationXML(element, &configuration, result);
    {
        std::lock_guard<std::mutex> guard(_configurationLock);
        _ipConfiguration = configuration;
    }
    // This also moves the device to its new id hash in the system's table.
    setSerialNumber(sn);
    if (const char* baseboard = element.getAttribute("baseboardsn")) {
        // A longer text is cut, which leaves room for the terminating zero.
        const size_t length = strnlen(baseboard, SERIAL_LENGTH);
        std::memcpy(_baseboardSerialNumber, baseboard, length);
        _baseboardSerialNumber[length] = '\0';
    }
    if (const char* mac = element.getAttribute("mac")) {
        unsigned bytes[6];
        char separators[5];
        // Six bytes and five separators make 11 conversions. The separator may be any character,
        // so colons and dashes both work. A shorter address leaves the present one untouched,
        // because the bytes are stored after the count is known.
        if (std::sscanf(mac, "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &bytes[0], &separators[0], &bytes[1], &separators[1],
                        &bytes[2], &separators[2], &bytes[3], &separators[3], &bytes[4], &separators[4],
                        &bytes[5]) == 11) {
            for (int i = 0; i < 6; ++i)
                _macAddress[i] = uint8_t(bytes[i]);
        }
    }
    XMLNode images = element.getChildNode("versions").getChildNode("firmware");
    for (int i = 0; i < images.nChildNode("firmware"); ++i) {
        XMLNode image = images.getChildNode("firmware", i);
        const char* kind = image.getAttribute("type");
        FirmwareVersion* target = nullptr;
        bool timestamp = false;
        if (sameText(kind, "os")) {
            target = &_osVersion;
            timestamp = true;
        } else if (sameText(kind, "rtp")) {
            target = &_rtpVersion;
            timestamp = true;
        } else if (sameText(kind, "fpga")) {
            target = &_fpgaVersion;
        } else if (sameText(kind, "fpga2")) {
            target = &_secondaryFPGAVersion;
        }
        // Firmware of a type not listed above is passed over.
        if (!target)
            continue;
        // The result is not needed: a missing or malformed version leaves the word as it is.
        parseVersion(childText(image, "version"), &target->word1);
        unsigned long stamp = 0;
        if (timestamp && ParseDecimalText(childText(image, "timestamp"), 0xFFFFFFFFul, &stamp))
            target->word2 = uint32_t(stamp);
    }
    unsigned long hardware = 0;
    XMLNode hardwareNode = element.getChildNode("versions").getChildNode("hardware").getChildNode("hardware");
    if (ParseDecimalText(childText(hardwareNode, "version"), 0xFFFFFFFFul, &hardware))
        _hardwareVersion = uint32_t(hardware);
    return true;
}

// Fills the network settings from an element. Attributes win over the children of
// "ipconfiguration", and a value that is missing or does not parse leaves the field as it was,
// which is why the result is true in any case.
bool VRXDeviceNX::parseIPConfigurationXML(XMLNode element, IPConfiguration* target, VRX_Return* result)
{
    (void)result;
    XMLNode child = element.getChildNode("ipconfiguration");
    const char* ip = element.getAttribute("ip");
    const char* netmask = element.getAttribute("netmask");
    const char* gateway = element.getAttribute("gateway");
    const char* mode = element.getAttribute("ipmode");
    const char* syslog = element.getAttribute("syslog");
    if (!mode)
        mode = childText(child, "mode");
    if (!netmask)
        netmask = childText(child, "netmask");
    if (!syslog)
        syslog = childText(child, "syslog");
    if (!gateway)
        gateway = childText(child, "gateway");

    // On a loop the controller's address holds, whatever the element says, as the device is
    // reached through the controller.
    if (VRXDeviceNX* controller = parentController())
        target->ip = controller->IPAddress();
    else
        parseAddress(ip, &target->ip);
    parseAddress(netmask, &target->netmask);
    parseAddress(gateway, &target->gateway);
    parseAddress(syslog, &target->syslog);
    // An unknown or missing mode is logged and the present one kept.
    if (sameText(mode, "DHCPv4"))
        target->mode = IP_DHCPV4;
    else if (sameText(mode, "StaticIPv4"))
        target->mode = IP_STATIC_IPV4;
    else
        ACE_DEBUG((LM_DEBUG, "Got invalid IP mode.\n"));
    return true;
}

} // namespace HwLink
