/*
 * Builds a form for histogram statistics and keeps its widgets, the registered plot views and a
 * settings file in step. When a widget changes, its slot typically rebuilds an option list from
 * the form, passes it to the views, emits it as a signal and stores the changed value. Loading a
 * file sets the widgets and leans on the same slots to carry the new values on. A view added after
 * loading hears nothing until the next change, so views should be registered first. The storing
 * helpers find their key through sender(), so they have to run inside a slot that a widget's
 * signal started.
 */
#include "widgets/VRXStatisticsSetupPage.h"

#include "plots/VRXScopePlotViewInterface.h"
#include "widgets/QScienceSpinBox.h"
#include "widgets/VRXApplicationSettings.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace PlotKit {

namespace {

// A normal load reads this group. Both storing helpers write here, even for values that come from
// a factory reset.
const char kGroup[] = "StatisticsSetupPage";
// Read when factory values are asked for and not written by this page, so a user's changes leave
// the factory values as they were.
const char kFactoryGroup[] = "FactoryReset";

// Stored files rely on these names, misspellings included.
const char kFullStats[] = "display-full-stats";
const char kCoG[] = "center-of-gravity";
const char kRegression[] = "gaussian-fit-regression";
// One choice is kept as two flags, one per radio button. Switching the method writes both, since
// one button's toggled(false) comes with the other's toggled(true).
const char kCoGThresholdMethod[] = "center-of-gravity-noise-threshold";
const char kCoGWindowMethod[] = "center-of-gravity-window";
// Holds the list index, 0 to 3, and not the number of peaks: 4 peaks are stored as 2.
const char kPeaks[] = "peaks";
const char kCoGThreshold[] = "center-of-threshold";
const char kCoGWindow[] = "center-of-window";
const char kRegressionThreshold[] = "gaussian-fit-regression-threhold";
const char kRegressionWindow[] = "gaussian-fit-regression-window";
const char kChi2Window[] = "chi2-window";

// The form's initial values; a file without a key keeps these.
const int kDefaultThreshold = 15;
const int kDefaultWindow = 5;
const double kDefaultFitThreshold = 1e-15;
const double kFitThresholdMaximum = 1e-5;
// Thresholds are tiny positive values: the boxes step by decades between
// these bounds, so that an arrow or wheel notch never leaves them.
const double kFitThresholdMinimum = 1e-20;

// Looks texts up under a context without the namespace that tr() in the page class would put in
// front, so translation files have to use this same context.
QString translate(const char* text)
{
    return QCoreApplication::translate("VRXStatisticsSetupPage", text);
}

// Joins both parts with the slash that separates groups from keys: StatisticsSetupPage and peaks
// give StatisticsSetupPage/peaks.
QByteArray keyIn(const char* group, const char* key)
{
    return QByteArray(group) + '/' + key;
}

// The qproperty-alignment entry sets the alignment property when a box is polished, so it also
// reaches the spin boxes made with rightAligned false.
const char kStyleSheet[] =
    "QTreeView QLineEdit { font-size: 13pt; }\n"
    "*[readOnly=\"true\"]:enabled { color: rgb(0, 255, 0); background-color: black; }\n"
    "QSpinBox, QDoubleSpinBox { font: 10pt \"Arial\"; qproperty-alignment: 'AlignRight|AlignVCenter'; }\n"
    "QComboBox, QSpinBox, QDoubleSpinBox { min-height: 23px; max-height: 23px; }\n";

// The name becomes the object name by which the page's slots are connected, so it has to match the
// middle part of on_CoGWindowEdit_valueChanged and its like. The range is set before the value
// because QSpinBox cuts a new value to the range in force.
QSpinBox* makeSpinBox(QWidget* parent, const char* name, int min, int max, int value,
                      bool rightAligned)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setValue(value);
    if (rightAligned)
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
    return box;
}

QLabel* makeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// The row has no parent yet; the form layout that it is added to takes it over. The second widget
// gets all the spare width.
QHBoxLayout* pair(QWidget* a, QWidget* b)
{
    auto* row = new QHBoxLayout();
    row->addWidget(a);
    row->addWidget(b, 1);
    return row;
}

} // namespace

// Holds the page's widgets and state. The widget pointers are null until build() has run and
// belong to their Qt parents; of the objects pointed to, this class owns just the settings holder.
class VRXStatisticsSetupPagePrivate
{
public:
    explicit VRXStatisticsSetupPagePrivate(VRXStatisticsSetupPage* q) : q(q) {}

    void build();
    void retranslate();
    bool settingsBool(const char* group, const char* key, bool fallback) const;
    int settingsInt(const char* group, const char* key, int fallback) const;

    VRXStatisticsSetupPage* q;

    QVBoxLayout* verticalLayout_2 = nullptr;
    QGroupBox* groupBox = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* label_2 = nullptr;
    QComboBox* peaksEdit = nullptr;
    QGroupBox* CoGCBox = nullptr;
    QFormLayout* formLayout_2 = nullptr;
    QButtonGroup* CoGGroup = nullptr;
    QRadioButton* CoGThresholdRadio = nullptr;
    QSpinBox* CoGThresholdEdit = nullptr;
    QRadioButton* CoGWindowRadio = nullptr;
    QLabel* label_3 = nullptr;
    QSpinBox* CoGWindowEdit = nullptr;
    QGroupBox* regressionCBox = nullptr;
    QFormLayout* gaussianLayout = nullptr;
    QLabel* label = nullptr;
    QSpinBox* RegressionThresholdEdit = nullptr;
    QLabel* label_11 = nullptr;
    QLabel* label_10 = nullptr;
    QSpinBox* RegressionWindowEdit = nullptr;
    QLabel* label_4 = nullptr;
    QScienceSpinBox* peakthreshold = nullptr;
    QLabel* label_5 = nullptr;
    QScienceSpinBox* sumthreshold = nullptr;
    QGroupBox* fullStatsCBox = nullptr;
    QFormLayout* formLayout_5 = nullptr;
    QLabel* label_9 = nullptr;
    QLabel* label_8 = nullptr;
    QSpinBox* Chi2WindowEdit = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* factoryResetPushButton = nullptr;

    // Not owned: the device page owns the views and may delete one first.
    // Views that are QObjects are watched; any other must outlive the page.
    struct View
    {
        VRXScopePlotViewInterface* view;
        QPointer<QObject> object;
        // Tells a view that never was a QObject from one that has been deleted, since object is
        // null in both cases.
        bool watched;
    };
    std::vector<View> views;

    // Calls back for each view still usable: unwatched ones unconditionally, watched ones while
    // their QPointer is set. Entries of deleted views stay in the list and are skipped.
    template <typename Call>
    void forEachView(Call call) const
    {
        for (const View& v : views)
            if (!v.watched || v.object)
                call(v.view);
    }
    // Null until setApplicationSettings() accepts a file; until then changes reach the views but
    // are not stored.
    std::unique_ptr<VRXApplicationSettings> settings;
    // The file loaded last, kept so that the factory reset can read it again.
    QFileInfo file;
};

// Creates the widgets with Qt parents below q, so none is deleted by hand. It runs before the
// slots are connected, so the initial values set here neither reach a view nor get stored. The
// object names are part of the wiring: connectSlotsByName() looks for them in the slot names, and
// renaming a widget cuts off its slot.
void VRXStatisticsSetupPagePrivate::build()
{
    if (q->objectName().isEmpty())
        q->setObjectName(QStringLiteral("VRXStatisticsSetupPage"));
    q->resize(264, 498);
    q->setStyleSheet(QLatin1String(kStyleSheet));

    verticalLayout_2 = new QVBoxLayout(q);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    groupBox = new QGroupBox(q);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* groupLayout = new QVBoxLayout(groupBox);
    groupLayout->setObjectName(QStringLiteral("verticalLayout"));

    formLayout = new QFormLayout();
    formLayout->setObjectName(QStringLiteral("formLayout"));
    label_2 = makeLabel(groupBox, "label_2");
    peaksEdit = new QComboBox(groupBox);
    peaksEdit->setObjectName(QStringLiteral("peaksEdit"));
    // The texts are read back as numbers by the apply methods, so they must stay plain digits and
    // are not translated. Their order is also fixed by set_peaks() and by the stored index.
    peaksEdit->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                         QStringLiteral("8")});
    peaksEdit->setCurrentIndex(0);
    formLayout->addRow(label_2, peaksEdit);
    groupLayout->addLayout(formLayout);

    CoGCBox = new QGroupBox(groupBox);
    CoGCBox->setObjectName(QStringLiteral("CoGCBox"));
    CoGCBox->setCheckable(true);
    CoGCBox->setChecked(false);
    formLayout_2 = new QFormLayout(CoGCBox);
    formLayout_2->setObjectName(QStringLiteral("formLayout_2"));
    formLayout_2->setVerticalSpacing(0);
    formLayout_2->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    // The group makes the radios exclusive and gives one signal for a click on either of them,
    // which the constructor uses to send the new method to the views.
    CoGGroup = new QButtonGroup(q);
    CoGGroup->setObjectName(QStringLiteral("CoGGroup"));
    CoGGroup->setExclusive(true);
    CoGThresholdRadio = new QRadioButton(CoGCBox);
    CoGThresholdRadio->setObjectName(QStringLiteral("CoGThresholdRadio"));
    CoGThresholdRadio->setChecked(true);
    CoGGroup->addButton(CoGThresholdRadio);
    CoGThresholdEdit = makeSpinBox(CoGCBox, "CoGThresholdEdit", 0, 99, kDefaultThreshold, true);
    CoGThresholdEdit->setSuffix(QStringLiteral(" %"));
    formLayout_2->addRow(CoGThresholdRadio, CoGThresholdEdit);
    CoGWindowRadio = new QRadioButton(CoGCBox);
    CoGWindowRadio->setObjectName(QStringLiteral("CoGWindowRadio"));
    CoGGroup->addButton(CoGWindowRadio);
    label_3 = makeLabel(CoGCBox, "label_3");
    CoGWindowEdit = makeSpinBox(CoGCBox, "CoGWindowEdit", 1, 64, kDefaultWindow, false);
    formLayout_2->addRow(CoGWindowRadio, pair(label_3, CoGWindowEdit));
    groupLayout->addWidget(CoGCBox);

    regressionCBox = new QGroupBox(groupBox);
    regressionCBox->setObjectName(QStringLiteral("regressionCBox"));
    regressionCBox->setCheckable(true);
    regressionCBox->setChecked(false);
    gaussianLayout = new QFormLayout(regressionCBox);
    gaussianLayout->setObjectName(QStringLiteral("gaussianLayout"));
    gaussianLayout->setVerticalSpacing(0);
    gaussianLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    label = makeLabel(regressionCBox, "label");
    RegressionThresholdEdit =
        makeSpinBox(regressionCBox, "RegressionThresholdEdit", 0, 99, kDefaultThreshold, true);
    RegressionThresholdEdit->setSuffix(QStringLiteral(" %"));
    label->setBuddy(RegressionThresholdEdit);
    gaussianLayout->addRow(label, RegressionThresholdEdit);
    label_11 = makeLabel(regressionCBox, "label_11");
    label_10 = makeLabel(regressionCBox, "label_10");
    RegressionWindowEdit =
        makeSpinBox(regressionCBox, "RegressionWindowEdit", 1, 64, kDefaultWindow, false);
    gaussianLayout->addRow(label_11, pair(label_10, RegressionWindowEdit));

    // Both fit thresholds share this setup. From the initial 1e-15, ten decades lead up to the
    // maximum of 1e-5 and five lead down to the minimum of 1e-20.
    auto makeThreshold = [this](const char* name) {
        auto* box = new QScienceSpinBox(regressionCBox);
        box->setObjectName(QLatin1String(name));
        box->setAlignment(Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        box->setStandardOperation(false);
        box->setSuffix(QString());
        box->setAdditiveStepStyle(false);
        box->setRange(kFitThresholdMinimum, kFitThresholdMaximum);
        box->setValue(kDefaultFitThreshold);
        return box;
    };
    label_4 = makeLabel(regressionCBox, "label_4");
    peakthreshold = makeThreshold("peakthreshold");
    gaussianLayout->addRow(label_4, peakthreshold);
    label_5 = makeLabel(regressionCBox, "label_5");
    sumthreshold = makeThreshold("sumthreshold");
    gaussianLayout->addRow(label_5, sumthreshold);
    groupLayout->addWidget(regressionCBox);

    fullStatsCBox = new QGroupBox(groupBox);
    fullStatsCBox->setObjectName(QStringLiteral("fullStatsCBox"));
    fullStatsCBox->setCheckable(true);
    fullStatsCBox->setChecked(false);
    formLayout_5 = new QFormLayout(fullStatsCBox);
    formLayout_5->setObjectName(QStringLiteral("formLayout_5"));
    formLayout_5->setVerticalSpacing(0);
    label_9 = makeLabel(fullStatsCBox, "label_9");
    label_8 = makeLabel(fullStatsCBox, "label_8");
    Chi2WindowEdit = makeSpinBox(fullStatsCBox, "Chi2WindowEdit", 1, 64, kDefaultWindow, false);
    formLayout_5->addRow(label_9, pair(label_8, Chi2WindowEdit));
    groupLayout->addWidget(fullStatsCBox);

    verticalLayout_2->addWidget(groupBox);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    // Equal stretches on both sides keep the button centred.
    horizontalLayout->addStretch(1);
    factoryResetPushButton = new QPushButton(q);
    factoryResetPushButton->setObjectName(QStringLiteral("factoryResetPushButton"));
    horizontalLayout->addWidget(factoryResetPushButton);
    horizontalLayout->addStretch(1);
    verticalLayout_2->addLayout(horizontalLayout);
    // Takes up spare height below the button, so the form stays at the top when the page grows.
    verticalLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    retranslate();
}

// Sets every translated text of the form, at the end of build() and again on a language change. It
// uses the widgets without checks, so they must all exist by then.
void VRXStatisticsSetupPagePrivate::retranslate()
{
    groupBox->setTitle(translate("Histogram Peak"));
    label_2->setText(translate("Peaks:"));
    CoGCBox->setTitle(translate("Center of Gravity"));
    CoGThresholdRadio->setText(translate("Noise Threshold:"));
    CoGWindowRadio->setText(translate("Window:"));
    label_3->setText(translate("+/-"));
    regressionCBox->setTitle(translate("Gaussian Fit (regression)"));
    label->setText(translate("Noise Threshold:"));
    label_11->setText(translate("Window:"));
    label_10->setText(translate("+/-"));
    label_4->setText(translate("Peak Threshold:"));
    label_5->setText(translate("Sum Threshold:"));
    fullStatsCBox->setTitle(translate("Display Full Statistics"));
    label_9->setText(translate("\u03a7\u00b2 Window:"));
    label_8->setText(translate("+/-"));
    factoryResetPushButton->setText(translate("factory reset"));
    factoryResetPushButton->setToolTip(translate("resets the settings to the initial factory settings"));
}

// Looks for the key first, so that a missing one yields the caller's fallback and not whatever
// readBool() makes of it.
bool VRXStatisticsSetupPagePrivate::settingsBool(const char* group, const char* key,
                                                 bool fallback) const
{
    const QByteArray full = keyIn(group, key);
    if (!settings->getSettings()->contains(QLatin1String(full)))
        return fallback;
    return settings->readBool(full.constData());
}

// Follows the same rule as settingsBool(). The result is not checked against any range; the caller
// or the widget has to do that.
int VRXStatisticsSetupPagePrivate::settingsInt(const char* group, const char* key,
                                               int fallback) const
{
    const QByteArray full = keyIn(group, key);
    if (!settings->getSettings()->contains(QLatin1String(full)))
        return fallback;
    return settings->readInt(full.constData());
}

// The order matters: build() creates and names the widgets, and only then can connectSlotsByName()
// find them.
VRXStatisticsSetupPage::VRXStatisticsSetupPage(QWidget* parent)
    : QWidget(parent), d(new VRXStatisticsSetupPagePrivate(this))
{
    d->build();
    QMetaObject::connectSlotsByName(this);
    // The slot receives a button id in place of a spin box value. That does no harm: sender() is
    // then the group, which storeInt() does not know, so the id is not stored and just the options
    // are applied. A click changes the radios before this signal comes, so the new method is
    // already readable.
    connect(d->CoGGroup, &QButtonGroup::idClicked, this,
            &VRXStatisticsSetupPage::on_CoGThresholdEdit_valueChanged);
    // No slot has run yet, so the state that the apply methods otherwise maintain is set here by
    // hand. Both boxes start unticked, so the peaks list and the full statistics start disabled.
    const bool any = d->CoGCBox->isChecked() || d->regressionCBox->isChecked();
    d->peaksEdit->setEnabled(any);
    d->fullStatsCBox->setEnabled(any);
}

VRXStatisticsSetupPage::~VRXStatisticsSetupPage()
{
    // Writes pending values before the file is let go.
    if (d->settings)
        d->settings->getSettings()->sync();
}

// Null is ignored. The cast finds out whether the view is also a QObject and can be watched for
// deletion. Nothing is sent to the view here, and adding one twice makes it receive each call
// twice.
void VRXStatisticsSetupPage::addPlotView(VRXScopePlotViewInterface* view)
{
    if (!view)
        return;
    auto* object = dynamic_cast<QObject*>(view);
    d->views.push_back({view, object, object != nullptr});
}

// Hides QWidget::layout() to return the concrete type; a call through a QWidget pointer gives the
// same layout.
QVBoxLayout* VRXStatisticsSetupPage::layout() const
{
    return d->verticalLayout_2;
}

// Widgets that a caller adds to this layout become children of regressionCBox and are enabled and
// disabled with its tick.
QFormLayout* VRXStatisticsSetupPage::gaussianLayout() const
{
    return d->gaussianLayout;
}

// Reads the chosen group into the widgets and makes the file the target of later changes. If the
// file is missing and create is false, nothing happens at all: the former file, holder and values
// stay in use.
void VRXStatisticsSetupPage::setApplicationSettings(const QFileInfo& file, bool factory,
                                                    bool create)
{
    const char* group = factory ? kFactoryGroup : kGroup;
    if (!file.exists() && !create)
        return;
    d->file = file;
    // The previous holder may still have values to write to the same file.
    if (d->settings)
        d->settings->getSettings()->sync();
    std::unique_ptr<VRXApplicationSettings> holder(
        new VRXApplicationSettings(this, file.filePath(), false, false));
    d->settings = std::move(holder);

    // A setter that changes its widget fires the slot, which updates the views and writes the
    // value under kGroup. This is how a reset turns factory values into current ones: with 15
    // shown and a factory threshold of 20, setValue(20) sends 0.2 to the views and stores 20 in
    // the normal group. A setter that changes nothing stays silent.
    d->fullStatsCBox->setChecked(d->settingsBool(group, kFullStats, false));
    d->CoGCBox->setChecked(d->settingsBool(group, kCoG, false));
    d->regressionCBox->setChecked(d->settingsBool(group, kRegression, false));
    // Remembered before the radios are touched, so that the comparison below can tell whether
    // loading changed the method.
    const bool windowMethod = d->CoGWindowRadio->isChecked();
    d->CoGThresholdRadio->setChecked(d->settingsBool(group, kCoGThresholdMethod, true));
    d->CoGWindowRadio->setChecked(d->settingsBool(group, kCoGWindowMethod, false));
    // The radios' own slots only store (a click re-applies through the
    // group); a loaded method must reach the views as well.
    if (d->CoGWindowRadio->isChecked() != windowMethod)
        applyCoGOptions(d->CoGCBox->isChecked());
    // An index outside the list would leave the box empty and ask for 0 peaks.
    const int peaksIndex = d->settingsInt(group, kPeaks, 0);
    d->peaksEdit->setCurrentIndex(peaksIndex >= 0 && peaksIndex < d->peaksEdit->count() ? peaksIndex
                                                                                        : 0);
    // The box cuts a stored number to its range: 150 becomes 99, and if that changes the box, 99
    // is written back to the file.
    d->CoGThresholdEdit->setValue(d->settingsInt(group, kCoGThreshold, kDefaultThreshold));
    d->CoGWindowEdit->setValue(d->settingsInt(group, kCoGWindow, kDefaultWindow));
    d->RegressionThresholdEdit->setValue(
        d->settingsInt(group, kRegressionThreshold, kDefaultThreshold));
    d->RegressionWindowEdit->setValue(d->settingsInt(group, kRegressionWindow, kDefaultWindow));
    d->Chi2WindowEdit->setValue(d->settingsInt(group, kChi2Window, kDefaultWindow));

    // A reset can be offered only if the file brings a group to read it from.
    d->factoryResetPushButton->setVisible(
        d->settings->getSettings()->childGroups().contains(QLatin1String(kFactoryGroup)));
}

// Turns a number of peaks into a list index; anything other than 2, 4 or 8 selects 1 peak. A
// changed index already updates the views through its slot. The explicit calls cover an unchanged
// index, for which no signal comes.
void VRXStatisticsSetupPage::set_peaks(int peaks)
{
    int index = 0;
    switch (peaks) {
    case 2: index = 1; break;
    case 4: index = 2; break;
    case 8: index = 3; break;
    default: index = 0; break;
    }
    d->peaksEdit->setCurrentIndex(index);
    applyCoGOptions(d->CoGCBox->isChecked());
    applyRegressionOptions(d->regressionCBox->isChecked());
}

// Ticking an already ticked box emits nothing, so the options are also applied directly to make
// sure the views get them.
void VRXStatisticsSetupPage::enable_regression()
{
    d->regressionCBox->setChecked(true);
    applyRegressionOptions(true);
}

void VRXStatisticsSetupPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        d->retranslate();
}

// Sends the centre of gravity settings to the views and to listeners of the signal. The list holds
// the method (0 for threshold, 1 for window), the threshold as a fraction and the window. With the
// initial values of 15 % and 5 it is 0, 0.15, 5. Both numbers are sent whichever method is chosen.
void VRXStatisticsSetupPage::applyCoGOptions(bool enabled)
{
    // The peaks list and the full statistics serve both evaluations, so they stay usable while at
    // least one is ticked.
    const bool any = d->CoGCBox->isChecked() || d->regressionCBox->isChecked();
    d->peaksEdit->setEnabled(any);
    d->fullStatsCBox->setEnabled(any);
    const int peaks = d->peaksEdit->currentText().toInt();
    QVector<double> options;
    if (enabled) {
        if (d->CoGThresholdRadio->isChecked())
            options << 0.0;
        else if (d->CoGWindowRadio->isChecked())
            options << 1.0;
        options << d->CoGThresholdEdit->value() / 100.0 << double(d->CoGWindowEdit->value());
    }
    const bool full = d->fullStatsCBox->isChecked();
    // Switching off is also a call to the view, with 0 peaks and an empty list. The signal below
    // differs: it still carries the selected number of peaks, so listeners have to look at its
    // enabled flag.
    d->forEachView([&](VRXScopePlotViewInterface* view) {
        if (enabled)
            view->enableHistogramItem(HistogramCenterOfGravity, peaks, options, full);
        else
            view->enableHistogramItem(HistogramCenterOfGravity, 0, QVector<double>(), true);
    });
    emit CoGOptions(enabled, options, peaks);
}

// Works like applyCoGOptions(), but with six options in a fixed order: threshold as a fraction,
// window, peak threshold, sum threshold, the constant 2 and the chi2 window. The initial form
// gives 0.15, 5, 1e-15, 1e-15, 2, 5.
void VRXStatisticsSetupPage::applyRegressionOptions(bool enabled)
{
    const bool any = d->CoGCBox->isChecked() || d->regressionCBox->isChecked();
    d->peaksEdit->setEnabled(any);
    d->fullStatsCBox->setEnabled(any);
    // Ticking the group box can enable its children, so this box is disabled again after the
    // toggle. Its value is still sent as the fourth option.
    d->sumthreshold->setEnabled(false);
    const int peaks = d->peaksEdit->currentText().toInt();
    QVector<double> options;
    if (enabled) {
        options << d->RegressionThresholdEdit->value() / 100.0
                << double(d->RegressionWindowEdit->value()) << d->peakthreshold->value()
                << d->sumthreshold->value() << 2.0 << double(d->Chi2WindowEdit->value());
    }
    const bool full = d->fullStatsCBox->isChecked();
    d->forEachView([&](VRXScopePlotViewInterface* view) {
        if (enabled)
            view->enableHistogramItem(HistogramGaussianRegression, peaks, options, full);
        else
            view->enableHistogramItem(HistogramGaussianRegression, 0, QVector<double>(), true);
    });
    emit RegressionOptions(enabled, options, peaks);
}

// Picks the key by the widget whose signal is being handled. A slot called directly by another
// slot keeps the first one's sender, so forwarding between slots is fine. A new stored tick box or
// radio needs a branch here as well as its slot.
void VRXStatisticsSetupPage::storeBool(bool value)
{
    if (!d->settings)
        return;
    const QObject* s = sender();
    const char* key = nullptr;
    if (s == d->CoGCBox)
        key = kCoG;
    else if (s == d->regressionCBox)
        key = kRegression;
    else if (s == d->fullStatsCBox)
        key = kFullStats;
    else if (s == d->CoGThresholdRadio)
        key = kCoGThresholdMethod;
    else if (s == d->CoGWindowRadio)
        key = kCoGWindowMethod;
    // An unlisted sender writes nothing.
    if (key)
        d->settings->writeBool(keyIn(kGroup, key).constData(), value);
}

// The integer counterpart of storeBool(). For the peaks list the value is the index and not the
// number of peaks.
void VRXStatisticsSetupPage::storeInt(int value)
{
    if (!d->settings)
        return;
    const QObject* s = sender();
    const char* key = nullptr;
    if (s == d->CoGThresholdEdit)
        key = kCoGThreshold;
    else if (s == d->CoGWindowEdit)
        key = kCoGWindow;
    else if (s == d->RegressionThresholdEdit)
        key = kRegressionThreshold;
    else if (s == d->RegressionWindowEdit)
        key = kRegressionWindow;
    else if (s == d->Chi2WindowEdit)
        key = kChi2Window;
    else if (s == d->peaksEdit)
        key = kPeaks;
    // The key stays null when the radio group is the sender, which keeps its button ids out of the
    // file.
    if (key)
        d->settings->writeInt(keyIn(kGroup, key).constData(), value);
}

// The views are updated before the value is stored, so they follow the tick even with no settings
// file loaded.
void VRXStatisticsSetupPage::on_CoGCBox_toggled(bool checked)
{
    applyCoGOptions(checked);
    storeBool(checked);
}

void VRXStatisticsSetupPage::on_regressionCBox_toggled(bool checked)
{
    applyRegressionOptions(checked);
    storeBool(checked);
}

// The full statistics flag is passed along with both histogram items, so both have to be sent
// again.
void VRXStatisticsSetupPage::on_fullStatsCBox_toggled(bool checked)
{
    applyCoGOptions(d->CoGCBox->isChecked());
    applyRegressionOptions(d->regressionCBox->isChecked());
    storeBool(checked);
}

void VRXStatisticsSetupPage::on_peaksEdit_currentIndexChanged(int index)
{
    applyCoGOptions(d->CoGCBox->isChecked());
    applyRegressionOptions(d->regressionCBox->isChecked());
    storeInt(index);
}

// Also serves clicks on the method radios and changes of the window box; storeInt() tells these
// cases apart by the sender.
void VRXStatisticsSetupPage::on_CoGThresholdEdit_valueChanged(int value)
{
    applyCoGOptions(d->CoGCBox->isChecked());
    storeInt(value);
}

// The direct call leaves sender() at the window box, so the value is stored under the window's key
// and not the threshold's.
void VRXStatisticsSetupPage::on_CoGWindowEdit_valueChanged(int value)
{
    on_CoGThresholdEdit_valueChanged(value);
}

void VRXStatisticsSetupPage::on_RegressionThresholdEdit_valueChanged(int value)
{
    applyRegressionOptions(d->regressionCBox->isChecked());
    storeInt(value);
}

// Forwards in the same way as the centre of gravity window, with the key again found from the
// original sender.
void VRXStatisticsSetupPage::on_RegressionWindowEdit_valueChanged(int value)
{
    on_RegressionThresholdEdit_valueChanged(value);
}

void VRXStatisticsSetupPage::on_Chi2WindowEdit_valueChanged(int value)
{
    // The value reaches the views as the last entry of the regression options.
    applyCoGOptions(d->CoGCBox->isChecked());
    applyRegressionOptions(d->regressionCBox->isChecked());
    storeInt(value);
}

// Stores the flag and no more. One switch toggles both radios, so applying here and in the other
// radio's slot would update the views twice.
void VRXStatisticsSetupPage::on_CoGThresholdRadio_toggled(bool checked)
{
    storeBool(checked);
}

void VRXStatisticsSetupPage::on_CoGWindowRadio_toggled(bool checked)
{
    storeBool(checked);
}

void VRXStatisticsSetupPage::on_peakthreshold_valueChanged(double)
{
    applyRegressionOptions(d->regressionCBox->isChecked());
}

// Reads the current file again from its factory group. If no file has been loaded, d->file is
// empty and does not exist, so the click has no effect.
void VRXStatisticsSetupPage::on_factoryResetPushButton_clicked()
{
    setApplicationSettings(d->file, true, false);
}

} // namespace PlotKit
