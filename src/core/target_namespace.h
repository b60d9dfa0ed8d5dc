// Every implementation of the inner loops is its own file, compiled with its
// own target flags (-msse4.1, -mavx2 ...), and includes the core's headers.
// An inline function is one symbol for the whole program, of which the linker
// keeps any one copy: it could keep one built for AVX2 and hand it to the
// baseline code on a processor without AVX2. So what the headers define goes
// in a namespace of each file's own, named by the build for every kernel file
// (HANHEX_TARGET), and types that cross between the files stay outside it.
#pragma once

#ifndef HANHEX_TARGET
#define HANHEX_TARGET generic_target
#endif
