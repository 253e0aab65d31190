// The units of the charge-integrating boards' pages: A, mA, uA, nA (the
// current units, which show the charge of one integration as a current
// through an extra scale of 1 / period), then C, uC, nC, pC. They are owned
// by a child of the page, so that they outlive the views that show them
// while the page's widgets go.
#pragma once

#include "plots/VRXScope.h"
#include "units/Units.h"

#include <QObject>

#include <cmath>
#include <vector>

namespace Tracebench {

class ChargeUnits : public QObject {
public:
    using Unit = PlotKit::Units::MeasurementUnit;
    static constexpr size_t kCurrentUnits = 4;

    // The eight units, in the order of the pages' unit combos.
    static std::vector<Unit*> Create(QObject* page)
    {
        auto* owner = new ChargeUnits(page);
        owner->_units = {new PlotKit::Units::A(1.0),  new PlotKit::Units::mA(1.0), new PlotKit::Units::uA(1.0),
                         new PlotKit::Units::nA(1.0), new PlotKit::Units::C(1.0),  new PlotKit::Units::uC(1.0),
                         new PlotKit::Units::nC(1.0), new PlotKit::Units::pC(1.0)};
        return owner->_units;
    }
    ~ChargeUnits() override
    {
        for (Unit* unit : _units)
            delete unit;
    }

    // Halves go upward.
    static int RoundHalfUp(double value) { return int(std::floor(value + 0.5)); }

    // A nonzero integration period.
    static void ScaleCurrents(const std::vector<Unit*>& units, double period)
    {
        for (size_t i = 0; i < kCurrentUnits && i < units.size(); ++i)
            units[i]->setExtraScale(1.0 / period);
    }

    // The scope's Y range: the full-scale range as the unit of the index
    // shows one integration's charge.
    static void SetScopeRange(PlotKit::VRXScope* scope, const std::vector<Unit*>& units, int index, float range,
                              float period)
    {
        if (units.empty())
            return;
        const Unit* unit = units[size_t(index >= 0 && index < int(units.size()) ? index : 0)];
        const double top = unit->scale(double(range)) * double(period);
        scope->SetRange(-top, top);
    }

private:
    using QObject::QObject;
    std::vector<Unit*> _units;
};

} // namespace Tracebench
