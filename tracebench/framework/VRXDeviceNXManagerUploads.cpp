// The NX page's real-time configuration and map uploads, and the dialogs
// the page's actions ask through.
#include "framework/VRXDeviceNXManager.h"

#include "ui_RTPPage.h"

#include "platform/QxtLabel.h"
#include "shell/IPConfigurationDialog.h"
#include "tools/RTConfiguration.h"

#include "nx/VRXDeviceNX.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeView>
#include <QXmlStreamReader>

#include <mutex>

namespace Tracebench {

using HwLink::VRX_Return;

namespace {

// A static inside a function is built on first use, so the lock is ready even for a call made
// during static initialisation.
std::mutex& DialogsLock()
{
    static std::mutex lock;
    return lock;
}

// Builds the dialogs shown to a user. Each is a replaceable function, so SetDialogs can answer the
// page's questions without opening a window.
VRXDeviceNXManager::Dialogs DefaultDialogs()
{
    VRXDeviceNXManager::Dialogs dialogs;
    dialogs.openFile = [](QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, suggested, filter, nullptr, QFileDialog::ReadOnly);
    };
    dialogs.saveFile = [](QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, suggested, filter, nullptr,
                                            QFileDialog::DontResolveSymlinks);
    };
    dialogs.ask = [](QWidget* parent, VRXDeviceNXManager::Question kind, const QString& text,
                     const QString& informative, const QString& acceptText) {
        const QMessageBox::Icon icon = kind == VRXDeviceNXManager::Question::Critical ? QMessageBox::Critical
                                       : kind == VRXDeviceNXManager::Question::Warning ? QMessageBox::Warning
                                                                                        : QMessageBox::Question;
        QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::NoButton, parent);
        // Names of files and devices are shown as they are, never as markup.
        box.setTextFormat(Qt::PlainText);
        if (!informative.isEmpty())
            box.setInformativeText(informative);
        // The answer is judged by comparing the clicked button with this one. Escape or closing
        // the box counts as No or Cancel, so it yields false.
        QAbstractButton* accept = nullptr;
        // Without a text of its own the question offers Yes and No, with No as the default so that
        // a stray Enter does not accept. With a text, the button names the action and Cancel
        // stands beside it.
        if (acceptText.isEmpty()) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            accept = box.button(QMessageBox::Yes);
        } else {
            box.addButton(QMessageBox::Cancel);
            accept = box.addButton(acceptText, QMessageBox::AcceptRole);
        }
        box.exec();
        return box.clickedButton() == accept;
    };
    // The configuration is overwritten with whatever the dialog returns, also when it was
    // cancelled, so the caller must go by the returned flag.
    dialogs.ipConfiguration = [](QWidget* parent, HwLink::IPConfiguration* configuration) {
        bool accepted = false;
        *configuration = IPConfigurationDialog::getIPConfiguration(parent, *configuration, &accepted);
        return accepted;
    };
    return dialogs;
}

// The controller address a configuration file names, or empty.
QString FileControllerAddress(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QXmlStreamReader reader(&file);
    // The root element is depth 1, loopcontrollers is 2 and loopcontroller is 3. Elements of the
    // same names nested elsewhere are therefore ignored, which matches the element that
    // ConfigureXML rewrites.
    int depth = 0;
    bool inControllers = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("loopcontrollers"))
                inControllers = true;
            else if (depth == 3 && inControllers && reader.name() == QLatin1String("loopcontroller"))
                return reader.attributes().value(QLatin1String("ip")).toString();
        } else if (reader.isEndElement()) {
            // The first loopcontrollers element closes without a controller. Later ones are not
            // searched, because ConfigureXML looks in the first one too.
            if (depth == 2 && inControllers)
                return QString();
            --depth;
        }
    }
    return QString();
}

// Picks the most telling description available: the text attached to the result, then its message,
// then the bare error number. The caller escapes it for the log.
QString ParseErrorText(const VRX_Return& result)
{
    if (result.type == HwLink::VRX_TEXT && result.data)
        return QString::fromLocal8Bit(static_cast<const char*>(result.data));
    if (!result.message.empty())
        return QString::fromLocal8Bit(result.message.c_str());
    return QString::number(int(result.error));
}

} // namespace

// Returns a reference to the one shared set, built with the defaults on first use, so a
// replacement takes effect at the next question.
VRXDeviceNXManager::Dialogs& VRXDeviceNXManager::CurrentDialogs()
{
    static Dialogs dialogs = DefaultDialogs();
    return dialogs;
}

// Replaces the shared set. An entry left empty gets its default, so no dialog is ever an empty
// function that would throw when called. The returned set can be passed back later to restore the
// earlier state.
VRXDeviceNXManager::Dialogs VRXDeviceNXManager::SetDialogs(Dialogs dialogs)
{
    std::lock_guard<std::mutex> hold(DialogsLock());
    Dialogs& current = CurrentDialogs();
    Dialogs previous = current;
    const Dialogs defaults = DefaultDialogs();
    current.openFile = dialogs.openFile ? dialogs.openFile : defaults.openFile;
    current.saveFile = dialogs.saveFile ? dialogs.saveFile : defaults.saveFile;
    current.ask = dialogs.ask ? dialogs.ask : defaults.ask;
    current.ipConfiguration = dialogs.ipConfiguration ? dialogs.ipConfiguration : defaults.ipConfiguration;
    return previous;
}

// ---- choosing files (GUI thread) ----

bool VRXDeviceNXManager::GetXMLConfigurationFileName(QString& path)
{
    path = CurrentDialogs().openFile(this, tr("Open XML File"), QString(), QStringLiteral("XML Files (*.xml)"));
    return !path.isEmpty();
}

bool VRXDeviceNXManager::GetMapFileName(QString& path)
{
    path = CurrentDialogs().openFile(this, tr("Open CSV File"), QString(), QStringLiteral("CSV Files (*.csv)"));
    return !path.isEmpty();
}

void VRXDeviceNXManager::UploadXMLConfigurationFile()
{
    QString path;
    if (!GetXMLConfigurationFileName(path))
        return;
    // Without a form the address check stays on, so the file's address is kept as it is.
    const bool checkIP = !_rtpForm || _rtpForm->CheckIPAddressCBox->isChecked();
    if (!checkIP) {
        // The device's own address replaces the file's: the user sees both.
        const QString named = FileControllerAddress(path);
        const QString own = DeviceIPAddress().toString();
        if (!named.isEmpty() && named != own &&
            !CurrentDialogs().ask(this, Question::Warning,
                                  tr("The file \"%1\" names the controller address %2; this device is at %3.")
                                      .arg(QFile::decodeName(QFile::encodeName(path)), named, own),
                                  tr("Upload it with the address %1?").arg(own), QString()))
            return;
    }
    SendXMLConfiguration(path, checkIP);
}

// Clears the old configuration from the page and then queues the upload for the worker. The failed
// lock attempt above all means that an upload is running, and the retry carries the same path and
// choice.
void VRXDeviceNXManager::SendXMLConfiguration(const QString& path, bool checkIP)
{
    // The GUI thread never waits for an upload: it tries again shortly.
    if (!_configurationMutex.tryLock()) {
        QTimer::singleShot(kConfigurationRetryMs, this, [this, path, checkIP] { SendXMLConfiguration(path, checkIP); });
        return;
    }
    _configurationMutex.unlock();
    if (_rtpForm)
        _rtpForm->XMLFileLabel->setText(path);
    // The views go first, because they still show the tree and tables of the configuration
    // released next.
    CreateDatabaseModel(false);
    {
        QMutexLocker hold(&_configurationMutex);
        ReleaseRTConfiguration();
    }
    // Opens a change of the subdevices that ConfigureXML closes with SubDevicesChanged on the
    // worker, on failure as well as success. A new early return there must emit it too, or the
    // change stays open.
    emit SubDevicesBeginChange(device());
    emit SubDevicesBeginClear(device());
    QueuePathCommand(checkIP ? ConfigureXMLCheckedCommand : ConfigureXMLCommand, path);
}

// Drops a configuration that is no longer wanted. It gives up at once while an upload holds the
// lock, and it keeps a configuration that was just sent.
void VRXDeviceNXManager::ClearRTConfiguration()
{
    if (!_configurationMutex.tryLock())
        return;
    const bool present = _rtConfiguration != nullptr && !_configurationJustSent;
    if (present) {
        if (_rtpForm)
            _rtpForm->XMLFileLabel->setText(QString());
        // Called with the lock held; this works because CreateDatabaseModel takes the lock only
        // when asked to create.
        CreateDatabaseModel(false);
        ReleaseRTConfiguration();
    }
    _configurationMutex.unlock();
    // The signals go out after the unlock, so a slot that needs the configuration lock does not
    // find it held by this thread.
    if (present) {
        emit SubDevicesBeginChange(device());
        emit SubDevicesBeginClear(device());
        emit SubDevicesChanged(device());
    }
}

void VRXDeviceNXManager::UploadMapFile()
{
    QString path;
    if (GetMapFileName(path))
        QueuePathCommand(UploadMapFromFileCommand, path);
}

void VRXDeviceNXManager::SendArmMap()
{
    QueueCommand(ArmMapCommand);
}

// Starts the map from the row chosen on the page, or from row 0 when there is no form.
void VRXDeviceNXManager::SendInitiateMap()
{
    const int32_t row = _rtpForm ? int32_t(_rtpForm->InitiateMapStartEdit->value()) : 0;
    QueueCommand(InitiateMapCommand, &row, sizeof row);
}

// Calls the device directly instead of queueing commands. The order matters: a map is initiated
// only after arming was accepted, and the result is false if either call fails.
bool VRXDeviceNXManager::SendArmAndInitiateMap()
{
    if (!_nx->ArmMap(HwLink::VRX_PRIORITY_NORMAL, nullptr))
        return false;
    return _nx->InitiateMap(0, 0, HwLink::VRX_PRIORITY_NORMAL, nullptr);
}

// Goes straight to the device rather than through QueueCommand, so an abort does not wait behind
// commands queued for the worker.
void VRXDeviceNXManager::SendAbortMap()
{
    // The out-queue the device's thread serves first.
    _nx->AbortMap(HwLink::VRX_PRIORITY_HIGH, nullptr);
}

// ---- the uploads (worker thread) ----

bool VRXDeviceNXManager::ConfigureXML(const char* path, bool checkIP)
{
    auto configuration = std::make_shared<RTConfiguration>();
    QDomDocument document;
    VRX_Return parsed;
    if (!configuration->LoadFile(QFile::decodeName(path), device(), &parsed, &document)) {
        LogLine(tr("Error parsing XML configuration: %1").arg(ParseErrorText(parsed).toHtmlEscaped()));
        emit SubDevicesChanged(device());
        return false;
    }
    // Its tree is shown on the GUI thread.
    configuration->TreeModel()->moveToThread(thread());
    if (!checkIP) {
        // A missing element yields a null element at each step, so a file without a controller
        // passes through unchanged.
        QDomElement controller = document.documentElement()
                                     .firstChildElement(QStringLiteral("loopcontrollers"))
                                     .firstChildElement(QStringLiteral("loopcontroller"));
        if (!controller.isNull())
            controller.setAttribute(QStringLiteral("ip"), DeviceIPAddress().toString());
    }
    // An indent of -1 writes the document without added white space.
    const QByteArray text = document.toByteArray(-1);
    VRX_Return result;
    {
        // The lock covers both the new pointer and the device call. Until the upload ends,
        // CreateDatabaseModel and SendXMLConfiguration fail to get it and retry later instead of
        // working on a half-sent configuration.
        QMutexLocker hold(&_configurationMutex);
        _configurationJustSent = true;
        _rtConfiguration = configuration;
        _nx->ConfigureXML(text.constData(), HwLink::CONFIGURE_XML_REBUILD, &result);
    }
    emit SubDevicesChanged(device());
    // Emitted after the lock is released, whatever the device answered, so the views are built
    // from the parsed file; the answer decides just the log line and the return value.
    emit CreateDatabaseSig(true);
    return LogCommandResult(result, "ConfigureXML");
}

bool VRXDeviceNXManager::UploadMapFromFile(const char* path)
{
    VRX_Return result;
    _nx->UploadMap(path, &result);
    const bool ok = LogCommandResult(result, "UploadMap");
    // The file name is announced only after a successful upload, so a refused map is not reported
    // as uploaded.
    if (ok)
        emit MapUploaded(QFile::decodeName(path));
    return ok;
}

// Takes over the value array: it is deleted whether or not the upload succeeded, and the pointer
// is cleared so the caller cannot free or read it again. The array must come from new[].
bool VRXDeviceNXManager::UploadMap(HwLink::RTMap* map)
{
    VRX_Return result;
    static_cast<HwLink::AbstractDeviceNXSync*>(_nx)->UploadMap(*map, &result);
    const bool ok = LogCommandResult(result, "UploadMap");
    delete[] map->values;
    map->values = nullptr;
    return ok;
}

} // namespace Tracebench
