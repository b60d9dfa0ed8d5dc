// Opens the avx2 row's target region, which avx2/end.h closes: the code
// between them is built for the instruction sets rows.h names for the row.
// Every file of the row with code, header or not, opens and closes it once,
// after its other includes; hence no include guard.
#include "kernels/rows.h"
HANHEX_BEGIN_TARGET(HANHEX_AVX2_NEEDS)
