// Closes the avx2 row's target region (see avx2/begin.h).
HANHEX_END_TARGET
