/*
 * Registers the Q99 model, checks its configuration and calibration records, and forwards
 * calibration by channel and capacitor to the model implementation. Its readbacks are one record
 * with one changed flag, registered in the constructor and filled by setReadbacks.
 */
#include "nx/Q99/Q99.h"

#include "nx/Q99/Q99Channel.h"
#include "nx/Q99/Q99DeviceProgram.h"
#include "programs/Q99Program.h"

namespace HwLink {

const VRX_RPC::DispatchFunction Q99::kDispatch = &q99_service_program_1;
void (*const Q99::kInstallHandler)() = &Q99DeviceProgram::Install;

namespace {

[[maybe_unused]] const bool registered = RegisterNXModel<Q99>(&Q99Channel::Create);

} // namespace

Q99::Q99(const char* address, const char* name, VRXDeviceTypes type, VRXHardware* parent, VRXSystem* system)
    : Electrometer(address, name, type, parent, system)
{
    // Both capacitor tables start with every gain at 1.0, so neither depends on a calibration
    // having been stored first.
    for (Q99Calibration& table : _calibrations.capacitors) {
        for (float& gain : table.gain)
            gain = 1.0f;
    }
    AddUpdateRecord(VRX_Q99_READBACKS, &_readbacks, sizeof _readbacks, &_readbacksChanged);
}

Q99::~Q99() = default;

const char* Q99::CheckConfiguration(Q99VariableConfiguration* c)
{
    // The nanoseconds are tested only when the seconds are 0: 0 s with 19999 ns fails, 0 s with
    // 20000 ns passes, and so does 1 s with 0 ns.
    if (c->integrationTime.tv_sec == 0 && c->integrationTime.tv_nsec < MIN_INT_TIME_NS)
        return "Integration time out of range.";
    if (c->capacitor != Q99_CAPACITOR_SMALL && c->capacitor != Q99_CAPACITOR_LARGE)
        return "Invalid capacitor.";
    // Corrected before CheckAcquisition reads the record; the 1 stays in place even if a later
    // check returns a failure.
    if (c->conversionsPerSample == 0)
        c->conversionsPerSample = 1;
    if (const char* failure = IonChamberChecks::CheckAcquisition(c))
        return failure;
    const Q99HCCConfiguration& hcc = c->HCCConfiguration;
    if (hcc.mode != 0 && hcc.mode != 1)
        return "Invalid HCC mode.";
    if (hcc.range < 0 || hcc.range > 3)
        return "Invalid HCC range.";
    if (hcc.capacitor != Q99_CAPACITOR_SMALL && hcc.capacitor != Q99_CAPACITOR_LARGE)
        return "Invalid HCC capacitor.";
    if (hcc.filter > 15)
        return "Invalid HCC filter setting.";
    if (c->calibrationCurrentChannel > 65)
        return "Invalid calibration current channel.";
    return nullptr;
}

const char* Q99::CheckCalibrations(const Q99Calibrations& c)
{
    using namespace IonChamberChecks;
    for (const Q99Calibration& table : c.capacitors) {
        if (MaskedGainsOutOfRange(table.validMask, table.gain, Q99_CHANNELS))
            return kChannelGainText;
    }
    // The range gains and the two hccIVC gains share one text, so the message does not tell which
    // group failed.
    if (FlaggedGainsOutOfRange(c.hccRanges, Q99_HCC_RANGES) || FlaggedGainsOutOfRange(c.hccIVC, 2))
        return kHCCGainText;
    return HighVoltageAndAnalogFailure(c);
}

bool Q99::Calibrate(int channel, Q99Capacitor capacitor, VRX_Return* result)
{
    return ForwardToModel(result, [&](AbstractQ99* m) { return m->Calibrate(channel, capacitor, result); });
}

int16_t Q99::Calibrate(int channel, Q99Capacitor capacitor)
{
    // The lambda drops the bool, so the int16_t comes from what DirectForm makes of the
    // VRX_Return.
    return DirectForm([&](VRX_Return* r) { Calibrate(channel, capacitor, r); });
}

bool Q99::ReloadSavedConfiguration()
{
    return true;
}

bool Q99::ReSaveConfiguration()
{
    return true;
}

} // namespace HwLink
