/*
 * Loads an XML filter into a process-wide table and checks device and FPGA versions against it.
 * LoadVersionFilter parses into a local table and swaps it in at the end; the three Valid
 * functions differ only in which texts they hand to the shared lookUp. One mutex guards each
 * access to the table, and an empty table means that nothing was checked.
 */
#include "core/VersionCompatibility.h"

#include "platform/XMLNode.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace HwLink {

std::vector<VersionCompatibility::ValidVersions> VersionCompatibility::validVersions;

namespace {

// Board threads check versions while a filter may be reloaded.
std::mutex& tableLock()
{
    // A function-local static is constructed on first use, and C++ makes that construction
    // thread-safe.
    static std::mutex lock;
    return lock;
}

void copyVersionText(char* target, const char* text)
{
    // Copying at most 49 characters into 50 zeroed bytes keeps the text terminated. A longer text
    // is cut to its first 49 and then no longer equals the full version string in lookUp. Null
    // leaves the text empty.
    std::memset(target, 0, VersionCompatibility::VERSION_TEXT_SIZE);
    if (text)
        std::strncpy(target, text, VersionCompatibility::VERSION_TEXT_SIZE - 1);
}

enum class Match { Device, FPGA, Both };

// Takes no lock itself, so the caller must hold tableLock for the whole call.
VRXVersionState lookUp(const std::vector<VersionCompatibility::ValidVersions>& table,
                       int32_t key, const char* version, const char* fpga, Match match)
{
    if (table.empty())
        return VRX_VERSION_NO_FILTER;
    for (const auto& record : table) {
        // The search goes on after a record without a match, so several records with the same key
        // act as one list.
        if (record.deviceType != key)
            continue;
        for (const auto& entry : record.entries) {
            // A null text never matches, which lets the single-text checks pass null for the other
            // one.
            bool deviceOk = version && std::strcmp(entry.device, version) == 0;
            bool fpgaOk = fpga && std::strcmp(entry.fpga, fpga) == 0;
            if ((match == Match::Device && deviceOk) || (match == Match::FPGA && fpgaOk) ||
                (match == Match::Both && deviceOk && fpgaOk))
                return VRX_VERSION_LISTED;
        }
    }
    return VRX_VERSION_NOT_LISTED;
}

} // namespace

bool VersionCompatibility::LoadVersionFilter(const char* path)
{
    XMLNode top = XMLNode::openFileHelper(path);
    XMLNode system = top.getChildNode("system");
    XMLNode compatibility = system.isEmpty() ? top.getChildNode("tlxcompatibility")
                                             : system.getChildNode("tlxcompatibility");
    XMLNode version = compatibility.getChildNode("version");
    if (version.isEmpty())
        return false;

    // Build the new table completely before it replaces the old one.
    std::vector<ValidVersions> table;
    const int types = version.nChildNode("devicetype");
    for (int t = 0; t < types; ++t) {
        XMLNode deviceType = version.getChildNode("devicetype", t);
        ValidVersions record;
        const char* key = deviceType.getAttribute("boardType");
        // A missing or non-numeric boardType files the record under key 0.
        record.deviceType = key ? static_cast<int32_t>(std::strtol(key, nullptr, 10)) : 0;
        const int pairs = deviceType.nChildNode("compatible");
        for (int p = 0; p < pairs; ++p) {
            XMLNode compatible = deviceType.getChildNode("compatible", p);
            XMLNode device = compatible.getChildNode("device");
            XMLNode fpga = compatible.getChildNode("fpga");
            VersionEntry entry;
            copyVersionText(entry.device, nullptr);
            copyVersionText(entry.fpga, nullptr);
            // Both texts are taken or neither: a pair lacking one element stays as two empty
            // texts, yet still counts in numberOfEntries.
            if (!device.isEmpty() && !fpga.isEmpty()) {
                copyVersionText(entry.device, device.getText());
                copyVersionText(entry.fpga, fpga.getText());
            }
            record.entries.push_back(entry);
        }
        record.numberOfEntries = static_cast<int32_t>(record.entries.size());
        table.push_back(std::move(record));
    }

    // The lock covers only the swap, so checks are not held up by parsing. The old entries now sit
    // in the local table, which was declared before the guard and is therefore freed after the
    // mutex is released.
    std::lock_guard<std::mutex> guard(tableLock());
    validVersions.swap(table);
    return true;
}

VRXVersionState VersionCompatibility::ValidDeviceVersion(int32_t key, const char* version)
{
    std::lock_guard<std::mutex> guard(tableLock());
    return lookUp(validVersions, key, version, nullptr, Match::Device);
}

VRXVersionState VersionCompatibility::ValidFPGAVersion(int32_t key, const char* fpga)
{
    std::lock_guard<std::mutex> guard(tableLock());
    return lookUp(validVersions, key, nullptr, fpga, Match::FPGA);
}

VRXVersionState VersionCompatibility::ValidVersion(int32_t key, const char* version,
                                                   const char* fpga)
{
    std::lock_guard<std::mutex> guard(tableLock());
    return lookUp(validVersions, key, version, fpga, Match::Both);
}

void VersionCompatibility::DestroyVersionTable()
{
    std::lock_guard<std::mutex> guard(tableLock());
    // From here until the next successful load, checks return VRX_VERSION_NO_FILTER.
    validVersions.clear();
}

} // namespace HwLink
