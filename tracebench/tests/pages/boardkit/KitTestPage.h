// A board page of the tests' own on the kit: the shared members of
// BoardPage, a data model of one channel, and a Setup page with one
// high-voltage output (switch, set point, limit) under the safety rule.
// Its commands: 1 switch (on byte, set point), 2 set point, 3 limit; the
// test board takes the bias in volts as its trigger-points word and the
// limit as its trigger-source byte, so that each act is one frame to count.
#pragma once

#include "pages/boards/common/BoardPage.h"
#include "pages/boards/common/HighVoltageControl.h"

#include "framework/QZ5BufferedDataModel.h"

#include "boards/Q91/Q91.h"
#include "boards/VRXBoard.h"
#include "core/VRXApplication.h"
#include "core/VRXQueueMessage.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QToolButton>

#include <cstring>
#include <memory>

namespace KitTest {

enum Command : uint32_t { SwitchCommand = 1, SetPointCommand = 2, LimitCommand = 3 };

// The template argument is the application class that BoardPage builds on: the tests of the page's
// own members take the default, while the walk test passes the Q91 application.
template <class Application = HwLink::VRXApplication>
class KitTestPage : public Tracebench::BoardPage<Application> {
    using Base = Tracebench::BoardPage<Application>;

public:
    explicit KitTestPage(HwLink::VRXHardware* board) : Base(board, QStringLiteral("Kit Test Board"))
    {
        // The updating flag is up while the widgets are built and comes down as the last step, the
        // same bracket that ProcessGUIUpdates puts around a refresh.
        this->setGUIUpdating(true);
        data = new Tracebench::QZ5BufferedDataModel(this);
        // With automatic updates off, added records announce no rows until SyncRows runs, which
        // ProcessGUIUpdates does on each refresh.
        data->setAutoUpdate(false);
        QWidget* setup = this->AddPage(1, QStringLiteral("Setup"));
        setup->setObjectName(QStringLiteral("SetupPage"));
        auto* form = new QFormLayout(setup);
        hvSwitch = new QToolButton(setup);
        hvSwitch->setObjectName(QStringLiteral("HVEnableButton"));
        hvSwitch->setText(QStringLiteral("HV:"));
        setPoint = Volts(setup, "HVSetPointEdit");
        limit = Volts(setup, "HVLimitEdit");
        readback = Volts(setup, "HVReadback");
        form->addRow(QStringLiteral("High voltage"), hvSwitch);
        form->addRow(QStringLiteral("Set point"), setPoint);
        form->addRow(QStringLiteral("Limit"), limit);
        form->addRow(QString(), readback);
        Tracebench::HighVoltageControl::Acts acts;
        // The acts only queue a message; the board call follows when ProcessDeviceSpecificMessage
        // takes it off. The on byte matters to the switch command alone, so the set point's 1 and
        // the limit's 0 are not read there.
        acts.queueSwitch = [this](bool on, double volts) { Queue(SwitchCommand, on ? 1 : 0, volts); };
        acts.queueSetPoint = [this](double volts) { Queue(SetPointCommand, 1, volts); };
        acts.queueLimit = [this](double volts) { Queue(LimitCommand, 0, volts); };
        acts.log = [this](const QString& line) { emit this->AddLogMessageSig(line); };
        hv = new Tracebench::HighVoltageControl(QStringLiteral("Bias"), hvSwitch, setPoint, limit, acts, this);
        hv->SetReadback(readback);
        this->setTraceClearData(true);
        this->setGUIUpdating(false);
    }
    // The page is stopped here and not left to a base destructor, because by then this class's
    // overrides and members would already be gone.
    ~KitTestPage() override { this->StopPage(); }

    void ProcessGUIUpdates() override
    {
        this->setGUIUpdating(true);
        data->SyncRows();
        this->UpdateGUI();
        this->setGUIUpdating(false);
    }
    // Takes ownership of the message: it is freed on every return, also when the command is
    // unknown and the answer is false, so a caller must not use it afterwards.
    bool ProcessDeviceSpecificMessage(HwLink::VRXQueueMessage* message) override
    {
        std::unique_ptr<HwLink::VRXQueueMessage> owned(message);
        uint8_t on = 0;
        float volts = 0.0f;
        // Reads the layout that Queue packs: byte 0 is the on byte, bytes 1 to 4 are a float in
        // host order. The float starts at an odd offset, so it is copied out and not read through
        // a cast pointer. Both copies count on all five bytes being there.
        std::memcpy(&on, message->GetData(), 1);
        std::memcpy(&volts, message->GetData() + 1, sizeof volts);
        HwLink::VRX_Return result;
        HwLink::VRXBoard* own = this->board();
        bool made = false;
        switch (message->GetCommand()) {
        case SwitchCommand:
            // Switching off sends 0 whatever volts the message carries; switching on with 250.0
            // sends 250.
            made = own->SetTriggerPoints(on ? unsigned(volts) : 0u, &result);
            break;
        case SetPointCommand:
            made = own->SetTriggerPoints(unsigned(volts), &result);
            break;
        case LimitCommand:
            made = own->SetTriggerSource(uint8_t(volts), &result);
            break;
        default:
            return false;
        }
        // A call that failed without giving a reason is turned into a timeout, so that a failure
        // is not logged with an error of zero.
        if (!made && result.error == 0)
            result.error = HwLink::VRX_TIMEOUT;
        const QString name = DeviceSpecificCommandName(message->GetCommand());
        // The UTF-8 bytes are a temporary that lives until this statement ends, long enough for
        // the call.
        return this->LogCommandResult(result, name.toUtf8().constData());
    }
    // Behind an NX device the test page takes the records a Q91 posts.
    void AddSubscriptions() override
    {
        using Q91 = HwLink::Q91;
        this->SubscribeAtNX({Q91::OUTPUT_TYPE, Q91::CALIBRATION_TYPE, Q91::CONFIGURATION_TYPE, Q91::VALUE_TYPE},
                            Q91::DATA_TYPE);
    }
    // These names open the result lines in the log, such as "SetHighVoltage accepted by device.",
    // and the safety tests wait for those exact texts. A number that is not one of the three goes
    // on to the base class.
    QString DeviceSpecificCommandName(uint32_t command) const override
    {
        switch (command) {
        case SwitchCommand:
            return QStringLiteral("SetHighVoltage");
        case SetPointCommand:
            return QStringLiteral("SetHighVoltageSetPoint");
        case LimitCommand:
            return QStringLiteral("SetHighVoltageLimit");
        default:
            return Base::DeviceSpecificCommandName(command);
        }
    }

    using Base::BufferedStartup;
    using Base::PostConfigurationWord;
    using Base::SpecificActiveObjectStartup;

    // Public so that the tests can drive the fields and read the model directly. The model and the
    // widgets get Qt parents in the constructor, so these pointers do not own them.
    Tracebench::QZ5BufferedDataModel* data = nullptr;
    QToolButton* hvSwitch = nullptr;
    QDoubleSpinBox* setPoint = nullptr;
    QDoubleSpinBox* limit = nullptr;
    QDoubleSpinBox* readback = nullptr;
    Tracebench::HighVoltageControl* hv = nullptr;

protected:
    PlotKit::VRXAbstractPlotDataModel* plotData() const override { return data; }

private:
    // With no decimals the field holds whole volts from 0 to 1000, so the conversion to an
    // unsigned bias loses no fraction.
    static QDoubleSpinBox* Volts(QWidget* parent, const char* name)
    {
        auto* box = new QDoubleSpinBox(parent);
        box->setObjectName(QLatin1String(name));
        box->setRange(0, 1000);
        box->setDecimals(0);
        return box;
    }
    // Packs the on byte and the volts, narrowed to a float, into five bytes: switch on at 250
    // gives 1 followed by the four bytes of 250.0f. The message passes to the queue only if the
    // queue accepts it; otherwise it is deleted here.
    void Queue(uint32_t command, uint8_t on, double volts)
    {
        auto* message = new HwLink::VRXQueueMessage;
        message->SetCommand(command);
        const float value = float(volts);
        uint8_t payload[5];
        payload[0] = on;
        std::memcpy(payload + 1, &value, sizeof value);
        message->SetData(payload, sizeof payload);
        if (!this->AddMessageToQueue(message))
            delete message;
    }
};

} // namespace KitTest
