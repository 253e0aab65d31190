// VRXDeviceNX: map files and map uploads, the XML configuration of the
// real-time engine, and the device side's time-slice and row databases.
#include "nx/VRXDeviceNX.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "boards/VRXDecimalText.h"
#include "files/VRXCRC32.h"
#include "hardware/VRXLoopInMessage.h"
#include "hosts/VRXRPCHost.h"
#include "loops/VRXLoop9Bit.h"
#include "system/VRXChannel.h"
#include "xml/VRXXML.h"

namespace HwLink {

namespace {

// Turns map files into arrays of 32-bit values, rebuilds the device's loops and databases from an
// XML document, and stores the samples the engine sends back. ConfigureXML checks the document
// first, rebuilds loops, channels, map and databases under two locks, then hands the document to
// the implementation object and starts the loops. The map channels it saves become the column
// types UploadMap reads a file against, and the database channel counts fix the sample size the
// ProcessRT methods accept. Rows also need SizeRowDatabase first, since it makes their storage.
// _rtConfigurationLock guards the saved XML nodes; _databaseLock guards the samples, their channel
// counts and the current map.
enum MapChannelType { MAP_ANALOG, MAP_INTEGER, MAP_DIGITAL };

// A database sample: four header words ahead of its values.
constexpr uint32_t kSampleHeader = 16;
// Bit 4 of the fourth header word: a sample taken while the engine idles.
constexpr uint32_t kIdleSample = 0x10;
// Most channels a database may have: one sample must fit the largest
// in-message that carries it (the time-slice pool holds 5000 of them).
constexpr uint64_t kMaxDatabaseChannels =
    (VRXLoopMessage::maxSizeMessage - VRXLoopMessage::HEADERS_SIZE - kSampleHeader) / 4;

// Shared by the text form of ConfigureXML, which measures its input, and the node form, which
// measures the rendered document.
const char* const kTooLargeText = "XML configuration is too large.";

// Sets only the error and message, so type and data keep whatever the caller put there. The
// constant false lets a caller record the failure and leave in one return statement; result must
// not be null.
bool fail(VRX_Return* result, VRX_Error code, const char* text)
{
    result->error = code;
    result->message = text;
    return false;
}

// The field without the blanks around it.
void trim(const char** begin, const char** end)
{
    while (*begin < *end && (**begin == ' ' || **begin == '\t'))
        ++*begin;
    // Line ends are stripped only here, because the last field of a line runs up to and including
    // its newline.
    while (*end > *begin && ((*end)[-1] == ' ' || (*end)[-1] == '\t' || (*end)[-1] == '\r' || (*end)[-1] == '\n'))
        --*end;
}

// Stores each kind as 32 raw bits: analog "1.5" becomes 0x3FC00000, integer "-1" becomes
// 0xFFFFFFFF, digital "1" becomes 1. The output is written only on success.
bool parseField(MapChannelType type, const char* begin, const char* end, uint32_t* value)
{
    trim(&begin, &end);
    // An empty column is an error and not a zero, so "1,,2" is refused at its second field.
    if (begin == end)
        return false;
    switch (type) {
    case MAP_ANALOG: {
        float parsed = 0;
        const std::from_chars_result r = std::from_chars(begin, end, parsed);
        // from_chars stops at the first character it cannot use and still reports success, so
        // "1.5x" is caught only by comparing the end pointer.
        if (r.ec != std::errc() || r.ptr != end)
            return false;
        // Copies the bit pattern; an assignment would convert 1.5 to the integer 1.
        std::memcpy(value, &parsed, sizeof parsed);
        return true;
    }
    case MAP_INTEGER: {
        int32_t parsed = 0;
        const std::from_chars_result r = std::from_chars(begin, end, parsed);
        // A number outside the signed 32-bit range, such as 2147483648, sets an error code here
        // and does not wrap.
        if (r.ec != std::errc() || r.ptr != end)
            return false;
        *value = uint32_t(parsed);
        return true;
    }
    case MAP_DIGITAL:
        // Exactly one character is accepted, so "01" and "1.0" are refused.
        if (end - begin != 1 || (*begin != '0' && *begin != '1'))
            return false;
        *value = uint32_t(*begin - '0');
        return true;
    }
    return false;
}

// What getline reads into.
struct LineBuffer {
    // getline allocates this with malloc and may move it while growing it, so the same pair goes
    // into each call and free releases it, also on early returns.
    char* text = nullptr;
    size_t capacity = 0;
    ~LineBuffer() { std::free(text); }
};

// Whether a map file line holds a row (else it is a header or a comment).
bool isRow(const char* line, const char* end)
{
    if (line == end || *line == '\n' || *line == '\r')
        return false;
    const char c = line[0];
    // Only the first character decides. A line that starts with a letter or a blank is skipped
    // without an error.
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The channel count of a database element: its "channel" children and the
// "count" of each "channels" child.
bool countDatabaseChannels(XMLNode database, unsigned* channels, VRX_Return* result)
{
    // These are static because result->data keeps a pointer to the text after the function has
    // returned.
    static const char kElementText[] = "Error parsing database channels element.";
    static const char kCountText[] = "Error parsing database channels count.";
    static const char kTooManyText[] = "Too many database channels.";
    auto refuse = [&](const char* text) {
        // The device side's answer carries the text as type-45 data.
        result->error = VRX_XML_REJECTED;
        result->type = VRX_TEXT;
        result->data = const_cast<char*>(text);
        result->message = text;
        return false;
    };
    // Two "channel" children and one "channels" child with count 8 give 10. The sum is 64 bits
    // wide so that adding a 32-bit count cannot wrap before the check in the loop.
    uint64_t total = uint64_t(database.nChildNode("channel"));
    const int groups = database.nChildNode("channels");
    for (int i = 0; i < groups; ++i) {
        XMLNode group = database.getChildNode("channels", i);
        const char* countText = group.getAttribute("count");
        if (!countText) {
            // A group without a count is passed over only if it is wholly bare; with a child, a
            // text or a name it makes the whole database invalid.
            if (group.nChildNode() == 0 && !group.getText() && !group.getAttribute("name")) {
                std::printf("wrong elt!\n");
                continue;
            }
            return refuse(kElementText);
        }
        unsigned long count = 0;
        if (!ParseDecimalText(countText, 0xFFFFFFFFul, &count))
            return refuse(kCountText);
        total += count;
        if (total > 0xFFFFFFFFull)
            return refuse(kCountText);
    }
    // One sample takes 16 header bytes plus 4 per channel, so 10 channels need 56 bytes. The
    // output is written only after this check has passed.
    if (total > kMaxDatabaseChannels)
        return refuse(kTooManyText);
    *channels = unsigned(total);
    return true;
}

// Whether a document renders into a text the device program carries.
bool withinDocumentLimit(const XMLNode& system)
{
    // The document is rendered in full just to learn its length, and the text is freed at once.
    int size = 0;
    char* text = system.createXMLString(0, &size);
    std::free(text);
    // The sign is tested before the cast, which would turn a negative size into a huge unsigned
    // one.
    return size >= 0 && uint32_t(size) <= VRX_MAX_DOCUMENT_LENGTH;
}

} // namespace

// ---- map files ----

bool VRXDeviceNX::UploadMap(const char* fileName, VRX_Return* result)
{
    if (!isRunning())
        return RefuseStopped(result);
    if (bufferMode()) {
        LogEvent(DEVICE_EVENT_ERROR, "Can not Upload Map in buffer mode.");
        return fail(result, VRX_NOT_IN_MODE, "Can not Upload Map in buffer mode.");
    }
    // Clears what an earlier call may have left, since fail() does not touch type or data.
    result->error = VRX_SUCCESS;
    result->type = VRX_NO_DATA_TYPE;
    result->data = nullptr;

    XMLNode map;
    {
        // The lock covers only taking the node, so a slow file read does not hold up others who
        // need the saved configuration.
        std::lock_guard<std::mutex> guard(_rtConfigurationLock);
        map = _mapConfiguration;
    }
    if (map.isEmpty())
        return fail(result, VRX_NOT_SERVICEABLE, "Map has not been configured.");
    // Column order in the file follows the order of the channel elements. With an analog and a
    // digital channel, the row "1.5,1" yields 0x3FC00000 and then 1.
    std::vector<MapChannelType> types;
    const int channelCount = map.nChildNode("channel");
    for (int i = 0; i < channelCount; ++i) {
        XMLNode channel = map.getChildNode("channel", i);
        const char* type = channel.getAttribute("type");
        // The name is required but not used here; only the type affects how a column is read.
        if (!channel.getAttribute("name") || !type)
            return fail(result, VRX_XML_REJECTED, "Invalid map XML configuration.");
        if (std::strcmp(type, "analog") == 0)
            types.push_back(MAP_ANALOG);
        else if (std::strcmp(type, "integer") == 0)
            types.push_back(MAP_INTEGER);
        else if (std::strcmp(type, "digital") == 0)
            types.push_back(MAP_DIGITAL);
        else
            return fail(result, VRX_OUT_OF_RANGE, "Invalid map channel type in XML configuration.");
    }

    FILE* file = fileName ? std::fopen(fileName, "rb") : nullptr;
    if (!file)
        return fail(result, VRX_FILE_ERROR, "Unable to open map file.");
    // Closes the file on each of the returns below, including those in the middle of a row.
    std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    std::vector<uint32_t> values;
    // Each value takes two characters at least: room for all of them at once.
    struct stat status {};
    // A failed fstat only loses the reservation. A 1000-byte file reserves room for 501 values,
    // and a huge one for no more than MAX_MAP_VALUES.
    if (fstat(fileno(file), &status) == 0 && status.st_size > 0)
        values.reserve(size_t(std::min<off_t>(status.st_size / 2 + 1, off_t(MAX_MAP_VALUES))));
    LineBuffer line;
    ssize_t length = 0;
    while ((length = getline(&line.text, &line.capacity, file)) >= 0) {
        const char* const end = line.text + length;
        if (!isRow(line.text, end))
            continue;
        const char* position = line.text;
        // The channels drive the loop, not the commas: with two channels, "1" fails at the second
        // pass, while columns after the second are not read.
        for (size_t field = 0; field < types.size(); ++field) {
            if (!position)
                return fail(result, VRX_FILE_ERROR, "Invalid number of columns in map file.");
            // The limit counts the values of the whole file, since the rows are joined into one
            // flat array.
            if (values.size() >= MAX_MAP_VALUES)
                return fail(result, VRX_FILE_ERROR, "Map file is too large.");
            const char* comma = static_cast<const char*>(std::memchr(position, ',', size_t(end - position)));
            const char* fieldEnd = comma ? comma : end;
            uint32_t value = 0;
            if (!parseField(types[field], position, fieldEnd, &value))
                return fail(result, VRX_FILE_ERROR, "Invalid value in map file.");
            values.push_back(value);
            // Null records that the line has ended, which the next pass reports as a missing
            // column.
            position = comma ? comma + 1 : nullptr;
        }
    }
    // getline returns -1 both at the end of the file and on a read error. Without this test a map
    // cut short by an error would be uploaded as complete.
    if (std::ferror(file))
        return fail(result, VRX_FILE_ERROR, "Error reading map file.");
    // The upload only points into the local vector, which lives until the call returns. A file
    // without rows passes a count of 0 and a null pointer.
    const RTMap upload{uint32_t(values.size()), values.empty() ? nullptr : values.data()};
    return UploadMap(upload, result);
}

// ---- XML configuration ----

bool VRXDeviceNX::ConfigureXML(const char* text, ConfigureXMLOption option, VRX_Return* result)
{
    const char* document = text ? text : "";
    // Scanning stops one character past the limit, which is enough to tell that the text is too
    // long without walking all of it.
    const size_t length = strnlen(document, size_t(VRX_MAX_DOCUMENT_LENGTH) + 1);
    if (bufferMode()) {
        LogEvent(DEVICE_EVENT_ERROR, "Can not ConfigureXML in buffer mode.");
        return fail(result, VRX_XML_REJECTED, "Can not ConfigureXML in buffer mode.");
    }
    if (length > VRX_MAX_DOCUMENT_LENGTH)
        return fail(result, VRX_XML_REJECTED, kTooLargeText);
    // The checksum covers the raw text, so a change in blanks alone normally counts as a new
    // configuration.
    const uint32_t crc = CalculateCRC32(document, length);
    if (isThisDevice()) {
        const uint32_t applied = _systemConfigured.load();
        // Zero stands for "nothing applied", so a document whose checksum happens to be 0 is
        // configured again each time.
        if (applied != 0 && applied == crc) {
            LogEvent(DEVICE_EVENT_INFORMATION, "System configuration unchanged.");
            result->error = VRX_SUCCESS;
            result->message = "System configuration unchanged.";
            return true;
        }
        LogEvent(DEVICE_EVENT_INFORMATION,
                 applied != 0 ? "Changing system configuration." : "Initial system configuration.");
    }
    XMLResults parsed;
    XMLNode system = XMLNode::parseString(document, "system", &parsed);
    // A parse error returns before the store at the end, so the checksum of the configuration in
    // force is kept.
    if (parsed.error != XML_ERROR_NONE) {
        const char* message = XMLNode::getError(parsed.error);
        std::printf("Error parsing XML: %s\n", message);
        return fail(result, VRX_XML_REJECTED, message);
    }
    if (system.isEmpty())
        return fail(result, VRX_FILE_ERROR, "");
    const bool applied = ConfigureXML(system, option, result);
    // Both tests are needed, because the node form can return true with an error in result.
    // Storing 0 after a failure makes the same text run in full next time.
    _systemConfigured.store(applied && result->error == VRX_SUCCESS ? crc : 0);
    return applied;
}

bool VRXDeviceNX::ConfigureXMLFile(const char* fileName, ConfigureXMLOption option, VRX_Return* result)
{
    XMLNode system = VRXXML::parseFile(fileName, result);
    if (system.isEmpty())
        return false;
    return ConfigureXML(system, option, result);
}

// Drops the bool of the full form; the caller sees just the error code, narrowed to 16 bits.
int16_t VRXDeviceNX::ConfigureXML(XMLNode system, ConfigureXMLOption option)
{
    VRX_Return result;
    ConfigureXML(system, option, &result);
    return int16_t(result.error);
}

// The return value after the rebuild tells whether the document was sent, not whether it was
// accepted, so callers must also look at result->error.
bool VRXDeviceNX::ConfigureXML(XMLNode system, ConfigureXMLOption option, VRX_Return* result)
{
    if (!isRunning())
        return RefuseStopped(result);
    if (bufferMode()) {
        LogEvent(DEVICE_EVENT_ERROR, "Can not ConfigureXML in buffer mode.");
        return fail(result, VRX_XML_REJECTED, "Can not ConfigureXML in buffer mode.");
    }
    // What the device program cannot carry is refused before anything changes.
    if (!isThisDevice() && !withinDocumentLimit(system))
        return fail(result, VRX_XML_REJECTED, kTooLargeText);
    // From here on ProcessRTTimesliceDatabase drops well-formed samples, until the state becomes
    // CONTROLLER_CONFIGURED.
    _controllerState.store(CONTROLLER_REBUILDING);
    // A null text means the failing method has already filled in result; the code passed along is
    // then ignored. Samples stay dropped in CONTROLLER_STARTED too.
    auto failed = [&](VRX_Error code, const char* text) {
        _controllerState.store(CONTROLLER_STARTED);
        if (text)
            return fail(result, code, text);
        return false;
    };
    LogEvent(DEVICE_EVENT_INFORMATION, "ConfigureXML 1");

    XMLNode controllers = system.getChildNode("loopcontrollers");
    if (controllers.isEmpty())
        return failed(VRX_FILE_ERROR, "Could not find loopcontrollers node.");
    XMLNode element = controllers.getChildNode("loopcontroller");
    if (element.isEmpty())
        return failed(VRX_FILE_ERROR, "Could not find loopcontroller node.");
    const char* type = element.getAttribute("type");
    if (!type || !element.getAttribute("name"))
        return failed(VRX_FILE_ERROR, "Could not find controller type or name.");
    // CONFIGURE_XML_REBUILD_ANY_ADDRESS skips only the address; the device type must match under
    // any option.
    if (option != CONFIGURE_XML_REBUILD_ANY_ADDRESS) {
        const char* ip = element.getAttribute("ip");
        if (!ip)
            return failed(VRX_FILE_ERROR, "Could not find controller IP address.");
        in_addr address{};
        if (inet_pton(AF_INET, ip, &address) != 1)
            return failed(VRX_FILE_ERROR, "Error parsing IP address.");
        // inet_pton writes network byte order, so IPAddress() has to return that order as well.
        if (address.s_addr != IPAddress())
            return failed(VRX_NO_DESTINATION, "IP address mismatch.");
    }
    if (std::strcmp(type, deviceTypeString()) != 0)
        return failed(VRX_NO_DESTINATION, "Device type mismatch.");
    // Counted before anything is torn down: databases the document cannot
    // have leave the device as it was.
    DatabaseChannels channels;
    if (!CountDatabasesXML(system, &channels, result))
        return failed(VRX_SUCCESS, nullptr);
    LogEvent(DEVICE_EVENT_INFORMATION, "ConfigureXML 2");

    {
        // A post in flight and the worker's pass over the boards end first;
        // neither starts again until the loops and databases stand anew.
        std::lock_guard<std::mutex> rebuild(_rebuildLock);
        // Taken after _rebuildLock; code that needs both must keep this order or risk a deadlock.
        // Both are released before the document is sent and the loops are started.
        std::lock_guard<std::mutex> post(_postLock);
        // EmptyLoopSlots may delete loops, so the subscriptions to them are cleared and the
        // hardware is shut down first. With CONFIGURE_XML_KEEP_LOOPS the existing loops stay and
        // are only checked against the document.
        if (option != CONFIGURE_XML_KEEP_LOOPS) {
            ClearSubDeviceSubscriptions();
            // The qualified name runs the base class version even where this class overrides
            // Shutdown.
            VRXHardware::Shutdown();
            EmptyLoopSlots();
            StartUpThreads();
        }
        if (!ConfigureLoopsXML(element, option, result))
            return failed(VRX_SUCCESS, nullptr);
        LogEvent(DEVICE_EVENT_INFORMATION, "ConfigureXML 3");

        try {
            // An exception here is printed and logged but does not end the configuration; the map
            // and databases are still set up.
            VRXChannel::CreateChannelFromXml(this, element);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Error loading controller channels from XML: %s\n", error.what());
            LogEvent(DEVICE_EVENT_ERROR, "Error loading controller channels from XML.");
        }
        // A document without a map element clears the earlier map, after which UploadMap answers
        // that none has been configured.
        SetMapConfiguration(system.getChildNode("map"));
        if (!ConfigureDatabasesXML(system, channels, result))
            return failed(VRX_SUCCESS, nullptr);
    }
    LogEvent(DEVICE_EVENT_INFORMATION, "ConfigureXML 4");

    AbstractDeviceNX* impl = _impl.get();
    const bool sent = impl && impl->ConfigureXML(system, result);
    if (!impl) {
        result->error = VRX_CLIENT_NOT_INITIALISED;
        result->message = VRXDeviceNX_Client::CLIENT_NOT_INITIALISED_TEXT;
    }
    // The loops and databases have already been replaced at this point and are not rolled back;
    // the loops are just not started.
    if (!sent || result->error != VRX_SUCCESS) {
        char text[64];
        std::snprintf(text, sizeof text, "ConfigureXML 5 Su: %d st: %d", int(sent), int(result->error));
        LogEvent(DEVICE_EVENT_INFORMATION, text);
        _controllerState.store(CONTROLLER_STARTED);
        return sent;
    }
    // Loops start only once the document has been accepted, and the state changes last, so samples
    // are let in after the startup attempts.
    StartLoops();
    _controllerState.store(CONTROLLER_CONFIGURED);
    LogEvent(DEVICE_EVENT_INFORMATION, "ConfigureXML 6");
    return true;
}

// A loop that fails to start is logged and the others still get their turn; the caller is not
// told.
void VRXDeviceNX::StartLoops()
{
    for (unsigned i = 0; i < numberOfLoops(); ++i) {
        VRXHardware* loop = LoopSlot(i);
        if (loop && !loop->StartUp())
            LogEvent(DEVICE_EVENT_ERROR, "Loop failed startup sequence.");
    }
}

// The slots are emptied under the lock before any loop is shut down, so a lookup cannot find a
// loop about to be deleted. The shutdowns run without the lock, so they may use the slots
// themselves.
void VRXDeviceNX::EmptyLoopSlots()
{
    std::vector<VRXHardware*> loops;
    {
        std::lock_guard<std::mutex> guard(_slotLock);
        for (VRXHardware*& slot : _subDevices) {
            if (slot)
                loops.push_back(slot);
            slot = nullptr;
        }
    }
    for (VRXHardware* loop : loops) {
        loop->Shutdown();
        loop->ClearSubDevices();
        // Only loops the library created are deleted; the others still belong to whoever made
        // them.
        if (loop->creationSource() == VRX_CREATION_LIBRARY)
            delete loop;
    }
}

// Loops placed before a faulty node stay in their slots when this fails, until a later rebuild
// empties them.
bool VRXDeviceNX::ConfigureLoopsXML(XMLNode element, ConfigureXMLOption option, VRX_Return* result)
{
    XMLNode loops = element.getChildNode("loops");
    const int count = loops.nChildNode("loop");
    for (int i = 0; i < count; ++i) {
        XMLNode loopNode = VRXXML::removeComments(loops.getChildNode("loop", i));
        const char* numberText = loopNode.getAttribute("number");
        if (!numberText)
            return fail(result, VRX_INVALID_LOOP, "loop node missing loop number.");
        unsigned long number = 0;
        // Loop numbers in the document start at 1 and slots at 0, so loop 1 goes into slot 0. Zero
        // must be refused, or the subtraction below would wrap.
        if (!ParseDecimalText(numberText, 0xFFFFul, &number) || number < 1 || number > numberOfLoops())
            return fail(result, VRX_INVALID_LOOP, "Invalid loop number.");
        if (option == CONFIGURE_XML_KEEP_LOOPS) {
            if (!LoopSlot(unsigned(number - 1)))
                return fail(result, VRX_INVALID_LOOP, "Loop number mismatch.");
            continue;
        }
        std::string why;
        VRXLoop9Bit* loop = VRXLoop9Bit::CreateFromXML(loopNode, this, &why);
        if (!loop) {
            std::fprintf(stderr, "%s: %s\n", deviceName(), why.c_str());
            return fail(result, VRX_FILE_ERROR, "Error parsing loop node.");
        }
        // Until a slot takes the loop it belongs to this method, which must delete it on refusal.
        // Afterwards EmptyLoopSlots disposes of it.
        if (!PlaceLoop(loop, unsigned(number - 1))) {
            delete loop;
            return fail(result, VRX_FILE_ERROR, "Error adding loop. Duplicate?");
        }
        loop->setParent(this);
    }
    return true;
}

void VRXDeviceNX::SetMapConfiguration(XMLNode map)
{
    // Comments are stripped from a deep copy, because the caller's document is sent on later. The
    // copy is made before locking to keep the lock short.
    XMLNode copy = map.isEmpty() ? XMLNode() : VRXXML::removeComments(map.deepCopy());
    std::lock_guard<std::mutex> guard(_rtConfigurationLock);
    _mapConfiguration = copy;
    _mapChannelCount = copy.nChildNode("channel");
}

// Writes to no member, which lets ConfigureXML call it before tearing anything down. A missing
// element leaves its count at 0.
bool VRXDeviceNX::CountDatabasesXML(XMLNode system, DatabaseChannels* channels, VRX_Return* result)
{
    *channels = DatabaseChannels{};
    XMLNode timeslice = system.getChildNode("timeslicedatabase");
    if (!timeslice.isEmpty() && !countDatabaseChannels(timeslice, &channels->timeslice, result))
        return false;
    XMLNode rows = system.getChildNode("database");
    return rows.isEmpty() || countDatabaseChannels(rows, &channels->rows, result);
}

bool VRXDeviceNX::ConfigureDatabasesXML(XMLNode system, const DatabaseChannels& channels, VRX_Return* result)
{
    // The old ring goes before the new one is allocated, so the two do not take up memory
    // together.
    DeleteTimesliceDatabase();
    XMLNode timeslice = system.getChildNode("timeslicedatabase");
    if (channels.timeslice != 0 && !AllocateTimesliceDatabase(channels.timeslice)) {
        static const char kOutOfMemory[] = "Out of memory for TS DB.";
        result->error = VRX_OUT_OF_MEMORY;
        result->type = VRX_TEXT;
        result->data = const_cast<char*>(kOutOfMemory);
        result->message = kOutOfMemory;
        return false;
    }
    XMLNode rows = system.getChildNode("database");
    {
        std::lock_guard<std::mutex> guard(_databaseLock);
        // Only the width is recorded here. SizeRowDatabase allocates the rows, and rows already
        // there keep their old width until it is called.
        _rowChannels = channels.rows;
    }

    std::vector<XMLNode> calculations;
    // The "calculations" elements are stored ahead of the "processes" elements, whatever their
    // order in the document.
    for (const char* name : {"calculations", "processes"}) {
        const int count = system.nChildNode(name);
        for (int i = 0; i < count; ++i)
            calculations.push_back(VRXXML::removeComments(system.getChildNode(name, i).deepCopy()));
    }
    // The three members change under one hold of the lock, so a reader holding it sees parts of
    // the same document.
    std::lock_guard<std::mutex> guard(_rtConfigurationLock);
    _timesliceConfiguration = timeslice.isEmpty() ? XMLNode() : VRXXML::removeComments(timeslice.deepCopy());
    _rowConfiguration = rows.isEmpty() ? XMLNode() : VRXXML::removeComments(rows.deepCopy());
    _calculations = calculations;
    return true;
}

int VRXDeviceNX::mapChannelCount() const
{
    std::lock_guard<std::mutex> guard(_rtConfigurationLock);
    return _mapChannelCount;
}

// ---- the databases (device side) ----

bool VRXDeviceNX::AllocateTimesliceDatabase(unsigned channels)
{
    std::unique_ptr<VRXTimesliceDatabase> database;
    try {
        // The allocation runs outside the lock so that sample handling need not wait for it. If it
        // fails, the old ring and its channel count are dropped together, which keeps the two in
        // agreement.
        database.reset(new VRXTimesliceDatabase(MAX_DATABASE_DATA_BUFFER, channels));
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> guard(_databaseLock);
        _timesliceDatabase.reset();
        _timesliceChannels = 0;
        return false;
    }
    std::lock_guard<std::mutex> guard(_databaseLock);
    _timesliceDatabase = std::move(database);
    _timesliceChannels = channels;
    return true;
}

void VRXDeviceNX::DeleteTimesliceDatabase()
{
    // Declared ahead of the guard on purpose: locals are destroyed in reverse order, so the lock
    // is released first and the ring is freed outside it.
    std::unique_ptr<VRXTimesliceDatabase> gone;
    std::lock_guard<std::mutex> guard(_databaseLock);
    gone = std::move(_timesliceDatabase);
    _timesliceChannels = 0;
}

unsigned VRXDeviceNX::timeslicePending() const
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    return _timesliceDatabase ? _timesliceDatabase->count() : 0;
}

void VRXDeviceNX::ClearTimesliceDatabase()
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    if (_timesliceDatabase)
        _timesliceDatabase->Clear();
}

unsigned VRXDeviceNX::timesliceChannelCount() const
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    return _timesliceChannels;
}

unsigned VRXDeviceNX::rowChannelCount() const
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    return _rowChannels;
}

// Three rows of 10 channels give three buffers of 40 bytes. If either number is 0 nothing is
// allocated, and the next row with a non-negative time slice counts as an overflow.
void VRXDeviceNX::SizeRowDatabase(unsigned rows)
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    _rows.clear();
    _rowValues.clear();
    if (_rowChannels != 0 && rows != 0) {
        _rows.assign(rows, RTDatabase{});
        _rowValues.assign(rows, std::vector<char>(size_t(_rowChannels) * 4u));
        for (unsigned i = 0; i < rows; ++i) {
            _rows[i].length = _rowChannels * 4u;
            // Each row points into its own buffer in _rowValues, so those buffers must not be
            // resized without setting these pointers again.
            _rows[i].values = _rowValues[i].data();
        }
    }
    _rowsFilled = 0;
    _rowReadIndex = 0;
}

unsigned VRXDeviceNX::rowsFilled() const
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    return _rowsFilled;
}

void VRXDeviceNX::SetMap(const uint32_t* values, uint32_t count)
{
    std::lock_guard<std::mutex> guard(_databaseLock);
    // The values are copied, so the caller may free its array afterwards. A null pointer forces
    // the count to 0 and gives an empty map.
    _mapValues.assign(values, values + (values ? count : 0));
    _map.count = uint32_t(_mapValues.size());
    _map.values = _mapValues.empty() ? nullptr : _mapValues.data();
    // Set after the new map is in place and still under the lock.
    _mapChanged.store(true);
}

void VRXDeviceNX::AbortMapForDatabase(const char* text)
{
    LogEvent(DEVICE_EVENT_ERROR, text);
    AbortMap(VRX_PRIORITY_HIGH, nullptr);
}

// Tests only the form: 18 bytes fail as a bad length, while 16 bytes pass as a header without
// values. Comparing the size with the channel count is left to the callers.
bool VRXDeviceNX::CheckDatabaseSample(const VRXLoopMessage::Message& data, const char* noHeader,
                                      const char* badLength)
{
    if (!data.data || data.length < kSampleHeader) {
        AbortMapForDatabase(noHeader);
        return false;
    }
    if (data.length % 4 != 0) {
        AbortMapForDatabase(badLength);
        return false;
    }
    return true;
}

void VRXDeviceNX::ProcessRTTimesliceDatabase(VRXLoopInMessage* message)
{
    if (!message)
        return;
    const VRXLoopMessage::Message data = message->GetData();
    if (!CheckDatabaseSample(data, "Timeslice database corrupt (no header).",
                             "Timeslice database corrupt (bad length)."))
        return;
    const int32_t state = _controllerState.load();
    if (state == CONTROLLER_STARTED || state == CONTROLLER_REBUILDING)
        return;
    uint32_t header[4];
    // Copied out because the message bytes need not be aligned for 32-bit access.
    std::memcpy(header, data.data, sizeof header);
    const uint32_t valueBytes = data.length - kSampleHeader;
    const unsigned expected = timesliceChannelCount();
    if (valueBytes != expected * 4u) {
        AbortMapForDatabase("Timeslice database corrupt (wrong size).");
        std::cerr << "db length error 2: got " << valueBytes / 4 << " entries. expected: " << expected << std::endl;
        return;
    }
    const bool idle = (header[3] & kIdleSample) != 0;
    bool anyHost = false;
    {
        std::lock_guard<std::recursive_mutex> guard(_hostCollectionLock);
        anyHost = !_subscribedHosts.empty();
    }
    // Such a sample skips the test for room and the posts below and goes straight to Append.
    const bool droppable = idle && !anyHost;
    // Takes _databaseLock itself, so it must not be called with that lock held.
    auto full = [&] {
        std::lock_guard<std::mutex> guard(_databaseLock);
        return _timesliceDatabase && _timesliceDatabase->full();
    };
    {
        std::lock_guard<std::mutex> guard(_databaseLock);
        if (!_timesliceDatabase)
            return;
    }
    if (!droppable && full()) {
        // The posts empty the ring; without them the sample has no room.
        PostUpdate(UpdateRates(100));
        if (full()) {
            LogEvent(DEVICE_EVENT_ERROR, "Timeslice database overflow.");
            // An idle sample that finds no room is lost with a log entry; one from a running map
            // aborts the map.
            if (!idle)
                AbortMap(VRX_PRIORITY_HIGH, nullptr);
            return;
        }
    }
    bool nowFull = false;
    {
        std::lock_guard<std::mutex> guard(_databaseLock);
        // The lock was free during the checks and the post, so a new configuration may have
        // removed the ring or changed its width since.
        if (!_timesliceDatabase || _timesliceDatabase->sampleBytes() != valueBytes)
            return;
        _timesliceDatabase->Append(header, reinterpret_cast<const char*>(data.data) + kSampleHeader);
        nowFull = _timesliceDatabase->full();
    }
    // Posting as soon as the ring fills up gives the next sample a chance to find room.
    if (nowFull && !droppable)
        PostUpdate(UpdateRates(100));
}

void VRXDeviceNX::ProcessRTDatabase(VRXLoopInMessage* message)
{
    if (!message)
        return;
    const VRXLoopMessage::Message data = message->GetData();
    if (!CheckDatabaseSample(data, "Map row database corrupt (no header).", "Map row database corrupt (bad length)."))
        return;
    uint32_t header[4];
    std::memcpy(header, data.data, sizeof header);
    // A row with a negative time slice is ignored without an error and uses up no place.
    if (int32_t(header[2]) < 0)
        return;
    const uint32_t valueBytes = data.length - kSampleHeader;
    uint32_t expected = 0;
    {
        std::lock_guard<std::mutex> guard(_databaseLock);
        if (_rowsFilled < _rows.size()) {
            RTDatabase& row = _rows[_rowsFilled];
            expected = row.length;
            // On a wrong size _rowsFilled stays put, so nothing of the bad sample is stored.
            if (valueBytes == expected) {
                row.tv_sec = int32_t(header[0]);
                row.tv_nsec = int32_t(header[1]);
                row.timeslice = int32_t(header[2]);
                row.flags = header[3];
                std::memcpy(row.values, data.data + kSampleHeader, valueBytes);
                ++_rowsFilled;
                return;
            }
        } else {
            // Marks an overflow. It cannot be mistaken for a row length, which is a multiple of 4.
            expected = ~0u;
        }
    }
    // The abort waits until here so that it runs after _databaseLock has been released.
    if (expected == ~0u) {
        AbortMapForDatabase("Map row database overflow.");
        return;
    }
    AbortMapForDatabase("Map row database corrupt (wrong size).");
    std::cerr << "db length error 2: got " << valueBytes << " bytes. expected: " << expected << std::endl;
}

} // namespace HwLink
