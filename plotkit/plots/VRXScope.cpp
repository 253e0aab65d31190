/*
 * Ties the scope's controls to its plot view and to a chain of models: the base model feeds the
 * averaging proxy, that feeds the zeroing proxy, and the view reads the last one. Scale and mode
 * controls end in calls on the view, averaging and zero controls in calls on the proxies.
 * m_yScaleListMode decides how an entry of the Y-scale list is read, so list and mode change
 * together in SetYScaleMode(). Tabs carry their plot mode as data, and placeModeTabs() runs after
 * changes that affect the width the bottom row needs.
 */
#include "plots/VRXScope.h"

#include "models/VRXAbstractDeviceDataModel.h"
#include "models/VRXAveragingProxyModel.h"
#include "models/VRXZeroingProxyModel.h"
#include "plots/VRXScopeForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QTabBar>
#include <QToolButton>

#include <cmath>
#include <cstdio>
#include <functional>

namespace PlotKit {

namespace {

// In list mode 0 the index of an entry is handed to the view as its scale mode, so the order of
// these entries matters.
const QStringList& percentageList()
{
    static const QStringList list{QStringLiteral("Auto"), QStringLiteral("Normalize"), QStringLiteral("100%"),
                                  QStringLiteral("50%"),  QStringLiteral("20%"),       QStringLiteral("10%"),
                                  QStringLiteral("5%"),   QStringLiteral("2%"),        QStringLiteral("1%"),
                                  QStringLiteral("0.5%"), QStringLiteral("0.2%"),      QStringLiteral("0.1%"),
                                  QStringLiteral("0.05%"), QStringLiteral("0.02%"),    QStringLiteral("0.01%")};
    return list;
}

// SetYScale() parses these texts as numbers, so ".1" gives 0.1; "Auto" does not parse, and that is
// what selects auto scaling.
const QStringList& absoluteList()
{
    static const QStringList list{
        QStringLiteral("Auto"),  QStringLiteral("100000000"), QStringLiteral("10000000"), QStringLiteral("1000000"),
        QStringLiteral("250000"), QStringLiteral("100000"),   QStringLiteral("50000"),    QStringLiteral("20000"),
        QStringLiteral("10000"), QStringLiteral("5000"),      QStringLiteral("2000"),     QStringLiteral("1000"),
        QStringLiteral("500"),   QStringLiteral("100"),       QStringLiteral("50"),       QStringLiteral("20"),
        QStringLiteral("5"),     QStringLiteral("1"),         QStringLiteral(".1"),       QStringLiteral(".05"),
        QStringLiteral(".01"),   QStringLiteral(".001"),      QStringLiteral(".0001")};
    return list;
}

// Writes through a new file beside the target and renames it over the
// target once the whole file is written, so that a failed save leaves the
// old file as it was and no half-written one. A link is followed to the
// file it names.
bool saveThroughTemporary(const QString& path, const std::function<bool(const QString&)>& write)
{
    const QFileInfo given(path);
    const QFileInfo target(given.isSymLink() ? given.symLinkTarget() : given.absoluteFilePath());
    if (target.isDir())
        return false;
    // Created new, so the file gets the permissions a new file gets.
    QString temporary;
    // For run.csv a candidate looks like .run.csv.0000a1b2.tmp, in the target's own folder because
    // a rename cannot cross file systems. A name already taken leads to another try, up to 16.
    for (int attempt = 0; attempt < 16 && temporary.isEmpty(); ++attempt) {
        const QString candidate = QStringLiteral("%1/.%2.%3.tmp")
                                      .arg(target.absolutePath(), target.fileName())
                                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(candidate);
        // NewOnly makes the open fail on an existing file, so nobody else's file is overwritten.
        // The file is closed at the end of the pass and stays empty for write() to fill.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            temporary = candidate;
        else if (!QFileInfo::exists(candidate))
            return false; // the folder takes no new file
    }
    if (temporary.isEmpty())
        return false;
    bool saved = write(temporary);
    // A file that is replaced hands its permissions on to the new one; this has to happen before
    // the rename, while the old file is still there to ask.
    if (saved && target.exists())
        QFile::setPermissions(temporary, QFile::permissions(target.absoluteFilePath()));
    // rename() replaces the old file in one step.
    saved = saved
        && std::rename(QFile::encodeName(temporary).constData(),
                       QFile::encodeName(target.absoluteFilePath()).constData())
            == 0;
    // Covers a failed write as well as a failed rename, so no temporary file stays behind in
    // either case.
    if (!saved)
        QFile::remove(temporary);
    return saved;
}

} // namespace

VRXScope::VRXScope(QWidget* parent) : QWidget(parent), ui(new VRXScopeForm)
{
    ui->setupUi(this);

    // Filled before the signal is connected, so the entries do not trigger SetYScale(); the call
    // after the connect applies entry 0.
    ui->scaleYCombo->addItems(percentageList());
    connect(ui->scaleYCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &VRXScope::SetYScale);
    SetYScale(0);

    m_averaging = new VRXAveragingProxyModel(this);
    ui->averagingCombo->addItems({tr("No Avg"), tr("10x Avg"), tr("100x Avg"), tr("1000x Avg")});
    connect(ui->averagingCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VRXScope::SetAveragingMode);
    // Matches entry 0 of the list, whose factor is 10 to the power 0.
    m_averaging->setAveraging(1);

    m_zeroing = new VRXZeroingProxyModel(this);
    // The link between the proxies is made once; setModel() changes just the source at the head of
    // the chain.
    m_zeroing->setSourceModel(m_averaging);
    connect(ui->zeroButton, &QToolButton::clicked, this, &VRXScope::ZeroNow);
    connect(ui->clearZeroButton, &QToolButton::clicked, this, &VRXScope::ZeroClear);
    m_zeroing->zeroClear();
    ui->clearZeroButton->setEnabled(false);
    ui->zeroWidget->setStyleSheet(QString());

    // Each tab carries its mode, so that removing an optional tab keeps
    // the tabs after it on their modes.
    const QString tabs[3] = {tr("Strip"), tr("Scope"), tr("Histogram")};
    // The tabs are added before currentChanged is connected, so the first one becoming current
    // does not reach SetPlotMode().
    for (int mode = 0; mode < 3; ++mode)
        ui->modeSelect->setTabData(ui->modeSelect->addTab(tabs[mode]), mode);
    ui->modeSelect->setShape(QTabBar::TriangularSouth);
    connect(ui->modeSelect, &QTabBar::currentChanged, this, qOverload<int>(&VRXScope::SetPlotMode));

    connect(ui->positiveOnlyButton, &QToolButton::toggled, ui->plotView, &VRXScopePlotView::SetPositiveOnly);
    connect(ui->clearButton, &QToolButton::clicked, this, &VRXScope::Clear);
    connect(ui->saveButton, &QToolButton::clicked, this, &VRXScope::SaveDataToFile);
    ui->plotView->SetBufferSizeLabel(ui->bufferSizeLabel);

    ui->confWidget->hide();
    ui->confButton->setIcon(QIcon::fromTheme(QStringLiteral("configure")));
    ui->zeroButton->setIcon(QIcon::fromTheme(QStringLiteral("align-vertical-bottom-out")));
    // This button has no text: without an icon theme it would be blank.
    ui->clearZeroButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear-locationbar-rtl"),
                                                  QIcon(QStringLiteral(":/resources/icons/cleartext.png"))));
    ui->clearButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
    ui->saveButton->setIcon(QIcon::fromTheme(QStringLiteral("document-save")));
    ui->position_frame->hide();
}

VRXScope::~VRXScope()
{
    delete ui;
}

// Null takes the view off the chain but leaves the proxies as they are. Clear(), ZeroNow() and
// SaveDataToFile() check m_baseModel and do nothing without it.
void VRXScope::setModel(QAbstractItemModel* model)
{
    m_baseModel = model;
    if (model) {
        m_averaging->setSourceModel(model);
        ui->plotView->setModel(m_zeroing);
    } else {
        ui->plotView->setModel(nullptr);
    }
    ui->derivativeButton->hide();
    ui->confButton->hide();
}

void VRXScope::setSelectionModel(QItemSelectionModel* selectionModel)
{
    ui->plotView->setSelectionModel(selectionModel);
}

QAbstractItemModel* VRXScope::baseModel() const
{
    return m_baseModel;
}

QAbstractItemModel* VRXScope::topLevelModel() const
{
    return m_zeroing;
}

VRXScopePlotView* VRXScope::plotView()
{
    return ui->plotView;
}

// Sets the view first and then selects the tab with the same mode. Selecting a different tab comes
// back through the int overload, which sets the same mode again. If no tab carries the mode, the
// view changes and the tabs stay where they are.
void VRXScope::SetPlotMode(PlotMode mode)
{
    ui->plotView->SetPlotMode(mode);
    for (int i = 0; i < ui->modeSelect->count(); ++i)
        if (ui->modeSelect->tabData(i).toInt() == int(mode))
            ui->modeSelect->setCurrentIndex(i);
}

// Takes a tab index, not a mode. Optional tabs are appended in the order they are switched on, so
// the mode has to be read from the tab's data. An index of -1, which a bar without tabs reports,
// is ignored.
void VRXScope::SetPlotMode(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= ui->modeSelect->count())
        return;
    ui->plotView->SetPlotMode(ui->modeSelect->tabData(tabIndex).toInt());
}

// In list modes 2 and 3 a chosen number wins over the range given here: with "1000" selected in
// list 2, SetYScale() puts the view back to -1000 to 1000.
void VRXScope::SetRange(double minimum, double maximum)
{
    // Through the list's own rule: in the full-scale lists the entry's
    // index is no percentage.
    if (ui->plotView->SetRange(minimum, maximum))
        SetYScale(ui->scaleYCombo->currentIndex());
}

void VRXScope::SetYScale(int index)
{
    VRXScopePlotView* view = ui->plotView;
    bool isNumber = false;
    // Reads the combo's current text, not the text at index; the two agree because callers pass
    // the current index, or 0 right after the list is filled anew.
    const double x = ui->scaleYCombo->currentText().toDouble(&isNumber);
    switch (m_yScaleListMode) {
    case 0:
        // The first two entries, Auto and Normalize, have no use for the positive-only button.
        ui->positiveOnlyButton->setEnabled(index != 0 && index != 1);
        view->SetYScaleMode(index);
        break;
    case 1:
        ui->positiveOnlyButton->setEnabled(false);
        view->SetYScaleMode(index);
        break;
    case 2:
        ui->positiveOnlyButton->setEnabled(isNumber);
        if (isNumber) {
            // The entry is a full-scale value shown as 100% of a symmetric range: "500" gives -500
            // to 500.
            view->SetRange(-x, x);
            view->SetYScaleMode(VRXScopePlotView::Scale100);
        } else {
            view->SetYScaleMode(VRXScopePlotView::AutoScale);
        }
        break;
    case 3:
        ui->positiveOnlyButton->setEnabled(false);
        if (isNumber) {
            // The same entry in this list covers the positive side alone: "500" gives 0 to 500.
            view->SetPositiveOnly(true);
            view->SetRange(0, x);
            view->SetYScaleMode(VRXScopePlotView::Scale100);
        } else {
            view->SetYScaleMode(VRXScopePlotView::AutoScale);
        }
        break;
    default:
        break;
    }
}

void VRXScope::fillYScaleList(const QStringList& entries)
{
    // Without the blocker, clearing and filling would call SetYScale() while m_yScaleListMode
    // still describes the old list.
    const QSignalBlocker quiet(ui->scaleYCombo);
    ui->scaleYCombo->clear();
    ui->scaleYCombo->addItems(entries);
}

// Modes outside 1 to 3 are ignored, so list mode 0 cannot be chosen again through this method.
void VRXScope::SetYScaleMode(int mode)
{
    if (mode < 1 || mode > 3)
        return;
    switch (mode) {
    case 1:
        fillYScaleList({QStringLiteral("Auto")});
        ui->positiveOnlyButton->hide();
        break;
    case 2:
        fillYScaleList(absoluteList());
        ui->positiveOnlyButton->setEnabled(true);
        ui->positiveOnlyButton->show();
        // The list from 0 left the view on positive values: the button
        // says again what the view does.
        ui->plotView->SetPositiveOnly(ui->positiveOnlyButton->isChecked());
        break;
    default:
        fillYScaleList(absoluteList());
        ui->positiveOnlyButton->hide();
        ui->plotView->SetPositiveOnly(true);
        break;
    }
    // Must be set before SetYScale(), which reads it to interpret the new list's first entry.
    m_yScaleListMode = mode;
    SetYScale(0);
}

void VRXScope::SetPositiveOnly(bool on)
{
    // isHidden() tells whether the button itself was hidden, so this also works before the scope
    // is on screen. The view follows through the button's toggled signal.
    if (!ui->positiveOnlyButton->isHidden())
        ui->positiveOnlyButton->setChecked(on);
}

void VRXScope::SetAveragingMode(int index)
{
    // Entry 2 gives 100 and entry 3 gives 1000; rounding removes what the floating-point power may
    // be off by.
    m_averaging->setAveraging(qRound(std::pow(10.0f, float(index))));
}

void VRXScope::on_comboBox_period_currentIndexChanged(int index)
{
    if (!m_baseModel)
        return;
    m_averaging->Clear();
    static const int periods[4] = {0, 100, 1000, 10000};
    // An index outside the table gives period 0. A base model that is not a device model has its
    // averaging cleared and nothing more.
    if (auto* device = qobject_cast<VRXAbstractDeviceDataModel*>(m_baseModel.data()))
        device->setPeriod(index >= 0 && index < 4 ? periods[index] : 0);
}

void VRXScope::Clear()
{
    if (m_baseModel)
        m_averaging->Clear();
}

void VRXScope::ZeroNow()
{
    // Needs at least two rows in the base model; with none or one, the zero and the button stay as
    // they were.
    if (!m_baseModel || m_baseModel->rowCount() <= 1)
        return;
    m_zeroing->zeroNow();
    ui->clearZeroButton->setEnabled(true);
    ui->zeroWidget->setStyleSheet(QStringLiteral("background-color:#88ff8a;"));
}

void VRXScope::ZeroClear()
{
    m_zeroing->zeroClear();
    ui->clearZeroButton->setEnabled(false);
    ui->zeroWidget->setStyleSheet(QString());
}

void VRXScope::SaveDataToFile()
{
    if (!m_baseModel)
        return;
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Data File"), m_lastDirectory,
                                                      tr("CSV File (*.csv)"), nullptr,
                                                      QFileDialog::DontResolveSymlinks);
    m_lastDirectory = QFileInfo(path).path();
    if (path.trimmed().isEmpty())
        return;
    VRXAveragingProxyModel* averaging = m_averaging;
    // The dialog leaves links unresolved, and saveThroughTemporary() follows them itself. The
    // averaging proxy writes the file, and it stands before the zeroing proxy in the chain.
    if (!saveThroughTemporary(path, [averaging](const QString& file) { return averaging->SaveDataToFile(file); }))
        QMessageBox::warning(this, tr("Save Data"), QStringLiteral("Error saving data file."), QMessageBox::Ok);
}

void VRXScope::hideConfig(bool hide)
{
    ui->saveButton->setHidden(hide);
    ui->bufferSizeLabel->setHidden(hide);
    ui->modeSelect->setHidden(hide);
    // Hidden controls need no room in the row, so the tabs may now belong in the other place.
    placeModeTabs();
}

void VRXScope::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeModeTabs();
}

void VRXScope::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placeModeTabs();
}

void VRXScope::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new font or style changes the size hints from which the needed width is added up.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        placeModeTabs();
}

void VRXScope::placeModeTabs()
{
    QTabBar* tabs = ui->modeSelect;
    QHBoxLayout* row = ui->horizontalLayout;
    // What the bottom row needs with every tab whole in it: its other
    // controls as wide as they ask (narrower, the row would squeeze the tabs
    // with them), the spacing between them and the tabs.
    const QMargins margins = row->contentsMargins();
    int needed = margins.left() + margins.right() + tabs->sizeHint().width();
    for (int i = 0; i < row->count(); ++i) {
        QLayoutItem* item = row->itemAt(i);
        // The tabs are already counted above and skipped here, so the sum is the same wherever
        // they sit and the choice does not flip back and forth.
        if (item->widget() == tabs)
            continue;
        needed += item->sizeHint().width();
        // Each visible control beside the tabs brings one gap: three of 100, 40 and 60 pixels with
        // spacing 6, no margins and tabs of 150 need 368.
        if (!item->isEmpty())
            needed += row->spacing();
    }
    const bool inRow = row->indexOf(tabs) >= 0;
    // Hidden tabs count as fitting, which also hides the separate frame that would otherwise stand
    // empty.
    const bool fits = tabs->isHidden() || ui->configFrame->width() >= needed;
    if (fits && !inRow) {
        ui->horizontalLayout_mode->removeWidget(tabs);
        row->insertWidget(row->indexOf(ui->zeroWidget) + 1, tabs);
    } else if (!fits && inRow) {
        row->removeWidget(tabs);
        ui->horizontalLayout_mode->insertWidget(0, tabs);
    }
    ui->modeFrame->setVisible(!fits);
}

QVBoxLayout* VRXScope::getPositionLayout()
{
    return ui->verticalLayout_position;
}

void VRXScope::set2DEnabled(bool on)
{
    ui->position_frame->setVisible(on);
}

// A negative *tab means the tab is absent, so asking twice for the same state changes nothing but
// the placement.
void VRXScope::setOptionalTab(bool on, int* tab, const QString& text, int mode)
{
    QTabBar* tabs = ui->modeSelect;
    if (on && *tab < 0) {
        *tab = tabs->addTab(text);
        tabs->setTabData(*tab, mode);
    } else if (!on && *tab >= 0) {
        // With 2D at 3, Position at 4 and Split at 5, removing 2D moves the others to 3 and 4. The
        // stored indices are corrected before removeTab(), which may emit currentChanged.
        const int removed = *tab;
        *tab = -1;
        // The tabs after it move up by one.
        for (int* other : {&m_2dTab, &m_positionTab, &m_splitTab})
            if (*other > removed)
                --*other;
        tabs->removeTab(removed);
    }
    placeModeTabs();
}

void VRXScope::setSpectrogramEnabled(bool on)
{
    qDebug() << "setSpectrogramEnabled";
    ui->plotView->setPixelated(on);
    // Asked before setOptionalTab() fills in the index. Only a newly added tab is brought to the
    // front; a repeated call leaves the user's current tab alone.
    const bool added = on && m_2dTab < 0;
    setOptionalTab(on, &m_2dTab, tr("2D"), VRXScopePlotView::TwoDMode);
    if (added)
        ui->modeSelect->setCurrentIndex(m_2dTab);
    m_2dEnabled = on;
}

void VRXScope::setPositionEnabled(bool on)
{
    qDebug() << "setPositionEnabled";
    // Unlike the 2D tab, this one is added without being selected.
    setOptionalTab(on, &m_positionTab, tr("Position"), VRXScopePlotView::PositionMode);
    m_positionEnabled = on;
}

void VRXScope::setSplitEnabled(bool on)
{
    qDebug() << "setSplitEnabled";
    setOptionalTab(on, &m_splitTab, tr("Split"), VRXScopePlotView::SplitMode);
    m_splitEnabled = on;
}

void VRXScope::on_checkBox_bufferedInterval_toggled(bool checked)
{
    emit bufferedIntervalChanged(checked, ui->buffered_interval_doubleSpinBox->value());
}

void VRXScope::on_buffered_interval_doubleSpinBox_valueChanged(double value)
{
    // While the box is unchecked a new value stays in the spin box and goes out with the next
    // toggle.
    if (ui->checkBox_bufferedInterval->isChecked())
        emit bufferedIntervalChanged(true, value);
}

} // namespace PlotKit
