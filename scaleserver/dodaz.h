// The label-scale driver server (coclass DodAZ): its registrar scripts, its class and its configuration
// library scaleconfig.
#pragma once

#include "registerserver/server/registration.h"

const regserver::ServerKind& DodAZServer();
