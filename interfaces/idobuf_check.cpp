// Compiles the generated interface header on its own and pins the properties of it that the rest of the system
// relies on.
#include "interfaces/idobuf.h"

#include <cstdint>
#include <type_traits>

static_assert(sizeof(RTCD) == 1 && sizeof(TYP_TOWARU) == 1 && sizeof(TYPUF) == 1);
static_assert(std::is_same_v<std::underlying_type_t<PARAM_SPRAWDZ_PLU>, std::int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<TRYB_IMPORT_PLU>, std::int32_t>);
static_assert(std::is_abstract_v<DobUFStatus2> && std::is_base_of_v<DobUFStatus, DobUFStatus2>);
