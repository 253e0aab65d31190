// The R19 recovery form as the page takes it: the warning, the error-flag
// lamps, the identity and verify words before the device answers, the
// region tabs with their file choosers and disabled send buttons, and a
// log view that keeps the last 100 lines.
#include "pages/BoardFormTestSupport.h"

#include "ui_R19Bootloader.h"

#include "platform/QwwFileChooser.h"
#include "platform/QwwLed.h"

#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

using namespace BoardForms;

namespace {

using Form = Built<Ui_R19Bootloader>;

const char* const Warning = "Warning: If you see this screen, it is likely that the firmware in your device is "
                            "corrupted.  Using these functions may do further damage.  Proceed only with assitance "
                            "from your vendor.";

struct R19Form : CLocale
{
};

// One region tab: its lamps, verify words, buttons and chooser.
struct Region
{
    const char* tab;
    const char* title;
    std::vector<Text> texts;
    std::vector<const char*> lamps;
    std::vector<const char*> words;
    const char* chooser;
    const char* send;
};

const std::vector<Region> Regions{
    {"tab", "FPGA",
     {{"label_21", "FPGA Header Error"}, {"label_22", "FPGA Data Error"}, {"label_26", "Header CRC in Header:"},
      {"label_27", "Header CRC Calculated:"}, {"label_28", "Data CRC in Header:"}, {"label_29", "Data CRC Calculated:"},
      {"VerifyFPGAButton", "Verify FPGA"}, {"label_20", "Select firmware file:"},
      {"UploadFPGAButton", "Erase and Update Firmware"}},
     {"FPGAHeaderErrorLED2", "FPGADataErrorLED2"},
     {"FPGAHeaderCRCExpected", "FPGAHeaderCRCCalculated", "FPGADataCRCExpected", "FPGADataCRCCalculated"},
     "FPGAFileChooser", "UploadFPGAButton"},
    {"tab_2", "Software",
     {{"label_24", "Software Header Error"}, {"label_25", "Software Data Error"}, {"label_30", "Header CRC in Header:"},
      {"label_31", "Header CRC Calculated:"}, {"label_32", "Data CRC in Header:"}, {"label_33", "Data CRC Calculated:"},
      {"VerifySoftwareButton", "Verify Software"}, {"label_23", "Select firmware file:"},
      {"UploadOSButton", "Erase and Update Firmware"}},
     {"SoftwareHeaderErrorLED2", "SoftwareDataErrorLED2"},
     {"SoftwareHeaderCRCExpected", "SoftwareHeaderCRCCalculated", "SoftwareDataCRCExpected", "SoftwareDataCRCCalculated"},
     "OSFileChooser", "UploadOSButton"},
    {"tab_3", "Configuration",
     {{"label_17", "Configuration Header Error"}, {"label_18", "Configuration Data Error"},
      {"label_34", "Header CRC in Header:"}, {"label_35", "Header CRC Calculated:"}, {"label_36", "Data CRC in Header:"},
      {"label_37", "Data CRC Calculated:"}, {"VerifyConfButton", "Verify Configuration"},
      {"EraseConfigurationButton", "Erase Configuration"}, {"label_16", "Select configuration file:"},
      {"WriteConfigurationButton", "Write Configuration"}},
     {"ConfHeaderErrorLED2", "ConfDataErrorLED2"},
     {"ConfHeaderCRCExpected", "ConfHeaderCRCCalculated", "ConfDataCRCExpected", "ConfDataCRCCalculated"},
     "ConfigurationFileChooser", "WriteConfigurationButton"},
};

} // namespace

TEST_F(R19Form, TopLevelHasTheWarningTheFlagsTheIdentityTabsAndLog)
{
    Form f;
    EXPECT_EQ(Str(f.page.objectName()), "R19Bootloader");
    EXPECT_EQ(Str(f.page.windowTitle()), "R19 Bootloader");
    EXPECT_EQ(f.page.size(), QSize(743, 501));
    ExpectKinds(f.page, {{"QPushButton", {"GetConfigurationButton"}}, {"QLabel", {"label_19"}},
                         {"QGroupBox", {"groupBox"}}, {"QTabWidget", {"tabWidget"}},
                         {"QPlainTextEdit", {"LogDisplay"}}, {"QGridLayout", {"gridLayout"}},
                         {"QFormLayout", {"formLayout", "formLayout_2"}}});
    ExpectCaptions(f.page, {{"GetConfigurationButton", "Get Configuration and Status"}, {"label_19", Warning},
                            {"groupBox", "Error Flags"}});
    ExpectProperties(f.page, {
        {"label_19", "styleSheet", "background-color: rgb(255, 255, 0);\nfont-weight: bold;"},
        {"label_19", "wordWrap", true}, {"label_19", "margin", 5},
        {"LogDisplay", "readOnly", true}, {"LogDisplay", "frameShape", int(QFrame::NoFrame)},
        {"LogDisplay", "maximumBlockCount", 100}, {"LogDisplay", "minimumSize", QSize(120, 25)},
        {"LogDisplay", "maximumSize", QSize(16777215, 120)},
        {"LogDisplay", "sizePolicy", QSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum)},
        {"LogDisplay", "styleSheet", "background-color: rgb(0, 0, 0);\ncolor: rgb(255, 255, 0);"},
        {"tabWidget", "enabled", true},
    });
    // The cells of the top grid, one each.
    auto* grid = qobject_cast<QGridLayout*>(f.page.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(Str(grid->objectName()), "gridLayout");
    EXPECT_EQ(grid->spacing(), 2);
    EXPECT_EQ(grid->contentsMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(grid->itemAtPosition(0, 0)->widget(), f.find("GetConfigurationButton"));
    EXPECT_EQ(grid->itemAtPosition(0, 1)->widget(), f.find("label_19"));
    EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), f.find("groupBox"));
    EXPECT_EQ(grid->itemAtPosition(1, 1)->widget(), f.find("tabWidget"));
    EXPECT_EQ(grid->itemAtPosition(2, 0)->layout(), f.find<QFormLayout>("formLayout_2"));
    EXPECT_EQ(grid->itemAtPosition(2, 1)->widget(), f.find("LogDisplay"));
    ASSERT_NE(grid->itemAtPosition(3, 0), nullptr);
    EXPECT_NE(grid->itemAtPosition(3, 0)->spacerItem(), nullptr);
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rows, columns;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        EXPECT_EQ(rows, 1) << i;
        EXPECT_EQ(columns, 1) << i;
    }
    ExpectTabs(f.page, "tabWidget", {{"tab", "FPGA"}, {"tab_2", "Software"}, {"tab_3", "Configuration"},
                                     {"tab_4", "Advanced"}});
}

TEST_F(R19Form, ErrorFlagsAreUnlitLampsInTheirOrder)
{
    Form f;
    const std::vector<Text> labels{{"label", "Configuration Header Error"}, {"label_2", "Configuration Data Error"},
                                   {"label_3", "FPGA Header Error"}, {"label_4", "FPGA Data Error"},
                                   {"label_5", "Software Header Error"}, {"label_6", "Software Data Error"},
                                   {"label_7", "DDR Memory Error"}, {"label_8", "SSRAM Memory Error"},
                                   {"label_38", "Bootloader Jumper"}};
    const std::vector<const char*> lamps{"ConfHeaderErrorLED", "ConfDataErrorLED", "FPGAHeaderErrorLED",
                                         "FPGADataErrorLED", "SoftwareHeaderErrorLED", "SoftwareDataErrorLED",
                                         "DDRErrorLED", "SRAMErrorLED", "JumperLED"};
    ExpectCaptions(f.page, labels);
    auto* form = f.find<QFormLayout>("formLayout");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(f.find("groupBox")->layout(), form);
    ASSERT_EQ(form->rowCount(), int(lamps.size()));
    for (int row = 0; row < form->rowCount(); ++row) {
        EXPECT_EQ(form->itemAt(row, QFormLayout::LabelRole)->widget(), f.find(labels[row].name)) << row;
        EXPECT_EQ(form->itemAt(row, QFormLayout::FieldRole)->widget(), f.find(lamps[row])) << row;
    }
    // Every lamp of the form: at most 18 x 18, unlit, the kit's colour but
    // the jumper's yellow.
    const QList<QwwLed*> all = f.page.findChildren<QwwLed*>();
    EXPECT_EQ(all.size(), 15);
    for (QwwLed* lamp : all) {
        const std::string name = Str(lamp->objectName());
        EXPECT_EQ(lamp->maximumSize(), QSize(18, 18)) << name;
        EXPECT_FALSE(lamp->isChecked()) << name;
        EXPECT_EQ(lamp->color(), name == "JumperLED" ? QColor(255, 255, 0) : QwwLed::defaultColor()) << name;
    }
}

TEST_F(R19Form, IdentityShowsItsPlaceholdersUntilTheDeviceAnswers)
{
    Form f;
    struct Row
    {
        const char* label;
        const char* caption;
        const char* value;
        const char* initial;
    };
    const std::vector<Row> rows{{"label_9", "MAC Address:", "MACLabel", "00:00:00:00:00:00"},
                                {"label_11", "Serial Number:", "SNLabel", "0000000000"},
                                {"label_10", "Bootloader Revision:", "RevisionLabel", "0.0.0.0"},
                                {"label_12", "R19 Jumpers:", "R19JumpersLabel", "0"},
                                {"label_14", "Baseboard ID:", "BaseboardIDLabel", "0"},
                                {"label_13", "Baseboard Jumpers:", "BaseboardJumpersLabel", "0"},
                                {"label_15", "Failure Code:", "FailureCodeLabel", "0"}};
    auto* form = f.find<QFormLayout>("formLayout_2");
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        ExpectCaptions(f.page, {{rows[i].label, rows[i].caption}, {rows[i].value, rows[i].initial}});
        EXPECT_EQ(form->itemAt(i, QFormLayout::LabelRole)->widget(), f.find(rows[i].label)) << i;
        EXPECT_EQ(form->itemAt(i, QFormLayout::FieldRole)->widget(), f.find(rows[i].value)) << i;
        EXPECT_TRUE(qobject_cast<QLabel*>(f.find(rows[i].value))) << rows[i].value;
    }
}

TEST_F(R19Form, RegionTabsOfferVerifyAndAChooserAndStartWithSendingDisabled)
{
    Form f;
    for (const Region& region : Regions) {
        SCOPED_TRACE(region.tab);
        QWidget* tab = f.find(region.tab);
        ASSERT_NE(tab, nullptr);
        ExpectCaptions(f.page, region.texts);
        for (const char* lamp : region.lamps) {
            auto* led = f.find<QwwLed>(lamp);
            ASSERT_NE(led, nullptr) << lamp;
            EXPECT_TRUE(tab->isAncestorOf(led)) << lamp;
        }
        for (const char* word : region.words) {
            ExpectCaptions(f.page, {{word, "-"}});
            EXPECT_TRUE(tab->isAncestorOf(f.find(word))) << word;
        }
        auto* chooser = f.find<QwwFileChooser>(region.chooser);
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(tab->isAncestorOf(chooser));
        EXPECT_EQ(Str(chooser->filter()), "Raw Binary Files (*.bin)");
        EXPECT_TRUE(chooser->text().isEmpty());
        auto* send = f.find<QPushButton>(region.send);
        ASSERT_NE(send, nullptr);
        EXPECT_FALSE(send->isEnabled());
        // From top to bottom: the words, verify, room, [erase], the
        // question, the chooser, the send button.
        auto* column = qobject_cast<QVBoxLayout*>(tab->layout());
        ASSERT_NE(column, nullptr);
        const int last = column->count() - 1;
        EXPECT_NE(qobject_cast<QFormLayout*>(column->itemAt(0)->layout()), nullptr);
        EXPECT_EQ(column->itemAt(last)->widget(), send);
        EXPECT_EQ(column->itemAt(last - 1)->widget(), chooser);
        EXPECT_NE(column->itemAt(2)->spacerItem(), nullptr);
        auto* question = qobject_cast<QLabel*>(column->itemAt(last - 2)->widget());
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->alignment(), Qt::AlignBottom | Qt::AlignLeading | Qt::AlignLeft);
    }
    EXPECT_EQ(qobject_cast<QVBoxLayout*>(f.find("tab_3")->layout())->itemAt(3)->widget(),
              f.find("EraseConfigurationButton"));
    EXPECT_EQ(f.find("tab_3")->layout()->itemAt(2)->spacerItem()->sizeHint(), QSize(20, 40));
    EXPECT_EQ(f.find("tab")->layout()->itemAt(2)->spacerItem()->sizeHint(), QSize(20, 30));
    EXPECT_EQ(f.find("tab_2")->layout()->itemAt(2)->spacerItem()->sizeHint(), QSize(20, 30));

    // The Advanced tab holds nothing and cannot be used.
    QWidget* advanced = f.find("tab_4");
    ASSERT_NE(advanced, nullptr);
    EXPECT_FALSE(advanced->isEnabled());
    EXPECT_TRUE(advanced->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(advanced->layout(), nullptr);
}

TEST_F(R19Form, LogKeepsTheLastHundredLines)
{
    Form f;
    auto* log = f.find<QPlainTextEdit>("LogDisplay");
    for (int i = 1; i <= 150; ++i)
        log->appendPlainText(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(log->blockCount(), 100);
    EXPECT_EQ(Str(log->document()->firstBlock().text()), "line 51");
    EXPECT_EQ(Str(log->document()->lastBlock().text()), "line 150");
}

TEST_F(R19Form, KeepsAGivenObjectNameAndTranslatesInItsOwnContext)
{
    ExpectKeepsAGivenObjectName<Ui_R19Bootloader>("RecoveryOf10_0_0_7");
    ExpectRetranslatedInOwnContext<Ui_R19Bootloader>(
        "R19Bootloader", {{"label_19", Warning}, {"MACLabel", "00:00:00:00:00:00"}, {"label_16", "Select configuration file:"}});
    // The choosers' filters are translated with the rest.
    Built<Ui_R19Bootloader> f;
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    f.form.retranslateUi(&f.page);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(Str(f.find<QwwFileChooser>("OSFileChooser")->filter()), "[Raw Binary Files (*.bin)]");
    EXPECT_EQ(Str(f.find<QTabWidget>("tabWidget")->tabText(1)), "[Software]");
}

TEST_F(R19Form, Screenshots)
{
    Form f;
    auto* log = f.find<QPlainTextEdit>("LogDisplay");
    log->appendPlainText(QStringLiteral("Pinging 10.0.0.7"));
    log->appendPlainText(QStringLiteral("GetConfiguration accepted by device."));
    f.find<QwwLed>("FPGADataErrorLED")->setChecked(true);
    f.find<QwwLed>("JumperLED")->setChecked(true);
    f.find<QLabel>("MACLabel")->setText(QStringLiteral("00:1a:2b:3c:4d:5e"));
    f.find<QLabel>("SNLabel")->setText(QStringLiteral("R19A001234"));
    f.find<QLabel>("FPGAHeaderCRCExpected")->setText(QStringLiteral("0x1A2B3C4D"));
    f.find<QwwFileChooser>("FPGAFileChooser")->setText(QStringLiteral("/home/user/firmware/fpga_image_2_4_1.bin"));
    ShootForm(f.page, "r19", "R19Bootloader");
}
