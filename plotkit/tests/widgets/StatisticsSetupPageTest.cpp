/*
 * Checks a settings page that controls statistics items in plot views. A change in the form goes
 * out up to three ways: as a call to each attached view, as a signal carrying the options, and,
 * once a settings file has been set, as a value in that file. Cases work the form through its
 * widgets' object names, then read the calls recorded by a fake view, the signal arguments or the
 * file. Loading runs the other way, from file to form, and passes changes on to the views as well.
 */
#include "widgets/QScienceSpinBox.h"
#include "widgets/VRXStatisticsSetupPage.h"

#include "FakeScopeView.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace PlotKit;

namespace {

using Options = QVector<double>;

class StatisticsPageTest : public ::testing::Test
{
protected:
    // The view is attached, but no settings file is set yet: path only names one, and a case that
    // needs storage calls setApplicationSettings() itself.
    StatisticsPageTest()
    {
        page.addPlotView(&view);
        path = dir.filePath("stats.ini");
    }

    // Finds a child of the page by type and object name. A missing widget is reported by name and
    // null is returned; ASSERT_NE cannot be used because it needs a function returning void.
    template <typename T>
    T* w(const char* name)
    {
        T* found = page.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Opens the file anew for each read. A missing key gives an invalid QVariant, which converts
    // to 0 or an empty text.
    QVariant stored(const QString& key)
    {
        QSettings s(path, QSettings::IniFormat);
        return s.value(key);
    }

    // The QSettings object ends with this function and its destructor writes the values out, so
    // they are in the file before the page loads it.
    void writeIni(const QMap<QString, QVariant>& values)
    {
        QSettings s(path, QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
    }

    QTemporaryDir dir;
    QString path;
    // Members are destroyed in reverse order, so the page goes first and never outlives this view.
    FakeScopeView view;
    VRXStatisticsSetupPage page;
};

} // namespace

TEST_F(StatisticsPageTest, InitialForm)
{
    EXPECT_EQ(page.objectName(), "VRXStatisticsSetupPage");
    EXPECT_EQ(page.size(), QSize(264, 498));
    EXPECT_EQ(w<QGroupBox>("groupBox")->title(), "Histogram Peak");
    auto* peaks = w<QComboBox>("peaksEdit");
    EXPECT_EQ(peaks->count(), 4);
    EXPECT_EQ(peaks->itemText(3), "8");
    EXPECT_EQ(peaks->currentIndex(), 0);
    // The number of peaks and the full statistics depend on the regression, which starts
    // unchecked.
    EXPECT_FALSE(peaks->isEnabled());
    EXPECT_FALSE(w<QGroupBox>("fullStatsCBox")->isEnabled());
    EXPECT_FALSE(w<QGroupBox>("CoGCBox")->isChecked());
    EXPECT_TRUE(w<QRadioButton>("CoGThresholdRadio")->isChecked());
    EXPECT_EQ(w<QSpinBox>("CoGThresholdEdit")->value(), 15);
    EXPECT_EQ(w<QSpinBox>("CoGThresholdEdit")->suffix(), " %");
    EXPECT_EQ(w<QSpinBox>("CoGWindowEdit")->minimum(), 1);
    EXPECT_EQ(w<QSpinBox>("CoGWindowEdit")->value(), 5);
    EXPECT_EQ(w<QSpinBox>("RegressionThresholdEdit")->maximum(), 99);
    EXPECT_EQ(w<QSpinBox>("Chi2WindowEdit")->maximum(), 64);
    auto* peak = w<QScienceSpinBox>("peakthreshold");
    EXPECT_DOUBLE_EQ(peak->value(), 1e-15);
    EXPECT_DOUBLE_EQ(peak->maximum(), 1e-5);
    EXPECT_FALSE(peak->standardOperation());
    EXPECT_EQ(peak->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(w<QLabel>("label_9")->text(), QString::fromUtf8("\u03a7\u00b2 Window:"));
    EXPECT_EQ(w<QPushButton>("factoryResetPushButton")->text(), "factory reset");
    // isHidden() reports an explicit hide even though the page has not been shown; isVisible()
    // would be false either way.
    EXPECT_FALSE(w<QPushButton>("factoryResetPushButton")->isHidden());
    EXPECT_EQ(page.layout()->objectName(), "verticalLayout_2");
    EXPECT_EQ(page.gaussianLayout()->objectName(), "gaussianLayout");
    // Neither building the form nor attaching a view applies anything.
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(StatisticsPageTest, CheckingRegressionAppliesItsOptions)
{
    QSignalSpy spy(&page, &VRXStatisticsSetupPage::RegressionOptions);
    w<QGroupBox>("regressionCBox")->setChecked(true);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].type, HistogramGaussianRegression);
    EXPECT_EQ(view.calls[0].count, 1);
    // Percentages are passed on as fractions: the form's 15 % arrives as 0.15. The third entry is
    // the peak threshold.
    EXPECT_EQ(view.calls[0].options, Options({0.15, 5, 1e-15, 1e-15, 2.0, 5}));
    EXPECT_FALSE(view.calls[0].flag);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_EQ(spy[0][1].value<Options>(), Options({0.15, 5, 1e-15, 1e-15, 2.0, 5}));
    // The third signal argument is the number of peaks, here the "1" of the first entry, and not
    // its index 0.
    EXPECT_EQ(spy[0][2].toInt(), 1);
    // Checking the regression enables the combo box and the full statistics, but this field stays
    // locked.
    EXPECT_FALSE(w<QScienceSpinBox>("sumthreshold")->isEnabled());
    EXPECT_TRUE(w<QComboBox>("peaksEdit")->isEnabled());
    EXPECT_TRUE(w<QGroupBox>("fullStatsCBox")->isEnabled());
    // No settings loaded: nothing is written anywhere.
    EXPECT_FALSE(QFile::exists(path));
}


// Arrow keys and the wheel step the peak threshold by decades and keep it
// within its range; the views never see a threshold of 0 or below.
TEST_F(StatisticsPageTest, PeakThresholdStepsByDecades)
{
    // With the regression on, each new threshold is passed to the view, where it can be checked.
    w<QGroupBox>("regressionCBox")->setChecked(true);
    auto* peak = w<QScienceSpinBox>("peakthreshold");
    // value(2) gives 0 for a list that is too short, so the checks for a positive threshold below
    // also catch a missing option.
    auto lastThreshold = [&] { return view.calls.back().options.value(2); };

    QTest::keyClick(peak, Qt::Key_Up);
    // EXPECT_DOUBLE_EQ allows a few units in the last place, relative to the size of the numbers,
    // so it still tells 1e-14 from 1e-15 and forgives rounding from repeated steps.
    EXPECT_DOUBLE_EQ(peak->value(), 1e-14);
    EXPECT_DOUBLE_EQ(lastThreshold(), 1e-14);
    QTest::keyClick(peak, Qt::Key_Down);
    QTest::keyClick(peak, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(peak->value(), 1e-16);
    EXPECT_DOUBLE_EQ(lastThreshold(), 1e-16);

    // An angle of 120 is one notch of a usual mouse wheel; the negative sign turns it towards the
    // user, one step down.
    QWheelEvent notch(QPointF(5, 5), peak->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(peak, &notch);
    EXPECT_DOUBLE_EQ(peak->value(), 1e-17);

    // Forty divisions by ten would end near 1e-57. The value must stop at the minimum, which is
    // above zero, because from 0 no multiplication could bring it back.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(peak, Qt::Key_Down);
    EXPECT_GT(peak->value(), 0.0);
    EXPECT_DOUBLE_EQ(peak->value(), peak->minimum());
    for (const HistogramItemCall& call : view.calls)
        EXPECT_GT(call.options.value(2), 0.0);
    // The same number of steps upwards has to reach the maximum from there and stop at it.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(peak, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(peak->value(), 1e-5);
}
TEST_F(StatisticsPageTest, UncheckingCentreOfGravityRemovesItsItems)
{
    page.setApplicationSettings(QFileInfo(path), false, true);
    auto* cog = w<QGroupBox>("CoGCBox");
    cog->setChecked(true);
    // Drops the call made by checking the box, so what follows is caused by unchecking alone.
    view.calls.clear();
    QSignalSpy spy(&page, &VRXStatisticsSetupPage::CoGOptions);
    cog->setChecked(false);
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].type, HistogramCenterOfGravity);
    // A count of 0 with empty options is how the page asks a view to remove the items.
    EXPECT_EQ(view.calls[0].count, 0);
    EXPECT_TRUE(view.calls[0].options.isEmpty());
    // The third argument of setApplicationSettings(), true in this case, is handed to the views as
    // their last argument.
    EXPECT_TRUE(view.calls[0].flag);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy[0][0].toBool());
    EXPECT_TRUE(spy[0][1].value<Options>().isEmpty());
    EXPECT_FALSE(w<QComboBox>("peaksEdit")->isEnabled());
    EXPECT_EQ(stored("StatisticsSetupPage/center-of-gravity").toString(), "false");
}

// A file that does not exist yet keeps the form's values instead of zeros.
TEST_F(StatisticsPageTest, NewFileStartsFromTheFormDefaults)
{
    // Loading alone must not create the file.
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_FALSE(QFile::exists(path));

    page.setApplicationSettings(QFileInfo(path), false, true);
    EXPECT_EQ(w<QSpinBox>("CoGThresholdEdit")->value(), 15);
    EXPECT_EQ(w<QSpinBox>("CoGWindowEdit")->value(), 5);
    EXPECT_EQ(w<QSpinBox>("RegressionThresholdEdit")->value(), 15);
    EXPECT_EQ(w<QSpinBox>("RegressionWindowEdit")->value(), 5);
    EXPECT_EQ(w<QSpinBox>("Chi2WindowEdit")->value(), 5);
    // The values stay as they were, so there is no change to apply.
    EXPECT_TRUE(view.calls.empty());
    // The third argument, true in the second call, also hides the reset button.
    EXPECT_TRUE(w<QPushButton>("factoryResetPushButton")->isHidden());

    // The first stored value makes the file.
    EXPECT_FALSE(QFile::exists(path));
    w<QGroupBox>("CoGCBox")->setChecked(true);
    auto* threshold = w<QSpinBox>("CoGThresholdEdit");
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    threshold->setFocus();
    // Selecting the old 15 first makes the typed digits replace it; otherwise they would be added
    // to it.
    threshold->selectAll();
    QTest::keyClicks(threshold, "42");
    QTest::keyClick(threshold, Qt::Key_Return);
    EXPECT_EQ(threshold->value(), 42);
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_EQ(stored("StatisticsSetupPage/center-of-threshold").toInt(), 42);
    // Only values that changed are stored, so the untouched window has no key.
    EXPECT_FALSE(QSettings(path, QSettings::IniFormat).contains("StatisticsSetupPage/center-of-window"));
}

TEST_F(StatisticsPageTest, LoadingAppliesEachChangeAsItIsRead)
{
    writeIni({{"StatisticsSetupPage/center-of-gravity", true}});
    QSignalSpy spy(&page, &VRXStatisticsSetupPage::CoGOptions);
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_TRUE(w<QGroupBox>("CoGCBox")->isChecked());
    // One stored value differs from the form, so there is one call; keys that are absent leave
    // their fields alone.
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0].type, HistogramCenterOfGravity);
    EXPECT_EQ(view.calls[0].count, 1);
    // The leading 0.0 stands for the threshold method, 1.0 for the window method. The fraction
    // 0.15 and the window 5 follow in both cases.
    EXPECT_EQ(view.calls[0].options, Options({0.0, 0.15, 5.0}));
    EXPECT_FALSE(view.calls[0].flag);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][1].value<Options>(), Options({0.0, 0.15, 5.0}));
}

TEST_F(StatisticsPageTest, StoredUnderTheKeysFilesUse)
{
    page.setApplicationSettings(QFileInfo(path), false, true);
    w<QGroupBox>("regressionCBox")->setChecked(true);
    w<QGroupBox>("CoGCBox")->setChecked(true);
    w<QGroupBox>("fullStatsCBox")->setChecked(true);
    // The two radios exclude each other, yet each has its own key, so one is stored as true and
    // the other as false.
    w<QRadioButton>("CoGWindowRadio")->setChecked(true);
    w<QComboBox>("peaksEdit")->setCurrentIndex(3);
    w<QSpinBox>("CoGThresholdEdit")->setValue(20);
    w<QSpinBox>("CoGWindowEdit")->setValue(7);
    w<QSpinBox>("RegressionThresholdEdit")->setValue(30);
    w<QSpinBox>("RegressionWindowEdit")->setValue(9);
    w<QSpinBox>("Chi2WindowEdit")->setValue(11);
    // The peak threshold is changed too but has no key in the list below, so the count of keys
    // shows that it is not stored.
    w<QScienceSpinBox>("peakthreshold")->setValue(1e-9);
    page.setApplicationSettings(QFileInfo(path), false, false);

    // Keys have to match letter by letter, "threhold" included, or the page would miss values in
    // files stored earlier. The number of peaks is stored as the index 3, not as the 8 it shows.
    const std::pair<const char*, const char*> expected[] = {
        {"gaussian-fit-regression", "true"},
        {"center-of-gravity", "true"},
        {"display-full-stats", "true"},
        {"center-of-gravity-window", "true"},
        {"center-of-gravity-noise-threshold", "false"},
        {"peaks", "3"},
        {"center-of-threshold", "20"},
        {"center-of-window", "7"},
        {"gaussian-fit-regression-threhold", "30"},
        {"gaussian-fit-regression-window", "9"},
        {"chi2-window", "11"},
    };
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup("StatisticsSetupPage");
    EXPECT_EQ(s.allKeys().size(), int(std::size(expected)));
    for (const auto& e : expected)
        EXPECT_EQ(s.value(e.first).toString(), QString::fromLatin1(e.second)) << e.first;

    // A second page reads them back into its form.
    VRXStatisticsSetupPage other;
    other.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_EQ(other.findChild<QComboBox*>("peaksEdit")->currentIndex(), 3);
    EXPECT_TRUE(other.findChild<QRadioButton*>("CoGWindowRadio")->isChecked());
    EXPECT_EQ(other.findChild<QSpinBox*>("RegressionThresholdEdit")->value(), 30);
    EXPECT_EQ(other.findChild<QSpinBox*>("Chi2WindowEdit")->value(), 11);
}

TEST_F(StatisticsPageTest, UnreadableValuesFallBackWithinTheForm)
{
    // Each entry fails in its own way: 9 is beyond the four choices, "many" is no number, 500 is
    // above the maximum of 64, and the last key is a widget's name, not the key the page reads.
    writeIni({{"StatisticsSetupPage/peaks", 9},
              {"StatisticsSetupPage/center-of-window", "many"},
              {"StatisticsSetupPage/chi2-window", 500},
              {"StatisticsSetupPage/regressionCBox", true}});
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_EQ(w<QComboBox>("peaksEdit")->currentIndex(), 0);
    EXPECT_EQ(w<QComboBox>("peaksEdit")->currentText(), "1");
    // The text converts to 0, which the spin box raises to its minimum of 1.
    EXPECT_EQ(w<QSpinBox>("CoGWindowEdit")->value(), 1);
    EXPECT_EQ(w<QSpinBox>("Chi2WindowEdit")->value(), 64);
    EXPECT_FALSE(w<QGroupBox>("regressionCBox")->isChecked());
}

TEST_F(StatisticsPageTest, WindowMethodLeadsTheOptions)
{
    page.setApplicationSettings(QFileInfo(path), false, true);
    w<QGroupBox>("CoGCBox")->setChecked(true);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    view.calls.clear();
    QTest::mouseClick(w<QRadioButton>("CoGWindowRadio"), Qt::LeftButton);
    ASSERT_FALSE(view.calls.empty());
    // Only the last call is compared: one click switches two radios, so the number of calls is
    // left open.
    EXPECT_EQ(view.calls.back().options, Options({1.0, 0.15, 5.0}));
    EXPECT_EQ(stored("StatisticsSetupPage/center-of-gravity-window").toString(), "true");
}

// Loading switches the radios without a click; the loaded method must still
// reach the views, also when no later value changes re-applies the options.
TEST_F(StatisticsPageTest, LoadedWindowMethodReachesTheViews)
{
    // The threshold 15 and the window 5 equal the form's defaults, so reading them changes nothing
    // and cannot cover for a method that was not applied.
    writeIni({{"StatisticsSetupPage/center-of-gravity", true},
              {"StatisticsSetupPage/center-of-gravity-noise-threshold", false},
              {"StatisticsSetupPage/center-of-gravity-window", true},
              {"StatisticsSetupPage/center-of-threshold", 15},
              {"StatisticsSetupPage/center-of-window", 5}});
    QSignalSpy spy(&page, &VRXStatisticsSetupPage::CoGOptions);
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_TRUE(w<QRadioButton>("CoGWindowRadio")->isChecked());
    ASSERT_FALSE(view.calls.empty());
    EXPECT_EQ(view.calls.back().type, HistogramCenterOfGravity);
    EXPECT_EQ(view.calls.back().options, Options({1.0, 0.15, 5.0}));
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(spy.last()[1].value<Options>(), Options({1.0, 0.15, 5.0}));
}

TEST_F(StatisticsPageTest, SetPeaksAndEnableRegression)
{
    // The choices are 1, 2, 4 and 8, at index 0 to 3. Other numbers select index 0: the 3 comes
    // right after 4, so it shows that the old choice is not kept.
    const std::pair<int, int> cases[] = {{4, 2}, {3, 0}, {8, 3}, {2, 1}, {1, 0}, {-8, 0}};
    for (const auto& c : cases) {
        page.set_peaks(c.first);
        EXPECT_EQ(w<QComboBox>("peaksEdit")->currentIndex(), c.second) << c.first;
    }
    QSignalSpy spy(&page, &VRXStatisticsSetupPage::RegressionOptions);
    page.set_peaks(8);
    page.enable_regression();
    EXPECT_TRUE(w<QGroupBox>("regressionCBox")->isChecked());
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_TRUE(spy.last()[0].toBool());
    // Signal and view receive the number of peaks, 8, and not the index 3.
    EXPECT_EQ(spy.last()[2].toInt(), 8);
    EXPECT_EQ(view.calls.back().count, 8);
}

TEST_F(StatisticsPageTest, FactoryResetCopiesFactoryValues)
{
    // The file has two groups: the page's current values and the factory values that the button
    // copies over them.
    writeIni({{"StatisticsSetupPage/center-of-threshold", 40},
              {"FactoryReset/center-of-threshold", 25},
              {"FactoryReset/chi2-window", 3}});
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_EQ(w<QSpinBox>("CoGThresholdEdit")->value(), 40);
    auto* button = w<QPushButton>("factoryResetPushButton");
    EXPECT_FALSE(button->isHidden());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(w<QSpinBox>("CoGThresholdEdit")->value(), 25);
    // The window had no current value before, so the reset also adds keys that were missing.
    EXPECT_EQ(w<QSpinBox>("Chi2WindowEdit")->value(), 3);
    page.setApplicationSettings(QFileInfo(path), false, false);
    EXPECT_EQ(stored("StatisticsSetupPage/center-of-threshold").toInt(), 25);
    EXPECT_EQ(stored("StatisticsSetupPage/chi2-window").toInt(), 3);
    // The factory group is only read, so a later reset finds the same values.
    EXPECT_EQ(stored("FactoryReset/center-of-threshold").toInt(), 25);
}

TEST_F(StatisticsPageTest, DeletedViewIsNeverTouched)
{
    auto gone = std::make_unique<FakeScopeView>();
    FakeScopeView later;
    // The view to be deleted sits between two living ones, so the case also shows that the views
    // after it are still served.
    page.addPlotView(gone.get());
    page.addPlotView(&later);
    gone.reset();
    // A view that is no QObject cannot be watched, but it is served all the same.
    struct PlainView : VRXScopePlotViewInterface
    {
        void enableHistogramItem(HistogramItemTypes, int count, const QVector<double>&,
                                 bool) override
        {
            counts.push_back(count);
        }
        std::vector<int> counts;
    } plain;
    // The page cannot notice when such a view is deleted, so its owner must keep it alive for as
    // long as the page may call it.
    page.addPlotView(&plain);
    w<QGroupBox>("CoGCBox")->setChecked(true);
    EXPECT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(later.calls.size(), 1u);
    EXPECT_EQ(plain.counts, std::vector<int>{1});
}

// Renders the page for a person to look at; the checks stay structural.
TEST(StatisticsPageScreenshot, RendersToPng)
{
    VRXStatisticsSetupPage page;
    // Checking both groups enables their fields, so the picture shows them in their active state.
    page.findChild<QGroupBox*>("CoGCBox")->setChecked(true);
    page.findChild<QGroupBox*>("regressionCBox")->setChecked(true);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QString folder = QStringLiteral(TB_BINARY_DIR "/screenshots/widgets");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/statistics_setup_page.png";
    // Removes the picture of an earlier run, which could otherwise satisfy the size check below.
    QFile::remove(file);
    const QPixmap shot = page.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(file, "PNG"));
    EXPECT_GT(QFileInfo(file).size(), 0);
}
