// What the channels of the board models share: the wire grammar of a
// "channel" element and the binding to a board of the model's own class.
//
// A wire name is a row of "_"-separated words: one names the kind of point
// ("analog", "digital" or "int"), one its direction ("in" or "out"), and the
// last one is the point's number, counted from 1. Whole words are compared,
// so "_int" is no input and "analog2" no analog point.
#pragma once

#include "system/VRXBoardChannel.h"

#include <cstdint>

namespace HwLink {

// The highest point number of each kind a model accepts; 0 for a kind the
// model has not.
struct VRXWireLimits {
    int analog;
    int digital;
    int integer;
};

// Sets the channel's data type, direction and hardware channel number
// (the point number - 1) from its wire name. A wire that breaks the grammar
// or the limits throws std::runtime_error with the text
// "Invalid wire assignment in <model> channel <name> : <wire>" (at most 200
// characters).
void ResolveBoardWire(VRXChannel* channel, const char* model, const VRXWireLimits& limits);

// For the models whose wires name their points otherwise, the same pieces:
// whether the words (joined by "_", as "encoder_in") stand in a row among
// the words before the number; the last word as a point number from 1 to
// limit (0 when it is none); and the refusal of the wire.
bool WireHasWords(const char* wire, const char* words);
int WirePoint(const char* wire, int limit);
[[noreturn]] void RefuseBoardWire(const VRXChannel* channel, const char* model);

// A digital value from a bit of a record byte, an analog one from the
// 32-bit float a record holds at that place.
void FillChannelBit(VRXChannelData* data, uint8_t byte, unsigned bit);
void FillChannelFloat(VRXChannelData* data, const uint8_t* at);

// A channel bound to a board of class Board. The board is kept as that
// class, null while the channel is unbound or bound to something else.
// Writing answers false unless the model's channel knows better.
template <class Board>
class VRXModelBoardChannel : public VRXBoardChannel {
public:
    VRXModelBoardChannel(const char* name, const char* wire) : VRXBoardChannel(name, wire) {}

    void SetVRXHardware(VRXHardware* hardware) override
    {
        _board = dynamic_cast<Board*>(hardware);
        VRXBoardChannel::SetVRXHardware(hardware);
    }
    bool SetValue(const VRXChannelData&) override { return false; }

protected:
    Board* board() const { return _board; }
    // The point number as the wire gives it (1 for the first).
    int point() const { return GetHardwareChannelNumber() + 1; }

private:
    Board* _board = nullptr;
};

} // namespace HwLink
