// A named input or output point of a hardware object, read and written in
// user units through a linear scaling with an optional logarithm; and the
// process-wide collection that owns every channel made from the XML of the
// devices.
//
// The collection has a lock of its own: discovery creates and destroys
// devices on pool threads while pages read the channels of a configuration.
// Readers on other threads take a snapshot (SnapshotVRXChannelCollection);
// the vector itself (GetVRXChannelCollection) is for code that knows no
// other thread changes it. Channels in it are freed through it
// (ClearVRXChannelCollection), never deleted directly.
#pragma once

#include "system/VRXChannelData.h"
#include "core/VRXTypes.h"
#include "platform/XMLNode.h"

#include <memory>
#include <string>
#include <vector>

namespace HwLink {

class VRXChannelTranslator;
class VRXHardware;

class VRXChannel {
public:
    typedef HwLink::VRXChannelData VRXChannelData;

    static constexpr unsigned MAX_NAME_LEN = 100;

    // Name and wire are cut to MAX_NAME_LEN - 1 characters.
    VRXChannel(const char* name, const char* wire);

    VRXChannel(const VRXChannel&) = delete;
    VRXChannel& operator=(const VRXChannel&) = delete;

    // Virtual operations, in slot order.
    // Parses the wire name and sets type, direction and hardware channel
    // number; a wire the model does not understand throws an exception
    // carrying the model's text.
    virtual void ResolveDataTypeAndDirection() = 0;
    virtual void SetScaleA(float a);
    virtual void SetScaleB(float b);
    virtual void SetScaleC(float c);
    // When the hardware reports a device error, data becomes the text
    // "<ERROR>" and the answer is true.
    virtual bool CheckDeviceErrorState(VRXChannelData* data);
    virtual VRXChannelData GetUserUnits();
    // Analog values only (false and no change otherwise).
    virtual bool GetUserUnits(VRXChannelData* data);
    virtual VRXChannelData GetDeviceUnits();
    // Analog values only; false and no change when the value has no device
    // value (scale B of 0, or a log channel and a value that is not above 0).
    virtual bool GetDeviceUnits(VRXChannelData* data);
    virtual ~VRXChannel();
    virtual bool GetDeviceHealth();
    virtual VRXHardware* GetVRXHardware();
    // Stores the hardware and resolves type and direction.
    virtual void SetVRXHardware(VRXHardware* hardware);
    virtual void SetScaling(float a, float b, float c);
    virtual void SetLog(bool on);
    virtual void SetAbs(bool on);
    virtual VRXChannelData GetRawUnits();
    virtual void SetNewValueAvailable();
    virtual bool GetNewValueAvailable();
    virtual int32_t GetNewValueCount(bool reset);
    // Writes the value (device units) to the device.
    virtual bool SetValue(const VRXChannelData& value) = 0;
    // Converts a copy to device units and writes it; false without writing
    // when the conversion fails.
    virtual bool SetScaledValue(VRXChannelData value);
    virtual float GetScaleA();
    virtual float GetScaleB();
    virtual float GetScaleC();

    void ClearNewValueAvailable();

    const char* GetName() const;
    const char* GetWireName() const;
    VRXChannelDataType dataType() const;
    void setDataType(VRXChannelDataType type);
    VRXChannelDataDirection dataDirection() const;
    void setDataDirection(VRXChannelDataDirection direction);
    int32_t GetHardwareChannelNumber() const;
    void setHardwareChannelNumber(int32_t number);
    bool isMemoryChannel() const;
    void setMemoryChannel(bool on);
    float GetUpperLimit() const;
    void SetUpperLimit(float limit);
    float GetLowerLimit() const;
    void SetLowerLimit(float limit);
    bool GetLog() const;
    bool GetAbs() const;
    void SetInTranslator(VRXChannelTranslator* translator);
    void SetOutTranslator(VRXChannelTranslator* translator);
    VRXChannelTranslator* GetInTranslator() const;
    VRXChannelTranslator* GetOutTranslator() const;
    // A copy of the "channel" element the channel was made from.
    XMLNode GetXMLRepresentation() const;
    // Stores a deep copy.
    void SetXMLRepresentation(const XMLNode& node);

    // B * value + C, or 10 to the power of that with log.
    static float GetUserUnits(float value, float b, float c, bool log);
    // The inverse: (value - C) / B, of log10(value) with log.
    static float GetDeviceUnits(float value, float b, float c, bool log = false);

    // What the boards call on a fast update that brings a value for the
    // channel.
    static void NewValueAvailableHandler(VRXChannel* channel);

    // Replaces the hardware's channels by those of every "channels" child of
    // node, in order. An invalid numbered element stops the reading (the
    // reason goes to the error output) and the answer is false; channels
    // made before that stay. Exceptions of the model's wire parser pass to
    // the caller.
    static bool CreateChannelFromXml(VRXHardware* hardware, const XMLNode& node);
    // One channel from a "channel" element, bound to the hardware and not
    // yet in the collection (the caller adds it). Null without hardware,
    // "name" or "wire", for a device type without channels, or for a
    // malformed number or a scale B of 0 (reported on the error output).
    static VRXChannel* CreateIndividualChannelFromXml(VRXHardware* hardware, const XMLNode& node);

    // What a reader on any thread may keep of a channel after the walk.
    struct Facts {
        std::string name;
        VRXChannelDataType type = VRX_CHANNEL_TYPE_NONE;
        bool memory = false;
        int32_t hardwareChannel = -1;
        // For comparison only: the object may be gone once the walk ends.
        const VRXHardware* hardware = nullptr;
    };

    static std::vector<VRXChannel*>* GetVRXChannelCollection();
    // A copy of every channel's facts, taken under the collection's lock.
    static std::vector<Facts> SnapshotVRXChannelCollection();
    // The first channel of that name, looked up under the lock; null when
    // none has it.
    static VRXChannel* FindInVRXChannelCollection(const char* name);
    // Takes ownership; ignores null.
    static void AddToVRXChannelCollection(VRXChannel* channel);
    // Removes and frees the channels of that hardware; the others keep their
    // order.
    static void ClearVRXChannelCollection(VRXHardware* hardware);
    // Removes and frees every channel.
    static void ClearVRXChannelCollection();

protected:
    // The last raw value, for the model classes.
    void SetRawUnits(const VRXChannelData& value);

private:
    struct Private;
    std::unique_ptr<Private> d;

    friend struct ChannelCollection;
};

} // namespace HwLink
