// VRXDeviceNX_Server: maps and their replies, the XML configuration, and
// the two XML answers of the device side (Announce, Discover).
#include "sim/VRXDeviceNX_Server.h"

#include <md5.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hardware/VRXLoopInMessage9Bit.h"
#include "hardware/VRXLoopOutMessage9Bit.h"
#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "nx/VRXDeviceNX.h"
#include "system/VRXSystem.h"

namespace HwLink {

namespace {

// Longest answer text, without its terminating zero.
constexpr size_t kAnswerLimit = 65535;

bool refuse(VRX_Return* result, VRX_Error code, const std::string& text)
{
    result->error = code;
    result->message = text;
    return false;
}

// Copies the document into the result's text buffer (type 45); false when
// the result has none.
bool answerWith(XMLNode document, VRX_Return* result)
{
    // Nothing here tells how large the buffer is, so whoever supplies result->data must provide
    // room for kAnswerLimit plus one, 65536 bytes. A longer document is cut at 65535 bytes with
    // the terminator at index 65535; a document that yields no string gives an empty text.
    if (!result->data)
        return false;
    char* text = document.createXMLString(0);
    const size_t length = text ? strnlen(text, kAnswerLimit) : 0;
    char* buffer = static_cast<char*>(result->data);
    if (length)
        std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    std::free(text);
    result->type = VRX_TEXT;
    return true;
}

} // namespace

// ---- maps ----

bool VRXDeviceNX_Server::UploadMap(const RTMap& map, VRX_Return* result)
{
    const int32_t state = _device->state();
    if (state == CONTROLLER_STOPPED || state == CONTROLLER_STARTED)
        return refuse(result, VRX_NVRAM_RECOVERY, "Cannot upload map in state " + std::to_string(state) + ".");
    // An empty map passes even while an error text is pending, so the stored map can still be
    // cleared in that condition.
    if (*_device->lastError() && map.count >= 1)
        return refuse(result, VRX_NVRAM_RECOVERY, "Cannot upload map in error state.");
    // Relies on the numeric order of the controller states: a pending NVRAM recovery blocks the
    // upload just for states below CONTROLLER_MAP_ABORTED.
    if (state < CONTROLLER_MAP_ABORTED && _nvramRecoveryRequired.load())
        return refuse(result, VRX_NVRAM_RECOVERY, "Cannot upload map: NVRAM data recovery required.");
    // A null values pointer turns the count into 0, which ProcessUploadedMap handles as an empty
    // map. The payload length is in bytes: 24 values travel as 96.
    const uint32_t count = map.values ? map.count : 0;
    return LocalCommand(CMD_UPLOAD_MAP, "DeviceService_UploadMap", map.values, count * 4u, result);
}

bool VRXDeviceNX_Server::ArmMap(VRX_Return* result)
{
    const int32_t state = _device->state();
    // Unlike InitiateMap, this check lets CONTROLLER_MAP_ABORTED through, so an aborted map can be
    // armed again.
    if (state == CONTROLLER_STOPPED || state == CONTROLLER_STARTED || state == CONTROLLER_CONFIGURED ||
        *_device->lastError())
        return refuse(result, VRX_NVRAM_RECOVERY, "");
    return LocalCommand(CMD_ARM_MAP, "DeviceService_ArmMap", nullptr, 0, result);
}

bool VRXDeviceNX_Server::InitiateMap(int32_t startRow, int32_t second, VRX_Return* result)
{
    const int32_t state = _device->state();
    if (state == CONTROLLER_STOPPED || state == CONTROLLER_STARTED || state == CONTROLLER_CONFIGURED ||
        state == CONTROLLER_MAP_ABORTED || *_device->lastError())
        return refuse(result, VRX_NVRAM_RECOVERY, "");
    // These eight bytes are the payload ProcessInitiatedMap unpacks, so order and width have to
    // match there. It takes the second value as a row limit and does not use the first.
    const int32_t values[2] = {startRow, second};
    return LocalCommand(CMD_INITIATE_MAP, "DeviceService_InitiateMap", values, sizeof values, result);
}

void VRXDeviceNX_Server::ProcessUploadedMap(VRXLoopInMessage9Bit* reply, VRX_Return* result)
{
    // The values are those of the command the reply answers.
    VRXLoopOutMessage* command = reply->GetOutMessage();
    const VRXLoopMessage::Message data = command ? command->GetData() : VRXLoopMessage::Message();
    const uint32_t count = data.data ? data.length / 4 : 0;
    const int columns = _device->mapChannelCount();
    unsigned rows = 0;
    if (columns > 0 && count != 0) {
        // The values must fill whole rows: with 8 channels, 24 values give 3 rows, while 25 log an
        // event and leave rows at 0. With no channels configured rows also stays 0, but without an
        // event.
        if (count % unsigned(columns) == 0)
            rows = count / unsigned(columns);
        else
            _device->LogEvent(DEVICE_EVENT_ERROR, "Invalid map size.");
    }
    _mapRows.store(rows);
    _device->SizeRowDatabase(0);
    if (count == 0) {
        _device->SetMap(nullptr, 0);
    } else {
        // The values are not kept: the device reports their digest.
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, data.data, size_t(count) * 4);
        uint8_t digest[MD5_DIGEST_LENGTH];
        MD5Final(digest, &context);
        uint32_t words[4];
        // An MD5 digest is 16 bytes, which fill the four words for SetMap exactly; copying avoids
        // reading a byte array through a uint32_t pointer.
        std::memcpy(words, digest, sizeof words);
        _device->SetMap(words, 4);
    }
    // Set first, because a failed NVRAM clear below replaces it. A Q99_DEVICE leaves with the
    // reply's own code and without the clear.
    result->error = reply->GetErrorCode();
    if (_device->deviceType() == Q99_DEVICE)
        return;
    VRX_Return cleared;
    _device->ClearNVRAM(&cleared);
    // A model without a memory to clear (19) has nothing standing in the way.
    if (cleared.error != VRX_SUCCESS && cleared.error != VRX_NOT_IN_MODE && cleared.error != VRX_NOT_SUPPORTED) {
        result->error = cleared.error;
        result->message = cleared.message;
    }
}

void VRXDeviceNX_Server::ProcessArmedMap(VRXLoopInMessage9Bit* reply, VRX_Return* result)
{
    // Done before the reply's code is looked at, so a failed arm resets the row database too.
    // _mapRows is left alone, since ProcessInitiatedMap needs it to size the database.
    _device->SizeRowDatabase(0);
    result->error = reply->GetErrorCode();
}

void VRXDeviceNX_Server::ProcessInitiatedMap(VRXLoopInMessage9Bit* reply, VRX_Return* result)
{
    // The zeros remain when the command is missing or its payload is shorter than eight bytes, and
    // a limit of 0 counts as no limit below.
    int32_t values[2] = {0, 0};
    VRXLoopOutMessage* command = reply->GetOutMessage();
    const VRXLoopMessage::Message payload = command ? command->GetData() : VRXLoopMessage::Message();
    if (payload.data && payload.length >= sizeof values)
        std::memcpy(values, payload.data, sizeof values);
    _device->ClearTimesliceDatabase();
    unsigned rows = _mapRows.load();
    // The second value can shorten the run but not lengthen it: with 100 rows, 40 gives 40, 500
    // gives 100, and 0 or a negative value keeps 100. Without the test, 0 would cut the map to no
    // rows.
    if (values[1] > 0)
        rows = std::min(rows, unsigned(values[1]));
    _mapRows.store(rows);
    // Sized only when both the channel count and the rows are not 0.
    _device->SizeRowDatabase(rows);
    result->error = reply->GetErrorCode();
}

// ---- configuration ----

bool VRXDeviceNX_Server::ConfigureXML(XMLNode system, VRX_Return* result)
{
    char* text = system.createXMLString(0);
    const uint32_t length = text ? uint32_t(std::strlen(text) + 1) : 0;
    const bool answered =
        LocalCommand(CMD_CONFIGURE_XML, "DeviceService_ConfigureXML", text, length, result, true);
    std::printf("ConfigureXML returned %d, status: %d\n", int(answered), int(result->error));
    // LocalCommand was given a pointer into this string, so it is released after that call has
    // returned.
    std::free(text);
    return answered;
}

void VRXDeviceNX_Server::ProcessConfigureXML(VRXLoopInMessage9Bit* reply, VRX_Return* result)
{
    std::printf("ProcessConfigureXML. Num sub-devices: %u\n", unsigned(_device->GetSubDevices()->size()));
    // The old map goes even if the configuration failed: digest, row database and row count are
    // reset before the error code decides anything. The row count was worked out from a channel
    // count that a new configuration may change.
    _device->SetMap(nullptr, 0);
    _device->SizeRowDatabase(0);
    _mapRows.store(0);
    const char* text = reply->GetErrorMessage();
    if (reply->GetErrorCode() != VRX_SUCCESS && text && *text) {
        _device->LogEvent(DEVICE_EVENT_ERROR, text);
        result->message = text;
    }
    result->error = reply->GetErrorCode();
}

// ---- Announce ----

bool VRXDeviceNX_Server::Announce(XMLNode system, VRX_Return* result)
{
    if (system.isEmpty())
        return refuse(result, VRX_XML_REJECTED, "XML missing <system> node.");
    XMLNode hosts = system.getChildNode("hosts");
    if (hosts.isEmpty())
        return refuse(result, VRX_XML_REJECTED, "XML missing <hosts> node.");

    VRXSystem* own = _device->vrxSystem();
    const int count = hosts.nChildNode("host");
    for (int i = 0; i < count; ++i) {
        XMLNode node = hosts.getChildNode("host", i);
        const char* ip = node.getAttribute("ip");
        const char* name = node.getAttribute("name");
        const char* localhost = node.getAttribute("localhost");
        // Entries that lack an ip or a name, or whose localhost is not exactly "true", are passed
        // over without failing the request.
        if (!ip || !name || !localhost || std::strcmp(localhost, "true") != 0)
            continue;
        in_addr parsed{};
        if (inet_pton(AF_INET, ip, &parsed) != 1) {
            // Never a host at address 0: it is left out.
            errno = EINVAL;
            std::perror("VRXDeviceNX inet_pton");
            continue;
        }
        IPConfiguration configuration{};
        configuration.mode = IP_STATIC_IPV4;
        configuration.ip = parsed.s_addr;
        configuration.netmask = htonl(0xFFFFFF00u);
        // The configuration was zeroed above, so a shorter name ends in zeros. A name that fills
        // the field has no terminator, so readers must bound its length as nameOf does.
        std::memcpy(configuration.name, name, strnlen(name, sizeof configuration.name));
        if (!own)
            continue;
        // Held from the lookup through addHost, so two announcements cannot both miss the same
        // address and add it twice.
        std::lock_guard<std::recursive_mutex> guard(VRXDeviceNX::_hostCollectionLock);
        VRXRPCHost* host = dynamic_cast<VRXRPCHost*>(own->hostByIPAddress(configuration.ip));
        if (host) {
            // This process's own host keeps the configurations it serves by.
            if (!host->isThisDevice() && VRXSystem::RPCHost() != host)
                host->addIPConfiguration(configuration);
            continue;
        }
        host = new VRXRPCHost(configuration, nullptr, RPC_HOST);
        host->setCreationSource(VRX_CREATION_APPLICATION);
        own->addHost(host);
    }

    const char* level = system.getAttribute("level");
    // A missing level gives -1, the depth CreateLocalSystemNode also uses for the device; text
    // that is not a number gives 0 through atoi.
    const int depth = level ? std::atoi(level) : -1;
    XMLNode answer = own ? own->toXML(depth) : XMLNode::createXMLTopNode("system");
    if (!own)
        answer.addAttribute("xmlns", VRXSystem::XML_NAMESPACE);
    answerWith(answer, result);
    result->error = VRX_SUCCESS;
    return true;
}

// ---- Discover ----

XMLNode VRXDeviceNX_Server::CreateLocalSystemNode() const
{
    XMLNode system = XMLNode::createXMLTopNode("system");
    system.addAttribute("xmlns", VRXSystem::XML_NAMESPACE);
    XMLNode host = system.addChild("hosts").addChild("host");
    host.addAttribute("ip", "127.0.0.1");
    host.addAttribute("name", "www");
    host.addAttribute("localhost", "false");
    XMLNode controller = system.addChild("loopcontrollers").addChild("loopcontroller");
    _device->toXML(&controller, -1);
    return system;
}

bool VRXDeviceNX_Server::Discover(VRX_Return* result)
{
    result->type = VRX_TEXT;
    result->error = VRX_SUCCESS;
    bool identifying = false;
    for (unsigned i = 0; i < _device->numberOfLoops(); ++i) {
        VRXHardware* present = _device->LoopSlot(i);
        VRXLoop9Bit* loop = dynamic_cast<VRXLoop9Bit*>(present);
        // An empty slot is filled below, but hardware of another kind ends the whole discovery
        // with VRX_INVALID_LOOP. Loops placed in earlier passes stay.
        if (present && !loop)
            return refuse(result, VRX_INVALID_LOOP, "");
        if (!loop) {
            // Names and numbers count from 1: slot 0 becomes "loop_1". Sixteen characters just
            // hold the prefix, ten digits and the terminator.
            char name[16];
            std::snprintf(name, sizeof name, "loop_%u", i + 1);
            loop = new VRXLoop9Bit(name, uint8_t(i + 1), _device);
            if (!_device->PlaceLoop(loop, i)) {
                _device->LogEvent(DEVICE_EVENT_ERROR, "Error adding loop.");
                // PlaceLoop refused the loop, so it still belongs to this function. The remaining
                // slots are tried all the same.
                delete loop;
                continue;
            }
        }
        loop->EchoOff(VRX_PRIORITY_HIGH, nullptr);
        if (loop->Identify(VRX_PRIORITY_HIGH, nullptr))
            identifying = true;
        else
            std::printf("identify failed, status: %d\n", int(result->error));
    }
    // One wait for all loops: each would hold the caller for as long.
    if (identifying)
        std::this_thread::sleep_for(VRXHardware::sleep500Millisecond);

    if (!answerWith(CreateLocalSystemNode(), result)) {
        // Nothing was answered: no success to report.
        result->error = VRX_NOT_SERVICEABLE;
        result->message = "Programmer error: no buffer allocated for device information.";
        return false;
    }
    result->error = VRX_SUCCESS;
    return true;
}

} // namespace HwLink
