// What the tools' tests share: renders saved under build/screenshots/tools/,
// an answer to the next question box, and bounded waits.
#pragma once

#include "support/EventLoopAndFiles.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace ToolsTest {

using TestSupport::WaitFor;

// Qt's model checks, fatal at the first complaint, for the life of the object.
struct Checked
{
    explicit Checked(QAbstractItemModel* m) : tester(m, QAbstractItemModelTester::FailureReportingMode::Fatal) {}
    QAbstractItemModelTester tester;
};

// The widget as drawn, saved as <name>.png; only its size is checked, the
// pixels depend on the fonts and the style of the machine.
inline void Shot(QWidget* widget, const char* name)
{
    widget->show();
    WaitFor([] { return false; }, 100);
    const QPixmap picture = widget->grab();
    EXPECT_EQ(picture.size(), widget->size()) << name;
    const QString dir = QStringLiteral(TB_BINARY_DIR "/screenshots/tools");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    QFile::remove(file);
    EXPECT_TRUE(picture.save(file, "PNG")) << file.toStdString();
}

// Answers the next question box that opens within the bound with the given
// button and keeps its text; a box that never opens leaves asked false.
class QuestionAnswerer : public QObject {
public:
    explicit QuestionAnswerer(QMessageBox::StandardButton answer, int boundMs = 10000) : _answer(answer)
    {
        _clock.start();
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, timer, boundMs] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                asked = true;
                text = box->text();
                title = box->windowTitle();
                if (QAbstractButton* button = box->button(_answer))
                    button->click();
                timer->stop();
            } else if (_clock.elapsed() > boundMs) {
                timer->stop();
            }
        });
        timer->start(10);
    }

    bool asked = false;
    QString text;
    QString title;

private:
    QMessageBox::StandardButton _answer;
    QElapsedTimer _clock;
};

// Qt's model checker on a model for the life of the object: each complaint
// fails the running test. The tools' models answer the root's flags with
// "enabled", which the checker would report every time it looks.
class CheckedModel {
public:
    explicit CheckedModel(QAbstractItemModel* model)
    {
        s_previous = qInstallMessageHandler(&CheckedModel::Handler);
        _tester.reset(new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Warning));
    }
    ~CheckedModel()
    {
        _tester.reset();
        qInstallMessageHandler(s_previous);
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String("flags == Qt::ItemIsDropEnabled || flags == 0")))
            return;
        if (type >= QtWarningMsg)
            ADD_FAILURE() << message.toStdString();
        if (s_previous)
            s_previous(type, context, message);
    }
    std::unique_ptr<QAbstractItemModelTester> _tester;
    static inline QtMessageHandler s_previous = nullptr;
};

} // namespace ToolsTest
