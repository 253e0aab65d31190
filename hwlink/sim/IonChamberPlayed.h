// What a played Q77 and a played Q99 share (their device classes share the
// ion-chamber part): the commands both have, sent to the simulator under
// their common codes, and the records the simulator answers and reports
// applied to the device. Model is the device class, Interface its model
// interface, Records its record set.
#pragma once

#include <cstdint>
#include <string>

#include "core/VRXRecords.h"
#include "sim/NXModelPlayed.h"

namespace HwLink {

// The overrides turn a model call into a command code with data and hand it to the base's Command;
// they do not change the model themselves. The device's values follow from what comes back:
// ApplyReply sorts replies by command code, ApplyRecord sorts unsolicited records by data type,
// and both pass a value to the model's setter once Holds has accepted the bytes.
template <class Model, class Interface, class Records>
class IonChamberPlayed : public NXModelPlayed<Interface> {
public:
    using Configuration = typename Records::Configuration;
    using Output = typename Records::Output;
    using Calibrations = typename Records::Calibrations;
    using Compensation = typename Records::Compensation;
    using Dosimetry = typename Records::Dosimetry;
    using HardwareConfiguration = typename Records::HardwareConfiguration;
    // Has a case in ApplyReply but no sending method in this class.
    static constexpr uint8_t HARDWARE_CONFIGURATION = 20;

    // The device is kept here under its concrete type as well, because the setters called below
    // belong to Model.
    explicit IonChamberPlayed(Model* device) : NXModelPlayed<Interface>(device), _model(device) {}

    bool SetConfiguration(const Configuration& configuration, VRX_Return* result) override
    {
        // The this-> is required, since Command lives in a base that depends on a template
        // parameter and is not found by plain lookup. The temporary label lasts until the call
        // returns.
        return this->Command(Model::SET_CONFIGURATION, Label("SetConfiguration").c_str(), configuration, result);
    }
    bool SaveConfiguration(VRX_Return* result) override
    {
        // A command without data passes a null pointer and length 0 in place of a record.
        return this->Command(Model::SAVE_CONFIGURATION, Label("SaveConfiguration").c_str(), nullptr, 0, result);
    }
    bool SetOutput(const Output& output, VRX_Return* result) override
    {
        return this->Command(Model::SET_OUTPUT, Label("SetOutput").c_str(), output, result);
    }
    bool ClearCalibration(VRX_Return* result) override
    {
        return this->Command(Model::CLEAR_CALIBRATION, Label("ClearCalibration").c_str(), nullptr, 0, result);
    }
    bool SetCalibration(const Calibrations& calibrations, VRX_Return* result) override
    {
        return this->Command(Model::SET_CALIBRATION, Label("SetCalibration").c_str(), calibrations, result);
    }
    bool SendInterlockCommand(const InterlockCommand& command, VRX_Return* result) override
    {
        return this->Command(Model::SEND_INTERLOCK_COMMAND, Label("SendInterlockCommand").c_str(), command, result);
    }
    bool SetDosimetry(const Dosimetry& settings, VRX_Return* result) override
    {
        return this->Command(Model::SET_DOSIMETRY, Label("SetDosimetry").c_str(), settings, result);
    }
    bool SetBeamEnable(bool enable, VRX_Return* result) override
    {
        // The flag travels as one byte that is exactly 0 or 1, independent of how the platform
        // stores a bool.
        const uint8_t byte = enable ? 1 : 0;
        return this->Command(Model::SET_BEAM_ENABLE, Label("SetBeamEnable").c_str(), byte, result);
    }
    bool SetCompensation(const Compensation& compensation, VRX_Return* result) override
    {
        return this->Command(Model::SET_COMPENSATION, Label("SetCompensation").c_str(), compensation, result);
    }

protected:
    // "<model>_<operation>", the labels of the model's own commands (the
    // message keeps a copy).
    static std::string Label(const char* operation) { return std::string(Records::kModel) + "_" + operation; }

    // Saving, interlock, dosimetry and beam-enable replies have no case and leave the model as it
    // is. The case labels must differ, so a handled Model code equal to 20 would not compile.
    void ApplyReply(uint8_t command, const uint8_t* data, uint32_t length) override
    {
        switch (command) {
        case Model::SET_CONFIGURATION: {
            Configuration configuration;
            // The local may be uninitialised until Holds returns true, so it is passed on only
            // then. Otherwise the model keeps its earlier value. The other cases follow the same
            // pattern.
            if (this->Holds(data, length, &configuration))
                _model->setVariableConfiguration(configuration);
            break;
        }
        case Model::SET_OUTPUT: {
            Output output;
            if (this->Holds(data, length, &output))
                _model->setOutput(output);
            break;
        }
        // Clearing and setting share one path: the calibrations come from the reply's data, so a
        // clear takes over what the simulator reports and assumes no values of its own.
        case Model::CLEAR_CALIBRATION:
        case Model::SET_CALIBRATION:
            ApplyCalibrations(data, length);
            break;
        case Model::SET_COMPENSATION: {
            Compensation compensation;
            if (this->Holds(data, length, &compensation))
                _model->setCompensation(compensation);
            break;
        }
        case HARDWARE_CONFIGURATION: {
            HardwareConfiguration hardware;
            if (this->Holds(data, length, &hardware))
                _model->setHardwareConfiguration(hardware);
            break;
        }
        default:
            break;
        }
    }

    void ApplyRecord(unsigned dataType, const uint8_t* data, uint32_t length) override
    {
        // Type 0 is a measurement sample, and a type that matches neither branch is ignored.
        if (dataType == 0) {
            typename Records::Data sample;
            if (this->Holds(data, length, &sample))
                _model->setData(sample);
        } else if (dataType == unsigned(Records::kCalibrationsType)) {
            ApplyCalibrations(data, length);
        }
    }

    // Feeds the present configuration back through its own setter, so the setter runs while the
    // values stay the same.
    void HoldSettings() override { _model->setVariableConfiguration(_model->variableConfiguration()); }

    // Serves both calibration replies and the unsolicited calibration record, so a change here
    // affects all three.
    void ApplyCalibrations(const uint8_t* data, uint32_t length)
    {
        Calibrations calibrations;
        if (this->Holds(data, length, &calibrations))
            _model->setCalibrations(calibrations);
    }

    Model* const _model;
};

} // namespace HwLink
