#pragma once

#include "units/MeasurementUnit.h"

namespace PlotKit {
namespace Units {

// The concrete units only fix the constructor arguments and the description.
#define PLOTKIT_DECLARE_UNIT(Cls)                                  \
    class Cls : public MeasurementUnit                             \
    {                                                              \
    public:                                                        \
        explicit Cls(double extraScale);                           \
        QString description() const override;                     \
    };

PLOTKIT_DECLARE_UNIT(A)
PLOTKIT_DECLARE_UNIT(mA)
PLOTKIT_DECLARE_UNIT(uA)
PLOTKIT_DECLARE_UNIT(nA)
PLOTKIT_DECLARE_UNIT(pA)
PLOTKIT_DECLARE_UNIT(C)
PLOTKIT_DECLARE_UNIT(mC)
PLOTKIT_DECLARE_UNIT(uC)
PLOTKIT_DECLARE_UNIT(nC)
PLOTKIT_DECLARE_UNIT(pC)
PLOTKIT_DECLARE_UNIT(fC)
PLOTKIT_DECLARE_UNIT(V)
PLOTKIT_DECLARE_UNIT(mV)
PLOTKIT_DECLARE_UNIT(uV)
PLOTKIT_DECLARE_UNIT(kV)
PLOTKIT_DECLARE_UNIT(Hz)
PLOTKIT_DECLARE_UNIT(KHz)
PLOTKIT_DECLARE_UNIT(S)
PLOTKIT_DECLARE_UNIT(ms)
PLOTKIT_DECLARE_UNIT(us)
PLOTKIT_DECLARE_UNIT(ns)
PLOTKIT_DECLARE_UNIT(minutes)
PLOTKIT_DECLARE_UNIT(m)
PLOTKIT_DECLARE_UNIT(mm)
PLOTKIT_DECLARE_UNIT(cm)
PLOTKIT_DECLARE_UNIT(eV)
PLOTKIT_DECLARE_UNIT(KeV)
PLOTKIT_DECLARE_UNIT(MeV)
PLOTKIT_DECLARE_UNIT(Gy)
PLOTKIT_DECLARE_UNIT(cGy)
PLOTKIT_DECLARE_UNIT(MU)
PLOTKIT_DECLARE_UNIT(Gp_per_s)
PLOTKIT_DECLARE_UNIT(MU_per_s)
PLOTKIT_DECLARE_UNIT(G)
PLOTKIT_DECLARE_UNIT(kG)
PLOTKIT_DECLARE_UNIT(Celcius)
PLOTKIT_DECLARE_UNIT(Strips)

#undef PLOTKIT_DECLARE_UNIT

// Counts carry no extra scale and no description of their own.
class Pulses : public MeasurementUnit
{
public:
    Pulses();
};

class Gp : public MeasurementUnit
{
public:
    explicit Gp(double extraScale);
};

// Values arrive in degrees Celsius; a factor alone cannot reach Fahrenheit,
// so this unit converts with its offset: F = 1.8 × (extra scale × x) + 32.
class Fahrenheit : public MeasurementUnit
{
public:
    explicit Fahrenheit(double extraScale);
    QString description() const override;
    double scale(double x) const override;
    double unscale(double x) const override;
};

} // namespace Units
} // namespace PlotKit
