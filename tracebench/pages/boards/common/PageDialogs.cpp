/*
 * Puts up the modal boxes and file pickers for board pages, using Qt's ready-made dialogs.
 * StandardDialogs supplies the Qt versions of the virtual questions, and Standard hands out one
 * shared instance of it. SaveTo is built only on those virtual calls, so another implementation of
 * the interface gets the same ask, save and warn sequence.
 */
#include "pages/boards/common/PageDialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace Tracebench {

namespace {

class StandardDialogs : public PageDialogs {
public:
    bool Confirm(QWidget* parent, const QString& title, const QString& text, const QString& act) override
    {
        // The box has a parent, which would otherwise keep it until the parent dies; owning it
        // here deletes it on return.
        std::unique_ptr<QMessageBox> box(ConfirmationBox(parent, title, text, act));
        QAbstractButton* accept = box->buttons().value(0);
        // The order of buttons() is not relied on: the accept button is found by its role, which
        // ConfirmationBox gives only to the act.
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::AcceptRole)
                accept = button;
        }
        box->exec();
        return box->clickedButton() == accept;
    }
    QString SaveFileName(QWidget* parent, const QString& title, const QString& suggested,
                         const QString& filter) override
    {
        return QFileDialog::getSaveFileName(parent, title, suggested, filter);
    }
    QString OpenFileName(QWidget* parent, const QString& title, const QString& filter) override
    {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    }
    void Warning(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::warning(parent, title, text);
    }
};

} // namespace

PageDialogs::~PageDialogs() = default;

bool PageDialogs::SaveTo(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                         const std::function<bool(const QString& file)>& save, const QString& failure)
{
    const QString file = SaveFileName(parent, title, suggested, filter);
    // An empty name means the user cancelled, so neither the save nor the warning runs.
    if (file.isEmpty())
        return false;
    if (save(file))
        return true;
    Warning(parent, title, failure);
    return false;
}

QMessageBox* PageDialogs::ConfirmationBox(QWidget* parent, const QString& title, const QString& text,
                                          const QString& act)
{
    auto* box = new QMessageBox(QMessageBox::Question, title, text, QMessageBox::Cancel, parent);
    box->addButton(act, QMessageBox::AcceptRole);
    // Return pressed straight away cancels, so the act needs a deliberate choice.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    return box;
}

PageDialogs& PageDialogs::Standard()
{
    static StandardDialogs dialogs;
    return dialogs;
}

} // namespace Tracebench
