// The scope panel driven as a user drives it: keys on the boxes, clicks on
// the buttons and tabs, the save dialog filled in. Each state is rendered
// to build/screenshots/plots/scope_panel_*.png.
#include "ScopeTestSupport.h"

#include "models/VRXSingleChannelDataModel.h"
#include "plots/VRXScope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

using namespace PlotKit;

namespace {

// A device model whose sampling period the test can read.
class PanelModel : public ScopeModel
{
public:
    using ScopeModel::ScopeModel;
    int samplingPeriod() const { return period; }
};

// Saves half a file, then fails, as a full disk does.
class FailingModel : public PanelModel
{
public:
    using PanelModel::PanelModel;
    bool SaveDataToFile(const QString& fileName) const override
    {
        QFile f(fileName);
        if (f.open(QIODevice::WriteOnly))
            f.write("timestamp(s),chan");
        return false;
    }
};

struct Panel
{
    explicit Panel(QAbstractItemModel* model)
    {
        panel.setModel(model);
        panel.resize(1200, 520);
        panel.show();
        QApplication::processEvents();
        settle();
    }
    template <typename W>
    W* find(const char* name)
    {
        W* w = panel.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Picks entry i of a combo box with the keyboard.
    void choose(const char* combo, int i)
    {
        QComboBox* box = find<QComboBox>(combo);
        QTest::keyClick(box, Qt::Key_Home);
        for (int k = 0; k < i; ++k)
            QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentIndex(), i) << combo;
        settle();
    }
    void click(const char* button)
    {
        QTest::mouseClick(find<QToolButton>(button), Qt::LeftButton);
        settle();
    }
    void clickTab(int index)
    {
        QTabBar* tabs = find<QTabBar>("modeSelect");
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(index).center());
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            probe.paint();
        }
    }
    void render(const char* name) { ASSERT_TRUE(panel.grab().save(screenshotPath(name))); }
    QwtInterval yRange() const { return probe.yRange(); }
    const VRXAbstractPlotDataModel* shown() const
    {
        return dynamic_cast<const VRXAbstractPlotDataModel*>(panel.topLevelModel());
    }

    VRXScope panel;
    ScopeProbe probe{*panel.plotView()};
};

// Runs the action on the next modal dialog of type D once it is up, while
// the panel waits in the dialog's own event loop.
template <typename D>
void whenDialogOpens(std::function<void(D*)> action, std::function<bool(D*)> wanted = [](D*) { return true; })
{
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, action, wanted]() {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (dialog && !wanted(dialog))
            dialog = nullptr;
        if (!dialog && ++*tries < 500)
            return;
        timer->stop();
        timer->deleteLater();
        if (dialog)
            action(dialog);
        else
            ADD_FAILURE() << "no dialog opened";
    });
    timer->start(10);
}

// Types the path into the save dialog and presses Enter; confirms the
// question whether to replace an existing file.
void typeFileName(const QString& path, QString* startFolder = nullptr)
{
    whenDialogOpens<QFileDialog>([path, startFolder](QFileDialog* dialog) {
        if (startFolder)
            *startFolder = dialog->directory().absolutePath();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        if (QFileInfo::exists(path))
            whenDialogOpens<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); },
                                         [](QMessageBox* box) { return box->button(QMessageBox::Yes) != nullptr; });
        edit->clear();
        QTest::keyClicks(edit, path);
        QTest::keyClick(edit, Qt::Key_Return);
    });
}

// The warning the panel shows, its text and title; closed with OK.
void expectWarning(QString* text, QString* title)
{
    whenDialogOpens<QMessageBox>(
        [text, title](QMessageBox* box) {
            *text = box->text();
            *title = box->windowTitle();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        },
        [](QMessageBox* box) { return box->button(QMessageBox::Ok) != nullptr; });
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

auto waves = [](int k, int c) { return (c + 1) * std::sin(k * 0.05 + c) + 0.2 * std::sin(k * 1.7 * (c + 1)); };

} // namespace

TEST(ScopePanel, Construction)
{
    VRXScope panel;
    auto* combo = panel.findChild<QComboBox*>("scaleYCombo");
    ASSERT_EQ(combo->count(), 15);
    EXPECT_EQ(combo->itemText(6), "5%");
    EXPECT_EQ(combo->currentText(), "Auto");
    auto* averaging = panel.findChild<QComboBox*>("averagingCombo");
    EXPECT_EQ(averaging->itemText(3), "1000x Avg");
    auto* period = panel.findChild<QComboBox*>("comboBox_period");
    EXPECT_EQ(period->itemText(0), "Fast");
    EXPECT_EQ(period->itemText(3), "10 s");
    auto* tabs = panel.findChild<QTabBar*>("modeSelect");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "Histogram");
    EXPECT_EQ(tabs->shape(), QTabBar::TriangularSouth);
    EXPECT_FALSE(panel.findChild<QToolButton*>("clearZeroButton")->isEnabled());
    // Its only face is the icon: there is one without an icon theme too.
    EXPECT_FALSE(panel.findChild<QToolButton*>("clearZeroButton")->icon().isNull());
    EXPECT_FALSE(panel.findChild<QToolButton*>("positiveOnlyButton")->isEnabled());
    EXPECT_TRUE(panel.findChild<QFrame*>("position_frame")->isHidden());
    EXPECT_TRUE(panel.findChild<QWidget*>("confWidget")->isHidden());
    EXPECT_EQ(panel.findChild<QLabel*>("bufferSizeLabel")->text(), "0 Samples");
    EXPECT_EQ(panel.plotView()->yScaleMode(), VRXScopePlotView::AutoScale);
    // The chain: base model, averaging, zeroing, view.
    EXPECT_EQ(panel.plotView()->model(), nullptr);
    PanelModel model(2, 100);
    panel.setModel(&model);
    EXPECT_EQ(panel.baseModel(), &model);
    EXPECT_EQ(panel.plotView()->model(), panel.topLevelModel());
    EXPECT_TRUE(panel.findChild<QToolButton*>("confButton")->isHidden());
    EXPECT_TRUE(panel.findChild<QCheckBox*>("derivativeButton")->isHidden());
}

TEST(ScopePanel, YScale)
{
    PanelModel model(3, 1000);
    model.fill(300, 0, 0.01, [](int k, int c) { return 8 * waves(k, c); });
    Panel p(&model);
    p.render("scope_panel_strip.png");
    p.panel.SetRange(-10, 10);
    auto* plus = p.find<QToolButton>("positiveOnlyButton");

    // The percentage list: "5%" shows 5 % of the range, "+" starts near 0.
    p.choose("scaleYCombo", 6);
    EXPECT_TRUE(plus->isEnabled());
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), -0.5);
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 0.5);
    QTest::mouseClick(plus, Qt::LeftButton);
    p.settle();
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), -0.05);
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 0.5);
    p.render("scope_panel_y_5percent_positive.png");
    // A new range from the page keeps the entry.
    p.panel.SetRange(-20, 20);
    p.settle();
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 1.0);
    QTest::mouseClick(plus, Qt::LeftButton);
    p.choose("scaleYCombo", 1); // "Normalize": "+" means nothing there
    EXPECT_FALSE(plus->isEnabled());
    EXPECT_EQ(p.panel.plotView()->yScaleMode(), VRXScopePlotView::NormalizedScale);

    // Full-scale values around 0: each switch starts on "Auto".
    p.panel.SetYScaleMode(2);
    auto* combo = p.find<QComboBox>("scaleYCombo");
    ASSERT_EQ(combo->count(), 23);
    EXPECT_EQ(combo->currentText(), "Auto");
    EXPECT_EQ(p.panel.plotView()->yScaleMode(), VRXScopePlotView::AutoScale);
    EXPECT_FALSE(plus->isEnabled());
    p.choose("scaleYCombo", 4);
    EXPECT_EQ(combo->currentText(), "250000");
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), -250000);
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 250000);
    QTest::mouseClick(plus, Qt::LeftButton);
    p.settle();
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), -25000);
    p.render("scope_panel_y_absolute_250000_positive.png");
    // The chosen full scale stands when the page sets a new range (its
    // index is no percentage).
    p.panel.SetRange(-10, 10);
    p.settle();
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 250000);
    QTest::mouseClick(plus, Qt::LeftButton);

    // From 0: "+" is hidden, the range starts at 0.
    p.panel.SetYScaleMode(3);
    EXPECT_TRUE(plus->isHidden());
    p.choose("scaleYCombo", 20);
    EXPECT_EQ(combo->currentText(), ".01");
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), 0);
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 0.01);
    p.panel.SetPositiveOnly(false); // hidden: no effect
    EXPECT_FALSE(plus->isChecked());
    // Back to values around 0, "+" unchecked: the axis is symmetric again.
    p.panel.SetYScaleMode(2);
    p.choose("scaleYCombo", 17);
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), -1);
    EXPECT_DOUBLE_EQ(p.yRange().maxValue(), 1);
    p.panel.SetPositiveOnly(true);
    p.settle();
    EXPECT_TRUE(plus->isChecked());
    EXPECT_DOUBLE_EQ(p.yRange().minValue(), -0.1);

    // "Auto" only; modes outside 1 to 3 change nothing.
    p.panel.SetYScaleMode(1);
    EXPECT_EQ(combo->count(), 1);
    for (int ignored : {0, 4, -1}) {
        p.panel.SetYScaleMode(ignored);
        EXPECT_EQ(combo->count(), 1) << ignored;
        EXPECT_EQ(p.panel.yScaleListMode(), 1);
    }
    EXPECT_TRUE(p.panel.plotView()->findChild<QwtPlot*>("qwtPlot")->axisAutoScale(QwtPlot::yLeft));
}

TEST(ScopePanel, AveragingZeroAndUndo)
{
    PanelModel model(2, 1000);
    Panel p(&model);
    // Zero without a sample does nothing.
    p.click("zeroButton");
    EXPECT_FALSE(p.find<QToolButton>("clearZeroButton")->isEnabled());

    // A step from 0 to 1: the third entry averages 100 samples.
    model.fill(200, 0, 0.01, [](int k, int) { return k < 100 ? 0.0 : 1.0; });
    p.choose("averagingCombo", 2);
    EXPECT_DOUBLE_EQ(p.shown()->doubleData(100, 1), 0.0);
    EXPECT_DOUBLE_EQ(p.shown()->doubleData(101, 1), 0.01);
    EXPECT_NEAR(p.shown()->doubleData(200, 1), 1 - std::pow(0.99, 100), 1e-12);
    p.render("scope_panel_averaged_100.png");
    p.choose("averagingCombo", 1);
    EXPECT_DOUBLE_EQ(p.shown()->doubleData(101, 1), 0.1);
    p.choose("averagingCombo", 0);
    EXPECT_DOUBLE_EQ(p.shown()->doubleData(101, 1), 1.0);

    // Zero: the newest values become the offsets.
    model.fill(50, 2, 0.01, [](int k, int c) { return 3.0 + c + std::sin(k * 0.2); });
    const int last = model.rowCount() - 1;
    const double newest = model.doubleData(last, 2);
    p.click("zeroButton");
    EXPECT_TRUE(p.find<QToolButton>("clearZeroButton")->isEnabled());
    EXPECT_EQ(p.find<QWidget>("zeroWidget")->styleSheet(), "background-color:#88ff8a;");
    EXPECT_NEAR(p.shown()->doubleData(last, 2), 0.0, 1e-12);
    EXPECT_NEAR(p.shown()->doubleData(1, 2), model.doubleData(1, 2) - newest, 1e-12);
    p.render("scope_panel_zeroed.png");
    p.click("clearZeroButton");
    EXPECT_FALSE(p.find<QToolButton>("clearZeroButton")->isEnabled());
    EXPECT_TRUE(p.find<QWidget>("zeroWidget")->styleSheet().isEmpty());
    EXPECT_DOUBLE_EQ(p.shown()->doubleData(last, 2), newest);
}

TEST(ScopePanel, ModeTabs)
{
    PanelModel model(6, 1000);
    model.fill(400, 0, 0.002, [](int k, int c) { return 1 + 0.5 * c + 0.3 * std::sin(k * 0.1 + c); });
    Panel p(&model);
    const char* renders[3] = {"scope_panel_tab_strip.png", "scope_panel_tab_scope.png",
                              "scope_panel_tab_histogram.png"};
    for (int tab : {1, 2, 0}) {
        p.clickTab(tab);
        EXPECT_EQ(p.panel.plotView()->plotMode(), tab);
        p.render(renders[tab]);
    }
    p.panel.SetPlotMode(VRXScopePlotView::HistogramMode);
    EXPECT_EQ(p.find<QTabBar>("modeSelect")->currentIndex(), 2);

    // The optional tabs: "2D" switches the view to its plot.
    QTabBar* tabs = p.find<QTabBar>("modeSelect");
    p.panel.setSpectrogramEnabled(true);
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(3), "2D");
    EXPECT_EQ(tabs->currentIndex(), 3);
    EXPECT_EQ(p.panel.plotView()->plotMode(), VRXScopePlotView::TwoDMode);
    EXPECT_TRUE(p.panel.plotView()->pixelated());
    p.panel.setPositionEnabled(true);
    p.panel.setSplitEnabled(true);
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->tabText(4), "Position");
    EXPECT_EQ(tabs->tabText(5), "Split");
    EXPECT_EQ(p.panel.plotView()->plotMode(), VRXScopePlotView::TwoDMode); // not selected
    p.clickTab(4);
    EXPECT_EQ(p.panel.plotView()->plotMode(), VRXScopePlotView::PositionMode);
    p.render("scope_panel_tab_position.png");
    // Without the 2-D tab the others keep their modes.
    p.panel.setSpectrogramEnabled(false);
    ASSERT_EQ(tabs->count(), 5);
    EXPECT_FALSE(p.panel.plotView()->pixelated());
    p.clickTab(4);
    EXPECT_EQ(p.panel.plotView()->plotMode(), VRXScopePlotView::SplitMode);
    p.clickTab(3);
    EXPECT_EQ(p.panel.plotView()->plotMode(), VRXScopePlotView::PositionMode);
    p.panel.setSpectrogramEnabled(true);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), "2D");
    p.panel.setPositionEnabled(false);
    p.panel.setSplitEnabled(false);
    p.clickTab(3);
    EXPECT_EQ(p.panel.plotView()->plotMode(), VRXScopePlotView::TwoDMode);

    // hideConfig hides the save button, the count and the tabs only.
    p.panel.hideConfig(true);
    EXPECT_TRUE(p.find<QToolButton>("saveButton")->isHidden());
    EXPECT_TRUE(p.find<QLabel>("bufferSizeLabel")->isHidden());
    EXPECT_TRUE(tabs->isHidden());
    EXPECT_FALSE(p.find<QComboBox>("scaleYCombo")->isHidden());
    EXPECT_FALSE(p.find<QToolButton>("zeroButton")->isHidden());
    p.panel.hideConfig(false);
    EXPECT_FALSE(tabs->isHidden());
}

// Every mode tab shows its whole text from the panel's smallest width up,
// with the three fixed tabs and with every optional tab added.
TEST(ScopePanel, ModeTabsShowWhole)
{
    struct Case
    {
        int width;
        bool optional;
        const char* render;
    };
    const Case cases[] = {
        {925, false, "scope_panel_tabs_925.png"},
        {1100, false, "scope_panel_tabs_1100.png"},
        {1600, false, "scope_panel_tabs_1600.png"},
        {925, true, "scope_panel_tabs_925_all.png"},
        {1100, true, "scope_panel_tabs_1100_all.png"},
        {1600, true, "scope_panel_tabs_1600_all.png"},
    };
    for (const Case& c : cases) {
        PanelModel model(4, 1000);
        model.fill(200, 0, 0.002, waves);
        Panel p(&model);
        if (c.optional) {
            p.panel.setSpectrogramEnabled(true);
            p.panel.setPositionEnabled(true);
            p.panel.setSplitEnabled(true);
        }
        p.panel.resize(c.width, 520);
        p.settle();
        p.render(c.render);
        QTabBar* tabs = p.find<QTabBar>("modeSelect");
        ASSERT_TRUE(tabs->isVisible()) << c.width;
        const QRect panelRect = p.panel.rect();
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect tab = tabs->tabRect(i);
            const QString text = tabs->tabText(i);
            // Inside the bar, the bar inside the panel, and wide enough for
            // its text.
            EXPECT_TRUE(tabs->rect().contains(tab)) << c.width << " " << text.toStdString();
            EXPECT_TRUE(panelRect.contains(QRect(tabs->mapTo(&p.panel, tab.topLeft()), tab.size())))
                << c.width << " " << text.toStdString();
            EXPECT_LE(tabs->fontMetrics().horizontalAdvance(text), tab.width())
                << c.width << " " << text.toStdString();
        }
        // No tab is cut short or scrolled out of sight.
        EXPECT_GE(tabs->width(), tabs->sizeHint().width()) << c.width;
        // The controls keep their room too.
        for (const char* button : {"saveButton", "clearButton", "zeroButton"}) {
            auto* b = p.find<QToolButton>(button);
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << c.width << " " << button;
        }
    }
}

TEST(ScopePanel, PeriodAndClear)
{
    PanelModel model(3, 1000);
    model.fill(300, 0, 0.01, waves);
    Panel p(&model);
    auto* count = p.find<QLabel>("bufferSizeLabel");
    EXPECT_EQ(count->text(), "300 Samples");
    // Each period empties the buffer first.
    const int periods[4] = {0, 100, 1000, 10000};
    for (int i : {3, 1, 2, 0}) {
        model.fill(20, 10, 0.01, waves);
        p.choose("comboBox_period", i);
        EXPECT_EQ(model.samplingPeriod(), periods[i]) << i;
        EXPECT_EQ(model.rowCount(), 1) << i;
        if (i == 3) {
            EXPECT_EQ(count->text(), "0 Samples");
            p.render("scope_panel_period_10s.png");
        }
    }
    model.fill(120, 0, 0.01, waves);
    p.settle();
    EXPECT_EQ(count->text(), "120 Samples");
    p.click("clearButton");
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(count->text(), "0 Samples");
    p.render("scope_panel_cleared.png");
}

// The saved file is the device model's CSV, every number as it was
// measured, whatever the averaging shows.
TEST(ScopePanel, SaveReadsBackExactly)
{
    VRXSingleChannelDataModel model;
    const double times[] = {1.5, 1700000000.123456789, 1700000000.25, 2e9 + 1.0 / 3};
    const double values[] = {0.1 + 0.2, 1.0 / 3, -2.5e-17, 1e-300};
    for (int k = 0; k < 4; ++k)
        model.AddData(times[k], values[k]);
    Panel p(&model);
    p.choose("averagingCombo", 1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("data.csv");
    typeFileName(path);
    p.click("saveButton");
    const QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "timestamp(s),channel_1,");
    for (int k = 0; k < 4; ++k) {
        const QList<QByteArray> cells = lines[k + 1].split(',');
        ASSERT_EQ(cells.size(), 3) << lines[k + 1].constData();
        EXPECT_EQ(cells[0].toDouble(), times[k]) << cells[0].constData();
        EXPECT_EQ(cells[1].toDouble(), values[k]) << cells[1].constData();
    }
    // Only the file: the temporary it was written to is gone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.csv"});

    // Saving again over it: the dialog starts in the same folder, asks to
    // replace the file, and the file keeps its permissions.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    const QFile::Permissions permissions = QFile::permissions(path);
    model.AddData(2e9 + 1, 42);
    QString startFolder;
    typeFileName(path, &startFolder);
    p.click("saveButton");
    EXPECT_EQ(startFolder, QDir(dir.path()).absolutePath());
    EXPECT_EQ(contents(path).split('\n').size(), 7);
    EXPECT_EQ(QFile::permissions(path), permissions);

    // Escape closes the dialog and writes nothing.
    const QByteArray before = contents(path);
    whenDialogOpens<QFileDialog>([](QFileDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    model.AddData(2e9 + 2, 43);
    p.click("saveButton");
    EXPECT_EQ(contents(path), before);
}

// A failed save says so and leaves the old file whole.
TEST(ScopePanel, FailedSave)
{
    FailingModel model(2, 100);
    model.fill(10, 0, 0.01, waves);
    Panel p(&model);
    QTemporaryDir dir;
    const QString path = dir.filePath("old.csv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the old data\n");
    }
    struct Case
    {
        const char* what;
        QString path;
    };
    const Case cases[] = {
        {"the model fails half way", path},
        {"a folder that is not there", dir.filePath("missing/new.csv")},
    };
    for (const Case& c : cases) {
        QString text, title;
        typeFileName(c.path);
        expectWarning(&text, &title);
        p.click("saveButton");
        EXPECT_EQ(text, "Error saving data file.") << c.what;
        EXPECT_EQ(title, "Save Data") << c.what;
        EXPECT_EQ(contents(path), "the old data\n") << c.what;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"old.csv"}) << c.what;
    }
    // Without a model nothing is asked (a dialog that opened all the same
    // is closed again, so the test goes on).
    VRXScope bare;
    bool asked = false;
    bool looked = false;
    QTimer::singleShot(300, &bare, [&asked, &looked]() {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            asked = true;
            dialog->close();
        }
        looked = true;
    });
    QTest::mouseClick(bare.findChild<QToolButton*>("saveButton"), Qt::LeftButton);
    // However late the look comes on a loaded machine.
    ASSERT_TRUE(QTest::qWaitFor([&looked]() { return looked; }, 600000));
    EXPECT_FALSE(asked);
}

TEST(ScopePanel, PositionFrameAndBufferedInterval)
{
    PanelModel model(2, 100);
    model.fill(20, 0, 0.01, waves);
    Panel p(&model);
    QSignalSpy interval(&p.panel, &VRXScope::bufferedIntervalChanged);
    p.panel.set2DEnabled(true);
    auto* own = new QLabel(QStringLiteral("page widget"));
    p.panel.getPositionLayout()->addWidget(own);
    p.settle();
    EXPECT_TRUE(p.find<QFrame>("position_frame")->isVisible());
    auto* box = p.find<QDoubleSpinBox>("buffered_interval_doubleSpinBox");
    // The interval alone says nothing while the box is unchecked.
    box->setValue(2.5);
    EXPECT_EQ(interval.count(), 0);
    QTest::mouseClick(p.find<QCheckBox>("checkBox_bufferedInterval"), Qt::LeftButton);
    ASSERT_EQ(interval.count(), 1);
    EXPECT_EQ(interval.at(0).at(0).toBool(), true);
    EXPECT_DOUBLE_EQ(interval.at(0).at(1).toDouble(), 2.5);
    box->setValue(4.0);
    ASSERT_EQ(interval.count(), 2);
    EXPECT_DOUBLE_EQ(interval.at(1).at(1).toDouble(), 4.0);
    p.render("scope_panel_position_frame.png");
    p.panel.set2DEnabled(false);
    EXPECT_TRUE(p.find<QFrame>("position_frame")->isHidden());
}
