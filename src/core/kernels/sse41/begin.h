// Opens the sse41 row's target region, which sse41/end.h closes: the code
// between them is built for the instruction sets rows.h names for the row.
// Every file of the row with code, header or not, opens and closes it once,
// after its other includes; hence no include guard.
#include "kernels/rows.h"
HANHEX_BEGIN_TARGET(HANHEX_SSE41_NEEDS)
