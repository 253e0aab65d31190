// Sections of the hwlink I/O benchmark; each prints its figures and returns
// 0 when its results were correct.
#pragma once

// CRC-32 against zlib, HEX conversion against objcopy.
int runFilesSection();

int runHostUpdateSection();
