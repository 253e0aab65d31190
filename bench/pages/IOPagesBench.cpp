// What the refresh of the V17 and V43 pages costs while their board
// streams, beside the bare chain every board page has, measured in the
// same run: per 150 ms refresh the samples of 1 kHz (150) arrive, then the
// refresh runs. The page's refresh shows them in its latest-value table and
// strip plot (the V43 with all eight channels) and fills its widgets from
// the mailboxes; the bare chain is the same data model in the same strip
// plot and latest-value table with the rows announced (SyncRows), and
// nothing of the page's own.
// Aim: the page at most 1.5 times the bare chain.
// usage: io_pages_bench [refreshes]   (offscreen is fine)
#include "pages/boards/V17/V17Manager.h"
#include "pages/boards/V43/V43Manager.h"

#include "framework/V17BufferedDataModel.h"
#include "framework/V43BufferedDataModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"

#include <QApplication>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamplesPerRefresh = 150;

template <class Record>
Record Sample(uint32_t n)
{
    Record sample{};
    sample.seconds = n / 1000 + 1;
    sample.nanoseconds = (n % 1000) * 1000000;
    sample.triggerCount = n;
    sample.digitalInputs = uint8_t(n);
    for (float& value : sample.analogInputs)
        value = float(n % 97) * 0.01f;
    return sample;
}

// Microseconds per refresh of the page, best of five.
template <class Page, class Board, class Output>
double PageRefresh(int refreshes)
{
    Board board("bench", 3, nullptr);
    Page page(&board);
    page.resize(1000, 700);
    page.show();
    QApplication::processEvents();
    double best = 1e300;
    uint32_t n = 0;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        for (int r = 0; r < refreshes; ++r) {
            for (int s = 0; s < kSamplesPerRefresh; ++s) {
                auto sample = Sample<typename Board::DataRecord>(++n);
                page.ProcessData(&sample);
            }
            Output output{};
            output.period = 0.001f;
            output.triggerPoints = 0xFFFFFFFFu;
            output.digitalOutputs = uint8_t(r);
            page.ProcessBoardOutput(&output);
            QApplication::processEvents(); // the queued samples reach the model
            page.ProcessGUIUpdates();
            QApplication::processEvents(); // the views paint
        }
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / refreshes);
    }
    return best;
}

// The bare chain: the data model in a strip plot and, through its
// latest-value proxy, in a table.
template <class Model, class Record>
double BareRefresh(int refreshes)
{
    Model model;
    model.setAutoUpdate(false);
    PlotKit::VRXLatestPlotDataProxyModel latest;
    latest.setSourceModel(&model);
    QWidget window;
    window.resize(1000, 700);
    auto* plot = new PlotKit::VRXScope(&window);
    plot->setGeometry(0, 0, 700, 450);
    plot->setModel(&model);
    plot->SetPlotMode(PlotKit::VRXScope::PlotMode(0));
    plot->SetRange(-10, 10);
    auto* view = new QTreeView(&window);
    view->setGeometry(720, 0, 250, 300);
    view->setModel(&latest);
    window.show();
    QApplication::processEvents();
    double best = 1e300;
    uint32_t n = 0;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        for (int r = 0; r < refreshes; ++r) {
            for (int s = 0; s < kSamplesPerRefresh; ++s)
                model.AddData(Sample<Record>(++n));
            QApplication::processEvents();
            model.SyncRows();
            QApplication::processEvents();
        }
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count() / refreshes);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int refreshes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    std::printf("one refresh with %d new samples, %d refreshes, best of 5 (aim: ratio at most 1.5)\n",
                kSamplesPerRefresh, refreshes);
    const double v17 = PageRefresh<Tracebench::V17Manager, HwLink::V17, HwLink::V17::VRX_OutputV17>(refreshes);
    const double v17Bare = BareRefresh<Tracebench::V17BufferedDataModel, HwLink::V17::VRX_DataV17>(refreshes);
    std::printf("V17 page  %9.1f us   bare chain %9.1f us   ratio %.2f\n", v17, v17Bare, v17 / v17Bare);
    const double v43 = PageRefresh<Tracebench::V43Manager, HwLink::V43, HwLink::V43::VRX_OutputV43>(refreshes);
    const double v43Bare = BareRefresh<Tracebench::V43BufferedDataModel, HwLink::V43::VRX_DataV43>(refreshes);
    std::printf("V43 page  %9.1f us   bare chain %9.1f us   ratio %.2f\n", v43, v43Bare, v43 / v43Bare);
    return 0;
}
