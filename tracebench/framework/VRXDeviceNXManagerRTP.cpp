// The Real Time Processing page of the NX page: its form and wiring, the
// database views built from the page's real-time configuration, the map
// and database updates, and the highlight of a refused setting.
#include "framework/VRXDeviceNXManager.h"

#include "ui_RTPPage.h"
#include "ui_VRXDeviceMainUI.h"

#include "framework/DataItemDelegate.h"
#include "platform/QxtCsvModel.h"
#include "platform/QxtLabel.h"
#include "tools/RTConfiguration.h"
#include "tools/RTDatabaseModel.h"

#include "models/VRXLatestPlotDataProxyModel.h"
#include "plots/VRXScope.h"

#include <KItemModels/KLinkItemSelectionModel>

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cstring>
#include <new>

namespace Tracebench {

namespace {

// Copies a library record into a sample that owns its values, because the Process callbacks emit
// it to queued slots that run after the callback has returned and can no longer rely on the
// record's pointer.
RTDatabaseSample SampleOf(const HwLink::RTDatabase& record)
{
    RTDatabaseSample sample;
    sample.seconds = record.tv_sec;
    sample.nanoseconds = record.tv_nsec;
    sample.timeslice = record.timeslice;
    sample.flags = record.flags;
    // A remainder of one to three bytes is no word.
    const int words = record.values ? int(record.length / 4) : 0;
    // The length counts bytes: a record of 10 bytes gives 10 / 4 = 2 words, so 8 bytes are copied
    // and the last 2 are dropped. A null value pointer gives an empty sample whatever the length
    // says.
    sample.values.resize(words);
    if (words > 0)
        std::memcpy(sample.values.data(), record.values, size_t(words) * 4);
    return sample;
}

// Builds one database model from a channel table. Running out of memory comes back as a null
// pointer instead of an exception, so CreateDatabaseModel can test its three models together and
// undo a partial build.
RTDatabaseModel* ModelOf(const RTChannelTable& table, quint32 timeslice, QObject* parent)
{
    try {
        auto* model = new RTDatabaseModel(table.Types(), table.Names(), table.MemoryChannels(), timeslice, parent);
        model->setAutoUpdate(false);
        return model;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// A view's selection replaced; the one it had goes once the view let go.
void ReplaceSelection(QAbstractItemView* view, QItemSelectionModel* selection)
{
    // Qt does not delete a view's earlier selection model when a new one is set, so the old one is
    // remembered here and deleted below.
    QItemSelectionModel* old = view->selectionModel();
    view->setSelectionModel(selection);
    // A view refuses a selection model that works on a different item model and keeps the one it
    // had. The refused one is then deleted here, and the old one must stay because the view still
    // uses it.
    if (view->selectionModel() != selection) {
        delete selection;
        return;
    }
    // Passing the selection the view already has must not delete it.
    if (old != selection)
        delete old;
}

} // namespace

// Creates the form once; a second call or a null page changes nothing. The page is kept because
// retranslateUi needs it when the language changes.
void VRXDeviceNXManager::SetupRTPPage(QWidget* page)
{
    if (_rtpForm || !page)
        return;
    _rtpForm = new Ui::RTPPage;
    _rtpForm->setupUi(page);
    _rtpPage = page;
}

// Wires the form after SetupRTPPage has made it. The _rtpPagePresent test lets this run once; a
// second pass would connect each button again, and one click would then run its slot twice.
void VRXDeviceNXManager::ConnectRTPPage()
{
    Ui::RTPPage* form = _rtpForm;
    if (!form || _rtpPagePresent)
        return;
    connect(form->UploadConfigurationButton, &QPushButton::clicked, this,
            &VRXDeviceNXManager::UploadXMLConfigurationFile);
    connect(form->UploadMapButton, &QPushButton::clicked, this, &VRXDeviceNXManager::UploadMapFile);
    connect(form->ArmMapButton, &QPushButton::clicked, this, &VRXDeviceNXManager::SendArmMap);
    connect(form->InitiateMapButton, &QPushButton::clicked, this, &VRXDeviceNXManager::SendInitiateMap);
    connect(form->AbortMapButton, &QPushButton::clicked, this, &VRXDeviceNXManager::SendAbortMap);
    connect(form->PlotDBCBox, &QCheckBox::toggled, this, &VRXDeviceNXManager::TogglePlotDatabase);
    connect(form->RTIdlePlotCBox, &QCheckBox::toggled, this, &VRXDeviceNXManager::setProcessIdleDatabase);
    // The status callback runs on another thread: it reads this copy.
    _autoRepeat.store(form->RTAutoRepeatCBox->isChecked());
    connect(form->RTAutoRepeatCBox, &QCheckBox::toggled, this, [this](bool on) { _autoRepeat.store(on); });

    // The view keeps this proxy for good. CreateDatabaseModel and DropDatabaseModels swap the
    // proxy's source instead, so the column width and delegate set here survive a new
    // configuration.
    form->LatestDatabaseView->setModel(_latestValues);
    form->LatestDatabaseView->setColumnWidth(0, 119);
    auto* delegate = new DataItemDelegate(this);
    // Closing an editor by any route, including a cancelled edit, is passed on as editingFinished,
    // so the proxy that was told of the start of an edit also hears of its end.
    connect(delegate, &QAbstractItemDelegate::closeEditor, delegate, &DataItemDelegate::editingFinished);
    form->LatestDatabaseView->setItemDelegateForColumn(1, delegate);
    connect(delegate, &DataItemDelegate::editingStarted, _latestValues, &PlotKit::VRXLatestPlotDataProxyModel::edit);
    connect(delegate, &DataItemDelegate::editingFinished, _latestValues,
            &PlotKit::VRXLatestPlotDataProxyModel::editingFinished);

    form->RowDbSaveButton->setIcon(QIcon::fromTheme(QStringLiteral("document-save")));
    connect(form->RowDbSaveButton, &QToolButton::clicked, this, &VRXDeviceNXManager::SaveRowDatabase);

    connect(form->NVRClearButton, &QPushButton::clicked, this, &VRXDeviceNXManager::NVRClear);
    connect(form->NVRSaveAllButton, &QPushButton::clicked, this, &VRXDeviceNXManager::NVRSaveAll);
    connect(form->NVRReadSampleButton, &QPushButton::clicked, this, &VRXDeviceNXManager::NVRReadSample);
    connect(form->NVRSaveSampleCSVButton, &QPushButton::clicked, this, &VRXDeviceNXManager::NVRSaveSampleCSV);
    connect(form->NVRSaveSampleBinButton, &QPushButton::clicked, this, &VRXDeviceNXManager::NVRSaveSampleBin);
    // Queued, so the button changes from the GUI thread's event loop even when the sample was read
    // on the worker.
    connect(this, &VRXDeviceNXManager::NVRSampleRead1, form->NVRSaveSampleBinButton, &QWidget::setEnabled,
            Qt::QueuedConnection);
    connect(this, &VRXDeviceNXManager::NVRSampleRead2, form->NVRSaveSampleCSVButton, &QWidget::setEnabled,
            Qt::QueuedConnection);
    // Only the pages whose devices keep samples offer the memory.
    form->tabWidget_2->setTabVisible(form->tabWidget_2->indexOf(form->NVRTab), false);
    // Set last, once the form is wired. SetScopeModel and SetScopeSelectionModel take it as proof
    // that _rtpForm exists and read the plot box without a further null test.
    _rtpPagePresent = true;
}

void VRXDeviceNXManager::ShowNVRTab()
{
    if (_rtpForm)
        _rtpForm->tabWidget_2->setTabVisible(_rtpForm->tabWidget_2->indexOf(_rtpForm->NVRTab), true);
}

// Handles a language change after the base class has seen the event. The page has a form of its
// own, so it is retranslated separately, and skipped when it was not set up.
void VRXDeviceNXManager::changeEvent(QEvent* event)
{
    VRXHardwareManager::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        _mainForm->retranslateUi(mainWidget());
        if (_rtpForm && _rtpPage)
            _rtpForm->retranslateUi(_rtpPage);
    }
}

// ---- the database views (GUI thread) ----

void VRXDeviceNXManager::ReleaseDatabaseSelection()
{
    PlotKit::VRXScope* plot = scope();
    if (_databaseSelection) {
        // The scope and the view let go before the selection goes.
        if (plot->baseModel() == _timesliceModel && plot->topLevelModel())
            plot->setSelectionModel(new QItemSelectionModel(plot->topLevelModel(), plot));
        // The view's current selection may be a KLinkItemSelectionModel tied to
        // _databaseSelection, so it is swapped for a plain one before the delete below.
        if (_rtpForm)
            ReplaceSelection(_rtpForm->LatestDatabaseView, new QItemSelectionModel(_latestValues, this));
        delete _databaseSelection;
        _databaseSelection = nullptr;
    }
}

// Takes down the three database models, detaching each user before the model it uses is deleted.
// Calling it with no models present is harmless: deleting null does nothing, and the scope is left
// as it is.
void VRXDeviceNXManager::DropDatabaseModels()
{
    PlotKit::VRXScope* plot = scope();
    ReleaseDatabaseSelection();
    // The scope goes back to the ordinary model stored by SetScopeModel, but only if it was
    // showing the database; otherwise its model stays untouched.
    if (_timesliceModel && plot->baseModel() == _timesliceModel) {
        plot->setModel(_scopeModel);
        if (_scopeModel && _scopeSelectionModel)
            plot->setSelectionModel(_scopeSelectionModel);
    }
    _latestValues->setSourceModel(nullptr);
    delete _timesliceModel;
    _timesliceModel = nullptr;
    // Sent while the old row model still exists, so that a listener can replace it in its view
    // before the delete.
    emit DatabaseRowModelCreated(nullptr);
    delete _rowModel;
    _rowModel = nullptr;
    if (_rtpForm) {
        // The map view may be showing a CSV table from DisplayMap instead; that table does not
        // depend on the configuration and stays.
        if (_rtpForm->MapView->model() == _mapModel)
            _rtpForm->MapView->setModel(nullptr);
        // The tree is owned by the configuration, so the view must drop it before
        // _shownConfiguration is released or replaced.
        _rtpForm->RTConfigurationView->setModel(nullptr);
    }
    delete _mapModel;
    _mapModel = nullptr;
}

// Rebuilds the database views from the current configuration, or with false just removes them. The
// false path does not touch _configurationMutex, which matters because ClearRTConfiguration calls
// it while holding that lock.
void VRXDeviceNXManager::CreateDatabaseModel(bool create)
{
    DropDatabaseModels();
    if (_rtpForm)
        _rtpForm->NVRSaveSampleCSVButton->setEnabled(false);
    if (create) {
        // An upload replaces the configuration: build from the new one
        // once it is in, without waiting here.
        if (!_configurationMutex.tryLock()) {
            // The old models are already gone here; the retry starts over and finds nothing left
            // to drop.
            QTimer::singleShot(kConfigurationRetryMs, this, [this] { CreateDatabaseModel(true); });
            return;
        }
        // The shared pointer is copied under the lock and the lock is released at once. The copy
        // keeps the tables alive during the build even if an upload replaces _rtConfiguration
        // meanwhile.
        const std::shared_ptr<RTConfiguration> configuration = _rtConfiguration;
        _configurationMutex.unlock();
        // From here on the flag means that the views were built; it becomes true again only at the
        // end of a successful build.
        create = false;
        if (configuration) {
            const quint32 timeslice = configuration->Timeslice();
            const QSharedPointer<RTChannelTable> map = configuration->Map();
            const QSharedPointer<RTChannelTable> timesliceTable = configuration->TimesliceDatabase();
            const QSharedPointer<RTChannelTable> rows = configuration->Database();
            // Stands in for a table the configuration lacks, so a null model below means lack of
            // memory and nothing else.
            const RTChannelTable empty;
            _mapModel = ModelOf(map ? *map : empty, timeslice, this);
            _timesliceModel = ModelOf(timesliceTable ? *timesliceTable : empty, timeslice, this);
            _rowModel = ModelOf(rows ? *rows : empty, timeslice, this);
            // One failed model discards all three, so the rest of the class sees either a full set
            // or none.
            if (!_mapModel || !_timesliceModel || !_rowModel) {
                AddLogMessage(tr("<font color=\"red\">No memory left for the database views.</font>"));
                DropDatabaseModels();
            } else {
                if (timesliceTable)
                    _timesliceModel->SetUpdateRate(quint32(timesliceTable->UpdateRate()));
                // Samples are emitted on device library threads; the queued connections move
                // AddData to the GUI thread, where the models live. Deleting a model drops its
                // connections and any calls still waiting for it, so a rebuild needs no
                // disconnect.
                connect(this, &VRXDeviceNXManager::DatabaseTimesliceDataAdded, _timesliceModel,
                        &RTDatabaseModel::AddData, Qt::QueuedConnection);
                connect(this, &VRXDeviceNXManager::DatabaseRowDataAdded, _rowModel, &RTDatabaseModel::AddData,
                        Qt::QueuedConnection);
                connect(_timesliceModel, &RTDatabaseModel::SetMemoryChannelValue, this,
                        &VRXDeviceNXManager::SetMemoryChannelValue, Qt::QueuedConnection);
                _latestValues->setSourceModel(_timesliceModel);
                emit DatabaseRowModelCreated(_rowModel);
                // Connected after the row model has been announced, so the view can already hold
                // it when the first inserted row asks for a column fit.
                connect(_rowModel, &QAbstractItemModel::rowsInserted, this, &VRXDeviceNXManager::AdjustMapDataColumns);
                if (_rtpForm)
                    _rtpForm->RTConfigurationView->setModel(configuration->TreeModel());
                // The tree belongs to the configuration: it stays while the
                // view shows it.
                _shownConfiguration = configuration;
                create = true;
            }
        }
    }
    // Without views nothing shows the tree any more, since DropDatabaseModels has detached it, so
    // the configuration can be let go.
    if (!create)
        _shownConfiguration.reset();
    if (_rtpForm)
        _rtpForm->PlotDBCBox->setChecked(create);
    // A box already in that state emits nothing; the scope follows anyway.
    TogglePlotDatabase(create && _rtpForm && _rtpForm->PlotDBCBox->isChecked());
}

// Empties the stored samples but keeps the models, so views and connections stay in place.
void VRXDeviceNXManager::ClearDatabase()
{
    if (_timesliceModel)
        _timesliceModel->Clear();
    if (_rowModel)
        _rowModel->Clear();
}

void VRXDeviceNXManager::SetDatabaseRowModel(QAbstractItemModel* model)
{
    if (_rtpForm)
        _rtpForm->RowDatabaseView->setModel(model);
}

void VRXDeviceNXManager::TogglePlotDatabase(bool on)
{
    PlotKit::VRXScope* plot = scope();
    ReleaseDatabaseSelection();
    if (on) {
        // Swapping is skipped without a timeslice model, or when the scope already has it as its
        // base.
        if (_timesliceModel && plot->baseModel() != _timesliceModel) {
            plot->setModel(_timesliceModel);
            _databaseSelection = new QItemSelectionModel(plot->topLevelModel(), this);
            // The view shows the values through a proxy, so it cannot share the scope's selection
            // model directly. The link model translates between the two item models and carries a
            // selection made on one side to the other.
            if (_rtpForm)
                ReplaceSelection(_rtpForm->LatestDatabaseView,
                                 new KLinkItemSelectionModel(_latestValues, _databaseSelection, this));
            plot->setSelectionModel(_databaseSelection);
        }
        return;
    }
    // Switching off puts back the model and selection that SetScopeModel and
    // SetScopeSelectionModel last stored, including ones that arrived while the database was
    // plotted.
    if (plot->baseModel() != _scopeModel) {
        plot->setModel(_scopeModel);
        if (_scopeModel && _scopeSelectionModel)
            plot->setSelectionModel(_scopeSelectionModel);
    }
}

// Remembers the ordinary scope model and shows it at once unless the plot box is ticked; in that
// case TogglePlotDatabase installs it when the box is cleared.
void VRXDeviceNXManager::SetScopeModel(QAbstractItemModel* model)
{
    _scopeModel = model;
    if (!(_rtpPagePresent && _rtpForm->PlotDBCBox->isChecked()))
        scope()->setModel(model);
}

// Follows the same rule as SetScopeModel. A null selection is stored but not passed to the scope.
void VRXDeviceNXManager::SetScopeSelectionModel(QItemSelectionModel* model)
{
    _scopeSelectionModel = model;
    if (model && !(_rtpPagePresent && _rtpForm->PlotDBCBox->isChecked()))
        scope()->setSelectionModel(model);
}

// Gives an invalid QVariant while no configuration is shown, so callers must expect one.
QVariant VRXDeviceNXManager::TimesliceDatabaseValue(const QString& name, int role) const
{
    return _timesliceModel ? _timesliceModel->LatestValue(name, role) : QVariant();
}

// An atomic store, because ProcessTimesliceDatabase reads the flag on a device library thread.
void VRXDeviceNXManager::setProcessIdleDatabase(bool on)
{
    _processIdleSamples.store(on);
}

// Runs after each insertion into the row model and fits every column to its contents. A view
// without a model has no columns to fit.
void VRXDeviceNXManager::AdjustMapDataColumns()
{
    if (!_rtpForm || !_rtpForm->RowDatabaseView->model())
        return;
    for (int column = 0; column < _rtpForm->RowDatabaseView->model()->columnCount(); ++column)
        _rtpForm->RowDatabaseView->resizeColumnToContents(column);
}

void VRXDeviceNXManager::SaveRowDatabase()
{
    if (!_rowModel)
        return;
    const QString path = CurrentDialogs().saveFile(this, tr("Save Calibration File"), QString(), tr("CSV File (*.csv)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty())
        return;
    // The log takes markup, as the font tag below shows, so the path is escaped; a file name
    // holding < or & would otherwise garble the line.
    if (_rowModel->SaveDataToFile(path))
        AddLogMessage(tr("Saved file: %1").arg(path.toHtmlEscaped()));
    else
        AddLogMessage(tr("<font color=\"red\">Error writing file: %1</font>").arg(path.toHtmlEscaped()));
}

// ---- the map (GUI thread) ----

void VRXDeviceNXManager::DisplayMap(HwLink::RTMap map)
{
    if (!_mapModel) {
        delete[] map.values;
        return;
    }
    // On the first map after a CSV file the view moves to the map model. The table it showed was
    // made for this view by the other DisplayMap, so it is deleted after the switch.
    if (_rtpForm && _rtpForm->MapView->model() != _mapModel) {
        QAbstractItemModel* old = _rtpForm->MapView->model();
        _rtpForm->MapView->setModel(_mapModel);
        delete old;
        _rtpForm->MapView->hideRow(0);
        _rtpForm->MapView->hideColumn(0);
    }
    _mapModel->SetData(map);
}

// Shows a map file as a plain table. Once the view shows the map model, just the label changes, so
// the values held by that model are not replaced by the file's text.
void VRXDeviceNXManager::DisplayMap(const QString& path)
{
    if (!_rtpForm)
        return;
    _rtpForm->MapFileLabel->setText(path);
    if (_mapModel && _rtpForm->MapView->model() == _mapModel)
        return;
    auto* table = new QxtCsvModel(path, this, true, QLatin1Char(','));
    QAbstractItemModel* old = _rtpForm->MapView->model();
    _rtpForm->MapView->setModel(table);
    // The early return above leaves an earlier CSV table or null here; the test keeps the map
    // model, which DropDatabaseModels deletes, out of reach.
    if (old != _mapModel)
        delete old;
    // The other DisplayMap hides the first row and column; in a CSV table they hold data and must
    // be visible.
    _rtpForm->MapView->showRow(0);
    _rtpForm->MapView->showColumn(0);
    _rtpForm->MapView->resizeColumnsToContents();
}

// ---- a refused setting ----

void VRXDeviceNXManager::SetRejectedWidget(QWidget* widget)
{
    _rejectedWidget = widget;
}

// Entries can repeat, and an entry is null when its widget was destroyed while highlighted.
QList<QWidget*> VRXDeviceNXManager::highlightedWidgets() const
{
    QList<QWidget*> widgets;
    for (const QPointer<QWidget>& widget : _highlighted)
        widgets << widget.data();
    return widgets;
}

void VRXDeviceNXManager::ShowConfigurationError()
{
    if (!_rejectedWidget)
        return;
    _rejectedWidget->setStyleSheet(QStringLiteral("background-color: rgb(255,192,192);"));
    // Each highlight adds one entry and starts one timer, so the list drains fully. A widget
    // refused twice is listed twice: the first timeout removes one entry and leaves the colour,
    // the second finds no other entry and clears it.
    _highlighted.append(_rejectedWidget);
    QTimer::singleShot(kHighlightMs, this, &VRXDeviceNXManager::HideConfigurationError);
}

void VRXDeviceNXManager::HideConfigurationError()
{
    if (_highlighted.isEmpty())
        return;
    const QPointer<QWidget> widget = _highlighted.takeFirst();
    // The widget may have been destroyed during the delay; its entry has been taken out all the
    // same.
    if (!widget)
        return;
    // A widget refused again stays light red until its last highlight ends.
    if (!_highlighted.contains(widget))
        widget->setStyleSheet(QString());
}

// ---- the callbacks (device library threads; the NVRAM sample on the worker) ----

bool VRXDeviceNXManager::ProcessDatabase(HwLink::RTDatabase* database)
{
    if (!database || !(database->flags & HwLink::RTDB_ROW))
        return false;
    emit DatabaseRowDataAdded(SampleOf(*database));
    return true;
}

// Takes timeslice records while their processing is switched on. The switches are atomics because
// the GUI thread may change them during a callback.
bool VRXDeviceNXManager::ProcessTimesliceDatabase(HwLink::RTDatabase* database)
{
    if (!database || !(database->flags & HwLink::RTDB_TIMESLICE) || !_processTimesliceDatabase.load())
        return false;
    // A sample flagged idle is dropped unless the idle box is ticked; samples without the flag are
    // not affected by the box.
    if ((database->flags & RTDatabaseSample::IDLE) && !_processIdleSamples.load())
        return false;
    emit DatabaseTimesliceDataAdded(SampleOf(*database));
    return true;
}

// Copies the map, because the signal's receiver may run after the callback has returned. The new
// array travels with the signal, and the receiver becomes responsible for it.
bool VRXDeviceNXManager::ProcessMap(HwLink::RTMap* map)
{
    if (!map)
        return false;
    // An empty map is still announced, with a count of 0 and a null pointer, so the display can
    // follow.
    HwLink::RTMap copy{0, nullptr};
    if (map->count > 0 && map->values) {
        // The plain new would throw into the library thread that called; here a failed allocation
        // makes the callback return false and emit nothing.
        copy.values = new (std::nothrow) uint32_t[map->count];
        if (!copy.values)
            return false;
        std::memcpy(copy.values, map->values, size_t(map->count) * sizeof(uint32_t));
        copy.count = map->count;
    }
    emit MapUploaded(copy);
    return true;
}

} // namespace Tracebench
