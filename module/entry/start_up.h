// The module's entry and exit: _INIT__QMT, the one symbol the loadable
// module exports, which the host calls once when it loads the module, and
// the shutdown routine the host calls once when it stops.
//
// After _INIT__QMT the current message file is QUIMET.MCV and the current
// record file QUIMETMS.DAT; the four files stay open and the module-wide
// buffers allocated until shutdown_routine.
#ifndef QUILLMERE_MODULE_ENTRY_START_UP_H_
#define QUILLMERE_MODULE_ENTRY_START_UP_H_

#include "module/host/module_record.h"

// Registers the module, opens its files, reads its options, loads or
// creates the sub-board table, declares the channel area and prints the
// banner. Resets every piece of module-wide state first, so the host may
// start the module again after a shutdown.
extern "C" __attribute__((visibility("default"))) void _INIT__QMT();

namespace quimet {

// The second line of the console banner.
inline constexpr char kMakersNotice[] =
    "Message boards for the Quillmere host, written by its makers";

// Shutdown slot: saves the sub-board table, closes QUIMET.MCV, then
// QUIMETMS.DAT, QUIMETUS.DAT and QUIMETMC.DAT.
void shutdown_routine();

// The record registered with the host (title and routine slots); valid
// after _INIT__QMT.
const host::ModuleRecord& registered_record();

}  // namespace quimet

#endif  // QUILLMERE_MODULE_ENTRY_START_UP_H_
