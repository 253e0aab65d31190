// A channel of a board: it learns of new values from the board's fast
// updates.
#pragma once

#include "system/VRXChannel.h"

namespace HwLink {

// What a board offers its channels: lists of functions it calls with a
// channel whenever a fast update brings a new value for it. A board derives
// from this beside VRXHardware. The lists are changed while the board's
// thread may walk them, so the board guards them itself.
class IFastUpdateValueNotifier {
public:
    typedef void (*FastUpdateValueAvailableFunction)(VRXChannel* channel);

    virtual ~IFastUpdateValueNotifier();
    // Appends (function, channel) to the input list when input is true,
    // else to the output list.
    virtual void AddFastUpdateValueAvailableCallback(FastUpdateValueAvailableFunction function,
                                                     VRXChannel* channel, bool input) = 0;
    // Removes every entry of the channel from both lists.
    virtual void RemoveFastUpdateValueAvailableCallbacks(VRXChannel* channel) = 0;
};

class VRXBoardChannel : public VRXChannel {
public:
    VRXBoardChannel(const char* name, const char* wire);
    // Leaves the board's lists, so that the next fast update does not reach
    // a freed channel.
    ~VRXBoardChannel() override;

    // The base operation, then registers the channel for the board's fast
    // updates (as an input when its direction is in). A channel moved to
    // another board leaves the lists of the first.
    void SetVRXHardware(VRXHardware* hardware) override;
    // The flag, or the board reporting an error.
    bool GetNewValueAvailable() override;

private:
    void Unregister();

    IFastUpdateValueNotifier* _notifier = nullptr;
};

} // namespace HwLink
