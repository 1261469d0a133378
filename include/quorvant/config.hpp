// quorvant/config.hpp - included first by every header of the quorvant core: the language
// version it needs and the export macro of its functions.
#pragma once

// Nested namespaces, [[nodiscard]] and noexcept in function types are C++17; an older standard
// would otherwise fail further on, with messages that do not say why.
#if __cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#error "quorvant needs C++17 or newer: compile with -std=c++17 (MSVC: /std:c++17)"
#endif

// QUORVANT_API marks the functions of the library. A shared libquorvant is built with hidden
// visibility, so that these are all it exports; CMake defines QUORVANT_SHARED for it and its
// users, and QUORVANT_BUILDING while it is compiled (the difference matters on Windows only).
#if defined(_WIN32) && defined(QUORVANT_SHARED)
#if defined(QUORVANT_BUILDING)
#define QUORVANT_API __declspec(dllexport)
#else
#define QUORVANT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QUORVANT_API __attribute__((visibility("default")))
#else
#define QUORVANT_API
#endif
