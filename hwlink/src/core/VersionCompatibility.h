// Process-wide table of the firmware and FPGA version pairs known to work
// for each device type, loaded from an XML version filter.
#pragma once

#include <cstdint>
#include <vector>

namespace HwLink {

// Result of the version checks.
enum VRXVersionState : int32_t {
    VRX_VERSION_NO_FILTER = 0,   // no filter loaded: the version was not checked
    VRX_VERSION_NOT_LISTED = 1,  // a filter is loaded and does not list the version
    VRX_VERSION_LISTED = 2
};

class VersionCompatibility {
public:
    static constexpr int VERSION_TEXT_SIZE = 50;

    // One compatible pair; each text is zero-terminated within its 50 bytes.
    struct VersionEntry {
        char device[VERSION_TEXT_SIZE];
        char fpga[VERSION_TEXT_SIZE];
    };

    // The compatible pairs of one device type, in file order.
    struct ValidVersions {
        int32_t deviceType = 0;
        int32_t numberOfEntries = 0;
        std::vector<VersionEntry> entries;
    };

    // Replaces the table with the filter in the file; true when the file has
    // a "version" element. Otherwise the table stays as it was.
    static bool LoadVersionFilter(const char* path);

    static VRXVersionState ValidDeviceVersion(int32_t key, const char* version);
    static VRXVersionState ValidFPGAVersion(int32_t key, const char* fpga);
    static VRXVersionState ValidVersion(int32_t key, const char* version, const char* fpga);

    static void DestroyVersionTable();

private:
    static std::vector<ValidVersions> validVersions;
};

static_assert(sizeof(VersionCompatibility::VersionEntry) == 100, "100-byte version entry");

} // namespace HwLink
