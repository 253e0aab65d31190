// Sections of the hwlink I/O benchmark; each prints its figures and returns
// 0 when its results were correct.
#pragma once

#include "xdr_timing.h"

// CRC-32 against zlib, HEX conversion against objcopy.
int runFilesSection();

// Fills *figures (when given) with the update-message coding figures.
int runHostUpdateSection(XdrCodingFigures* figures);

// The largest model records and a full post of Q77 data, each next to the
// update-message figures of the same run.
int runModelRecordsSection(const XdrCodingFigures& hostUpdate);
