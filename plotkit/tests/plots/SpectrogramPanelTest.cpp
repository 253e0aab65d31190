// The spectrogram panel: its form, modes, intensity units, controls and
// parts, and offscreen renders of both image modes in both colour maps.
#include "PlotTestSupport.h"

#include "fit/SpotAnalysis.h"
#include "plots/SpectrogramParts.h"
#include "plots/VRXSpectrogram.h"
#include "widgets/QScienceSpinBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <qwt_color_map.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_scale_div.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_text.h>

#include <algorithm>
#include <memory>

using namespace PlotKit;

namespace {

// Reaches the panel's plots and items as its frame analysis does.
struct Panel
{
    // Looks the parts up by object name or by dynamic type and borrows them; nothing is created
    // here. The order matters: the plot is found first, then its spectrogram item, whose raster is
    // read through data(). So both the plot and the item must exist before the raster line runs.
    Panel()
    {
        image = w.findChild<QwtPlot*>("imagePlot");
        trend = w.findChild<QwtPlot*>("trendPlot");
        // The items come back as QwtPlotItem pointers, so the casts sort them by type. If two
        // items had the same type, the later one in the list would be kept.
        for (QwtPlotItem* item : image->itemList()) {
            if (auto* s = dynamic_cast<QwtPlotSpectrogram*>(item))
                spectrogram = s;
            if (auto* e = dynamic_cast<Ellipse*>(item))
                overlay = e;
        }
        raster = dynamic_cast<QwtMatrixRasterData*>(spectrogram->data());
        hover = image->canvas()->findChild<ChannelHover*>();
        // The scale draws are cached once and read again after mode switches and inversions. That
        // works while the panel changes its draws in place; QwtPlot deletes a draw when another is
        // set on its axis, which would leave these pointers dangling.
        xDraw = dynamic_cast<SpectrogramScaleDraw*>(image->axisScaleDraw(QwtPlot::xBottom));
        yDraw = dynamic_cast<SpectrogramScaleDraw*>(image->axisScaleDraw(QwtPlot::yLeft));
    }
    // Finds a child at whatever depth by its object name, so a control is still found after it
    // moves to another frame. T may be a base class: the readout test fetches the science boxes as
    // QDoubleSpinBox. A missing name is a non-fatal failure and yields null, which callers
    // dereference at once, so names here must match the form.
    template <typename T>
    T* control(const char* name) const
    {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QwtScaleDiv axis(int id) const
    {
        // Qwt works out a scale division when the axes are updated, not when a scale is set.
        // Without this call the returned division could still be the one from before the last
        // change.
        image->updateAxes();
        return image->axisScaleDiv(id);
    }
    // The panel on screen with its sidebar, its refresh timer held; its
    // plots as wide as at 1130 px beside a sidebar of 350 px.
    void showOnScreen()
    {
        // The events are processed before the timer is held, so the show and resize have been
        // delivered by the time a test sets its image. With the 100 ms timer running, a tick could
        // redraw the panel between setting an image and grabbing it.
        w.sidebarEnabled(true);
        w.resize(widthForPlots(w, 1130), 637);
        w.show();
        QApplication::processEvents();
        holdTimer(&w);
    }
    // Puts an image into the raster as a displayed frame would, and draws.
    void show(const QVector<double>& values, int columns)
    {
        // The matrix is row by row: cell (row, column) is at row * columns + column, and the
        // raster derives its row count from the size. The hover keeps its own values, so both are
        // set or the tracker text would disagree with the picture. The raster does not tell the
        // plot about new values, hence the replot.
        raster->setValueMatrix(values, columns);
        hover->values = values;
        image->replot();
    }

    // The panel is held by value and the pointers below refer into it, so they are good for the
    // life of this Panel and must not be deleted. One that stays null means the constructor's
    // search found nothing.
    VRXSpectrogram w;
    QwtPlot* image = nullptr;
    QwtPlot* trend = nullptr;
    QwtPlotSpectrogram* spectrogram = nullptr;
    QwtMatrixRasterData* raster = nullptr;
    Ellipse* overlay = nullptr;
    ChannelHover* hover = nullptr;
    SpectrogramScaleDraw* xDraw = nullptr;
    SpectrogramScaleDraw* yDraw = nullptr;
};

// Compares the bounds in axis order, not by size: a turned axis is expected as first > last. For
// instance 12, 0 on the left axis means 12 at the bottom and 0 at the top.
void expectAxis(const QwtScaleDiv& div, double first, double last, const char* what)
{
    EXPECT_DOUBLE_EQ(div.lowerBound(), first) << what;
    EXPECT_DOUBLE_EQ(div.upperBound(), last) << what;
}

// The distance between the first two major ticks, taken as absolute so that a descending axis
// gives a positive step as well. With fewer than two ticks it returns 0, which no expected step
// here equals.
double majorStep(const QwtScaleDiv& div)
{
    const QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
    return ticks.size() >= 2 ? std::fabs(ticks[1] - ticks[0]) : 0.0;
}

// A scale draw of a fixed width, for the square container.
class FixedExtentDraw : public QwtScaleDraw
{
public:
    explicit FixedExtentDraw(double extent) : m_extent(extent) {}
    // Replaces the extent normally computed from font, ticks and labels, so the sizes expected of
    // the layout are exact on every platform.
    double extent(const QFont&) const override { return m_extent; }

private:
    double m_extent;
};

} // namespace

TEST(Spectrogram, FreshPanel)
{
    Panel p;
    // These are fatal assertions because the checks below dereference the pointers; going on with
    // a null one would crash the whole test program instead of failing this test.
    ASSERT_NE(p.image, nullptr);
    ASSERT_NE(p.trend, nullptr);
    ASSERT_NE(p.raster, nullptr);
    ASSERT_NE(p.overlay, nullptr);
    ASSERT_NE(p.hover, nullptr);
    ASSERT_NE(p.xDraw, nullptr);
    EXPECT_EQ(p.w.objectName(), "VRXSpectrogram");
    EXPECT_EQ(p.w.windowTitle(), "Form");
    EXPECT_EQ(p.w.minimumSize(), QSize(760, 428));
    EXPECT_EQ(p.spectrogram->title().text(), "PX5");
    EXPECT_TRUE(p.spectrogram->testDisplayMode(QwtPlotSpectrogram::ImageMode));
    EXPECT_FALSE(p.spectrogram->testDisplayMode(QwtPlotSpectrogram::ContourMode));

    // 144 zeros in 12 columns make the 12 x 12 grid; the X interval ends at 12 to match, so one
    // axis unit is one cell.
    EXPECT_EQ(p.raster->valueMatrix(), QVector<double>(144, 0.0));
    EXPECT_EQ(p.raster->numColumns(), 12);
    EXPECT_EQ(p.raster->interval(Qt::XAxis).maxValue(), 12);
    EXPECT_EQ(p.raster->interval(Qt::ZAxis).maxValue(), 100);
    // The left axis descends from 12 at the bottom to 0 at the top, which puts row 0 of the matrix
    // at the top of the image.
    expectAxis(p.axis(QwtPlot::yLeft), 12, 0, "left");
    expectAxis(p.axis(QwtPlot::xBottom), 0, 12, "bottom");
    EXPECT_DOUBLE_EQ(majorStep(p.axis(QwtPlot::xBottom)), 2);
    EXPECT_EQ(p.image->axisTitle(QwtPlot::yRight).text(), "Intensity (C)");
    EXPECT_TRUE(p.image->axisWidget(QwtPlot::yRight)->isColorBarEnabled());
    // Greyscale: black to white.
    const QwtColorMap* map = p.spectrogram->colorMap();
    EXPECT_EQ(QColor(map->rgb(QwtInterval(0, 1), 1.0)), QColor(Qt::white));
    EXPECT_EQ(QColor(map->rgb(QwtInterval(0, 1), 0.0)), QColor(Qt::black));

    EXPECT_EQ(p.control<QLabel>("label_valid")->text(), "No Data");
    EXPECT_EQ(p.control<QLabel>("label_2D")->text(), "2D Plot");
    // The text is compared rather than the value: a NaN is unequal to itself, so an equality check
    // on the value could not pass.
    for (const char* box : {"doubleSpinBox_meanx", "doubleSpinBox_meany", "doubleSpinBox_major",
                            "doubleSpinBox_minor", "doubleSpinBox_dx", "doubleSpinBox_dy"})
        EXPECT_EQ(p.control<QDoubleSpinBox>(box)->text(), "NaN") << box;
    EXPECT_EQ(p.control<QScienceSpinBox>("max_QScienceSpinBox")->suffix(), " C");
    EXPECT_FALSE(p.control<QScienceSpinBox>("max_QScienceSpinBox")->standardOperation());
    EXPECT_FALSE(p.control<QSpinBox>("spinBox_sigma")->isEnabled());
    EXPECT_EQ(p.control<QSpinBox>("spinBox_sigma")->value(), 2);
    EXPECT_FALSE(p.control<QScienceSpinBox>("threshold_QScienceSpinBox")->isEnabled());
    EXPECT_TRUE(p.control<QScienceSpinBox>("discriminator_QScienceSpinBox")->isEnabled());
    // isHidden is used instead of isVisible because this panel has not been shown. Before that,
    // isVisible is false for each child, while isHidden tells whether the widget itself was hidden
    // explicitly.
    EXPECT_TRUE(p.control<QFrame>("frame_diagnostic")->isHidden());
    EXPECT_EQ(p.control<QFrame>("QFrame_calculations")->minimumWidth(), 350);
    EXPECT_EQ(p.control<QComboBox>("comboBox_scaling")->count(), 15);
    EXPECT_EQ(p.control<QComboBox>("comboBox_scaling")->itemText(12), ".05%");
    EXPECT_EQ(p.control<QComboBox>("comboBox_color")->itemText(1), "Color");
    // The origin limit equals 6 * 3.8, that is half of the 12 cells at the overlay's initial 3.8
    // mm per cell.
    EXPECT_EQ(p.control<QDoubleSpinBox>("xorigin_doubleSpinBox")->maximum(), 22.8);
    EXPECT_EQ(p.overlay->mmPerPixel, 3.8);
    // The axis labels start at 3.0 mm per cell while the overlay starts at 3.8. The two values are
    // held separately; ModeSwitches checks that setPixelated brings both to 3.0.
    EXPECT_EQ(p.xDraw->mmPerPixel(), 3.0);
    EXPECT_EQ(p.trend->axisTitle(QwtPlot::yLeft).text(), "Position (mm)");
    EXPECT_EQ(p.trend->axisTitle(QwtPlot::xBottom).text(), "Time (s)");
    // The search is limited to direct children so that a timer belonging to some widget inside the
    // panel is not picked up instead of the panel's own.
    auto* timer = p.w.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);
}

// Runs the switches in sequence on one panel, so each step also checks that nothing is left over
// from the mode before it. A switch has to reach the label, axes, scale draws, overlay, hover and
// raster together, since each keeps its own grid size or scale.
TEST(Spectrogram, ModeSwitches)
{
    Panel p;
    p.w.setQZ134(true);
    EXPECT_EQ(p.control<QLabel>("label_2D")->text(), "QZ13-4 Plot");
    expectAxis(p.axis(QwtPlot::yLeft), 32, 0, "left");
    expectAxis(p.axis(QwtPlot::xBottom), 0, 32, "bottom");
    EXPECT_DOUBLE_EQ(majorStep(p.axis(QwtPlot::xBottom)), 4);
    EXPECT_EQ(p.xDraw->mmPerPixel(), 2.0);
    EXPECT_EQ(p.yDraw->gridSize(), 32);
    EXPECT_EQ(p.overlay->mmPerPixel, 2.0);
    EXPECT_EQ(p.overlay->gridSize, 32);
    EXPECT_EQ(p.hover->gridSize, 32);
    EXPECT_FALSE(p.hover->padMap);
    EXPECT_EQ(p.raster->interval(Qt::YAxis).maxValue(), 32);
    EXPECT_FALSE(p.control<QScienceSpinBox>("discriminator_QScienceSpinBox")->isEnabled());

    // The pixel mode is entered while the strip flag has not been cleared: the latest call with
    // true decides the mode.
    p.w.setPixelated(true);
    EXPECT_EQ(p.control<QLabel>("label_2D")->text(), "PX4/PX5 Plot");
    expectAxis(p.axis(QwtPlot::xBottom), 0, 12, "bottom");
    EXPECT_EQ(p.xDraw->mmPerPixel(), 3.0);
    EXPECT_EQ(p.overlay->mmPerPixel, 3.0);
    EXPECT_TRUE(p.hover->padMap);
    EXPECT_TRUE(p.control<QScienceSpinBox>("discriminator_QScienceSpinBox")->isEnabled());

    // Clearing a flag changes nothing else.
    p.w.setPixelated(false);
    expectAxis(p.axis(QwtPlot::xBottom), 0, 12, "bottom after clearing");
    EXPECT_EQ(p.control<QLabel>("label_2D")->text(), "PX4/PX5 Plot");
    // Clearing the strip flag does not bring the strip grid back or change the pixel grid in use,
    // so the hover still counts 12 cells per row.
    p.w.setQZ134(false);
    EXPECT_EQ(p.hover->gridSize, 12);
}

// A label is the distance from the middle of the grid in mm, and inversion flips its sign. Turning
// an axis therefore needs both changes, the scale's direction and the draw's flag, or the left end
// would no longer read -18 mm.
TEST(Spectrogram, InversionTurnsAxesAndLabels)
{
    Panel p;
    // Pixel map: -18 mm at the left end, 18 mm at the right, inverted or not.
    EXPECT_EQ(p.xDraw->label(0).text(), "-18mm");
    // Worked through: (12 - 6) cells * 3.0 mm = 18 mm, and (0 - 6) * 3.0 = -18 mm. The left axis
    // has the opposite sign, as its position 12 is at the bottom.
    EXPECT_EQ(p.xDraw->label(12).text(), "18mm");
    EXPECT_EQ(p.yDraw->label(12).text(), "-18mm");
    EXPECT_EQ(p.yDraw->label(0).text(), "18mm");
    p.control<QCheckBox>("checkBox_invertX")->setChecked(true);
    EXPECT_TRUE(p.w.getXinverted());
    expectAxis(p.axis(QwtPlot::xBottom), 12, 0, "inverted bottom");
    EXPECT_EQ(p.xDraw->label(12).text(), "-18mm"); // the left end
    EXPECT_EQ(p.xDraw->label(0).text(), "18mm");
    // Inverted, position 4.5 is (6 - 4.5) * 3.0 = 4.5 mm. That the label equals the position is a
    // coincidence of these numbers.
    EXPECT_EQ(p.xDraw->label(4.5).text(), "4.5mm");
    p.control<QCheckBox>("checkBox_invertY")->setChecked(true);
    EXPECT_TRUE(p.w.getYinverted());
    expectAxis(p.axis(QwtPlot::yLeft), 0, 12, "inverted left");
    EXPECT_EQ(p.yDraw->label(0).text(), "-18mm");

    // A mode switch puts the axes back but keeps the inversion flags.
    p.w.setQZ134(true);
    expectAxis(p.axis(QwtPlot::xBottom), 0, 32, "bottom after switch");
    expectAxis(p.axis(QwtPlot::yLeft), 32, 0, "left after switch");
    EXPECT_TRUE(p.w.getXinverted());
    EXPECT_TRUE(p.xDraw->invertX());
    // The flag kept from before the switch still flips the sign, now with the strip grid's
    // numbers: (16 - 32) * 2.0 = -32 mm.
    EXPECT_EQ(p.xDraw->label(32).text(), "-32mm");
    // Clearing the box sets the axis again, and must do so from the current mode's grid: 0 to 32
    // in steps of 4, not the 12 cells the panel began with.
    p.control<QCheckBox>("checkBox_invertX")->setChecked(false);
    expectAxis(p.axis(QwtPlot::xBottom), 0, 32, "strip bottom");
    EXPECT_DOUBLE_EQ(majorStep(p.axis(QwtPlot::xBottom)), 4);
}

// Switching from charge to current multiplies the discriminator by the sample rate, and switching
// back divides by it. The suffixes and axis title follow the unit even when the value cannot be
// converted.
TEST(Spectrogram, IntensityUnitConvertsOnlyWithASampleRate)
{
    Panel p;
    QSignalSpy scale(&p.w, &VRXSpectrogram::changedYScale);
    auto* discriminator = p.control<QScienceSpinBox>("discriminator_QScienceSpinBox");
    // A scaling index other than 0 is chosen so that the argument of changedYScale, checked below,
    // is recognisably the current selection.
    p.control<QComboBox>("comboBox_scaling")->setCurrentIndex(4);
    discriminator->setValue(2e-12);
    EXPECT_DOUBLE_EQ(p.w.getDiscriminator(), 2e-12);
    p.w.setSampleRate(1000);

    p.w.currentEnabled(true);
    EXPECT_TRUE(p.w.getCurrentEnabled());
    // 2e-12 C per sample * 1000 samples per second = 2e-9 A. The stored value and the box are
    // checked separately because both have to be converted.
    EXPECT_DOUBLE_EQ(p.w.getDiscriminator(), 2e-9);
    EXPECT_DOUBLE_EQ(discriminator->value(), 2e-9);
    EXPECT_EQ(discriminator->suffix(), " A");
    EXPECT_EQ(p.control<QScienceSpinBox>("integral_QScienceSpinBox")->suffix(), " A");
    EXPECT_EQ(p.image->axisTitle(QwtPlot::yRight).text(), "Intensity (A)");
    ASSERT_EQ(scale.count(), 1);
    // takeFirst also empties the spy, so the count of 2 further down covers just the repeated
    // currentEnabled(true) and the setRange call.
    EXPECT_EQ(scale.takeFirst().at(0).toInt(), 4);
    p.w.currentEnabled(true);
    p.w.setRange(2e-6, 3e-9);
    EXPECT_DOUBLE_EQ(p.w.getDiscriminator(), 2e-9);
    EXPECT_EQ(scale.count(), 2); // re-applied, not converted
    p.w.currentEnabled(false);
    // 2e-9 A / 1000 gives the starting 2e-12 C again; a repeated conversion above would show here
    // as a wrong power of ten.
    EXPECT_DOUBLE_EQ(p.w.getDiscriminator(), 2e-12);
    EXPECT_EQ(discriminator->suffix(), " C");

    // Without a sample rate above 0 the values keep their size and sign.
    for (int rate : {-1, 0}) {
        // Each rate gets a fresh panel so that no earlier conversion carries over. Applied
        // blindly, a rate of -1 would flip the sign, and a rate of 0 would wipe the value and then
        // divide by zero on the way back, which is what the isfinite check would catch.
        Panel q;
        auto* box = q.control<QScienceSpinBox>("discriminator_QScienceSpinBox");
        box->setValue(2e-12);
        q.w.setSampleRate(rate);
        q.w.currentEnabled(true);
        EXPECT_DOUBLE_EQ(q.w.getDiscriminator(), 2e-12) << rate;
        EXPECT_EQ(box->suffix(), " A") << rate;
        q.w.currentEnabled(false);
        EXPECT_DOUBLE_EQ(q.w.getDiscriminator(), 2e-12) << rate;
        EXPECT_TRUE(std::isfinite(box->value())) << rate;
    }
    // A discriminator of 0 stays 0.
    Panel z;
    z.w.setSampleRate(1000);
    z.w.currentEnabled(true);
    z.w.currentEnabled(false);
    EXPECT_EQ(z.w.getDiscriminator(), 0.0);
}

// Drives the controls as a user would and reads the result from the plot items, so it is the
// connections that are tested and not just the widgets' own state.
TEST(Spectrogram, ControlsReachThePanel)
{
    Panel p;
    QSignalSpy scale(&p.w, &VRXSpectrogram::changedYScale);
    p.control<QComboBox>("comboBox_scaling")->setCurrentIndex(3);
    // Choosing an entry in the box does not emit changedYScale by itself; the setScale call below
    // does, with the index as its argument.
    EXPECT_EQ(scale.count(), 0);
    p.w.setScale(3);
    ASSERT_EQ(scale.count(), 1);
    EXPECT_EQ(scale.at(0).at(0).toInt(), 3);

    p.control<QCheckBox>("checkBox_ellipse")->setChecked(true);
    EXPECT_TRUE(p.control<QSpinBox>("spinBox_sigma")->isEnabled());
    EXPECT_TRUE(p.overlay->ellipseShown);
    p.control<QCheckBox>("checkBox_arrow")->setChecked(true);
    EXPECT_TRUE(p.overlay->arrowShown);
    p.control<QSpinBox>("spinBox_arrow")->setValue(3);
    EXPECT_EQ(p.overlay->arrowFactor, 3);
    p.control<QDoubleSpinBox>("xorigin_doubleSpinBox")->setValue(3.8);
    p.control<QDoubleSpinBox>("yorigin_doubleSpinBox")->setValue(-7.6);
    EXPECT_DOUBLE_EQ(p.overlay->xOrigin, 3.8);
    EXPECT_DOUBLE_EQ(p.overlay->yOrigin, -7.6);
    p.control<QCheckBox>("checkBox_threshold")->setChecked(true);
    EXPECT_TRUE(p.control<QScienceSpinBox>("threshold_QScienceSpinBox")->isEnabled());
    p.control<QCheckBox>("checkBox_smoothing")->setChecked(true);
    EXPECT_EQ(p.raster->resampleMode(), QwtMatrixRasterData::BilinearInterpolation);
    p.control<QCheckBox>("checkBox_smoothing")->setChecked(false);
    EXPECT_EQ(p.raster->resampleMode(), QwtMatrixRasterData::NearestNeighbour);
    p.control<QComboBox>("comboBox_color")->setCurrentIndex(1);
    // The map is asked over the interval 0 to 1, so 0.5 and 0.1 correspond to the cells of 50 and
    // 10 in the render test, which expects the same green and blue.
    EXPECT_EQ(QColor(p.spectrogram->colorMap()->rgb(QwtInterval(0, 1), 0.5)), QColor(Qt::green));
    EXPECT_EQ(QColor(p.spectrogram->colorMap()->rgb(QwtInterval(0, 1), 0.1)), QColor(Qt::blue));
    p.control<QCheckBox>("checkBox_meanY")->setChecked(false);
    // Starts as true so that the test fails if no curve titled "Mean Y" exists, instead of passing
    // without having looked at one.
    bool meanYShown = true;
    for (QwtPlotItem* item : p.trend->itemList())
        if (item->title().text() == "Mean Y")
            meanYShown = item->isVisible();
    EXPECT_FALSE(meanYShown);

    // The threshold boxes step by decades and never below 0.
    auto* threshold = p.control<QScienceSpinBox>("threshold_QScienceSpinBox");
    threshold->setValue(1e-12);
    // One key press multiplies or divides by ten: up from 1e-12 to 1e-11, then twice down to
    // 1e-13. A fixed step would be useless across values this far apart.
    QTest::keyClick(threshold, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(threshold->value(), 1e-11);
    QTest::keyClick(threshold, Qt::Key_Down);
    QTest::keyClick(threshold, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(threshold->value(), 1e-13);
    // A negative value is clamped to the box's lower limit rather than refused, so the box ends at
    // 0 and does not keep 1e-13.
    threshold->setValue(-5);
    EXPECT_EQ(threshold->value(), 0.0);
    // Negative rotations show as such.
    auto* rotation = p.control<QDoubleSpinBox>("doubleSpinBox_rotation");
    rotation->setValue(-45.5);
    EXPECT_DOUBLE_EQ(rotation->value(), -45.5);
    EXPECT_EQ(rotation->suffix(), " °");

    // setEnabled only clears the history; the widget stays usable.
    p.w.setEnabled(false);
    // QWidget::setEnabled is not virtual, so the effect depends on the type the call is made
    // through. Calling it through a QWidget pointer would run the base version and really disable
    // the widget.
    EXPECT_TRUE(p.w.isEnabled());

    p.w.scaleEnabled(false);
    EXPECT_TRUE(p.control<QComboBox>("comboBox_scaling")->isHidden());
    EXPECT_TRUE(p.control<QLabel>("label_scaling")->isHidden());
}

TEST(Spectrogram, SidebarOffMovesTheReadoutsUp)
{
    Panel p;
    p.w.sidebarEnabled(true);
    EXPECT_FALSE(p.control<QFrame>("QFrame_calculations")->isHidden());
    EXPECT_TRUE(p.control<QFrame>("frame_diagnostic")->isHidden());
    auto* meanx = p.control<QDoubleSpinBox>("doubleSpinBox_meanx");
    auto* frameDiagnostic = p.control<QFrame>("frame_diagnostic");
    // Records where the readout starts. Without this the later ancestor checks could pass even if
    // nothing had moved.
    EXPECT_FALSE(frameDiagnostic->isAncestorOf(meanx));

    // Turning the sidebar off hides its frame and shows the diagnostic frame, and the readouts
    // change parent. They have to leave the sidebar, because a child of a hidden frame cannot be
    // seen.
    p.w.sidebarEnabled(false);
    EXPECT_TRUE(p.control<QFrame>("QFrame_calculations")->isHidden());
    EXPECT_TRUE(p.control<QFrame>("frame_xy")->isHidden());
    EXPECT_FALSE(frameDiagnostic->isHidden());
    for (const char* box : {"doubleSpinBox_meanx", "doubleSpinBox_meany", "doubleSpinBox_elongation"})
        EXPECT_TRUE(frameDiagnostic->isAncestorOf(p.control<QDoubleSpinBox>(box))) << box;

    p.w.resize(900, 480);
    p.w.show();
    QApplication::processEvents();
    EXPECT_TRUE(p.w.grab().save(screenshotPath("spectrogram_sidebar_off.png")));

    p.w.sidebarEnabled(true);
    EXPECT_TRUE(frameDiagnostic->isHidden());
    EXPECT_TRUE(frameDiagnostic->isAncestorOf(meanx)); // not moved back
}

TEST(Spectrogram, HoverNamesThePadOrPixel)
{
    Panel p;
    EXPECT_EQ(p.hover->trackerTextF(QPointF(3.5, 3.5)).text(), "NULL"); // nothing shown yet
    QVector<double> values(144);
    // Each value is half its index, so the number in the tracker text reveals which cell was read.
    for (int i = 0; i < 144; ++i)
        values[i] = i * 0.5;
    p.hover->values = values;
    // Cell 0 lies on the grid and has a value, yet this corner has no channel in the pad map. That
    // answer differs from "NULL", which is given for negative positions and for cells without a
    // value.
    EXPECT_EQ(p.hover->trackerTextF(QPointF(0.5, 0.5)).text(), "Out of bounds");
    // Positions are rounded down: (6.2, 5.9) is column 6, row 5, index 5 * 12 + 6 = 66, value 33.
    // Likewise (11.9, 6.1) gives 6 * 12 + 11 = 83, value 41.5.
    EXPECT_EQ(p.hover->trackerTextF(QPointF(6.2, 5.9)).text(), "Channel 1: 33");
    EXPECT_EQ(p.hover->trackerTextF(QPointF(11.9, 6.1)).text(), "Channel 124: 41.5");
    EXPECT_EQ(p.hover->trackerTextF(QPointF(15, 15)).text(), "Out of bounds"); // clamped to the last cell
    EXPECT_EQ(p.hover->trackerTextF(QPointF(-3, 2)).text(), "NULL");
    const QwtText text = p.hover->trackerTextF(QPointF(6.2, 5.9));
    EXPECT_EQ(text.font().pointSize(), 14);
    EXPECT_EQ(text.backgroundBrush().color(), QColor(Qt::white));

    p.w.setQZ134(true);
    // After the switch the hover still holds the 144 pixel values, but it now counts 32 per row:
    // 10 * 32 + 3 = 323 lies past the end. The lookup has to check the size, since mode and values
    // do not change together.
    EXPECT_EQ(p.hover->trackerTextF(QPointF(3.5, 10.5)).text(), "NULL"); // 144 values, 32 per row
    QVector<double> strip(1024);
    for (int i = 0; i < 1024; ++i)
        strip[i] = i;
    p.hover->values = strip;
    // The text names the column first and the row second, while the value is stored row first: 4 *
    // 32 + 3 = 131.
    EXPECT_EQ(p.hover->trackerTextF(QPointF(3.5, 4.5)).text(), "Index [3][4]: 131");
    EXPECT_EQ(p.hover->trackerTextF(QPointF(31.9, 31.9)).text(), "Index [31][31]: 1023");
}

TEST(Spectrogram, SquareContainerAndTrendRuns)
{
    struct Case { QSize container; QSize plot; };
    // The canvas must come out square once the axes are taken off: 40 + 60 = 100 px across and 30
    // px down. In 400 x 300 the height decides: 300 - 30 = 270, so the plot is 370 wide. In 300 x
    // 400 the width decides: 300 - 100 = 200, so it is 230 high.
    for (const Case& c : {Case{{400, 300}, {370, 300}}, Case{{300, 400}, {300, 230}}}) {
        auto* plot = new QwtPlot;
        plot->setAxisScaleDraw(QwtPlot::yLeft, new FixedExtentDraw(40));
        // The test does not switch the right axis on, and QwtPlot has it off by default, yet its
        // 60 px are part of the expected sizes.
        plot->setAxisScaleDraw(QwtPlot::yRight, new FixedExtentDraw(60));
        plot->setAxisScaleDraw(QwtPlot::xBottom, new FixedExtentDraw(30));
        SquarePlot square(plot);
        square.resize(c.container);
        square.show();
        QApplication::processEvents();
        EXPECT_EQ(plot->size(), c.plot) << c.container.width() << "x" << c.container.height();
    }

    RecordingCurve<MeanCurve> curve;
    // The times make three runs: 0 to 0.2, then a jump of 0.8 to 1.0 and 1.1, then a step
    // backwards to 1.05. Both the long gap and the backward step must break the line. The run of
    // three points is recorded with L, those of two and one with D.
    curve.setSamples(QVector<QPointF>{{0, 1}, {0.1, 1}, {0.2, 1}, {1.0, 1}, {1.1, 1}, {1.05, 1}});
    QImage canvas(100, 100, QImage::Format_RGB32);
    QPainter painter(&canvas);
    QwtScaleMap x, y;
    x.setPaintInterval(0, 100);
    y.setPaintInterval(100, 0);
    curve.draw(&painter, x, y, QRectF(0, 0, 100, 100));
    EXPECT_EQ(curve.runs, "L0-2 D3-4 D5-5 ");
    EXPECT_TRUE(curve.testRenderHint(QwtPlotItem::RenderAntialiased));
    // Checked after drawing: however the short runs were drawn, the curve must end with its style
    // back at Lines, or the next draw would start from the wrong one.
    EXPECT_EQ(curve.style(), QwtPlotCurve::Lines);
}

// Both image modes in both colour maps, with known intensities at known
// cells: each cell shows the colour the map gives its value.
TEST(Spectrogram, RendersEachModeAndColourMap)
{
    struct Cell { int row; int column; double value; QColor grey; QColor colour; };
    // The values run from 0 to 100, the raster's intensity range, so each is a percentage of the
    // map. The greys are value / 100 * 255 rounded: 50 gives 127.5 and so 128, 10 gives 25.5 and
    // so 26. Zero is black in both maps.
    const std::vector<Cell> pixelCells = {
        {3, 8, 100, Qt::white, Qt::red},       {8, 3, 50, QColor(128, 128, 128), Qt::green},
        {5, 5, 10, QColor(26, 26, 26), Qt::blue}, {9, 9, 30, QColor(77, 77, 77), Qt::cyan},
        {6, 1, 70, QColor(179, 179, 179), Qt::yellow}, {2, 2, 0, Qt::black, Qt::black},
    };
    const std::vector<Cell> stripCells = {
        {10, 20, 100, Qt::white, Qt::red}, {25, 5, 50, QColor(128, 128, 128), Qt::green},
        {16, 16, 10, QColor(26, 26, 26), Qt::blue}, {3, 28, 0, Qt::black, Qt::black},
    };
    for (bool strips : {false, true}) {
        for (int scheme : {0, 1}) {
            Panel p;
            p.showOnScreen();
            if (strips)
                p.w.setQZ134(true);
            p.control<QComboBox>("comboBox_color")->setCurrentIndex(scheme);
            const int n = strips ? 32 : 12;
            const std::vector<Cell>& cells = strips ? stripCells : pixelCells;
            // The vector is n * n long and filled row by row, the layout that show() hands to the
            // raster and the hover; cells not listed stay 0.
            QVector<double> image(n * n, 0.0);
            for (const Cell& c : cells)
                image[c.row * n + c.column] = c.value;
            // The beam centre and its ellipse beside the checked cells.
            p.overlay->centreX = strips ? 8.5 : 9.5;
            // The centre is in axis units, so a half such as 8.5 is the middle of a cell. These
            // fields are plain members whose change draws nothing; the replot in show() paints
            // them.
            p.overlay->centreY = strips ? 8.5 : 6.5;
            p.overlay->a = 1.5;
            p.overlay->b = 0.8;
            p.overlay->rotation = 30;
            p.control<QCheckBox>("checkBox_ellipse")->setChecked(true);
            p.show(image, n);
            QApplication::processEvents();

            const char* names[2][2] = {{"spectrogram_pixelmap_greyscale.png", "spectrogram_pixelmap_colour.png"},
                                       {"spectrogram_strips_greyscale.png", "spectrogram_strips_colour.png"}};
            ASSERT_TRUE(p.w.grab().save(screenshotPath(names[strips][scheme])));
            const QImage canvas = canvasImage(p.image);
            for (const Cell& c : cells) {
                // The column gives x and the row gives y, the reverse of the order in Cell. Adding
                // 0.5 probes the middle of the cell, away from its edges, where rounding could
                // pick up a neighbour.
                const QPoint at = canvasPoint(p.image, c.column + 0.5, c.row + 0.5);
                const QColor want = scheme == 0 ? c.grey : c.colour;
                EXPECT_TRUE(near(canvas.pixelColor(at), want, 3))
                    << (strips ? "strips" : "pixels") << " scheme " << scheme << " cell " << c.row << ","
                    << c.column << " got " << canvas.pixelColor(at).name().toStdString();
            }
            const QPoint centre = canvasPoint(p.image, p.overlay->centreX, p.overlay->centreY);
            // The overlay is drawn over the image, so its blue centre mark must win over the black
            // cell below it.
            EXPECT_TRUE(near(canvas.pixelColor(centre), Qt::blue, 8));
            // The colour bar spans the intensity range.
            p.image->updateAxes();
            EXPECT_DOUBLE_EQ(p.image->axisScaleDiv(QwtPlot::yRight).upperBound(), 100);
        }
    }
}

TEST(Spectrogram, InvertedImageAndOverlayMarks)
{
    Panel p;
    p.showOnScreen();
    QVector<double> image(144, 0.0);
    // One white cell in row 5, column 0, index 60. A single cell at the edge shows plainly which
    // way the image is turned.
    image[5 * 12 + 0] = 100; // column 0
    p.control<QCheckBox>("checkBox_invertX")->setChecked(true);
    p.control<QCheckBox>("checkBox_arrow")->setChecked(true);
    p.control<QSpinBox>("spinBox_arrow")->setValue(2);
    p.overlay->centreX = 8.5;
    p.overlay->centreY = 3.5;
    p.overlay->belowThreshold = true;
    p.show(image, 12);
    QApplication::processEvents();
    ASSERT_TRUE(p.w.grab().save(screenshotPath("spectrogram_inverted_marks.png")));
    const QImage canvas = canvasImage(p.image);
    // Column 0 is at the right now.
    const QPoint cell = canvasPoint(p.image, 0.5, 5.5);
    // Column 0 has its middle 11.5 / 12 of the way across the inverted canvas, well inside the
    // last quarter; without the inversion it would be at 0.5 / 12.
    EXPECT_GT(cell.x(), canvas.width() * 3 / 4);
    EXPECT_TRUE(near(canvas.pixelColor(cell), Qt::white, 3));
    // The below-threshold mark in the top-right corner, probed where its
    // diagonals cross (the box's size follows the canvas).
    const double a = p.image->canvas()->contentsRect().width() / 12.0;
    // Here a is the width of one of the 12 cells in pixels. With a canvas 360 px wide a is 30, and
    // the crossing is at x = 11.5 * 30 - 3 = 342, y = (8 + 30) / 2 = 19.
    const QPointF cross(11.5 * a - 3, (8 + a) / 2);
    EXPECT_TRUE(colourAround(canvas, cross.toPoint(), Qt::yellow, 1, 40));
    // The green arrow from the origin past the centre, twice its distance.
    const QPoint origin = canvasPoint(p.image, 6, 6);
    const QPoint centre = canvasPoint(p.image, 8.5, 3.5);
    // With factor 2 the arrow ends at twice the distance to the centre, so 1.6 is past the centre
    // and short of the tip. In cells: from (6, 6) by (2.5, -2.5) * 1.6 to (10, 2), while the tip
    // is at (11, 1).
    const QPoint beyond = origin + (centre - origin) * 1.6;
    EXPECT_TRUE(colourAround(canvas, beyond, Qt::green, 2, 40));
}

// The sidebar's readouts hold the widest values they can show, at the
// panel's smallest size and at its usual one, in whatever font the platform
// picked.
TEST(Spectrogram, ReadoutsShowTheirWidestValues)
{
    struct Readout { const char* box; double value; };
    // The widest text is not the largest number: -1.0e-111 needs two minus signs and a three-digit
    // exponent. The threshold is given a positive value because its box turns negative ones into
    // 0.
    const Readout readouts[] = {
        {"max_QScienceSpinBox", -1.79e308},
        {"integral_QScienceSpinBox", -1.0e-111},
        {"doubleSpinBox_rotation", -179.99},
        {"doubleSpinBox_meanx", -9999.99},
        {"doubleSpinBox_meany", -9999.99},
        {"doubleSpinBox_major", -9999.99},
        {"doubleSpinBox_minor", -9999.99},
        {"doubleSpinBox_dx", -9999.99},
        {"doubleSpinBox_dy", -9999.99},
        {"doubleSpinBox_elongation", -999.99},
        {"threshold_QScienceSpinBox", 1.79e308},
        {"discriminator_QScienceSpinBox", 1.79e308},
        {"xorigin_doubleSpinBox", -22.8},
        {"yorigin_doubleSpinBox", -22.8},
    };
    struct Size { QSize size; const char* render; };
    for (const Size& s : {Size{{760, 428}, "spectrogram_readouts_smallest.png"},
                          Size{{1130, 637}, "spectrogram_readouts_usual.png"}}) {
        Panel p;
        p.showOnScreen();
        // Replaces the size set by showOnScreen. The values are then set in one loop and measured
        // in another, after the events have run, so the layout has settled with all of them in
        // place.
        p.w.resize(s.size);
        for (const Readout& r : readouts) {
            auto* box = p.control<QDoubleSpinBox>(r.box);
            box->setEnabled(true);
            box->setValue(r.value);
        }
        QApplication::processEvents();
        ASSERT_TRUE(p.w.grab().save(screenshotPath(s.render)));
        for (const Readout& r : readouts) {
            auto* edit = p.control<QDoubleSpinBox>(r.box)->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr) << r.box;
            // The text area of the edit: its contents less the text margins
            // and the two pixels it keeps clear at either side.
            const QMargins m = edit->textMargins();
            const int room = edit->contentsRect().width() - m.left() - m.right() - 4;
            // The text of a spin box's edit includes prefix and suffix, so the unit is measured
            // along with the number. The edit's own font metrics are used, which keeps the check
            // independent of the font.
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()), room)
                << r.box << " '" << edit->text().toStdString() << "' at " << s.size.width() << "x"
                << s.size.height();
        }
    }
}

// Neither image axis runs its labels together, in either image mode, with
// the plots as wide as at the panel's usual size and at a larger one.
TEST(Spectrogram, ImageTickLabelsKeepApart)
{
    struct Case { bool strips; QSize size; const char* render; };
    const Case cases[] = {
        {false, {1130, 637}, "spectrogram_ticks_pixels_usual.png"},
        {true, {1130, 637}, "spectrogram_ticks_strips_usual.png"},
        {false, {1500, 850}, "spectrogram_ticks_pixels_large.png"},
        {true, {1500, 850}, "spectrogram_ticks_strips_large.png"},
    };
    for (const Case& c : cases) {
        const bool strips = c.strips;
        Panel p;
        p.showOnScreen();
        // The given width is meant for the plots, so the panel's own width is worked out from it,
        // as showOnScreen does.
        p.w.resize(widthForPlots(p.w, c.size.width()), c.size.height());
        if (strips)
            p.w.setQZ134(true);
        QApplication::processEvents();
        QApplication::processEvents();
        ASSERT_TRUE(p.w.grab().save(screenshotPath(c.render)));
        ASSERT_GT(p.image->canvas()->width(), 0) << c.render;
        for (int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
            // Read through axis(), which updates the axes first, so the ticks belong to the size
            // and mode just set.
            const QwtScaleDiv div = p.axis(axis);
            const QwtScaleDraw* draw = p.image->axisScaleDraw(axis);
            const QFont font = p.image->axisWidget(axis)->font();
            const QwtScaleMap map = p.image->canvasMap(axis);
            QList<double> ticks = div.ticks(QwtScaleDiv::MajorTick);
            ASSERT_GE(ticks.size(), 2) << c.render << " axis " << axis;
            // Both ends of the grid keep a label.
            const int n = strips ? 32 : 12;
            // Thinning out labels to avoid overlaps must not drop 0 or the last position, 12 or
            // 32; otherwise the spacing check below could pass with the ends unlabelled.
            EXPECT_TRUE(ticks.contains(0.0) && ticks.contains(double(n))) << c.render << " axis " << axis;
            std::vector<std::pair<double, double>> extents;
            for (double t : ticks) {
                const QSizeF size = draw->labelSize(font, t);
                const double at = map.transform(t);
                // Labels are centred on their ticks, and what can collide is their width along the
                // bottom axis but their height along the left one.
                const double half = (axis == QwtPlot::xBottom ? size.width() : size.height()) / 2;
                extents.push_back({at - half, at + half});
            }
            // Pixel positions can fall as tick values rise, depending on the axis direction.
            // Sorting puts neighbours on screen next to each other, so comparing adjacent pairs is
            // enough.
            std::sort(extents.begin(), extents.end());
            // Touching labels are allowed, overlapping ones are not: a label 40 px wide centred at
            // 100 covers 80 to 120, so the next may start at 120 but not at 119.
            for (size_t i = 1; i < extents.size(); ++i)
                EXPECT_LE(extents[i - 1].second, extents[i].first)
                    << c.render << " axis " << axis << " labels " << i - 1 << " and " << i;
        }
    }
}
