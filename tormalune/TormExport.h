#pragma once
// What Tormalune's batch export writes where it differs from Saldrevik's: an entry without
// pixels gives an empty file and no offset file; the offset file is found beside the picture
// file as its placement routine finds it; a file that cannot be written is counted, never
// ends the export; failures go to the window's error log, not to a worker's.
#include "ExportWorker.h"

// The policy Tormalune's export workers write by.
const TExportPolicy& TormaluneExportPolicy();
