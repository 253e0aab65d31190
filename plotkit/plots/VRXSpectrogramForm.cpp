/*
 * Builds the spectrogram panel's widget tree by hand and gives it its texts. setupUi works from
 * the outside in: a diagnostic strip on top, then the image and trend frames side by side, then a
 * sidebar with read-only results above the display controls. It hands over to retranslateUi for
 * captions and suffixes and only then connects the panel's slots by object name, so no value set
 * during the build reaches a slot. The panel's own initial members therefore have to agree with
 * the values set here.
 */
#include "plots/VRXSpectrogramForm.h"

#include "plots/FormParts.h"
#include "widgets/QScienceSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

namespace PlotKit {

namespace {

// Read-only stops typing and stepping by the user, while setValue from code still works, so the
// box can serve as a formatted readout.
void makeReadOnly(QAbstractSpinBox* box)
{
    box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    box->setReadOnly(true);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
}

// A charge or current in scientific notation.
QScienceSpinBox* makeScience(QWidget* parent, const char* name, bool readOnly)
{
    auto* box = new QScienceSpinBox(parent, true, true);
    // This box does not go through make, so its name is set by hand; the threshold and
    // discriminator boxes need it to be connected by name.
    box->setObjectName(QLatin1String(name));
    box->setProperty("standardOperation", false);
    if (readOnly) {
        makeReadOnly(box);
    } else {
        // Typed or stepped by decades; a negative threshold means nothing.
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        box->setAdditiveStepStyle(false);
        box->setMinimum(0.0);
    }
    return box;
}

// A read-only length whose minimum, the no-beam value, reads "NaN".
QDoubleSpinBox* makeLength(QWidget* parent, const char* name)
{
    auto* box = make<QDoubleSpinBox>(parent, name);
    makeReadOnly(box);
    // The range has to come before the value: a new QDoubleSpinBox spans 0 to 99.99 and would
    // clamp -10000 to 0. The minimum must stay equal to the no-beam value, because a spin box
    // shows its special text only at its minimum.
    box->setRange(-10000, 1000);
    box->setSingleStep(0.01);
    box->setValue(-10000);
    return box;
}

QDoubleSpinBox* makeOrigin(QWidget* parent, const char* name)
{
    auto* box = make<QDoubleSpinBox>(parent, name);
    box->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // Without keyboard tracking valueChanged waits for Enter or loss of focus, so typing 12.5
    // gives one change instead of passing through 1 and 12.
    box->setKeyboardTracking(false);
    box->setRange(-22.8, 22.8);
    box->setSingleStep(0.01);
    return box;
}

// A box is never narrower than the longest text it can hold (its range's
// ends with the suffix, in its own font) and takes a share of what the
// sidebar has beyond that.
void fillWidth(QWidget* box)
{
    // Only the horizontal policy changes. The layout reads the size hint later, so suffixes added
    // by retranslateUi after this call still widen the box.
    box->setSizePolicy(QSizePolicy::Minimum, box->sizePolicy().verticalPolicy());
}

// A legend square fixed at 17 px so that the row's stretch cannot distort it; its colour comes
// from the style string alone.
QLabel* makeSwatch(QWidget* parent, const char* name, const char* style)
{
    auto* swatch = make<QLabel>(parent, name);
    swatch->setFixedSize(17, 17);
    swatch->setStyleSheet(QLatin1String(style));
    return swatch;
}

} // namespace

// Meant to run once per form: a second call would build a second set of widgets and overwrite the
// pointers to the first. Each widget has the form, a frame or a group as parent, so Qt deletes it
// along with the form.
void VRXSpectrogramForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("VRXSpectrogram"));
    form->resize(1130, 637);
    form->setMinimumSize(760, 428);
    // Also reaches spin boxes created under the form later. The size is in points, so a box's
    // width in pixels depends on the screen, and the readouts' widths have to follow their size
    // hints.
    form->setStyleSheet(QStringLiteral("QDoubleSpinBox { font-size: 13pt; }"));
    verticalLayout = new QVBoxLayout(form);

    frame_diagnostic = makeFrame(form, "frame_diagnostic");
    diagnosticLayout = new QHBoxLayout(frame_diagnostic);
    label_2D = make<QLabel>(frame_diagnostic, "label_2D");
    QFont bold = label_2D->font();
    bold.setBold(true);
    label_2D->setFont(bold);
    diagnosticLayout->addWidget(label_2D);
    label_9 = make<QLabel>(frame_diagnostic, "label_9");
    label_8 = make<QLabel>(frame_diagnostic, "label_8");
    label = make<QLabel>(frame_diagnostic, "label");
    meanXRow = new QHBoxLayout;
    meanYRow = new QHBoxLayout;
    elongationRow = new QHBoxLayout;
    meanXRow->addWidget(label_9);
    meanYRow->addWidget(label_8);
    elongationRow->addWidget(label);
    diagnosticLayout->addLayout(meanXRow);
    diagnosticLayout->addLayout(meanYRow);
    diagnosticLayout->addLayout(elongationRow);
    verticalLayout->addWidget(frame_diagnostic);

    frame_content = makeFrame(form, "frame_content");
    contentLayout = new QHBoxLayout(frame_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    plot_frame = makeFrame(frame_content, "plot_frame");
    plotLayout = new QHBoxLayout(plot_frame);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    spectrogram_frame = makeFrame(plot_frame, "spectrogram_frame");
    spectrogramLayout = new QVBoxLayout(spectrogram_frame);
    spectrogramLayout->setContentsMargins(0, 0, 0, 0);
    // The image and trend share the width 3 : 2 whatever their plots ask for.
    spectrogram_frame->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Stretch 3 here against 2 for frame_xy: of 1000 px to share, the image gets 600 and the trend
    // 400. The Ignored policy drops the minimum size hint too, so neither plot can force its own
    // width.
    plotLayout->addWidget(spectrogram_frame, 3);

    frame_xy = makeFrame(plot_frame, "frame_xy");
    frame_xy->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    xyLayout = new QVBoxLayout(frame_xy);
    xyLayout->setContentsMargins(0, 0, 0, 0);
    frame_xyplot = makeFrame(frame_xy, "frame_xyplot");
    xyPlotLayout = new QVBoxLayout(frame_xyplot);
    xyPlotLayout->setContentsMargins(0, 0, 0, 0);
    xyLayout->addWidget(frame_xyplot, 1);
    frame_xylegend = makeFrame(frame_xy, "frame_xylegend");
    legendLayout = new QHBoxLayout(frame_xylegend);
    checkBox_meanX = make<QCheckBox>(frame_xylegend, "checkBox_meanX");
    // The toggled slot is not connected yet and does not hear of this, so the curve has to start
    // visible on its own to agree with the box.
    checkBox_meanX->setChecked(true);
    checkBox_meanX->setMinimumWidth(85);
    label_11 = makeSwatch(frame_xylegend, "label_11", "background-color: rgb(0, 255, 21);");
    checkBox_meanY = make<QCheckBox>(frame_xylegend, "checkBox_meanY");
    checkBox_meanY->setChecked(true);
    checkBox_meanY->setMinimumWidth(85);
    label_13 = makeSwatch(frame_xylegend, "label_13", "background-color: rgb(255, 255, 0);");
    legendLayout->addWidget(checkBox_meanX);
    legendLayout->addWidget(label_11);
    legendLayout->addSpacing(20);
    legendLayout->addWidget(checkBox_meanY);
    legendLayout->addWidget(label_13);
    legendLayout->addStretch(1);
    xyLayout->addWidget(frame_xylegend);
    plotLayout->addWidget(frame_xy, 2);
    contentLayout->addWidget(plot_frame, 1);

    QFrame_calculations = makeFrame(frame_content, "QFrame_calculations");
    // 350 px wide, or as wide as its boxes need in the fonts the platform
    // picks, so that no readout is cut.
    QFrame_calculations->setMinimumWidth(350);
    // Fixed holds the sidebar to its size hint, or to the 350 px minimum if that is larger; extra
    // window width goes to the plots.
    QFrame_calculations->setSizePolicy(QSizePolicy::Fixed, QFrame_calculations->sizePolicy().verticalPolicy());
    calculationsLayout = new QVBoxLayout(QFrame_calculations);
    calculationsLayout->setContentsMargins(0, 0, 0, 0);

    groupBox_calculations = make<QGroupBox>(QFrame_calculations, "groupBox_calculations");
    calculationsGrid = new QGridLayout(groupBox_calculations);
    label_valid = make<QLabel>(groupBox_calculations, "label_valid");
    label_valid->setAlignment(Qt::AlignCenter);
    calculationsGrid->addWidget(label_valid, 0, 0, 1, 2);
    // The label is a pointer to the member because the loop below creates the label and stores it
    // there. The box pointer is copied as it stands, so the boxes must exist before the table is
    // filled.
    struct Row { QLabel** label; const char* labelName; QAbstractSpinBox* box; int row; int column; };
    auto* g = groupBox_calculations;
    max_QScienceSpinBox = makeScience(g, "max_QScienceSpinBox", true);
    integral_QScienceSpinBox = makeScience(g, "integral_QScienceSpinBox", true);
    doubleSpinBox_rotation = make<QDoubleSpinBox>(g, "doubleSpinBox_rotation");
    makeReadOnly(doubleSpinBox_rotation);
    // Rotations run from -90 to 90 degrees; the default range would show 0
    // for every negative angle.
    doubleSpinBox_rotation->setRange(-180, 180);
    doubleSpinBox_meanx = makeLength(g, "doubleSpinBox_meanx");
    doubleSpinBox_meany = makeLength(g, "doubleSpinBox_meany");
    doubleSpinBox_major = makeLength(g, "doubleSpinBox_major");
    doubleSpinBox_minor = makeLength(g, "doubleSpinBox_minor");
    doubleSpinBox_dx = makeLength(g, "doubleSpinBox_dx");
    doubleSpinBox_dy = makeLength(g, "doubleSpinBox_dy");
    doubleSpinBox_elongation = make<QDoubleSpinBox>(g, "doubleSpinBox_elongation");
    makeReadOnly(doubleSpinBox_elongation);
    doubleSpinBox_elongation->setRange(-1000, 1000);
    doubleSpinBox_elongation->setSingleStep(0.01);
    const Row rows[] = {
        {&label_3, "label_3", max_QScienceSpinBox, 1, 0},
        {&label_5, "label_5", integral_QScienceSpinBox, 2, 0},
        {&label_7, "label_7", doubleSpinBox_rotation, 3, 0},
        {&label_meanx, "label_meanx", doubleSpinBox_meanx, 4, 0},
        {&label_meany, "label_meany", doubleSpinBox_meany, 5, 0},
        {&label_4, "label_4", doubleSpinBox_major, 1, 2},
        {&label_6, "label_6", doubleSpinBox_minor, 2, 2},
        {&label_10, "label_10", doubleSpinBox_dx, 3, 2},
        {&label_12, "label_12", doubleSpinBox_dy, 4, 2},
        {&label_elongation, "label_elongation", doubleSpinBox_elongation, 5, 2},
    };
    for (const Row& r : rows) {
        *r.label = make<QLabel>(g, r.labelName);
        calculationsGrid->addWidget(*r.label, r.row, r.column);
        // Left-hand boxes go to column 1, right-hand ones to column 4. label_10 at row 3, column 2
        // gets its box at row 3, column 4, and column 3 between them stays an empty gap.
        calculationsGrid->addWidget(r.box, r.row, r.column == 0 ? 1 : 4);
        fillWidth(r.box);
    }
    // The value boxes share what the labels leave.
    calculationsGrid->setContentsMargins(6, 6, 6, 6);
    calculationsGrid->setHorizontalSpacing(4);
    calculationsGrid->setColumnMinimumWidth(3, 4);
    calculationsGrid->setColumnStretch(1, 1);
    calculationsGrid->setColumnStretch(4, 1);
    calculationsLayout->addWidget(groupBox_calculations);

    groupBox_display = make<QGroupBox>(QFrame_calculations, "groupBox_display");
    displayGrid = new QGridLayout(groupBox_display);
    auto* d = groupBox_display;
    // Creation order is also the default Tab order, so the controls are made in the order of the
    // rows below; moving a row means moving its creation too.
    checkBox_smoothing = make<QCheckBox>(d, "checkBox_smoothing");
    checkBox_invertX = make<QCheckBox>(d, "checkBox_invertX");
    checkBox_invertY = make<QCheckBox>(d, "checkBox_invertY");
    checkBox_arrow = make<QCheckBox>(d, "checkBox_arrow");
    spinBox_arrow = make<QSpinBox>(d, "spinBox_arrow");
    spinBox_arrow->setButtonSymbols(QAbstractSpinBox::NoButtons);
    // A new QSpinBox holds 0, which this lifts to 1, the panel's initial arrowFactor.
    spinBox_arrow->setMinimum(1);
    checkBox_ellipse = make<QCheckBox>(d, "checkBox_ellipse");
    spinBox_sigma = make<QSpinBox>(d, "spinBox_sigma");
    spinBox_sigma->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spinBox_sigma->setMinimum(1);
    // Has to equal the panel's initial sigmaCount, which no slot will update from here.
    spinBox_sigma->setValue(2);
    checkBox_threshold = make<QCheckBox>(d, "checkBox_threshold");
    threshold_QScienceSpinBox = makeScience(d, "threshold_QScienceSpinBox", false);
    discriminator_label = make<QLabel>(d, "discriminator_label");
    discriminator_QScienceSpinBox = makeScience(d, "discriminator_QScienceSpinBox", false);
    label_2 = make<QLabel>(d, "label_2");
    comboBox_color = make<QComboBox>(d, "comboBox_color");
    // The empty entries only reserve indices: retranslateUi names them with setItemText, which has
    // no effect on an index that does not exist. The first entry becomes current, in line with
    // colourScheme 0.
    comboBox_color->addItems({QString(), QString()});
    label_scaling = make<QLabel>(d, "label_scaling");
    comboBox_scaling = make<QComboBox>(d, "comboBox_scaling");
    // The count must match the scalings array in retranslateUi.
    for (int i = 0; i < 15; ++i)
        comboBox_scaling->addItem(QString());
    label_14 = make<QLabel>(d, "label_14");
    xorigin_doubleSpinBox = makeOrigin(d, "xorigin_doubleSpinBox");
    label_15 = make<QLabel>(d, "label_15");
    yorigin_doubleSpinBox = makeOrigin(d, "yorigin_doubleSpinBox");
    // One row each: the control or label, and the box beside it.
    const std::pair<QWidget*, QWidget*> displayRows[] = {
        {checkBox_smoothing, nullptr},
        {checkBox_invertX, checkBox_invertY},
        {checkBox_arrow, spinBox_arrow},
        {checkBox_ellipse, spinBox_sigma},
        {checkBox_threshold, threshold_QScienceSpinBox},
        {discriminator_label, discriminator_QScienceSpinBox},
        {label_2, comboBox_color},
        {label_scaling, comboBox_scaling},
        {label_14, xorigin_doubleSpinBox},
        {label_15, yorigin_doubleSpinBox},
    };
    // Table order is grid order, and an entry without a second widget still uses up a row:
    // checkBox_smoothing takes row 0 alone, and the threshold pair lands in row 4.
    int row = 0;
    for (const auto& r : displayRows) {
        displayGrid->addWidget(r.first, row, 0);
        if (r.second) {
            displayGrid->addWidget(r.second, row, 1);
            // checkBox_invertY is a second option rather than a value box, so it keeps its own
            // size policy.
            if (r.second != checkBox_invertY)
                fillWidth(r.second);
        }
        ++row;
    }
    displayGrid->setColumnStretch(1, 1);
    calculationsLayout->addWidget(groupBox_display);
    calculationsLayout->addStretch(1);

    contentLayout->addWidget(QFrame_calculations);
    verticalLayout->addWidget(frame_content, 1);

    retranslateUi(form);
    // Pairs child objects with the form's slots called on_<object name>_<signal>, so the children
    // must exist by now. Renaming an object or a slot on one side only breaks the link without a
    // compile error.
    QMetaObject::connectSlotsByName(form);
}

// Touches texts only, so it can run again after a language change while values, check marks and
// combo selections stay as they are. It dereferences the widgets and so needs setupUi to have
// built them.
void VRXSpectrogramForm::retranslateUi(QWidget* form)
{
    // The context has to match the one in the translation catalogue; a text with no translation
    // comes back unchanged.
    auto tr = [](const char* text) { return QCoreApplication::translate("VRXSpectrogram", text); };
    form->setWindowTitle(tr("Form"));
    label_2D->setText(tr("2D Plot"));
    label_9->setText(tr("Mean X"));
    label_8->setText(tr("Mean Y"));
    label->setText(tr("Elongation"));
    checkBox_meanX->setText(tr("Mean X"));
    checkBox_meanY->setText(tr("Mean Y"));
    groupBox_calculations->setTitle(tr("Calculations"));
    label_valid->setText(tr("[+ Data Validity]"));
    label_3->setText(tr("Max"));
    label_5->setText(tr("Integral"));
    label_7->setText(tr("Rotation"));
    label_meanx->setText(tr("Mean X"));
    label_meany->setText(tr("Mean Y"));
    // translate reads its source text as UTF-8, so this file must stay saved in that encoding for
    // the sigma and degree signs.
    label_4->setText(tr("σ Major"));
    label_6->setText(tr("σ Minor"));
    label_10->setText(tr("σ X"));
    label_12->setText(tr("σ Y"));
    label_elongation->setText(tr("Elongation"));
    // Each call puts the suffix back to C, so a caller that shows currents has to apply its own
    // unit again afterwards.
    for (QScienceSpinBox* box : {max_QScienceSpinBox, integral_QScienceSpinBox, threshold_QScienceSpinBox,
                                 discriminator_QScienceSpinBox}) {
        box->setSuffix(tr(" C"));
        box->setToolTip(tr("QScienceSpinBox widget"));
    }
    doubleSpinBox_rotation->setSuffix(tr(" °"));
    // The special text replaces both number and suffix when a box stands at its minimum: -10000
    // reads "NaN", while 0 still reads as a length in mm.
    for (QDoubleSpinBox* box : {doubleSpinBox_meanx, doubleSpinBox_meany, doubleSpinBox_major,
                                doubleSpinBox_minor, doubleSpinBox_dx, doubleSpinBox_dy}) {
        box->setSpecialValueText(tr("NaN"));
        box->setSuffix(tr(" mm"));
    }
    groupBox_display->setTitle(tr("Display Options"));
    checkBox_smoothing->setText(tr("Smoothing"));
    checkBox_invertX->setText(tr("Invert X"));
    checkBox_invertY->setText(tr("Invert Y"));
    checkBox_arrow->setText(tr("Displacement Arrow"));
    spinBox_arrow->setSuffix(tr("x"));
    checkBox_ellipse->setText(tr("Ellipse"));
    spinBox_sigma->setSuffix(tr(" sigma"));
    checkBox_threshold->setText(tr("Beam Threshold"));
    discriminator_label->setText(tr("Discriminator"));
    label_2->setText(tr("Display"));
    comboBox_color->setItemText(0, tr("Greyscale"));
    comboBox_color->setItemText(1, tr("Color"));
    label_scaling->setText(tr("Scaling"));
    // The position is the index that the panel's scaling slot receives, so the order is part of
    // the interface: "Auto" is 0, "100%" is 2 and "10%" is 5. Reordering the texts alone would
    // make the entries select the wrong scale.
    const char* scalings[15] = {"Auto", "Normalize", "100%", "50%", "20%", "10%", "5%", "2%",
                                "1%",   "0.5%",      "0.2%", "0.1%", ".05%", ".02%", ".01%"};
    for (int i = 0; i < 15; ++i)
        comboBox_scaling->setItemText(i, tr(scalings[i]));
    label_14->setText(tr("X Origin"));
    xorigin_doubleSpinBox->setSuffix(tr(" mm"));
    label_15->setText(tr("Y Origin"));
    yorigin_doubleSpinBox->setSuffix(tr(" mm"));
}

} // namespace PlotKit
