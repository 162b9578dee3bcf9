// Closing the main window while a download runs. The download's loops run
// inside the call stack of its "Download starten" click, so the window
// cannot go away under them: the close asks the download to end at its next
// pass (it closes the port and shows nothing more) and is carried out once
// the click has returned. Both toolkits' main windows keep one.
#pragma once

class DeferredClose {
public:
    // The operator asks to close the main window: true when it may close now.
    // While a download runs, asks it to end and returns false.
    bool CloseRequested();

    // Called once the download's click has returned: true, once, when a close
    // was put off during it and the window is to close now.
    bool DownloadReturned();

private:
    bool pending_ = false;
};
