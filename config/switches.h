// The build switches: every path a build may take, named once. Nothing else
// in the project tests a compiler's own macros (__SSE2__, __AVX2__,
// __EMSCRIPTEN__, ...); it tests these names, each 0 or 1.
//
// Every combination draws the same frames: a switch selects how a result is
// computed, never what it is.
#pragma once

// The web build (emscripten: the page and the node build). One thread, no
// affinity mask, no PNG or GIF writers (the page saves pictures itself).
#if defined(__EMSCRIPTEN__)
#define VIEWER_WEB 1
#else
#define VIEWER_WEB 0
#endif

// An x86 processor: the spin-wait hint of the frame workers
// (render/fast/workers.cpp).
#if defined(__x86_64__) || defined(__i386__)
#define VIEWER_X86 1
#else
#define VIEWER_X86 0
#endif

// SSE2 packed integer steps in the band fills' rows (render/fast/rows.h: two
// span quotients by one multiply). Off: the same steps one at a time.
#if defined(__SSE2__)
#define VIEWER_SSE2 1
#else
#define VIEWER_SSE2 0
#endif

// AVX2 vertex blocks (render/fast/vertices.cpp): four points at a time in
// 64-bit lanes, records moved in and out by 8x8 transposes. Off: the same
// transform a point at a time.
#if defined(__AVX2__)
#define VIEWER_AVX2 1
#else
#define VIEWER_AVX2 0
#endif

// AVX-512 (with the byte and 256-bit forms): span texels fetched eight at a
// time by masked gathers and stored by masked byte stores. Off: one texel
// at a time.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512VL__)
#define VIEWER_AVX512 1
#else
#define VIEWER_AVX512 0
#endif

// Worker threads for a frame's work (render/fast/workers.cpp), set by the
// build (CMake option VIEWER_THREADS; in the web build only its threaded
// variant, VIEWER_WEB_THREADS). Off: every frame on the caller's thread,
// with no workers started.
#if defined(VIEWER_THREADS_BUILD) && VIEWER_THREADS_BUILD
#define VIEWER_THREADS 1
#else
#define VIEWER_THREADS 0
#endif
