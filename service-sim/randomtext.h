#pragma once
// Texts nobody can guess: signing links, one-time sign-in links, editing sessions.
#include <cstddef>
#include <string>

namespace sim {

// `bytes` random bytes (OpenSSL's generator) as lower-case hex.
std::string RandomHex(std::size_t bytes);

}  // namespace sim
