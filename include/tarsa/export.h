/// @file
/// Symbol visibility for the tarsa libraries.
///
/// Both libraries are built with hidden visibility by default: only the exported
/// C functions, the interfaces a host uses and the base runtime layer's entry
/// points are part of the binary interface.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define TARSA_VISIBLE __attribute__((visibility("default")))
#else
/// Makes a symbol part of the binary interface (nothing for other compilers).
#define TARSA_VISIBLE
#endif

/// Functions exported by libtarsa.
#define TARSA_API TARSA_VISIBLE
/// Functions and classes exported by libtarsabase (the base runtime layer).
#define TARSA_BASE_API TARSA_VISIBLE
/// Abstract interfaces shared across the library boundary: their type
/// information must be unique in the process, so they are always visible.
#define TARSA_INTERFACE TARSA_VISIBLE

/// Exported plain C functions (creators, network utilities, decoders).
#define TARSA_EXTERN_C extern "C" TARSA_API
