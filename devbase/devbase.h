// devbase: the device program library. Public header for the device program and the plug-ins.
//
// Lifecycle of a run (one per process):
//   devbase_attach()      creates RAPORT.XML, reads STER_UNI.XML of the current folder (the data
//                         folder) and creates PROG_KOM.XML; false when the load must be refused
//                         (the report then already holds the error).
//   devbase_run(name)     loads <program folder>/lib<name>.so, calls its pluginAttach, dispatches
//                         the data file's operation, calls pluginDetach and unloads it.
//   devbase_detach()      closes PROG_KOM.XML and completes RAPORT.XML with the final status.
#pragma once

#include <string>

#include "devbase/convert.h"
#include "devbase/errors.h"
#include "devbase/raportxml.h"
#include "devbase/records.h"
#include "devbase/salesjournal.h"
#include "devbase/sterunixml.h"

// The three process-wide objects of a run; null before devbase_attach and after devbase_detach.
extern CRaportXml* raport;
extern CSterUniXml* sterUni;
extern CProgKomXml* progKom;

bool devbase_attach();
void devbase_detach();
void devbase_run(const std::string& name);

// Releases the three objects (closing both files); what devbase_detach does.
void releaseGlobals();

// Plug-in interface. A plug-in is a shared library lib<name>.so beside the device program that
// exports, as C functions without arguments returning int, any of the 17 operation exports
// (opKonfiguracja, opSprawdzeniePolaczenia, ...) and optionally opDriverInit, opDriverFree, plus
// optionally:
//   int pluginAttach(void)   called right after loading; 0 refuses the load (set an error first,
//                            with SetError, for the report); state kept per load is reset here;
//   void pluginDetach(void)  called before unloading, only after an accepting pluginAttach (or
//                            when there is none).
#define DOB_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
inline constexpr const char* kPluginAttach = "pluginAttach";
inline constexpr const char* kPluginDetach = "pluginDetach";
