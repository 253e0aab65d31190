// The "Interlocks" page of a device that carries an interlock board: lamps
// for the status word the device reports and buttons for the board's
// commands. The owning page sets the board, feeds the status word, says
// when its communication runs, writes the command results to its log and
// sends the relay command of its own model.
#pragma once

#include "core/VRXTypes.h"

#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

namespace HwLink {
class VRXInterlockBoard;
}

class Ui_VRXInterlockBoardPage;

namespace Tracebench {

class VRXInterlockBoardUI : public QWidget {
    Q_OBJECT

public:
    explicit VRXInterlockBoardUI(QWidget* parent = nullptr);
    ~VRXInterlockBoardUI() override;

    // The board the buttons command (not owned); null leaves them disabled.
    void SetInterlockBoard(HwLink::VRXInterlockBoard* board);
    HwLink::VRXInterlockBoard* InterlockBoard() const { return _board; }
    // Whether the owning page's communication runs; the buttons send only
    // while it does.
    void SetCommunicationRunning(bool running);

    // Any thread (the device callback): stores the status word.
    void SetStatus(unsigned int status);
    unsigned int Status() const { return _status.load(); }
    // GUI thread (the page's refresh): shows the stored word.
    void UpdateStatusDisplay();

    // Commands still waiting for the worker or running on it.
    int PendingCommands() const;

signals:
    // Relay Off / Relay On: the page sends its model's relay command.
    void RelayCommandClicked(bool on);
    // Every command sent, with the name of its button, on the GUI thread.
    void CommandCompleted(const QString& command, const HwLink::VRX_Return& result);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_InitializeOffButton_clicked();
    void on_InitializeOnButton_clicked();
    void on_EnabledOffButton_clicked();
    void on_EnabledOnButton_clicked();
    void on_DiagnosticModeButton_clicked();
    void on_NormalModeButton_clicked();
    void on_LowFailureButton_clicked();
    void on_HighFailureButton_clicked();
    void on_InterlockOffButton_clicked();
    void on_InterlockOnButton_clicked();
    void on_TestAButton_clicked();
    void on_TestBButton_clicked();
    void on_TestButton_clicked();
    void on_RelayOffButton_clicked();
    void on_RelayOnButton_clicked();

private:
    typedef std::function<bool(HwLink::VRXInterlockBoard*, HwLink::VRX_Return*)> Command;

    // Runs the synchronous form on the panel's worker; the result comes
    // back as CommandCompleted under that name.
    void Send(const QString& name, Command command);
    // Acts that cause a fault or stop failures from tripping ask first.
    bool Confirm(const QString& title, const QString& question);
    QString DeviceName() const;
    void UpdateButtons();

    HwLink::VRXInterlockBoard* _board = nullptr;
    std::atomic<unsigned int> _status{0};
    Ui_VRXInterlockBoardPage* _ui;
    bool _running = false;
    struct Worker;
    std::unique_ptr<Worker> _worker;
};

} // namespace Tracebench
