// The fast filter's code is compiled once for each instruction set the
// engine offers (portable, SSE2, AVX2), each copy with its own compiler
// flags and in its own namespace, named by PELK_KERNEL_NAMESPACE. Separate
// namespaces keep the copies apart at link time: an inline function
// compiled for AVX2 must never stand in for the SSE2 one.
#pragma once

#if !defined(PELK_KERNEL_NAMESPACE)
#error "fast filter code is built per instruction set: PELK_KERNEL_NAMESPACE names the copy"
#endif

// SSE2 intrinsics, where the copy is not the portable one.
#if defined(__SSE2__) && !defined(PELK_PORTABLE_KERNELS)
#define PELK_KERNELS_USE_SSE2 1
#else
#define PELK_KERNELS_USE_SSE2 0
#endif

// AVX2 intrinsics, in the copy built with -mavx2.
#if PELK_KERNELS_USE_SSE2 && defined(__AVX2__)
#define PELK_KERNELS_USE_AVX2 1
#else
#define PELK_KERNELS_USE_AVX2 0
#endif
