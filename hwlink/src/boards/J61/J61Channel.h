// A named point of a J61 board: analog points 1-2. An input reads the
// board's latest data record; an output reports its kind only, and nothing
// is written.
//
// The channel reads the record through the board's kept records (type 98,
// 26 bytes), so it needs no more of the J61 class than VRXBoardModel.
#pragma once

#include "boards/VRXBoardModel.h"
#include "boards/VRXModelBoardChannel.h"

namespace HwLink {

class J61Channel : public VRXModelBoardChannel<VRXBoardModel> {
public:
    // What the channel reads of the J61 data record.
    static constexpr VRX_DataTypes DATA_TYPE = VRX_DataTypes(98);
#pragma pack(push, 1)
    struct DataView {
        uint8_t head[18];      // time, sample number and count, status, range bits
        float analogInputs[2]; // channel 1 and 2 values
    };
#pragma pack(pop)

    J61Channel(const char* name, const char* wire);

    void ResolveDataTypeAndDirection() override;
    VRXChannelData GetRawUnits() override;
};

} // namespace HwLink
