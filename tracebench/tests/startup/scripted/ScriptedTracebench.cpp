// The program as the user starts it, with the user's hands scripted: the
// whole start-up of tracebench runs unchanged, and the steps named in
// TB_SCRIPT (comma-separated) drive the window once it is up. Each step
// reports on the error output with the prefix "script: ".
//
//   reject              Cancel the discover dialog.
//   box                 Wait for a message box to be up.
//   dismiss             Press OK on the message boxes that are up.
//   discover            Run Discover Controllers and wait for its end.
//   load:<file>         Load System File <file> in the dialog.
//   start               Start System and wait for the job to end.
//   idle                Wait until no start or stop job runs.
//   wait:<ms>           Let the event loop run.
//   wait-line:<text>    Wait for a debug line containing <text>.
//   report              Tree rows, open message boxes, the discover dialog,
//                       status bar.
//   shot:<name>         Save what the user sees as <name>.png in TB_SHOT_DIR
//                       (the screen on an X server, else the window).
//   ready               Say "script: ready".
//   close               Close the window as the user would.
//
// Every message box and the discover dialog say when they show ("script:
// shown: ..."), so the order in which the user meets them can be read.
// Every wait is bounded; a step that times out says so and the window is
// closed with exit code 3.
#include "support/EventLoopAndFiles.h"

#include "shell/DiscoverDialog.h"
#include "shell/StartUp.h"
#include "shell/Tracebench.h"
#include "shell/VRXSystemModel.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMutex>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kGuardMs = 60000;

QMutex linesLock;
QStringList lines;
QtMessageHandler previousHandler = nullptr;

void Keep(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker hold(&linesLock);
        lines << text;
    }
    previousHandler(type, context, text);
}

void Say(const QString& text)
{
    std::fprintf(stderr, "script: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Steps run inside a slot: deletions the window leaves for later are done
// while waiting.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = kGuardMs)
{
    return TestSupport::WaitFor(condition, milliseconds, true);
}

Tracebench::Tracebench* Window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<Tracebench::Tracebench*>(widget))
            return window;
    }
    return nullptr;
}

QList<QMessageBox*> VisibleBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

QString ModalityText(QWidget* widget)
{
    switch (widget->windowModality()) {
    case Qt::WindowModal:
        return QStringLiteral("window modal");
    case Qt::ApplicationModal:
        return QStringLiteral("application modal");
    default:
        return QStringLiteral("not modal");
    }
}

// Says which message boxes and dialogs show, in the order they do.
class ShowWatcher : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || !widget->isWindow())
            return false;
        QWidget* over = widget->parentWidget();
        const QString parent = !over ? QStringLiteral("nothing")
                               : qobject_cast<Tracebench::Tracebench*>(over) ? QStringLiteral("the main window")
                                                                             : QString::fromLatin1(over->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(widget))
            Say(QStringLiteral("shown: box %1 (%2, over %3)").arg(box->windowTitle(), ModalityText(box), parent));
        else if (qobject_cast<Tracebench::DiscoverDialog*>(widget))
            Say(QStringLiteral("shown: dialog (%1, over %2)").arg(ModalityText(widget), parent));
        return false;
    }
};

bool Shot(Tracebench::Tracebench* window, const QString& name)
{
    TestSupport::WaitFor([] { return false; }, 300);
    const QString folder = qEnvironmentVariable("TB_SHOT_DIR");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    QImage image;
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    else
        image = window->grab().toImage();
    if (!image.save(file, "PNG"))
        return false;
    Say(QStringLiteral("shot: ") + file);
    return true;
}

bool DialogIdle(Tracebench::DiscoverDialog* dialog)
{
    auto* stack = dialog->findChild<QStackedWidget*>(QStringLiteral("DiscoverProgressStack"));
    return !dialog->busy() && stack && stack->currentIndex() == 0;
}

// One step; false when it could not be done.
bool Step(const QString& step)
{
    Tracebench::Tracebench* window = Window();
    const QString name = step.section(QLatin1Char(':'), 0, 0);
    const QString argument = step.section(QLatin1Char(':'), 1);
    auto dialog = [&] {
        WaitFor([&] { return window->discoverDialog() != nullptr; });
        return window->discoverDialog();
    };
    if (name == QLatin1String("reject")) {
        Tracebench::DiscoverDialog* open = dialog();
        if (!open)
            return false;
        open->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        return WaitFor([&] { return window->discoverDialog() == nullptr; });
    }
    if (name == QLatin1String("box"))
        return WaitFor([] { return !VisibleBoxes().isEmpty(); });
    if (name == QLatin1String("dismiss")) {
        if (!WaitFor([] { return !VisibleBoxes().isEmpty(); }))
            return false;
        for (QMessageBox* box : VisibleBoxes()) {
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->close();
        }
        return WaitFor([] { return VisibleBoxes().isEmpty(); });
    }
    if (name == QLatin1String("shot"))
        return Shot(window, argument);
    if (name == QLatin1String("discover")) {
        Tracebench::DiscoverDialog* open = dialog();
        if (!open)
            return false;
        open->findChild<QPushButton*>(QStringLiteral("DiscoverButton"))->click();
        return WaitFor([&] { return DialogIdle(open); });
    }
    if (name == QLatin1String("load")) {
        Tracebench::DiscoverDialog* open = dialog();
        if (!open)
            return false;
        open->setFileChooser([argument](QWidget*, bool) { return argument; });
        open->findChild<QPushButton*>(QStringLiteral("LoadSystemFileButton"))->click();
        return WaitFor([&] { return window->discoverDialog() == nullptr; });
    }
    if (name == QLatin1String("start")) {
        QAction* start = window->findChild<QAction*>(QStringLiteral("actionStart_System"));
        // An accepted dialog starts the system itself: wait for that first.
        if (!WaitFor([&] { return start->isEnabled(); }))
            return false;
        start->trigger();
        return WaitFor([&] { return start->isEnabled(); });
    }
    if (name == QLatin1String("idle")) {
        // No start or stop job runs (an accepted dialog starts one).
        QAction* start = window->findChild<QAction*>(QStringLiteral("actionStart_System"));
        return WaitFor([&] { return !window->discoverDialog() && start->isEnabled(); });
    }
    if (name == QLatin1String("wait")) {
        WaitFor([] { return false; }, argument.toInt());
        return true;
    }
    if (name == QLatin1String("wait-line")) {
        return WaitFor([&] {
            QMutexLocker hold(&linesLock);
            for (const QString& line : lines)
                if (line.contains(argument))
                    return true;
            return false;
        });
    }
    if (name == QLatin1String("report")) {
        Say(QStringLiteral("tree rows: %1").arg(window->model() ? window->model()->rowCount() : -1));
        for (QMessageBox* box : VisibleBoxes())
            Say(QStringLiteral("box: %1: %2").arg(box->windowTitle(), box->text()));
        Say(QStringLiteral("dialog: %1").arg(window->discoverDialog() && window->discoverDialog()->isVisible()
                                                 ? QStringLiteral("open")
                                                 : QStringLiteral("none")));
        Say(QStringLiteral("status: %1").arg(window->statusBar()->currentMessage()));
        return true;
    }
    if (name == QLatin1String("ready")) {
        Say(QStringLiteral("ready"));
        return true;
    }
    if (name == QLatin1String("close")) {
        for (QMessageBox* box : VisibleBoxes())
            box->close();
        window->close();
        return true;
    }
    Say(QStringLiteral("unknown step ") + step);
    return false;
}

void RunScript()
{
    if (!WaitFor([] { return Window() && Window()->isVisible(); })) {
        Say(QStringLiteral("no window"));
        QCoreApplication::exit(3);
        return;
    }
    for (const QString& step : qEnvironmentVariable("TB_SCRIPT").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!Step(step)) {
            Say(QStringLiteral("step %1 did not finish").arg(step));
            if (Tracebench::Tracebench* window = Window())
                window->close();
            QCoreApplication::exit(3);
            return;
        }
        Say(QStringLiteral("done ") + step);
    }
}

void ScheduleScript()
{
    previousHandler = qInstallMessageHandler(&Keep);
    QCoreApplication::instance()->installEventFilter(new ShowWatcher);
    if (!qEnvironmentVariableIsEmpty("TB_SCRIPT"))
        QTimer::singleShot(0, &RunScript);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(ScheduleScript)

int main(int argc, char** argv)
{
    return Tracebench::RunTracebench(argc, argv);
}
