// The build of a universal dialog library: each library defines its binding in builds/<library>.cpp, the one
// source file that differs between the builds.
#pragma once

#include "dialogs/universal/library.h"

namespace dob::dialogs {

const LibraryBinding& libraryBinding();

}  // namespace dob::dialogs
