/*
 * Keeps a fixed table of board models and, for each type code, the functions that build a model,
 * read its attributes and make or free its simulator. A lookup in the table comes first and
 * decides whether a type may touch the registry, whose arrays are indexed by the type code itself.
 * One mutex guards the registered entries and they are copied out under it, so a caller runs a
 * creator with the lock already released. A type with no registration yields empty function
 * pointers, which callers must test.
 */
#include "boards/VRXBoardModels.h"

#include <cstring>
#include <mutex>

namespace HwLink {

namespace {

const VRXBoardModels::Row kRows[] = {
    {V17_BOARD, "V17", true},  {V43_BOARD, "V43", true},  {J31_BOARD, "J31", true},
    {Q91_BOARD, "Q91", true},  {Q12_BOARD, "Q12", false}, {Z66_BOARD, "Z66", false},
    {X84_BOARD, "X84", true},  {Y37_BOARD, "Y37", false}, {K14_BOARD, "K14", true},
    {K88_BOARD, "K88", false}, {Q45_BOARD, "Q45", false}, {Q46_BOARD, "Q46", false},
    {W53_BOARD, "W53", false}, {J61_BOARD, "J61", true},  {QZ5_BOARD, "QZ5", true},
};
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);

// Board codes run from 1 to 16; 7 has no model.
constexpr int kCodeCount = 17;

struct Registry {
    std::mutex lock;
    VRXBoardModels::Model models[kCodeCount];
    VRXBoardModels::Simulator simulators[kCodeCount];
    VRXBoardModels::DeviceIDFallback fallback = nullptr;
};

// Built on the first call, which the language makes thread-safe, so a static initializer in
// another source file can register without depending on initialization order.
Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

const VRXBoardModels::Row* VRXBoardModels::Table(int* count)
{
    if (count)
        *count = kRowCount;
    return kRows;
}

const VRXBoardModels::Row* VRXBoardModels::RowOf(VRXDeviceTypes type)
{
    for (const Row& row : kRows) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

const VRXBoardModels::Row* VRXBoardModels::RowOf(const char* xmlType)
{
    if (!xmlType)
        return nullptr;
    for (const Row& row : kRows) {
        if (std::strcmp(row.xmlType, xmlType) == 0)
            return &row;
    }
    return nullptr;
}

bool VRXBoardModels::RegisterModel(VRXDeviceTypes type, const Model& model, Model* previous)
{
    // Also keeps the index in range: a code without a row, such as 7 or 40, returns here before
    // models[type] is formed.
    if (!RowOf(type))
        return false;
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    // Filled before the overwrite, so the caller can put the old model back later; it stays
    // untouched when the type is refused.
    if (previous)
        *previous = table.models[type];
    table.models[type] = model.create ? model : Model();
    return true;
}

VRXBoardModels::Model VRXBoardModels::GetModel(VRXDeviceTypes type)
{
    if (!RowOf(type))
        return Model();
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.models[type];
}

bool VRXBoardModels::RegisterSimulator(VRXDeviceTypes type, const Simulator& simulator,
                                       Simulator* previous)
{
    const Row* row = RowOf(type);
    // A creator without a deleter is refused, while a simulator without a creator passes and
    // clears the slot below.
    if (!row || !row->simulated || (simulator.create && !simulator.destroy))
        return false;
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    if (previous)
        *previous = table.simulators[type];
    table.simulators[type] = simulator.create ? simulator : Simulator();
    return true;
}

VRXBoardModels::Simulator VRXBoardModels::GetSimulator(VRXDeviceTypes type)
{
    const Row* row = RowOf(type);
    if (!row || !row->simulated)
        return Simulator();
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.simulators[type];
}

VRXBoardModels::DeviceIDFallback VRXBoardModels::RegisterDeviceIDFallback(DeviceIDFallback fallback)
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    DeviceIDFallback old = table.fallback;
    table.fallback = fallback;
    return old;
}

VRXBoardModels::DeviceIDFallback VRXBoardModels::GetDeviceIDFallback()
{
    Registry& table = registry();
    std::lock_guard<std::mutex> guard(table.lock);
    return table.fallback;
}

} // namespace HwLink
