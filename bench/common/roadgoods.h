// The goods the road benchmarks send: every rule of the registers' models accepts them.
#pragma once

#include <filesystem>
#include <string>

namespace dob::bench {

// Writes a goods file of `count` goods: PLU codes 1 to count, a bar code, a name with Polish letters, VAT rate 1
// or 2, a unit, a gross price with its net one, group 1 and a best-before date. False with `error` set when the
// file cannot be written.
bool writeRoadGoods(const std::filesystem::path& file, int count, std::string& error);

}  // namespace dob::bench
