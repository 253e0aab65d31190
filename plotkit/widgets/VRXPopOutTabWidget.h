#pragma once

#include <QTabWidget>

namespace PlotKit {

// A tab widget whose tabs can be detached into windows; a closed window's
// page returns to its former place.
class VRXPopOutTabWidget : public QTabWidget
{
    Q_OBJECT
public:
    explicit VRXPopOutTabWidget(QWidget* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void detachTab();

protected:
    void tabInserted(int index) override;

private:
    void reattachTab(QWidget* page);
};

} // namespace PlotKit
