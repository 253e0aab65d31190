// The item model over a system: its top-level objects (loop controllers,
// Ethernet devices, boot-loader devices), their loops and the boards on the
// loops, with address, name and owner columns. It keeps no copy of the tree:
// every call reads the system, so every structural change is announced as a
// reset through the slots below.
#pragma once

#include <QAbstractItemModel>

#include <cstdint>

namespace HwLink {
class VRXHardware;
class VRXSystem;
}

namespace Tracebench {

class VRXSystemModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { AddressColumn = 0, NameColumn = 1, OwnerColumn = 2, ColumnCount = 3 };

    explicit VRXSystemModel(HwLink::VRXSystem* system, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    HwLink::VRXSystem* system() const { return _system; }
    static HwLink::VRXHardware* hardwareAt(const QModelIndex& index);

    // The owner column of a controller with a lock: "<address> (<text>)",
    // or "Not Connected" without an owner. Address in network byte order.
    static QString LockOwnerText(uint32_t ownerAddress, const QString& ownerMessage);

public slots:
    void AddLoop(HwLink::VRXHardware* hardware);
    // Begin and end may come from several sources; only the outermost pair
    // resets the model. In between the model shows nothing, so that no view
    // reads an object the change has taken away.
    void BeginSystemUpdate();
    void EndSystemUpdate();
    void SystemUpdated();
    void ClearSystem();

private:
    std::vector<HwLink::VRXHardware*> ChildrenOf(const QModelIndex& parent) const;
    int RowOf(const HwLink::VRXHardware* hardware) const;

    HwLink::VRXSystem* _system;
    int _updateDepth = 0;
};

} // namespace Tracebench
