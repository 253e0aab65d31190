/*
 * Gives the panel direct access to its widgets and layouts through raw pointers, which hold
 * nothing usable until setupUi has run. setupUi builds the tree under the given widget and ends by
 * setting texts and connecting slots; retranslateUi may then be called again by itself. The
 * widgets belong to their Qt parents, so deleting this struct frees none of them, and the pointers
 * dangle once the form is gone.
 */
#pragma once

// The controls of the spectrogram panel, built by setupUi and named for the
// panel's slots (connected by name).

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace PlotKit {

// Declared inside the namespace because the class lives there; a declaration among the Qt classes
// above would name a different type.
class QScienceSpinBox;

struct VRXSpectrogramForm
{
    QVBoxLayout* verticalLayout;
    QFrame* frame_diagnostic;
    QHBoxLayout* diagnosticLayout;
    QHBoxLayout* meanXRow;
    QHBoxLayout* meanYRow;
    QHBoxLayout* elongationRow;
    QLabel* label_2D;
    QLabel* label_9;
    QLabel* label_8;
    QLabel* label;

    QFrame* frame_content;
    QHBoxLayout* contentLayout;
    QFrame* plot_frame;
    QHBoxLayout* plotLayout;
    QFrame* spectrogram_frame;
    // Left empty by setupUi, without margins, so a plot added here fills the whole frame;
    // xyPlotLayout is prepared the same way.
    QVBoxLayout* spectrogramLayout;
    QFrame* frame_xy;
    QVBoxLayout* xyLayout;
    QFrame* frame_xyplot;
    QVBoxLayout* xyPlotLayout;
    QFrame* frame_xylegend;
    QHBoxLayout* legendLayout;
    QCheckBox* checkBox_meanX;
    QLabel* label_11;
    QCheckBox* checkBox_meanY;
    QLabel* label_13;

    QFrame* QFrame_calculations;
    QVBoxLayout* calculationsLayout;
    QGroupBox* groupBox_calculations;
    QGridLayout* calculationsGrid;
    QLabel* label_valid;
    QLabel* label_3;
    QScienceSpinBox* max_QScienceSpinBox;
    QLabel* label_5;
    QScienceSpinBox* integral_QScienceSpinBox;
    QLabel* label_7;
    QDoubleSpinBox* doubleSpinBox_rotation;
    QLabel* label_meanx;
    QDoubleSpinBox* doubleSpinBox_meanx;
    QLabel* label_meany;
    QDoubleSpinBox* doubleSpinBox_meany;
    QLabel* label_4;
    QDoubleSpinBox* doubleSpinBox_major;
    QLabel* label_6;
    QDoubleSpinBox* doubleSpinBox_minor;
    QLabel* label_10;
    // Captioned as the sigma along X, and doubleSpinBox_dy as the one along Y, so neither is a
    // displacement.
    QDoubleSpinBox* doubleSpinBox_dx;
    QLabel* label_12;
    QDoubleSpinBox* doubleSpinBox_dy;
    QLabel* label_elongation;
    QDoubleSpinBox* doubleSpinBox_elongation;

    QGroupBox* groupBox_display;
    QGridLayout* displayGrid;
    QCheckBox* checkBox_smoothing;
    QCheckBox* checkBox_invertX;
    QCheckBox* checkBox_invertY;
    QCheckBox* checkBox_arrow;
    QSpinBox* spinBox_arrow;
    QCheckBox* checkBox_ellipse;
    QSpinBox* spinBox_sigma;
    QCheckBox* checkBox_threshold;
    QScienceSpinBox* threshold_QScienceSpinBox;
    QLabel* discriminator_label;
    QScienceSpinBox* discriminator_QScienceSpinBox;
    QLabel* label_2;
    QComboBox* comboBox_color;
    QLabel* label_scaling;
    QComboBox* comboBox_scaling;
    QLabel* label_14;
    QDoubleSpinBox* xorigin_doubleSpinBox;
    QLabel* label_15;
    QDoubleSpinBox* yorigin_doubleSpinBox;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};

} // namespace PlotKit
