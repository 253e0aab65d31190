/*
 * The model answers each view call by reading the live system, so an index holds nothing but a
 * row, a column and a raw pointer to the hardware object. Downward calls pass through ChildrenOf,
 * which lists the objects present under an index; upward calls follow the object's own parent and
 * let RowOf find the row. The small helpers below turn one object into text, icon and colour.
 * Because the pointers are raw, a structural change must sit between BeginSystemUpdate and
 * EndSystemUpdate: while _updateDepth is above zero the tree reads as empty and no stored pointer
 * is followed.
 */
#include "shell/VRXSystemModel.h"

#include "shell/HardwareFacts.h"

#include "hardware/VRXHardware.h"
#include "platform/NetAdapters.h"
#include "system/VRXSystem.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStringList>

#include <algorithm>

namespace Tracebench {

using HwLink::VRXHardware;
namespace Facts = HardwareFacts;

namespace {

QString Dotted(uint32_t address)
{
    return QString::fromStdString(HwLink::Platform::DottedAddress(address));
}

QString NameOf(const VRXHardware* hardware)
{
    return QString::fromLocal8Bit(hardware->deviceName());
}

// Subscribed hosts are joined with commas for a DeviceNX, and other kinds with a lock owner get
// the lock text. A null string, as opposed to an empty one, tells DisplayOf that the object has no
// owner to show.
QString OwnerOf(const VRXHardware* hardware, Facts::Kind kind)
{
    if (kind == Facts::Kind::DeviceNX) {
        QStringList hosts;
        for (uint32_t address : Facts::SubscribedHostAddressesOf(hardware))
            hosts << Dotted(address);
        return hosts.join(QStringLiteral(", "));
    }
    if (Facts::HasLockOwner(hardware)) {
        return VRXSystemModel::LockOwnerText(Facts::LockOwnerAddressOf(hardware),
                                             Facts::LockOwnerMessageOf(hardware));
    }
    return QString();
}

QVariant DisplayOf(const VRXHardware* hardware, int column)
{
    const Facts::Kind kind = Facts::KindOf(hardware);
    const bool addressed = kind == Facts::Kind::LoopController || kind == Facts::Kind::DeviceNX;
    // Objects without an address put their name in the first column and leave the others blank.
    if (!addressed)
        return column == VRXSystemModel::AddressColumn ? QVariant(NameOf(hardware)) : QVariant();
    switch (column) {
    case VRXSystemModel::AddressColumn:
        return Dotted(Facts::IPAddressOf(hardware));
    case VRXSystemModel::NameColumn:
        return NameOf(hardware);
    case VRXSystemModel::OwnerColumn: {
        const QString owner = OwnerOf(hardware, kind);
        // A DeviceNX without subscribers still gives a string, though an empty one; an object of
        // the other addressed kind without a lock gives no value at all.
        return kind == Facts::Kind::DeviceNX || !owner.isNull() ? QVariant(owner) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant DecorationOf(const VRXHardware* hardware)
{
    switch (Facts::KindOf(hardware)) {
    case Facts::Kind::LoopController:
        return QIcon::fromTheme(QStringLiteral("modem"));
    case Facts::Kind::DeviceNX:
        return QIcon::fromTheme(QStringLiteral("cpu"));
    case Facts::Kind::Loop:
        return QVariant();
    default:
        return QIcon::fromTheme(QStringLiteral("audio-card"));
    }
}

QVariant ForegroundOf(const VRXHardware* hardware)
{
    // Tested before running, so a disabled object keeps the grey text even while it runs.
    if (!hardware->isEnabled())
        return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
    if (hardware->isRunning())
        return QBrush(Qt::darkGreen);
    return QVariant();
}

} // namespace

VRXSystemModel::VRXSystemModel(HwLink::VRXSystem* system, QObject* parent)
    : QAbstractItemModel(parent), _system(system)
{
}

VRXHardware* VRXSystemModel::hardwareAt(const QModelIndex& index)
{
    return index.isValid() ? static_cast<VRXHardware*>(index.internalPointer()) : nullptr;
}

std::vector<VRXHardware*> VRXSystemModel::ChildrenOf(const QModelIndex& parent) const
{
    // Views still paint between the begin and the end of a reset, with the
    // items they had: the objects behind those may be gone.
    if (!_system || _updateDepth > 0)
        return {};
    if (!parent.isValid()) {
        const std::vector<VRXHardware*>& loops = _system->GetLoops();
        std::vector<VRXHardware*> present;
        // Empty slots are dropped, so rows count present objects only: with slots A, null, B, the
        // object B is row 1, not 2.
        std::copy_if(loops.begin(), loops.end(), std::back_inserter(present),
                     [](VRXHardware* hardware) { return hardware != nullptr; });
        return present;
    }
    // Only the first column has children, as views expect of a tree.
    if (parent.column() != AddressColumn)
        return {};
    return hardwareAt(parent)->GetPresentSubDevices();
}

// The list searched must be the one ChildrenOf gives for the same parent, or parent() and index()
// would disagree about rows. Gives -1 for an object its holder no longer lists.
int VRXSystemModel::RowOf(const VRXHardware* hardware) const
{
    const VRXHardware* holder = hardware->parent();
    std::vector<VRXHardware*> siblings;
    if (holder) {
        siblings = holder->GetPresentSubDevices();
    } else if (_system) {
        siblings = ChildrenOf(QModelIndex());
    }
    auto it = std::find(siblings.begin(), siblings.end(), hardware);
    return it == siblings.end() ? -1 : int(it - siblings.begin());
}

QModelIndex VRXSystemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return QModelIndex();
    const std::vector<VRXHardware*> children = ChildrenOf(parent);
    if (row >= int(children.size()))
        return QModelIndex();
    return createIndex(row, column, children[size_t(row)]);
}

QModelIndex VRXSystemModel::parent(const QModelIndex& index) const
{
    const VRXHardware* hardware = _updateDepth > 0 ? nullptr : hardwareAt(index);
    if (!hardware || !hardware->parent())
        return QModelIndex();
    VRXHardware* holder = hardware->parent();
    const int row = RowOf(holder);
    if (row < 0)
        return QModelIndex();
    // The parent index is in the first column whatever column the child is in, matching
    // ChildrenOf, which gives children to that column alone.
    return createIndex(row, AddressColumn, holder);
}

int VRXSystemModel::rowCount(const QModelIndex& parent) const
{
    return int(ChildrenOf(parent).size());
}

int VRXSystemModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QVariant VRXSystemModel::data(const QModelIndex& index, int role) const
{
    const VRXHardware* hardware = _updateDepth > 0 ? nullptr : hardwareAt(index);
    if (!hardware)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return DisplayOf(hardware, index.column());
    case Qt::DecorationRole:
        return index.column() == AddressColumn ? DecorationOf(hardware) : QVariant();
    case Qt::ForegroundRole:
        return ForegroundOf(hardware);
    default:
        return QVariant();
    }
}

QVariant VRXSystemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole: {
        const QString titles[ColumnCount] = {tr("Address"), tr("Name"), tr("Owner")};
        return titles[section];
    }
    case Qt::FontRole:
        return QFont(QStringLiteral("Arial"), 13);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignHCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags VRXSystemModel::flags(const QModelIndex& index) const
{
    // Views and the model checks expect no flags for the root.
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A disabled device stays selectable here; its state shows only in the text colour.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QString VRXSystemModel::LockOwnerText(uint32_t ownerAddress, const QString& ownerMessage)
{
    if (ownerAddress == 0)
        return QStringLiteral("Not Connected");
    // Both arguments are filled in one pass, so a "%1" inside the owner's message stays as it is.
    return QStringLiteral("%1 (%2)").arg(Dotted(ownerAddress), ownerMessage);
}

void VRXSystemModel::AddLoop(VRXHardware* hardware)
{
    BeginSystemUpdate();
    if (_system && hardware)
        _system->AddLoop(hardware);
    EndSystemUpdate();
}

void VRXSystemModel::BeginSystemUpdate()
{
    // The depth is raised before beginResetModel signals, so views reacting to that signal already
    // find the model empty.
    if (_updateDepth++ == 0)
        beginResetModel();
}

void VRXSystemModel::EndSystemUpdate()
{
    // A surplus end is ignored. A negative depth would keep the next begin from starting a reset.
    if (_updateDepth == 0)
        return;
    // The depth is back at zero before endResetModel signals, so views reading in response see the
    // new tree. Begin, begin, end, end goes 1, 2, 1, 0 and resets once.
    if (--_updateDepth == 0)
        endResetModel();
}

// For changes already made: the empty pair makes views read everything again, or does nothing
// visible inside an open update.
void VRXSystemModel::SystemUpdated()
{
    BeginSystemUpdate();
    EndSystemUpdate();
}

void VRXSystemModel::ClearSystem()
{
    BeginSystemUpdate();
    if (_system) {
        // Stopped before it is cleared, both inside the update, so no view follows a pointer to an
        // object being removed.
        _system->StopSystem();
        _system->ClearSystem();
    }
    EndSystemUpdate();
}

} // namespace Tracebench
