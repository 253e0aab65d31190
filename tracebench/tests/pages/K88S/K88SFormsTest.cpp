// The K88S page's forms as the page takes them: every object the page
// reaches by name, with its kind, texts, ranges and look, the texts set by
// the translation step, and renders of each form and tab.
#include "pages/FormTables.h"
#include "pages/PageItems.h"

#include "ui_K88SCalibrationPage.h"
#include "ui_K88SDataPage.h"
#include "ui_K88SSetupPage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QPalette>
#include <QTextDocument>
#include <QTreeView>

using namespace FormTables;

namespace {

// Colour checks compare whole QColor values, so a lamp or display that is only nearly this green,
// such as (0, 254, 0), fails.
const QColor kGreen(0, 255, 0);
const QColor kBlack(0, 0, 0);

} // namespace

// Works from the outside in: first the properties the form sets, then the captions and grid cells
// looked up through their layouts, and only after the page is shown the positions. Nothing fills
// the form, so values such as "0 V" are the form's own placeholders.
TEST(K88SForms, DataFormHoldsTheReadoutsTheViewsAndTheDigitalIO)
{
    Built<Ui_K88SDataPage> f;
    // Each row gives an object name, a property and the value expected. The page itself can be
    // looked up by name like its children. Alignments and edit triggers are combinations of flags,
    // so they are cast to a plain int for the comparison.
    ExpectProps(f.page, {
        {"K88SDataPage", "windowTitle", "Data"},
        {"UnitsComboBox", "class", "QComboBox"},
        {"EncoderReadback", "class", "QSpinBox"},
        {"dataTreeView", "class", "QTreeView"},
        {"AnalogIOBox", "class", "QFrame"},
        {"AnalogIOBox", "frameShape", QFrame::StyledPanel},
        {"AnalogIOBox", "frameShadow", QFrame::Sunken},
        {"analogInputView", "class", "QTreeView"},
        {"outputView", "class", "QTreeView"},
        {"HVReadbackBox", "class", "QGroupBox"},
        {"DigIOBox", "class", "QFrame"},
        {"DigIOBox", "frameShape", QFrame::StyledPanel},
        {"DigIOBox", "frameShadow", QFrame::Sunken},
        {"HVReadback", "class", "QLabel"},
        {"ExtHVReadback", "class", "QLabel"},
        {"HVOverLimitLED", "class", "QwwLed"},
        {"HVUnderLimitLED", "class", "QwwLed"},
        // The data tree: one flat row per channel, the header shown by the page.
        {"dataTreeView", "rootIsDecorated", false},
        {"dataTreeView", "uniformRowHeights", true},
        {"dataTreeView", "itemsExpandable", false},
        {"dataTreeView", "selectionMode", QAbstractItemView::SingleSelection},
        {"analogInputView", "minimumSize", QSize(148, 116)},
        {"analogInputView", "maximumSize", QSize(148, 116)},
        {"analogInputView", "frameShape", QFrame::NoFrame},
        {"analogInputView", "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"analogInputView", "verticalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"analogInputView", "autoScroll", false},
        {"outputView", "minimumSize", QSize(80, 68)},
        {"outputView", "maximumSize", QSize(80, 116)},
        {"outputView", "frameShape", QFrame::NoFrame},
        {"outputView", "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"outputView", "verticalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"outputView", "autoScroll", false},
        {"outputView", "alternatingRowColors", true},
        {"outputView", "selectionMode", QAbstractItemView::NoSelection},
        {"outputView", "editTriggers", int(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                                           | QAbstractItemView::EditKeyPressed)},
        // The readback labels are instrument displays with a placeholder.
        {"HVReadback", "readOnly", true},
        {"ExtHVReadback", "readOnly", true},
        {"HVReadback", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"ExtHVReadback", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"HVOverLimitLED", "color", QwwLed::defaultColor()},
        {"HVOverLimitLED", "maximumSize", QSize(16, 16)},
        {"HVUnderLimitLED", "maximumSize", QSize(16, 16)},
        {"DigitalOutLabel", "alignment", int(Qt::AlignCenter)},
        {"label_10", "alignment", int(Qt::AlignCenter)},
    });
    // Only the bare form is built here, so the data tree's header is still hidden, while the
    // analog input view has its header from the start.
    EXPECT_TRUE(Own<QTreeView>(f.page, "dataTreeView")->isHeaderHidden());
    EXPECT_FALSE(Own<QTreeView>(f.page, "analogInputView")->isHeaderHidden());
    // Matching parts of the sheet leaves its other rules free to change. The two padding checks
    // are both needed: "padding: 1px;" does not occur inside "padding-right: 2px;", so neither
    // check covers the other.
    for (const char* label : {"HVReadback", "ExtHVReadback"}) {
        const QString sheet = Own<QLabel>(f.page, label)->styleSheet();
        EXPECT_TRUE(sheet.contains("font: 13pt \"Arial\"")) << label;
        EXPECT_TRUE(sheet.contains("padding: 1px;")) << label;
        EXPECT_TRUE(sheet.contains("padding-right: 2px;")) << label;
    }
    ExpectTexts(f.page, {
        {"HVReadbackBox", "High Voltage"}, {"HVReadback", "0 V"}, {"ExtHVReadback", "0 V"},
        {"label_6", "Dig."}, {"DigitalOutLabel", "Out"}, {"label_10", "In"},
    });
    // The field labels, found through their fields.
    auto* form = qobject_cast<QFormLayout*>(Own<QLayout>(f.page, "formLayout"));
    // This only pins that formLayout exists and is a form layout. The caption lookups below do not
    // go through it but search all form layouts of the page.
    ASSERT_NE(form, nullptr);
    // Finds a caption by asking each form layout which label it pairs with the field.
    // labelForField returns null when the field is not in that layout, and the search goes on to
    // the next one.
    auto labelOf = [&f](const char* field) {
        QWidget* w = Own<QWidget>(f.page, field);
        for (QFormLayout* l : f.page.findChildren<QFormLayout*>())
            if (QWidget* label = l->labelForField(w))
                return qobject_cast<QLabel*>(label)->text();
        // Reached when no form layout pairs the field with a label. The empty string then differs
        // from the expected caption and the check fails with the two texts shown.
        return QString();
    };
    EXPECT_EQ(labelOf("UnitsComboBox"), "Units:");
    EXPECT_EQ(labelOf("EncoderReadback"), "Encoder:");
    EXPECT_EQ(labelOf("HVReadback"), "HV:");
    EXPECT_EQ(labelOf("ExtHVReadback"), "Ext. HV:");
    EXPECT_EQ(labelOf("HVOverLimitLED"), "Over");
    EXPECT_EQ(labelOf("HVUnderLimitLED"), "Under");
    // A spin row reads name, minimum, maximum, step, value, suffix and behaviour; a text for the
    // lowest value and a number of decimals may follow. QSpinBox keeps its limits as int, so plus
    // and minus 2000000000 still fit below 2147483647.
    ExpectSpins(f.page, {{"EncoderReadback", -2000000000, 2000000000, 1, 0, "", ReadOnly}});
    ExpectInside(f.page, "AnalogIOBox", {"analogInputView", "outputView"});
    ExpectInside(f.page, "HVReadbackBox", {"HVReadback", "ExtHVReadback", "HVOverLimitLED", "HVUnderLimitLED"});

    // Rows 1 to 4 of the digital block: the number, the output box, the input lamp.
    auto* grid = qobject_cast<QGridLayout*>(Own<QLayout>(f.page, "gridLayout"));
    // The loop below dereferences the grid, so a missing or different layout has to end the test
    // here.
    ASSERT_NE(grid, nullptr);
    // The grid row and the number in the object names are the same n. For n = 3, row 3 must hold a
    // label "3" in column 0, DigitalOut3 in column 1 and DigitalIn3 in column 2.
    for (int n = 1; n <= 4; ++n) {
        // Adds n to failure messages, since the same checks run for four rows and would otherwise
        // look alike.
        SCOPED_TRACE(n);
        auto* number = qobject_cast<QLabel*>(grid->itemAtPosition(n, 0)->widget());
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->text(), QString::number(n));
        // Tests the one flag only, so the label's vertical alignment can be anything.
        EXPECT_TRUE(number->alignment() & Qt::AlignRight);
        auto* out = Own<QCheckBox>(f.page, QString("DigitalOut%1").arg(n));
        ASSERT_NE(out, nullptr);
        // Compares pointers: the box found by name must be the very widget in this cell. Two boxes
        // swapped in the grid would both exist and still fail here.
        EXPECT_EQ(grid->itemAtPosition(n, 1)->widget(), out);
        // The box carries no text of its own because the label in column 0 numbers the whole row.
        EXPECT_TRUE(out->text().isEmpty());
        auto* in = Own<QwwLed>(f.page, QString("DigitalIn%1").arg(n));
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(grid->itemAtPosition(n, 2)->widget(), in);
        EXPECT_EQ(in->color(), kGreen);
        EXPECT_EQ(in->maximumSize(), QSize(16, 16));
    }

    // Layouts place their widgets when the page is shown. Before that, x() and y() are not the
    // final positions, so the order checks have to come after this call.
    f.page.show();
    ExpectTopToBottom(f.page, {"UnitsComboBox", "EncoderReadback", "dataTreeView", "AnalogIOBox", "HVReadbackBox"});
    // x() is measured from the parent widget, so comparing two of them makes sense only for
    // siblings. Moving one of these widgets into another container changes what the comparison
    // means.
    EXPECT_LT(Own<QWidget>(f.page, "analogInputView")->x(), Own<QWidget>(f.page, "outputView")->x());
    EXPECT_LT(Own<QWidget>(f.page, "HVReadbackBox")->x(), Own<QWidget>(f.page, "DigIOBox")->x());
    // The name is the form's class name, which uic uses as the context of the form's translated
    // texts. It has to change together with the form's class.
    ExpectAllTextsTranslated(f, "K88SDataPage");
}

// Checks the form's static values first, then finds captions by their text and follows their
// buddies, and at the end shows the page to compare positions. Position checks depend on the
// current tab, so the tab switches near the end must stay before the checks that need them.
TEST(K88SForms, SetupFormHoldsTheRatesTheTabsAndTheSaveButton)
{
    Built<Ui_K88SSetupPage> f;
    // The class rows matter where a name suggests another kind: ICModeGroupBox is a check box. The
    // trigger panel's class is given with its namespace. EncoderBox is a checkable group box that
    // starts unchecked, and Qt keeps the children of such a box disabled until it is checked.
    ExpectProps(f.page, {
        {"K88SSetupPage", "windowTitle", "Setup"},
        {"ADCRateEdit", "class", "QSpinBox"},
        {"ConversionsPerSampleEdit", "class", "QSpinBox"},
        {"SampleRateEdit", "class", "QSpinBox"},
        {"RangeCombo", "class", "QComboBox"},
        {"tabWidget", "class", "QTabWidget"},
        {"TriggeringBox", "class", "Tracebench::TriggerSetupWidget"},
        {"SweepSetupBox", "class", "QGroupBox"},
        {"SweepLengthEdit", "class", "QSpinBox"},
        {"SweepAveragingEdit", "class", "QSpinBox"},
        {"SweepTimeEdit", "class", "QDoubleSpinBox"},
        {"OffsetSubtractionBox", "class", "QFrame"},
        {"ZeroNowButton", "class", "QPushButton"},
        {"ZeroingLED", "class", "QwwLed"},
        {"ZeroClearButton", "class", "QPushButton"},
        {"ChannelSetupView", "class", "QTableView"},
        {"groupBox", "class", "QGroupBox"},
        {"AnalogOutModeCombo", "class", "QComboBox"},
        {"WaveformLabel", "class", "QLabel"},
        {"WaveformNameLabel", "class", "QLabel"},
        {"WaveformEditButton", "class", "QPushButton"},
        {"WaveformTriggerCBox", "class", "QCheckBox"},
        {"HVBox", "class", "QFrame"},
        {"HVMaxLabel", "class", "QLabel"},
        {"HVEnableButton", "class", "QToolButton"},
        {"HVEdit", "class", "QSpinBox"},
        {"HVReadback", "class", "QSpinBox"},
        {"HVHighLimitEdit", "class", "QSpinBox"},
        {"HVLowLimitEdit", "class", "QSpinBox"},
        {"AveragingBox", "class", "QFrame"},
        {"ICModeGroupBox", "class", "QCheckBox"},
        {"AveragingCombo", "class", "QComboBox"},
        {"EncoderBox", "class", "QGroupBox"},
        {"EncoderMaxEdit", "class", "QSpinBox"},
        {"EncoderResetOnIndexCBox", "class", "QCheckBox"},
        {"EncoderInvertIndexCBox", "class", "QCheckBox"},
        {"EncoderInvertCBox", "class", "QCheckBox"},
        {"EncoderZeroButton", "class", "QPushButton"},
        {"ActuatorBox", "class", "QGroupBox"},
        {"Actuator_CBox", "class", "QCheckBox"},
        {"Actuator_TestCBox", "class", "QCheckBox"},
        {"Actuator_FETCBox", "class", "QCheckBox"},
        {"ActuatorALED", "class", "QwwLed"},
        {"ActuatorBLED", "class", "QwwLed"},
        {"SaveConfigurationButton", "class", "QPushButton"},
        // What the form itself sets before the page touches it.
        {"SweepSetupBox", "alignment", int(Qt::AlignCenter)},
        {"ActuatorBox", "alignment", int(Qt::AlignCenter)},
        {"OffsetSubtractionBox", "frameShape", QFrame::StyledPanel},
        {"OffsetSubtractionBox", "frameShadow", QFrame::Sunken},
        {"HVBox", "frameShape", QFrame::StyledPanel},
        {"HVBox", "frameShadow", QFrame::Sunken},
        {"AveragingBox", "frameShape", QFrame::StyledPanel},
        {"AveragingBox", "frameShadow", QFrame::Sunken},
        {"ZeroingLED", "color", kGreen},
        {"ActuatorALED", "color", kGreen},
        {"ActuatorBLED", "color", kGreen},
        {"HVEnableButton", "checkable", true},
        {"ICModeGroupBox", "enabled", false},
        {"EncoderBox", "checkable", true},
        {"EncoderBox", "checked", false},
        {"AveragingCombo", "editable", true},
        {"WaveformNameLabel", "text", ""},
    });
    ExpectBoldTitleOnly(f.page, "SweepSetupBox");
    const QString hvStyle = Own<QWidget>(f.page, "HVEnableButton")->styleSheet();
    EXPECT_TRUE(hvStyle.contains("text-align:right;"));
    // The line breaks and the tab are part of the match, so reformatting the sheet in the form
    // breaks this check even if the look stays the same. The rule applies only while the button is
    // checked, which is why the form must also make it checkable.
    EXPECT_TRUE(hvStyle.contains("QToolButton:checked\n{\n\tbackground-color:yellow;"));

    ExpectTexts(f.page, {
        {"SweepSetupBox", "Sweep Setup"},
        {"label_35", "Offset"},
        {"ZeroNowButton", "Zero"},
        {"ZeroClearButton", "Clear"},
        {"groupBox", "Analog Output"},
        {"WaveformLabel", "Waveform:"},
        {"WaveformEditButton", "Select Waveform..."},
        {"WaveformTriggerCBox", "Generate BNC Trigger"},
        {"label_34", "High Voltage"},
        {"label_12", "Max:"},
        {"HVMaxLabel", "0 V"},
        {"HVEnableButton", "HV:"},
        {"ICModeGroupBox", "Ion Chamber Mode"},
        {"EncoderBox", "Use BNC Gate for Encoder"},
        {"EncoderResetOnIndexCBox", "Reset on Index"},
        {"EncoderInvertIndexCBox", "Invert Index"},
        {"EncoderInvertCBox", "Invert Encoder"},
        {"EncoderZeroButton", "Zero"},
        {"ActuatorBox", "Actuator Digitals"},
        {"Actuator_CBox", "Actuator (24 V)"},
        {"Actuator_TestCBox", "Test (5 V)"},
        {"Actuator_FETCBox", "FET"},
        {"SaveConfigurationButton", "Save Configuration"},
    });
    // The conversions tip gives its result in µs because at 1000000 Hz one conversion takes 1 µs:
    // averaging 100 conversions gives one sample every 100 µs. The line breaks in these plain
    // texts are compared too.
    ExpectProps(f.page, {
        {"ADCRateEdit", "toolTip", "The sample rate, in Hz, before any averaging.\nThis should generally be set to 1000000."},
        {"ConversionsPerSampleEdit", "toolTip",
         "Averaging.\nIf the sample rate is set to 1000000, this determines the sample rate in µs."},
        {"ZeroNowButton", "toolTip", "Set the latest data sample as the background offset vector."},
        {"ZeroClearButton", "toolTip", "Clear the background offset vector."},
        {"HVEnableButton", "toolTip", "Enable high voltage output (external bias)."},
        {"HVEdit", "toolTip", "Set high voltage output (external bias)."},
        {"SaveConfigurationButton", "toolTip", "Save the current configuration to flash so it is restored on reset."},
        {"EncoderMaxEdit", "whatsThis",
         "Set to 0 for positive and negative counts.\n"
         "Otherwise, negative numbers will roll over to a value of Max Encoder.\n"
         "Changing Max Encoder will automatically reset the current count."},
    });
    // The encoder help as a tool tip: the same sentences, two paragraphs.
    const QString encoderTip = Own<QWidget>(f.page, "EncoderMaxEdit")->toolTip();
    // Qt decides by this same test whether to render a tool tip as rich text. If it failed, the
    // user would see the tags themselves.
    EXPECT_TRUE(Qt::mightBeRichText(encoderTip));
    // Counts bare opening tags only; a paragraph tag with attributes would not be counted.
    EXPECT_EQ(encoderTip.count("<p>"), 2);
    // The break tag stands where the whatsThis text has its first newline, so both sentences stay
    // in one paragraph. An edit to the help wording has to be made in both texts.
    EXPECT_TRUE(encoderTip.contains("<p>Set to 0 for positive and negative counts.<br/>"
                                    "Otherwise, negative numbers will roll over to a value of Max Encoder.</p>"));
    EXPECT_TRUE(encoderTip.contains("<p>Changing Max Encoder will automatically reset the current count.</p>"));

    // The limits are inclusive, and a QSpinBox moves a value set from code to the nearest limit:
    // setting 65536 on EncoderMaxEdit leaves 65535. Fields marked ReadOnly | NoFocus show a value
    // and are skipped by the keyboard. The last number in the SweepTimeEdit row is its count of
    // decimals.
    ExpectSpins(f.page, {
        {"ADCRateEdit", 2000, 1000000, 1, 1000000, " Hz", Editable},
        {"ConversionsPerSampleEdit", 0, 65535, 1, 0, "", Editable},
        {"SampleRateEdit", 0, 1000000, 1, 1000000, " Hz", ReadOnly | NoFocus},
        {"SweepLengthEdit", 1, 1023, 1, 1000, "", Editable},
        {"SweepAveragingEdit", 1, 65534, 1, 100, "", Editable},
        {"SweepTimeEdit", 0, 100000, 0.001, 0, " ms", ReadOnly | NoFocus, "", 2},
        {"HVEdit", -5000, 5000, 1, 0, " V", Editable},
        {"HVReadback", -5000, 5000, 1, 0, " V", ReadOnly},
        {"HVHighLimitEdit", -5000, 5000, 1, 0, " V", Editable},
        {"HVLowLimitEdit", -5000, 5000, 1, 0, " V", Editable},
        // The device refuses 65536: the field stops at 65535.
        {"EncoderMaxEdit", 0, 65535, 1, 0, "", Editable},
    });
    // The conversions field keeps its arrows.
    EXPECT_NE(Own<QSpinBox>(f.page, "ConversionsPerSampleEdit")->buttonSymbols(), QAbstractSpinBox::NoButtons);

    // The tab switches further down go by index, so the order matters: 0 is TriggerTab, 1 is
    // ChannelsTab and 2 is MiscTab. A tab inserted in front of these shifts them.
    ExpectTabs(f.page, "tabWidget", {{"TriggerTab", "Trigger"}, {"ChannelsTab", "Channels"}, {"MiscTab", "Other"}});
    ExpectInside(f.page, "TriggerTab", {"TriggeringBox", "SweepSetupBox"});
    ExpectInside(f.page, "SweepSetupBox", {"SweepLengthEdit", "SweepAveragingEdit", "SweepTimeEdit"});
    ExpectInside(f.page, "ChannelsTab", {"OffsetSubtractionBox", "ChannelSetupView"});
    ExpectInside(f.page, "OffsetSubtractionBox", {"label_35", "ZeroNowButton", "ZeroingLED", "ZeroClearButton"});
    ExpectInside(f.page, "groupBox", {"AnalogOutModeCombo", "WaveformLabel", "WaveformNameLabel",
                                      "WaveformEditButton", "WaveformTriggerCBox"});
    ExpectInside(f.page, "HVBox", {"label_34", "label_12", "HVMaxLabel", "HVEnableButton", "HVEdit", "HVReadback",
                                   "HVHighLimitEdit", "HVLowLimitEdit"});
    ExpectInside(f.page, "AveragingBox", {"ICModeGroupBox", "AveragingCombo"});
    ExpectInside(f.page, "EncoderBox", {"EncoderMaxEdit", "EncoderResetOnIndexCBox", "EncoderInvertIndexCBox",
                                        "EncoderInvertCBox", "EncoderZeroButton"});
    ExpectInside(f.page, "ActuatorBox", {"Actuator_CBox", "Actuator_TestCBox", "Actuator_FETCBox", "ActuatorALED",
                                         "ActuatorBLED"});
    ExpectInside(f.page, "MiscTab", {"groupBox", "HVBox", "AveragingBox", "EncoderBox", "ActuatorBox"});

    // Labels by their captions: the buddies the Part names, and the plain captions.
    struct Caption
    {
        // Compared with the whole label text, colon included, so "High:" does not match "High
        // Voltage".
        const char* text;
        const char* buddy;  // null: a caption without a field to focus
    };
    // Rows with a field name require a caption that occurs once on the page outside panels. Rows
    // with null only require that the caption occurs at least once, which is how a text used
    // twice, such as "Max:", can be listed.
    const Caption captions[] = {
        {"ADC Rate:", "ADCRateEdit"}, {"Conv./Sample:", "ConversionsPerSampleEdit"}, {"Range:", "RangeCombo"},
        {"Sweep Length:", "SweepLengthEdit"}, {"Sweep Averaging:", "SweepAveragingEdit"},
        {"Mode:", "AnalogOutModeCombo"}, {"High Voltage", "HVEdit"}, {"High:", "HVHighLimitEdit"},
        {"Low:", "HVLowLimitEdit"}, {"Averaging Period:", "AveragingCombo"}, {"Max:", nullptr},
        {"Sample Rate:", nullptr}, {"Min. Sweep Time:", nullptr}, {"Limits:", nullptr}, {"Analogs", nullptr},
        {"s", nullptr}, {"A", nullptr}, {"B", nullptr},
    };
    for (const Caption& c : captions) {
        SCOPED_TRACE(c.text);
        QList<QLabel*> found;
        // The search goes through all nested widgets. Labels that InPanel reports are left out, so
        // an equal caption there does not upset the exact count below.
        for (QLabel* l : f.page.findChildren<QLabel*>())
            if (!InPanel(l, &f.page) && l->text() == c.text)
                found << l;
        // "Max:" is the high voltage's caption and the encoder's, which has a field.
        ASSERT_FALSE(found.isEmpty());
        // With two matches, found[0] could be the wrong label, so the count is asserted before the
        // buddy is read. The null check comes before the buddy's name is read for the same reason.
        if (c.buddy) {
            ASSERT_EQ(found.size(), 1);
            ASSERT_NE(found[0]->buddy(), nullptr);
            EXPECT_EQ(found[0]->buddy()->objectName(), c.buddy);
        }
    }
    auto* encoderMax = Own<QWidget>(f.page, "EncoderMaxEdit");
    // "Max:" is on the page twice, so the table above cannot name its field. It is enough that one
    // of those labels has the encoder field as buddy; once found, the flag stays true for the
    // remaining labels.
    bool encoderBuddy = false;
    for (QLabel* l : f.page.findChildren<QLabel*>())
        encoderBuddy = encoderBuddy || (l->text() == "Max:" && l->buddy() == encoderMax);
    EXPECT_TRUE(encoderBuddy);
    EXPECT_TRUE(Own<QLabel>(f.page, "label_17")->alignment() & Qt::AlignRight);

    // From here on the checks use real positions, which exist only once the layouts have run.
    f.page.show();
    ExpectTopToBottom(f.page, {"ADCRateEdit", "ConversionsPerSampleEdit", "SampleRateEdit", "RangeCombo", "tabWidget",
                               "SaveConfigurationButton"});
    ExpectTopToBottom(f.page, {"TriggeringBox", "SweepSetupBox"});
    auto* tabs = Own<QTabWidget>(f.page, "tabWidget");
    // A tab widget lays out its current page, so MiscTab has to be in front before the order of
    // its boxes is compared.
    tabs->setCurrentIndex(2);
    ExpectTopToBottom(f.page, {"groupBox", "HVBox", "AveragingBox", "EncoderBox", "ActuatorBox"});
    ExpectTopToBottom(f.page, {"HVMaxLabel", "HVEdit", "HVHighLimitEdit"});
    ExpectTopToBottom(f.page, {"Actuator_CBox", "Actuator_TestCBox", "Actuator_FETCBox"});
    // Puts the first tab back in front, so that the translation check does not run with the tab
    // chosen for the measurements.
    tabs->setCurrentIndex(0);
    ExpectAllTextsTranslated(f, "K88SSetupPage");
}

// The four range tabs are built alike, so one loop checks them from a table of object names. The
// Analog and HV tabs hold different tables and are checked separately after the loop.
TEST(K88SForms, CalibrationFormHoldsARangeTabPerCurrentRangeAndThePeripheralTables)
{
    Built<Ui_K88SCalibrationPage> f;
    // The empty style sheet is a requirement: this form keeps the application's font, which
    // StyleSheetsGiveTheInstrumentLook relies on for its calibration row. The external calibration
    // button starts disabled, unlike its neighbour.
    ExpectProps(f.page, {
        {"K88SCalibrationPage", "windowTitle", "Calibration"},
        {"K88SCalibrationPage", "styleSheet", ""},
        {"groupBox", "class", "QGroupBox"},
        {"CalibrationCurrentCombo", "class", "QComboBox"},
        {"CalibrationCurrentChannelEdit", "class", "QSpinBox"},
        {"ClearCalibrationButton", "class", "QPushButton"},
        {"HVExtCalButton", "enabled", false},
        {"HVCalButton", "enabled", true},
    });
    ExpectTexts(f.page, {
        {"groupBox", "Calibration Current"},
        {"groupBox_4", "HV DAC"}, {"groupBox_5", "HV Readback ADC"}, {"groupBox_6", "HV External Readback ADC"},
        {"HVCalButton", "Calibrate"}, {"HVExtCalButton", "Calibrate"},
        {"ClearCalibrationButton", "Clear All Calibrations"},
    });
    // This field names one channel and starts at 1. The channel fields on the range tabs start at
    // 0 instead, where 0 stands for all of them.
    ExpectSpins(f.page, {{"CalibrationCurrentChannelEdit", 1, 32, 1, 1, "", Editable}});
    // The loop below uses indexes 0 to 3 for the range tabs and the code after it uses 4 for
    // AnalogTab, so this order must be kept.
    ExpectTabs(f.page, "tabWidget", {{"tab", "10mA"}, {"tab_2", "1mA"}, {"tab_3", "100uA"}, {"tab_4", "10uA"},
                                     {"AnalogTab", "Analog"}, {"HVTab", "HV", "High Voltage"}});

    // The four range tabs, built alike.
    struct Range
    {
        const char* tab;
        const char* view;
        // The container that holds the channel caption, the channel field and the calibrate
        // button. Its names follow no common pattern, so they are listed instead of being put
        // together from a number.
        const char* row;
        const char* channel;
        const char* calibrate;
        const char* save;
        const char* load;
    };
    // The rows must be in tab order, because the loop uses one index for both the row and the tab.
    // With i = 2 it selects tab_3 and expects the 100uA view together with
    // Calibration3ChannelEdit.
    const Range ranges[] = {
        {"tab", "calibration10mAView", "CalibrateButtonBox", "Calibration1ChannelEdit", "Calibrate1Button",
         "calibration10mASaveButton", "calibration10mALoadButton"},
        {"tab_2", "calibration1mAView", "widget_5", "Calibration2ChannelEdit", "Calibrate2Button",
         "calibration1mASaveButton", "calibration1mALoadButton"},
        {"tab_3", "calibration100uAView", "widget_6", "Calibration3ChannelEdit", "Calibrate3Button",
         "calibration100uASaveButton", "calibration100uALoadButton"},
        {"tab_4", "calibration10uAView", "widget_7", "Calibration4ChannelEdit", "Calibrate4Button",
         "calibration10uASaveButton", "calibration10uALoadButton"},
    };
    // Shown before the loop so that each tab is laid out when it is selected.
    f.page.show();
    auto* tabs = Own<QTabWidget>(f.page, "tabWidget");
    for (int i = 0; i < 4; ++i) {
        const Range& r = ranges[i];
        SCOPED_TRACE(r.tab);
        // Must come before the position checks in this pass, which would otherwise read widgets on
        // a page that is not in front.
        tabs->setCurrentIndex(i);
        ExpectProps(f.page, {
            {r.view, "class", "QTableView"},
            {r.view, "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
            {r.view, "showGrid", false},
            {r.view, "cornerButtonEnabled", false},
            {r.calibrate, "class", "QPushButton"},
            {r.save, "class", "QPushButton"},
            {r.load, "class", "QPushButton"},
        });
        ExpectTexts(f.page, {{r.calibrate, "Calibrate"}, {r.save, "Save to file..."}, {r.load, "Load..."}});
        // QSpinBox shows its special text in place of the number at the minimum, so "All 32"
        // appears only while the minimum is 0 and the value is 0. Raising the minimum to 1 would
        // move the text to channel 1.
        ExpectSpins(f.page, {{r.channel, 0, 32, 1, 0, "", Tracking, "All 32"}});
        // 0 means every channel, and says so.
        EXPECT_EQ(Own<QSpinBox>(f.page, r.channel)->text(), "All 32");
        ExpectInside(f.page, r.tab, {r.view, r.row, r.save, r.load});
        ExpectInside(f.page, r.row, {r.channel, r.calibrate});
        ExpectTopToBottom(f.page, {r.view, r.calibrate, r.save});
        // Both buttons sit directly on the same tab page in this comparison; x() counts from the
        // parent, so a container around one of them would spoil it.
        EXPECT_LT(Own<QWidget>(f.page, r.save)->x(), Own<QWidget>(f.page, r.load)->x());
        // The caption has no name in the table, so it is found as a label inside the row. A second
        // label added to the row could be picked instead.
        auto* caption = Own<QWidget>(f.page, r.row)->findChild<QLabel*>();
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), "Channel:");
        EXPECT_TRUE(caption->alignment() & Qt::AlignRight);
    }
    // Brings AnalogTab to the front, since the order of its two tables is compared next.
    tabs->setCurrentIndex(4);
    ExpectProps(f.page, {
        {"CalibrationViewOutput", "class", "QTableView"},
        {"CalibrationViewInput", "class", "QTableView"},
    });
    ExpectTopToBottom(f.page, {"CalibrationViewOutput", "CalibrationViewInput"});
    // The checks on the HV boxes concern which widget contains which, so they do not need the HV
    // tab in front.
    tabs->setCurrentIndex(0);
    ExpectInside(f.page, "groupBox_4", {"HVDACCalView"});
    ExpectInside(f.page, "groupBox_5", {"HVADCCalView", "HVCalButton"});
    ExpectInside(f.page, "groupBox_6", {"HVExtADCCalView", "HVExtCalButton"});
    // The peripheral tables must have the same bare look as the range views: no horizontal scroll
    // bar, no grid and no corner button.
    for (const char* view : {"CalibrationViewOutput", "CalibrationViewInput", "HVDACCalView", "HVADCCalView",
                             "HVExtADCCalView"})
        ExpectProps(f.page, {
            {view, "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
            {view, "showGrid", false},
            {view, "cornerButtonEnabled", false},
        });
    ExpectTables(f.page, {"HVDACCalView", "HVADCCalView", "HVExtADCCalView"}, {true, 16, 14});
    ExpectTopToBottom(f.page, {"groupBox", "tabWidget", "ClearCalibrationButton"});
    ExpectAllTextsTranslated(f, "K88SCalibrationPage");
}

// Builds a list of button names and theme icon names, 15 in all: two for each of the four ranges,
// four calibrate buttons, two for high voltage and the clear button. The names use both schemes of
// the form, the range for save and load and the tab number for calibrate.
TEST(K88SForms, CalibrationButtonsShowTheirThemeIcons)
{
    std::vector<std::pair<QString, QString>> icons;
    for (const char* range : {"10mA", "1mA", "100uA", "10uA"}) {
        icons.emplace_back(QString("calibration%1SaveButton").arg(range), "document-save");
        icons.emplace_back(QString("calibration%1LoadButton").arg(range), "document-open");
    }
    for (int n = 1; n <= 4; ++n)
        icons.emplace_back(QString("Calibrate%1Button").arg(n), "align-vertical-center");
    icons.emplace_back("HVCalButton", "align-vertical-center");
    icons.emplace_back("HVExtCalButton", "align-vertical-center");
    icons.emplace_back("ClearCalibrationButton", "run-build-clean");
    // Takes the form's type and not an instance, so this test has no page of its own to build or
    // show.
    ExpectThemeIcons<Ui_K88SCalibrationPage>(icons);
}

// The look the style sheets give: instrument displays green on black, and
// grey on black when disabled on the Data form only; spin boxes in 10 pt
// Arial, captions in 8 pt; combos and spin boxes at least 23 pixels high.
TEST(K88SForms, StyleSheetsGiveTheInstrumentLook)
{
    // All three forms stay alive through the test because the tables below hold plain pointers to
    // their pages and mix rows from them.
    Built<Ui_K88SDataPage> data;
    Built<Ui_K88SSetupPage> setup;
    Built<Ui_K88SCalibrationPage> calibration;
    data.page.show();
    setup.page.show();
    calibration.page.show();

    struct Display
    {
        // Needed besides the name because HVReadback exists on both the Data and the Setup form,
        // as a label on one and a spin box on the other.
        QWidget* form;
        const char* object;
        // True demands the exact grey (128, 128, 128) when disabled. False demands only that the
        // green is gone, leaving the actual colour open.
        bool greyWhenDisabled;
    };
    const Display displays[] = {
        {&data.page, "EncoderReadback", true},
        {&data.page, "HVReadback", true},
        {&setup.page, "SampleRateEdit", false},
        {&setup.page, "HVReadback", false},
    };
    for (const Display& d : displays) {
        SCOPED_TRACE(d.object);
        auto* w = Own<QWidget>(*d.form, d.object);
        ASSERT_NE(w, nullptr);
        // Qt applies style sheet colours and fonts when a widget is polished. Forcing that here
        // makes the palette read below the styled one.
        w->ensurePolished();
        // The text colour is read through the widget's own foreground role, so the same line
        // serves for labels and spin boxes.
        EXPECT_EQ(w->palette().color(QPalette::Active, w->foregroundRole()), kGreen);
        EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::Window), kBlack);
        w->setEnabled(false);
        const QColor disabled = w->palette().color(QPalette::Disabled, w->foregroundRole());
        if (d.greyWhenDisabled)
            EXPECT_EQ(disabled, QColor(128, 128, 128));
        else
            EXPECT_NE(disabled, kGreen);
        // Enabled again because EncoderReadback is also in the next table and should be checked
        // there in its normal state.
        w->setEnabled(true);
    }

    struct Look
    {
        QWidget* form;
        const char* object;
        // In points; zero or less means the form sets no size and the application's font size is
        // expected.
        int pointSize;
        const char* family;  // null: not set by the form
        bool minimum23;
        bool capped;
    };
    // The rows cover each kind of field on the styled forms, and one field of the Calibration form
    // as the opposite case: with -1, null and false it must look like a plain widget.
    const Look looks[] = {
        {&data.page, "EncoderReadback", 10, "Arial", true, true},
        {&data.page, "UnitsComboBox", 8, nullptr, true, true},
        {&data.page, "label_6", 8, nullptr, false, false},
        {&setup.page, "ADCRateEdit", 10, "Arial", true, false},
        {&setup.page, "SweepTimeEdit", 10, "Arial", true, false},
        {&setup.page, "RangeCombo", 8, nullptr, true, false},
        {&setup.page, "label_35", 8, nullptr, false, false},
        {&calibration.page, "CalibrationCurrentChannelEdit", -1, nullptr, false, false},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(l.object);
        auto* w = Own<QWidget>(*l.form, l.object);
        ASSERT_NE(w, nullptr);
        // As with the colours, the font from a style sheet is in place only after polishing.
        w->ensurePolished();
        if (l.pointSize > 0)
            EXPECT_EQ(w->font().pointSize(), l.pointSize);
        else
            EXPECT_EQ(w->font().pointSize(), QApplication::font().pointSize());
        // A null family is skipped and not compared with the application's font, so those rows say
        // nothing about the family.
        if (l.family)
            EXPECT_EQ(w->font().family(), l.family);
        ExpectHeights(w, l.minimum23, l.capped);
    }
    // The data tree's item editors are larger than the rest of the form.
    EXPECT_TRUE(data.page.styleSheet().contains("QTreeView QLineEdit {\n\tfont-size: 13pt;"));
    // With no sheet of its own, the encoder field must get the look checked above from a sheet set
    // further up. The Data form's two HV labels differ in that they carry their own sheets.
    EXPECT_TRUE(Own<QWidget>(data.page, "EncoderReadback")->styleSheet().isEmpty());
}

// Renders with the combos and the trigger panel filled as the page fills them.
TEST(K88SForms, RendersOfEachFormAndTab)
{
    // The body makes no comparison itself; its result is the saved pictures. Each form is filled
    // before it is rendered, because a picture shows only what is there at that moment.
    Built<Ui_K88SDataPage> data;
    FillCombos(data.page, PageItems::K88SCombos());
    FillViews(data.page, 4, 2);
    // The Data form has no tabs, so no tab widget is named. The other two forms pass "tabWidget"
    // as well.
    SaveRenders(data.page, "k88s");
    Built<Ui_K88SSetupPage> setup;
    FillCombos(setup.page, PageItems::K88SCombos());
    // The trigger panel is filled through its own setters, reached by the generated ui object,
    // since FillCombos gets only the page and the list of combo items. This has to happen before
    // SaveRenders for the panel to appear filled.
    setup.ui.TriggeringBox->SetAcquisitionModes(PageItems::K88SModes());
    setup.ui.TriggeringBox->SetCapabilities(7);
    setup.ui.TriggeringBox->SetBNCText("TTL");
    FillViews(setup.page, 4, 2);
    SaveRenders(setup.page, "k88s", "tabWidget");
    // No panel has to be set up here: the combos and views are filled with the same helpers and
    // the same 4 and 2 as the other forms.
    Built<Ui_K88SCalibrationPage> calibration;
    FillCombos(calibration.page, PageItems::K88SCombos());
    FillViews(calibration.page, 4, 2);
    SaveRenders(calibration.page, "k88s", "tabWidget");
}
