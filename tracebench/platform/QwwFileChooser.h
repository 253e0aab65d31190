// A file path field with a browse button. The forms name it QwwFileChooser
// and the pages connect to its textChanged(QString), so the names stay.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class QwwFileChooser : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
    Q_PROPERTY(QString filter READ filter WRITE setFilter)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly)
public:
    explicit QwwFileChooser(QWidget* parent = nullptr);

    QString text() const;
    // The name filter of the browse dialog, as QFileDialog takes it
    // ("Raw Binary Files (*.bin)"); empty shows every file.
    QString filter() const { return _filter; }
    void setFilter(const QString& filter) { _filter = filter; }
    bool isReadOnly() const;
    void setReadOnly(bool on);

    QLineEdit* lineEdit() const { return _edit; }
    QToolButton* browseButton() const { return _browse; }

public slots:
    void setText(const QString& text);
    void clear();
    // Opens the file dialog; a chosen file becomes the text.
    void chooseFile();

signals:
    void textChanged(const QString& text);
    // The user finished typing (Return or leaving the field).
    void editingFinished();

private:
    QLineEdit* _edit;
    QToolButton* _browse;
    QString _filter;
};
