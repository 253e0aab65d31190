/*
 * Shows an interlock board's status word as lamps and turns button clicks into board commands. A
 * click handler passes a function to Send, which either refuses it on the spot or queues it on the
 * Worker's thread; the outcome comes back as CommandCompleted either way. The board pointer,
 * running flag, pending count and widgets belong to the GUI thread. The worker therefore gets its
 * own copies of what it needs and reports through a queued call. The status word is atomic, so
 * another thread may store it while the GUI thread draws it later.
 */
#include "tools/VRXInterlockBoardUI.h"

#include "ui_VRXInterlockBoardPage.h"

#include "hardware/VRXHardware.h"
#include "interlock/VRXInterlockBoard.h"
#include "shell/HardwareMetaType.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Tracebench {

using HwLink::VRX_Return;
using HwLink::VRXInterlockBoard;

namespace {

// Clicks beyond this many waiting commands are refused, not stacked up.
constexpr int kMostPending = 16;

// Pairs a bit number with a pointer to a member of the form class, so the table can be constant
// and is applied to a page's own form only when the lamps are drawn.
struct StatusLamp {
    int bit;
    QwwLed* Ui_VRXInterlockBoardPage::*lamp;
};

// Bits count from 0 at the least significant end. A bit without an entry here, such as 20 to 23,
// changes nothing on the page.
const StatusLamp kLamps[] = {
    {10, &Ui_VRXInterlockBoardPage::FaultLED},
    {11, &Ui_VRXInterlockBoardPage::EnableInLED},
    {12, &Ui_VRXInterlockBoardPage::EnabledLED},
    {13, &Ui_VRXInterlockBoardPage::CPLDStatALED},
    {14, &Ui_VRXInterlockBoardPage::CPLDStatBLED},
    {15, &Ui_VRXInterlockBoardPage::KeyswitchLED},
    {16, &Ui_VRXInterlockBoardPage::ModeLED},
    {17, &Ui_VRXInterlockBoardPage::InterlockStatusLED},
    {18, &Ui_VRXInterlockBoardPage::InterlockCommandLED},
    {19, &Ui_VRXInterlockBoardPage::InitialStateLED},
    {24, &Ui_VRXInterlockBoardPage::RelayCommandLED},
};

// The bit must be smaller than the width of unsigned int, or the shift is undefined. With word
// 0x8000, bit 15 gives true and bit 16 gives false.
bool BitSet(unsigned int word, int bit)
{
    return (word >> bit) & 1u;
}

} // namespace

// One thread that runs the board's synchronous calls in the order they were
// asked for, so that no call ever waits on the GUI thread. Commands not yet
// started when the panel goes are dropped; the running one is waited for
// (the device's own time-out bounds it).
struct VRXInterlockBoardUI::Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    // Must stay declared after the mutex, condition variable, queue and flag: members are built in
    // declaration order, and Run uses those four as soon as the thread starts.
    std::thread thread;
    // GUI thread only: asked for and not yet reported.
    int pending = 0;

    Worker() : thread([this] { Run(); }) {}

    ~Worker()
    {
        {
            // The flag changes under the lock so that the worker cannot test it, find it false and
            // then fall asleep past the wake-up that follows.
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
            jobs.clear();
        }
        wake.notify_all();
        // Blocks the GUI thread until the running job returns. Destroying a std::thread that is
        // still joinable would end the program.
        thread.join();
    }

    void Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            jobs.push_back(std::move(job));
        }
        // Only one thread ever waits here, so waking one is enough. The lock is already released,
        // so the worker does not wake just to wait for it.
        wake.notify_one();
    }

    void Run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                // The condition covers spurious wake-ups as well as a job posted before the worker
                // got here, whose notification nobody was waiting for.
                wake.wait(guard, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    return;
                // The job is taken out under the lock but run after it is released. Otherwise Post
                // would hold up the GUI thread for the length of a device call.
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
    }
};

VRXInterlockBoardUI::VRXInterlockBoardUI(QWidget* parent)
    : QWidget(parent)
    , _ui(new Ui_VRXInterlockBoardPage)
    , _worker(new Worker)
{
    RegisterHardwareMetaType();
    _ui->setupUi(this);
    // A command goes out only on a click of its own button: no key
    // repeats it and no dialog default presses it.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoRepeat(false);
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // With no board set yet this disables every push button, and the lamps start from a status
    // word of 0.
    UpdateButtons();
    UpdateStatusDisplay();
}

VRXInterlockBoardUI::~VRXInterlockBoardUI()
{
    // The worker goes first because its running job still uses this object to post its result.
    // That result is then discarded with the object's other posted events, so no CommandCompleted
    // follows for it.
    _worker.reset();
    delete _ui;
}

// Affects later clicks only. Commands already queued keep the pointer they were sent with, so the
// previous board has to outlive them.
void VRXInterlockBoardUI::SetInterlockBoard(VRXInterlockBoard* board)
{
    _board = board;
    UpdateButtons();
}

// Stopping blocks new commands but does not withdraw those already queued.
void VRXInterlockBoardUI::SetCommunicationRunning(bool running)
{
    _running = running;
    UpdateButtons();
}

void VRXInterlockBoardUI::SetStatus(unsigned int status)
{
    _status.store(status);
}

void VRXInterlockBoardUI::UpdateStatusDisplay()
{
    // Read once, so that all lamps and both labels describe the same word even if another thread
    // stores a new one meanwhile.
    const unsigned int word = _status.load();
    for (const StatusLamp& lamp : kLamps)
        (_ui->*lamp.lamp)->setChecked(BitSet(word, lamp.bit));
    _ui->KeyswitchLabel->setText(BitSet(word, 15) ? tr("Diagnostic") : tr("Normal"));
    _ui->ModeLabel->setText(BitSet(word, 16) ? tr("Diagnostic") : tr("Normal"));
}

// The count falls when a result is reported on the GUI thread, not when the board call returns, so
// it can stay above 0 briefly after the worker has finished.
int VRXInterlockBoardUI::PendingCommands() const
{
    return _worker->pending;
}

void VRXInterlockBoardUI::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _ui->retranslateUi(this);
        // The two state labels get their text from code, so they have to be translated again here,
        // after the form's own texts.
        UpdateStatusDisplay();
    }
}

// Finds the push buttons at any depth, so the relay buttons follow the same rule although they do
// not go through Send.
void VRXInterlockBoardUI::UpdateButtons()
{
    const bool usable = _board && _running;
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setEnabled(usable);
}

QString VRXInterlockBoardUI::DeviceName() const
{
    // The cast gives null when the board has no parent or one of another type, and the neutral
    // wording is used then.
    const auto* device = _board ? dynamic_cast<const HwLink::VRXHardware*>(_board->parent()) : nullptr;
    return device ? QString::fromLocal8Bit(device->deviceName()) : tr("the device");
}

bool VRXInterlockBoardUI::Confirm(const QString& title, const QString& question)
{
    // No is the default button, so pressing Enter by reflex sends nothing. The box runs its own
    // event loop, so the board or running state may change while it is open; Send checks both
    // again afterwards.
    return QMessageBox::question(this, title, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

// Call on the GUI thread. A refusal emits CommandCompleted before this returns, while an accepted
// command emits it later from the event loop.
void VRXInterlockBoardUI::Send(const QString& name, Command command)
{
    VRX_Return refused(HwLink::VRX_NO_DESTINATION);
    if (!_board)
        refused.message = "Not sent: no interlock board.";
    else if (!_running)
        refused.message = "Not sent: communication is not running.";
    else if (_worker->pending >= kMostPending) {
        // The limit counts the running command and results not yet reported too: with 16
        // outstanding, the next click is refused as busy.
        refused.error = HwLink::VRX_BUSY;
        refused.message = "Not sent: earlier interlock commands are still waiting.";
    } else {
        ++_worker->pending;
        // Copied here because the worker must not read _board, which the GUI thread may change at
        // any moment.
        VRXInterlockBoard* board = _board;
        _worker->Post([this, board, name, command] {
            VRX_Return result;
            if (!command(board, &result) && result.error == HwLink::VRX_SUCCESS) {
                // A call that did not go through always reads as a failure.
                result.error = HwLink::VRX_NO_DESTINATION;
                if (result.message.empty())
                    result.message = "The command was not sent.";
            }
            // Queued to this object's thread, so the count needs no lock and listeners may touch
            // widgets. With a single worker, results arrive in the order the commands were sent.
            QMetaObject::invokeMethod(
                this,
                [this, name, result] {
                    --_worker->pending;
                    emit CommandCompleted(name, result);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    emit CommandCompleted(name, refused);
}

void VRXInterlockBoardUI::on_InitializeOffButton_clicked()
{
    if (!Confirm(tr("Initialize Off"),
                 tr("Send Initialize Off to the interlock board of %1?\n\n"
                    "The board is initialized at start-up, so this should cause a fault.")
                     .arg(DeviceName())))
        return;
    // The name is a plain literal, not a translated text, so a log or listener sees the same
    // command name in every language.
    Send(QStringLiteral("Initialize Off"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->Initialize(false, result); });
}

void VRXInterlockBoardUI::on_InitializeOnButton_clicked()
{
    if (!Confirm(tr("Initialize On"),
                 tr("Send Initialize On to the interlock board of %1?\n\n"
                    "The board is initialized at start-up, so this should cause a fault.")
                     .arg(DeviceName())))
        return;
    Send(QStringLiteral("Initialize On"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->Initialize(true, result); });
}

void VRXInterlockBoardUI::on_EnabledOffButton_clicked()
{
    Send(QStringLiteral("Enabled Off"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->SetEnabled(false, result); });
}

void VRXInterlockBoardUI::on_EnabledOnButton_clicked()
{
    Send(QStringLiteral("Enabled On"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->SetEnabled(true, result); });
}

void VRXInterlockBoardUI::on_DiagnosticModeButton_clicked()
{
    if (!Confirm(tr("Diagnostic Mode"),
                 tr("Put the interlock board of %1 into diagnostic mode?\n\n"
                    "In diagnostic mode failures no longer trip the interlock.")
                     .arg(DeviceName())))
        return;
    Send(QStringLiteral("Diagnostic Mode"), [](VRXInterlockBoard* board, VRX_Return* result) {
        return board->SetMode(VRXInterlockBoard::MODE_DIAGNOSTIC, result);
    });
}

void VRXInterlockBoardUI::on_NormalModeButton_clicked()
{
    // Going back to normal mode lets failures trip the interlock again, so unlike diagnostic mode
    // it needs no confirmation.
    Send(QStringLiteral("Normal Mode"), [](VRXInterlockBoard* board, VRX_Return* result) {
        return board->SetMode(VRXInterlockBoard::MODE_NORMAL, result);
    });
}

void VRXInterlockBoardUI::on_LowFailureButton_clicked()
{
    if (!Confirm(tr("Low Failure"),
                 tr("Send Low Failure to the interlock board of %1?\n\n"
                    "This causes a fault unless the board is in diagnostic mode.")
                     .arg(DeviceName())))
        return;
    Send(QStringLiteral("Low Failure"), [](VRXInterlockBoard* board, VRX_Return* result) {
        return board->SendCommand(VRXInterlockBoard::IC_LOW_FAILURE, result);
    });
}

void VRXInterlockBoardUI::on_HighFailureButton_clicked()
{
    if (!Confirm(tr("High Failure"),
                 tr("Send High Failure to the interlock board of %1?\n\n"
                    "This causes a fault unless the board is in diagnostic mode.")
                     .arg(DeviceName())))
        return;
    Send(QStringLiteral("High Failure"), [](VRXInterlockBoard* board, VRX_Return* result) {
        return board->SendCommand(VRXInterlockBoard::IC_HIGH_FAILURE, result);
    });
}

void VRXInterlockBoardUI::on_InterlockOffButton_clicked()
{
    Send(QStringLiteral("Interlock Off"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->SetInterlock(false, result); });
}

void VRXInterlockBoardUI::on_InterlockOnButton_clicked()
{
    Send(QStringLiteral("Interlock On"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->SetInterlock(true, result); });
}

void VRXInterlockBoardUI::on_TestAButton_clicked()
{
    Send(QStringLiteral("Test A"), [](VRXInterlockBoard* board, VRX_Return* result) { return board->TestA(result); });
}

void VRXInterlockBoardUI::on_TestBButton_clicked()
{
    Send(QStringLiteral("Test B"), [](VRXInterlockBoard* board, VRX_Return* result) { return board->TestB(result); });
}

void VRXInterlockBoardUI::on_TestButton_clicked()
{
    // The whole sequence is one job: it counts once towards the limit, and commands clicked during
    // it wait until it returns.
    Send(QStringLiteral("Test Sequence"),
         [](VRXInterlockBoard* board, VRX_Return* result) { return board->RunTestSequence(result); });
}

void VRXInterlockBoardUI::on_RelayOffButton_clicked()
{
    // Relay commands bypass the worker, so they are neither counted as pending nor reported
    // through CommandCompleted here.
    emit RelayCommandClicked(false);
}

void VRXInterlockBoardUI::on_RelayOnButton_clicked()
{
    emit RelayCommandClicked(true);
}

} // namespace Tracebench
