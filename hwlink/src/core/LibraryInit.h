// Process-wide start and end of the library's threading and networking
// layer. A program that uses hwlink holds one LibraryInit for as long as it
// uses the library (from the start of main to its end); the calls are
// counted, so nested holders are harmless.
#pragma once

namespace HwLink {

// False when the layer could not be started.
bool InitializeLibrary();
void FinalizeLibrary();

class LibraryInit {
public:
    LibraryInit() : _ok(InitializeLibrary()) {}
    ~LibraryInit() { FinalizeLibrary(); }
    LibraryInit(const LibraryInit&) = delete;
    LibraryInit& operator=(const LibraryInit&) = delete;

    bool ok() const { return _ok; }

private:
    bool _ok;
};

} // namespace HwLink
