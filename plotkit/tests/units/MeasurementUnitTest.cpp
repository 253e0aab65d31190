/*
 * Checks the measurement units against a hand-written table of type codes, names, factors, number
 * formats and descriptions. The table drives three of the tests: building a unit from its code,
 * building it from its name, and undoing its scaling. The other tests cover codes and texts that
 * give no unit, the upper and lower case accepted in names, formatting with an extra scale, and
 * the Celsius to Fahrenheit conversion. Values go in as base units and scale() multiplies them, so
 * 1 V reads as 1000 mV; Fahrenheit also adds an offset.
 */
#include "units/MeasurementUnit.h"
#include "units/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace PlotKit::Units;

namespace {

// Built from code points, so the source file's encoding cannot alter them. U+00B5 is the micro
// sign, a different character from the Greek letter mu (U+03BC), and the names are compared
// exactly.
const QString kMicro = QString(QChar(0x00B5));
const QString kDegree = QString(QChar(0x00B0));

// What one type code must produce. The format and precision are the arguments QString::number
// takes: 'e' with 3 gives "1.000e+00", 'f' with 4 gives "1.0000".
struct UnitRow
{
    int type;
    QString name;
    double factor; // scale(1) with extra scale 1
    char format;
    int precision;
    QString description;
};

// Groups of codes start at multiples of 16 and may have gaps. Fahrenheit (177) is left out because
// a single factor cannot describe it: its scale(1) would be 33.8.
std::vector<UnitRow> unitTable()
{
    return {
        {16, "A", 1, 'e', 3, "Current (A)"},
        {17, "mA", 1e3, 'e', 3, "Current (mA)"},
        {18, kMicro + "A", 1e6, 'f', 4, "Current (" + kMicro + "A)"},
        {19, "nA", 1e9, 'f', 4, "Current (nA)"},
        {20, "pA", 1e12, 'f', 4, "Current (pA)"},
        {32, "C", 1, 'e', 3, "Charge (C)"},
        {33, "mC", 1e3, 'e', 3, "Charge (mC)"},
        {34, kMicro + "C", 1e6, 'f', 4, "Charge (" + kMicro + "C)"},
        {35, "nC", 1e9, 'f', 4, "Charge (nC)"},
        {36, "pC", 1e12, 'f', 4, "Charge (pC)"},
        {37, "fC", 1e15, 'f', 4, "Charge (fC)"},
        {48, "V", 1, 'f', 3, "Voltage (V)"},
        {49, "mV", 1e3, 'e', 3, "Voltage (mV)"},
        {50, kMicro + "V", 1e6, 'f', 4, "Voltage (" + kMicro + "V)"},
        {53, "kV", 1e-3, 'e', 3, "Voltage (kV)"},
        {64, "Counts", 1, 'e', 3, "Counts"},
        {80, "Hz", 1, 'e', 3, "Rate (Hz)"},
        {81, "kHz", 1e-3, 'e', 3, "Rate (kHz)"},
        {96, "s", 1, 'e', 3, "Time (seconds)"},
        {97, "ms", 1e3, 'e', 3, "Time (ms)"},
        {98, kMicro + "s", 1e6, 'e', 3, "Time (" + kMicro + "s)"},
        {99, "ns", 1e9, 'e', 3, "Time (ns)"},
        {100, "min", 0.016666666666666666, 'e', 3, "Time (min)"},
        {112, "m", 1, 'e', 3, "Position (m)"},
        {113, "mm", 1e3, 'f', 3, "Position (mm)"},
        {114, "cm", 1e2, 'e', 3, "Position (cm)"},
        {128, "eV", 1, 'e', 3, "Energy (eV)"},
        {133, "KeV", 1e-3, 'e', 3, "Energy (KeV)"},
        {134, "MeV", 1e-6, 'e', 3, "Energy (MeV)"},
        {144, "Gy", 1, 'e', 3, "Dose (Gy)"},
        {145, "cGy", 1e2, 'e', 3, "Dose (cGy)"},
        {146, "Gp", 1, 'e', 3, "Gp"},
        {147, "MU", 1, 'e', 3, "Monitor Units"},
        {148, "Gp/s", 1, 'e', 3, "Dose Rate (Gp/s)"},
        {149, "MU/s", 1, 'e', 3, "Dose Rate (MU/s)"},
        {160, "G", 1, 'e', 3, "Field (G)"},
        {161, "kG", 1e-3, 'e', 3, "Field (kG)"},
        {176, kDegree + "C", 1, 'f', 3, "Temperature (" + kDegree + "C)"},
        {192, "strips", 1, 'e', 3, "Position (strips)"},
    };
}

} // namespace

TEST(MeasurementUnit, EveryTypeCodeMakesItsUnit)
{
    for (const UnitRow& row : unitTable()) {
        SCOPED_TRACE(row.type);
        std::unique_ptr<MeasurementUnit> u(MeasurementUnit::fromType(row.type));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->type(), row.type);
        EXPECT_EQ(u->name(), row.name);
        EXPECT_EQ(u->description(), row.description);
        EXPECT_DOUBLE_EQ(u->scale(1.0), row.factor);
        // formatUnscaled leaves the factor out, so this checks the notation and digits alone: kV
        // gives "1.000e+00" here, not "1.000e-03".
        EXPECT_EQ(u->formatUnscaled(1.0), QString::number(1.0, row.format, row.precision));
    }
}

TEST(MeasurementUnit, CodesWithoutUnitGiveNull)
{
    // 51 and 52 fall in the gap between microvolt and kV, 129 to 132 between eV and KeV, and 193
    // is just past the last code. 0 is also what typeFromString returns for unknown text.
    for (int code : {0, 51, 52, 129, 130, 132, 193, -1, 1000}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(MeasurementUnit::fromType(code), nullptr);
    }
    // The strips unit exists under code 192 but can't be reached by its name.
    EXPECT_EQ(MeasurementUnit::fromString("strips"), nullptr);
    EXPECT_EQ(MeasurementUnit::fromString("bogus"), nullptr);
}

TEST(MeasurementUnit, TypeFromString)
{
    // Case is ignored for some names ("KHZ" and "khz" are both 81) but decides for others: "MU" is
    // 147 while "mu" is 0. A result of 0 means no unit, also for empty text.
    const struct { QString text; int type; } cases[] = {
        {"A", 16}, {"mA", 17}, {"uA", 18}, {"nA", 19}, {"pA", 20},
        {"C", 32}, {"c", 32}, {"mC", 33}, {"uC", 34}, {"fC", 37},
        {"V", 48}, {"uV", 50}, {"kV", 53}, {"KV", 53}, {"kv", 53},
        {"Pulses", 64}, {"Counts", 64}, {"Hz", 80}, {"KHZ", 81}, {"khz", 81},
        {"s", 96}, {"us", 98}, {"min", 100}, {"minutes", 100},
        {"m", 112}, {"mm", 113}, {"cm", 114},
        {"EV", 128}, {"kev", 133}, {"MEV", 134},
        {"Gy", 144}, {"cGy", 145}, {"gp", 146}, {"MU", 147}, {"GP/S", 148}, {"MU/s", 149},
        {"G", 160}, {"kG", 161},
        // exact-case units
        {"mu", 0}, {"gy", 0}, {"g", 0}, {"Ms", 0}, {"strips", 0}, {"", 0},
        // temperatures only by their own names
        {kDegree + "C", 176}, {kDegree + "F", 177},
        {"kC", 0}, {"pF", 0}, {"F", 0}, {kMicro + "F", 0}, {"xC", 0},
        // the micro sign reads back like u
        {kMicro + "A", 18}, {kMicro + "C", 34}, {kMicro + "V", 50}, {kMicro + "s", 98},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(MeasurementUnit::typeFromString(c.text), c.type);
    }
}

TEST(MeasurementUnit, EveryUnitNameReadsBack)
{
    for (const UnitRow& row : unitTable()) {
        if (row.type == 192)
            continue; // no text names the strips unit
        SCOPED_TRACE(row.type);
        // fromString hands over ownership, as fromType does, hence the unique_ptr.
        std::unique_ptr<MeasurementUnit> u(MeasurementUnit::fromString(row.name));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->type(), row.type);
    }
}

TEST(MeasurementUnit, FormattingAndExtraScale)
{
    mA unit(1.0);
    EXPECT_EQ(unit.formatSuffix(0.0015), "1.500e+00 mA");
    unit.setExtraScale(2.0);
    // The extra scale multiplies on top of the unit's own factor: 0.0015 * 1000 * 2 = 3.
    EXPECT_EQ(unit.format(0.0015), "3.000e+00");
    // The unscaled variant skips both the factor and the extra scale, yet still appends the unit's
    // name.
    EXPECT_EQ(unit.formatSuffixUnscaled(0.0015), "1.500e-03 mA");
    unit.setPrecision(1);
    EXPECT_EQ(unit.format(0.0015), "3.0e+00");

    uA micro(1.0);
    EXPECT_EQ(micro.formatSuffix(2.5e-6), "2.5000 " + kMicro + "A");

    // A copy held as the base type must keep the factor, extra scale, precision and type code.
    MeasurementUnit copy(unit);
    EXPECT_EQ(copy.format(0.0015), "3.0e+00");
    EXPECT_EQ(copy.type(), 17);

    // A unit built by hand gets type 0 even when its name matches a known one, and its name serves
    // as the description.
    MeasurementUnit plain(1.0, "A", 1.0);
    EXPECT_EQ(plain.type(), 0);
    EXPECT_EQ(plain.description(), "A");
    EXPECT_EQ(plain.format(1.5), "1.500e+00");
}

TEST(MeasurementUnit, UnscaleInvertsScale)
{
    std::vector<int> codes;
    for (const UnitRow& row : unitTable())
        codes.push_back(row.type);
    // Fahrenheit joins here because its offset makes the inverse more than a division; x = 0
    // exercises that offset.
    codes.push_back(177);
    for (int code : codes) {
        SCOPED_TRACE(code);
        std::unique_ptr<MeasurementUnit> u(MeasurementUnit::fromType(code));
        u->setExtraScale(2.5);
        for (double x : {0.0, 1.0, -3.75e-7, 1234.5}) {
            const double back = u->unscale(u->scale(x));
            // The tolerance is relative above 1 (about 1.2e-9 for 1234.5) and stays at 1e-12 for
            // smaller values, so zero can be compared too.
            EXPECT_NEAR(back, x, 1e-12 * std::max(1.0, std::fabs(x)));
        }
    }
}

TEST(MeasurementUnit, FahrenheitConvertsFromCelsius)
{
    Fahrenheit f(1.0);
    EXPECT_EQ(f.name(), kDegree + "F");
    EXPECT_EQ(f.type(), 177);
    EXPECT_DOUBLE_EQ(f.scale(100.0), 212.0);
    EXPECT_DOUBLE_EQ(f.scale(0.0), 32.0);
    // -40 is where both temperature scales meet: -40 * 9 / 5 + 32 = -40.
    EXPECT_DOUBLE_EQ(f.scale(-40.0), -40.0);
    EXPECT_DOUBLE_EQ(f.unscale(212.0), 100.0);
    EXPECT_EQ(f.formatSuffix(37.0), "98.600 " + kDegree + "F");

    // Celsius is a label only: values arrive in degrees Celsius.
    Celcius c(1.0);
    EXPECT_DOUBLE_EQ(c.scale(21.5), 21.5);
}
