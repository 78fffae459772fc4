#pragma once

// NIMBREL_SANITIZED_BUILD is 1 in a build under AddressSanitizer, ThreadSanitizer or
// MemorySanitizer (gcc or clang), else 0. Their runtimes bring heap functions of their own, and
// every access they check reads shadow memory that is mapped in as it is first touched.
// NIMBREL_THREAD_SANITIZED_BUILD is 1 under ThreadSanitizer alone, else 0.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define NIMBREL_SANITIZED_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define NIMBREL_SANITIZED_BUILD 1
 #endif
#endif
#ifndef NIMBREL_SANITIZED_BUILD
 #define NIMBREL_SANITIZED_BUILD 0
#endif

#if defined(__SANITIZE_THREAD__)
 #define NIMBREL_THREAD_SANITIZED_BUILD 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define NIMBREL_THREAD_SANITIZED_BUILD 1
 #endif
#endif
#ifndef NIMBREL_THREAD_SANITIZED_BUILD
 #define NIMBREL_THREAD_SANITIZED_BUILD 0
#endif
