/*
 * Holds a close back in pending_ while a download runs and releases it once afterwards.
 */
#include "deferred_close.h"

#include "download.h"

bool DeferredClose::CloseRequested() {
    if (!DownloadRunning()) return true;
    RequestShutdown();
    pending_ = true;
    return false;
}

bool DeferredClose::DownloadReturned() {
    if (!pending_ || DownloadRunning()) return false;
    pending_ = false;
    return true;
}
