// The questions a board page asks its user: a confirmation before an act
// that cannot be undone or that switches a safety function off, the file
// names of saves and loads, and warnings. Pages ask through this interface,
// so that tests answer without a modal loop (tests/support/ScriptedDialogs.h).
#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace Tracebench {

class PageDialogs {
public:
    virtual ~PageDialogs();

    // A modal question with the question icon, a Cancel button and one
    // accept button named after the act; true only for the accept button.
    virtual bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& act) = 0;
    // Empty when the user cancels.
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& suggested,
                                 const QString& filter) = 0;
    virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& filter) = 0;
    virtual void Warning(QWidget* parent, const QString& title, const QString& text) = 0;

    // Asks for a file name and saves; a save that fails says so in a
    // warning with the given text. False when cancelled or failed.
    bool SaveTo(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                const std::function<bool(const QString& file)>& save, const QString& failure);

    // The confirmation box as Confirm shows it, not yet shown; the caller
    // owns it. Its accept button is the one named after the act.
    static QMessageBox* ConfirmationBox(QWidget* parent, const QString& title, const QString& text,
                                        const QString& act);

    // The dialogs of the running program (Qt's boxes and file dialogs).
    static PageDialogs& Standard();
};

} // namespace Tracebench
