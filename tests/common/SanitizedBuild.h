// Whether this is a sanitizer build, which runs the engines some twenty times
// slower: the tests that sweep many cases run a share of them there, enough
// to take every path for memory errors, undefined behaviour and races.
#pragma once

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define TRAMLO_SANITIZED_BUILD 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define TRAMLO_SANITIZED_BUILD 1
#endif

namespace testing_support
{
#ifdef TRAMLO_SANITIZED_BUILD
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
} // namespace testing_support
