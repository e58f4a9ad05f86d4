// The cash-register driver server (coclass VidUZ): its registrar scripts, its class and its configuration
// library registerconfig.
#pragma once

#include "registerserver/server/registration.h"

const regserver::ServerKind& VidUZServer();
