#pragma once
// The hand-off from a worker thread to the window thread: a queue that runs each call later
// on a window object's thread, in order, and never waits.
#include "ExportWorker.h"

class QObject;

// A queue that runs each call on Context's thread (the window thread), in order. A call still
// queued when Context is destroyed is dropped; the window waits for its workers before that.
TQueueProc QueueTo(QObject* Context);
