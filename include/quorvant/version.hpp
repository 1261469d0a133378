// quorvant/version.hpp - the version of the quorvant core, as FMT_VERSION or BOOST_VERSION give
// theirs: QUORVANT_VERSION is MAJOR * 10000 + MINOR * 100 + PATCH. CMake refuses to configure
// when these differ from the project's VERSION, so the header and the package cannot drift.
#pragma once

#define QUORVANT_VERSION_MAJOR 0
#define QUORVANT_VERSION_MINOR 1
#define QUORVANT_VERSION_PATCH 0

#define QUORVANT_VERSION \
  (QUORVANT_VERSION_MAJOR * 10000 + QUORVANT_VERSION_MINOR * 100 + QUORVANT_VERSION_PATCH)
