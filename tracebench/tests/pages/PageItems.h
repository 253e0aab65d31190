// The items the pages put into their forms' combos, for renders that show
// the widths the pages need.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace PageItems {

// Builds the texts for the forms' combos, either as a plain list or as pairs of a combo's object
// name and its items. Each function returns a new container by value, so a caller can change its
// copy without affecting another caller. The K88S and K27 pair lists take their units from
// Currents(), and their mode texts stay in separate functions that a caller has to ask for as
// well.
inline QStringList Currents()
{
    // The micro sign takes two bytes in UTF-8, so it is decoded explicitly; the literal depends on
    // this source staying UTF-8.
    return {"A", "mA", QString::fromUtf8("µA"), "nA"};
}

inline QStringList K88SModes()
{
    return {"Custom", "Internal", "External Start", "External Start/Stop", "External Start/Hold",
            "External Windowed", "Sweep", "Encoder Driven"};
}

inline std::vector<std::pair<QString, QStringList>> K88SCombos()
{
    // The ranges and calibration currents write micro as a plain u, unlike the units from
    // Currents().
    return {{"UnitsComboBox", Currents()},
            {"RangeCombo", {"10 mA", "1 mA", "100 uA", "10 uA"}},
            {"AnalogOutModeCombo", {"Manual", "Monitor"}},
            {"AveragingCombo", {"1.000e-04", "1.000e-03", "1.000e-02", "1.000e-01", "1.667e-01", "1.000e+00"}},
            {"CalibrationCurrentCombo", {"None", "8.3mA", "833uA", "83uA", "8.3uA"}}};
}

inline QStringList K27Modes()
{
    // These are the first six entries of K88SModes(), in the same order.
    return {"Custom", "Internal", "External Start", "External Start/Stop", "External Start/Hold",
            "External Windowed"};
}

inline std::vector<std::pair<QString, QStringList>> K27Combos()
{
    return {{"UnitsComboBox", Currents()},
            {"OutputSourceCombo", {"Current", "Sensor", "Position", "Manual/Servo"}},
            {"FrequencyModeCombo", {"Absolute", "Positive Only", "Negative Only", "Bipolar"}},
            {"CalCurrentCombo", {"None", "Internal Low", "Internal High"}},
            {"PIDModeCombo", {"Custom", "PID Channel", "PID 2 Channels Sum", "PID 2 Channels Diff",
                              "PID 2 Channels Div", "PID X", "PID Y", "PID 4 Channels Sum", "Custom Profile",
                              "Profile Channel", "Profile 2 Channels Sum", "Profile 2 Channels Diff",
                              "Profile 2 Channels Div", "Profile X", "Profile Y", "Profile 4 Channels Sum"}}};
}

inline std::vector<std::pair<QString, QStringList>> T73Combos()
{
    // The modes are part of this list, under AcquisitionModeCombo, and the units are spelled out
    // here because they are counts and rates, not currents.
    return {{"UnitsComboBox", {"Counts", "Hz", "kHz"}},
            {"AcquisitionModeCombo", {"Custom", "Internal", "External Start", "External Start/Stop",
                                      "External Start/Hold", "External Windowed", "Discriminator Sweep"}},
            {"BNCStartGateCombo", {"Rising Edge", "Falling Edge"}},
            {"BNCPauseGateCombo", {"Rising Edge", "Falling Edge"}},
            {"BNCStopGateCombo", {"Rising Edge", "Falling Edge"}}};
}

} // namespace PageItems
