// The K27 page's forms as the page takes them: every object the page
// reaches by name, with its kind, texts, ranges and look, the fields that
// refuse what the device cannot take, the texts set by the translation
// step, and renders of each form and tab.
#include "pages/FormTables.h"
#include "pages/PageItems.h"

#include "ui_K27CalibrationPage.h"
#include "ui_K27DataPage.h"
#include "ui_K27PidPage.h"
#include "ui_K27SetupPage.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPalette>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>

#include <cfloat>

using namespace FormTables;

namespace {

// The text colour of the instrument displays and the colour of the servo lamp.
const QColor kGreen(0, 255, 0);
// The background expected behind the green display text.
const QColor kBlack(0, 0, 0);
// The setup and PID forms both have a save button, and both must carry this same tip.
const char* const kSaveTip = "Save the current configuration to flash so it is restored on reset.";

} // namespace

TEST(K27Forms, DataFormHoldsTheReadoutsTheTreesAndTheHighVoltage)
{
    Built<Ui_K27DataPage> f;
    // Each row names an object, a property and the value expected. The "class" rows check the kind
    // of widget, and the first row finds the page itself by its own name. HVReadback is a QLabel
    // here but a spin box on the setup form, so code written for one does not fit the other.
    ExpectProps(f.page, {
        {"K27DataPage", "windowTitle", "Data"},
        {"IntegrationTimeReadback", "class", "QSpinBox"},
        {"UnitsComboBox", "class", "QComboBox"},
        {"CompensatedCBox", "class", "QCheckBox"},
        {"dataTreeView", "class", "QTreeView"},
        {"positionTreeView", "class", "QTreeView"},
        {"PositionPlotCBox", "class", "QCheckBox"},
        {"analogInputView", "class", "QTreeView"},
        {"groupBox_3", "class", "QGroupBox"},
        {"HVReadback", "class", "QLabel"},
        {"HVOverLimitLED", "class", "QwwLed"},
        {"HVUnderLimitLED", "class", "QwwLed"},
        {"CompensatedCBox", "checked", true},
        {"PositionPlotCBox", "checked", false},
        {"HVOverLimitLED", "maximumSize", QSize(16, 16)},
        {"HVUnderLimitLED", "maximumSize", QSize(16, 16)},
        {"HVReadback", "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
        {"analogInputView", "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"analogInputView", "verticalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"analogInputView", "autoScroll", false},
    });
    // Settings common to all three trees: flat lists with rows of equal height and nothing to
    // expand.
    for (const char* tree : {"dataTreeView", "positionTreeView", "analogInputView"})
        ExpectProps(f.page, {
            {tree, "rootIsDecorated", false},
            {tree, "uniformRowHeights", true},
            {tree, "itemsExpandable", false},
        });
    // Kept apart from the loop above because the analog input tree has no selection mode fixed
    // here.
    for (const char* tree : {"dataTreeView", "positionTreeView"})
        ExpectProps(f.page, {{tree, "selectionMode", QAbstractItemView::SingleSelection}});
    EXPECT_TRUE(Own<QTreeView>(f.page, "dataTreeView")->isHeaderHidden());
    EXPECT_TRUE(Own<QTreeView>(f.page, "positionTreeView")->isHeaderHidden());
    // The analog input tree is the one of the three that keeps its column header.
    EXPECT_FALSE(Own<QTreeView>(f.page, "analogInputView")->isHeaderHidden());
    // A QLabel has no readOnly property for a page sheet to select on, so this readout carries its
    // display look in its own sheet. The rules are searched one by one, which leaves their order
    // and the rest of the sheet free.
    const QString hvSheet = Own<QWidget>(f.page, "HVReadback")->styleSheet();
    for (const char* rule : {"background-color: rgb(0, 0, 0);", "color: rgb(0, 255, 0);", "font: 13pt \"Arial\";",
                             "padding: 1px;", "padding-right: 2px;"})
        EXPECT_TRUE(hvSheet.contains(rule)) << rule;
    ExpectTexts(f.page, {
        {"label", "Integration Time:"}, {"label_2", "Plot Units:"}, {"CompensatedCBox", "Compensated"},
        {"PositionPlotCBox", "Position Plot"}, {"groupBox_3", "High Voltage"}, {"label_3", "HV:"},
        {"HVReadback", "0 V"}, {"label_4", "Over"}, {"label_5", "Under"},
    });
    // Columns are name, minimum, maximum, step, start value, suffix and flags; a special text and
    // the decimals may follow, as in the tables further down.
    ExpectSpins(f.page, {{"IntegrationTimeReadback", 0, 2000000, 1, 0, " µs", ReadOnly}});
    ExpectInside(f.page, "groupBox_3", {"HVReadback", "HVOverLimitLED", "HVUnderLimitLED"});
    // The order check below compares positions, which are settled once the form is shown and laid
    // out.
    f.page.show();
    ExpectTopToBottom(f.page, {"IntegrationTimeReadback", "UnitsComboBox", "CompensatedCBox", "dataTreeView",
                               "positionTreeView", "PositionPlotCBox", "analogInputView", "groupBox_3"});
    // Takes the whole form and not just its page, because the step that writes the texts belongs
    // to the ui object.
    ExpectAllTextsTranslated(f, "K27DataPage");
}

TEST(K27Forms, SetupFormHoldsTheDataRateTheChannelsTheOutputsAndTheTrigger)
{
    Built<Ui_K27SetupPage> f;
    // TriggeringBox is a widget class of its own, so its inner controls are not objects of this
    // form. Neither position radio starts checked, so a reader of the form must allow for no
    // choice at all. The edit triggers include CurrentChanged, which opens a cell for editing as
    // soon as it becomes the current one, without a double click.
    ExpectProps(f.page, {
        {"K27SetupPage", "windowTitle", "Setup"},
        {"SetupTabWidget", "class", "QTabWidget"},
        {"DataRateBox", "class", "QGroupBox"},
        {"IntegrationTimeEdit", "class", "PlotKit::IntStepSpinBox"},
        {"ConversionsPerSampleEdit", "class", "QSpinBox"},
        {"SampleRateEdit", "class", "QSpinBox"},
        {"ChannelSetupView", "class", "QTableView"},
        {"groupBox", "class", "QGroupBox"},
        {"QuadrantRadio", "class", "QRadioButton"},
        {"SplitRadio", "class", "QRadioButton"},
        {"AveragingBox", "class", "QGroupBox"},
        {"OutputSourceCombo", "class", "QComboBox"},
        {"FrequencyModeCombo", "class", "QComboBox"},
        {"HVBox", "class", "QGroupBox"},
        {"HVEnableButton", "class", "QToolButton"},
        {"HVEdit", "class", "QSpinBox"},
        {"HVReadback", "class", "QSpinBox"},
        {"HVMaxLabel", "class", "QLabel"},
        {"HVHighLimitEdit", "class", "QSpinBox"},
        {"HVLowLimitEdit", "class", "QSpinBox"},
        {"TriggeringBox", "class", "Tracebench::TriggerSetupWidget"},
        {"SaveConfigurationButton", "class", "QPushButton"},
        {"DataRateBox", "alignment", int(Qt::AlignCenter)},
        {"label_2", "wordWrap", true},
        {"HVEnableButton", "checkable", true},
        // No position method is checked until the device reports one.
        {"QuadrantRadio", "checked", false},
        {"SplitRadio", "checked", false},
        // The channel table: edited in place, drawn flat.
        {"ChannelSetupView", "frameShape", QFrame::NoFrame},
        {"ChannelSetupView", "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"ChannelSetupView", "verticalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"ChannelSetupView", "autoScroll", false},
        {"ChannelSetupView", "alternatingRowColors", true},
        {"ChannelSetupView", "showGrid", false},
        {"ChannelSetupView", "cornerButtonEnabled", false},
        {"ChannelSetupView", "editTriggers", int(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                                                 | QAbstractItemView::EditKeyPressed
                                                 | QAbstractItemView::AnyKeyPressed)},
        {"ConversionsPerSampleEdit", "toolTip", "Conversions per sample (averaging)."},
        {"HVEnableButton", "toolTip", "Enable high voltage output (external bias)."},
        {"HVEdit", "toolTip", "Set high voltage output (external bias)."},
        {"SaveConfigurationButton", "toolTip", kSaveTip},
    });
    ExpectTables(f.page, {"ChannelSetupView"}, {false, 16, 14});
    ExpectBoldTitleOnly(f.page, "DataRateBox");
    auto* rateBox = Own<QWidget>(f.page, "DataRateBox");
    // Checked beside the bold title, so that emphasising the title does not also change the size
    // of the box's font.
    EXPECT_EQ(rateBox->font().pointSizeF(), 8.0);
    // Looks for the one rule that marks the button while high voltage is on, and leaves the rest
    // of its sheet free.
    EXPECT_TRUE(Own<QWidget>(f.page, "HVEnableButton")->styleSheet().contains("background-color:yellow;"));
    ExpectTexts(f.page, {
        {"DataRateBox", "Data Rate"}, {"label", "Integration Time:"}, {"label_2", "Conv./Sample:"},
        {"label_3", "Sample Rate:"}, {"groupBox", "Position"}, {"QuadrantRadio", "Quadrant"}, {"SplitRadio", "Split"},
        {"AveragingBox", "Analogs"}, {"label_4", "Monitor Output:"}, {"label_5", "Frequency Output:"},
        {"HVBox", "High Voltage"}, {"HVEnableButton", "HV:"}, {"label_6", "Max:"}, {"HVMaxLabel", "0 V"},
        {"label_7", "High Limit:"}, {"label_8", "Low Limit:"}, {"SaveConfigurationButton", "Save Configuration"},
    });
    // The integration time starts at 4 and steps by 4, so stepping from any multiple of 4 stays on
    // one; the start value 500 is 125 times 4. ConversionsPerSampleEdit is read-only in spite of
    // its name. SampleRateEdit also takes no focus, so tabbing passes over it.
    ExpectSpins(f.page, {
        {"IntegrationTimeEdit", 4, 1000000, 4, 500, " µs", Editable},
        {"ConversionsPerSampleEdit", 1, 250000, 1, 1, "", ReadOnly},
        {"SampleRateEdit", 0, 1000000, 1, 1000000, " Hz", ReadOnly | NoFocus},
        {"HVEdit", -5000, 5000, 1, 0, " V", Editable},
        {"HVReadback", -5000, 5000, 1, 0, " V", ReadOnly},
        {"HVHighLimitEdit", -5000, 5000, 1, 0, " V", Editable},
        {"HVLowLimitEdit", -5000, 5000, 1, 0, " V", Editable},
    });
    ExpectBuddies(f.page, {{"label", "IntegrationTimeEdit"}, {"label_2", "ConversionsPerSampleEdit"},
                           {"label_4", "OutputSourceCombo"}, {"label_5", "FrequencyModeCombo"},
                           {"label_7", "HVHighLimitEdit"}, {"label_8", "HVLowLimitEdit"}});
    // The group makes the two methods exclude each other once one of them is checked.
    ExpectGroup(f.page, "PositionCalcGroup", {"QuadrantRadio", "SplitRadio"});
    ExpectTabs(f.page, "SetupTabWidget", {{"MeasuringTab", "Measuring"}, {"TriggerTab", "Triggering"}});
    // Membership is checked apart from position: a box dropped onto the wrong tab would still have
    // the right name, class and caption.
    ExpectInside(f.page, "MeasuringTab", {"DataRateBox", "ChannelSetupView", "groupBox", "AveragingBox", "HVBox"});
    ExpectInside(f.page, "DataRateBox", {"IntegrationTimeEdit", "ConversionsPerSampleEdit", "SampleRateEdit"});
    ExpectInside(f.page, "HVBox", {"HVEnableButton", "HVEdit", "HVReadback", "HVMaxLabel", "HVHighLimitEdit",
                                   "HVLowLimitEdit"});
    ExpectInside(f.page, "TriggerTab", {"TriggeringBox"});
    f.page.show();
    ExpectTopToBottom(f.page, {"DataRateBox", "ChannelSetupView", "groupBox", "AveragingBox", "HVBox",
                               "SaveConfigurationButton"});
    // The high voltage fields inside their box, from the set value down to its upper limit.
    ExpectTopToBottom(f.page, {"HVEdit", "HVMaxLabel", "HVHighLimitEdit"});
    ExpectAllTextsTranslated(f, "K27SetupPage");
}

// The integration time takes only what the device counts in: multiples of 4 µs.
TEST(K27Forms, IntegrationTimeTakesMultiplesOfFourOnly)
{
    // A form that is not shown at first; validation and stepping work without a window, and only
    // the typing at the end needs one.
    Built<Ui_K27SetupPage> f;
    PlotKit::IntStepSpinBox* box = f.ui.IntegrationTimeEdit;
    // One text as it might stand in the field, and whether the box may take it as a finished
    // entry.
    struct Typed
    {
        // Written with the suffix, because the text in the field includes it.
        const char* text;
        // False covers both an invalid and an unfinished entry, since the check below asks only
        // for Acceptable.
        bool acceptable;
    };
    // The refused texts fail for different reasons. 501 and 502 are not multiples of 4. 0 and
    // 1000004 are multiples, but one lies below the minimum of 4 and the other above the maximum
    // of 1000000. Both ends of the range, 4 and 1000000, are accepted.
    const Typed typed[] = {
        {"500 µs", true}, {"501 µs", false}, {"502 µs", false}, {"4 µs", true}, {"0 µs", false},
        {"1000000 µs", true}, {"1000004 µs", false},
    };
    for (const Typed& t : typed) {
        // The micro sign takes two bytes in UTF-8, so the text is decoded before its length is
        // used as a cursor position.
        QString text = QString::fromUtf8(t.text);
        // validate() takes the text and the position by reference and may change both, so each
        // case needs variables of its own.
        int pos = text.size();
        EXPECT_EQ(box->validate(text, pos) == QValidator::Acceptable, t.acceptable) << t.text;
    }
    // One step up from the start value 500 gives 504; two steps down from there give 496.
    box->stepBy(1);
    EXPECT_EQ(box->value(), 504);
    box->stepBy(-2);
    EXPECT_EQ(box->value(), 496);

    // Typed over the keyboard, 501 never becomes the value.
    f.page.show();
    box->setFocus();
    // Selects the present text so that the typed digits replace it. Without this they would be
    // inserted into "496 µs" and test another number.
    box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(box, "501");
    // Return finishes the entry, which is the moment a typed text is turned into a value.
    QTest::keyClick(box, Qt::Key_Return);
    // The test leaves open which value remains after the refused entry, as long as the device can
    // count in it. 501 leaves a remainder of 1, so this check already excludes it; the next one
    // names the case outright.
    EXPECT_EQ(box->value() % 4, 0);
    EXPECT_NE(box->value(), 501);
}

TEST(K27Forms, CalibrationFormHoldsTheRangeTablesWithTheirCornerTexts)
{
    Built<Ui_K27CalibrationPage> f;
    // The sensor table and the four current range tables are VRXTableView, which has the
    // cornerButtonText property checked at the end. The output, input and high voltage tables are
    // plain QTableView and have no such text.
    ExpectProps(f.page, {
        {"K27CalibrationPage", "windowTitle", "Calibration"},
        {"groupBox", "class", "QGroupBox"},
        {"CalCurrentCombo", "class", "QComboBox"},
        {"CalCurrentChannelEdit", "class", "QSpinBox"},
        {"tabWidget", "class", "QTabWidget"},
        {"CompensationView", "class", "PlotKit::VRXTableView"},
        {"CalibrationView1", "class", "PlotKit::VRXTableView"},
        {"CalibrationView10", "class", "PlotKit::VRXTableView"},
        {"CalibrationView100", "class", "PlotKit::VRXTableView"},
        {"CalibrationView1000", "class", "PlotKit::VRXTableView"},
        {"widget_4", "class", "QWidget"},
        {"CalibrationChannelEdit", "class", "QSpinBox"},
        {"CalibrateButton", "class", "QPushButton"},
        {"CalibrationViewOutput", "class", "QTableView"},
        {"CalibrationViewInput", "class", "QTableView"},
        {"HVDACCalView", "class", "QTableView"},
        {"HVADCCalView", "class", "QTableView"},
        {"HVCalButton", "class", "QPushButton"},
        {"ClearCalibrationButton", "class", "QPushButton"},
        // Each range table names its range in its corner; the sensor table has none.
        {"CalibrationView1", "cornerButtonText", "1 µA"},
        {"CalibrationView10", "cornerButtonText", "10 µA"},
        {"CalibrationView100", "cornerButtonText", "100 µA"},
        {"CalibrationView1000", "cornerButtonText", "1 mA"},
        {"CompensationView", "cornerButtonText", ""},
        {"CompensationView", "cornerButtonEnabled", false},
    });
    for (const char* view : {"CompensationView", "CalibrationView1", "CalibrationView10", "CalibrationView100",
                             "CalibrationView1000"})
        ExpectProps(f.page, {
            {view, "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
            {view, "verticalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
            {view, "showGrid", false},
        });
    // The plain tables switch their corner button off, as they have no text to put there. Their
    // vertical scroll bar policy is not fixed here, unlike that of the tables above.
    for (const char* view : {"CalibrationViewOutput", "CalibrationViewInput", "HVDACCalView", "HVADCCalView"})
        ExpectProps(f.page, {
            {view, "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
            {view, "showGrid", false},
            {view, "cornerButtonEnabled", false},
        });
    ExpectTables(f.page, {"CompensationView", "CalibrationView1", "CalibrationView10", "CalibrationView100",
                          "CalibrationView1000", "HVDACCalView", "HVADCCalView"}, {true, 16, 14});
    EXPECT_TRUE(Own<QWidget>(f.page, "tabWidget")->styleSheet().contains(
        "QTableCornerButton::section {\n\tfont-weight: bold;\n\ttext-decoration: underline;"));
    // Two labels read "Channel:". label_2 belongs to the calibration current and label_4 to the
    // calibrate row, so the names are needed to tell them apart.
    ExpectTexts(f.page, {
        {"groupBox", "Calibration Current"}, {"label", "Source:"}, {"label_2", "Channel:"},
        {"label_3", "Compensation:"}, {"label_4", "Channel:"}, {"CalibrateButton", "Calibrate"},
        {"label_5", "Output:"}, {"label_6", "Input:"}, {"groupBox_4", "HV DAC"}, {"groupBox_5", "HV Readback ADC"},
        {"HVCalButton", "Calibrate"}, {"ClearCalibrationButton", "Clear All Calibrations"},
    });
    // The two channel fields differ in their lower end. The calibration current goes to one
    // channel, 1 to 4. The calibration channel also has 0, which is shown as "All 4" because a
    // spin box shows its special text at the minimum. Code reading this field must treat 0 as all
    // channels and not as a channel index.
    ExpectSpins(f.page, {
        // The K27 has four channels.
        {"CalCurrentChannelEdit", 1, 4, 1, 1, "", Editable},
        {"CalibrationChannelEdit", 0, 4, 1, 0, "", Tracking, "All 4"},
    });
    // The field starts at 0, so the form opens with all channels chosen for calibration.
    EXPECT_EQ(f.ui.CalibrationChannelEdit->text(), "All 4");
    ExpectThemeIcons<Ui_K27CalibrationPage>({{"ClearCalibrationButton", "run-build-clean"}});
    ExpectTabs(f.page, "tabWidget", {{"CompensationTab", "Sensor"}, {"CurrentTab", "Current", "Current"},
                                     {"AnalogTab", "Analog"}, {"HVTab", "HV", "High Voltage"}});
    ExpectInside(f.page, "CompensationTab", {"CompensationView"});
    ExpectInside(f.page, "CurrentTab", {"CalibrationView1", "CalibrationView10", "CalibrationView100",
                                        "CalibrationView1000", "widget_4"});
    ExpectInside(f.page, "widget_4", {"label_4", "CalibrationChannelEdit", "CalibrateButton"});
    ExpectInside(f.page, "AnalogTab", {"CalibrationViewOutput", "CalibrationViewInput"});
    ExpectInside(f.page, "groupBox_4", {"HVDACCalView"});
    ExpectInside(f.page, "groupBox_5", {"HVADCCalView", "HVCalButton"});
    f.page.show();
    // Index 1 is the Current tab. It has to be in front before positions are read, because widgets
    // on a tab that has not been shown may not be laid out yet.
    f.ui.tabWidget->setCurrentIndex(1);
    // The range tables side by side, smallest range first, above the channel row.
    int x = -1;
    // The order of this list is the order expected on screen, from 1 µA up to 1 mA.
    for (const char* view : {"CalibrationView1", "CalibrationView10", "CalibrationView100", "CalibrationView1000"}) {
        // x() is relative to the parent widget, so the comparison relies on the four tables
        // sharing one parent.
        const int left = Own<QWidget>(f.page, view)->x();
        // Starting from -1 lets the first table sit at 0. Each later one must lie strictly further
        // right, so two tables on top of each other fail.
        EXPECT_GT(left, x) << view;
        x = left;
    }
    ExpectTopToBottom(f.page, {"CalibrationView1", "CalibrationChannelEdit"});
    // Back to the first tab before the outer order of the page is checked.
    f.ui.tabWidget->setCurrentIndex(0);
    ExpectTopToBottom(f.page, {"groupBox", "tabWidget", "ClearCalibrationButton"});
    ExpectAllTextsTranslated(f, "K27CalibrationPage");
}

TEST(K27Forms, PidFormHoldsTheModeTheProfileAndTheServoParameters)
{
    Built<Ui_K27PidPage> f;
    // The page's own sheet is empty, so its fields keep the application's font, as the test of the
    // looks expects for PidPeriodEdit. The tips on the limits and the reference are checked as
    // plain text here; the two gains have rich text tips and are checked further down.
    ExpectProps(f.page, {
        {"K27PidPage", "windowTitle", "PID Servo"},
        {"K27PidPage", "styleSheet", ""},
        {"PIDModeBox", "class", "QWidget"},
        {"PIDModeCombo", "class", "QComboBox"},
        {"PlotPIDDBCBox", "class", "QCheckBox"},
        {"PIDPeriodBox", "class", "QWidget"},
        {"PidPeriodEdit", "class", "QSpinBox"},
        {"ProfileBox", "class", "QGroupBox"},
        {"UploadProfileConfigurationButton", "class", "QPushButton"},
        {"SelectWaveformButton", "class", "QPushButton"},
        {"InitiateMapButton", "class", "QPushButton"},
        {"AbortMapButton", "class", "QPushButton"},
        {"RowDatabaseView_2", "class", "QTreeView"},
        {"PIDBox", "class", "QGroupBox"},
        {"UploadServoConfigurationButton", "class", "QPushButton"},
        {"ServoButton", "class", "QPushButton"},
        {"ServoLED", "class", "QwwLed"},
        {"ServoStopButton", "class", "QPushButton"},
        {"PidKPropEdit", "class", "PlotKit::QScienceSpinBox"},
        {"PidKIntEdit", "class", "PlotKit::QScienceSpinBox"},
        {"PidDACLowLimitEdit", "class", "QDoubleSpinBox"},
        {"PidDACHighLimitEdit", "class", "QDoubleSpinBox"},
        {"PidCurrentLowLimitEdit", "class", "PlotKit::QScienceSpinBox"},
        {"PidReferenceEdit", "class", "PlotKit::QScienceSpinBox"},
        {"LatestDatabaseView_2", "class", "QTreeView"},
        {"SaveConfigurationButton", "class", "QPushButton"},
        {"ServoLED", "color", kGreen},
        {"ServoLED", "maximumSize", QSize(16, 16)},
        {"SaveConfigurationButton", "toolTip", kSaveTip},
        {"PidDACLowLimitEdit", "toolTip", "Low limit for the process control voltage."},
        {"PidDACHighLimitEdit", "toolTip", "High limit for the process control voltage."},
        {"PidCurrentLowLimitEdit", "toolTip",
         "Minimum sum of currents that must be present for the servo to be active."},
        {"PidReferenceEdit", "toolTip", "A normalizing factor.  The incoming channel values are divided by this "
                                        "factor before being used in the PI algorithm."},
    });
    for (const char* tree : {"RowDatabaseView_2", "LatestDatabaseView_2"})
        ExpectProps(f.page, {
            {tree, "rootIsDecorated", false},
            {tree, "uniformRowHeights", true},
            {tree, "itemsExpandable", false},
        });
    // Only this tree is checked for a hidden header; nothing is said about the header of
    // LatestDatabaseView_2.
    EXPECT_TRUE(f.ui.RowDatabaseView_2->isHeaderHidden());
    // The two servo gains name themselves with a subscript, in 10 pt.
    for (const auto& [edit, subscript] : {std::pair<const char*, const char*>{"PidKPropEdit", "Prop"},
                                          std::pair<const char*, const char*>{"PidKIntEdit", "Integral"}}) {
        // Adds the field's name to a failure message, since the same lines run for both gains.
        SCOPED_TRACE(edit);
        const QString tip = Own<QWidget>(f.page, edit)->toolTip();
        // Qt guesses from the text whether a tip is rich text. If the guess failed, the user would
        // see the tags instead of the subscript.
        EXPECT_TRUE(Qt::mightBeRichText(tip));
        // For the first pair this looks for the end of a span holding "Prop" lowered below the
        // line, so the "k" stays outside the subscript.
        EXPECT_TRUE(tip.contains(QString("vertical-align:sub;\">%1</span>").arg(subscript)));
        EXPECT_TRUE(tip.contains("font-size:10pt;"));
        // Loading the tip into a document removes the markup and leaves what the user reads, so
        // "k" and "Prop" must join to "kProp" without a gap.
        QTextDocument doc;
        doc.setHtml(tip);
        EXPECT_EQ(doc.toPlainText(), QString("k%1 servo paramter.").arg(subscript));
    }
    // Captions and object names differ in places: InitiateMapButton reads "Profile" and
    // AbortMapButton reads "Stop". The servo has a "Stop" button of its own, so the captions alone
    // do not identify a button.
    ExpectTexts(f.page, {
        {"label", "Mode:"}, {"PlotPIDDBCBox", "Plot"}, {"label_2", "Period:"}, {"ProfileBox", "Profile"},
        {"UploadProfileConfigurationButton", "Upload Configuration..."}, {"SelectWaveformButton", "Select Waveform..."},
        {"InitiateMapButton", "Profile"}, {"AbortMapButton", "Stop"}, {"PIDBox", "PID"},
        {"UploadServoConfigurationButton", "Upload Configuration..."}, {"ServoButton", "Servo"},
        {"ServoStopButton", "Stop"}, {"label_3", "kProp:"}, {"label_4", "kInt:"}, {"label_5", "Low Limit:"},
        {"label_6", "High Limit:"}, {"label_7", "Current Low Limit:"}, {"label_8", "Reference:"},
        {"SaveConfigurationButton", "Save Configuration"},
    });
    // The gains and the reference span the whole range of a double, so the field itself sets no
    // practical limit. The last column gives two decimals for the DAC limits, which are plain
    // double spin boxes. The current limit steps by 0.000001 within -1 to 1.
    ExpectSpins(f.page, {
        {"PidPeriodEdit", 100, 1000000, 50, 1000, " µs", Editable},
        {"PidDACLowLimitEdit", -10, 10, 0.1, 0, " V", Editable, "", 2},
        {"PidDACHighLimitEdit", -10, 10, 0.1, 0, " V", Editable, "", 2},
        {"PidKPropEdit", -DBL_MAX, DBL_MAX, 1, 0, "", Editable},
        {"PidKIntEdit", -DBL_MAX, DBL_MAX, 1, 0, "", Editable},
        {"PidCurrentLowLimitEdit", -1, 1, 0.000001, 0, "", Editable},
        {"PidReferenceEdit", -DBL_MAX, DBL_MAX, 1, 0, "", Editable},
    });
    ExpectBuddies(f.page, {{"label", "PIDModeCombo"}, {"label_2", "PidPeriodEdit"}, {"label_3", "PidKPropEdit"},
                           {"label_4", "PidKIntEdit"}, {"label_5", "PidDACLowLimitEdit"},
                           {"label_6", "PidDACHighLimitEdit"}, {"label_7", "PidCurrentLowLimitEdit"},
                           {"label_8", "PidReferenceEdit"}});
    ExpectInside(f.page, "PIDModeBox", {"PIDModeCombo", "PlotPIDDBCBox"});
    ExpectInside(f.page, "PIDPeriodBox", {"PidPeriodEdit"});
    ExpectInside(f.page, "ProfileBox", {"UploadProfileConfigurationButton", "SelectWaveformButton",
                                        "InitiateMapButton", "AbortMapButton", "RowDatabaseView_2"});
    ExpectInside(f.page, "PIDBox", {"UploadServoConfigurationButton", "ServoButton", "ServoLED", "ServoStopButton",
                                    "PidKPropEdit", "PidKIntEdit", "PidDACLowLimitEdit", "PidDACHighLimitEdit",
                                    "PidCurrentLowLimitEdit", "PidReferenceEdit", "LatestDatabaseView_2",
                                    "SaveConfigurationButton"});
    f.page.show();
    ExpectTopToBottom(f.page, {"PIDModeBox", "PIDPeriodBox", "ProfileBox", "PIDBox"});
    // The stop button is left out of this list and membership is checked above, so its height
    // beside the other buttons stays open. The servo list below leaves out its lamp and stop
    // button in the same way.
    ExpectTopToBottom(f.page, {"UploadProfileConfigurationButton", "SelectWaveformButton", "InitiateMapButton",
                               "RowDatabaseView_2"});
    ExpectTopToBottom(f.page, {"UploadServoConfigurationButton", "ServoButton", "PidKPropEdit", "PidKIntEdit",
                               "PidDACLowLimitEdit", "PidDACHighLimitEdit", "PidCurrentLowLimitEdit",
                               "PidReferenceEdit", "LatestDatabaseView_2", "SaveConfigurationButton"});
    ExpectAllTextsTranslated(f, "K27PidPage");
}

// The servo parameters in scientific operation: exponent notation with two
// decimals, additive steps, the current limit inside -1 to 1.
TEST(K27Forms, ServoParametersAreScientificFieldsWithAdditiveSteps)
{
    // The fields are reached through the ui object and not by name, because the calls below need
    // the QScienceSpinBox type.
    Built<Ui_K27PidPage> f;
    for (PlotKit::QScienceSpinBox* box : {f.ui.PidKPropEdit, f.ui.PidKIntEdit, f.ui.PidCurrentLowLimitEdit,
                                          f.ui.PidReferenceEdit}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // With standard operation off and additive steps on, the field shows an exponent and a
        // step adds a fixed amount, whatever the size of the value.
        EXPECT_FALSE(box->standardOperation());
        EXPECT_TRUE(box->additiveStepStyle());
        EXPECT_EQ(box->decimals(), 2);
    }
    auto* limit = f.ui.PidCurrentLowLimitEdit;
    limit->stepBy(3);
    // Three steps of 0.000001 from the start value 0.
    EXPECT_DOUBLE_EQ(limit->value(), 3e-6);
    // The expected text is built with the field's own locale, so the test holds on a machine that
    // writes a decimal comma. With a point it reads 3.00e-06.
    EXPECT_EQ(limit->text(), limit->locale().toString(3e-6, 'e', 2));
    // Values outside the range are clamped to the nearer end and not refused: 5 becomes 1, and -5
    // below becomes -1.
    limit->setValue(5);
    EXPECT_DOUBLE_EQ(limit->value(), 1);
    limit->setValue(-5);
    EXPECT_DOUBLE_EQ(limit->value(), -1);
    // The others take any finite number, kept whole.
    f.ui.PidReferenceEdit->setValue(1.5e300);
    EXPECT_DOUBLE_EQ(f.ui.PidReferenceEdit->value(), 1.5e300);
    // Two decimals limit the display alone: the text rounds to 1.23 with its exponent while the
    // value keeps all its digits. Reading the text back instead of the value would lose them.
    f.ui.PidKPropEdit->setValue(1.2345e-9);
    EXPECT_DOUBLE_EQ(f.ui.PidKPropEdit->value(), 1.2345e-9);
    EXPECT_EQ(f.ui.PidKPropEdit->text(), f.ui.PidKPropEdit->locale().toString(1.2345e-9, 'e', 2));
}

// The look the style sheets give: instrument displays green on black (a
// disabled one falls back to the plain disabled look), spin boxes in 10 pt
// Arial, captions in 8 pt where the form says so, and the minimum heights.
TEST(K27Forms, StyleSheetsGiveTheInstrumentLook)
{
    Built<Ui_K27DataPage> data;
    Built<Ui_K27SetupPage> setup;
    Built<Ui_K27CalibrationPage> calibration;
    Built<Ui_K27PidPage> pid;
    // All four pages are shown before any look is read, so that styles and layouts have been
    // applied.
    for (QWidget* page : {&data.page, &setup.page, &calibration.page, &pid.page})
        page->show();

    // The type is spelled out because the fields are pointers to different classes, from which no
    // common type could be deduced.
    for (QWidget* w : std::initializer_list<QWidget*>{data.ui.IntegrationTimeReadback, data.ui.HVReadback,
                                                      setup.ui.SampleRateEdit, setup.ui.ConversionsPerSampleEdit,
                                                      setup.ui.HVReadback}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // A style sheet reaches a widget's palette and font when the widget is polished, so this
        // must come before they are read.
        w->ensurePolished();
        // Asks the widget for its foreground role, because a label and a spin box need not draw
        // their text with the same one.
        EXPECT_EQ(w->palette().color(QPalette::Active, w->foregroundRole()), kGreen);
        EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::Window), kBlack);
    }
    // Comes after the loop, which expects the same field to be enabled. Here the Disabled group of
    // the palette is read, where the green must be gone so that a dead readback is not taken for a
    // live one.
    setup.ui.HVReadback->setEnabled(false);
    EXPECT_NE(setup.ui.HVReadback->palette().color(QPalette::Disabled, QPalette::Text), kGreen);

    // One widget and the look expected of it. The pointer refers to a widget of one of the four
    // forms above and does not own it.
    struct Look
    {
        QWidget* widget;
        int pointSize;       // -1: the application's
        const char* family;  // null: not set by the form
        // Whether the sheet's minimum height of 23 applies to the widget, passed on to the height
        // check.
        bool minimum23;
        // Whether the height also has an upper limit; in the table this is so for two fields of
        // the data form.
        bool capped;
    };
    // Takes a field, a combo and a label from the first three forms, so that a rule reaching too
    // far or not far enough shows. The data and setup forms use 8 pt captions, while the
    // calibration captions follow the application. The PID row shows a spin box that no sheet
    // touches.
    const Look looks[] = {
        {data.ui.IntegrationTimeReadback, 10, "Arial", true, true},
        {data.ui.UnitsComboBox, 8, nullptr, true, true},
        {data.ui.label, 8, nullptr, false, false},
        {setup.ui.IntegrationTimeEdit, 10, "Arial", true, false},
        {setup.ui.OutputSourceCombo, 8, nullptr, true, false},
        {setup.ui.label_4, 8, nullptr, false, false},
        {calibration.ui.CalCurrentChannelEdit, 10, "Arial", true, false},
        {calibration.ui.CalCurrentCombo, -1, nullptr, true, false},
        {calibration.ui.label, -1, nullptr, false, false},
        {pid.ui.PidPeriodEdit, -1, nullptr, false, false},
    };
    for (const Look& l : looks) {
        SCOPED_TRACE(l.widget->objectName().toStdString());
        l.widget->ensurePolished();
        // The application's size is looked up at run time, so the rows with -1 do not depend on
        // the default font of the machine.
        EXPECT_EQ(l.widget->font().pointSize(), l.pointSize > 0 ? l.pointSize : QApplication::font().pointSize());
        // A row without a family is skipped, as its font comes from the platform and may differ
        // between machines.
        if (l.family)
            EXPECT_EQ(l.widget->font().family(), l.family);
        ExpectHeights(l.widget, l.minimum23, l.capped);
    }
}

// Renders with the combos and the trigger panel filled as the page fills them.
TEST(K27Forms, RendersOfEachFormAndTab)
{
    // Each page gets its items before its render is saved, because the forms alone start with
    // empty combos and would hide texts that do not fit.
    Built<Ui_K27DataPage> data;
    FillCombos(data.page, PageItems::K27Combos());
    FillViews(data.page, 4, 2);
    SaveRenders(data.page, "k27");
    Built<Ui_K27SetupPage> setup;
    FillCombos(setup.page, PageItems::K27Combos());
    // The trigger panel is a widget of its own and is filled through its own methods, in addition
    // to the combos of the form.
    setup.ui.TriggeringBox->SetAcquisitionModes(PageItems::K27Modes());
    setup.ui.TriggeringBox->SetCapabilities(5);
    setup.ui.TriggeringBox->SetBNCText("TTL");
    FillViews(setup.page, 4, 2);
    // The setup and calibration forms pass the name of their tab widget; the data and PID forms
    // have none and leave it out.
    SaveRenders(setup.page, "k27", "SetupTabWidget");
    Built<Ui_K27CalibrationPage> calibration;
    FillCombos(calibration.page, PageItems::K27Combos());
    FillViews(calibration.page, 4, 2);
    SaveRenders(calibration.page, "k27", "tabWidget");
    Built<Ui_K27PidPage> pid;
    FillCombos(pid.page, PageItems::K27Combos());
    FillViews(pid.page, 4, 2);
    SaveRenders(pid.page, "k27");
}
