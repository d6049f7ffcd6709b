#pragma once

// Loops over columns of doubles come in two widths: two lanes (SSE2, which every x86-64
// processor has) and, where the processor has them, four lanes (AVX2). Each four-lane loop
// computes what its two-lane twin does, to the bit.
//
// Four lanes are built only where the compiler keeps 32-byte vectors aligned on the
// stack: not for 64-bit Windows, whose stack holds 16-byte alignment only.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && !defined(_WIN32)
#define VERLANTO_WIDE_LANES 1
#endif

namespace verlanto {

// Whether the loops built for four lanes run on this processor.
bool WideLanes();

// Tests keep to two lanes with this, to check the loops other processors run.
void KeepToNarrowLanes(bool keep);

}  // namespace verlanto
