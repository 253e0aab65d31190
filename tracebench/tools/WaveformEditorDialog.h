// The modal editor in which the user picks an analog output waveform: it
// generates standard shapes, loads waveform CSV files and keeps the recent
// waveforms (newest first, at most 10) in "recentwaveforms.csv".
#pragma once

#include "tools/Waveform.h"

#include <QDialog>
#include <QModelIndex>

namespace Ui {
class WaveformEditorDialog;
}

namespace Tracebench {

class WaveformListProxyModel;
class WaveformModel;

class WaveformEditorDialog : public QDialog
{
    Q_OBJECT

public:
    static const int kRecentWaveforms = 10;

    // Runs the editor; ok tells whether the user pressed OK, and the result
    // is the waveform of the selected column then (an empty one otherwise).
    static Waveform GetWaveform(QWidget* parent, bool* ok);

    explicit WaveformEditorDialog(QWidget* parent = nullptr);
    ~WaveformEditorDialog() override;

    // The file of the recent list, in the per-user data folder.
    static QString RecentFilePath();

    WaveformModel* workingModel() const { return m_working; }
    WaveformModel* recentModel() const { return m_recent; }
    void LoadRecent();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_AddStandardButton_clicked();
    void selection_currentColumnChanged(const QModelIndex& current, const QModelIndex& previous);
    void on_LoadCSVEdit_textChanged(const QString& text);
    void on_RecentAddButton_clicked();
    void selection_recent_currentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void slot_close(int result);

private:
    void replot();

    Ui::WaveformEditorDialog* ui;
    WaveformModel* m_working;
    WaveformModel* m_recent;
    WaveformListProxyModel* m_recentList;
    QString m_recentPath;
};

} // namespace Tracebench
