#pragma once

#include <QMetaType>
#include <QString>

namespace PlotKit {
namespace Units {

// Type codes: high nibble = quantity, low nibble = prefix within it. 0 = unknown.
typedef int MeasurementUnitType;

// Turns a raw value in its base unit into the number shown in tables and plots
// (scale × extra scale × value) and into text.
class MeasurementUnit
{
public:
    MeasurementUnit(double scale, const QString& name, double extraScale);
    MeasurementUnit(const MeasurementUnit& other);
    MeasurementUnit& operator=(const MeasurementUnit& other);

    virtual ~MeasurementUnit();
    virtual QString name() const;
    virtual QString description() const;
    virtual double scale(double x) const;
    virtual double unscale(double x) const;
    virtual QString format(double x) const;
    virtual QString formatUnscaled(double x) const;
    virtual QString formatSuffix(double x) const;
    virtual QString formatSuffixUnscaled(double x) const;

    MeasurementUnitType type() const;
    void setExtraScale(double extraScale);
    void setPrecision(int precision);

    static MeasurementUnitType typeFromString(const QString& text);
    // New unit of the class with that code (extra scale 1), owned by the caller;
    // null for a code that names no unit.
    static MeasurementUnit* fromType(MeasurementUnitType type);
    static MeasurementUnit* fromString(const QString& text);

protected:
    MeasurementUnit(double scale, const QString& name, MeasurementUnitType type,
                    double extraScale, char format, int precision);
    // The unit's own factor (not multiplied by the extra scale).
    double unitScale() const;
    double extraScale() const;

private:
    struct Private;
    Private* d;
};

} // namespace Units
} // namespace PlotKit

Q_DECLARE_METATYPE(const PlotKit::Units::MeasurementUnit*)
