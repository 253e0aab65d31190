/*
 * Builds the scope panel's widgets and layouts in code and gives them their texts. setupUi stacks
 * four parts in one column: the plot with a side frame, a settings strip, a spare row for the mode
 * tabs and the bottom row of controls; the middle two and the side frame start hidden. It then
 * calls retranslateUi and, last, connects slots by object name, so the names given here are part
 * of the contract with the panel. None of the form's pointers may be read before setupUi has run.
 */
#include "plots/VRXScopeForm.h"

#include "plots/FormParts.h"
#include "plots/VRXScopePlotView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace PlotKit {

namespace {

// One group of the bottom row: a widget with its own row layout.
QWidget* makeGroup(QWidget* parent, const char* name, QHBoxLayout** layout, const char* layoutName)
{
    // The caller gets the row layout through *layout, which must not be null, and has to fill it
    // and add the group to the bottom row itself.
    auto* group = make<QWidget>(parent, name);
    *layout = makeLayout<QHBoxLayout>(group, layoutName, QMargins(5, 0, 5, 0));
    return group;
}

} // namespace

// Widgets join their layouts in screen order, so moving an addWidget call moves the control. Run
// it once per form: a second call would build a second set and overwrite the pointers to the
// first.
void VRXScopeForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("VRXScope"));
    form->resize(772, 453);
    verticalLayout = makeLayout<QVBoxLayout>(form, "verticalLayout");

    frame = makeFrame(form, "frame");
    horizontalLayout_6 = makeLayout<QHBoxLayout>(frame, "horizontalLayout_6");
    plotView = make<VRXScopePlotView>(frame, "plotView");
    plotView->setFrameShape(QFrame::NoFrame);
    plotView->setLineWidth(0);
    // Plot and side frame have the same stretch of 5, so they share the width evenly when both
    // show, as far as their size limits allow. While position_frame is hidden the plot gets the
    // full width.
    horizontalLayout_6->addWidget(plotView, 5);
    position_frame = makeFrame(frame, "position_frame");
    verticalLayout_position = makeLayout<QVBoxLayout>(position_frame, "verticalLayout_position");
    buffered_frame = makeFrame(position_frame, "buffered_frame");
    horizontalLayout_5 = makeLayout<QHBoxLayout>(buffered_frame, "horizontalLayout_5", QMargins(6, 0, 6, 0));
    checkBox_bufferedInterval = make<QCheckBox>(buffered_frame, "checkBox_bufferedInterval");
    horizontalLayout_5->addWidget(checkBox_bufferedInterval);
    buffered_interval_doubleSpinBox = make<QDoubleSpinBox>(buffered_frame, "buffered_interval_doubleSpinBox");
    buffered_interval_doubleSpinBox->setValue(1.0);
    horizontalLayout_5->addWidget(buffered_interval_doubleSpinBox);
    verticalLayout_position->addWidget(buffered_frame, 0, Qt::AlignCenter);
    horizontalLayout_6->addWidget(position_frame, 5);
    position_frame->hide();
    verticalLayout->addWidget(frame);

    confWidget = make<QWidget>(form, "confWidget");
    verticalLayout_2 = makeLayout<QVBoxLayout>(confWidget, "verticalLayout_2", QMargins(1, 1, 1, 1));
    horizontalLayout_7 = makeLayout<QHBoxLayout>(nullptr, "horizontalLayout_7");
    derivativeButton = make<QCheckBox>(confWidget, "derivativeButton");
    derivativeButton->setCheckable(true);
    derivativeButton->setEnabled(false);
    horizontalLayout_7->addWidget(derivativeButton);
    verticalLayout_2->addLayout(horizontalLayout_7);
    confWidget->hide();
    verticalLayout->addWidget(confWidget);

    modeFrame = makeFrame(form, "modeFrame");
    horizontalLayout_mode = makeLayout<QHBoxLayout>(modeFrame, "horizontalLayout_mode", QMargins(9, 0, 9, 0));
    horizontalLayout_mode->addStretch(1);
    modeFrame->hide();
    verticalLayout->addWidget(modeFrame);

    configFrame = makeFrame(form, "configFrame");
    horizontalLayout = new QHBoxLayout(configFrame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // A known spacing, so that the panel can tell whether the mode tabs fit.
    horizontalLayout->setSpacing(6);
    confButton = make<QToolButton>(configFrame, "confButton");
    confButton->setCheckable(true);
    horizontalLayout->addWidget(confButton);

    scaleYWidget = makeGroup(configFrame, "scaleYWidget", &horizontalLayout_2, "horizontalLayout_2");
    label = make<QLabel>(scaleYWidget, "label");
    scaleYCombo = make<QComboBox>(scaleYWidget, "scaleYCombo");
    positiveOnlyButton = make<QToolButton>(scaleYWidget, "positiveOnlyButton");
    positiveOnlyButton->setCheckable(true);
    horizontalLayout_2->addWidget(label);
    horizontalLayout_2->addWidget(scaleYCombo);
    horizontalLayout_2->addWidget(positiveOnlyButton);
    horizontalLayout->addWidget(scaleYWidget);

    avgWidget = makeGroup(configFrame, "avgWidget", &horizontalLayout_4, "horizontalLayout_4");
    averagingCombo = make<QComboBox>(avgWidget, "averagingCombo");
    horizontalLayout_4->addWidget(averagingCombo);
    horizontalLayout->addWidget(avgWidget);

    zeroWidget = makeGroup(configFrame, "zeroWidget", &horizontalLayout_3, "horizontalLayout_3");
    zeroButton = make<QToolButton>(zeroWidget, "zeroButton");
    zeroButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clearZeroButton = make<QToolButton>(zeroWidget, "clearZeroButton");
    horizontalLayout_3->addWidget(zeroButton);
    horizontalLayout_3->addWidget(clearZeroButton);
    horizontalLayout->addWidget(zeroWidget);

    modeSelect = make<QTabBar>(configFrame, "modeSelect");
    // An explicit minimum width replaces the tab bar's own hint, so a crowded row may squeeze the
    // tabs down to 50 pixels; the height of 0 leaves the height hint in force.
    modeSelect->setMinimumSize(50, 0);
    horizontalLayout->addWidget(modeSelect);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    label_2 = make<QLabel>(configFrame, "label_2");
    horizontalLayout->addWidget(label_2);
    comboBox_period = make<QComboBox>(configFrame, "comboBox_period");
    // The items start empty so that retranslateUi can name them by index; setItemText does nothing
    // for an index that has no item. Adding the first one makes index 0 current, before any slot
    // is connected.
    for (int i = 0; i < 4; ++i)
        comboBox_period->addItem(QString());
    horizontalLayout->addWidget(comboBox_period);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    bufferSizeLabel = make<QLabel>(configFrame, "bufferSizeLabel");
    horizontalLayout->addWidget(bufferSizeLabel);
    clearButton = make<QToolButton>(configFrame, "clearButton");
    horizontalLayout->addWidget(clearButton);
    saveButton = make<QToolButton>(configFrame, "saveButton");
    horizontalLayout->addWidget(saveButton);
    verticalLayout->addWidget(configFrame);

    retranslateUi(form);
    // Comes last so that the values set above, such as the 1.0 s interval and the first period,
    // don't call the panel's slots while it is still being set up. Renaming one of those widgets
    // breaks its connection.
    QMetaObject::connectSlotsByName(form);
}

// Only overwrites texts, so it can run again after a language change without touching the
// selection or the connections.
void VRXScopeForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("VRXScope", text); };
    form->setWindowTitle(tr("Form"));
    checkBox_bufferedInterval->setText(tr("Buffered Interval"));
    buffered_interval_doubleSpinBox->setSuffix(tr(" s"));
    derivativeButton->setText(tr("d/dx"));
    derivativeButton->setToolTip(tr("Display derivative data."));
    confButton->setText(tr("..."));
    label->setText(tr("Y:"));
    scaleYCombo->setToolTip(tr("Set the range of the Y axis."));
    positiveOnlyButton->setText(tr("+"));
    positiveOnlyButton->setToolTip(tr("Set the Y axis to start at 0."));
    averagingCombo->setToolTip(tr("Apply running average to all data."));
    zeroButton->setText(tr("Zero"));
    zeroButton->setToolTip(tr("Subtract current values from all data."));
    clearZeroButton->setToolTip(tr("Undo zero subtraction."));
    label_2->setText(tr("Period "));
    // The order is fixed: the panel's slot gets the index of the chosen entry, not its text, and
    // the count must match the items added in setupUi.
    const char* periods[4] = {"Fast", "100 ms", "1 s", "10 s"};
    for (int i = 0; i < 4; ++i)
        comboBox_period->setItemText(i, tr(periods[i]));
    // Sets the count text back to zero on each call; a plot view that was given this label writes
    // the real count again in runPass.
    bufferSizeLabel->setText(tr("0 Samples"));
    bufferSizeLabel->setToolTip(tr("Number of data samples collected, up to 100000."));
    clearButton->setText(tr("Clear"));
    clearButton->setToolTip(tr("Clear the data buffer."));
    saveButton->setText(tr("Save"));
    saveButton->setToolTip(tr("Save the data buffer to a file."));
}

} // namespace PlotKit
