// The Q77 model keeps the statistics page's fit options for the page's fit
// columns: the centre-of-gravity vector as the page sends it, never read
// past its end.

#include "framework/Q77BufferedDataModel.h"

#include "widgets/VRXStatisticsSetupPage.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

#include <gtest/gtest.h>

using Tracebench::Q77BufferedDataModel;

namespace {

TEST(Q77FitOptions, CenterOfGravityModeAndValueFromTheVector)
{
    const struct
    {
        QVector<double> options;
        int mode;
        double value;
    } cases[] = {
        {{0, 0.25, 7}, 0, 0.25},       // threshold
        {{1, 0.25, 7}, 1, 7},          // window
        {{0.4, 0.25, 7}, 0, 0.25},
        {{0.5, 0.25, 7}, 1, 7},        // halves round away from zero
        {{-0.5, 0.25, 7}, 1, 7},
        {{2, 0.25, 7}, 1, 7},          // any other mode is the window
        {{1, 0, 0.5, 7, 9}, 1, 0.5},   // extra values are not read
        {{1, 0, -0.5, 7, 9}, 1, -0.5},
        {{0.25, 7}, 5, 3.5},           // no radio checked: previous kept
        {{}, 5, 3.5},                  // box unchecked: previous kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<double>(c.options.begin(), c.options.end())));
        Q77BufferedDataModel model;
        // A mode and value of their own, to tell "kept" from "reset".
        model.SetCoGOptions(true, {1, 0, 3.5}, 1);
        model.SetCoGOptions(true, {1, 0, 5}, 1);
        model.SetCoGOptions(true, {1, 0, 3.5}, 1);
        ASSERT_EQ(model.cogValue(), 3.5);
        if (c.mode == 5) {
            model.SetCoGOptions(false, c.options, 4);
            EXPECT_EQ(model.cogMode(), 1);
            EXPECT_EQ(model.cogValue(), 3.5);
            EXPECT_FALSE(model.cogEnabled());
            EXPECT_EQ(model.cogOptions(), c.options);
            EXPECT_EQ(model.fitChannelSetting(), 4);
            continue;
        }
        model.SetCoGOptions(true, c.options, 2);
        EXPECT_EQ(model.cogMode(), c.mode);
        EXPECT_EQ(model.cogValue(), c.value);
        EXPECT_TRUE(model.cogEnabled());
        EXPECT_EQ(model.cogOptions(), c.options);
        EXPECT_EQ(model.fitChannelSetting(), 2);
    }
}

TEST(Q77FitOptions, RegressionOptionsAreKeptAsSent)
{
    Q77BufferedDataModel model;
    const QVector<double> options{0.1, 8, 0.2, 0, 2, 5};
    model.SetRegressionOptions(true, options, 8);
    EXPECT_TRUE(model.regressionEnabled());
    EXPECT_EQ(model.regressionOptions(), options);
    EXPECT_EQ(model.fitChannelSetting(), 8);
    model.SetCoGOptions(true, {0, 0.3, 4}, 2); // the channel setting is shared
    EXPECT_EQ(model.fitChannelSetting(), 2);
    EXPECT_EQ(model.regressionOptions(), options);
}

TEST(Q77FitOptions, FollowsTheStatisticsPage)
{
    PlotKit::VRXStatisticsSetupPage page;
    Q77BufferedDataModel model;
    QObject::connect(&page, &PlotKit::VRXStatisticsSetupPage::CoGOptions, &model,
                     &Q77BufferedDataModel::SetCoGOptions);
    auto* box = page.findChild<QGroupBox*>("CoGCBox");
    auto* window = page.findChild<QRadioButton*>("CoGWindowRadio");
    ASSERT_TRUE(box && window);
    box->setChecked(true);
    EXPECT_TRUE(model.cogEnabled());
    EXPECT_EQ(model.cogMode(), 0) << "the threshold radio is checked at first";
    const double threshold = model.cogValue();
    EXPECT_GT(threshold, 0.0);
    EXPECT_LT(threshold, 1.0);
    window->click();
    EXPECT_EQ(model.cogMode(), 1);
    EXPECT_GE(model.cogValue(), 1.0) << "a half window in channels";
    box->setChecked(false);
    EXPECT_FALSE(model.cogEnabled());
    EXPECT_EQ(model.cogMode(), 1);
}

} // namespace
