// Makes the channel object of a device model. The model classes register
// their channel class here, so that channels can be read from the XML before
// and without any particular model.
#pragma once

#include "core/VRXTypes.h"

namespace HwLink {

class VRXChannel;

class VRXChannelFactory {
public:
    typedef VRXChannel* (*Creator)(const char* name, const char* wire);

    // Whether devices of the type have channels at all.
    static bool HasChannels(VRXDeviceTypes type);
    // Sets the creator of a type that has channels (null removes it); false
    // for any other type. previous, when given, receives the creator it
    // replaces.
    static bool Register(VRXDeviceTypes type, Creator creator, Creator* previous = nullptr);
    static Creator GetCreator(VRXDeviceTypes type);
    // Null when the type has no channels or no creator yet.
    static VRXChannel* Create(VRXDeviceTypes type, const char* name, const char* wire);
};

} // namespace HwLink
