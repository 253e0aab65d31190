/*
 * Converts raw environment readings, derives a gain correction from temperature and pressure, and
 * builds chamber objects from XML. The conversions are static and keep no state, while a chamber
 * holds a strip count and three dose constants set by its constructor. The model chosen from the
 * board version changes only the humidity formula.
 */
#include "core/IonChamber.h"

#include "platform/XMLNode.h"

#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace HwLink {

namespace {

// Stream extraction: leading blanks skipped, reading stops at the first
// character that cannot continue the number; no number at all fails.
template <typename T>
bool ReadNumber(const char* text, T* value)
{
    if (!text)
        return false;
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point, whatever global locale the host program
    // has set.
    in.imbue(std::locale::classic());
    in >> *value;
    return !in.fail();
}

} // namespace

IonChamber::IonChamber(int32_t numStrips, double k1, double k2, double k3)
    : _numStrips(numStrips), _k1(k1), _k2(k2), _k3(k3)
{
}

double IonChamber::calibrateDoseGp(double x, double y) const
{
    // With y below K2 and a K3 that is not whole, pow yields NaN.
    return _k1 * x * std::pow(y - _k2, _k3);
}

IonChamber::Model IonChamber::modelFromBoardVersion(uint8_t boardVersion)
{
    return boardVersion == 2 ? MODEL_1 : MODEL_0;
}

double IonChamber::convertTemperature(double raw, double, Model)
{
    return raw * 100.0;
}

double IonChamber::convertPressure(double raw, double reference, Model)
{
    // A raw value at 90% of the reference gives (0.9 - 0.1) * 18.75 = 15.
    return (raw / reference - 0.1) * 18.75;
}

double IonChamber::convertHumidity(double raw, double reference, Model model)
{
    if (model == MODEL_1)
        return (raw / reference) * 157.0 - 23.8;
    return raw * 100.0;
}

double IonChamber::gainToSTP(double temperatureC, double pressurePsi)
{
    // Exactly 1 at 22 degrees and PRESSURE_STP; higher temperature or lower pressure raises it.
    return 1.0 / ((295.15 / (temperatureC + 273.15)) * (pressurePsi / PRESSURE_STP));
}

IonChamber* IonChamber::CreateFromXML(const XMLNode& node)
{
    if (node.isEmpty() || !node.getName() || std::strcmp(node.getName(), "ionchamber") != 0)
        return nullptr;

    int32_t numStrips = 0;
    // The name must be present, but its text is not kept.
    if (!node.getAttribute("name") || !ReadNumber(node.getAttribute("numStrips"), &numStrips))
        return nullptr;

    const XMLNode dose = node.getChildNode("dose");
    if (dose.isEmpty())
        return nullptr;
    double k1 = 0, k2 = 0, k3 = 0;
    if (!ReadNumber(dose.getAttribute("K1"), &k1) || !ReadNumber(dose.getAttribute("K2"), &k2) ||
        !ReadNumber(dose.getAttribute("K3"), &k3))
        return nullptr;

    return new IonChamber(numStrips, k1, k2, k3);
}

} // namespace HwLink
