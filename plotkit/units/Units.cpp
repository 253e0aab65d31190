/*
 * Defines the concrete units, each mostly a set of constructor arguments for MeasurementUnit plus
 * a description. A macro writes the regular ones, while Pulses, Gp and Fahrenheit are spelled out
 * because they differ from that pattern. Conversion and formatting stay in the base class, except
 * that Fahrenheit overrides scale() and unscale() to add an offset, which the inherited format()
 * picks up through the virtual call.
 */
#include "units/Units.h"

namespace PlotKit {
namespace Units {

namespace {
// Given as code points, so the names do not depend on the encoding of the source file. They must
// stay the same characters that typeFromString() decodes from its table; otherwise the name of a
// unit could not be turned back into its type code.
const QChar kMicro(0x00B5);
const QChar kDegree(0x00B0);
} // namespace

// SCALE is how many of the unit make up one base unit: 1e3 for mA, since 1 A is 1000 mA, but 1e-3
// for kV. NAME is also the suffix that formatSuffix() appends. FMT and PREC go to
// QString::number(): 'e' with 3 prints 1.5 as 1.500e+00, 'f' with 4 prints it as 1.5000.
#define PLOTKIT_DEFINE_UNIT(Cls, NAME, SCALE, TYPE, FMT, PREC, DESC)                   \
    Cls::Cls(double extraScale)                                                       \
        : MeasurementUnit(SCALE, NAME, TYPE, extraScale, FMT, PREC) {}                \
    QString Cls::description() const { return DESC; }

// Within a quantity, all scales refer to the same base unit, the one with scale 1.0, such as A, s
// or eV. So 2.5e-6 A in uA is 2.5e-6 × 1e6 = 2.5, printed as 2.5000, and 90 s in minutes is 90 /
// 60 = 1.5, printed as 1.500e+00. The type codes must stay the ones used in typeFromString() and
// fromType().
PLOTKIT_DEFINE_UNIT(A, QStringLiteral("A"), 1.0, 16, 'e', 3, QStringLiteral("Current (A)"))
PLOTKIT_DEFINE_UNIT(mA, QStringLiteral("mA"), 1e3, 17, 'e', 3, QStringLiteral("Current (mA)"))
PLOTKIT_DEFINE_UNIT(uA, QString(kMicro) + QLatin1Char('A'), 1e6, 18, 'f', 4,
                    QStringLiteral("Current (%1A)").arg(kMicro))
PLOTKIT_DEFINE_UNIT(nA, QStringLiteral("nA"), 1e9, 19, 'f', 4, QStringLiteral("Current (nA)"))
PLOTKIT_DEFINE_UNIT(pA, QStringLiteral("pA"), 1e12, 20, 'f', 4, QStringLiteral("Current (pA)"))
PLOTKIT_DEFINE_UNIT(C, QStringLiteral("C"), 1.0, 32, 'e', 3, QStringLiteral("Charge (C)"))
PLOTKIT_DEFINE_UNIT(mC, QStringLiteral("mC"), 1e3, 33, 'e', 3, QStringLiteral("Charge (mC)"))
PLOTKIT_DEFINE_UNIT(uC, QString(kMicro) + QLatin1Char('C'), 1e6, 34, 'f', 4,
                    QStringLiteral("Charge (%1C)").arg(kMicro))
PLOTKIT_DEFINE_UNIT(nC, QStringLiteral("nC"), 1e9, 35, 'f', 4, QStringLiteral("Charge (nC)"))
PLOTKIT_DEFINE_UNIT(pC, QStringLiteral("pC"), 1e12, 36, 'f', 4, QStringLiteral("Charge (pC)"))
PLOTKIT_DEFINE_UNIT(fC, QStringLiteral("fC"), 1e15, 37, 'f', 4, QStringLiteral("Charge (fC)"))
PLOTKIT_DEFINE_UNIT(V, QStringLiteral("V"), 1.0, 48, 'f', 3, QStringLiteral("Voltage (V)"))
PLOTKIT_DEFINE_UNIT(mV, QStringLiteral("mV"), 1e3, 49, 'e', 3, QStringLiteral("Voltage (mV)"))
PLOTKIT_DEFINE_UNIT(uV, QString(kMicro) + QLatin1Char('V'), 1e6, 50, 'f', 4,
                    QStringLiteral("Voltage (%1V)").arg(kMicro))
PLOTKIT_DEFINE_UNIT(kV, QStringLiteral("kV"), 1e-3, 53, 'e', 3, QStringLiteral("Voltage (kV)"))
PLOTKIT_DEFINE_UNIT(Hz, QStringLiteral("Hz"), 1.0, 80, 'e', 3, QStringLiteral("Rate (Hz)"))
PLOTKIT_DEFINE_UNIT(KHz, QStringLiteral("kHz"), 1e-3, 81, 'e', 3, QStringLiteral("Rate (kHz)"))
PLOTKIT_DEFINE_UNIT(S, QStringLiteral("s"), 1.0, 96, 'e', 3, QStringLiteral("Time (seconds)"))
PLOTKIT_DEFINE_UNIT(ms, QStringLiteral("ms"), 1e3, 97, 'e', 3, QStringLiteral("Time (ms)"))
PLOTKIT_DEFINE_UNIT(us, QString(kMicro) + QLatin1Char('s'), 1e6, 98, 'e', 3,
                    QStringLiteral("Time (%1s)").arg(kMicro))
PLOTKIT_DEFINE_UNIT(ns, QStringLiteral("ns"), 1e9, 99, 'e', 3, QStringLiteral("Time (ns)"))
PLOTKIT_DEFINE_UNIT(minutes, QStringLiteral("min"), 1.0 / 60.0, 100, 'e', 3, QStringLiteral("Time (min)"))
PLOTKIT_DEFINE_UNIT(m, QStringLiteral("m"), 1.0, 112, 'e', 3, QStringLiteral("Position (m)"))
PLOTKIT_DEFINE_UNIT(mm, QStringLiteral("mm"), 1e3, 113, 'f', 3, QStringLiteral("Position (mm)"))
PLOTKIT_DEFINE_UNIT(cm, QStringLiteral("cm"), 1e2, 114, 'e', 3, QStringLiteral("Position (cm)"))
PLOTKIT_DEFINE_UNIT(eV, QStringLiteral("eV"), 1.0, 128, 'e', 3, QStringLiteral("Energy (eV)"))
PLOTKIT_DEFINE_UNIT(KeV, QStringLiteral("KeV"), 1e-3, 133, 'e', 3, QStringLiteral("Energy (KeV)"))
PLOTKIT_DEFINE_UNIT(MeV, QStringLiteral("MeV"), 1e-6, 134, 'e', 3, QStringLiteral("Energy (MeV)"))
PLOTKIT_DEFINE_UNIT(Gy, QStringLiteral("Gy"), 1.0, 144, 'e', 3, QStringLiteral("Dose (Gy)"))
PLOTKIT_DEFINE_UNIT(cGy, QStringLiteral("cGy"), 1e2, 145, 'e', 3, QStringLiteral("Dose (cGy)"))
PLOTKIT_DEFINE_UNIT(MU, QStringLiteral("MU"), 1.0, 147, 'e', 3, QStringLiteral("Monitor Units"))
PLOTKIT_DEFINE_UNIT(Gp_per_s, QStringLiteral("Gp/s"), 1.0, 148, 'e', 3, QStringLiteral("Dose Rate (Gp/s)"))
PLOTKIT_DEFINE_UNIT(MU_per_s, QStringLiteral("MU/s"), 1.0, 149, 'e', 3, QStringLiteral("Dose Rate (MU/s)"))
PLOTKIT_DEFINE_UNIT(G, QStringLiteral("G"), 1.0, 160, 'e', 3, QStringLiteral("Field (G)"))
PLOTKIT_DEFINE_UNIT(kG, QStringLiteral("kG"), 1e-3, 161, 'e', 3, QStringLiteral("Field (kG)"))
PLOTKIT_DEFINE_UNIT(Celcius, QString(kDegree) + QLatin1Char('C'), 1.0, 176, 'f', 3,
                    QStringLiteral("Temperature (%1C)").arg(kDegree))
PLOTKIT_DEFINE_UNIT(Strips, QStringLiteral("strips"), 1.0, 192, 'e', 3, QStringLiteral("Position (strips)"))

#undef PLOTKIT_DEFINE_UNIT

Pulses::Pulses()
    : MeasurementUnit(1.0, QStringLiteral("Counts"), 64, 1.0, 'e', 3)
{
}

// Has no description of its own, so description() falls back to the name, "Gp".
Gp::Gp(double extraScale)
    : MeasurementUnit(1.0, QStringLiteral("Gp"), 146, extraScale, 'e', 3)
{
}

// The 1.8 is only the slope; the offset of 32 lives in the two overrides below, which therefore
// have to be kept in step with each other.
Fahrenheit::Fahrenheit(double extraScale)
    : MeasurementUnit(1.8, QString(kDegree) + QLatin1Char('F'), 177, extraScale, 'f', 3)
{
}

QString Fahrenheit::description() const
{
    return QStringLiteral("Temperature (%1F)").arg(kDegree);
}

// The extra scale acts on the Celsius value, before the offset is added. With extra scale 1, 25
// becomes 1.8 × 25 + 32 = 77.
double Fahrenheit::scale(double x) const
{
    return unitScale() * (extraScale() * x) + 32.0;
}

// The offset has to come off before the divisions: 77 − 32 = 45, and 45 / 1.8 = 25. Dividing first
// would give about 10.8.
double Fahrenheit::unscale(double x) const
{
    return (x - 32.0) / unitScale() / extraScale();
}

} // namespace Units
} // namespace PlotKit
