/*
 * Edits one IP configuration record in a modal dialog and gives back either the changed record or
 * the one that went in. The static function fills the widgets through setConfiguration, runs the
 * dialog and, once confirmed, writes the fields into a copy through applyTo. Typing in an address
 * field and switching the mode both end in UpdateOkButton, which enables OK by fieldsValid;
 * applyTo runs the same check again before it touches the record. The mode decides which address
 * fields are enabled, and that in turn decides which may stay blank.
 */
#include "shell/IPConfigurationDialog.h"

#include "ui_IPConfigurationDialog.h"

#include "shell/AddressText.h"

#include "widgets/IPv4Validator.h"

#include <QLayout>
#include <QPushButton>

#include <algorithm>
#include <cstring>

namespace Tracebench {

namespace {

// Must match the order in which the constructor adds the entries: static is index 0, DHCP index 1.
constexpr int kDhcpIndex = 1;
// Characters of the name field: all of it, readers bound the text by its width.
constexpr int kNameBytes = HwLink::VRX_IP_NAME_LENGTH;

// The local 8-bit form of the name, cut to whole characters that fit.
QByteArray NameBytes(const QString& name)
{
    // The limit counts bytes while the name counts UTF-16 units, so the text is encoded anew after
    // each unit dropped from its end; cutting the bytes directly could split a multi-byte
    // character.
    QByteArray bytes = name.toLocal8Bit();
    for (int length = name.size(); bytes.size() > kNameBytes && length > 0; --length)
        bytes = name.left(length - 1).toLocal8Bit();
    return bytes;
}

} // namespace

// The validator is a child of the dialog and goes with it, while the ui object has no parent and
// is deleted in the destructor.
IPConfigurationDialog::IPConfigurationDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::IPConfigurationDialog_UI), _validator(new PlotKit::IPv4Validator(this))
{
    ui->setupUi(this);
    ui->ModeCombo->addItem(tr("Static"));
    ui->ModeCombo->addItem(tr("DHCP"));
    // The form's size is the least it gets; larger fonts than the form was
    // drawn with need more room.
    QSize needed = layout()->minimumSize();
    // With wrapping text the height depends on the width, so it is asked for at the larger of the
    // present and the needed width.
    if (layout()->hasHeightForWidth())
        needed.setHeight(std::max(needed.height(), layout()->heightForWidth(std::max(width(), needed.width()))));
    setMinimumSize(minimumSize().expandedTo(needed));
    resize(size().expandedTo(needed));
    for (QLineEdit* edit : {ui->IPAddressEdit, ui->NetmaskEdit, ui->GatewayEdit, ui->SysLogEdit}) {
        edit->setValidator(_validator);
        // textEdited fires for typing but not for setText, so code that fills the fields has to
        // update the OK button itself.
        connect(edit, &QLineEdit::textEdited, this, &IPConfigurationDialog::validateIP);
    }
    // Connected after the entries are added, because adding the first one already changes the
    // current index and would call setMode during construction.
    connect(ui->ModeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &IPConfigurationDialog::setMode);
}

IPConfigurationDialog::~IPConfigurationDialog()
{
    delete ui;
}

IPConfigurationDialog::FieldState IPConfigurationDialog::StateOf(const QLineEdit* edit) const
{
    // A copy, since validate takes its text and position by non-const reference.
    QString text = edit->text();
    int position = 0;
    if (_validator->validate(text, position) == QValidator::Acceptable)
        return FieldState::Complete;
    // Text of nothing but dots and spaces, such as " . . . ", counts as Blank; a refused text with
    // a digit left, such as "10. . . ", is Incomplete.
    QString rest = text;
    rest.remove(QLatin1Char('.'));
    return rest.trimmed().isEmpty() ? FieldState::Blank : FieldState::Incomplete;
}

bool IPConfigurationDialog::fieldsValid() const
{
    for (const QLineEdit* edit : {ui->IPAddressEdit, ui->NetmaskEdit, ui->GatewayEdit, ui->SysLogEdit}) {
        const FieldState state = StateOf(edit);
        if (state == FieldState::Complete)
            continue;
        // A field the device fills itself may stay empty.
        if (state == FieldState::Blank && !edit->isEnabled())
            continue;
        // Reached by a blank enabled field and by a half-filled one, even if disabled. The syslog
        // field is not switched by the mode, so it needs a complete address under DHCP too.
        return false;
    }
    return true;
}

void IPConfigurationDialog::UpdateOkButton()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(fieldsValid());
}

void IPConfigurationDialog::validateIP(const QString&)
{
    // Every field counts, not only the one just edited: OK must never pass
    // on an address that is not one.
    UpdateOkButton();
}

void IPConfigurationDialog::setMode(int index)
{
    const bool manual = index != kDhcpIndex;
    ui->IPAddressEdit->setEnabled(manual);
    ui->NetmaskEdit->setEnabled(manual);
    ui->GatewayEdit->setEnabled(manual);
    UpdateOkButton();
}

void IPConfigurationDialog::setConfiguration(const HwLink::IPConfiguration& input)
{
    // The name may fill its array without a terminating zero, so its length is bounded by the
    // array.
    ui->NameEdit->setText(QString::fromLocal8Bit(input.name, int(strnlen(input.name, sizeof input.name))));
    ui->ModeCombo->setCurrentIndex(input.mode == HwLink::IP_DHCPV4 ? kDhcpIndex : 0);
    // The combo box signals only a change of index; when the record's mode is already selected,
    // the fields would keep their old enabled state without this call.
    setMode(ui->ModeCombo->currentIndex());
    ui->IPAddressEdit->setText(DottedText(input.ip));
    ui->NetmaskEdit->setText(DottedText(input.netmask));
    ui->GatewayEdit->setText(DottedText(input.gateway));
    ui->SysLogEdit->setText(DottedText(input.syslog));
    UpdateOkButton();
}

bool IPConfigurationDialog::applyTo(HwLink::IPConfiguration* record) const
{
    if (!fieldsValid())
        return false;
    // Working on a copy carries over the members that have no widget.
    HwLink::IPConfiguration result = *record;
    const QString name = ui->NameEdit->text();
    // A name of fewer than two characters is not taken, and the record keeps the name it had.
    if (name.size() >= 2) {
        const QByteArray bytes = NameBytes(name);
        // Zeroing the whole array first keeps the tail of a longer old name from showing behind a
        // shorter new one.
        std::memset(result.name, 0, sizeof result.name);
        std::memcpy(result.name, bytes.constData(), size_t(bytes.size()));
    }
    result.mode = ui->ModeCombo->currentIndex() == kDhcpIndex ? HwLink::IP_DHCPV4 : HwLink::IP_STATIC_IPV4;
    const struct {
        const QLineEdit* edit;
        uint32_t* field;
    } addresses[] = {{ui->IPAddressEdit, &result.ip},
                     {ui->NetmaskEdit, &result.netmask},
                     {ui->GatewayEdit, &result.gateway},
                     {ui->SysLogEdit, &result.syslog}};
    for (const auto& entry : addresses) {
        // A blank field keeps what the record held (fieldsValid allows that
        // only for a disabled one).
        uint32_t value = 0;
        if (ParseDotted(entry.edit->text(), &value))
            *entry.field = value;
    }
    *record = result;
    return true;
}

HwLink::IPConfiguration IPConfigurationDialog::getIPConfiguration(QWidget* parent,
                                                                  const HwLink::IPConfiguration& input,
                                                                  bool* accepted)
{
    IPConfigurationDialog dialog(parent);
    dialog.setConfiguration(input);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    HwLink::IPConfiguration result = input;
    // applyTo runs only after a confirmed dialog, so Cancel and a refused field both report false
    // and return the input.
    const bool applied = confirmed && dialog.applyTo(&result);
    if (accepted)
        *accepted = applied;
    return applied ? result : input;
}

} // namespace Tracebench
