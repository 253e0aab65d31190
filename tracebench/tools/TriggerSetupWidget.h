// The panel with which a page sets how its device acquires: the mode, what
// starts, pauses and stops an acquisition, and contiguous buffering. It keeps
// no device state: the page writes the device's configuration into it on every
// refresh and reads it back when configurationChanged() asks for a command.
#pragma once

#include <QStringList>
#include <QWidget>

namespace Ui {
class TriggerSetupWidget;
}

namespace Tracebench {

class TriggerSetupWidget : public QWidget
{
    Q_OBJECT

public:
    // Capability bits.
    enum Capability { HasBNC = 1, HasOptical = 2, HasInitiate = 4 };
    // Start source mask bits, as StartSource() returns them.
    enum StartSourceMask { StartBNC = 1, StartOptical = 2, StartInitiate = 4 };

    explicit TriggerSetupWidget(QWidget* parent = nullptr);
    ~TriggerSetupWidget() override;

    // Setters; the page calls them from its refresh.
    void SetAcquisitionModes(const QStringList& names);
    void SetBNCText(const QString& text);
    void SetCapabilities(int mask);
    void SetAcquisitionModeControls(int mode);
    void SetAcquisitionMode(int mode);
    void SetBufferContiguousMode(int mode);
    void SetBufferContiguous(bool on);
    // start: 0 Initiate, 1 BNC, 2 optical; pauseOn and stopOn: mask of BNC
    // (bit 0) and optical (bit 1); polarities: 0 rising, 1 falling edge.
    void SetTriggerSources(int start, int pauseOn, int stopOn, int bncPolarity, int opticalPolarity);
    void SetBurstSize(int n);
    void SetStopCount(int n);

    // Getters; the page calls them when it builds a configuration.
    int AcquisitionMode() const;
    bool BufferContiguous() const;
    int StartSource() const;
    int PauseOnMask() const;
    int StopOnMask() const;
    // 3 for both inputs, 1 for BNC, 2 for optical, else 0 (the Initiate
    // command's start mask 4 gives 0).
    static int SourceIndex(int mask);
    int BurstSize() const;
    int StopCount() const;
    // The start gate's edge; when it differs from the one the page sent last,
    // the pause and stop gates are turned to the opposite edge.
    int BNCGatePolarity(int previous);
    int OpticalGatePolarity(int previous);

    int capabilities() const { return m_capabilities; }

signals:
    void configurationChanged();

public slots:
    void syncBNCGate(int index);
    void syncOpticalGate(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fillGateCombos();
    void applyReadOnlyStyle();

    Ui::TriggerSetupWidget* ui;
    int m_capabilities = HasBNC | HasOptical | HasInitiate;
    bool m_updating = false;
};

} // namespace Tracebench
