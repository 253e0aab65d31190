/*
 * Lets the corner button of a table show a text, which the view paints itself as a header section.
 * The constructor finds the button and filters its events; setting a text stores it in the button,
 * and the next paint event draws it. Without a corner button the text calls do nothing.
 */
#include "widgets/VRXTableView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionHeader>

namespace PlotKit {

VRXTableView::VRXTableView(QWidget* parent) : QTableView(parent)
{
    // The empty name matches any name, so this takes a direct child that is a button.
    m_cornerButton = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (m_cornerButton) {
        m_cornerButton->installEventFilter(this);
        // The view selects everything on a corner click; here it selects nothing.
        disconnect(m_cornerButton, SIGNAL(clicked()), nullptr, nullptr);
    }
}

QString VRXTableView::cornerButtonText() const
{
    return m_cornerButton ? m_cornerButton->text() : QString();
}

// Also sets the vertical header's minimum width, because the corner is as wide as that header and
// a longer text would be cut off.
void VRXTableView::setCornerButtonText(const QString& text)
{
    if (!m_cornerButton)
        return;
    m_cornerButton->setText(text);
    QStyleOptionHeader opt;
    opt.initFrom(m_cornerButton);
    opt.text = text;
    QSize size = m_cornerButton->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(),
                                                           m_cornerButton);
    size = size.expandedTo(QApplication::globalStrut());
    if (size.isValid())
        verticalHeader()->setMinimumWidth(size.width());
}

bool VRXTableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_cornerButton && event->type() == QEvent::Paint) {
        QStyleOptionHeader opt;
        opt.initFrom(m_cornerButton);
        QStyle::State state = QStyle::State_None;
        if (m_cornerButton->isEnabled())
            state |= QStyle::State_Enabled;
        if (m_cornerButton->isActiveWindow())
            state |= QStyle::State_Active;
        if (m_cornerButton->isDown())
            state |= QStyle::State_Sunken;
        opt.state = state;
        opt.rect = m_cornerButton->rect();
        opt.text = m_cornerButton->text();
        opt.position = QStyleOptionHeader::OnlyOneSection;
        QPainter painter(m_cornerButton);
        m_cornerButton->style()->drawControl(QStyle::CE_Header, &opt, &painter, m_cornerButton);
        // Reporting the event as handled stops the button from painting over the text.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

} // namespace PlotKit
