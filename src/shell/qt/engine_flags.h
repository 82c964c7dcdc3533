#pragma once

#include <string>
#include <string_view>

namespace vorlix {

// The engine's switches: the program's browser arguments first, then what the
// environment already asks for (so a tester's switch wins over ours), with the
// values of --disable-features and --enable-features merged into one switch
// each, because the engine keeps only the last of a repeated switch.
std::string merge_engine_flags(std::string_view program, std::string_view environment);

}  // namespace vorlix
