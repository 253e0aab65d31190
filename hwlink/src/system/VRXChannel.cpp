/*
 * Keeps named channel points with their scaling and bound hardware, and owns those added to one
 * process-wide list. CreateChannelFromXml clears a device's old channels, then builds each new one
 * through CreateIndividualChannelFromXml, which checks the numbers, asks the factory for a
 * channel, fills it in and binds it last. Analog values pass from raw to user units through B and
 * C, and back again before SetScaledValue writes them. A board's thread raises the new-value flag
 * and count through NewValueAvailableHandler. ChannelCollection gives the hardware class two
 * hooks, so that a dying device can drop its channels.
 */
#include "system/VRXChannel.h"

#include "system/VRXChannelFactory.h"
#include "hardware/VRXHardware.h"
#include "xml/VRXXML.h"
#include "platform/NumberText.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <mutex>
#include <string>

namespace HwLink {

namespace {

const char ERROR_MARKER[] = "<ERROR>";

// Highest channel number the numbered form can reach.
constexpr unsigned long MAX_NUMBERED = 9999;
// Base names and wires of the numbered form must leave room for the number.
constexpr size_t MAX_NUMBERED_BASE = 95;

// snprintf terminates the copy and drops what does not fit: of a 120-character name the first 99
// remain. Null becomes an empty string. The buffer must hold MAX_NAME_LEN bytes.
void CopyCut(char* out, const char* text)
{
    std::snprintf(out, VRXChannel::MAX_NAME_LEN, "%s", text ? text : "");
}

} // namespace

struct VRXChannel::Private {
    char name[MAX_NAME_LEN];
    char wire[MAX_NAME_LEN];
    VRXHardware* hardware = nullptr;
    // Set on a board's thread, read by the pages.
    std::atomic<bool> newValueAvailable{false};
    std::atomic<int32_t> newValueCount{0};
    float scaleA = 0.0f;
    float scaleB = 1.0f;
    float scaleC = 0.0f;
    bool log = false;
    bool abs = false;
    float upperLimit = std::numeric_limits<float>::max();
    float lowerLimit = -std::numeric_limits<float>::max();
    VRXChannelDataType dataType = VRX_CHANNEL_TYPE_NONE;
    VRXChannelDataDirection direction = VRX_CHANNEL_DIRECTION_NONE;
    int32_t hardwareChannel = -1;
    bool memoryChannel = false;
    VRXChannelData value;
    VRXChannelTranslator* inTranslator = nullptr;
    VRXChannelTranslator* outTranslator = nullptr;
    XMLNode xml;
};

// The collection, and the hooks through which a hardware object finds and,
// when it dies, drops its channels. Every change and every walk holds the
// lock; channels are deleted after it is released, so a channel's
// destructor never runs under it.
struct ChannelCollection {
    static std::vector<VRXChannel*>& channels()
    {
        // Never destroyed, so objects freed during exit still find it.
        static std::vector<VRXChannel*>* collection = new std::vector<VRXChannel*>;
        return *collection;
    }

    // The mutex is not recursive, so a function that holds it must not call another that takes it,
    // such as take or channelsOf.
    static std::mutex& lock()
    {
        static std::mutex* mutex = new std::mutex;
        return *mutex;
    }

    static std::vector<VRXChannel*> channelsOf(const VRXHardware* hardware)
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<VRXChannel*> result;
        for (VRXChannel* channel : channels())
            if (channel->d->hardware == hardware)
                result.push_back(channel);
        return result;
    }

    // Takes the hardware's channels out of the collection, in order.
    static std::vector<VRXChannel*> take(const VRXHardware* hardware)
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<VRXChannel*>& all = channels();
        std::vector<VRXChannel*> taken;
        // The predicate is true for the channels that stay, which move to the front; the tail is
        // what gets taken. Taking A's channels from A1, B1, A2, B2 leaves B1, B2 and returns A1,
        // A2.
        auto keep = std::stable_partition(all.begin(), all.end(), [&](VRXChannel* channel) {
            return channel->d->hardware != hardware;
        });
        taken.assign(keep, all.end());
        all.erase(keep, all.end());
        return taken;
    }

    // Called from the hardware's base destructor: the derived parts of the
    // object are gone, so its channels must not call back into it.
    static void removeChannelsOfDyingHardware(VRXHardware* hardware)
    {
        for (VRXChannel* channel : take(hardware)) {
            // VRXBoardChannel's destructor unregisters only while the hardware is set, so the
            // pointer must be cleared before the delete.
            channel->d->hardware = nullptr;
            delete channel;
        }
    }

    ChannelCollection()
    {
        VRXHardware::ChannelHooks hooks;
        hooks.channelsOf = &ChannelCollection::channelsOf;
        hooks.removeChannelsOf = &ChannelCollection::removeChannelsOfDyingHardware;
        VRXHardware::SetChannelHooks(hooks);
    }
};

namespace {
// Constructing this object during static initialization is what installs the hooks; without it, a
// dying hardware object would have no way to drop its channels.
const ChannelCollection installHooks;
} // namespace

// Type and direction stay unset here, because the resolver is pure virtual and cannot run from the
// base constructor; SetVRXHardware calls it later.
VRXChannel::VRXChannel(const char* name, const char* wire) : d(new Private)
{
    CopyCut(d->name, name);
    CopyCut(d->wire, wire);
}

// Defined here, where Private is complete, since the unique_ptr needs the full type to delete it.
VRXChannel::~VRXChannel() = default;

void VRXChannel::SetScaleA(float a)
{
    d->scaleA = a;
}

void VRXChannel::SetScaleB(float b)
{
    d->scaleB = b;
}

void VRXChannel::SetScaleC(float c)
{
    d->scaleC = c;
}

bool VRXChannel::CheckDeviceErrorState(VRXChannelData* data)
{
    if (!data || !d->hardware || !d->hardware->deviceError())
        return false;
    data->type = VRX_CHANNEL_TEXT;
    data->value.text = ERROR_MARKER;
    return true;
}

VRXChannel::VRXChannelData VRXChannel::GetUserUnits()
{
    // GetRawUnits is virtual, so a model that supplies the raw value its own way is respected. A
    // value that is not analog comes back unconverted, as the result of the next call is ignored.
    VRXChannelData data = GetRawUnits();
    GetUserUnits(&data);
    return data;
}

bool VRXChannel::GetUserUnits(VRXChannelData* data)
{
    if (!data || data->type != VRX_CHANNEL_ANALOG)
        return false;
    data->value.analog = GetUserUnits(data->value.analog, d->scaleB, d->scaleC, d->log);
    return true;
}

VRXChannel::VRXChannelData VRXChannel::GetDeviceUnits()
{
    VRXChannelData data = GetRawUnits();
    GetDeviceUnits(&data);
    return data;
}

bool VRXChannel::GetDeviceUnits(VRXChannelData* data)
{
    if (!data || data->type != VRX_CHANNEL_ANALOG)
        return false;
    if (d->scaleB == 0.0f)
        return false;
    // Written as a negation so that NaN is refused along with 0 and negative values, none of which
    // has a usable logarithm.
    if (d->log && !(data->value.analog > 0.0f))
        return false;
    data->value.analog = GetDeviceUnits(data->value.analog, d->scaleB, d->scaleC, d->log);
    return true;
}

bool VRXChannel::GetDeviceHealth()
{
    return d->hardware && d->hardware->isConnected();
}

VRXHardware* VRXChannel::GetVRXHardware()
{
    return d->hardware;
}

void VRXChannel::SetVRXHardware(VRXHardware* hardware)
{
    d->hardware = hardware;
    ResolveDataTypeAndDirection();
}

void VRXChannel::SetScaling(float a, float b, float c)
{
    SetScaleA(a);
    SetScaleB(b);
    SetScaleC(c);
}

void VRXChannel::SetLog(bool on)
{
    d->log = on;
}

void VRXChannel::SetAbs(bool on)
{
    d->abs = on;
}

VRXChannel::VRXChannelData VRXChannel::GetRawUnits()
{
    return d->value;
}

void VRXChannel::SetNewValueAvailable()
{
    // The count goes up before the flag is raised, so a thread that sees the flag finds the update
    // already counted.
    d->newValueCount.fetch_add(1);
    d->newValueAvailable.store(true);
}

bool VRXChannel::GetNewValueAvailable()
{
    return d->newValueAvailable.load();
}

int32_t VRXChannel::GetNewValueCount(bool reset)
{
    // exchange reads and zeroes in one step, so an update arriving at the same moment is counted
    // either now or next time, not lost.
    return reset ? d->newValueCount.exchange(0) : d->newValueCount.load();
}

// The value is taken by copy, so the caller's stays in user units. With B = 2, C = 1 and no log, a
// user value of 5 is written as (5 - 1) / 2 = 2. Values that are not analog are refused.
bool VRXChannel::SetScaledValue(VRXChannelData value)
{
    if (!GetDeviceUnits(&value))
        return false;
    return SetValue(value);
}

float VRXChannel::GetScaleA()
{
    return d->scaleA;
}

float VRXChannel::GetScaleB()
{
    return d->scaleB;
}

float VRXChannel::GetScaleC()
{
    return d->scaleC;
}

void VRXChannel::ClearNewValueAvailable()
{
    d->newValueAvailable.store(false);
}

const char* VRXChannel::GetName() const
{
    return d->name;
}

const char* VRXChannel::GetWireName() const
{
    return d->wire;
}

VRXChannelDataType VRXChannel::dataType() const
{
    return d->dataType;
}

void VRXChannel::setDataType(VRXChannelDataType type)
{
    d->dataType = type;
}

VRXChannelDataDirection VRXChannel::dataDirection() const
{
    return d->direction;
}

void VRXChannel::setDataDirection(VRXChannelDataDirection direction)
{
    d->direction = direction;
}

int32_t VRXChannel::GetHardwareChannelNumber() const
{
    return d->hardwareChannel;
}

void VRXChannel::setHardwareChannelNumber(int32_t number)
{
    d->hardwareChannel = number;
}

bool VRXChannel::isMemoryChannel() const
{
    return d->memoryChannel;
}

void VRXChannel::setMemoryChannel(bool on)
{
    d->memoryChannel = on;
}

float VRXChannel::GetUpperLimit() const
{
    return d->upperLimit;
}

void VRXChannel::SetUpperLimit(float limit)
{
    d->upperLimit = limit;
}

float VRXChannel::GetLowerLimit() const
{
    return d->lowerLimit;
}

void VRXChannel::SetLowerLimit(float limit)
{
    d->lowerLimit = limit;
}

bool VRXChannel::GetLog() const
{
    return d->log;
}

bool VRXChannel::GetAbs() const
{
    return d->abs;
}

void VRXChannel::SetInTranslator(VRXChannelTranslator* translator)
{
    d->inTranslator = translator;
}

void VRXChannel::SetOutTranslator(VRXChannelTranslator* translator)
{
    d->outTranslator = translator;
}

VRXChannelTranslator* VRXChannel::GetInTranslator() const
{
    return d->inTranslator;
}

VRXChannelTranslator* VRXChannel::GetOutTranslator() const
{
    return d->outTranslator;
}

XMLNode VRXChannel::GetXMLRepresentation() const
{
    return d->xml.deepCopy();
}

void VRXChannel::SetXMLRepresentation(const XMLNode& node)
{
    d->xml = node.deepCopy();
}

void VRXChannel::SetRawUnits(const VRXChannelData& value)
{
    d->value = value;
}

float VRXChannel::GetUserUnits(float value, float b, float c, bool log)
{
    float scaled = b * value + c;
    // With B = 2, C = 1 and log on, a raw 1 gives 10^3 = 1000; GetDeviceUnits takes it back
    // through log10(1000) = 3 and (3 - 1) / 2 = 1.
    return log ? std::pow(10.0f, scaled) : scaled;
}

// Makes no checks: b must not be 0 and, with log, value must be above 0. The member overload tests
// both before calling.
float VRXChannel::GetDeviceUnits(float value, float b, float c, bool log)
{
    float user = log ? std::log10(value) : value;
    return (user - c) / b;
}

void VRXChannel::NewValueAvailableHandler(VRXChannel* channel)
{
    if (channel)
        channel->SetNewValueAvailable();
}

bool VRXChannel::CreateChannelFromXml(VRXHardware* hardware, const XMLNode& node)
{
    if (!hardware)
        return false;
    // The old channels go before anything is read, so a failed or partial read does not bring them
    // back.
    ClearVRXChannelCollection(hardware);

    const int elements = node.nChildNode("channels");
    for (int e = 0; e < elements; ++e) {
        XMLNode channels = node.getChildNode("channels", e);
        const char* countText = channels.getAttribute("count");
        if (!countText) {
            const int n = channels.nChildNode("channel");
            // A channel that cannot be made comes back null and is ignored by the add, so one
            // malformed element does not stop the rest.
            for (int i = 0; i < n; ++i)
                AddToVRXChannelCollection(
                    CreateIndividualChannelFromXml(hardware, channels.getChildNode("channel", i)));
            continue;
        }

        const char* name = channels.getAttribute("name");
        const char* wire = channels.getAttribute("wire");
        const char* reason = nullptr;
        unsigned long count = 0;
        unsigned long start = 0;
        const char* lastUnderscore = wire ? std::strrchr(wire, '_') : nullptr;
        // The order of the tests matters: name and wire are known to be set before strlen, and the
        // underscore to exist before lastUnderscore + 1 is read. A base of at most 94 characters
        // plus up to four digits stays within the 99 that CopyCut keeps, so the numbers are not
        // cut off.
        if (channels.nChildNode("channel") > 0)
            reason = "both \"count\" and \"channel\" children";
        else if (!Platform::ParseDigits(countText, MAX_NUMBERED, &count))
            reason = "bad \"count\"";
        else if (!name || !wire)
            reason = "missing \"name\" or \"wire\"";
        else if (std::strlen(name) >= MAX_NUMBERED_BASE || std::strlen(wire) >= MAX_NUMBERED_BASE)
            reason = "\"name\" or \"wire\" too long";
        else if (!lastUnderscore || !Platform::ParseDigits(lastUnderscore + 1, MAX_NUMBERED, &start))
            reason = "\"wire\" does not end in _ and a number";
        else if (start + count > MAX_NUMBERED)
            reason = "channel numbers beyond 9999";
        if (reason) {
            std::cerr << "Channels of " << hardware->deviceName() << " not read further: " << reason
                      << std::endl;
            return false;
        }

        // Each channel gets an element of its own; the element read here
        // stays as it is, so reading it again gives the same channels.
        const std::string wireBase(wire, static_cast<size_t>(lastUnderscore - wire) + 1);
        // Names count from 1 and wires from the number in the attribute: name Temp, wire AI_5 and
        // count 3 give Temp1 on AI_5, Temp2 on AI_6 and Temp3 on AI_7.
        for (unsigned long k = 1; k <= count; ++k) {
            const std::string channelName = std::string(name) + std::to_string(k);
            const std::string channelWire = wireBase + std::to_string(start + k - 1);
            XMLNode channel = XMLNode::createXMLTopNode("channel");
            channel.addAttribute("name", channelName.c_str());
            channel.addAttribute("wire", channelWire.c_str());
            AddToVRXChannelCollection(CreateIndividualChannelFromXml(hardware, channel));
        }
    }
    return true;
}

VRXChannel* VRXChannel::CreateIndividualChannelFromXml(VRXHardware* hardware, const XMLNode& node)
{
    if (!hardware)
        return nullptr;
    const char* name = node.getAttribute("name");
    const char* wire = node.getAttribute("wire");
    if (!name || !wire || !VRXChannelFactory::HasChannels(hardware->deviceType()))
        return nullptr;

    // The present flag decides whether a setter is called, since a missing limit must keep the
    // channel's own default and not become 0. The code below addresses the rows by index, so their
    // order is fixed.
    struct {
        const char* attribute;
        float value;
        bool present;
    } numbers[] = {{"scaleB", 1.0f, false},
                   {"scaleC", 0.0f, false},
                   {"limit", 0.0f, false},
                   {"limitLow", 0.0f, false}};
    // All numbers are parsed before the factory is asked, so a bad one leaves no half-made channel
    // to free.
    for (auto& number : numbers) {
        const char* text = node.getAttribute(number.attribute);
        if (!text)
            continue;
        if (!Platform::ParseFloat(text, &number.value)) {
            std::cerr << "Channel " << name << " of " << hardware->deviceName() << " not made: \""
                      << number.attribute << "\" is not a number" << std::endl;
            return nullptr;
        }
        number.present = true;
    }
    // A factor of 0 would make every value sent to the device infinite.
    if (numbers[0].present && numbers[0].value == 0.0f) {
        std::cerr << "Channel " << name << " of " << hardware->deviceName()
                  << " not made: \"scaleB\" cannot be 0" << std::endl;
        return nullptr;
    }

    VRXChannel* channel = VRXChannelFactory::Create(hardware->deviceType(), name, wire);
    if (!channel)
        return nullptr;
    if (numbers[0].present)
        channel->SetScaleB(numbers[0].value);
    if (numbers[1].present)
        channel->SetScaleC(numbers[1].value);
    if (numbers[2].present)
        channel->SetUpperLimit(numbers[2].value);
    if (numbers[3].present)
        channel->SetLowerLimit(numbers[3].value);
    if (const char* log = node.getAttribute("log"))
        channel->SetLog(VRXXML::GetBooleanXMLAttribute(log));
    // Everything is set before the binding below, because SetVRXHardware runs the resolver and
    // puts a board channel on the board's update lists, where the board's thread can reach it.
    channel->SetXMLRepresentation(node);
    // The collection does not own the channel yet, so it must be freed here when the wire parser
    // throws.
    try {
        channel->SetVRXHardware(hardware);
    } catch (...) {
        delete channel;
        throw;
    }
    return channel;
}

std::vector<VRXChannel*>* VRXChannel::GetVRXChannelCollection()
{
    return &ChannelCollection::channels();
}

std::vector<VRXChannel::Facts> VRXChannel::SnapshotVRXChannelCollection()
{
    std::lock_guard<std::mutex> guard(ChannelCollection::lock());
    std::vector<Facts> facts;
    facts.reserve(ChannelCollection::channels().size());
    for (const VRXChannel* channel : ChannelCollection::channels()) {
        Facts fact;
        fact.name = channel->d->name;
        fact.type = channel->d->dataType;
        fact.memory = channel->d->memoryChannel;
        fact.hardwareChannel = channel->d->hardwareChannel;
        fact.hardware = channel->d->hardware;
        facts.push_back(std::move(fact));
    }
    return facts;
}

// The lock covers only the search; the returned pointer is good until the channel is cleared from
// the collection.
VRXChannel* VRXChannel::FindInVRXChannelCollection(const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> guard(ChannelCollection::lock());
    for (VRXChannel* channel : ChannelCollection::channels())
        if (std::strcmp(channel->d->name, name) == 0)
            return channel;
    return nullptr;
}

// The same channel must not be added twice, since clearing deletes each entry.
void VRXChannel::AddToVRXChannelCollection(VRXChannel* channel)
{
    if (!channel)
        return;
    std::lock_guard<std::mutex> guard(ChannelCollection::lock());
    ChannelCollection::channels().push_back(channel);
}

void VRXChannel::ClearVRXChannelCollection(VRXHardware* hardware)
{
    // The channels keep their hardware pointer while being deleted, so that board channels can
    // unregister; the hardware must therefore still be alive.
    for (VRXChannel* channel : ChannelCollection::take(hardware))
        delete channel;
}

void VRXChannel::ClearVRXChannelCollection()
{
    std::vector<VRXChannel*> all;
    {
        // The swap empties the collection under the lock and leaves the deletes for after its
        // release, since a board channel's destructor calls into its board, which guards its own
        // lists.
        std::lock_guard<std::mutex> guard(ChannelCollection::lock());
        all.swap(ChannelCollection::channels());
    }
    for (VRXChannel* channel : all)
        delete channel;
}

} // namespace HwLink
