/*
 * Shows a device's trigger and acquisition settings in a form and reads the user's choices back
 * out of it. Setters write the device's state into the controls, user changes surface as
 * configurationChanged(), and the getters then turn the controls back into numbers.
 * m_capabilities, set by SetCapabilities, limits what later setters may enable. m_updating is
 * raised while controls are being written and holds back the two gate slots, which otherwise turn
 * a start gate to match an edited pause or stop gate.
 */
#include "tools/TriggerSetupWidget.h"

#include "ui_TriggerSetupWidget.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QEvent>

namespace Tracebench {

namespace {

// Translation context of the edge names. tr() would look them up under the class name with its
// namespace instead.
const char kContext[] = "TriggerSetupWidget";

// How the mode table sets one control: by the device's capability, or fixed.
enum Rule { Caps, On, Off };

// One row of the mode table: which controls a mode leaves usable. Where burstEditable is false,
// the burst count is still displayed but is read-only and has no arrows.
struct ModeControls
{
    Rule init, bnc, optical;
    Rule burstBox;
    bool burstEditable;
    Rule pauseBNC, pauseOptical;
    Rule stopBox;
    Rule stopBNC, stopOptical;
};

// Modes 0 to 6, in the order the pages list them.
const ModeControls kModes[] = {
    {Caps, Caps, Caps, On, true, Caps, Caps, On, Caps, Caps},   // Custom
    {Caps, Off, Off, On, true, Off, Off, On, Off, Off},         // Internal
    {Caps, Caps, Caps, On, true, Off, Off, On, Off, Off},       // External Start
    {Caps, Caps, Caps, On, true, Off, Off, On, Caps, Caps},     // External Start/Stop
    {Caps, Caps, Caps, Off, false, Off, Off, On, Caps, Caps},   // External Start/Hold
    {Caps, Caps, Caps, On, true, Caps, Caps, On, Off, Off},     // External Windowed
    {Caps, Caps, Caps, Off, false, Off, Off, Off, Off, Off},    // Sweep
};
// Follows the table's length, so a new row is accepted by SetAcquisitionModeControls without
// another change.
const int kModeCount = int(sizeof kModes / sizeof kModes[0]);

const char kReadOnlySpinBoxStyle[] =
    "QSpinBox[readOnly=\"true\"] { color: rgb(0, 255, 0); background-color: rgb(0, 0, 0); }";

// A capability of 5 (BNC and Initiate) enables a Caps control for HasBNC, as 5 & 1 is 1, but not
// for HasOptical, as 5 & 2 is 0. With bit 0 a Caps rule is never met, so controls without a
// capability need On or Off in the table.
bool enabledBy(Rule rule, int capabilities, int bit)
{
    return rule == On || (rule == Caps && (capabilities & bit) != 0);
}

int oppositeEdge(int polarity)
{
    return polarity == 0 ? 1 : 0;
}

// Sets a combo the user is not operating; a refresh never takes one from under the mouse.
void setUnlessFocused(QComboBox* combo, int index)
{
    if (!combo->hasFocus())
        combo->setCurrentIndex(index);
}

// Raises the flag for the length of a block, including early returns. The destructor clears the
// flag instead of restoring its earlier value, so scopes must not be nested: the inner one would
// end the outer one's protection.
class UpdatingScope
{
public:
    explicit UpdatingScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~UpdatingScope() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

TriggerSetupWidget::TriggerSetupWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TriggerSetupWidget)
{
    UpdatingScope updating(m_updating);
    ui->setupUi(this);
    // Comes before the connections: adding the first item moves a combo from index -1 to 0, and
    // nobody should hear of that.
    fillGateCombos();

    using Combo = QComboBox;
    // Selects the int overload, since Qt 5 also has a currentIndexChanged that takes a string.
    const auto indexChanged = QOverload<int>::of(&Combo::currentIndexChanged);
    connect(ui->BNCStartGateCombo, indexChanged, this, &TriggerSetupWidget::configurationChanged);
    connect(ui->OpticalStartGateCombo, indexChanged, this, &TriggerSetupWidget::configurationChanged);
    // Pause and stop gates are not connected to configurationChanged themselves. Their slot turns
    // the start gate, and that combo's index change raises the signal.
    connect(ui->BNCPauseGateCombo, indexChanged, this, &TriggerSetupWidget::syncBNCGate);
    connect(ui->BNCStopGateCombo, indexChanged, this, &TriggerSetupWidget::syncBNCGate);
    connect(ui->OpticalPauseGateCombo, indexChanged, this, &TriggerSetupWidget::syncOpticalGate);
    connect(ui->OpticalStopGateCombo, indexChanged, this, &TriggerSetupWidget::syncOpticalGate);
    for (QAbstractButton* box : {static_cast<QAbstractButton*>(ui->BufferContiguousCBox),
                                 static_cast<QAbstractButton*>(ui->PauseOnBurstSizeCBox),
                                 static_cast<QAbstractButton*>(ui->PauseOnBNCCBox),
                                 static_cast<QAbstractButton*>(ui->PauseOnOpticalCBox),
                                 static_cast<QAbstractButton*>(ui->StopOnStopCountCBox),
                                 static_cast<QAbstractButton*>(ui->StopOnBNCCBox),
                                 static_cast<QAbstractButton*>(ui->StopOnOpticalCBox)})
        connect(box, &QAbstractButton::toggled, this, &TriggerSetupWidget::configurationChanged);
    connect(ui->AcquisitionModeCombo, indexChanged, this, &TriggerSetupWidget::configurationChanged);
    // buttonClicked is not emitted by setChecked(), so SetTriggerSources can select a radio button
    // without it.
    connect(ui->StartSourceGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &TriggerSetupWidget::configurationChanged);
    // Emitted on Enter or when focus leaves, so a number is not reported digit by digit while it
    // is typed.
    connect(ui->BurstCountEdit, &QSpinBox::editingFinished, this, &TriggerSetupWidget::configurationChanged);
    connect(ui->StopCountEdit, &QSpinBox::editingFinished, this, &TriggerSetupWidget::configurationChanged);
}

TriggerSetupWidget::~TriggerSetupWidget()
{
    // Frees only the struct of pointers; the controls are children of this widget and go with it.
    delete ui;
}

void TriggerSetupWidget::fillGateCombos()
{
    const QString rising = QCoreApplication::translate(kContext, "Rising Edge");
    const QString falling = QCoreApplication::translate(kContext, "Falling Edge");
    for (QComboBox* combo : {ui->BNCStartGateCombo, ui->BNCPauseGateCombo, ui->BNCStopGateCombo,
                             ui->OpticalStartGateCombo, ui->OpticalPauseGateCombo,
                             ui->OpticalStopGateCombo}) {
        // Later calls replace the texts in place. Clearing and refilling would lose the selected
        // edge and emit index changes on a language switch.
        if (combo->count() == 0) {
            combo->addItem(rising);
            combo->addItem(falling);
        } else {
            combo->setItemText(0, rising);
            combo->setItemText(1, falling);
        }
    }
}

void TriggerSetupWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // The gate texts are set from code, so they are renewed here as well.
        fillGateCombos();
    }
}

void TriggerSetupWidget::applyReadOnlyStyle()
{
    // Setting the sheet again makes the colouring follow a changed readOnly property.
    setStyleSheet(QString::fromLatin1(kReadOnlySpinBoxStyle));
}

void TriggerSetupWidget::SetAcquisitionModes(const QStringList& names)
{
    UpdatingScope updating(m_updating);
    // After refilling, the combo stands on the first name, so the current mode has to be set again
    // with SetAcquisitionMode.
    ui->AcquisitionModeCombo->clear();
    ui->AcquisitionModeCombo->addItems(names);
}

void TriggerSetupWidget::SetBNCText(const QString& text)
{
    ui->StartOnBNCRadio->setText(text);
    ui->PauseOnBNCCBox->setText(text);
    ui->StopOnBNCCBox->setText(text);
}

// Hides and disables the controls of inputs the device lacks. It also enables all those the device
// has, whatever the mode allows, so SetAcquisitionModeControls and SetTriggerSources have to come
// after it; both also read the mask stored here.
void TriggerSetupWidget::SetCapabilities(int mask)
{
    UpdatingScope updating(m_updating);
    // Holds back repainting until all controls are switched, so the panel does not redraw step by
    // step.
    setUpdatesEnabled(false);
    m_capabilities = mask;
    const auto show = [](QWidget* w, bool on) {
        w->setEnabled(on);
        w->setVisible(on);
    };
    show(ui->StartOnInitRadio, (mask & HasInitiate) != 0);
    for (QWidget* w : {static_cast<QWidget*>(ui->StartOnBNCRadio), static_cast<QWidget*>(ui->BNCStartGateCombo),
                       static_cast<QWidget*>(ui->PauseOnBNCCBox), static_cast<QWidget*>(ui->BNCPauseGateCombo),
                       static_cast<QWidget*>(ui->StopOnBNCCBox), static_cast<QWidget*>(ui->BNCStopGateCombo)})
        show(w, (mask & HasBNC) != 0);
    for (QWidget* w : {static_cast<QWidget*>(ui->StartOnOpticalRadio), static_cast<QWidget*>(ui->OpticalStartGateCombo),
                       static_cast<QWidget*>(ui->PauseOnOpticalCBox), static_cast<QWidget*>(ui->OpticalPauseGateCombo),
                       static_cast<QWidget*>(ui->StopOnOpticalCBox), static_cast<QWidget*>(ui->OpticalStopGateCombo)})
        show(w, (mask & HasOptical) != 0);
    setUpdatesEnabled(true);
}

// Changes which controls can be used, not what is checked in them. Mode 4 on a device with only
// BNC, for example, enables the BNC start and stop, disables the optical ones and the burst box,
// and makes the burst count read-only. A mode outside the table leaves the controls as they are.
void TriggerSetupWidget::SetAcquisitionModeControls(int mode)
{
    UpdatingScope updating(m_updating);
    if (mode >= 0 && mode < kModeCount) {
        const ModeControls& m = kModes[mode];
        const int caps = m_capabilities;
        ui->StartOnInitRadio->setEnabled(enabledBy(m.init, caps, HasInitiate));
        ui->StartOnBNCRadio->setEnabled(enabledBy(m.bnc, caps, HasBNC));
        ui->StartOnOpticalRadio->setEnabled(enabledBy(m.optical, caps, HasOptical));
        // Burst size and stop count depend on no capability, hence bit 0; their rules in the table
        // are only On or Off.
        ui->PauseOnBurstSizeCBox->setEnabled(enabledBy(m.burstBox, caps, 0));
        ui->BurstCountEdit->setReadOnly(!m.burstEditable);
        ui->BurstCountEdit->setButtonSymbols(m.burstEditable ? QAbstractSpinBox::UpDownArrows
                                                             : QAbstractSpinBox::NoButtons);
        ui->PauseOnBNCCBox->setEnabled(enabledBy(m.pauseBNC, caps, HasBNC));
        ui->PauseOnOpticalCBox->setEnabled(enabledBy(m.pauseOptical, caps, HasOptical));
        ui->StopOnStopCountCBox->setEnabled(enabledBy(m.stopBox, caps, 0));
        ui->StopOnBNCCBox->setEnabled(enabledBy(m.stopBNC, caps, HasBNC));
        ui->StopOnOpticalCBox->setEnabled(enabledBy(m.stopOptical, caps, HasOptical));
    }
    // Has to follow setReadOnly() above, as the colours depend on that property.
    applyReadOnlyStyle();
}

void TriggerSetupWidget::SetAcquisitionMode(int mode)
{
    UpdatingScope updating(m_updating);
    QComboBox* combo = ui->AcquisitionModeCombo;
    // A mode the list does not hold would blank the combo and read back as -1.
    if (combo->hasFocus() || mode < 0 || mode >= combo->count())
        return;
    combo->setCurrentIndex(mode);
}

void TriggerSetupWidget::SetBufferContiguousMode(int mode)
{
    UpdatingScope updating(m_updating);
    // 0 leaves the choice to the user, 1 forces the box on and 2 forces it off. Other values
    // change nothing.
    switch (mode) {
    case 0:
        ui->BufferContiguousCBox->setEnabled(true);
        break;
    case 1:
        ui->BufferContiguousCBox->setEnabled(false);
        ui->BufferContiguousCBox->setChecked(true);
        break;
    case 2:
        ui->BufferContiguousCBox->setEnabled(false);
        ui->BufferContiguousCBox->setChecked(false);
        break;
    default:
        break;
    }
}

void TriggerSetupWidget::SetBufferContiguous(bool on)
{
    UpdatingScope updating(m_updating);
    ui->BufferContiguousCBox->setChecked(on);
}

void TriggerSetupWidget::SetTriggerSources(int start, int pauseOn, int stopOn, int bncPolarity,
                                           int opticalPolarity)
{
    UpdatingScope updating(m_updating);
    const int caps = m_capabilities;
    // Only the gate of the chosen start source can be used, and only if the device has that input.
    // An unknown source leaves the radio buttons and start gates alone.
    switch (start) {
    case 0:
        ui->StartOnInitRadio->setChecked(true);
        ui->BNCStartGateCombo->setEnabled(false);
        ui->OpticalStartGateCombo->setEnabled(false);
        break;
    case 1:
        ui->StartOnBNCRadio->setChecked(true);
        ui->BNCStartGateCombo->setEnabled((caps & HasBNC) != 0);
        ui->OpticalStartGateCombo->setEnabled(false);
        break;
    case 2:
        ui->StartOnOpticalRadio->setChecked(true);
        ui->BNCStartGateCombo->setEnabled(false);
        ui->OpticalStartGateCombo->setEnabled((caps & HasOptical) != 0);
        break;
    default:
        break;
    }
    const auto inputs = [caps](int mask, QCheckBox* bnc, QCheckBox* optical, QComboBox* bncGate,
                               QComboBox* opticalGate) {
        // A mask outside 0 to 3 leaves all four controls untouched. Mask 2 checks optical,
        // unchecks BNC and leaves only the optical gate usable.
        if (mask < 0 || mask > 3)
            return;
        bnc->setChecked((mask & 1) != 0);
        optical->setChecked((mask & 2) != 0);
        bncGate->setEnabled((mask & 1) != 0 && (caps & HasBNC) != 0);
        opticalGate->setEnabled((mask & 2) != 0 && (caps & HasOptical) != 0);
    };
    inputs(pauseOn, ui->PauseOnBNCCBox, ui->PauseOnOpticalCBox, ui->BNCPauseGateCombo,
           ui->OpticalPauseGateCombo);
    inputs(stopOn, ui->StopOnBNCCBox, ui->StopOnOpticalCBox, ui->BNCStopGateCombo,
           ui->OpticalStopGateCombo);

    // One polarity per input: the start gate takes the edge, pause and stop
    // the opposite one. An edge code the combos do not hold leaves them as
    // they are rather than blank.
    if (bncPolarity == 0 || bncPolarity == 1) {
        // Falling edge (1) puts the start gate at 1 and pause and stop at 0. The start gate is
        // skipped while it has focus; m_updating then matters, as the changed pause gate would
        // otherwise turn it through syncBNCGate.
        setUnlessFocused(ui->BNCStartGateCombo, bncPolarity);
        setUnlessFocused(ui->BNCPauseGateCombo, oppositeEdge(bncPolarity));
        setUnlessFocused(ui->BNCStopGateCombo, oppositeEdge(bncPolarity));
    }
    if (opticalPolarity == 0 || opticalPolarity == 1) {
        setUnlessFocused(ui->OpticalStartGateCombo, opticalPolarity);
        setUnlessFocused(ui->OpticalPauseGateCombo, oppositeEdge(opticalPolarity));
        setUnlessFocused(ui->OpticalStopGateCombo, oppositeEdge(opticalPolarity));
    }
}

void TriggerSetupWidget::SetBurstSize(int n)
{
    UpdatingScope updating(m_updating);
    ui->BurstCountEdit->setValue(n);
    // A count of 0 means no burst limit and unchecks the box. BurstSize() is the inverse: it
    // returns 0 for an unchecked box whatever number the edit still holds.
    ui->PauseOnBurstSizeCBox->setChecked(n != 0);
}

void TriggerSetupWidget::SetStopCount(int n)
{
    UpdatingScope updating(m_updating);
    ui->StopCountEdit->setValue(n);
    // The same convention as for the burst size: 0 stands for an unchecked box, here and in
    // StopCount().
    ui->StopOnStopCountCBox->setChecked(n != 0);
}

int TriggerSetupWidget::AcquisitionMode() const
{
    // -1 while the list of modes is empty.
    return ui->AcquisitionModeCombo->currentIndex();
}

bool TriggerSetupWidget::BufferContiguous() const
{
    return ui->BufferContiguousCBox->isChecked();
}

// Returns mask bits, not the numbering SetTriggerSources takes for its start source: Initiate is 4
// here and 0 there. SourceIndex converts one into the other.
int TriggerSetupWidget::StartSource() const
{
    int mask = 0;
    if (ui->StartOnInitRadio->isChecked())
        mask |= StartInitiate;
    if (ui->StartOnBNCRadio->isChecked())
        mask |= StartBNC;
    if (ui->StartOnOpticalRadio->isChecked())
        mask |= StartOptical;
    return mask;
}

int TriggerSetupWidget::PauseOnMask() const
{
    return (ui->PauseOnBNCCBox->isChecked() ? 1 : 0) | (ui->PauseOnOpticalCBox->isChecked() ? 2 : 0);
}

int TriggerSetupWidget::StopOnMask() const
{
    return (ui->StopOnBNCCBox->isChecked() ? 1 : 0) | (ui->StopOnOpticalCBox->isChecked() ? 2 : 0);
}

int TriggerSetupWidget::SourceIndex(int mask)
{
    // Tested first, because a mask with both bits would also pass the single tests below. Higher
    // bits are ignored, so 5 gives 1.
    if ((mask & 3) == 3)
        return 3;
    if (mask & 1)
        return 1;
    if (mask & 2)
        return 2;
    return 0;
}

int TriggerSetupWidget::BurstSize() const
{
    return ui->PauseOnBurstSizeCBox->isChecked() ? ui->BurstCountEdit->value() : 0;
}

int TriggerSetupWidget::StopCount() const
{
    return ui->StopOnStopCountCBox->isChecked() ? ui->StopCountEdit->value() : 0;
}

// Not a plain getter: it can move the other two gates. If the user turns the pause gate from
// falling to rising, syncBNCGate sets the start gate to falling (1). With a previous value of 0
// this call then sees the difference and turns the stop gate to rising (0) as well.
int TriggerSetupWidget::BNCGatePolarity(int previous)
{
    const int polarity = ui->BNCStartGateCombo->currentIndex();
    if (polarity != previous) {
        // This runs without m_updating, so a change calls syncBNCGate. That sets the start gate to
        // the opposite of the opposite edge, which is the value it already has, and the exchange
        // ends there.
        ui->BNCPauseGateCombo->setCurrentIndex(oppositeEdge(polarity));
        ui->BNCStopGateCombo->setCurrentIndex(oppositeEdge(polarity));
    }
    return polarity;
}

// Works as BNCGatePolarity does, with syncOpticalGate as the slot that answers.
int TriggerSetupWidget::OpticalGatePolarity(int previous)
{
    const int polarity = ui->OpticalStartGateCombo->currentIndex();
    if (polarity != previous) {
        ui->OpticalPauseGateCombo->setCurrentIndex(oppositeEdge(polarity));
        ui->OpticalStopGateCombo->setCurrentIndex(oppositeEdge(polarity));
    }
    return polarity;
}

// Keeps the start gate opposite to a pause or stop gate the user has turned: rising there (0)
// makes the start falling (1). Index -1, an empty selection, is ignored.
void TriggerSetupWidget::syncBNCGate(int index)
{
    if (m_updating)
        return;
    if (index == 0)
        ui->BNCStartGateCombo->setCurrentIndex(1);
    else if (index == 1)
        ui->BNCStartGateCombo->setCurrentIndex(0);
}

void TriggerSetupWidget::syncOpticalGate(int index)
{
    // While a setter writes the gates one by one, they may disagree for a moment; reacting then
    // would overwrite the start edge.
    if (m_updating)
        return;
    if (index == 0)
        ui->OpticalStartGateCombo->setCurrentIndex(1);
    else if (index == 1)
        ui->OpticalStartGateCombo->setCurrentIndex(0);
}

} // namespace Tracebench
