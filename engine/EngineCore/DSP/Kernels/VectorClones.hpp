#pragma once

// Per-x86-64-level clones of the hot loops. ThreadSanitizer builds go without them: the clones'
// ifunc resolvers run during relocation, before the TSan runtime is up, and crash the program.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define CORVANE_VECTOR_CLONES [[gnu::target_clones("default", "avx2", "arch=x86-64-v4")]]
#define CORVANE_VECTOR_CLONES_AVX512F [[gnu::target_clones("default", "avx2", "avx512f")]]
#else
#define CORVANE_VECTOR_CLONES
#define CORVANE_VECTOR_CLONES_AVX512F
#endif
