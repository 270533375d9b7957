#pragma once
// Keeps a function a function of its own in the WebAssembly build, never inlined into its
// caller. A browser's engine starts the program in its baseline compiler and swaps in
// optimised code for a function only between two of its calls, once the optimising compile is
// done, which takes long for a large function. So the drawing's loop bodies, run once per dot,
// arc or batch, are functions of their own, each soon optimised and then used from its next
// call on; a loop inlined into a function that is called once per whorl would run in baseline
// code to its end. Native builds inline as they see fit, or, with the _ELSE_INLINE form, always
// (where a call would cost the native drawing time).
#if defined(__EMSCRIPTEN__)
#define WHORLS_OWN_FUNCTION __attribute__((noinline))
#define WHORLS_OWN_FUNCTION_ELSE_INLINE __attribute__((noinline))
#elif defined(__GNUC__) || defined(__clang__)
#define WHORLS_OWN_FUNCTION
#define WHORLS_OWN_FUNCTION_ELSE_INLINE __attribute__((always_inline))
#else
#define WHORLS_OWN_FUNCTION
#define WHORLS_OWN_FUNCTION_ELSE_INLINE
#endif
