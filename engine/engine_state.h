// All of the engine's module state, and the one call that puts it back to
// how a fresh process has it. Each module resets its own:
//
//   download.h        Countdown, CancelRequested, TransferFailed,
//                     ShutdownRequested, OpenFirmware,
//                     whether a download runs, its phase, how the last one
//                     ended and how many lines it sent, and what it noted
//                     of its port and of the reply under way
//                                                        ResetDownload
//   serial_link.h     PortHandle, PortIsOpen, ReceiveBuffer, SendBuffer,
//                     PortDeviceName, LinkTrace, PortDeviceTried,
//                     PortOpenFailureReason, and what the backend saved
//                     from the device (its settings; on Windows also its
//                     time-outs, on Linux the last low-latency
//                     request)                            ResetSerialLink
//   port_setting.h    PortNumber                          ResetPortSetting
//
// The Windows timer resolution that FinePauses holds belongs to the live
// FinePauses objects and goes with them.
#pragma once

// The port closed, every flag and buffer cleared, PortNumber 2. Not to be
// called while a download runs. The tests call it between cases, so that a
// whole test program runs each case as a fresh process would; the program
// itself never needs it.
void ResetEngine();
