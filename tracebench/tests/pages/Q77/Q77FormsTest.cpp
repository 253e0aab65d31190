// The Q77 page's forms as the page takes them: every widget the page
// addresses by name, what it shows before the page touches it, the few
// connections the forms make themselves, and how the style sheets colour
// the displays. The chamber form is also the Q99 page's.
#include "pages/SharedFormChecks.h"

#include "ui_Q77CalibrationPage.h"
#include "ui_Q77DataPage.h"
#include "ui_Q77ICPage.h"
#include "ui_Q77SetupPage.h"

#include <QButtonGroup>
#include <QSignalSpy>
#include <QTest>

using namespace FormTest;

namespace {

// Adds nothing to FormsTest. It exists because TEST_F takes the fixture's class name as the suite
// name, so these tests are listed under Q77Forms while their set-up stays in the base class.
struct Q77Forms : FormsTest
{
};

using ChamberForm = Built<Ui_Q77ICPage>;
using DataForm = Built<Ui_Q77DataPage>;
using CalibrationForm = Built<Ui_Q77CalibrationPage>;
using SetupForm = Built<Ui_Q77SetupPage>;

// Expected lamp colours for the setup form. Lamps without a colour of their own are compared with
// QwwLed::defaultColor() instead, so a changed default does not break those checks.
const QColor Green(0, 255, 0);
const QColor Yellow(255, 255, 0);

} // namespace

// ---------------------------------------------------------------------------
// The chamber form: tabs IC, 2D, DRWB and QZ61.

TEST_F(Q77Forms, ChamberFormHasEveryWidgetWithItsCaption)
{
    ChamberForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q77ICPage");
    EXPECT_EQ(Name(f.page.windowTitle()), "Device");
    // The order matters beyond this check: the test of the colours selects tabs by index, where 1
    // is 2D and 3 is QZ61.
    ExpectTabs(f.page, "tabWidget",
               {{"ionization_tab", "IC", ""}, {"ls_tab", "2D", ""}, {"drwb_tab", "DRWB", ""}, {"qz61_tab", "QZ61", ""}});
    // Widgets are listed under their class, so replacing a spin box with another class fails here
    // even if its name stays. The pages look widgets up by these names, which makes a rename in
    // the form a change for the page as well.
    ExpectKinds(f.page, {
        {"QGroupBox", {"ICModeGroupBox", "groupBox_4", "groupBox_chamberType", "groupBox_specCalc",
                       "groupBox_specDisplay", "QZ61_groupBox"}},
        {"QDoubleSpinBox", {"TemperatureReadback", "PressureReadback", "HumidityReadback", "ReferenceVReadback",
                            "TPCorrectionReadback", "PositionReadback0", "WidthReadback0", "ICGainEdit",
                            "rotation_doubleSpinBox", "meanx_doubleSpinBox", "meany_doubleSpinBox",
                            "major_doubleSpinBox", "minor_doubleSpinBox", "dx_doubleSpinBox", "dy_doubleSpinBox",
                            "elongation_doubleSpinBox", "xorigin_doubleSpinBox", "yorigin_doubleSpinBox",
                            "doubleSpinBox_mmPerStrip", "xpos1", "xpos2", "xpos3", "xpos4", "ypos1", "ypos2",
                            "ypos3", "ypos4", "xsigma", "ysigma"}},
        {"QSpinBox", {"ConfidenceReadback0", "spinBox_arrowscale", "sigma_spinBox", "sadx", "sady"}},
        {"PlotKit::QScienceSpinBox", {"max_QScienceSpinBox", "integral_QScienceSpinBox", "threshold_QScienceSpinBox",
                                      "discriminator_QScienceSpinBox"}},
        {"QLabel", {"ExtHVReadback", "HCCReadback", "StripsSumReadback", "AmplitudeReadback0", "ICVersionLabel",
                    "label_datavalid", "label_positionPlot", "label_serialNo", "xnofit", "ynofit"}},
        {"QRadioButton", {"radioButton_str_IC", "radioButton_px4_IC", "radioButton_QZ134", "radioButton_position"}},
        {"QFrame", {"frame_spectrogramDisplay", "frame_xyDisplay"}},
        {"QCheckBox", {"checkBox_invertX", "checkBox_invertY", "smoothing_checkBox", "arrow_checkBox",
                       "ellipse_checkBox", "beampresent_checkBox", "checkBox_invert", "drwb_checkBox", "invertx",
                       "inverty", "sadx_enable", "sady_enable"}},
        {"QComboBox", {"display_comboBox"}},
        {"QTreeView", {"qz134View"}},
        {"QPushButton", {"pushButton_calibrationTable"}},
    });
    // Captions are tied to object names because the texts repeat: "Invert X" belongs to both
    // checkBox_invertX and invertx, and "No Fit" to two labels. Several entries, such as "0 V" and
    // "00", are start values rather than fixed captions. The σ characters are compared literally,
    // so the encoding of this source has to be kept when it is edited.
    ExpectCaptions(f.page, {
        {"ICModeGroupBox", "Environmental Correction"}, {"label_9", "Temperature:"}, {"label_10", "Pressure:"},
        {"label_11", "Humidity:"}, {"label_5", "Reference:"}, {"label_6", "Ion Current to STP Gain:"},
        {"label_14", "HV:"}, {"ExtHVReadback", "0 V"}, {"label", "Integral Plane:"}, {"HCCReadback", "0"},
        {"label_3", "Strips Sum:"}, {"StripsSumReadback", "0"}, {"groupBox_4", "Peak"}, {"label_18", "Position:"},
        {"label_19", "Width (σ):"}, {"label_20", "Amplitude:"}, {"AmplitudeReadback0", "0"},
        {"label_22", "Confidence:"}, {"label_4", "Gain:"}, {"label_2", "IC I/O Version:"}, {"ICVersionLabel", "00"},
        {"groupBox_chamberType", "Devices"}, {"radioButton_str_IC", "None"}, {"radioButton_px4_IC", "PX4 / PX5"},
        {"radioButton_QZ134", "QZ13-4"}, {"radioButton_position", "Position"}, {"groupBox_specCalc", "Calculations"},
        {"label_datavalid", "[ + Data Validity]"}, {"label_12", "Max"}, {"label_13", "Integral"},
        {"label_15", "Rotation"}, {"label_16", "Mean X"}, {"label_17", "Mean Y"}, {"label_21", "σ Major"},
        {"label_23", "σ Minor"}, {"label_25", "σ X"}, {"label_26", "σ Y"}, {"label_24", "Elongation"},
        {"groupBox_specDisplay", "Display Options"}, {"checkBox_invertX", "Invert X"},
        {"checkBox_invertY", "Invert Y"}, {"smoothing_checkBox", "Smoothing"}, {"arrow_checkBox", "Arrow"},
        {"ellipse_checkBox", "Ellipse"}, {"beampresent_checkBox", "Beam Threshold"}, {"label_8", "Discriminator"},
        {"label_7", "Display"}, {"label_27", "Origin X"}, {"label_28", "Y"}, {"checkBox_invert", "Invert"},
        {"label_34", "mm per Strip"}, {"label_positionPlot", "Position Plot"}, {"drwb_checkBox", "Enabled"},
        {"pushButton_calibrationTable", "Load Calibration Table from File"},
        {"label_serialNo", "[+ DRWB Serial Number]"}, {"QZ61_groupBox", "QZ61 Mode"}, {"label_29", "X Positions"},
        {"xnofit", "No Fit"}, {"label_30", "Y Positions"}, {"ynofit", "No Fit"}, {"label_31", "X sigma"},
        {"label_32", "Y sigma"}, {"invertx", "Invert X"}, {"inverty", "Invert Y"}, {"sadx_enable", "SAD X"},
        {"sady_enable", "SAD Y"},
    });
    auto* display = f.find<QComboBox>("display_comboBox");
    // A hard stop, because the next two lines read items 0 and 1.
    ASSERT_EQ(display->count(), 2);
    EXPECT_EQ(Name(display->itemText(0)), "Greyscale");
    EXPECT_EQ(Name(display->itemText(1)), "Color");
    // Greyscale is the starting choice. The signal test further down relies on it: choosing Color
    // must be a real change of index.
    EXPECT_EQ(display->currentIndex(), 0);
}

// Pins the state before any page code has run: properties first, then the scientific boxes,
// ranges, read-only displays and finally how the editors report their values.
TEST_F(Q77Forms, ChamberFormStartsAsThePagesExpectIt)
{
    ChamberForm f;
    // Each row holds widget, property and expected value. The gain with its label and the two SAD
    // distances start disabled, and the readbacks are frameless where the editable gain keeps its
    // frame. The alignment flags are cast to int to be held as plain property values;
    // AlignTrailing is the same bit as AlignRight in Qt, so those rows mean right-aligned and
    // vertically centred.
    ExpectProperties(f.page, {
        {"ICModeGroupBox", "checkable", true}, {"ICModeGroupBox", "checked", false},
        {"QZ61_groupBox", "checkable", true}, {"QZ61_groupBox", "checked", false},
        {"radioButton_str_IC", "checked", true}, {"drwb_checkBox", "checked", false},
        {"label_6", "wordWrap", true}, {"label_4", "enabled", false}, {"ICGainEdit", "enabled", false},
        {"ICGainEdit", "frame", true}, {"sadx", "enabled", false}, {"sady", "enabled", false},
        {"TemperatureReadback", "frame", false}, {"PressureReadback", "frame", false},
        {"HumidityReadback", "frame", false}, {"ReferenceVReadback", "frame", false},
        {"TPCorrectionReadback", "frame", false}, {"PositionReadback0", "frame", false},
        {"WidthReadback0", "frame", false}, {"ConfidenceReadback0", "frame", false},
        {"TPCorrectionReadback", "toolTip",
         "<html><head/><body><p>K<span style=\" vertical-align:sub;\">atm</span>.  Multiply ion chamber current by "
         "this number to correct for current temperature and pressure.</p></body></html>"},
        {"ExtHVReadback", "toolTip", "Readback of high voltage looped back through the ion chamber."},
        {"max_QScienceSpinBox", "toolTip", "QScienceSpinBox widget"},
        {"integral_QScienceSpinBox", "toolTip", "QScienceSpinBox widget"},
        {"ExtHVReadback", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"HCCReadback", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"StripsSumReadback", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"AmplitudeReadback0", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"ICVersionLabel", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"qz134View", "rootIsDecorated", false}, {"qz134View", "uniformRowHeights", true},
        {"qz134View", "itemsExpandable", false}, {"qz134View", "headerHidden", true},
        {"xnofit", "styleSheet", "color: rgb(255, 0, 0);"}, {"ynofit", "styleSheet", "color: rgb(255, 0, 0);"},
    });
    // The scientific boxes run in scientific operation, created with
    // additive steps.
    for (const char* name : {"max_QScienceSpinBox", "integral_QScienceSpinBox", "threshold_QScienceSpinBox",
                             "discriminator_QScienceSpinBox"}) {
        // The name is streamed into the checks below because four boxes share the same lines;
        // without it a failure would not tell which box is wrong.
        auto* box = f.find<PlotKit::QScienceSpinBox>(name);
        EXPECT_FALSE(box->standardOperation()) << name;
        EXPECT_TRUE(box->additiveStepStyle()) << name;
        EXPECT_EQ(Name(box->suffix()), " C") << name;
        EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons) << name;
    }
    // The columns are minimum, maximum, step, start value, decimals, suffix and special text.
    // Integer boxes have -1 for the decimals, as they have none. Qt shows the special text while a
    // box stands at its minimum, which is why the means and sigmas start at -10000 and read "NaN".
    // The elongation and rotation have no such text and start at a plain 0.
    ExpectRanges(f.page, {
        {"TemperatureReadback", -30, 200, 0.1, 0, 2, " ℃", ""},
        {"PressureReadback", 0, 999, 1, 0, 2, " PSI", ""},
        {"HumidityReadback", 0, 999, 1, 0, 2, "%RH", ""},
        {"ReferenceVReadback", 0, 999, 0.01, 0, 2, " V", ""},
        {"TPCorrectionReadback", 0, 99, 0.01, 0, 3, "", ""},
        {"PositionReadback0", 0, 128, 0.001, 0, 3, "", ""},
        {"WidthReadback0", 0, 128, 0.001, 0, 3, "", ""},
        {"ConfidenceReadback0", 0, 100, 1, 0, -1, "%", ""},
        {"ICGainEdit", -9999, 9999, 1, 1, 2, "", ""},
        {"rotation_doubleSpinBox", -1000, 1000, 0.01, 0, 2, " °", ""},
        {"meanx_doubleSpinBox", -10000, 1000, 0.01, -10000, 2, " mm", "NaN"},
        {"meany_doubleSpinBox", -10000, 1000, 0.01, -10000, 2, " mm", "NaN"},
        {"major_doubleSpinBox", -10000, 1000, 0.01, -10000, 2, " mm", "NaN"},
        {"minor_doubleSpinBox", -10000, 1000, 0.01, -10000, 2, " mm", "NaN"},
        {"dx_doubleSpinBox", -10000, 1000, 0.01, -10000, 2, " mm", "NaN"},
        {"dy_doubleSpinBox", -10000, 1000, 0.01, -10000, 2, " mm", "NaN"},
        {"elongation_doubleSpinBox", -1000, 1000, 0.01, 0, 2, "", ""},
        {"spinBox_arrowscale", 1, 99, 1, 1, -1, "x", ""},
        {"sigma_spinBox", 0, 99, 1, 2, -1, " sigma", ""},
        {"xorigin_doubleSpinBox", -22.8, 22.8, 0.01, 0, 2, " mm", ""},
        {"yorigin_doubleSpinBox", -22.8, 22.8, 0.01, 0, 2, " mm", ""},
        {"doubleSpinBox_mmPerStrip", 0.01, 9999, 0.01, 2, 2, " mm", ""},
        {"xpos1", -250, 250, 1, 0, 2, " mm", ""}, {"xpos2", -250, 250, 1, 0, 2, " mm", ""},
        {"xpos3", -250, 250, 1, 0, 2, " mm", ""}, {"xpos4", -250, 250, 1, 0, 2, " mm", ""},
        {"ypos1", -250, 250, 1, 0, 2, " mm", ""}, {"ypos2", -250, 250, 1, 0, 2, " mm", ""},
        {"ypos3", -250, 250, 1, 0, 2, " mm", ""}, {"ypos4", -250, 250, 1, 0, 2, " mm", ""},
        {"xsigma", 0, 99.99, 1, 0, 2, " mm", ""}, {"ysigma", 0, 99.99, 1, 0, 2, " mm", ""},
        {"sadx", 1, 10000, 1, 1, -1, " mm", ""}, {"sady", 1, 10000, 1, 1, -1, " mm", ""},
    });
    // The four X and four Y positions are readbacks and belong in this list, while xsigma and
    // ysigma beside them are editors and must stay out. The same split runs through the scientific
    // boxes: maximum and integral are displays, threshold and discriminator are not.
    ExpectReadOnlyDisplays(f.page, {"TemperatureReadback", "PressureReadback", "HumidityReadback",
                                    "ReferenceVReadback", "TPCorrectionReadback", "PositionReadback0",
                                    "WidthReadback0", "ConfidenceReadback0", "max_QScienceSpinBox",
                                    "integral_QScienceSpinBox", "rotation_doubleSpinBox", "meanx_doubleSpinBox",
                                    "meany_doubleSpinBox", "major_doubleSpinBox", "minor_doubleSpinBox",
                                    "dx_doubleSpinBox", "dy_doubleSpinBox", "elongation_doubleSpinBox", "xpos1",
                                    "xpos2", "xpos3", "xpos4", "ypos1", "ypos2", "ypos3", "ypos4"});
    // The editors without step buttons, and every editor takes its value
    // when editing finishes.
    for (const char* name : {"spinBox_arrowscale", "sigma_spinBox", "xorigin_doubleSpinBox", "yorigin_doubleSpinBox",
                             "doubleSpinBox_mmPerStrip", "xsigma", "ysigma", "sadx", "sady"})
        EXPECT_EQ(f.find<QAbstractSpinBox>(name)->buttonSymbols(), QAbstractSpinBox::NoButtons) << name;
    // Without keyboard tracking a spin box holds back valueChanged until editing ends, so typing
    // 12 does not first report 1. ICGainEdit is in this list but not in the one above, so its step
    // buttons are left open here.
    ExpectNoKeyboardTracking(f.page, {"spinBox_arrowscale", "sigma_spinBox", "threshold_QScienceSpinBox",
                                      "discriminator_QScienceSpinBox", "xorigin_doubleSpinBox",
                                      "yorigin_doubleSpinBox", "doubleSpinBox_mmPerStrip", "xsigma", "ysigma",
                                      "sadx", "sady", "ICGainEdit"});
    ExpectSpinBoxesRightAligned(f.page);
}

TEST_F(Q77Forms, ChamberFormShowsNaNAndClampsWhatThePageWrites)
{
    ChamberForm f;
    // The columns are the value written, the value kept and the text. A mean of -20000 is cut to
    // -10000 and therefore also reads "NaN", so anything at or below the minimum looks like a
    // missing value. At the other end 5000 is cut to 1000 and shows as an ordinary "1000.00 mm".
    // In between, the value is kept and filled up to two decimals, as 176.4 is to "176.40 mm".
    ExpectEntries(f.page, {
        // The lowest mean or sigma is the page's "no value".
        {"meanx_doubleSpinBox", -10000, -10000, "NaN"},
        {"dy_doubleSpinBox", -10000, -10000, "NaN"},
        {"meanx_doubleSpinBox", -20000, -10000, "NaN"},
        {"major_doubleSpinBox", 5000, 1000, "1000.00 mm"},
        {"meany_doubleSpinBox", -12.5, -12.5, "-12.50 mm"},
        {"xsigma", 150, 99.99, "99.99 mm"},
        {"ysigma", 1.75, 1.75, "1.75 mm"},
        {"xpos1", 300, 250, "250.00 mm"},
        {"ypos4", -300, -250, "-250.00 mm"},
        {"xpos2", 176.4, 176.4, "176.40 mm"},
        {"ConfidenceReadback0", 150, 100, "100%"},
        {"TemperatureReadback", -40, -30, "-30.00 ℃"},
    });
    auto* display = f.find<QComboBox>("display_comboBox");
    // The spy has to be in place before the texts change, since it records only what is emitted
    // after its creation. QOverload picks the int signal, which is needed where the combo also has
    // a QString signal of the same name.
    QSignalSpy index(display, QOverload<int>::of(&QComboBox::currentIndexChanged));
    // Selecting by text has to end in a change of index. In a combo that is not editable an
    // unknown text changes nothing, so a renamed item would show up as a missing signal.
    display->setCurrentText(QStringLiteral("Color"));
    display->setCurrentText(QStringLiteral("Greyscale"));
    // Stops the test before index[0] and index[1] are read from a list that may be shorter.
    // Starting from Greyscale, the two selections give index 1 and then index 0.
    ASSERT_EQ(index.count(), 2);
    EXPECT_EQ(index[0][0].toInt(), 1);
    EXPECT_EQ(index[1][0].toInt(), 0);
}

// Compares the same readback before and after the group box is switched on, then samples widgets
// on other tabs. The order is essential, as the grey look exists only while the box is unchecked.
TEST_F(Q77Forms, ChamberFormGreysTheEnvironmentUntilTheCorrectionIsOn)
{
    ChamberForm f;
    f.page.resize(330, 760);
    // The page is shown before anything is measured, so that layout and style sheets have been
    // applied to the widgets being looked at.
    f.page.show();
    auto* temperature = f.find("TemperatureReadback");
    // The unchecked box disables its readbacks: grey on white.
    EXPECT_FALSE(temperature->isEnabled());
    // This look belongs to the disabled state; a second one is built after the switch. Reusing the
    // first object would mix two states under one name.
    Look off(temperature);
    // More than half of the area must be background. The rest is left to the digits and their
    // smoothed edges, so the check does not depend on the exact font.
    EXPECT_GT(off.share(White), 0.5);
    EXPECT_TRUE(off.greyInk());
    EXPECT_FALSE(off.greenInk());
    // Checking a checkable group box enables its children in Qt. No page code is involved, so the
    // form alone has to bring about this change.
    f.find<QGroupBox>("ICModeGroupBox")->setChecked(true);
    EXPECT_TRUE(temperature->isEnabled());
    Look on(temperature);
    EXPECT_GT(on.share(Black), 0.5);
    EXPECT_TRUE(on.greenInk());
    // Readouts green on black; the "No Fit" labels red.
    ExpectGreenOnBlack(f.page, {"PositionReadback0", "ConfidenceReadback0", "ExtHVReadback", "AmplitudeReadback0"});
    // Brings the QZ61 tab forward before its label is examined, then the 2D tab for the mean and
    // maximum. The numbers are positions in the tab order checked in the first test.
    f.find<QTabWidget>("tabWidget")->setCurrentIndex(3);
    EXPECT_TRUE(Look(f.find("xnofit")).redInk());
    f.find<QTabWidget>("tabWidget")->setCurrentIndex(1);
    ExpectGreenOnBlack(f.page, {"meanx_doubleSpinBox", "max_QScienceSpinBox"});
}

// ---------------------------------------------------------------------------
// The data form.

TEST_F(Q77Forms, DataFormHasEveryWidgetWithItsCaption)
{
    // Only the object name is checked here. The widgets and captions come from the shared
    // catalogue, so a change to this form may have to be made there and will then affect its other
    // users.
    DataForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q77DataPage");
    ExpectDataFormCatalogue(f.page);
}

TEST_F(Q77Forms, DataFormHCCBoxShowsAndHidesExactlyItsEightDetails)
{
    // Starts from a new form, so the box is tested from the state the form gives it and not from
    // what another test left behind.
    DataForm f;
    ExpectHCCBoxHidesItsEightDetails(f.page);
}

TEST_F(Q77Forms, DataFormReadoutsGreenOnBlackGreyWhenDisabled)
{
    // The colour rules are in the shared check; a fresh form keeps the disabled state examined
    // here away from the catalogue test.
    DataForm f;
    ExpectDataFormLooks(f.page);
}

// ---------------------------------------------------------------------------
// The calibration form.

TEST_F(Q77Forms, CalibrationFormHasEveryWidgetWithItsCaption)
{
    // Besides widgets and captions this test also covers start values, ranges and icons, because
    // the calibration form has no separate test for them.
    CalibrationForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q77CalibrationPage");
    EXPECT_EQ(Name(f.page.windowTitle()), "Calibration");
    ExpectTabs(f.page, "tabWidget", {{"CurrentTab", "Current", ""}, {"HCCTab", "HCC", "HCC"},
                                     {"AnalogTab", "Analog", ""}, {"HVTab", "HV", "High Voltage"}});
    // The button group is listed along with the widgets, although a QButtonGroup is a plain
    // QObject. It has to be found by name too, since the radio test uses it.
    ExpectKinds(f.page, {
        {"QGroupBox", {"groupBox", "groupBox_4", "groupBox_5", "groupBox_6"}},
        {"QRadioButton", {"CalCurrentOffRadio", "CalCurrentChannelRadio", "CalCurrentHCCRadio"}},
        {"QSpinBox", {"CalCurrentChannelEdit", "CalibrationChannelEdit"}},
        {"QButtonGroup", {"CalCurrentGroup"}},
        {"QWidget", {"widget_4"}},
        {"QTableView", {"CalibrationView", "HCCCalibrationView1", "HCCCalibrationView5", "HCCCalibrationView10",
                        "HCCCalibrationView20", "CalibrationViewOutput", "CalibrationViewInput", "HVDACCalView",
                        "HVADCCalView", "HVExtADCCalView"}},
        {"QPushButton", {"CalibrateButton", "calibrationSaveButton", "calibrationLoadButton", "HCCCalibrateButton",
                         "HVCalButton", "HVExtCalButton", "ClearCalibrationButton"}},
    });
    // Four buttons read "Calibrate": the channel, HCC, HV and external HV ones. Their object names
    // are what tells them apart, so two swapped names would leave the form looking right and
    // connect the wrong action.
    ExpectCaptions(f.page, {
        {"groupBox", "Calibration Current"}, {"CalCurrentOffRadio", "Off"}, {"CalCurrentChannelRadio", "Channel:"},
        {"CalCurrentHCCRadio", "HCC"}, {"label", "Channel:"}, {"CalibrateButton", "Calibrate"},
        {"calibrationSaveButton", "Save to file..."}, {"calibrationLoadButton", "Load..."}, {"label_3", "1 µA:"},
        {"label_4", "5 µA:"}, {"label_6", "10 µA:"}, {"label_7", "20 µA:"}, {"HCCCalibrateButton", "Calibrate"},
        {"label_5", "Output:"}, {"label_2", "Input:"}, {"groupBox_4", "HV DAC"}, {"groupBox_5", "HV Readback ADC"},
        {"HVCalButton", "Calibrate"}, {"groupBox_6", "HV External Readback ADC"}, {"HVExtCalButton", "Calibrate"},
        {"ClearCalibrationButton", "Clear All Calibrations"},
    });
    // Held as an int, like the alignment flags, so that it can be put into the property lists
    // below.
    const int off = Qt::ScrollBarAlwaysOff;
    // Not const, because the two loops extend it before a single check runs over everything. The
    // six rows here, three for each of the ten views and one more for each of the four HCC views
    // make 40 properties.
    std::vector<Property> properties{
        {"CalCurrentHCCRadio", "toolTip", "High Current Channel"},
        {"calibrationSaveButton", "toolTip", "Save the calibration factors to a file."},
        {"CalCurrentOffRadio", "checked", true}, {"CalCurrentChannelEdit", "enabled", false},
        {"HVExtCalButton", "enabled", false},
        {"label", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
    };
    for (const char* view : {"CalibrationView", "HCCCalibrationView1", "HCCCalibrationView5", "HCCCalibrationView10",
                             "HCCCalibrationView20", "CalibrationViewOutput", "CalibrationViewInput", "HVDACCalView",
                             "HVADCCalView", "HVExtADCCalView"}) {
        // The tables must never show a horizontal scroll bar, so their columns have to fit the
        // width of the page.
        properties.push_back({view, "horizontalScrollBarPolicy", off});
        properties.push_back({view, "showGrid", false});
        properties.push_back({view, "cornerButtonEnabled", false});
    }
    for (const char* view : {"HCCCalibrationView1", "HCCCalibrationView5", "HCCCalibrationView10",
                             "HCCCalibrationView20"})
        properties.push_back({view, "verticalScrollBarPolicy", off});
    // The vertical bar is ruled out for the four HCC tables alone. In the renders they hold one
    // row each, whereas CalibrationView holds 128 and needs to scroll. For the remaining views the
    // vertical policy is not checked.
    ExpectProperties(f.page, properties);
    // The two channel boxes differ at the bottom. The current goes to one channel, so its box
    // starts at 1; the calibration box goes down to 0, and this minimum is shown as "All 128".
    ExpectRanges(f.page, {
        {"CalCurrentChannelEdit", 1, 128, 1, 1, -1, "", ""},
        {"CalibrationChannelEdit", 0, 128, 1, 0, -1, "", "All 128"},
    });
    // Tracking matters for channel numbers: typing 128 passes through 1 and 12, which are valid
    // channels themselves and would be reported on the way.
    ExpectNoKeyboardTracking(f.page, {"CalCurrentChannelEdit", "CalibrationChannelEdit"});
    ExpectSpinBoxesRightAligned(f.page);
    ExpectThemeIcons(f.page, {{"CalibrateButton", "align-vertical-center"},
                              {"calibrationSaveButton", "document-save-as"},
                              {"calibrationLoadButton", "document-open"},
                              {"ClearCalibrationButton", "run-build-clean"}});
}

TEST_F(Q77Forms, CalibrationFormChannelRadioAloneEnablesItsChannel)
{
    CalibrationForm f;
    ExpectGroup(f.page, "CalCurrentGroup", {"CalCurrentOffRadio", "CalCurrentChannelRadio", "CalCurrentHCCRadio"});
    // Each pair is a radio to click and whether the channel box is enabled afterwards. The
    // sequence leaves the channel radio once for HCC and once for Off, so both ways out must
    // disable the box. The last step clicks Off while it is already checked and must change
    // nothing.
    ExpectRadioClicks(f.page, {"CalCurrentGroup"}, "CalCurrentChannelEdit",
                      {{"CalCurrentChannelRadio", true}, {"CalCurrentHCCRadio", false},
                       {"CalCurrentChannelRadio", true}, {"CalCurrentOffRadio", false},
                       {"CalCurrentOffRadio", false}});
    // For the calibration box 0 is a legal value shown as "All 128", and 129 falls back to 128.
    // For the current box 0 is below the range and becomes channel 1. Its entries are written
    // although the last click left it disabled, as that blocks the user and not the code.
    ExpectEntries(f.page, {
        {"CalibrationChannelEdit", 0, 0, "All 128"},
        {"CalibrationChannelEdit", 1, 1, "1"},
        {"CalibrationChannelEdit", 128, 128, "128"},
        {"CalibrationChannelEdit", 129, 128, "128"},
        {"CalCurrentChannelEdit", 0, 1, "1"},
        {"CalCurrentChannelEdit", 200, 128, "128"},
    });
}

// ---------------------------------------------------------------------------
// The setup form.

TEST_F(Q77Forms, SetupFormHasEveryWidgetWithItsCaption)
{
    // This test is a catalogue of names, captions, label buddies and icons; values and ranges
    // follow in the next one.
    SetupForm f;
    EXPECT_EQ(Name(f.page.objectName()), "Q77SetupPage");
    EXPECT_EQ(Name(f.page.windowTitle()), "Setup");
    // Object names and captions do not always agree: DoseTab is the tab that reads "HCC".
    ExpectTabs(f.page, "SetupTabWidget", {{"MeasuringTab", "Measuring", ""}, {"TriggerTab", "Trigger", ""},
                                          {"DoseTab", "HCC", ""}, {"PeakTab", "Peak", ""}});
    // ICModeGroupBox is a check box here, but a group box in the chamber form. The opposite holds
    // for regressionCBox, which is a QGroupBox despite its name. A typed lookup has to use the
    // class listed here.
    ExpectKinds(f.page, {
        {"QFrame", {"DataRateBox", "AdvancedBox", "OffsetSubtractionBox", "HVBox", "AveragingBox", "ActuatorBox",
                    "ProcessBox", "DataACQFrame"}},
        {"QComboBox", {"IntegrationTimeCombo", "AveragingCombo", "HCCRangeCombo"}},
        {"QSpinBox", {"IntegrationTimeEdit", "ConversionsPerSampleEdit", "CurrentRangeEdit", "ChargeRangeEdit",
                      "SampleRateEdit", "FilterEdit", "OEdit", "MEdit", "StretchEdit", "FEdit", "PEdit", "HVEdit",
                      "HVReadback", "HVHighLimitEdit", "HVLowLimitEdit", "HCCFilterEdit", "HCCTargetDoseEdit",
                      "RegressionThresholdEdit", "RegressionWindowEdit", "RegressionWeightingEdit"}},
        {"QDoubleSpinBox", {"HCCMonitorDoseEdit", "HCCMonitorDoseReadback"}},
        {"PlotKit::QScienceSpinBox", {"InstantCheckEdit", "AverageCheckEdit", "UnexpectedHCCEdit",
                                      "UnexpectedSumEdit", "peakThresholdEdit"}},
        {"QCheckBox", {"ToTimesliceModeCBox", "AdvancedParametersCheckbox", "DisablePCBox", "DCOffsetCorrection",
                       "ICModeGroupBox", "ActuatorCBox", "ProcessCBox", "TimesliceModeCBox", "HCCCombineCBox",
                       "HCCImmediateDataCBox", "BeamEnableCBox", "InstantCheckEnableCBox", "InstantCheckGateCBox",
                       "AverageCheckEnableCBox", "AverageCheckGateCBox", "UnexpectedHCCCheckEnableCBox",
                       "UnexpectedHCCGateCBox", "UnexpectedSumCheckEnableCBox", "UnexpectedSumGateCBox"}},
        {"QPushButton", {"ZeroNowButton", "ZeroClearButton", "ClearErrorButton", "SaveConfigurationButton"}},
        {"QToolButton", {"HVEnableButton"}},
        {"QwwLed", {"ZeroingLED", "ActuatorALED", "ActuatorBLED", "ProcessLED", "BeamEnableLED",
                    "HCCTargetReachedLED", "InstantCheckFaultLED", "InstantCheckOverLED", "AverageCheckFaultLED",
                    "AverageCheckOverLED", "UnexpectedHCCFaultLED", "UnexpectedHCCOverLED",
                    "UnexpectedSumFaultLED", "UnexpectedSumOverLED", "CheckHardFaultLED", "CheckSoftFaultLED"}},
        {"Tracebench::TriggerSetupWidget", {"TriggeringBox"}},
        {"QGroupBox", {"DosimetryBox", "BeamChecksBox", "regressionCBox"}},
        {"QLabel", {"HVMaxLabel", "DoseReadbackLabel", "DoseReadback", "label_45"}},
    });
    // Rich-text captions are compared with their markup, so even a space inside a style attribute
    // counts. Entries with an empty text are check boxes whose description is a separate label.
    // The formula in label_45 is the one the limits of IntegrationTimeEdit can be checked against.
    ExpectCaptions(f.page, {
        {"label_5", "Integration Time:"}, {"label_2", "Conv./Sample:"}, {"label", "Range:"},
        {"label_15", "Sample Rate:"}, {"label_30", "Filter:"}, {"label_46", "Data acq in normal mode"},
        {"ToTimesliceModeCBox", ""}, {"AdvancedParametersCheckbox", "Use advanced config"},
        {"label_3", "<html><head/><body><p><span style=\" font-weight:600;\">O</span>versample:</p></body></html>"},
        {"label_4", "<html><head/><body><p><span style=\" font-weight:600;\">M</span>ute:</p></body></html>"},
        {"label_6", "Stretch:"},
        {"label_7", "<html><head/><body><p><span style=\" font-weight:600;\">F</span> (cap):</p></body></html>"},
        {"label_8", "<html><head/><body><p><span style=\" font-weight:600;\">P</span>rocessing:</p></body></html>"},
        {"DisablePCBox", "Disable"},
        {"label_45", "<html><head/><body><p>(<span style=\" font-weight:600;\">O</span> * 66 * (24 + <span "
                     "style=\" font-weight:600;\">M</span>) + 4 + <span style=\" "
                     "font-weight:600;\">Stretch</span>) * 8ns =<br/>Int. Time</p></body></html>"},
        {"label_34", "Offset"}, {"ZeroNowButton", "Zero"}, {"ZeroClearButton", "Clear"},
        {"DCOffsetCorrection", "Offset Correction"}, {"label_33", "High Voltage"}, {"label_11", "Max:"},
        {"HVMaxLabel", "0 V"}, {"HVEnableButton", "HV:"}, {"label_14", "Limits:"}, {"label_19", "High:"},
        {"label_20", "Low:"}, {"label_17", "Analogs"}, {"ICModeGroupBox", "Ion Chamber Mode"},
        {"label_24", "Averaging Period:"}, {"label_25", "s"}, {"label_18", "Actuator:"}, {"ActuatorCBox", "On"},
        {"label_31", "In"}, {"label_32", "Out"}, {"label_59", "Process Enable"}, {"ProcessCBox", ""},
        {"TimesliceModeCBox", "Time-slice Mode"}, {"label_9", "Range:"}, {"HCCCombineCBox", "Combine Channels"},
        {"label_29", "Filter:"}, {"HCCImmediateDataCBox", "Align with channel data"}, {"DosimetryBox", "Dosimetry"},
        {"label_10", "Target Charge:"}, {"DoseReadbackLabel", "Dose Remaining:"}, {"DoseReadback", "0"},
        {"label_21", "Beam Enable:"}, {"BeamEnableCBox", ""}, {"label_22", "Target Reached:"},
        {"label_13", "Monitor Charge:"}, {"label_28", "Monitor Charge Readback"}, {"BeamChecksBox", "Beam Checks"},
        {"label_23", "Enable"}, {"label_35", "Use Gate"}, {"label_36", "Threshold (A)"}, {"label_41", "Fault"},
        {"label_42", "Over"}, {"label_37", "Instant"}, {"label_38", "2x"}, {"label_39", "Presence (HCC)"},
        {"label_40", "Presence (Sum)"}, {"label_43", "Hard Fault:"}, {"label_44", "Soft Fault:"},
        {"ClearErrorButton", "Clear Faults"}, {"regressionCBox", "Gaussian Fit"}, {"label_47", "Peak Threshold:"},
        {"label_12", "Noise Threshold:"}, {"label_27", "Window:"}, {"label_16", "+/-"}, {"label_26", "Weighting:"},
        {"SaveConfigurationButton", "Save Configuration"},
    });
    // Ties captions to the widgets they describe. Label_5 leads to the integration time combo and
    // not to the edit of similar name, and the four beam-check rows lead to their enable boxes.
    ExpectBuddies(f.page, {{"label_5", "IntegrationTimeCombo"}, {"label_2", "ConversionsPerSampleEdit"},
                           {"label_30", "FilterEdit"}, {"label_33", "HVEdit"}, {"label_24", "AveragingCombo"},
                           {"label_37", "InstantCheckEnableCBox"}, {"label_38", "AverageCheckEnableCBox"},
                           {"label_39", "UnexpectedHCCCheckEnableCBox"}, {"label_40", "UnexpectedSumCheckEnableCBox"},
                           {"label_12", "RegressionThresholdEdit"}});
    ExpectThemeIcons(f.page, {{"ClearErrorButton", "edit-clear-locationbar-rtl"}});
}

TEST_F(Q77Forms, SetupFormStartsAsThePageExpectsIt)
{
    SetupForm f;
    // The frames named here are passed to the shared check, while DataACQFrame is left out and has
    // its own row below because it has no frame shape.
    ExpectSetupFormCommons(f.page, {"DataRateBox", "AdvancedBox", "OffsetSubtractionBox", "HVBox", "AveragingBox",
                                    "ActuatorBox", "ProcessBox"});
    // The three combos come without items, and an empty combo has the current index -1. The
    // renders fill them by hand. Three lamps have a colour of their own, green or yellow; the
    // eight others listed keep the default of the lamp class.
    std::vector<Property> properties{
        {"IntegrationTimeCombo", "maxVisibleItems", 20}, {"IntegrationTimeCombo", "count", 0},
        {"IntegrationTimeCombo", "currentIndex", -1}, {"AveragingCombo", "editable", true},
        {"AveragingCombo", "count", 0}, {"HCCRangeCombo", "count", 0},
        {"ConversionsPerSampleEdit", "toolTip", "Conversions per sample (averaging)."},
        {"ConversionsPerSampleEdit", "inputField", true}, {"SampleRateEdit", "readbackField", true},
        {"label_2", "wordWrap", true},
        {"label_45", "wordWrap", true}, {"DataACQFrame", "frameShape", int(QFrame::NoFrame)},
        {"label_34", "frameShadow", int(QFrame::Sunken)},
        {"label_19", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"label_20", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"label_24", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"label_17", "alignment", int(Qt::AlignCenter)},
        {"ProcessLED", "color", Green},
        {"UnexpectedHCCOverLED", "color", Yellow}, {"UnexpectedSumOverLED", "color", Yellow},
        {"InstantCheckFaultLED", "color", QwwLed::defaultColor()},
        {"InstantCheckOverLED", "color", QwwLed::defaultColor()},
        {"AverageCheckFaultLED", "color", QwwLed::defaultColor()},
        {"AverageCheckOverLED", "color", QwwLed::defaultColor()},
        {"UnexpectedHCCFaultLED", "color", QwwLed::defaultColor()},
        {"UnexpectedSumFaultLED", "color", QwwLed::defaultColor()},
        {"CheckHardFaultLED", "color", QwwLed::defaultColor()},
        {"CheckSoftFaultLED", "color", QwwLed::defaultColor()},
        {"label_35", "wordWrap", true}, {"label_36", "wordWrap", true},
    };
    // Every check box but one starts off.
    for (QCheckBox* box : Own<QCheckBox>(f.page))
        if (box->objectName() != QLatin1String("HCCImmediateDataCBox"))
            EXPECT_FALSE(box->isChecked()) << Name(box->objectName());
    ExpectProperties(f.page, properties);
    // The lower limit of the integration time follows from the formula in label_45 with the
    // smallest O, M and stretch: 2 * 66 * (24 + 24) + 4 + 0 = 6340, times 8 ns gives 50720 ns. The
    // step of 8 is one unit of that formula. HVEdit runs from 0 to 0 and so accepts no voltage
    // until its range is widened, and the weighting is fixed at 2. The scientific boxes have -1
    // for the decimals, which are checked in the loop below.
    ExpectRanges(f.page, {
        {"IntegrationTimeEdit", 50720, 1103520, 8, 250000, -1, " ns", ""},
        {"ConversionsPerSampleEdit", 1, 255, 1, 1, -1, "", ""},
        {"CurrentRangeEdit", 1, 9000, 1, 100, -1, " nA", ""},
        {"ChargeRangeEdit", 1, 9000, 1, 1, -1, " pC", ""},
        {"SampleRateEdit", 0, 1000000, 1, 1000000, -1, " Hz", ""},
        {"FilterEdit", 1, 15, 1, 1, -1, "", ""},
        {"OEdit", 2, 31, 1, 2, -1, "", ""},
        {"MEdit", 24, 31, 1, 24, -1, "", ""},
        {"StretchEdit", 0, 65535, 1, 0, -1, "", ""},
        {"FEdit", 8, 127, 1, 8, -1, "", ""},
        {"PEdit", 1, 10, 1, 1, -1, "", ""},
        {"HVEdit", 0, 0, 1, 0, -1, " V", ""},
        {"HVReadback", -5000, 5000, 1, 0, -1, " V", ""},
        {"HVHighLimitEdit", 0, 2000, 1, 0, -1, " V", ""},
        {"HVLowLimitEdit", 0, 2000, 1, 0, -1, " V", ""},
        {"HCCFilterEdit", 1, 15, 1, 1, -1, "", ""},
        {"HCCTargetDoseEdit", -1720000, 1720000, 1000, 0, -1, " nC", ""},
        {"HCCMonitorDoseEdit", 0, 100000, 0.001, 0, 3, " nC", ""},
        {"HCCMonitorDoseReadback", 0, 100000, 0.001, 0, 3, " nC", ""},
        {"InstantCheckEdit", -10000000, 10000000, 0.000001, 0, -1, "", ""},
        {"AverageCheckEdit", -10000000, 10000000, 0.01, 0, -1, "", ""},
        {"UnexpectedHCCEdit", -10000000, 10000000, 0.01, 0, -1, "", ""},
        {"UnexpectedSumEdit", -10000000, 10000000, 0.01, 0, -1, "", ""},
        {"peakThresholdEdit", 0, 0.0001, 0.000001, 0, -1, "", ""},
        {"RegressionThresholdEdit", 0, 99, 1, 15, -1, " %", ""},
        {"RegressionWindowEdit", 1, 127, 1, 5, -1, "", ""},
        {"RegressionWeightingEdit", 2, 2, 1, 2, -1, "", ""},
    });
    for (const char* name : {"InstantCheckEdit", "AverageCheckEdit", "UnexpectedHCCEdit", "UnexpectedSumEdit",
                             "peakThresholdEdit"}) {
        auto* box = f.find<PlotKit::QScienceSpinBox>(name);
        // Checked here because the range table leaves the decimals of these boxes out. The test of
        // the limits shows that four decimals do not mean rounding to 0.0001.
        EXPECT_EQ(box->decimals(), 4) << name;
        EXPECT_FALSE(box->standardOperation()) << name;
        EXPECT_TRUE(box->additiveStepStyle()) << name;
        // All five are thresholds the user enters, unlike the maximum and integral boxes of the
        // chamber form, which share the class but are displays.
        EXPECT_FALSE(box->isReadOnly()) << name;
    }
    // RegressionWeightingEdit is listed among the displays as well as in the tracking list below:
    // it looks like an editor but has a single possible value.
    ExpectReadOnlyDisplays(f.page, {"CurrentRangeEdit", "ChargeRangeEdit", "SampleRateEdit", "HVReadback",
                                    "HCCMonitorDoseReadback", "RegressionWeightingEdit"});
    ExpectNoKeyboardTracking(f.page, {"IntegrationTimeEdit", "ConversionsPerSampleEdit", "FilterEdit", "OEdit",
                                      "MEdit", "StretchEdit", "FEdit", "PEdit", "HVEdit", "HVHighLimitEdit",
                                      "HVLowLimitEdit", "HCCFilterEdit", "HCCMonitorDoseEdit", "InstantCheckEdit",
                                      "AverageCheckEdit", "UnexpectedHCCEdit", "UnexpectedSumEdit",
                                      "peakThresholdEdit", "RegressionThresholdEdit", "RegressionWindowEdit",
                                      "RegressionWeightingEdit"});
    // The target charge is an exception and cannot simply be moved into the list above: this call
    // passes false where the others use the default.
    ExpectNoKeyboardTracking(f.page, {"HCCTargetDoseEdit"}, false);
    ExpectSpinBoxesRightAligned(f.page, {"RegressionWindowEdit"});
}

TEST_F(Q77Forms, SetupFormEditorsKeepTheirLimits)
{
    SetupForm f;
    // Values outside the range end at the nearest limit, so an integration time of 0 becomes 50720
    // ns. HVEdit turns 100 into 0 because both its limits are 0, and the weighting returns to 2.
    // The monitor charge is not cut but rounded, from 1.23456 to 1.235 at three decimals.
    ExpectEntries(f.page, {
        {"IntegrationTimeEdit", 0, 50720, "50720 ns"},
        {"IntegrationTimeEdit", 2000000, 1103520, "1103520 ns"},
        {"HVEdit", 100, 0, "0 V"},
        {"RegressionWeightingEdit", 0, 2, "2"},
        {"HCCTargetDoseEdit", -2000000, -1720000, "-1720000 nC"},
        {"HCCMonitorDoseEdit", 1.23456, 1.235, "1.235 nC"},
    });
    auto* time = f.find<QSpinBox>("IntegrationTimeEdit");
    // The entries above left this box at its maximum, where a step up would have no effect.
    // Setting 250000 first gives the step room.
    time->setValue(250000);
    time->stepBy(1);
    // One step is 8 ns, so 250000 becomes 250008.
    EXPECT_EQ(time->value(), 250008);
    auto* threshold = f.find<PlotKit::QScienceSpinBox>("InstantCheckEdit");
    // Beyond the lower limit of -10000000, so the box must hold exactly -1e7 afterwards.
    threshold->setValue(-2e7);
    EXPECT_EQ(threshold->value(), -1e7);
    // A plain double spin box with four decimals would round this to 0. The scientific box has to
    // keep the small value, since thresholds in amperes are of this size.
    threshold->setValue(1.5e-6);
    EXPECT_EQ(threshold->value(), 1.5e-6);
    // The text must use an exponent; in fixed notation with four decimals the value would read as
    // zero.
    EXPECT_TRUE(threshold->text().contains(QLatin1Char('e'))) << Name(threshold->text());
}

TEST_F(Q77Forms, SetupFormTypingIsTakenOnlyWhenEditingFinishes)
{
    SetupForm f;
    // The page is shown and the first tab selected before keys are sent, because a widget on a
    // hidden page cannot take the keyboard focus.
    f.page.show();
    f.find<QTabWidget>("SetupTabWidget")->setCurrentIndex(0);
    // 300000 lies within 50720 to 1103520 and differs from the start value of 250000, so the final
    // value can only come from the typing and not from clamping or from the form.
    ExpectTakenWhenEditingFinishes(f.page, "IntegrationTimeEdit", QStringLiteral("300000"), 300000);
    // Both boxes are read-only, so keys must leave them as they are.
    ExpectKeysIgnored(f.page, {"RegressionWeightingEdit", "CurrentRangeEdit"});
}

TEST_F(Q77Forms, SetupFormLooks)
{
    SetupForm f;
    // The same size as in the renders of this form, so the looks checked here match the pictures.
    f.page.resize(340, 860);
    ExpectYellowWhileChecked(f.page, "HVEnableButton");
    // The beam-check heads in small print, the remaining dose large, the
    // editors in the sheet's font and the rest in the page's 8 pt.
    for (const char* name : {"label_35", "label_41", "label_42"})
        EXPECT_EQ(f.find(name)->font().pointSize(), 6) << name;
    // The contrast to the loop above: this head keeps the page's size although it belongs to the
    // same row of beam-check captions.
    EXPECT_EQ(f.find("label_36")->font().pointSize(), 8);
    // Read in pixels because Qt reports a point size of -1 for a font whose size was set in
    // pixels.
    EXPECT_EQ(f.find("DoseReadback")->font().pixelSize(), 17);
    // One box from each of the three spin box classes on the form, so a style rule that misses one
    // of them is noticed.
    for (const char* name : {"IntegrationTimeEdit", "HCCMonitorDoseEdit", "InstantCheckEdit"}) {
        EXPECT_EQ(f.find(name)->font().pointSize(), 10) << name;
        // QFont::family() gives the family that was asked for, not the one the system found, so
        // this also holds on a machine without Arial.
        EXPECT_EQ(Name(f.find(name)->font().family()), "Arial") << name;
    }
    ExpectGreenOnBlack(f.page, {"CurrentRangeEdit", "SampleRateEdit"});
}

// Overwrites texts the way a running page does, then retranslates and expects the form's own texts
// back. It follows that a page has to write its live values again after a change of language.
TEST_F(Q77Forms, RetranslatingRestoresTheTextsThePagesReplace)
{
    SetupForm setup;
    DataForm data;
    ChamberForm chamber;
    for (const char* name : {"DoseReadback", "HVMaxLabel"})
        setup.find<QLabel>(name)->setText(QStringLiteral("12 V"));
    // HVReadback is a label in the data form but a spin box in the setup form, so the lookups by
    // type cannot be exchanged between the two.
    for (const char* name : {"HCCReadback", "DoseReadback", "HVReadback", "AmplitudeReadback0"})
        data.find<QLabel>(name)->setText(QStringLiteral("1.5e-09"));
    chamber.find<QLabel>("label_serialNo")->setText(QStringLiteral("No Calibration Table Loaded."));
    chamber.find<QLabel>("label_datavalid")->setText(QStringLiteral("Data Valid"));
    // Retranslation sets the texts anew on the existing widgets and creates none, which is why the
    // same page objects can be checked afterwards.
    setup.form.retranslateUi(&setup.page);
    data.form.retranslateUi(&data.page);
    chamber.form.retranslateUi(&chamber.page);
    ExpectCaptions(setup.page, {{"DoseReadback", "0"}, {"HVMaxLabel", "0 V"}});
    ExpectCaptions(data.page,
                   {{"HCCReadback", "0"}, {"DoseReadback", "0"}, {"HVReadback", "0 V"}, {"AmplitudeReadback0", "0"}});
    // The bracketed texts are placeholders from the form. Seeing one of them in a running page
    // means that the page has not written its own text yet.
    ExpectCaptions(chamber.page,
                   {{"label_serialNo", "[+ DRWB Serial Number]"}, {"label_datavalid", "[ + Data Validity]"}});
}

// ---------------------------------------------------------------------------
// Renders of every form and tab, with views and combos dressed as the page
// fills them.

TEST_F(Q77Forms, RendersOfEveryFormAndTab)
{
    // The two column titles are shared by all ten calibration tables, whose row counts alone
    // differ.
    const QStringList calibration{QStringLiteral("Gain"), QStringLiteral("Offset")};
    {
        // Each form lives in its own block and is destroyed before the next one is built, so no
        // window or dressed data carries over into the next pictures. The chamber form is drawn
        // without any dressing.
        ChamberForm f;
        f.page.resize(330, 760);
        ShootTabs(f.page, "q77", "Q77ICPage");
    }
    {
        DataForm f;
        DressDataForm(f.page, 128, 2);
        ShootTabs(f.page, "q77", "Q77DataPage");
    }
    {
        CalibrationForm f;
        // The numbers are rows: 128 for the channel table, one for each HCC and HV table, two for
        // the analog output and input. All ten views named in the calibration test are filled, as
        // an empty table would say little about its layout.
        Dress(f.page, {{"CalibrationView", 128, calibration}, {"HCCCalibrationView1", 1, calibration},
                       {"HCCCalibrationView5", 1, calibration}, {"HCCCalibrationView10", 1, calibration},
                       {"HCCCalibrationView20", 1, calibration}, {"CalibrationViewOutput", 2, calibration},
                       {"CalibrationViewInput", 2, calibration}, {"HVDACCalView", 1, calibration},
                       {"HVADCCalView", 1, calibration}, {"HVExtADCCalView", 1, calibration}});
        f.page.resize(340, 600);
        ShootTabs(f.page, "q77", "Q77CalibrationPage");
    }
    {
        SetupForm f;
        // For a combo the row count is 0 and the list holds the items to show. Without this the
        // three combos would be drawn empty, since the form brings no items.
        Dress(f.page, {{"IntegrationTimeCombo", 0, {QStringLiteral("1000 µs")}},
                       {"AveragingCombo", 0, {QStringLiteral("1.667e-01")}},
                       {"HCCRangeCombo", 0, {QStringLiteral("20uA")}}});
        // The trigger part is a widget of its own within the form and is filled separately from
        // the combos.
        DressTrigger(f.page);
        // The widest thresholds the boxes take.
        f.find<QDoubleSpinBox>("InstantCheckEdit")->setValue(-1.2345e-5);
        // This is the lower limit of the box, so the picture shows whether the longest values
        // still fit. Both thresholds are set before the pictures are taken.
        f.find<QDoubleSpinBox>("UnexpectedSumEdit")->setValue(-1e7);
        f.page.resize(340, 860);
        ShootTabs(f.page, "q77", "Q77SetupPage");
    }
}
