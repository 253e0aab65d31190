// The page dialogs answered by a script: each question is recorded with its
// texts and answered at once, without a modal loop.
#pragma once

#include "pages/boards/common/PageDialogs.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace TestSupport {

class ScriptedDialogs : public Tracebench::PageDialogs {
public:
    struct Asked {
        QString kind; // "confirm", "save", "open", "warning"
        QString title;
        QString text; // the question, the suggested name or the warning
        QString act;  // the accept button of a confirmation
    };

    bool Confirm(QWidget*, const QString& title, const QString& text, const QString& act) override
    {
        asked.push_back({QStringLiteral("confirm"), title, text, act});
        return confirm;
    }
    QString SaveFileName(QWidget*, const QString& title, const QString& suggested, const QString&) override
    {
        asked.push_back({QStringLiteral("save"), title, suggested, QString()});
        return fileName;
    }
    QString OpenFileName(QWidget*, const QString& title, const QString&) override
    {
        asked.push_back({QStringLiteral("open"), title, QString(), QString()});
        return fileName;
    }
    void Warning(QWidget*, const QString& title, const QString& text) override
    {
        asked.push_back({QStringLiteral("warning"), title, text, QString()});
    }

    QStringList Kinds() const
    {
        QStringList kinds;
        for (const Asked& a : asked)
            kinds << a.kind;
        return kinds;
    }

    // The answers.
    bool confirm = true;
    QString fileName; // empty: the user cancels
    std::vector<Asked> asked;
};

} // namespace TestSupport
