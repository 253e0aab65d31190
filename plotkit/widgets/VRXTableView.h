#pragma once

#include <QString>
#include <QTableView>

class QAbstractButton;

namespace PlotKit {

// A table view whose top-left corner button shows a text and selects nothing.
class VRXTableView : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(QString cornerButtonText READ cornerButtonText WRITE setCornerButtonText)
public:
    explicit VRXTableView(QWidget* parent = nullptr);

    QString cornerButtonText() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void setCornerButtonText(const QString& text);

private:
    QAbstractButton* m_cornerButton = nullptr;
};

} // namespace PlotKit
