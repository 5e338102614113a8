#pragma once
// Whether the scaler's AVX2 code may run on this processor.

#if defined(__x86_64__)
inline bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#else
inline bool HasAvx2()
{
    return false;
}
#endif
