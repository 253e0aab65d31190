/*
 * Lets the user gather waveforms in a working model, from generated shapes, a CSV file or the
 * recent list, and pick one by selecting its column. The table and the plot share that model and
 * one selection, which also decides whether OK is enabled. A second model holds the recent
 * waveforms: it is loaded before the dialog runs, and it takes in the working ones and is saved
 * when the dialog finishes.
 */
#include "tools/WaveformEditorDialog.h"

#include "tools/WaveformGenerator.h"
#include "tools/WaveformListProxyModel.h"
#include "tools/WaveformModel.h"

#include "ui_WaveformEditorDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardPaths>

namespace Tracebench {

// The models are children of the dialog and are deleted by Qt; only the form object is deleted by
// hand.
WaveformEditorDialog::WaveformEditorDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::WaveformEditorDialog)
    , m_working(new WaveformModel(this))
    , m_recent(new WaveformModel(this))
    , m_recentList(new WaveformListProxyModel(this))
    , m_recentPath(RecentFilePath())
{
    ui->setupUi(this);
    ui->LoadCSVEdit->setFilter(tr("CSV Files (*.csv);;All Files (*)"));

    ui->Table->setModel(m_working);
    ui->Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->Table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->Plot->setModel(m_working);
    ui->Plot->SetPlotMode(PlotKit::VRXScopePlotView::StripMode);
    // One selection for the table and the plot: a column picked in either is the waveform.
    QItemSelectionModel* selection = ui->Table->selectionModel();
    ui->Plot->setSelectionModel(selection);
    connect(selection, &QItemSelectionModel::currentColumnChanged, this,
            &WaveformEditorDialog::selection_currentColumnChanged);

    m_recent->SetMaxWaveforms(kRecentWaveforms);
    m_recentList->setSourceModel(m_recent);
    ui->RecentView->setModel(m_recentList);
    connect(ui->RecentView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &WaveformEditorDialog::selection_recent_currentRowChanged);

    // Sent for OK and Cancel alike, so the waveforms gathered are kept as recent ones even when
    // none is chosen.
    connect(this, &QDialog::finished, this, &WaveformEditorDialog::slot_close);
    const QIcon add = QIcon::fromTheme(QStringLiteral("list-add"));
    ui->RecentAddButton->setIcon(add);
    ui->AddStandardButton->setIcon(add);
    // Stays disabled until a waveform column is current, so that OK cannot return without a
    // choice.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
}

WaveformEditorDialog::~WaveformEditorDialog()
{
    delete ui;
}

QString WaveformEditorDialog::RecentFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recentwaveforms.csv"));
}

Waveform WaveformEditorDialog::GetWaveform(QWidget* parent, bool* ok)
{
    WaveformEditorDialog dialog(parent);
    // Done here and not in the constructor, so merely creating a dialog reads no file. It must
    // come before exec, or closing would save a list without the earlier entries.
    dialog.LoadRecent();
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    Waveform result;
    // The dialog is closed but still exists, so the table's current column can still be read.
    if (accepted)
        result = dialog.m_working->WaveformAt(dialog.ui->Table->currentIndex().column());
    return result;
}

void WaveformEditorDialog::LoadRecent()
{
    m_recent->LoadCSV(m_recentPath);
}

void WaveformEditorDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void WaveformEditorDialog::replot()
{
    // The plot builds its curves when it is given the model, the same one included.
    ui->Plot->setModel(m_working);
}

void WaveformEditorDialog::on_AddStandardButton_clicked()
{
    // Square is the fallback when none of the other three buttons is checked.
    WaveformShape shape = WaveformShape::Square;
    if (ui->TriangleRadio->isChecked())
        shape = WaveformShape::Triangle;
    else if (ui->SinRadio->isChecked())
        shape = WaveformShape::Sine;
    else if (ui->SawtoothRadio->isChecked())
        shape = WaveformShape::Sawtooth;
    m_working->AddWaveform(GenerateWaveform(shape, ui->NumPointsEdit->value(), ui->AmplitudeEdit->value(),
                                            ui->OffsetEdit->value()));
    replot();
}

void WaveformEditorDialog::selection_currentColumnChanged(const QModelIndex& current, const QModelIndex&)
{
    QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    // Column 0 holds no waveform, and an invalid index has column -1, so both disable OK.
    if (current.column() < 1) {
        ok->setEnabled(false);
        return;
    }
    ui->SelectedLabel->setText(m_working->data(m_working->index(0, current.column())).toString());
    ok->setEnabled(true);
}

void WaveformEditorDialog::on_LoadCSVEdit_textChanged(const QString& text)
{
    // Runs on each change of the text, so a half-typed path is tried too; the plot is rebuilt only
    // when a load succeeds.
    if (m_working->LoadCSV(text))
        replot();
}

void WaveformEditorDialog::on_RecentAddButton_clicked()
{
    // The list shows one waveform per row, whereas the model keeps one per column, so the mapped
    // index is used for its column.
    const QModelIndex header = m_recentList->mapToSource(ui->RecentView->currentIndex());
    if (!header.isValid())
        return;
    m_working->AddWaveform(m_recent->WaveformAt(header.column()));
    replot();
}

void WaveformEditorDialog::selection_recent_currentRowChanged(const QModelIndex& current, const QModelIndex&)
{
    ui->RecentAddButton->setEnabled(current.isValid());
}

void WaveformEditorDialog::slot_close(int)
{
    // Starts at 1 because column 0 is not a waveform. If there is nothing to keep, no file is
    // written.
    for (int c = 1; c < m_working->columnCount(); ++c)
        m_recent->AddWaveform(m_working->WaveformAt(c));
    if (m_recent->NumberOfChannels() == 0)
        return;
    // The per-user folder may not exist yet, and saving does not rely on it being there.
    QDir().mkpath(QFileInfo(m_recentPath).path());
    m_recent->SaveCSV(m_recentPath);
}

} // namespace Tracebench
