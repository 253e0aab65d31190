// The board models the system knows by type code and by system-file "type",
// and the registries through which each model class and its simulator plug
// in. The table below is fixed; a model joins it by registering its
// creator, a simulator by registering its creator and deleter, so that no
// model is named by the board base.
#pragma once

#include "core/VRXRecords.h"
#include "core/VRXTypes.h"

#include <cstdint>

class XMLNode;

namespace HwLink {

class VRXBoard;
class VRXBoard_Sim;
class VRXHardware;

class VRXBoardModels {
public:
    // One row of the model table: the type code, the system file's "type"
    // text (compared exactly, in table order) and whether the model has a
    // simulator when its loop's parent plays its device itself.
    struct Row {
        VRXDeviceTypes type;
        const char* xmlType;
        bool simulated;
    };

    // Builds the model's object at that address under that parent (a loop).
    typedef VRXBoard* (*Creator)(const char* name, uint8_t address, VRXHardware* parent);
    // Applies the model's own attributes of its "board" element (ramp rates,
    // averaging period); only those present are applied.
    typedef void (*AttributeReader)(VRXBoard* board, const XMLNode& element);
    struct Model {
        Creator create = nullptr;
        AttributeReader readAttributes = nullptr;
    };

    // Makes and frees the simulator of a model; the board owns what create
    // gives and hands it to destroy when it dies.
    typedef VRXBoard_Sim* (*SimulatorCreator)(VRXBoard* board);
    typedef void (*SimulatorDeleter)(VRXBoard_Sim* simulator);
    struct Simulator {
        SimulatorCreator create = nullptr;
        SimulatorDeleter destroy = nullptr;
    };

    // Builds the object of an id whose type is no board code (an NX device
    // on a loop); filled by the NX device class.
    typedef VRXHardware* (*DeviceIDFallback)(const DeviceID& id, VRXHardware* parent);

    // The fifteen rows in the order "type" is compared.
    static const Row* Table(int* count);
    // The row of a type code, or of an exact "type" text; null for none.
    static const Row* RowOf(VRXDeviceTypes type);
    static const Row* RowOf(const char* xmlType);

    // Sets the model of a table type (a model without create removes it);
    // false for a type outside the table. previous, when given, receives
    // the model it replaces.
    static bool RegisterModel(VRXDeviceTypes type, const Model& model, Model* previous = nullptr);
    static Model GetModel(VRXDeviceTypes type);

    // Sets the simulator of a table type whose row says it has one; false
    // for every other type, and for a simulator without a deleter.
    static bool RegisterSimulator(VRXDeviceTypes type, const Simulator& simulator,
                                  Simulator* previous = nullptr);
    // No creator until registered: boards are then built without one.
    static Simulator GetSimulator(VRXDeviceTypes type);

    // Returns the fallback it replaces.
    static DeviceIDFallback RegisterDeviceIDFallback(DeviceIDFallback fallback);
    static DeviceIDFallback GetDeviceIDFallback();
};

} // namespace HwLink
