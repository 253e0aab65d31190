// Channel-axis scale draws and the curve that breaks at gaps and NaN.
#include "plots/ChannelNameDraw.h"
#include "plots/ChannelNumberDraw.h"
#include "plots/VRXDiscontinuousPlotCurve.h"

#include "PlotTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <qwt_scale_map.h>
#include <qwt_text.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace PlotKit;

namespace {

// Checks two scale draws for channel axes and a curve that splits its samples into runs. The curve
// tests go through draw(), which renders samples into a small offscreen image and returns both the
// recorded runs and the pixels. One test compares the run strings, the other looks at single
// columns of the picture. An evenly spaced series puts the sample at i x 10 ms on column 5 x i.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Drawn
{
    std::string runs;
    QImage image;
};

// Samples (t in seconds, y in 0..1) drawn at 500 pixels per second, so a
// 10 ms step is 5 pixels.
Drawn draw(const std::vector<QPointF>& points, QwtPlotCurve::CurveStyle style = QwtPlotCurve::Lines)
{
    RecordingCurve<VRXDiscontinuousPlotCurve> curve;
    curve.setStyle(style);
    curve.setPen(QPen(Qt::black, 1));
    curve.setSamples(QVector<QPointF>(points.begin(), points.end()));
    // The y paint interval runs from 40 to 0 because image rows count downwards; a value of 0.5
    // lands on row 20.
    QwtScaleMap x, y;
    x.setScaleInterval(0, 1);
    x.setPaintInterval(0, 500);
    y.setScaleInterval(0, 1);
    y.setPaintInterval(40, 0);
    Drawn out{std::string(), QImage(500, 40, QImage::Format_RGB32)};
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    curve.draw(&painter, x, y, QRectF(0, 0, 500, 40));
    painter.end();
    out.runs = curve.runs;
    return out;
}

std::vector<QPointF> every10ms(int n, std::vector<int> missing = {}, std::vector<int> nan = {})
{
    std::vector<QPointF> v;
    for (int i = 0; i < n; ++i) {
        if (std::find(missing.begin(), missing.end(), i) != missing.end())
            continue;
        const bool isNaN = std::find(nan.begin(), nan.end(), i) != nan.end();
        v.emplace_back(i * 0.01, isNaN ? kNaN : 0.5);
    }
    return v;
}

bool inked(const QImage& image, int x)
{
    for (int y = 0; y < image.height(); ++y)
        if (qGray(image.pixel(x, y)) < 128)
            return true;
    return false;
}

} // namespace

TEST(ChannelScaleDraws, LettersAndThinnedNumbers)
{
    ChannelNameDraw letters;
    EXPECT_EQ(letters.label(1).text(), "A");
    // The fraction is cut off, not rounded.
    EXPECT_EQ(letters.label(1.9).text(), "A");
    EXPECT_EQ(letters.label(26).text(), "Z");
    EXPECT_EQ(letters.label(27).text(), "A");
    EXPECT_EQ(letters.label(8).text(), "H");
    EXPECT_EQ(letters.label(kNaN).text(), "");

    // Label 1 is shown whatever the stride, then the multiples of the stride: with 4 that is 1, 4,
    // 8 and so on, while 5 stays blank. Channel counts of 0 and -5 must give stride 1.
    struct Case { int channels; int stride; std::vector<int> shown; std::vector<int> blank; };
    for (const Case& c : {Case{40, 1, {1, 2, 3, 39, 40}, {}}, Case{32, 1, {1, 5, 32}, {}},
                          Case{64, 2, {1, 2, 4, 6, 64}, {3, 5, 63}}, Case{128, 4, {1, 4, 8, 128}, {2, 3, 5, 127}},
                          Case{0, 1, {1, 7}, {}}, Case{-5, 1, {1, 2}, {}}}) {
        ChannelNumberDraw numbers(c.channels);
        EXPECT_EQ(numbers.stride(), c.stride) << c.channels;
        for (int n : c.shown)
            EXPECT_EQ(numbers.label(n).text(), QString::number(n)) << c.channels << " " << n;
        for (int n : c.blank)
            EXPECT_TRUE(numbers.label(n).text().isEmpty()) << c.channels << " " << n;
        // Takes a blanked label where the case has one, so the font is checked on empty texts too.
        const QFont font = numbers.label(c.blank.empty() ? 1 : c.blank[0]).font();
        EXPECT_EQ(font.family(), "Arial");
        EXPECT_EQ(font.pointSize(), 8);
        EXPECT_FALSE(font.italic());
    }
}

TEST(DiscontinuousCurve, RunsBreakAtGapsStepsBackAndNaN)
{
    // Run indices count the samples passed in, after missing ones are left out. Expected runs of
    // three or more samples are lines, those of one or two are dots. In the wide first step case
    // the steps are 95, 95 and 110 px, and the last breaks the run although it is less than twice
    // 95.
    struct Case { const char* what; std::vector<QPointF> points; std::string runs; };
    const std::vector<Case> cases = {
        {"no gap", every10ms(6), "L0-5 "},
        // One sample missing: a 10 px step after 5 px steps (10 <= 2 x 5).
        {"one missing", every10ms(8, {4}), "L0-6 "},
        // Two missing: 15 px > 10 px breaks.
        {"two missing", every10ms(9, {4, 5}), "L0-3 L4-6 "},
        {"NaN in the middle", every10ms(9, {}, {4}), "L0-3 L5-8 "},
        {"isolated between NaN", every10ms(7, {}, {2, 4}), "D0-1 D3-3 D5-6 "},
        {"step back in time", {{0, 0.5}, {0.01, 0.5}, {0.02, 0.5}, {0.015, 0.5}, {0.025, 0.5}, {0.035, 0.5}},
         "L0-2 L3-5 "},
        {"lone sample after a pause", {{0, 0.5}, {0.01, 0.5}, {0.02, 0.5}, {0.5, 0.5}}, "L0-2 D3-3 "},
        // The first step may be up to 100 px; later ones at most twice the last.
        {"wide first step", {{0, 0.5}, {0.19, 0.5}, {0.38, 0.5}, {0.6, 0.5}}, "L0-2 D3-3 "},
        {"infinite values join", {{0, 0.5}, {0.01, std::numeric_limits<double>::infinity()}, {0.02, 0.5}},
         "L0-2 "},
        {"only NaN", every10ms(2, {}, {0, 1}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(draw(c.points).runs, c.runs) << c.what;

    // Any other style is drawn by the base in one go.
    EXPECT_EQ(draw(every10ms(9, {4, 5}), QwtPlotCurve::Dots).runs, "D0-6 ");
}

TEST(DiscontinuousCurve, GapsStayEmptyOnTheCanvas)
{
    // Samples 9 and 13 end up 20 px apart after steps of 5 px, over the limit of 10, so the line
    // breaks there.
    const Drawn d = draw(every10ms(30, {10, 11, 12}, {20}));
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/plots");
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(d.image.save(dir + "/discontinuous_curve.png"));
    EXPECT_TRUE(inked(d.image, 25));   // inside the first run
    EXPECT_FALSE(inked(d.image, 55));  // between samples 9 (45 px) and 13 (65 px)
    EXPECT_TRUE(inked(d.image, 80));
    // The line stops at 95 px and resumes at 105 px, which leaves this column white.
    EXPECT_FALSE(inked(d.image, 100)); // the NaN at 100 px
    EXPECT_TRUE(inked(d.image, 120));
}
