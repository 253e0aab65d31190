// Environment conversions of ion-chamber readouts and a small chamber model
// with a dose calibration.
#pragma once

#include <cstdint>

class XMLNode;

namespace HwLink {

class IonChamber {
public:
    enum Model { MODEL_0 = 0, MODEL_1 = 1 };

    static constexpr double TEMPERATURE_STP = 22.0;   // degrees Celsius
    static constexpr double PRESSURE_STP = 14.6967;   // pounds per square inch

    IonChamber(int32_t numStrips, double k1, double k2, double k3);

    int32_t numStrips() const { return _numStrips; }
    double K1() const { return _k1; }
    double K2() const { return _k2; }
    double K3() const { return _k3; }

    // K1 * x * (y - K2)^K3
    double calibrateDoseGp(double x, double y) const;

    static Model modelFromBoardVersion(uint8_t boardVersion);
    static double convertTemperature(double raw, double reference, Model model);
    static double convertPressure(double raw, double reference, Model model);
    static double convertHumidity(double raw, double reference, Model model);
    // Factor that corrects a gain to 22 degrees Celsius and 14.6967 psi.
    static double gainToSTP(double temperatureC, double pressurePsi);

    // A new chamber owned by the caller, or null when the element is not a
    // complete "ionchamber" description.
    static IonChamber* CreateFromXML(const XMLNode& node);

private:
    int32_t _numStrips;
    double _k1;
    double _k2;
    double _k3;
};

} // namespace HwLink
