/*
 * Keeps no state of its own; it runs each module's reset in turn.
 */
#include "engine_state.h"

#include "download.h"
#include "port_setting.h"
#include "serial_link.h"

void ResetEngine() {
    ResetDownload();
    ResetSerialLink();
    ResetPortSetting();
}
