#pragma once

// Small builders of the hand-written forms: a widget with its object name
// (the forms' slots are connected by name) and a plain frame.

#include <QFrame>
#include <QLatin1String>
#include <QLayout>
#include <QMargins>

namespace PlotKit {

template <typename W>
W* make(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

inline QFrame* makeFrame(QWidget* parent, const char* name)
{
    auto* frame = make<QFrame>(parent, name);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    return frame;
}

// A layout of the widget (or, without one, to be nested), named, with
// these margins.
template <typename L>
L* makeLayout(QWidget* parent, const char* name, const QMargins& margins = QMargins())
{
    auto* layout = new L(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setContentsMargins(margins);
    return layout;
}

} // namespace PlotKit
