// The network settings of an Ethernet device, edited in a small dialog:
// name, static or DHCP addressing, address, netmask, gateway and syslog
// host. The record's port and time-out word is never shown and passes
// through unchanged.
#pragma once

#include "core/VRXRecords.h"

#include <QDialog>

namespace PlotKit {
class IPv4Validator;
}
namespace Ui {
class IPConfigurationDialog_UI;
}
class QLineEdit;

namespace Tracebench {

class IPConfigurationDialog : public QDialog {
    Q_OBJECT
public:
    explicit IPConfigurationDialog(QWidget* parent = nullptr);
    ~IPConfigurationDialog() override;

    // Shows the record, runs the dialog modally and returns the edited
    // record; *accepted tells whether the user confirmed it. On Cancel the
    // record comes back as it went in.
    static HwLink::IPConfiguration getIPConfiguration(QWidget* parent, const HwLink::IPConfiguration& input,
                                                      bool* accepted);

    // Fills the fields from the record.
    void setConfiguration(const HwLink::IPConfiguration& input);
    // The record with the fields applied. An address field left blank while
    // it is disabled (DHCP) keeps the record's value; false, and the record
    // unchanged, while a field holds no complete address.
    bool applyTo(HwLink::IPConfiguration* record) const;
    // Every enabled address field holds a complete address, and a disabled
    // one holds one or nothing.
    bool fieldsValid() const;

public slots:
    void validateIP(const QString& text);
    void setMode(int index);

private:
    enum class FieldState { Complete, Blank, Incomplete };
    FieldState StateOf(const QLineEdit* edit) const;
    void UpdateOkButton();

    Ui::IPConfigurationDialog_UI* ui;
    PlotKit::IPv4Validator* _validator;
};

} // namespace Tracebench
