// What the Q77 and Q99 forms share: the data forms hold the same widgets
// under the same names, and both pages have the same kinds of controls.
#pragma once

#include "pages/FormTestSupport.h"

#include "platform/QwwLed.h"
#include "tools/TriggerSetupWidget.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QTest>

namespace FormTest {

// Looks widgets up by object name and compares their kinds, captions, properties, ranges and
// painted colours with tables written out here, so a caller only hands over a built page. Some
// functions that take a mutable page show it, and none hides it again, so later checks on the same
// page meet it shown. The HCC, radio and yellow-button checks drive the controls themselves and
// compare the outcome after each step. The Dress functions fill a page with content before it is
// drawn. A failing ASSERT returns only from the helper it stands in, so the calling test goes on.
inline void ExpectDataFormCatalogue(const QWidget& page)
{
    EXPECT_EQ(Name(page.windowTitle()), "Data");
    ExpectTabs(page, "tabWidget", {{"tab", "All Channels", ""}, {"tab_2", "Banks", ""}, {"tab_3", "Peak", ""}});
    ExpectKinds(page, {
        {"QComboBox", {"UnitsComboBox", "BankSizeCombo"}},
        {"QTreeView", {"dataTreeView", "dataBankTreeView", "analogInputView", "outputView"}},
        {"QGroupBox", {"Peak0Box", "groupBox", "groupBox_3"}},
        {"QDoubleSpinBox", {"PositionReadback0", "WidthReadback0"}},
        {"QSpinBox", {"ConfidenceReadback0"}},
        {"QLabel", {"AmplitudeReadback0", "ChannelSumRaw", "ChannelSumFiltered", "HCCReadback",
                    "HCCReadbackFiltLabel", "HCCReadbackFilt", "DoseReadbackLabel", "DoseReadback", "label_5",
                    "label_6", "HVReadback", "ExtHVReadback", "DigitalOutLabel"}},
        {"QFrame", {"HCCFrame", "frame", "frame_2"}},
        {"QCheckBox", {"HCCCBox", "DigitalOut1", "DigitalOut2", "DigitalOut3", "DigitalOut4"}},
        {"QwwLed", {"BeamEnableLED", "HCCTargetReachedLED", "HVOverLimitLED", "HVUnderLimitLED", "DigitalIn1",
                    "DigitalIn2", "DigitalIn3", "DigitalIn4"}},
    });
    ExpectCaptions(page, {
        {"label_2", "Units:"}, {"label_3", "Bank Size:"}, {"Peak0Box", "Peak"}, {"label_18", "Position:"},
        {"label_19", "Width (σ):"}, {"label_20", "Amplitude:"}, {"AmplitudeReadback0", "0"},
        {"label_22", "Confidence:"}, {"groupBox", "Statistics"}, {"label_7", "Sum (raw):"},
        {"ChannelSumRaw", "0"}, {"label_21", "Sum (filtered):"}, {"ChannelSumFiltered", "0"}, {"HCCCBox", "HCC:"},
        {"HCCReadback", "0"}, {"HCCReadbackFiltLabel", "Filtered:"}, {"HCCReadbackFilt", "0"},
        {"DoseReadbackLabel", "Dose Remaining:"}, {"DoseReadback", "0"}, {"label_5", "Beam Enabled:"},
        {"label_6", "Target Reached:"}, {"groupBox_3", "High Voltage"}, {"label", "HV:"}, {"HVReadback", "0 V"},
        {"label_14", "Ext. HV:"}, {"ExtHVReadback", "0 V"}, {"label_17", "Over"}, {"label_16", "Under"},
        {"label_4", "Dig."}, {"DigitalOutLabel", "Out"}, {"label_10", "In"}, {"label_8", "1"}, {"label_11", "2"},
        {"label_12", "3"}, {"label_13", "4"}, {"DigitalOut1", ""}, {"DigitalOut2", ""}, {"DigitalOut3", ""},
        {"DigitalOut4", ""},
    });
    // Enum and flag values are held as ints here, so the rows below compare plain numbers.
    const int selectItems = QAbstractItemView::SelectItems;
    const int off = Qt::ScrollBarAlwaysOff;
    // AlignTrailing has the same bit as AlignRight in Qt, so this is 0x02 | 0x80 = 0x82. A label
    // that is aligned right but not centred vertically gives 0x02 and does not match.
    const int right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;
    const QColor green(0, 255, 0);
    // The combos must be empty in the bare form, because their items come from the page at run
    // time. The edit triggers of outputView are three flags in one int: 1 for CurrentChanged, 2
    // for DoubleClicked and 8 for EditKeyPressed make 11, so a trigger added or dropped in the
    // form changes the number.
    std::vector<Property> properties{
        {"HCCCBox", "toolTip", "High Current Channel"}, {"HCCCBox", "checked", false},
        {"UnitsComboBox", "count", 0}, {"BankSizeCombo", "count", 0},
        {"dataTreeView", "selectionBehavior", selectItems},
        {"analogInputView", "selectionBehavior", selectItems},
        {"outputView", "editTriggers",
         int(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed)},
        {"outputView", "alternatingRowColors", true},
        {"outputView", "selectionMode", int(QAbstractItemView::NoSelection)},
        {"BeamEnableLED", "color", QColor(255, 255, 0)}, {"HCCTargetReachedLED", "color", green},
        {"HVOverLimitLED", "color", QwwLed::defaultColor()}, {"HVUnderLimitLED", "color", QwwLed::defaultColor()},
        {"DigitalIn1", "color", green}, {"DigitalIn2", "color", green}, {"DigitalIn3", "color", green},
        {"DigitalIn4", "color", green},
        {"DigitalOutLabel", "alignment", int(Qt::AlignCenter)}, {"label_10", "alignment", int(Qt::AlignCenter)},
        {"HCCReadbackFiltLabel", "alignment", right}, {"DoseReadbackLabel", "alignment", right},
    };
    // The four trees serve as flat lists, with no root decoration and nothing to expand. With
    // uniformRowHeights the view measures one row and takes the others to be as tall, which holds
    // only while no row needs more height.
    for (const char* view : {"dataTreeView", "dataBankTreeView", "analogInputView", "outputView"}) {
        properties.push_back({view, "rootIsDecorated", false});
        properties.push_back({view, "uniformRowHeights", true});
        properties.push_back({view, "itemsExpandable", false});
    }
    // With both scroll bars off and no frame, these two views blend into the form, and a row that
    // does not fit cannot be reached by a scroll bar.
    for (const char* view : {"analogInputView", "outputView"}) {
        properties.push_back({view, "frameShape", int(QFrame::NoFrame)});
        properties.push_back({view, "verticalScrollBarPolicy", off});
        properties.push_back({view, "horizontalScrollBarPolicy", off});
        properties.push_back({view, "autoScroll", false});
        properties.push_back({view, "showDropIndicator", false});
    }
    // Shape and shadow are separate properties of QFrame and both are needed for the raised look,
    // so each frame gets two rows.
    for (const char* frame : {"HCCFrame", "frame", "frame_2"}) {
        properties.push_back({frame, "frameShape", int(QFrame::WinPanel)});
        properties.push_back({frame, "frameShadow", int(QFrame::Raised)});
    }
    // These readouts are QLabels, and QLabel has no readOnly property of its own, so the form must
    // set it as a dynamic one. It does not change how a label behaves; it is there for whatever
    // looks it up by name, and renaming it in the form breaks that lookup silently.
    for (const char* readout : {"AmplitudeReadback0", "ChannelSumRaw", "ChannelSumFiltered", "HCCReadback",
                                "HCCReadbackFilt", "DoseReadback", "HVReadback", "ExtHVReadback"}) {
        properties.push_back({readout, "readOnly", true});
        properties.push_back({readout, "alignment", right});
    }
    ExpectProperties(page, properties);
    // The numbers are the bounds, the step, the start value and the decimals. ConfidenceReadback0
    // is an integer box without decimals and carries -1 in that column.
    ExpectRanges(page, {
        {"PositionReadback0", 0, 128, 0.001, 0, 3, "", ""},
        {"WidthReadback0", 0, 128, 0.001, 0, 3, "", ""},
        {"ConfidenceReadback0", 0, 100, 1, 0, -1, "%", ""},
    });
    ExpectReadOnlyDisplays(page, {"PositionReadback0", "WidthReadback0", "ConfidenceReadback0"});
    ExpectSpinBoxesRightAligned(page);
    // Each row gives the value set, the value expected back and the text. A box first rounds to
    // its decimals, so 33.12345 becomes 33.123, and it clamps to its bounds, so 200 becomes 128
    // and -1 becomes 0.
    ExpectEntries(page, {
        {"PositionReadback0", 200, 128, "128.000"},
        {"PositionReadback0", 33.12345, 33.123, "33.123"},
        {"WidthReadback0", -1, 0, "0.000"},
        {"ConfidenceReadback0", 150, 100, "100%"},
        {"ConfidenceReadback0", -5, 0, "0%"},
    });
}

// Clearing the HCC box hides exactly its eight details; the readback and
// the box stay.
inline void ExpectHCCBoxHidesItsEightDetails(QWidget& page)
{
    // The names hidden on entry, as one string separated by spaces. Later comparisons start from
    // it and not from an empty list, so a page may keep other widgets hidden for reasons of its
    // own.
    const std::string shown = ExplicitlyHidden(page);
    auto* box = Named<QCheckBox>(page, "HCCCBox");
    ASSERT_NE(box, nullptr);
    // Checking must leave the hidden set as it was, so the eight details have to be visible on
    // entry, whatever state the box had then.
    box->setChecked(true);
    EXPECT_EQ(ExplicitlyHidden(page), shown);
    // The box is checked by now, so this is a real change and emits toggled. QAbstractButton emits
    // nothing when the state stays the same, and the details would then not react.
    box->setChecked(false);
    // When nothing was hidden, splitting the empty string without SkipEmptyParts would yield one
    // empty name, which would later put a stray space into the joined text.
    QStringList hidden = QString::fromStdString(shown).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    hidden << "HCCReadbackFiltLabel" << "HCCReadbackFilt" << "DoseReadbackLabel" << "DoseReadback" << "label_5"
           << "BeamEnableLED" << "label_6" << "HCCTargetReachedLED";
    // The comparison is between whole strings, so the order counts. QStringList sorts by character
    // code, which puts BeamEnableLED before label_5, and ExplicitlyHidden has to return its names
    // in the same order.
    hidden.sort();
    EXPECT_EQ(ExplicitlyHidden(page), Name(hidden.join(QLatin1Char(' '))));
    EXPECT_FALSE(Named(page, "HCCReadback")->isHidden());
    EXPECT_FALSE(box->isHidden());
    // As the user clicks it.
    page.show();
    // QCheckBox reacts only to clicks on its indicator and its text. A point 8 pixels from the
    // left edge meets the indicator, while the centre of a box stretched by its layout could miss
    // both. The box was unchecked above, so one click checks it.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(ExplicitlyHidden(page), shown);
}

// Readouts green on black while enabled, grey on black while disabled; a
// caption is no readout; the HCC captions on their colours.
inline void ExpectDataFormLooks(QWidget& page)
{
    page.resize(340, 700);
    page.show();
    // Index 2 is the third tab, Peak. The tab widget hides the tabs that are not current, so
    // PositionReadback0 gets its final place and size only once its tab is in front.
    Named<QTabWidget>(page, "tabWidget")->setCurrentIndex(2);
    for (const char* name : {"HCCReadback", "HVReadback", "ChannelSumRaw", "PositionReadback0"}) {
        QWidget* readout = Named<QWidget>(page, name);
        // A new Look is taken after each change of state, so the two sets of colours come from two
        // separate pictures of the same widget.
        Look enabled(readout);
        // More than half must be black, not all of it, because the digits and the frame take their
        // share and that share varies with the font.
        EXPECT_GT(enabled.share(Black), 0.5) << name;
        EXPECT_TRUE(enabled.greenInk()) << name;
        readout->setEnabled(false);
        Look disabled(readout);
        EXPECT_GT(disabled.share(Black), 0.5) << name;
        EXPECT_FALSE(disabled.greenInk()) << name;
        EXPECT_TRUE(disabled.greyInk()) << name;
        // Enabled again, so that later checks find the page as it was.
        readout->setEnabled(true);
    }
    // The check from the other side: the text of a plain caption covers less than a tenth of it,
    // so a style sheet that painted every label black would pass the loop above and fail here.
    EXPECT_LT(Look(Named<QWidget>(page, "label_7")).share(Black), 0.1);
    EXPECT_GT(Look(Named<QWidget>(page, "HCCCBox")).share(qRgb(113, 255, 255)), 0.3);
    EXPECT_GT(Look(Named<QWidget>(page, "HCCReadbackFiltLabel")).share(qRgb(115, 255, 115)), 0.3);
}

// The analog views, the data trees and the combos as the page fills them,
// for the renders.
inline void DressDataForm(QWidget& page, int channels, int analogInputs)
{
    Dress(page, {{"dataTreeView", channels, {QStringLiteral("Channel"), QStringLiteral("Data (A)")}, true},
                 {"dataBankTreeView", 4, {QStringLiteral("Bank"), QStringLiteral("Data (A)")}, true},
                 {"analogInputView", analogInputs, {QStringLiteral("Analog"), QStringLiteral("Data (V)")}, true},
                 {"outputView", 2, {QStringLiteral("DAC (V)")}},
                 {"UnitsComboBox", 0, {QStringLiteral("A")}},
                 {"BankSizeCombo", 0, {QStringLiteral("32")}}});
    page.resize(340, 700);
    // With the box unchecked its eight details would be missing from the renders.
    Named<QCheckBox>(page, "HCCCBox")->setChecked(true);
}

// What both setup forms show alike: the offset, high-voltage, dosimetry and
// fit controls' tool tips and states, the lamps' colours, the raised
// frames of the measuring tab and the button icons.
inline void ExpectSetupFormCommons(const QWidget& page, std::initializer_list<const char*> frames)
{
    const QColor green(0, 255, 0);
    // The checkable rows matter as much as the checked ones, since a button that is not checkable
    // ignores setChecked. NoFocus keeps the sample rate out of the tab order and out of reach of a
    // click that would give it the focus.
    std::vector<Property> properties{
        {"ZeroNowButton", "toolTip", "Set the latest data sample as the background offset vector."},
        {"ZeroClearButton", "toolTip", "Clear the background offset vector."},
        {"HVEnableButton", "checkable", true}, {"HVEnableButton", "checked", false},
        {"HVEnableButton", "toolTip", "Enable high voltage output (external bias)."},
        {"HVEdit", "toolTip", "Set high voltage output (external bias)."},
        {"SampleRateEdit", "focusPolicy", int(Qt::NoFocus)},
        {"HCCImmediateDataCBox", "checked", true},
        {"HCCImmediateDataCBox", "toolTip",
         "Synchronize HCC data with the rest of the channel data.  If not checked, HCC data may be more recent than "
         "other data for the same timestamp."},
        {"RegressionWeightingEdit", "toolTip",
         "<html><head/><body><p>The data will be weighed by a power of itself.</p><ul><li>0 = no weighting</li><li>1 "
         "= weigh the data by itself (higher data points will count more)</li><li>2 = weigh the data by its square "
         "(higher data points will count more)</li></ul></body></html>"},
        {"SaveConfigurationButton", "toolTip", "Save the current configuration to flash so it is restored on reset."},
        {"ZeroingLED", "color", green}, {"ActuatorALED", "color", green}, {"ActuatorBLED", "color", green},
        {"BeamEnableLED", "color", QColor(255, 255, 0)}, {"HCCTargetReachedLED", "color", green},
    };
    // The frames come from the caller because their names differ between the forms. An empty list
    // adds no rows, and the rest is still checked.
    for (const char* frame : frames) {
        properties.push_back({frame, "frameShape", int(QFrame::WinPanel)});
        properties.push_back({frame, "frameShadow", int(QFrame::Raised)});
    }
    ExpectProperties(page, properties);
    ExpectThemeIcons(page, {{"ZeroClearButton", "edit-clear-locationbar-rtl"},
                            {"SaveConfigurationButton", "document-save"}});
}

// The trigger panel as both setup pages configure it.
inline void DressTrigger(QWidget& page)
{
    // The lookup asks for the type as well as the name, so the form must have TriggeringBox as a
    // TriggerSetupWidget. A plain group box of that name would end the function here.
    auto* trigger = Named<Tracebench::TriggerSetupWidget>(page, "TriggeringBox");
    ASSERT_NE(trigger, nullptr);
    trigger->SetAcquisitionModes({QStringLiteral("Custom"), QStringLiteral("Internal"),
                                  QStringLiteral("External Start"), QStringLiteral("External Start/Stop"),
                                  QStringLiteral("External Start/Hold"), QStringLiteral("External Windowed")});
    trigger->SetCapabilities(Tracebench::TriggerSetupWidget::HasBNC | Tracebench::TriggerSetupWidget::HasInitiate);
    trigger->SetBNCText(QStringLiteral("TTL"));
}

// A tool button yellow exactly while it is checked.
inline void ExpectYellowWhileChecked(QWidget& page, const char* name)
{
    page.show();
    auto* button = Named<QAbstractButton>(page, name);
    ASSERT_NE(button, nullptr) << name;
    // The style may shade the button's colour.
    const QRgb yellow = qRgb(255, 255, 0);
    // The same tolerance goes into all three measurements, so the limits of 0.05 and 0.3 can be
    // compared with each other.
    const int shading = 70;
    // Measured before the first click, so a button that is yellow all the time fails here and does
    // not pass on the checked state alone.
    EXPECT_LT(Look(button).share(yellow, shading), 0.05) << name;
    button->click();
    // Fatal, because on a button that did not toggle the colour says nothing about the checked
    // state.
    ASSERT_TRUE(button->isChecked()) << name;
    EXPECT_GT(Look(button).share(yellow, shading), 0.3) << name;
    button->click();
    EXPECT_FALSE(button->isChecked()) << name;
    EXPECT_LT(Look(button).share(yellow, shading), 0.05) << name;
}

// Clicks on the radio buttons of exclusive groups: after each, exactly one
// button of each group is checked and the channel field is enabled as
// given.
struct Click
{
    // The object name of the button to click, which also labels the failure messages.
    const char* button;
    bool fieldEnabled;
};

// All groups are counted after each click, also those without the clicked button, so a click that
// disturbs another group is found. Two groups and three clicks make six counts.
inline void ExpectRadioClicks(QWidget& page, const std::vector<const char*>& groups, const char* field,
                              const std::vector<Click>& clicks)
{
    page.show();
    QWidget* edit = Named<QWidget>(page, field);
    ASSERT_NE(edit, nullptr) << field;
    // The clicks run in order on one page and nothing is reset between them, so an expected field
    // state may rest on the clicks before it.
    for (const Click& c : clicks) {
        Named<QAbstractButton>(page, c.button)->click();
        for (const char* name : groups) {
            auto* group = Named<QButtonGroup>(page, name);
            ASSERT_NE(group, nullptr) << name;
            // Counting reveals a second checked button, which QButtonGroup::checkedButton would
            // not, as it returns a single one.
            int checked = 0;
            for (QAbstractButton* b : group->buttons())
                checked += b->isChecked();
            EXPECT_EQ(checked, 1) << name << " after " << c.button;
        }
        // The count above proves that one button is checked, and this proves that it is the
        // clicked one.
        EXPECT_TRUE(Named<QAbstractButton>(page, c.button)->isChecked()) << c.button;
        EXPECT_EQ(edit->isEnabled(), c.fieldEnabled) << c.button;
    }
}

// The buttons of an exclusive group, in the order the page adds them.
inline void ExpectGroup(const QWidget& page, const char* name, const std::vector<const char*>& buttons)
{
    auto* group = Named<QButtonGroup>(page, name);
    ASSERT_NE(group, nullptr) << name;
    EXPECT_TRUE(group->exclusive()) << name;
    // The loop runs over the size of the group and indexes the expected list with it, so a group
    // of three against a list of two would read past the end if this did not stop the function.
    ASSERT_EQ(group->buttons().size(), int(buttons.size())) << name;
    for (int i = 0; i < group->buttons().size(); ++i)
        EXPECT_EQ(Name(group->buttons()[i]->objectName()), buttons[i]) << name << " " << i;
}

} // namespace FormTest
