// The J61 page's forms as the page takes them: every widget the page
// addresses by name with its settings, the texts the forms show before the
// first value record, the channel button groups, and what the style sheets
// do to readings before and after the page makes them editable.
#include "pages/BoardFormTestSupport.h"

#include "ui_J61CalibrationPage.h"
#include "ui_J61DataPage.h"
#include "ui_J61SetupPage.h"

#include <QRadioButton>
#include <QTest>

using namespace BoardForms;

namespace {

using DataForm = Built<Ui_J61DataPage>;
using SetupForm = Built<Ui_J61SetupPage>;
using CalibrationForm = Built<Ui_J61CalibrationPage>;

// The exact value the calibration form's LED colour is compared with.
const QColor Green(0, 255, 0);
// Qt gives AlignTrailing the same bit as AlignRight, so the mask is 0x02 | 0x80 = 0x82. It is an
// int so that it can stand as a plain property value, like int(Qt::AlignCenter) in the setup test.
const int Right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;

// Adds nothing to CLocale and serves to name the suite. Expected texts such as "36.4" and
// "2.500e-01" are written with a decimal point, so they match only under a locale that uses one.
struct J61Forms : CLocale
{
};

// The full style sheet of a channel's check box. The two differ only in the background, light cyan
// for channel 1 and green for channel 2. The text is compared as a whole, so a changed space or
// line break in the form counts as a difference, even if the look stays the same.
const char* ChannelSheet(bool second)
{
    return second ? "background-color: rgb(0, 255, 0);\nmargin: 0px;\npadding: 2px;\npadding-left: 4px;\n"
                    "text-align: right;\nfont-weight: bold;\nfont-size: 10pt;\nfont-family: \"Arial\";"
                  : "background-color: rgb(113, 255, 255);\nmargin: 0px;\npadding: 2px;\npadding-left: 4px;\n"
                    "text-align: right;\nfont-weight: bold;\nfont-size: 10pt;\nfont-family: \"Arial\";";
}

} // namespace

TEST_F(J61Forms, DataFormShowsTheDbDtProbeUntilTheFirstValueRecord)
{
    DataForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J61DataPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Data");
    EXPECT_EQ(f.page.size(), QSize(234, 422));
    ExpectKinds(f.page, {
        {"QGroupBox", {"AnalogIn1Box", "AnalogIn2Box"}},
        {"QRadioButton", {"AnalogIn1Button1", "AnalogIn1Button2", "AnalogIn2Button1", "AnalogIn2Button2"}},
        {"QCheckBox", {"AnalogIn1CBox", "AnalogIn2CBox"}},
        {"QLabel", {"AnalogIn1", "AnalogIn2", "label_9"}},
        {"QDoubleSpinBox", {"Temperature"}},
        {"QButtonGroup", {"AnalogIn1Group", "AnalogIn2Group"}},
    });
    // The texts of a dB/dt probe, each on the button that sends its range:
    // button 1 sends range 0, which is 2.5 kG on the field channel.
    ExpectCaptions(f.page, {
        {"AnalogIn1Box", "dBdT (T/s)"}, {"AnalogIn1Button1", "1x"}, {"AnalogIn1Button2", "10x"},
        {"AnalogIn2Box", "Field"}, {"AnalogIn2Button1", "2.5 kG"}, {"AnalogIn2Button2", "0.25 kG"},
        {"AnalogIn1CBox", "1"}, {"AnalogIn2CBox", "2"}, {"AnalogIn1", "0"}, {"AnalogIn2", "0"},
        {"label_9", "Temperature:"},
    });
    // The four radio buttons are split over two groups, which is what lets each channel hold a
    // choice of its own.
    ExpectGroup(f.page, "AnalogIn1Group", {"AnalogIn1Button1", "AnalogIn1Button2"});
    ExpectGroup(f.page, "AnalogIn2Group", {"AnalogIn2Button1", "AnalogIn2Button2"});
    // No range is marked at the start. An exclusive group allows this only until the first choice,
    // since a click cannot clear the checked button again.
    ExpectAll(f.page, "checked", false, {"AnalogIn1Button1", "AnalogIn1Button2", "AnalogIn2Button1", "AnalogIn2Button2"});
    // The channels start differently: channel 2 is ticked, channel 1 is not. The maximum width
    // 16777215 is Qt's "no limit", so the value labels may grow sideways but stay at most 21
    // pixels high.
    ExpectProperties(f.page, {
        {"AnalogIn1CBox", "checked", false}, {"AnalogIn1CBox", "minimumSize", QSize(73, 21)},
        {"AnalogIn1CBox", "styleSheet", ChannelSheet(false)},
        {"AnalogIn2CBox", "checked", true}, {"AnalogIn2CBox", "enabled", true},
        {"AnalogIn2CBox", "minimumSize", QSize(73, 21)}, {"AnalogIn2CBox", "styleSheet", ChannelSheet(true)},
        {"AnalogIn1", "minimumSize", QSize(112, 0)}, {"AnalogIn1", "maximumSize", QSize(16777215, 21)},
        {"AnalogIn1", "alignment", Right},
        {"AnalogIn2", "minimumSize", QSize(112, 0)}, {"AnalogIn2", "maximumSize", QSize(16777215, 21)},
        {"AnalogIn2", "alignment", Right},
        {"Temperature", "minimumSize", QSize(100, 24)},
        {"Temperature", "styleSheet", "font-size: 8pt;\nmin-height: 18px;"},
    });
    // From -30 to 200 in steps of 0.1, starting at 0 with one decimal. The entries further down
    // follow from this: 250 is clamped to 200, -40 to -30, and 36.44 is rounded to 36.4 in the
    // stored value as well as in the text.
    ExpectRanges(f.page, {{"Temperature", -30, 200, 0.1, 0, 1, " \u2103", ""}});
    ExpectReadings(f.page, {"Temperature"});
    ExpectSpinBoxesRightAligned(f.page);
    // The board's temperature is shown within what the field holds.
    ExpectEntries(f.page, {{"Temperature", 250, 200, "200.0 \u2103"}, {"Temperature", -40, -30, "-30.0 \u2103"},
                           {"Temperature", 36.44, 36.4, "36.4 \u2103"}});
}

TEST_F(J61Forms, ChannelButtonsAreExclusivePerChannelAndTheValuesGreenOnBlack)
{
    DataForm f;
    f.page.show();
    // Returns false if the window is not exposed before the timeout; the assertion then ends the
    // test before anything is clicked or measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.page));
    auto* b12 = f.find<QRadioButton>("AnalogIn1Button2");
    auto* b21 = f.find<QRadioButton>("AnalogIn2Button1");
    auto* b22 = f.find<QRadioButton>("AnalogIn2Button2");
    // One click in each group. Both buttons must stay checked, which would fail if the four shared
    // a single exclusive group.
    b12->click();
    b21->click();
    EXPECT_TRUE(b12->isChecked());
    EXPECT_TRUE(b21->isChecked());
    // The second click in channel 2 moves the choice from button 1 to button 2 and must leave
    // channel 1 alone.
    b22->click();
    EXPECT_TRUE(b22->isChecked());
    EXPECT_FALSE(b21->isChecked());
    EXPECT_TRUE(b12->isChecked()) << "channel 1 keeps its choice";

    // Two checks per label, because neither is enough alone: a black area could have lost its
    // text, and green text could stand on another background.
    for (const char* value : {"AnalogIn1", "AnalogIn2"}) {
        const Look look(f.find(value));
        EXPECT_GT(look.share(Black), 0.5) << value;
        EXPECT_TRUE(look.greenInk()) << value;
    }
    ExpectGreenOnBlackWhileEnabled(f.page, {"Temperature"});
}

TEST_F(J61Forms, SetupFormHasEveryWidgetWithItsSettings)
{
    SetupForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J61SetupPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Setup");
    EXPECT_EQ(f.page.size(), QSize(250, 453));
    // A sheet on the page would pass down to its children, so an empty one means the page itself
    // imposes no styling on the fields.
    EXPECT_TRUE(f.page.styleSheet().isEmpty());
    ExpectKinds(f.page, {{"QWidget", {"AveragingBox"}}, {"QComboBox", {"AveragingCombo"}},
                         {"QGroupBox", {"BufferSetupBox"}}, {"QSpinBox", {"BufferSizeEdit"}}});
    ExpectCaptions(f.page, {{"label", "Averaging Period:"}, {"label_12", "s"},
                            {"BufferSetupBox", "Buffer Contiguous Data"}, {"BufferSizeLabel", "Buffer Size:"}});
    // A label's buddy is the widget that takes the focus when the label's shortcut key is pressed.
    ExpectBuddies(f.page, {{"label", "AveragingCombo"}, {"BufferSizeLabel", "BufferSizeEdit"}});
    const char* tip = "Acquire a limited number of samples that are contiguous in time.";
    // The averaging combo holds no entries of its own, so the form offers no period until some are
    // added, though one can be typed. With keyboardTracking off, typing 2000 does not report 2, 20
    // and 200 on the way; the value is announced when editing ends. A checkable group box disables
    // its contents while unchecked.
    ExpectProperties(f.page, {
        {"AveragingCombo", "editable", true}, {"AveragingCombo", "minimumSize", QSize(90, 0)},
        {"AveragingCombo", "count", 0},
        {"BufferSetupBox", "checkable", true}, {"BufferSetupBox", "checked", true},
        {"BufferSetupBox", "alignment", int(Qt::AlignCenter)}, {"BufferSetupBox", "toolTip", tip},
        {"BufferSizeEdit", "toolTip", tip}, {"BufferSizeEdit", "minimumSize", QSize(90, 29)},
        {"BufferSizeEdit", "keyboardTracking", false}, {"BufferSizeEdit", "inputField", true},
    });
    // The minimum of 1 rules out an empty buffer and the maximum is the largest 16-bit unsigned
    // number. Hence 0 becomes 1 and 70000 becomes 65535 in the entries below, while the start
    // value 2000 lies inside the range.
    ExpectRanges(f.page, {{"BufferSizeEdit", 1, 65535, 1, 2000, -1, "", ""}});
    ExpectSpinBoxesRightAligned(f.page);
    ExpectTabOrder(f.page, {"AveragingCombo", "BufferSetupBox", "BufferSizeEdit"});
    ExpectEntries(f.page, {{"BufferSizeEdit", 0, 1, "1"}, {"BufferSizeEdit", 70000, 65535, "65535"}});
}

TEST_F(J61Forms, CalibrationFormHasEveryWidgetWithItsSettings)
{
    CalibrationForm f;
    EXPECT_EQ(Str(f.page.objectName()), "J61CalibrationPage");
    EXPECT_EQ(Str(f.page.windowTitle()), "Calibration");
    EXPECT_EQ(f.page.size(), QSize(250, 473));
    // Kept as one list because the three fields share their class, alignment and read-only state;
    // a further coefficient added here is covered by those checks, but needs its own range and
    // entries.
    const std::vector<const char*> coefficients{"tempco_a1_edit", "tempco_a2_edit", "tempco_offset_edit"};
    ExpectKinds(f.page, {
        {"PlotKit::VRXTableView", {"CalibrationView2", "CalibrationView1"}},
        {"QGroupBox", {"TempCompBox", "ProbeBox"}},
        {"PlotKit::QScienceSpinBox", coefficients},
        {"QDoubleSpinBox", {"TemperatureEdit"}},
        {"QSpinBox", {"ProbeNumberEdit"}},
        {"QwwLed", {"ProbeNumberLED"}},
        {"QPushButton", {"ClearCalibrationButton"}},
    });
    ExpectCaptions(f.page, {
        {"TempCompBox", "Temperature Compensation"}, {"label", "Gain a1:"}, {"label_2", "Gain a2:"},
        {"label_3", "Offset:"}, {"label_4", "Calibration temperature:"}, {"ProbeBox", "Probe"},
        {"label_5", "Probe number:"}, {"ClearCalibrationButton", "Clear All Calibrations"},
    });
    // Equal minimum and maximum sizes fix the LED at 16 by 16 pixels. It starts unlit, and the
    // number and temperature fields start closed to typing.
    ExpectProperties(f.page, {
        {"CalibrationView2", "cornerButtonText", "Channel 2"}, {"CalibrationView1", "cornerButtonText", "Channel 1"},
        {"label_4", "wordWrap", true},
        {"ProbeNumberLED", "minimumSize", QSize(16, 16)}, {"ProbeNumberLED", "maximumSize", QSize(16, 16)},
        {"ProbeNumberLED", "color", Green}, {"ProbeNumberLED", "checked", false},
        {"ProbeNumberEdit", "readOnly", true}, {"TemperatureEdit", "readOnly", true},
    });
    // Both tables must match in size and look. With the horizontal scroll bar switched off,
    // columns wider than the view get no bar to reach them.
    for (const char* view : {"CalibrationView2", "CalibrationView1"})
        ExpectProperties(f.page, {{view, "maximumSize", QSize(250, 70)},
                                  {view, "horizontalScrollBarPolicy", int(Qt::ScrollBarAlwaysOff)},
                                  {view, "showGrid", false}});
    // The compensation coefficients keep what the board holds at full
    // precision and show three digits after the point in exponent form.
    ExpectScienceFields(f.page, {{"tempco_a1_edit", 3}, {"tempco_a2_edit", 3}, {"tempco_offset_edit", 3}});
    for (const char* c : coefficients)
        ExpectProperties(f.page, {{c, "readOnly", true}, {c, "alignment", Right}});
    ExpectRanges(f.page, {
        {"tempco_a1_edit", -99.999, 99.999, 0.01, 0, -1, "", ""},
        {"tempco_a2_edit", -99.999, 99.999, 0.01, 0, -1, "", ""},
        {"tempco_offset_edit", -99.999, 99.999, 0.01, 0, -1, " Gauss/C", ""},
        // Qt's default maximum, 99.99, rounded to the one decimal shown.
        {"TemperatureEdit", 0, 100, 0.1, 0, 1, "", ""},
        {"ProbeNumberEdit", 0, 2000000000, 1, 0, -1, "", ""},
    });
    // Value and text are checked apart: 1.234567e-5 is kept whole although the field shows
    // 1.235e-05. An entry of 150 is clamped to 99.999, whose text rounds up to 1.000e+02, above
    // the field's own maximum. The largest int, 2147483647, drops to 2000000000.
    ExpectEntries(f.page, {
        {"tempco_a1_edit", 1.234567e-5, 1.234567e-5, "1.235e-05"},
        {"tempco_a2_edit", -0.0421, -0.0421, "-4.210e-02"},
        {"tempco_offset_edit", 0.25, 0.25, "2.500e-01 Gauss/C"},
        {"tempco_a1_edit", 150, 99.999, "1.000e+02"},
        {"TemperatureEdit", 150, 100, "100.0"},
        {"TemperatureEdit", -5, 0, "0.0"},
        {"TemperatureEdit", 23.46, 23.5, "23.5"},
        {"ProbeNumberEdit", 2147483647, 2000000000, "2000000000"},
    });
    ExpectSpinBoxesRightAligned(f.page, {"ProbeNumberEdit"});
    ExpectThemeIcons(f.page, {{"ClearCalibrationButton", "run-build-clean"}});
    // The cast gives null for any other kind of layout, and itemAt gives null past the end, so
    // both assertions must come before the item is used. The sixth and last item is a spacer with
    // stretch 1, which takes up spare height below the widgets.
    auto* column = qobject_cast<QVBoxLayout*>(f.page.layout());
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->count(), 6);
    EXPECT_NE(column->itemAt(5)->spacerItem(), nullptr);
    EXPECT_EQ(column->stretch(5), 1);
}

TEST_F(J61Forms, CalibrationFieldsLoseTheReadingLookOnceThePageMakesThemEditable)
{
    CalibrationForm f;
    const std::vector<const char*> fields{"tempco_a1_edit", "tempco_a2_edit", "tempco_offset_edit", "TemperatureEdit",
                                          "ProbeNumberEdit"};
    // Checked first, so that the later absence of green on black shows a change and not a look
    // that was never there.
    ExpectGreenOnBlackWhileEnabled(f.page, fields);
    // What the page does for a field probe's first calibration record.
    for (const char* name : fields)
        f.find<QAbstractSpinBox>(name)->setReadOnly(false);
    // Widgets inherit the sheets of the boxes around them, so emptying the two box sheets restyles
    // the fields without touching each one.
    f.find("TempCompBox")->setStyleSheet(QString());
    f.find("ProbeBox")->setStyleSheet(QString());
    // The limit is 0.05 and not zero, which leaves room for dark text and borders on a light
    // field.
    for (const char* name : fields) {
        const Look look(f.find(name));
        EXPECT_LT(look.share(Black), 0.05) << name;
        EXPECT_FALSE(look.greenInk()) << name;
    }
}

TEST_F(J61Forms, FormsKeepAGivenObjectNameAndTranslateInTheirOwnContext)
{
    // The name given beforehand differs from the form's own, such as J61DataPage, so a setup that
    // overwrote it would show.
    ExpectKeepsAGivenObjectName<Ui_J61DataPage>("DataPageOfBoard13");
    ExpectKeepsAGivenObjectName<Ui_J61SetupPage>("SetupPageOfBoard13");
    ExpectKeepsAGivenObjectName<Ui_J61CalibrationPage>("CalibrationPageOfBoard13");
    // A translation is found by context and source text together, so changing either the form's
    // class name or a caption loses it. One or two captions stand for each form.
    ExpectRetranslatedInOwnContext<Ui_J61DataPage>("J61DataPage",
                                                   {{"AnalogIn1Box", "dBdT (T/s)"}, {"AnalogIn2Button1", "2.5 kG"}});
    ExpectRetranslatedInOwnContext<Ui_J61SetupPage>("J61SetupPage", {{"label", "Averaging Period:"}});
    ExpectRetranslatedInOwnContext<Ui_J61CalibrationPage>("J61CalibrationPage",
                                                          {{"TempCompBox", "Temperature Compensation"}});
}

TEST_F(J61Forms, Screenshots)
{
    DataForm data;
    // The form starts with no range chosen, so each channel needs one set for the picture.
    data.find<QRadioButton>("AnalogIn1Button1")->setChecked(true);
    data.find<QRadioButton>("AnalogIn2Button1")->setChecked(true);
    data.find<QLabel>("AnalogIn1")->setText(QStringLiteral("-0.0123"));
    data.find<QLabel>("AnalogIn2")->setText(QStringLiteral("1.2345"));
    ShootForm(data.page, "j61", "J61DataPage");
    // The texts the page gives a field probe, for the longest captions.
    data.find<QGroupBox>("AnalogIn1Box")->setTitle(QStringLiteral("Info"));
    data.find<QRadioButton>("AnalogIn1Button1")->setText(QStringLiteral("Temp (C)"));
    data.find<QRadioButton>("AnalogIn1Button2")->setText(QStringLiteral("Comp (V)"));
    data.find<QRadioButton>("AnalogIn2Button1")->setText(QStringLiteral("25 kG"));
    data.find<QRadioButton>("AnalogIn2Button2")->setText(QStringLiteral("6 kG"));
    ShootForm(data.page, "j61", "J61DataPage_field_probe");
    SetupForm setup;
    // The combo is empty in the form; one sample period gives it something to show.
    Dress(setup.page, {{"AveragingCombo", {"1.000e-04"}}});
    ShootForm(setup.page, "j61", "J61SetupPage");
    CalibrationForm calibration;
    Dress(calibration.page, {{"CalibrationView2", {"Gain", "Offset"}, 2}, {"CalibrationView1", {"Gain", "Offset"}, 2}});
    // QAbstractSpinBox has no setter for the value, so it goes through the property system, which
    // serves the three spin box classes alike. Read-only blocks typing, not this. A misspelt
    // property name would not stop the program; the field would just keep its old value.
    calibration.find<QAbstractSpinBox>("tempco_a1_edit")->setProperty("value", 1.234567e-5);
    calibration.find<QAbstractSpinBox>("tempco_offset_edit")->setProperty("value", -0.25);
    calibration.find<QAbstractSpinBox>("TemperatureEdit")->setProperty("value", 23.5);
    calibration.find<QAbstractSpinBox>("ProbeNumberEdit")->setProperty("value", 1234567890);
    ShootForm(calibration.page, "j61", "J61CalibrationPage");
}
