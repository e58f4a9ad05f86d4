// One installed model: an entry of the driver's list of installed models, read from the registry's
// `ModeleUni` (framework/models/modeleuni.h), from which a descriptor object is made.
#pragma once

#include "platform/os/wintypes.h"

#include <string>

struct InstalledModel {
    LONG index = 0;              // position in the list, counted from 1
    LONG deviceKind = 0;         // the driver's device kind
    std::string modelName;       // value name before the first '|'
    std::string driverProducer;  // value name after the first '|'
    std::string source;          // the descriptor file, or the res:// URL of the built-in descriptor
};
