// The T73 page's forms as the page takes them: every object the page
// reaches by name, with its kind, texts, ranges and look, the burst count
// that follows its box, the texts set by the translation step, and renders
// of each form and tab.
#include "pages/FormTables.h"
#include "pages/PageItems.h"

#include "ui_T73CalibrationPage.h"
#include "ui_T73DataPage.h"
#include "ui_T73DiscriminatorSweepPage.h"
#include "ui_T73SetupPage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QPalette>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextDocument>

using namespace FormTables;

namespace {

// Builds the four T73 forms through Built and compares them, by object name, with tables of kinds,
// texts, ranges, layout cells and positions. The names of channel widgets are put together from a
// pattern and an index, and the base differs: frames and channel check boxes count from 1, the
// other indexed channel widgets from 0. Each test builds its own forms, so no state passes from
// one test to the next. Positions are compared only after the page is shown, and on the setup form
// only with the right tab in front, because the layouts place the widgets then.
const QColor kGreen(0, 255, 0);
const QColor kBlack(0, 0, 0);
// Indexed by the channel counted from 0, so the order decides who gets which colour: index 2 is
// channel C and magenta. The data, setup and sweep forms are all checked against this order.
const char* const kColours[] = {"cyan", "green", "magenta", "red"};
// Compared as text with the styleSheet property of the HV buttons on three forms, so its tabs and
// line breaks belong to the value. Reformatting the sheet in one form breaks the match even when
// the look stays the same.
const char* const kHVStyle = "QToolButton\n{\n\ttext-align:right;\n}\nQToolButton:checked\n{\n\tbackground-color:yellow;\n}";
const char* const kHVTip = "Enable high voltage output (external bias).";

// Puts the index in place of %1, so n("ULDReadback%1", 2) gives ULDReadback2. The tables are keyed
// by these names, so a widget renamed in the form shows up as one that cannot be found.
QString n(const char* pattern, int i)
{
    return QString::fromLatin1(pattern).arg(i);
}

// ChannelCheckStyle(1) gives the sheet with background-color:green. The index must be 0 to 3, the
// range of kColours.
QString ChannelCheckStyle(int k)
{
    return QString("QCheckBox\n{\nbackground-color:%1;\nfont-weight:bold;\n}").arg(kColours[k]);
}

// Layouts are QObjects with names, so they are looked up like widgets. When the layout is missing,
// the assertion ends only this helper and the calling test continues; the trace then tells which
// layout it was.
void ExpectLayout(const QWidget& page, const QString& name, int spacing, QMargins margins)
{
    SCOPED_TRACE(name.toStdString());
    auto* l = Own<QLayout>(page, name);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->spacing(), spacing);
    EXPECT_EQ(l->contentsMargins(), margins);
}

} // namespace

TEST(T73Forms, DataFormHoldsTheReadoutsAndOneFramePerChannel)
{
    Built<Ui_T73DataPage> f;
    // Read before the page is shown, so this is the size stored in the form and not one given by a
    // window.
    EXPECT_EQ(f.page.size(), QSize(687, 269));
    ExpectProps(f.page, {
        {"T73DataPage", "windowTitle", "Data"},
        {"IntegrationTimeReadback", "class", "QSpinBox"},
        {"EncoderReadback", "class", "QSpinBox"},
        {"DeadTimeLED", "class", "QwwLed"},
        {"TestPulsesLED", "class", "QwwLed"},
        {"UnitsComboBox", "class", "QComboBox"},
        {"IntegrationTimeReadback", "minimumSize", QSize(120, 29)},
        {"EncoderReadback", "minimumSize", QSize(120, 29)},
        {"UnitsComboBox", "minimumSize", QSize(120, 29)},
        {"DeadTimeLED", "color", kGreen},
        {"TestPulsesLED", "color", kGreen},
        {"DeadTimeLED", "maximumSize", QSize(20, 18)},
        {"TestPulsesLED", "maximumSize", QSize(20, 18)},
        {"DeadTimeLED", "checked", false},
        {"TestPulsesLED", "checked", false},
    });
    ExpectTexts(f.page, {{"label_3", "Integration Time:"}, {"label_5", "Encoder:"}, {"label_6", "Dead-time Corr.:"},
                         {"label_7", "Test Pulses:"}, {"label_2", "Plot Units:"}});
    // The rows hold the bounds, the step, the start value, the suffix and flags for how the box is
    // used. Two optional columns follow: the text shown in place of the minimum, and the decimals.
    ExpectSpins(f.page, {
        {"IntegrationTimeReadback", 0, 2000000, 1, 0, " µs", ReadOnly},
        {"EncoderReadback", -2000000000, 2000000000, 1, 0, "", ReadOnly},
    });
    ExpectLayout(f.page, "verticalLayout", 0, QMargins(2, 2, 2, 2));
    // The cast gives null when the form uses another kind of layout under this name, and the
    // assertion then stops the test before the rows are read.
    auto* rows = qobject_cast<QFormLayout*>(Own<QLayout>(f.page, "formLayout"));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->verticalSpacing(), 0);
    EXPECT_EQ(rows->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
    const char* const fields[] = {"IntegrationTimeReadback", "EncoderReadback", "DeadTimeLED", "TestPulsesLED",
                                  "UnitsComboBox"};
    const char* const captions[] = {"label_3", "label_5", "label_6", "label_7", "label_2"};
    // Both arrays are in row order, so index r names the caption and the field of the same row.
    // QFormLayout::itemAt returns null for an empty cell, so each of the five rows has to hold
    // both.
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(rows->itemAt(r, QFormLayout::FieldRole)->widget()->objectName(), fields[r]);
        EXPECT_EQ(rows->itemAt(r, QFormLayout::LabelRole)->widget()->objectName(), captions[r]);
    }

    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const QString letter(QChar('A' + c));
        // Channel C has c = 2 and so gets Channel3Frame and Channel3CBox, but ULDReadback2 and
        // RateBox2. Mixing up the two bases would check the widgets of a neighbouring channel.
        const QString frame = n("Channel%1Frame", c + 1);
        ExpectProps(f.page, {
            {frame, "class", "QFrame"},
            {frame, "frameShape", QFrame::WinPanel},
            {frame, "frameShadow", QFrame::Raised},
            {n("Channel%1CBox", c + 1), "class", "QCheckBox"},
            {n("Channel%1CBox", c + 1), "checked", true},
            {n("Channel%1CBox", c + 1), "styleSheet", ChannelCheckStyle(c)},
            {n("ULDReadback%1", c), "class", "QDoubleSpinBox"},
            {n("LLDReadback%1", c), "class", "QDoubleSpinBox"},
            {n("LLDReadback%1", c), "correctionMode", QAbstractSpinBox::CorrectToNearestValue},
            {n("CountReadback%1", c), "class", "QwwLongSpinBox"},
            {n("RateBox%1", c), "class", "QStackedWidget"},
            {n("RateBox%1", c), "currentIndex", 0},
            {n("RateReadback%1", c), "class", "QDoubleSpinBox"},
            {n("ClearOverflowButton%1", c), "class", "QPushButton"},
            {n("HVEnableButton%1", c), "class", "QToolButton"},
            {n("HVEnableButton%1", c), "checkable", true},
            {n("HVEnableButton%1", c), "styleSheet", kHVStyle},
            {n("HVEnableButton%1", c), "toolTip", kHVTip},
            {n("HVReadbackV%1", c), "class", "QSpinBox"},
            {n("HVReadbackI%1", c), "class", "QDoubleSpinBox"},
        });
        // The captions are numbered in runs of four per channel, count and rate before the two
        // levels. Channel A has 8, 9, 10 and 11, and channel D, with c = 3, has 20, 21, 22 and 23.
        // A caption renumbered in the form breaks this rule.
        const int uld = 10 + 4 * c, lld = 11 + 4 * c, count = 8 + 4 * c, rate = 9 + 4 * c;
        ExpectTexts(f.page, {
            {n("Channel%1CBox", c + 1), letter}, {n("label_%1", uld), "ULD"}, {n("label_%1", lld), "LLD"},
            {n("label_%1", count), "Count:"}, {n("label_%1", rate), "Rate:"},
            {n("ClearOverflowButton%1", c), "Clear Overflow"}, {n("HVEnableButton%1", c), "HV:"},
        });
        // The count limit is written as a double because it does not fit in an int. A double holds
        // whole numbers exactly up to 2^53, so 4294967295 arrives without rounding.
        ExpectSpins(f.page, {
            {n("ULDReadback%1", c), 0, 9.99, 0.01, 0, " V", ReadOnly, "", 2},
            {n("LLDReadback%1", c), 0, 9.99, 0.01, 0, " V", ReadOnly, "", 2},
            {n("CountReadback%1", c), 0, 4294967295.0, 1, 0, "", ReadOnly},
            {n("RateReadback%1", c), 0, 100000000, 0.001, 0, " Hz", ReadOnly, "", 3},
            {n("HVReadbackV%1", c), -5000, 5000, 1, 0, " V", ReadOnly},
            {n("HVReadbackI%1", c), 0, 1000, 0.01, 0, " mA", ReadOnly, "", 2},
        });
        // The grid of the channel: five rows of three cells.
        auto* frameWidget = Own<QFrame>(f.page, frame);
        ASSERT_NE(frameWidget, nullptr);
        auto* grid = qobject_cast<QGridLayout*>(frameWidget->layout());
        ASSERT_NE(grid, nullptr);
        // QGridLayout::spacing returns the gap only when the horizontal and the vertical one
        // agree, and -1 otherwise, so 0 here proves both.
        EXPECT_EQ(grid->spacing(), 0);
        EXPECT_EQ(grid->contentsMargins(), QMargins());
        struct Cell
        {
            int row, column, columnSpan;
            QString object;
        };
        // The count and the rate have one wide field each, so they span columns 1 and 2, while the
        // other rows put two separate widgets there. The row above the levels holds their
        // captions, so captions and fields line up by column.
        const Cell cells[] = {
            {0, 0, 1, n("Channel%1CBox", c + 1)}, {0, 1, 1, n("label_%1", uld)}, {0, 2, 1, n("label_%1", lld)},
            {1, 1, 1, n("ULDReadback%1", c)}, {1, 2, 1, n("LLDReadback%1", c)},
            {2, 0, 1, n("label_%1", count)}, {2, 1, 2, n("CountReadback%1", c)},
            {3, 0, 1, n("label_%1", rate)}, {3, 1, 2, n("RateBox%1", c)},
            {4, 0, 1, n("HVEnableButton%1", c)}, {4, 1, 1, n("HVReadbackV%1", c)}, {4, 2, 1, n("HVReadbackI%1", c)},
        };
        for (const Cell& cell : cells) {
            // itemAtPosition finds an item through any cell it covers, so it does not tell how
            // wide the item is. The span is therefore read separately with getItemPosition.
            QLayoutItem* item = grid->itemAtPosition(cell.row, cell.column);
            ASSERT_NE(item, nullptr) << cell.object.toStdString();
            ASSERT_NE(item->widget(), nullptr) << cell.object.toStdString();
            EXPECT_EQ(item->widget()->objectName(), cell.object);
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(grid->indexOf(item->widget()), &row, &column, &rowSpan, &columnSpan);
            EXPECT_EQ(columnSpan, cell.columnSpan) << cell.object.toStdString();
        }
        // The rate pages: the rate, then the overflow button.
        auto* stack = Own<QStackedWidget>(f.page, n("RateBox%1", c));
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->count(), 2);
        // The first stack page has no number and the others count on through the channels: A has
        // page and page_2, B has page_3 and page_4, D has page_7 and page_8. The order matters,
        // because index 0 is the one shown at the start and has to hold the rate.
        EXPECT_EQ(stack->widget(0)->objectName(), c == 0 ? QString("page") : n("page_%1", 2 * c + 1));
        EXPECT_EQ(stack->widget(1)->objectName(), n("page_%1", 2 * c + 2));
        ExpectInside(f.page, stack->widget(0)->objectName(), {n("RateReadback%1", c)});
        ExpectInside(f.page, stack->widget(1)->objectName(), {n("ClearOverflowButton%1", c)});
        // Spacing and margins must be zero on both stack pages, or the rate and the overflow
        // button would not fill the same area when the stack switches between them.
        for (int p = 0; p < 2; ++p) {
            ASSERT_NE(stack->widget(p)->layout(), nullptr);
            EXPECT_EQ(stack->widget(p)->layout()->spacing(), 0);
            EXPECT_EQ(stack->widget(p)->layout()->contentsMargins(), QMargins());
        }
    }
    f.page.show();
    ExpectTopToBottom(f.page, {"UnitsComboBox", "Channel1Frame", "Channel2Frame", "Channel3Frame", "Channel4Frame"});
    ExpectAllTextsTranslated(f, "T73DataPage");
}

// Counts are 32-bit unsigned: the count field shows them in full and stops
// at the counter's limit; values beyond a read-out's range show its limit.
TEST(T73Forms, DataReadoutsShowWholeCountsAndStopAtTheirLimits)
{
    Built<Ui_T73DataPage> f;
    struct Shown
    {
        QAbstractSpinBox* box;
        double set;
        QString text;
    };
    // A QDoubleSpinBox writes its number by the locale, so the expected text is built from the
    // locale too and the decimal separator fits wherever the test runs. The group separators are
    // taken out because a spin box shows none by default.
    QString hz = QLocale().toString(100000000.0, 'f', 3);
    hz.remove(QLocale().groupSeparator());
    // Three rows go past a limit and must show that limit: 4294967296 is one too many for the
    // count, 2500000 is above 2000000, and 2e8 is above 1e8. The first row lies one above the int
    // limit and has to come through unchanged.
    const Shown rows[] = {
        {f.ui.CountReadback0, 2147483648.0, "2147483648"},
        {f.ui.CountReadback1, 4294967295.0, "4294967295"},
        {f.ui.CountReadback2, 4294967296.0, "4294967295"},
        {f.ui.IntegrationTimeReadback, 2500000, QString::fromUtf8("2000000 µs")},
        {f.ui.RateReadback3, 2e8, hz + " Hz"},
    };
    for (const Shown& r : rows) {
        SCOPED_TRACE(r.box->objectName().toStdString());
        // The count takes a 64-bit integer and is set directly. The other boxes go through the
        // value property, where Qt converts the double to the type of the property, so 2500000.0
        // reaches the integer box as 2500000.
        if (auto* count = qobject_cast<QwwLongSpinBox*>(r.box))
            count->setValue(qlonglong(r.set));
        else
            r.box->setProperty("value", r.set);
        EXPECT_EQ(r.box->text(), r.text);
    }
}

TEST(T73Forms, SetupFormHoldsTheChannelPanelsTheTriggerAndTheEncoder)
{
    Built<Ui_T73SetupPage> f;
    ExpectProps(f.page, {
        {"T73SetupPage", "windowTitle", "Setup"},
        {"label_5", "class", "QLabel"},
        {"IntegrationTimeEdit", "class", "QSpinBox"},
        {"SampleRateEdit", "class", "QSpinBox"},
        {"SampleRateEdit", "readbackField", true},
        {"AccumulateCBox", "class", "QCheckBox"},
        {"AccumulateCBox", "checked", false},
        {"SetupTabWidget", "class", "QTabWidget"},
        {"SaveConfigurationButton", "class", "QPushButton"},
        {"SaveConfigurationButton", "toolTip", "Save the current configuration to flash so it is restored on reset."},
        {"DeadTimeCBox", "class", "QCheckBox"},
        {"DeadTimeCBox", "checked", false},
        {"DeadTimeCBox", "toolTip", "Apply Deadtime Correction"},
        {"DeadTimeEdit", "class", "QSpinBox"},
    });
    ExpectTexts(f.page, {{"label_5", "Integration Time:"}, {"label_15", "Sample Rate:"},
                         {"AccumulateCBox", "Accumulate"}, {"SaveConfigurationButton", "Save Configuration"},
                         {"DeadTimeCBox", "Deadtime Corr.:"}});
    ExpectThemeIcons<Ui_T73SetupPage>({{"SaveConfigurationButton", "document-save"}});
    ExpectSpins(f.page, {
        {"IntegrationTimeEdit", 2, 9000000, 1, 1000, " µs", Editable},
        {"SampleRateEdit", 0, 1000000, 1, 1000000, " Hz", ReadOnly | NoFocus},
        {"DeadTimeEdit", 0, 1000000, 1, 0, " ns", Editable},
    });
    // The header rows: the accumulate box in the field column of the third.
    auto* head = qobject_cast<QFormLayout*>(Own<QLayout>(f.page, "formLayout"));
    ASSERT_NE(head, nullptr);
    // The accumulate box carries its own text, so its row has no caption. QFormLayout reports the
    // missing label as null, and a caption added to the form later would be noticed here.
    EXPECT_EQ(head->itemAt(2, QFormLayout::FieldRole)->widget(), f.ui.AccumulateCBox);
    EXPECT_EQ(head->itemAt(2, QFormLayout::LabelRole), nullptr);
    auto* dead = qobject_cast<QFormLayout*>(Own<QLayout>(f.page, "formLayout_2"));
    ASSERT_NE(dead, nullptr);
    EXPECT_EQ(dead->itemAt(0, QFormLayout::LabelRole)->widget(), f.ui.DeadTimeCBox);
    EXPECT_EQ(dead->itemAt(0, QFormLayout::FieldRole)->widget(), f.ui.DeadTimeEdit);
    ExpectTabs(f.page, "SetupTabWidget", {{"ChannelsTab", "Channels"}, {"TriggerTab", "Trigger"}, {"MiscTab", "Other"}});

    // One panel per channel, with the labels each channel names.
    struct Labels
    {
        // The object names of the captions in one channel panel. They follow no rule that could be
        // computed from the channel, unlike the fields, so each one is listed.
        const char *header, *polarity, *uld, *lld, *analogOut, *max;
    };
    // The index is the channel. Only the first header has a plain label name, label_29, while the
    // other three are called after their channel.
    const Labels labels[] = {
        {"label_29", "label_6", "label_13", "label_12", "label_8", "label_11"},
        {"ChannelBLabel", "label_7", "label_14", "label_16", "label_9", "label_28"},
        {"ChannelCLabel", "label_10", "label_17", "label_18", "label_19", "label_30"},
        {"ChannelDLabel", "label_20", "label_21", "label_22", "label_23", "label_33"},
    };
    const QString uldTip = "Upper Level Discriminator.  Count pulses below this value.";
    const QString lldTip = "Lower Level Discriminator.  Count pulses above this value.";
    const QString maxTip = "Maximum value for the high voltage output (external bias).";
    // Shown before the loop, because the loop compares widths and positions as well as properties,
    // and a layout sets these only once the page is shown.
    f.page.show();
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Labels& l = labels[i];
        ExpectProps(f.page, {
            {l.header, "class", "QLabel"},
            {l.header, "alignment", int(Qt::AlignCenter)},
            {l.header, "minimumSize", QSize(60, 0)},
            {l.header, "styleSheet", QString("QLabel\n{\nbackground-color:%1;\nfont-weight:bold;\n}").arg(kColours[i])},
            {n("PolarityPosButton%1", i), "class", "QRadioButton"},
            {n("PolarityPosButton%1", i), "checked", true},
            {n("PolarityNegButton%1", i), "checked", false},
            {n("ULDEdit%1", i), "class", "QDoubleSpinBox"},
            {n("LLDEdit%1", i), "class", "QDoubleSpinBox"},
            {n("HVEnableButton%1", i), "class", "QToolButton"},
            {n("HVEnableButton%1", i), "checkable", true},
            {n("HVEnableButton%1", i), "checked", false},
            {n("HVEnableButton%1", i), "styleSheet", kHVStyle},
            {n("HVEdit%1", i), "class", "QSpinBox"},
            {n("HVReadback%1", i), "class", "QSpinBox"},
            {n("AnalogOutEdit%1", i), "class", "QDoubleSpinBox"},
            {n("HVMaxLabel%1", i), "class", "QLabel"},
            {l.uld, "toolTip", uldTip}, {n("ULDEdit%1", i), "toolTip", uldTip},
            {l.lld, "toolTip", lldTip}, {n("LLDEdit%1", i), "toolTip", lldTip},
            {n("HVEnableButton%1", i), "toolTip", kHVTip},
            {n("HVEdit%1", i), "toolTip", "Set high voltage output (external bias)."},
            {n("AnalogOutEdit%1", i), "toolTip", QString::fromUtf8("Set ±5V analog output.")},
            {l.max, "toolTip", maxTip}, {n("HVMaxLabel%1", i), "toolTip", maxTip},
        });
        ExpectTexts(f.page, {
            {l.header, QString(QChar('A' + i))}, {l.polarity, "Signal Polarity:"},
            {n("PolarityPosButton%1", i), "+"}, {n("PolarityNegButton%1", i), "-"},
            {l.uld, "ULD:"}, {l.lld, "LLD:"}, {n("HVEnableButton%1", i), "HV:"}, {l.analogOut, "Analog Out:"},
            {l.max, "Max:"}, {n("HVMaxLabel%1", i), "2000 V"},
        });
        // The lower level ends at 4 V on this form, while LLDEdit on the sweep form goes up to 5
        // V, so the rows of the two tests are not interchangeable. The upper level starts at 4 V
        // and the lower at 0 V, which leaves the whole span between them open at the start.
        ExpectSpins(f.page, {
            {n("ULDEdit%1", i), 0, 5, 0.01, 4, " V", Editable, "", 2},
            {n("LLDEdit%1", i), 0, 4, 0.01, 0, " V", Editable, "", 2},
            {n("HVEdit%1", i), -5000, 5000, 1, 0, " V", Editable},
            {n("HVReadback%1", i), -5000, 5000, 1, 0, " V", ReadOnly},
            {n("AnalogOutEdit%1", i), -5, 5, 0.05, 0, " V", Editable, "", 2},
        });
        // Qt passes the focus from a label to its buddy when the mnemonic of the label is pressed.
        // The tie is kept by widget and not by position, so moving a field in the form keeps it
        // and replacing the field loses it.
        ExpectBuddies(f.page, {{l.uld, n("ULDEdit%1", i)}, {l.lld, n("LLDEdit%1", i)},
                               {l.analogOut, n("AnalogOutEdit%1", i)}});
        ExpectGroup(f.page, n("PolarityGroup%1", i), {n("PolarityPosButton%1", i), n("PolarityNegButton%1", i)});
        // The panel's four rows, and the two levels sharing their row's width.
        ExpectTopToBottom(f.page, {l.header, n("ULDEdit%1", i), n("HVEdit%1", i), n("AnalogOutEdit%1", i)});
        // One pixel of difference is allowed, since an odd width cannot be divided into two equal
        // halves.
        EXPECT_NEAR(Own<QWidget>(f.page, n("ULDEdit%1", i))->width(), Own<QWidget>(f.page, n("LLDEdit%1", i))->width(), 1);
        // A widget's own x counts from its parent. Mapping all three to the page makes them
        // comparable even when the panel nests them in different containers.
        const int header = Own<QWidget>(f.page, l.header)->mapTo(&f.page, QPoint()).x();
        const int plus = Own<QWidget>(f.page, n("PolarityPosButton%1", i))->mapTo(&f.page, QPoint()).x();
        const int minus = Own<QWidget>(f.page, n("PolarityNegButton%1", i))->mapTo(&f.page, QPoint()).x();
        EXPECT_LT(header, plus);
        EXPECT_LT(plus, minus);
    }
    ExpectTopToBottom(f.page, {"DeadTimeEdit", "label_29", "ChannelBLabel", "ChannelCLabel", "ChannelDLabel"});
    ExpectAllTextsTranslated(f, "T73SetupPage");
}

TEST(T73Forms, SetupTriggerAndOtherTabsHoldTheSourcesTheBufferThePulsesAndTheEncoder)
{
    Built<Ui_T73SetupPage> f;
    const QString bufferTip = "Enable buffering of time-contiguous data using the checkbox below.  "
                              "Data acquisition will stop when the buffer is full.";
    const QString contiguousTip = "Acquire a limited number of samples that are contiguous in time.";
    // The start states have to agree with each other. Initiate is the checked source and the pause
    // and stop boxes are unchecked, so the three BNC combos and the burst count are disabled. The
    // buffer box is checked, and so is the lamp that reports the buffer size as a stop condition.
    ExpectProps(f.page, {
        {"TriggeringBox", "class", "QGroupBox"},
        {"TriggeringBox", "alignment", int(Qt::AlignCenter)},
        {"AcquisitionModeCombo", "class", "QComboBox"},
        {"AcquisitionModeCombo", "toolTip", "Select preset trigger mode."},
        {"StartOnInitRadio", "class", "QRadioButton"},
        {"StartOnInitRadio", "checked", true},
        {"StartOnBNCRadio", "class", "QRadioButton"},
        {"StartOnBNCRadio", "checked", false},
        {"BNCStartGateCombo", "class", "QComboBox"},
        {"BNCPauseGateCombo", "class", "QComboBox"},
        {"BNCStopGateCombo", "class", "QComboBox"},
        {"BNCStartGateCombo", "enabled", false},
        {"BNCPauseGateCombo", "enabled", false},
        {"BNCStopGateCombo", "enabled", false},
        {"line", "frameShape", QFrame::HLine},
        {"line_2", "frameShape", QFrame::HLine},
        {"PauseOnBurstSizeCBox", "class", "QCheckBox"},
        {"PauseOnBurstSizeCBox", "checked", false},
        {"BurstCountEdit", "class", "QSpinBox"},
        {"BurstCountEdit", "enabled", false},
        {"PauseOnBNCCBox", "checked", false},
        {"StopOnBNCCBox", "checked", false},
        {"StopOnBufferSizeLED", "class", "QwwLed"},
        {"StopOnBufferSizeLED", "color", kGreen},
        {"StopOnBufferSizeLED", "checked", true},
        {"StopOnBufferSizeLED", "maximumSize", QSize(16, 16)},
        {"BufferSizeReadback", "class", "QSpinBox"},
        {"BufferSetupBox", "class", "QGroupBox"},
        {"BufferSetupBox", "alignment", int(Qt::AlignCenter)},
        {"BufferSetupBox", "checkable", true},
        {"BufferSetupBox", "checked", true},
        {"BufferSizeEdit", "class", "QSpinBox"},
        {"BufferSizeEdit", "inputField", true},
        {"StartTriggerSourceLabel", "toolTip", "On a start condition, the acquisition will begin."},
        {"BurstTriggerSourceLabel", "toolTip",
         "On a pause conditoin, the acquisition will pause until the next start condition."},
        {"StopTriggerSourceLabel", "toolTip",
         "On a stop condition, the acquisition will stop until manually re-initiated."},
        {"StopOnBufferSizeLED", "toolTip", bufferTip},
        {"label_2", "toolTip", bufferTip},
        {"BufferSizeReadback", "toolTip", bufferTip},
        {"BufferSetupBox", "toolTip", contiguousTip},
        {"BufferSizeEdit", "toolTip", contiguousTip},
        {"PulseBox", "class", "QFrame"},
        {"PulseBox", "frameShape", QFrame::Box},
        {"TestPulsePeriodEdit", "class", "QSpinBox"},
        {"TestPulseWidthEdit", "class", "QSpinBox"},
        {"EncoderBox", "class", "QGroupBox"},
        {"EncoderBox", "checkable", false},
        {"EncoderMaxEdit", "class", "QSpinBox"},
        {"EncoderResetOnIndexCBox", "checked", false},
        {"EncoderInvertIndexCBox", "checked", false},
        {"EncoderInvertCBox", "checked", false},
        {"EncoderZeroButton", "class", "QPushButton"},
        {"EncoderMaxEdit", "whatsThis",
         "Set to 0 for positive and negative counts.\n"
         "Otherwise, negative numbers will roll over to a value of Max Encoder.\n"
         "Changing Max Encoder will automatically reset the current count."},
    });
    EXPECT_TRUE(f.ui.label->font().bold());
    ExpectTexts(f.page, {
        {"TriggeringBox", "Triggering"}, {"label", "Mode:"}, {"StartTriggerSourceLabel", "Start On:"},
        {"StartOnInitRadio", "Initiate"}, {"StartOnBNCRadio", "BNC"}, {"BurstTriggerSourceLabel", "Pause On:"},
        {"PauseOnBurstSizeCBox", "Burst Size:"}, {"PauseOnBNCCBox", "BNC"}, {"StopTriggerSourceLabel", "Stop On:"},
        {"label_2", "Buffer Size:"}, {"StopOnBNCCBox", "BNC"}, {"BufferSetupBox", "Buffer Contiguous Data"},
        {"BufferSizeLabel_3", "Buffer Size:"}, {"label_26", "Pulse"}, {"PulseEnableCBox0", "A"},
        {"PulseEnableCBox1", "B"}, {"PulseEnableCBox2", "C"}, {"PulseEnableCBox3", "D"}, {"label_3", "Period:"},
        {"label_4", "Width:"}, {"EncoderBox", "Encoder"}, {"label_24", "Max:"},
        {"EncoderResetOnIndexCBox", "Reset on Index"}, {"EncoderInvertIndexCBox", "Invert Index"},
        {"EncoderInvertCBox", "Invert Encoder"}, {"EncoderZeroButton", "Zero"},
    });
    // Where a row gives the text Unlimited, the box shows it in place of its minimum, 0.
    // BufferSizeEdit has none because its minimum is 1, so a limited buffer cannot be set to 0
    // there.
    ExpectSpins(f.page, {
        {"BurstCountEdit", 0, 65536, 1, 0, "", Editable, "Unlimited"},
        {"BufferSizeReadback", 0, 65535, 1, 2000, "", ReadOnly, "Unlimited"},
        {"BufferSizeEdit", 1, 65535, 1, 2000, "", Editable},
        {"TestPulsePeriodEdit", 0, 1000000, 1, 0, QString::fromUtf8(" µs"), Editable},
        {"TestPulseWidthEdit", 0, 1000000, 1, 0, " ns", Editable},
        {"EncoderMaxEdit", 0, 65536, 1, 0, "", Editable | LeftAligned},
    });
    // The special text appears only while the value is at the minimum. The burst count starts at 0
    // and shows it at once, but the buffer readback starts at 2000 and has to be set to 0 first.
    EXPECT_EQ(f.ui.BurstCountEdit->text(), "Unlimited");
    f.ui.BufferSizeReadback->setValue(0);
    EXPECT_EQ(f.ui.BufferSizeReadback->text(), "Unlimited");
    for (int i = 0; i < 4; ++i)
        ExpectProps(f.page, {{n("PulseEnableCBox%1", i), "checked", false}});
    // The tool tip is rich text, so only its two paragraphs are compared and the markup around
    // them may vary. Counting the opening tags makes sure that no third paragraph has been added.
    const QString encoderTip = f.ui.EncoderMaxEdit->toolTip();
    EXPECT_EQ(encoderTip.count("<p>"), 2);
    EXPECT_TRUE(encoderTip.contains("<p>Set to 0 for positive and negative counts.<br/>"
                                    "Otherwise, negative numbers will roll over to a value of Max Encoder.</p>"));
    EXPECT_TRUE(encoderTip.contains("<p>Changing Max Encoder will automatically reset the current count.</p>"));
    ExpectBuddies(f.page, {{"label", "AcquisitionModeCombo"}, {"BufferSizeLabel_3", "BufferSizeEdit"},
                           {"label_3", "TestPulsePeriodEdit"}, {"label_4", "TestPulseWidthEdit"},
                           {"label_5", "IntegrationTimeEdit"}});
    ExpectGroup(f.page, "StartSourceGroup", {"StartOnInitRadio", "StartOnBNCRadio"});

    // The trigger grid, cell by cell.
    auto* grid = qobject_cast<QGridLayout*>(Own<QLayout>(f.page, "gridLayout"));
    ASSERT_NE(grid, nullptr);
    // The caption column takes no spare width, and the other two share it equally. The last check
    // is needed because two stretches of 0 are equal as well, and then the width would not be
    // shared by stretch.
    EXPECT_EQ(grid->columnStretch(0), 0);
    EXPECT_EQ(grid->columnStretch(1), grid->columnStretch(2));
    EXPECT_GT(grid->columnStretch(1), 0);
    struct Cell
    {
        int row, column, rowSpan, columnSpan;
        const char* object;
    };
    // The three section captions span the two rows of their section, and the lines span all three
    // columns. Row 7, column 1 is left out of the table because it holds a nested layout and not a
    // widget, and the table is looked up by widget.
    const Cell cells[] = {
        {0, 0, 1, 1, "label"}, {0, 1, 1, 2, "AcquisitionModeCombo"},
        {1, 0, 2, 1, "StartTriggerSourceLabel"}, {1, 1, 1, 1, "StartOnInitRadio"},
        {2, 1, 1, 1, "StartOnBNCRadio"}, {2, 2, 1, 1, "BNCStartGateCombo"},
        {3, 0, 1, 3, "line"},
        {4, 0, 2, 1, "BurstTriggerSourceLabel"}, {4, 1, 1, 1, "PauseOnBurstSizeCBox"}, {4, 2, 1, 1, "BurstCountEdit"},
        {5, 1, 1, 1, "PauseOnBNCCBox"}, {5, 2, 1, 1, "BNCPauseGateCombo"},
        {6, 0, 1, 3, "line_2"},
        {7, 0, 2, 1, "StopTriggerSourceLabel"}, {7, 2, 1, 1, "BufferSizeReadback"},
        {8, 1, 1, 1, "StopOnBNCCBox"}, {8, 2, 1, 1, "BNCStopGateCombo"},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.object);
        // indexOf gives -1 for a widget that is not directly in this grid, for example one moved
        // into a nested layout. getItemPosition would then leave the four numbers unset, so the
        // index is asserted first.
        const int index = grid->indexOf(Own<QWidget>(f.page, cell.object));
        ASSERT_GE(index, 0);
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, cell.row);
        EXPECT_EQ(column, cell.column);
        EXPECT_EQ(rowSpan, cell.rowSpan);
        EXPECT_EQ(columnSpan, cell.columnSpan);
    }
    // Row 7, column 1: the lamp, then its caption.
    auto* stop = grid->itemAtPosition(7, 1);
    ASSERT_NE(stop, nullptr);
    ASSERT_NE(stop->layout(), nullptr);
    ASSERT_EQ(stop->layout()->count(), 2);
    EXPECT_EQ(stop->layout()->itemAt(0)->widget(), f.ui.StopOnBufferSizeLED);
    EXPECT_EQ(stop->layout()->itemAt(1)->widget(), f.ui.label_2);

    ExpectInside(f.page, "TriggerTab", {"TriggeringBox", "BufferSetupBox"});
    ExpectInside(f.page, "BufferSetupBox", {"BufferSizeLabel_3", "BufferSizeEdit"});
    ExpectInside(f.page, "MiscTab", {"PulseBox", "EncoderBox"});
    ExpectInside(f.page, "PulseBox", {"label_26", "PulseEnableCBox0", "PulseEnableCBox1", "PulseEnableCBox2",
                                      "PulseEnableCBox3", "TestPulsePeriodEdit", "TestPulseWidthEdit"});
    ExpectInside(f.page, "EncoderBox", {"EncoderMaxEdit", "EncoderResetOnIndexCBox", "EncoderInvertIndexCBox",
                                        "EncoderInvertCBox", "EncoderZeroButton"});
    f.page.show();
    // The widgets of a tab get their places when the tab is in front, so each tab is made current
    // before its order is compared: 1 is Trigger and 2 is Other.
    f.ui.SetupTabWidget->setCurrentIndex(1);
    ExpectTopToBottom(f.page, {"TriggeringBox", "BufferSetupBox"});
    f.ui.SetupTabWidget->setCurrentIndex(2);
    ExpectTopToBottom(f.page, {"PulseBox", "EncoderBox"});
    ExpectTopToBottom(f.page, {"PulseEnableCBox0", "TestPulsePeriodEdit", "TestPulseWidthEdit"});
    ExpectTopToBottom(f.page, {"EncoderMaxEdit", "EncoderResetOnIndexCBox", "EncoderInvertIndexCBox",
                               "EncoderInvertCBox", "EncoderZeroButton"});
}

// The form's own wiring: the burst count is open exactly while its box is
// checked, whoever checks it.
TEST(T73Forms, BurstCountFollowsItsBox)
{
    Built<Ui_T73SetupPage> f;
    EXPECT_FALSE(f.ui.BurstCountEdit->isEnabled());
    // The repeated true is a step without a change. setChecked emits nothing then, and the field
    // has to stay open all the same.
    const bool states[] = {true, false, true, true, false};
    for (bool checked : states) {
        f.ui.PauseOnBurstSizeCBox->setChecked(checked);
        EXPECT_EQ(f.ui.BurstCountEdit->isEnabled(), checked);
    }
    f.page.show();
    // The loop ended with the box unchecked, so the first click checks it and the second clears
    // it. This covers the user's way in, while the loop covers a change made by code.
    f.ui.PauseOnBurstSizeCBox->click();
    EXPECT_TRUE(f.ui.BurstCountEdit->isEnabled());
    f.ui.PauseOnBurstSizeCBox->click();
    EXPECT_FALSE(f.ui.BurstCountEdit->isEnabled());
}

TEST(T73Forms, SweepFormHoldsTheSweepSettingsAndTheChannelMirrors)
{
    Built<Ui_T73DiscriminatorSweepPage> f;
    EXPECT_EQ(f.page.size(), QSize(242, 655));
    ExpectProps(f.page, {
        {"T73DiscriminatorSweepPage", "windowTitle", "Discriminator Sweep"},
        {"enableSweepCBox", "class", "QCheckBox"},
        {"enableSweepCBox", "checked", false},
        {"SweepSettings", "class", "QWidget"},
        {"PolarityPosButton", "class", "QRadioButton"},
        {"PolarityPosButton", "checked", true},
        {"PolarityNegButton", "checked", false},
        {"sweepStartEdit", "class", "QDoubleSpinBox"},
        {"sweepEndEdit", "class", "QDoubleSpinBox"},
        {"sweepIncrementEdit", "class", "QDoubleSpinBox"},
        {"IntegrationTimeEdit", "class", "QSpinBox"},
        {"sweepStartEdit", "minimumSize", QSize(120, 29)},
        {"sweepEndEdit", "minimumSize", QSize(120, 29)},
        {"sweepIncrementEdit", "minimumSize", QSize(120, 29)},
        {"IntegrationTimeEdit", "minimumSize", QSize(120, 29)},
    });
    // The setup form is built only for its style sheet; the temporary lives until the end of this
    // statement, long enough for the comparison. StyleSheetGivesTheInstrumentLook examines the
    // data and setup forms only, so this equality is what extends its result to the sweep form.
    EXPECT_EQ(f.page.styleSheet(), Built<Ui_T73SetupPage>().page.styleSheet());
    ExpectTexts(f.page, {{"enableSweepCBox", "Enable Discriminator Sweep"}, {"label_2", "Polarity:"},
                         {"PolarityPosButton", "+"}, {"PolarityNegButton", "-"}, {"label", "Start:"},
                         {"label_3", "End:"}, {"label_4", "Increment:"}, {"label_5", "Dwell Time:"}});
    // The increment needs its third decimal, because its start value of 0.005 V cannot be held
    // with two. The start and end fields keep two, and their defaults 0 and 5 span the full range.
    ExpectSpins(f.page, {
        {"sweepStartEdit", 0, 5, 0.01, 0, " V", Editable, "", 2},
        {"sweepEndEdit", 0, 5, 0.01, 5, " V", Editable, "", 2},
        {"sweepIncrementEdit", 0, 5, 0.001, 0.005, " V", Editable, "", 3},
        {"IntegrationTimeEdit", 1, 1000, 1, 10, " ms", Editable},
    });
    ExpectBuddies(f.page, {{"label", "sweepStartEdit"}, {"label_3", "sweepEndEdit"},
                           {"label_4", "sweepIncrementEdit"}, {"label_5", "IntegrationTimeEdit"}});
    ExpectGroup(f.page, "PolarityGroup", {"PolarityPosButton", "PolarityNegButton"});
    ExpectInside(f.page, "SweepSettings", {"PolarityPosButton", "PolarityNegButton", "sweepStartEdit", "sweepEndEdit",
                                           "sweepIncrementEdit", "IntegrationTimeEdit"});
    ExpectLayout(f.page, "verticalLayout", 2, QMargins(2, 2, 2, 2));
    auto* settings = qobject_cast<QFormLayout*>(Own<QLayout>(f.page, "formLayout_5"));
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->verticalSpacing(), 0);
    EXPECT_EQ(settings->fieldGrowthPolicy(), QFormLayout::AllNonFixedFieldsGrow);
    // The layout is looked for inside SweepSettings, like the fields before it, because whatever
    // acts on that one widget, such as disabling it, then reaches all the settings together.
    ExpectInside(f.page, "SweepSettings", {"formLayout_5"});

    struct Labels
    {
        const char *uld, *lld, *max;
    };
    // As on the setup form, the caption names follow no rule by channel and are listed by index: k
    // = 2 is channel C with label_18, label_22 and label_7.
    const Labels labels[] = {{"label_13", "label_12", "label_6"}, {"label_15", "label_17", "label_9"},
                             {"label_18", "label_22", "label_7"}, {"label_23", "label_27", "label_14"}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const Labels& l = labels[k];
        // The first frame and grid carry no number and the others start at 2, so k = 0 gives frame
        // and gridLayout, and k = 2 gives frame_3 and gridLayout_3.
        const QString frame = k == 0 ? QString("frame") : n("frame_%1", k + 1);
        const QString grid = k == 0 ? QString("gridLayout") : n("gridLayout_%1", k + 1);
        const int bottomCentre = int(Qt::AlignBottom | Qt::AlignHCenter);
        ExpectProps(f.page, {
            {frame, "class", "QFrame"},
            {n("Channel%1CBox", k + 1), "styleSheet", ChannelCheckStyle(k)},
            {n("Channel%1CBox", k + 1), "checked", true},
            {l.uld, "alignment", bottomCentre},
            {l.lld, "alignment", bottomCentre},
            {l.max, "alignment", int(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter)},
            {n("HVMaxLabel%1", k), "alignment", int(Qt::AlignCenter)},
            {n("HVEnableButton%1", k), "class", "QToolButton"},
            {n("HVEnableButton%1", k), "checkable", true},
            {n("HVEnableButton%1", k), "checked", false},
            {n("HVEnableButton%1", k), "styleSheet", kHVStyle},
            {n("HVEnableButton%1", k), "toolTip", kHVTip},
        });
        // The HV maximum reads 0 V in this bare form, while the setup form starts with 2000 V, so
        // the same label name has a different start text on each form.
        ExpectTexts(f.page, {{n("Channel%1CBox", k + 1), QString(QChar('A' + k))}, {l.uld, "ULD"}, {l.lld, "LLD"},
                             {n("HVEnableButton%1", k), "HV:"}, {l.max, "Max:"}, {n("HVMaxLabel%1", k), "0 V"}});
        ExpectSpins(f.page, {
            {n("ULDEdit%1", k), 0, 5, 0.01, 4, " V", Editable, "", 2},
            {n("LLDEdit%1", k), 0, 5, 0.01, 0, " V", Editable, "", 2},
            {n("HVEdit%1", k), -5000, 5000, 1, 0, " V", Editable},
            {n("HVReadback%1", k), -5000, 5000, 1, 0, " V", ReadOnly},
        });
        ExpectBuddies(f.page, {{l.uld, n("ULDEdit%1", k)}, {l.lld, n("LLDEdit%1", k)}});
        auto* g = qobject_cast<QGridLayout*>(Own<QLayout>(f.page, grid));
        ASSERT_NE(g, nullptr);
        ExpectInside(f.page, frame, {grid});
        // The QPoint is used as a grid address, with the row in x and the column in y, the reverse
        // of a point on the screen. {1, 2} is therefore row 1, column 2, the field for the lower
        // level.
        const std::pair<QPoint, QString> cells[] = {
            {{0, 0}, n("Channel%1CBox", k + 1)}, {{0, 1}, l.uld}, {{0, 2}, l.lld},
            {{1, 1}, n("ULDEdit%1", k)}, {{1, 2}, n("LLDEdit%1", k)},
            {{2, 0}, n("HVEnableButton%1", k)}, {{2, 1}, n("HVEdit%1", k)}, {{2, 2}, n("HVReadback%1", k)},
            {{3, 1}, l.max}, {{3, 2}, n("HVMaxLabel%1", k)},
        };
        for (const auto& [at, object] : cells) {
            QLayoutItem* item = g->itemAtPosition(at.x(), at.y());
            ASSERT_NE(item, nullptr) << object.toStdString();
            ASSERT_NE(item->widget(), nullptr) << object.toStdString();
            EXPECT_EQ(item->widget()->objectName(), object);
        }
    }
    f.page.show();
    ExpectTopToBottom(f.page, {"enableSweepCBox", "SweepSettings", "frame", "frame_2", "frame_3", "frame_4"});
    ExpectTopToBottom(f.page, {"PolarityPosButton", "sweepStartEdit", "sweepEndEdit", "sweepIncrementEdit",
                               "IntegrationTimeEdit"});
    ExpectAllTextsTranslated(f, "T73DiscriminatorSweepPage");
}

TEST(T73Forms, CalibrationFormHoldsTheFiveTablesInAScrollArea)
{
    Built<Ui_T73CalibrationPage> f;
    EXPECT_EQ(f.page.size(), QSize(248, 612));
    ExpectProps(f.page, {
        {"T73CalibrationPage", "windowTitle", "Calibration"},
        {"scrollArea", "class", "QScrollArea"},
        {"scrollArea", "frameShape", QFrame::NoFrame},
        {"scrollArea", "lineWidth", 0},
        {"scrollArea", "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
        {"scrollArea", "widgetResizable", true},
        {"DiscCalEdit", "class", "QSpinBox"},
        {"DiscCalButton", "class", "QPushButton"},
        {"DiscCalButton", "toolTip", "Calibrate discriminator limit DAC offsets.\nNo effect on gain."},
        {"HVCalEdit", "class", "QSpinBox"},
        {"HVCalButton", "class", "QPushButton"},
        {"ClearCalibrationButton", "class", "QPushButton"},
    });
    // The same comparison as for the sweep form: equal sheets carry the checked look over to this
    // form without measuring it again.
    EXPECT_EQ(f.page.styleSheet(), Built<Ui_T73SetupPage>().page.styleSheet());
    // The contents have to be the widget set on the scroll area and not merely a child of it,
    // because a QScrollArea scrolls and resizes only the widget it was given.
    EXPECT_EQ(f.ui.scrollArea->widget(), f.ui.scrollAreaWidgetContents);
    // The outer layout has no margin, so the scroll area reaches the edges of the page, and the 2
    // pixels around the tables belong to the inner layout and scroll with it.
    ExpectLayout(f.page, "verticalLayout", 0, QMargins());
    ExpectLayout(f.page, "verticalLayout_2", 2, QMargins(2, 2, 2, 2));
    EXPECT_EQ(Own<QLayout>(f.page, "gridLayout")->contentsMargins(), QMargins(2, 2, 2, 2));
    ExpectTexts(f.page, {
        {"groupBox", "Discriminator Limit DACs"}, {"label", "Channel"}, {"DiscCalButton", "Calibrate"},
        {"label_6", "Upper:"}, {"label_7", "Lower:"}, {"groupBox_3", "Analog Out DAC"}, {"groupBox_4", "HV DAC"},
        {"groupBox_5", "HV Readback ADC"}, {"label_5", "Channel"}, {"HVCalButton", "Calibrate"},
        {"ClearCalibrationButton", "Clear All Calibrations"},
    });
    // The value 0 is the minimum and shows as All, which leaves 1 to 4 for the single channels.
    // Code that reads these boxes gets a number counted from 1, unlike the indices in most widget
    // names.
    ExpectSpins(f.page, {
        {"DiscCalEdit", 0, 4, 1, 0, "", Tracking, "All"},
        {"HVCalEdit", 0, 4, 1, 0, "", Tracking, "All"},
    });
    EXPECT_EQ(f.ui.DiscCalEdit->text(), "All");
    ExpectThemeIcons<Ui_T73CalibrationPage>({{"ClearCalibrationButton", "run-build-clean"}});
    const QStringList views = {"ULDCalView", "LLDCalView", "AnalogOutCalView", "HVDACCalView", "HVADCCalView"};
    for (const QString& view : views)
        ExpectProps(f.page, {
            {view, "class", "QTableView"},
            {view, "horizontalScrollBarPolicy", Qt::ScrollBarAlwaysOff},
            {view, "showGrid", false},
            {view, "cornerButtonEnabled", false},
        });
    ExpectTables(f.page, views, {true, 16, 14});
    // The grids of the two calibrate rows and their tables.
    struct Cell
    {
        const char* layout;
        int row, column, columnSpan;
        const char* object;
    };
    // One table covers four grids, so each row starts with its layout. In the two grids with a
    // calibrate button, the caption, the channel box and the button take one column each, and the
    // tables beneath span all three. The other two grids hold a single table.
    const Cell cells[] = {
        {"gridLayout", 0, 0, 1, "label"}, {"gridLayout", 0, 1, 1, "DiscCalEdit"},
        {"gridLayout", 0, 2, 1, "DiscCalButton"}, {"gridLayout", 1, 0, 1, "label_6"},
        {"gridLayout", 2, 0, 3, "ULDCalView"}, {"gridLayout", 3, 0, 1, "label_7"},
        {"gridLayout", 4, 0, 3, "LLDCalView"},
        {"gridLayout_3", 0, 0, 1, "AnalogOutCalView"}, {"gridLayout_4", 0, 0, 1, "HVDACCalView"},
        {"gridLayout_5", 0, 0, 1, "label_5"}, {"gridLayout_5", 0, 1, 1, "HVCalEdit"},
        {"gridLayout_5", 0, 2, 1, "HVCalButton"}, {"gridLayout_5", 1, 0, 3, "HVADCCalView"},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.object);
        auto* grid = qobject_cast<QGridLayout*>(Own<QLayout>(f.page, cell.layout));
        ASSERT_NE(grid, nullptr);
        const int index = grid->indexOf(Own<QWidget>(f.page, cell.object));
        ASSERT_GE(index, 0);
        // getItemPosition fills in all four numbers at once. The row span is received but not
        // compared here, since the table has no column for it.
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, cell.row);
        EXPECT_EQ(column, cell.column);
        EXPECT_EQ(columnSpan, cell.columnSpan);
    }
    // Only the bit for the right side is tested, so the vertical alignment may be anything.
    EXPECT_TRUE(f.ui.DiscCalEdit->alignment() & Qt::AlignRight);
    f.page.show();
    ExpectTopToBottom(f.page, {"groupBox", "groupBox_3", "groupBox_4", "groupBox_5", "ClearCalibrationButton"});
    ExpectAllTextsTranslated(f, "T73CalibrationPage");
}

// The look the style sheet gives every T73 form: instrument displays green
// on black, the spin boxes (the long one too) in 10 pt Arial and at least
// 23 pixels high, as are the combos.
TEST(T73Forms, StyleSheetGivesTheInstrumentLook)
{
    Built<Ui_T73DataPage> data;
    Built<Ui_T73SetupPage> setup;
    data.page.show();
    setup.page.show();
    // The pointers have different types, such as QwwLongSpinBox and QSpinBox, and a bare braced
    // list would not compile in this loop. Naming the element type converts each one to QWidget.
    for (QWidget* w : std::initializer_list<QWidget*>{data.ui.CountReadback0, data.ui.RateReadback1,
                                                      data.ui.IntegrationTimeReadback, setup.ui.SampleRateEdit,
                                                      setup.ui.HVReadback2, setup.ui.BufferSizeReadback}) {
        SCOPED_TRACE(w->objectName().toStdString());
        // A style sheet writes its colours into the palette when the widget is polished, so
        // reading the palette earlier could return the colours of the default style.
        w->ensurePolished();
        EXPECT_EQ(w->palette().color(QPalette::Active, w->foregroundRole()), kGreen);
        EXPECT_EQ(w->palette().color(QPalette::Active, QPalette::Window), kBlack);
    }
    // This list mixes readouts and editable fields on purpose of coverage: font and height apply
    // to both, while the green on black above is checked on readouts alone.
    for (QWidget* w : std::initializer_list<QWidget*>{data.ui.CountReadback3, data.ui.ULDReadback0,
                                                      data.ui.EncoderReadback, setup.ui.IntegrationTimeEdit,
                                                      setup.ui.ULDEdit1, setup.ui.EncoderMaxEdit}) {
        SCOPED_TRACE(w->objectName().toStdString());
        w->ensurePolished();
        EXPECT_EQ(w->font().pointSize(), 10);
        EXPECT_EQ(w->font().family(), "Arial");
        ExpectHeights(w, true, false);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{data.ui.UnitsComboBox, setup.ui.AcquisitionModeCombo})
        ExpectHeights(w, true, false);
    // The overflow look the page gives a count selects the long box by its class name.
    data.ui.CountReadback1->setStyleSheet("QSpinBox, QDoubleSpinBox, QwwLongSpinBox {background-color: red;color: white;}");
    // A sheet set on the widget itself takes precedence over the one from the page, so the white
    // text has to replace the green that was checked on the displays above.
    data.ui.CountReadback1->ensurePolished();
    EXPECT_EQ(data.ui.CountReadback1->palette().color(QPalette::Active, data.ui.CountReadback1->foregroundRole()),
              QColor(Qt::white));
}

// Renders with the combos filled as the page fills them.
TEST(T73Forms, RendersOfEachFormAndTab)
{
    // Combos and views are filled before the form is saved, since the pictures show whatever the
    // widgets hold at that moment. The sweep and calibration forms get no combo items here, only
    // their views are filled.
    Built<Ui_T73DataPage> data;
    FillCombos(data.page, PageItems::T73Combos());
    FillViews(data.page, 4, 2);
    SaveRenders(data.page, "t73");
    Built<Ui_T73SetupPage> setup;
    FillCombos(setup.page, PageItems::T73Combos());
    FillViews(setup.page, 4, 2);
    // The name of the tab widget goes along here and in no other call, because the setup form is
    // the one whose contents are spread over tabs, and a single picture would show only the
    // current one.
    SaveRenders(setup.page, "t73", "SetupTabWidget");
    Built<Ui_T73DiscriminatorSweepPage> sweep;
    FillViews(sweep.page, 4, 2);
    SaveRenders(sweep.page, "t73");
    Built<Ui_T73CalibrationPage> calibration;
    FillViews(calibration.page, 4, 2);
    SaveRenders(calibration.page, "t73");
}
