// Closes the avx512 row's target region (see avx512/begin.h).
HANHEX_END_TARGET
