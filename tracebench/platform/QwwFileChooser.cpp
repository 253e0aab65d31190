/*
 * Joins a line edit and a browse button into one path field. The line edit holds the only copy of
 * the path, so typing, setText and a file picked in chooseFile all report through its textChanged
 * signal.
 */
#include "platform/QwwFileChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

QwwFileChooser::QwwFileChooser(QWidget* parent)
    : QWidget(parent)
    , _edit(new QLineEdit(this))
    , _browse(new QToolButton(this))
{
    _edit->setObjectName(QStringLiteral("qww_filechooser_lineedit"));
    _browse->setObjectName(QStringLiteral("qww_filechooser_browse"));
    _browse->setText(QStringLiteral("..."));
    _browse->setToolTip(tr("Browse"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(_edit, 1);
    layout->addWidget(_browse);
    // Focus given to the chooser goes to the line edit, so it can be typed in at once.
    setFocusProxy(_edit);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(_edit, &QLineEdit::textChanged, this, &QwwFileChooser::textChanged);
    connect(_edit, &QLineEdit::editingFinished, this, &QwwFileChooser::editingFinished);
    connect(_browse, &QToolButton::clicked, this, &QwwFileChooser::chooseFile);
}

QString QwwFileChooser::text() const
{
    return _edit->text();
}

void QwwFileChooser::setText(const QString& text)
{
    // Emits textChanged when the text differs, but not editingFinished, which comes only from the
    // user's editing.
    _edit->setText(text);
}

void QwwFileChooser::clear()
{
    _edit->clear();
}

bool QwwFileChooser::isReadOnly() const
{
    return _edit->isReadOnly();
}

void QwwFileChooser::setReadOnly(bool on)
{
    _edit->setReadOnly(on);
    // The button is disabled too, since browsing would otherwise replace a read-only path. setText
    // still works.
    _browse->setEnabled(!on);
}

void QwwFileChooser::chooseFile()
{
    // Start where the current text points, when it names a folder or a file in one.
    const QFileInfo current(text());
    // An existing folder is used as it is; for "/data/a.bin" the start is "/data".
    const QString start = current.isDir() ? current.filePath() : current.path();
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), text().isEmpty() ? QString() : start, _filter);
    // A cancelled dialog returns an empty name, and the old path stays.
    if (!chosen.isEmpty())
        setText(chosen);
}
