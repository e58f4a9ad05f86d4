// Where the direct printer's 164-byte settings record (the host's Konfiguracja array of a direct-printer device)
// keeps the period of the periodic reports: the first and the last day, each a little-endian int32 of seconds since
// 1970-01-01 UTC (the day's local midnight), taken apart in local time when the report is asked for. A host that
// asks for a periodic report without the configuration pages writes the period here first, as the pages do.
#pragma once

#include <cstddef>

namespace thermal::record {

inline constexpr std::size_t kSize = 164;
inline constexpr std::size_t kOffsetReportFrom = 148;
inline constexpr std::size_t kOffsetReportTo = 152;

}  // namespace thermal::record
