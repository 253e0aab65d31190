#pragma once

// The controls of the scope panel, built by setupUi and named for the
// panel's slots (connected by name).

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace PlotKit {

class VRXScopePlotView;

struct VRXScopeForm
{
    QVBoxLayout* verticalLayout;
    QFrame* frame;
    QHBoxLayout* horizontalLayout_6;
    VRXScopePlotView* plotView;
    QFrame* position_frame;
    QVBoxLayout* verticalLayout_position;
    QFrame* buffered_frame;
    QHBoxLayout* horizontalLayout_5;
    QCheckBox* checkBox_bufferedInterval;
    QDoubleSpinBox* buffered_interval_doubleSpinBox;

    QWidget* confWidget;
    QVBoxLayout* verticalLayout_2;
    QHBoxLayout* horizontalLayout_7;
    QCheckBox* derivativeButton;

    // The mode tabs' own row, used when the bottom row has no room for them.
    QFrame* modeFrame;
    QHBoxLayout* horizontalLayout_mode;

    QFrame* configFrame;
    QHBoxLayout* horizontalLayout;
    QToolButton* confButton;
    QWidget* scaleYWidget;
    QHBoxLayout* horizontalLayout_2;
    QLabel* label;
    QComboBox* scaleYCombo;
    QToolButton* positiveOnlyButton;
    QWidget* avgWidget;
    QHBoxLayout* horizontalLayout_4;
    QComboBox* averagingCombo;
    QWidget* zeroWidget;
    QHBoxLayout* horizontalLayout_3;
    QToolButton* zeroButton;
    QToolButton* clearZeroButton;
    QTabBar* modeSelect;
    QLabel* label_2;
    QComboBox* comboBox_period;
    QLabel* bufferSizeLabel;
    QToolButton* clearButton;
    QToolButton* saveButton;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

} // namespace PlotKit
