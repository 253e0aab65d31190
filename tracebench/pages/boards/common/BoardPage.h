// What every board page class takes in on top of the board page base: the
// page is also its model's callback interface (Application), and these
// members have one body for all of them.
// - ProcessStatus counts the update for the communication watchdog, then
//   runs the base's status handling (rate, status mailbox).
// - ProcessDeviceEvent hands the event to the base, which logs it.
// - ClearData empties the page's data model (plotData()); with
//   setTraceClearData the call is also written to the debug output.
// - PostConfigurationWord: the callback body of the boards whose whole
//   configuration is one 16-bit word.
// - BufferedStartup: the start-up hook of the pages whose boards collect in
//   buffered mode behind an R22-family controller (120 ms collection).
// - SubscribeAtNX: the AddSubscriptions body of a board behind an NX
//   device: its records on change, its samples every 50 ms.
// - DebugOnly: the body of the slots that only leave a trace.
#pragma once

#include "framework/VRXBoardManager.h"
#include "pages/boards/common/Mailbox.h"
#include "pages/boards/common/R22SampleTime.h"

#include "boards/VRXBoard.h"
#include "core/VRXRecords.h"
#include "nx/VRXDeviceNX.h"

#include "models/VRXAbstractPlotDataModel.h"

#include <QDebug>

#include <initializer_list>

namespace Tracebench {

// The collection time-out of buffered mode, in milliseconds.
constexpr uint32_t kBufferedCollectTimeoutMs = 120;
// How often a board behind an NX device posts its samples, in milliseconds.
constexpr int32_t kBoardDataRateMs = 50;

template <class Application>
class BoardPage : public VRXBoardManager, public Application {
public:
    BoardPage(HwLink::VRXHardware* board, const QString& title, QWidget* parent = nullptr)
        : VRXBoardManager(board, title, parent)
    {
    }

    // Serves both the base's and the callback interface's virtual.
    bool ProcessStatus(HwLink::DeviceStatus status) override
    {
        this->updateProcessed();
        return VRXBoardManager::ProcessStatus(status);
    }
    // Events are not counted as updates.
    bool ProcessDeviceEvent(HwLink::DeviceEvent* event) override
    {
        return VRXBoardManager::ProcessDeviceEvent(event);
    }
    void ClearData() override
    {
        if (_traceClearData)
            qDebug("ClearData");
        if (PlotKit::VRXAbstractPlotDataModel* model = plotData())
            model->Clear();
    }

protected:
    HwLink::VRXApplication* boardApplication() override { return this; }
    // The page's data model; none in the base.
    virtual PlotKit::VRXAbstractPlotDataModel* plotData() const { return nullptr; }
    void setTraceClearData(bool on) { _traceClearData = on; }

    template <class Word>
    static bool PostConfigurationWord(Mailbox<Word>& mailbox, const Word* configuration)
    {
        static_assert(sizeof(Word) == 2, "a configuration of one 16-bit word");
        if (!configuration)
            return false;
        mailbox.Post(*configuration);
        return true;
    }

    // Runs before the worker exists: the board is set up before any
    // command is processed. Boards behind other devices keep the library's
    // defaults.
    bool BufferedStartup()
    {
        qDebug("SpecificActiveObjectStartup");
        const bool started = VRXBoardManager::SpecificActiveObjectStartup();
        if (HwLink::VRXBoard* own = board()) {
            if (R22SampleTime::BehindR22(own)) {
                own->SetBufferedMode(true);
                own->SetAsynchronousDataCollectTimeout(kBufferedCollectTimeoutMs);
            }
        }
        return started;
    }

    // Worker thread, from the comms start-up (AddSubscriptions).
    void SubscribeAtNX(std::initializer_list<HwLink::VRX_DataTypes> onChange, HwLink::VRX_DataTypes data)
    {
        HwLink::VRXBoard* own = board();
        HwLink::VRXHardware* loop = own ? own->parent() : nullptr;
        auto* nx = dynamic_cast<HwLink::VRXDeviceNX*>(loop ? loop->parent() : nullptr);
        if (!nx)
            return;
        for (HwLink::VRX_DataTypes type : onChange)
            nx->AddSubscription(own, HwLink::DataUpdateSubscription{type, HwLink::UPDATE_ON_CHANGE});
        nx->AddSubscription(own, HwLink::DataUpdateSubscription{data, HwLink::UpdateRates(kBoardDataRateMs)});
    }

    static void DebugOnly(const char* slot) { qDebug("%s", slot); }

private:
    bool _traceClearData = false;
};

} // namespace Tracebench
