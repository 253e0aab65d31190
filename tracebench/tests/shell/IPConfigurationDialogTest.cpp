/*
 * Drives the IP configuration dialog with key presses and clicks, and checks its form, when OK is
 * enabled, what it writes to a record and what the modal call returns. Record builds one fixed
 * configuration that the tests load or pass in and later compare results with. Retype enters text
 * as key events, so that input masks and length limits take part. RunDialog handles the blocking
 * call by acting from a timer that fires inside the dialog's own event loop. The last test saves a
 * picture of a half-filled form.
 */
#include "shell/IPConfigurationDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <functional>

using HwLink::IPConfiguration;
using Tracebench::IPConfigurationDialog;

namespace {

uint32_t Address(const char* dotted)
{
    // inet_pton stores the address in network byte order, the order the tests expect in the
    // record, so results can be compared as plain integers.
    in_addr value{};
    inet_pton(AF_INET, dotted, &value);
    return value.s_addr;
}

IPConfiguration Record(HwLink::IPConfigurationMode mode, const char* name)
{
    IPConfiguration record;
    // Clears padding and the unused tail of the name as well, since one test compares whole
    // records with memcmp.
    std::memset(&record, 0, sizeof record);
    record.mode = mode;
    record.ip = Address("192.168.100.20");
    record.netmask = Address("255.255.255.0");
    // Gives 0x00C81234: both halves are non-zero, so a dialog that cleared either one would fail
    // the comparison after the modal run.
    record.portAndTimeout = (200u << 16) | 0x1234u;
    record.gateway = Address("192.168.100.1");
    record.syslog = Address("192.168.100.5");
    // Copies at most one byte less than the field holds; the memset left the last byte zero, so
    // this input name is terminated.
    std::strncpy(record.name, name, sizeof record.name - 1);
    return record;
}

template <typename T>
T* Field(QWidget* dialog, const char* name)
{
    // A wrong name or type is reported with the name asked for, but EXPECT does not end the test:
    // null goes back to the caller.
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

QPushButton* OkButton(QWidget* dialog)
{
    return Field<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok);
}

// Types the text over the field's contents, as the user would.
void Retype(QWidget* dialog, const char* field, const QString& text)
{
    auto* edit = Field<QLineEdit>(dialog, field);
    edit->setFocus();
    // In a masked field this leaves just the separators, so typing starts at the first part. With
    // an empty text the field simply stays blank.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Runs getIPConfiguration and acts on the dialog once it shows.
IPConfiguration RunDialog(const IPConfiguration& input, bool* accepted, std::function<void(IPConfigurationDialog*)> act)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // There is no active modal widget until the dialog shows, so early ticks do nothing and
        // the next one tries again.
        if (auto* dialog = qobject_cast<IPConfigurationDialog*>(QApplication::activeModalWidget())) {
            // Stopped before acting, since events handled during the action could otherwise bring
            // another tick and run it twice.
            poll.stop();
            act(dialog);
        }
    });
    // Must run before the call below, which does not return while the dialog is open.
    poll.start(10);
    // The action has to close the dialog, or this call keeps waiting. The timer and the captured
    // references outlive the dialog because this frame stays in place.
    return IPConfigurationDialog::getIPConfiguration(nullptr, input, accepted);
}

} // namespace

TEST(IPConfigurationDialog, FormAsBuilt)
{
    IPConfigurationDialog dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("IPConfigurationDialog_UI"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("IP Configuration"));
    // 289 x 300 at least, more where the fonts need it.
    EXPECT_GE(dialog.minimumWidth(), 289);
    EXPECT_GE(dialog.minimumHeight(), 300);
    EXPECT_EQ(dialog.size(), dialog.minimumSize());
    // Holds exactly when the minimum is no smaller than the layout's in both directions: a layout
    // needing 310 x 280 would turn 289 x 300 into 310 x 300 and fail.
    EXPECT_EQ(dialog.minimumSize(), dialog.minimumSize().expandedTo(dialog.layout()->minimumSize()));
    EXPECT_EQ(dialog.styleSheet(), QStringLiteral("QLineEdit {\n\tmin-height: 20px;\n}"));

    const struct {
        const char* label;
        const char* text;
        const char* field;
    } rows[] = {{"label_6", "Name:", "NameEdit"},           {"label_3", "Mode:", "ModeCombo"},
                {"label", "IP Address:", "IPAddressEdit"},  {"label_2", "Net Mask:", "NetmaskEdit"},
                {"label_7", "Gateway:", "GatewayEdit"},     {"label_4", "System Log:", "SysLogEdit"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        auto* label = Field<QLabel>(&dialog, row.label);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QLatin1String(row.text));
        EXPECT_EQ(label->buddy(), Field<QWidget>(&dialog, row.field));
    }
    // Equal to the size of the record's name field, which a full name fills to its last byte.
    EXPECT_EQ(Field<QLineEdit>(&dialog, "NameEdit")->maxLength(), 50);
    auto* mode = Field<QComboBox>(&dialog, "ModeCombo");
    // The order counts: the other tests pick the mode by index, 0 for static and 1 for DHCP.
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(mode->itemText(0), QStringLiteral("Static"));
    EXPECT_EQ(mode->itemText(1), QStringLiteral("DHCP"));
    for (const char* name : {"IPAddressEdit", "NetmaskEdit", "GatewayEdit", "SysLogEdit"}) {
        SCOPED_TRACE(name);
        auto* edit = Field<QLineEdit>(&dialog, name);
        // The blank character given after ";" is the default one.
        EXPECT_EQ(edit->inputMask(), QStringLiteral("000.000.000.000"));
        // The style sheet's min-height takes over the form's 26 once polished.
        EXPECT_EQ(edit->minimumWidth(), 160);
        EXPECT_GE(edit->minimumHeight(), 20);
        EXPECT_NE(edit->validator(), nullptr);
        // One validator object serves all four fields, so the pointers are compared.
        EXPECT_EQ(edit->validator(), Field<QLineEdit>(&dialog, "IPAddressEdit")->validator());
    }
    auto* note = Field<QLabel>(&dialog, "label_5");
    EXPECT_EQ(note->text(),
              QStringLiteral("Note: Changing these settings will cause you to lose communication with the device."));
    // 75 is QFont::Bold on the weight scale that ends at 99.
    EXPECT_EQ(note->font().weight(), 75);
    EXPECT_TRUE(note->wordWrap());
    EXPECT_EQ(note->minimumSize(), QSize(200, 57));

    // Tab order: the fields top to bottom, then the buttons.
    auto nextStop = [](QWidget* widget) {
        // The focus chain also holds labels and containers, which Tab passes over. It is a ring,
        // and the search starts from a widget that takes Tab, so the loop ends.
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
        return widget;
    };
    QWidget* widget = Field<QWidget>(&dialog, "NameEdit");
    for (const char* next : {"ModeCombo", "IPAddressEdit", "NetmaskEdit", "GatewayEdit", "SysLogEdit"}) {
        widget = nextStop(widget);
        EXPECT_EQ(widget->objectName(), QLatin1String(next));
    }
    // Which button comes first depends on the platform's button order, so the check is on their
    // parent.
    EXPECT_EQ(nextStop(widget)->parentWidget(), Field<QWidget>(&dialog, "buttonBox"));
}

TEST(IPConfigurationDialog, OkOnlyWhileEveryFieldHoldsAnAddress)
{
    // In static mode all four addresses must be complete. In DHCP mode address, netmask and
    // gateway may be blank but not half typed ("10.0." fails), while the system log is still
    // required.
    const struct Case {
        const char* label;
        bool dhcp;
        const char* ip;
        const char* netmask;
        const char* gateway;
        const char* syslog;
        bool ok;
    } cases[] = {
        {"all complete", false, "10.0.0.5", "255.0.0.0", "10.0.0.1", "10.0.0.9", true},
        {"address cut to three parts", false, "192.168.100.", "255.0.0.0", "10.0.0.1", "10.0.0.9", false},
        // The last edit (syslog) is fine, the netmask is not.
        {"an earlier field incomplete", false, "10.0.0.5", "255.255.", "10.0.0.1", "10.0.0.9", false},
        {"static netmask blank", false, "10.0.0.5", "", "10.0.0.1", "10.0.0.9", false},
        {"DHCP leaves its fields blank", true, "", "", "", "10.0.0.9", true},
        {"DHCP field incomplete", true, "10.0.", "", "", "10.0.0.9", false},
        {"DHCP syslog blank", true, "", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        IPConfigurationDialog dialog;
        // Starts from a complete static record, so OK is enabled and the address fields accept
        // keys; a disabled OK later is due to the edits.
        dialog.setConfiguration(Record(HwLink::IP_STATIC_IPV4, "dev"));
        dialog.show();
        EXPECT_TRUE(OkButton(&dialog)->isEnabled());
        Retype(&dialog, "IPAddressEdit", QLatin1String(c.ip));
        Retype(&dialog, "NetmaskEdit", QLatin1String(c.netmask));
        Retype(&dialog, "GatewayEdit", QLatin1String(c.gateway));
        Retype(&dialog, "SysLogEdit", QLatin1String(c.syslog));
        // The mode changes last, because DHCP disables three of the fields and they could not be
        // typed into afterwards.
        if (c.dhcp)
            Field<QComboBox>(&dialog, "ModeCombo")->setCurrentIndex(1);
        EXPECT_EQ(OkButton(&dialog)->isEnabled(), c.ok);
        EXPECT_EQ(dialog.fieldsValid(), c.ok);

        // Whatever the button shows, a record is only ever written whole.
        IPConfiguration record = Record(HwLink::IP_STATIC_IPV4, "dev");
        const IPConfiguration before = record;
        EXPECT_EQ(dialog.applyTo(&record), c.ok);
        // Writing field by field up to the first bad one would fail here: with the netmask at
        // "255.255." the record would already hold the new address 10.0.0.5.
        if (!c.ok)
            EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
}

TEST(IPConfigurationDialog, ModeEnablesTheAddressFields)
{
    IPConfigurationDialog dialog;
    // Loaded as DHCP, the three address fields are disabled but still receive their values, which
    // is what the switch to static brings to light below.
    dialog.setConfiguration(Record(HwLink::IP_DHCPV4, "dev"));
    auto* mode = Field<QComboBox>(&dialog, "ModeCombo");
    EXPECT_EQ(mode->currentText(), QStringLiteral("DHCP"));
    for (const char* name : {"IPAddressEdit", "NetmaskEdit", "GatewayEdit"})
        EXPECT_FALSE(Field<QLineEdit>(&dialog, name)->isEnabled()) << name;
    EXPECT_TRUE(Field<QLineEdit>(&dialog, "SysLogEdit")->isEnabled());
    mode->setCurrentIndex(0);
    for (const char* name : {"IPAddressEdit", "NetmaskEdit", "GatewayEdit", "SysLogEdit"})
        EXPECT_TRUE(Field<QLineEdit>(&dialog, name)->isEnabled()) << name;
    EXPECT_EQ(Field<QLineEdit>(&dialog, "IPAddressEdit")->text(), QStringLiteral("192.168.100.20"));
    EXPECT_EQ(Field<QLineEdit>(&dialog, "NameEdit")->text(), QStringLiteral("dev"));
}

TEST(IPConfigurationDialog, ResultOfTheModalRun)
{
    const QString longName(60, QLatin1Char('n'));
    // The edit runs in the open dialog before the button is clicked; the fields after accepted say
    // what the returned record must hold.
    const struct Case {
        const char* label;
        HwLink::IPConfigurationMode mode;
        std::function<void(IPConfigurationDialog*)> edit;
        bool clickOk;
        bool accepted;
        // Expected result fields.
        const char* name;
        HwLink::IPConfigurationMode resultMode;
        const char* ip;
        const char* netmask;
    } cases[] = {
        {"cancel", HwLink::IP_STATIC_IPV4, [](IPConfigurationDialog* d) { Retype(d, "IPAddressEdit", "10.1.1.1"); },
         false, false, "old-name", HwLink::IP_STATIC_IPV4, "192.168.100.20", "255.255.255.0"},
        {"one character keeps the name", HwLink::IP_STATIC_IPV4,
         [](IPConfigurationDialog* d) {
             // A one-character name is dropped without rejecting the rest: the address typed next
             // still reaches the result.
             Retype(d, "NameEdit", "x");
             Retype(d, "IPAddressEdit", "10.1.1.1");
         },
         true, true, "old-name", HwLink::IP_STATIC_IPV4, "10.1.1.1", "255.255.255.0"},
        {"two characters replace it", HwLink::IP_STATIC_IPV4, [](IPConfigurationDialog* d) { Retype(d, "NameEdit", "ab"); },
         true, true, "ab", HwLink::IP_STATIC_IPV4, "192.168.100.20", "255.255.255.0"},
        {"sixty characters: fifty typed and kept", HwLink::IP_STATIC_IPV4,
         [longName](IPConfigurationDialog* d) {
             Retype(d, "NameEdit", longName);
             EXPECT_EQ(Field<QLineEdit>(d, "NameEdit")->text().size(), 50);
         },
         true, true, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", HwLink::IP_STATIC_IPV4, "192.168.100.20",
         "255.255.255.0"},
        {"to DHCP with blank fields: their values stay", HwLink::IP_STATIC_IPV4,
         [](IPConfigurationDialog* d) {
             // Blanked while still static, then switched: the blank fields pass under DHCP, and
             // the result keeps the input's address and netmask.
             Retype(d, "IPAddressEdit", "");
             Retype(d, "NetmaskEdit", "");
             Field<QComboBox>(d, "ModeCombo")->setCurrentIndex(1);
         },
         true, true, "old-name", HwLink::IP_DHCPV4, "192.168.100.20", "255.255.255.0"},
        {"to static", HwLink::IP_DHCPV4,
         [](IPConfigurationDialog* d) {
             // The reverse order here: the netmask field is disabled until the mode is static.
             Field<QComboBox>(d, "ModeCombo")->setCurrentIndex(0);
             Retype(d, "NetmaskEdit", "255.255.0.0");
         },
         true, true, "old-name", HwLink::IP_STATIC_IPV4, "192.168.100.20", "255.255.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const IPConfiguration input = Record(c.mode, "old-name");
        // Starts as the opposite of the expected value, so a call that left it unset would fail.
        bool accepted = !c.accepted;
        const IPConfiguration result = RunDialog(input, &accepted, [&](IPConfigurationDialog* dialog) {
            c.edit(dialog);
            auto* box = Field<QDialogButtonBox>(dialog, "buttonBox");
            QTest::mouseClick(box->button(c.clickOk ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel), Qt::LeftButton);
        });
        EXPECT_EQ(accepted, c.accepted);
        // The field holds 50 characters with no room for a terminator.
        EXPECT_EQ(std::string(result.name, strnlen(result.name, sizeof result.name)), c.name);
        EXPECT_EQ(result.mode, c.resultMode);
        EXPECT_EQ(result.ip, Address(c.ip));
        EXPECT_EQ(result.netmask, Address(c.netmask));
        // No case edits the gateway or the system log, so both must come back as they went in.
        EXPECT_EQ(result.gateway, input.gateway);
        EXPECT_EQ(result.syslog, input.syslog);
        // Never shown, never changed.
        EXPECT_EQ(result.portAndTimeout, input.portAndTimeout);
    }
}

TEST(IPConfigurationDialog, Screenshot)
{
    IPConfigurationDialog dialog;
    dialog.setConfiguration(Record(HwLink::IP_STATIC_IPV4, "q77-lab"));
    dialog.show();
    // Leaves the netmask half typed, so the picture shows the form with OK disabled.
    Retype(&dialog, "NetmaskEdit", "255.255.");
    QApplication::processEvents();
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/shell");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QStringLiteral("/ip_configuration_dialog.png");
    // Removes the picture of an earlier run, so the size check below speaks of this one.
    QFile::remove(file);
    ASSERT_TRUE(dialog.grab().save(file, "PNG"));
    EXPECT_GT(QFileInfo(file).size(), 0);
    EXPECT_FALSE(OkButton(&dialog)->isEnabled());
}
