// A configuration library for the tests of two dialog libraries in one process: a label-scale driver whose
// about-data record has the exported name of registerconfig's, and strings of the same ids with other texts.
#pragma once

#include "framework/schemas/aboutdrvdata.h"

void InitTestDialogsCfg();
