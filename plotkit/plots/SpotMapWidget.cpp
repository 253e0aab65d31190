/*
 * Builds a panel around a spot map and turns its button and key input into display modes and layer
 * requests. The form creates the child widgets and binds the button slots by name; the widget then
 * forwards titles and values to them. A comparison target decides whether the mode buttons can be
 * reached, and a checked button sets the mode on the map. Page keys only emit a signal, so the
 * layer changes only if the owner acts on it.
 */
#include "plots/SpotMapWidget.h"

#include "plots/FormParts.h"
#include "plots/SpotMapView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace PlotKit {

namespace {

// Auto-exclusive buttons with the same parent form one group, so checking one unchecks the others.
// They start disabled because a comparison needs a target first.
QToolButton* makeModeButton(QWidget* parent, const char* name)
{
    auto* button = make<QToolButton>(parent, name);
    button->setCheckable(true);
    button->setAutoExclusive(true);
    button->setEnabled(false);
    return button;
}

} // namespace

void SpotMapWidgetForm::setupUi(QWidget* form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("SpotMapWidget"));
    form->resize(275, 296);
    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    titleRow = new QHBoxLayout;
    titleLabel = make<QLabel>(form, "titleLabel");
    titleLabel->setFixedWidth(70);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    titleRow->addWidget(titleLabel);
    buttonStack = make<QStackedWidget>(form, "buttonStack");
    nobuttons = make<QWidget>(buttonStack, "nobuttons");
    buttons = make<QWidget>(buttonStack, "buttons");
    buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    DiffOverlayButton = makeModeButton(buttons, "DiffOverlayButton");
    DifferenceButton = makeModeButton(buttons, "DifferenceButton");
    DataButton = makeModeButton(buttons, "DataButton");
    // Checked before the slots are connected, so no slot runs; the map already starts in
    // ActualMode.
    DataButton->setChecked(true);
    buttonsLayout->addWidget(DiffOverlayButton);
    buttonsLayout->addWidget(DifferenceButton);
    buttonsLayout->addWidget(DataButton);
    // The order of adding fixes the page numbers that setDiffTarget uses: 0 is the empty page, 1
    // the buttons.
    buttonStack->addWidget(nobuttons);
    buttonStack->addWidget(buttons);
    titleRow->addWidget(buttonStack);
    verticalLayout->addLayout(titleRow);

    spotMapHolder = new QVBoxLayout;
    spotMapHolder->setObjectName(QStringLiteral("spotMapHolder"));
    spotMapView = make<SpotMapView>(form, "spotMapView");
    spotMapHolder->addWidget(spotMapView);
    verticalLayout->addLayout(spotMapHolder, 1);

    infoPane = make<QFrame>(form, "infoPane");
    // A maximum height of 0 keeps the pane collapsed, though its labels can still be filled.
    infoPane->setMaximumHeight(0);
    infoLayout = new QGridLayout(infoPane);
    x_label = make<QLabel>(infoPane, "x_label");
    x_value = make<QLabel>(infoPane, "x_value");
    y_label = make<QLabel>(infoPane, "y_label");
    y_value = make<QLabel>(infoPane, "y_value");
    dose_label = make<QLabel>(infoPane, "dose_label");
    dose_value = make<QLabel>(infoPane, "dose_value");
    infoLayout->addWidget(x_label, 0, 0);
    infoLayout->addWidget(x_value, 0, 1);
    infoLayout->addWidget(y_label, 1, 0);
    infoLayout->addWidget(y_value, 1, 1);
    infoLayout->addWidget(dose_label, 0, 2);
    infoLayout->addWidget(dose_value, 0, 3);
    verticalLayout->addWidget(infoPane);

    retranslateUi(form);
    // Connects slots named on_<object name>_<signal>, so it must follow the creation of the
    // children, and renaming a button means renaming its slot.
    QMetaObject::connectSlotsByName(form);
}

void SpotMapWidgetForm::retranslateUi(QWidget* form)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("SpotMapWidget", text); };
    form->setWindowTitle(tr("Form"));
    titleLabel->setText(tr("Title"));
    DiffOverlayButton->setText(tr("Overlay"));
    DifferenceButton->setText(tr("Diff"));
    DataButton->setText(tr("Actual"));
    x_label->setText(tr("x:"));
    x_value->setText(tr("0"));
    y_label->setText(tr("y:"));
    y_value->setText(tr("0"));
    dose_label->setText(tr("dose(Gp):"));
    dose_value->setText(tr("0"));
}

SpotMapWidget::SpotMapWidget(QWidget* parent) : QWidget(parent), ui(new SpotMapWidgetForm)
{
    ui->setupUi(this);
    setFocusPolicy(Qt::WheelFocus);
    setDiffTarget(nullptr);
}

// Frees only the struct of pointers; the widgets belong to the Qt parent tree, which deletes them.
SpotMapWidget::~SpotMapWidget()
{
    delete ui;
}

SpotMapView* SpotMapWidget::spotMapView() const
{
    return ui->spotMapView;
}

void SpotMapWidget::setTitle(const QString& title)
{
    ui->titleLabel->setText(title);
}

void SpotMapWidget::setXvalue(const QString& text)
{
    ui->x_value->setText(text);
}

void SpotMapWidget::setYvalue(const QString& text)
{
    ui->y_value->setText(text);
}

void SpotMapWidget::setDoseValue(const QString& text)
{
    ui->dose_value->setText(text);
}

// Going from Diff to no target checks DataButton, whose slot sets ActualMode before the map loses
// its target. Going from one target to another leaves the chosen mode as it is.
void SpotMapWidget::setDiffTarget(SpotMapWidget* other)
{
    const bool on = other != nullptr;
    for (QToolButton* button : {ui->DiffOverlayButton, ui->DifferenceButton, ui->DataButton})
        button->setEnabled(on);
    ui->buttonStack->setCurrentIndex(on ? 1 : 0);
    // Without a target the map shows its own spots: so do the buttons.
    if (!on)
        ui->DataButton->setChecked(true);
    ui->spotMapView->setDiffTarget(on ? other->spotMapView() : nullptr);
}

// Page Up emits +1 and Page Down -1; other keys go to the base class, which lets them pass on to
// the parent.
void SpotMapWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_PageUp)
        emit layerChange(1);
    else if (event->key() == Qt::Key_PageDown)
        emit layerChange(-1);
    else
        QWidget::keyPressEvent(event);
}

void SpotMapWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
    QWidget::changeEvent(event);
}

// A switch makes two buttons emit toggled, one with false and one with true; acting on true alone
// sets the mode once.
void SpotMapWidget::on_DataButton_toggled(bool checked)
{
    if (checked)
        ui->spotMapView->setDisplayMode(SpotMapView::ActualMode);
}

void SpotMapWidget::on_DifferenceButton_toggled(bool checked)
{
    if (checked)
        ui->spotMapView->setDisplayMode(SpotMapView::DifferenceMode);
}

void SpotMapWidget::on_DiffOverlayButton_toggled(bool checked)
{
    if (checked)
        ui->spotMapView->setDisplayMode(SpotMapView::OverlayMode);
}

} // namespace PlotKit
