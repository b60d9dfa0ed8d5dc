// Closes the sse41 row's target region (see sse41/begin.h).
HANHEX_END_TARGET
