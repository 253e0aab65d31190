/*
 * Converts raw values to displayed numbers and text, and finds the unit that belongs to a spelling
 * or type code. The formatting methods read the factor, name, number format and precision from the
 * object's Private. format() and formatSuffix() go through the virtual scale(), so a subclass that
 * overrides scale() changes the text as well. For lookups, typeFromString() yields a code and
 * fromType() builds the object for it; the codes in both must agree with those the constructors in
 * Units.cpp pass.
 */
#include "units/MeasurementUnit.h"
#include "units/Units.h"

namespace PlotKit {
namespace Units {

// Each object holds its own instance, allocated in the constructors and freed in the destructor,
// so changing the extra scale or precision of a copy leaves the source as it was.
struct MeasurementUnit::Private
{
    double scale;
    QString name;
    double extraScale;
    int precision;
    MeasurementUnitType type;
    char format;
};

namespace {

const QString& suffixPattern()
{
    static const QString pattern = QStringLiteral("%1 %2");
    return pattern;
}

} // namespace

// Units made this way have type code 0 and print in exponent form with 3 decimals.
MeasurementUnit::MeasurementUnit(double scale, const QString& name, double extraScale)
    : d(new Private{scale, name, extraScale, 3, 0, 'e'})
{
}

MeasurementUnit::MeasurementUnit(double scale, const QString& name, MeasurementUnitType type,
                                 double extraScale, char format, int precision)
    : d(new Private{scale, name, extraScale, precision, type, format})
{
}

// A plain MeasurementUnit copied from a derived unit keeps the numbers and the name but not the
// overrides, so a copied Fahrenheit would convert without its offset.
MeasurementUnit::MeasurementUnit(const MeasurementUnit& other)
    : d(new Private(*other.d))
{
}

MeasurementUnit& MeasurementUnit::operator=(const MeasurementUnit& other)
{
    // The values are copied into the existing Private; the pointer stays, so nothing has to be
    // freed.
    if (this != &other)
        *d = *other.d;
    return *this;
}

MeasurementUnit::~MeasurementUnit()
{
    delete d;
}

QString MeasurementUnit::name() const { return d->name; }
QString MeasurementUnit::description() const { return d->name; }

// 0.002 A in a unit of scale 1e3 with extra scale 1 gives 2.
double MeasurementUnit::scale(double x) const
{
    return (d->extraScale * d->scale) * x;
}

// Inverse of scale(); both factors must be nonzero for it to have a result.
double MeasurementUnit::unscale(double x) const
{
    return x / d->extraScale / d->scale;
}

QString MeasurementUnit::format(double x) const
{
    return QString::number(scale(x), d->format, d->precision);
}

// Takes a number that is already in the displayed unit, so no factor is applied.
QString MeasurementUnit::formatUnscaled(double x) const
{
    return QString::number(x, d->format, d->precision);
}

QString MeasurementUnit::formatSuffix(double x) const
{
    // Passing both strings in one arg() call fills both places in a single pass, so a percent sign
    // in the name is not taken for a placeholder.
    return suffixPattern().arg(format(x), d->name);
}

QString MeasurementUnit::formatSuffixUnscaled(double x) const
{
    return suffixPattern().arg(formatUnscaled(x), d->name);
}

MeasurementUnitType MeasurementUnit::type() const { return d->type; }
double MeasurementUnit::extraScale() const { return d->extraScale; }
double MeasurementUnit::unitScale() const { return d->scale; }
void MeasurementUnit::setExtraScale(double extraScale) { d->extraScale = extraScale; }
void MeasurementUnit::setPrecision(int precision) { d->precision = precision; }

MeasurementUnitType MeasurementUnit::typeFromString(const QString& text)
{
    // anyCase lets "khz" match "kHz", while "MA" is not taken for "mA". The micro and degree
    // literals are split after the escape because a hex escape would swallow a following A, C or F
    // as another digit.
    struct Exact { const char* text; MeasurementUnitType type; bool anyCase; };
    // First match wins; the micro units are written with u or with the micro sign.
    static const Exact table[] = {
        {"A", 16, false},     {"mA", 17, false},   {"uA", 18, false},  {"\xC2\xB5" "A", 18, false},
        {"nA", 19, false},    {"pA", 20, false},
        {"c", 32, true},      {"mC", 33, false},   {"uC", 34, false},  {"\xC2\xB5" "C", 34, false},
        {"nC", 35, false},    {"pC", 36, false},   {"fC", 37, false},
        {"V", 48, false},     {"mV", 49, false},   {"uV", 50, false},  {"\xC2\xB5" "V", 50, false},
        {"kV", 53, true},
        {"Pulses", 64, false}, {"Counts", 64, false},
        {"Hz", 80, false},    {"kHz", 81, true},
        {"s", 96, false},     {"ms", 97, false},   {"us", 98, false},  {"\xC2\xB5" "s", 98, false},
        {"ns", 99, false},    {"min", 100, false}, {"minutes", 100, false},
        {"m", 112, false},    {"mm", 113, false},  {"cm", 114, false},
        {"eV", 128, true},    {"KeV", 133, true},  {"MeV", 134, true},
        {"Gy", 144, false},   {"cGy", 145, false}, {"Gp", 146, true},  {"MU", 147, false},
        {"Gp/s", 148, true},  {"MU/s", 149, false},
        {"G", 160, false},    {"kG", 161, false},
        // Temperatures only by their own names: a suffix test would take pF or kC.
        {"\xC2\xB0" "C", 176, false}, {"\xC2\xB0" "F", 177, false},
    };
    // The whole text has to match: " mA" with a leading blank gives 0.
    for (const Exact& e : table) {
        const QString candidate = QString::fromUtf8(e.text);
        if (text.compare(candidate, e.anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return e.type;
    }
    return 0;
}

// A new unit needs a case here as well as its constructor; if the two codes differ, type() no
// longer returns the code that was asked for.
MeasurementUnit* MeasurementUnit::fromType(MeasurementUnitType type)
{
    switch (type) {
    case 16: return new A(1.0);
    case 17: return new mA(1.0);
    case 18: return new uA(1.0);
    case 19: return new nA(1.0);
    case 20: return new pA(1.0);
    case 32: return new C(1.0);
    case 33: return new mC(1.0);
    case 34: return new uC(1.0);
    case 35: return new nC(1.0);
    case 36: return new pC(1.0);
    case 37: return new fC(1.0);
    case 48: return new V(1.0);
    case 49: return new mV(1.0);
    case 50: return new uV(1.0);
    case 53: return new kV(1.0);
    case 64: return new Pulses();
    case 80: return new Hz(1.0);
    case 81: return new KHz(1.0);
    case 96: return new S(1.0);
    case 97: return new ms(1.0);
    case 98: return new us(1.0);
    case 99: return new ns(1.0);
    case 100: return new minutes(1.0);
    case 112: return new m(1.0);
    case 113: return new mm(1.0);
    case 114: return new cm(1.0);
    case 128: return new eV(1.0);
    case 133: return new KeV(1.0);
    case 134: return new MeV(1.0);
    case 144: return new Gy(1.0);
    case 145: return new cGy(1.0);
    case 146: return new Gp(1.0);
    case 147: return new MU(1.0);
    case 148: return new Gp_per_s(1.0);
    case 149: return new MU_per_s(1.0);
    case 160: return new G(1.0);
    case 161: return new kG(1.0);
    case 176: return new Celcius(1.0);
    case 177: return new Fahrenheit(1.0);
    case 192: return new Strips(1.0);
    default: return nullptr;
    }
}

// "kHz" becomes 81 and then a KHz object. Unknown text becomes 0, which has no case, so the caller
// must be ready for null.
MeasurementUnit* MeasurementUnit::fromString(const QString& text)
{
    return fromType(typeFromString(text));
}

} // namespace Units
} // namespace PlotKit
