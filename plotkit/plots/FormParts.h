#pragma once

// Small builders of the hand-written forms: a widget with its object name
// (the forms' slots are connected by name) and a plain frame.

#include <QFrame>
#include <QLatin1String>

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

} // namespace PlotKit
