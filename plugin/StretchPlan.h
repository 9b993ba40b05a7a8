#pragma once

#include <vector>

// How a long stretch is cut into pieces that are stretched apart and joined.
// Every position is a sample index; "output" positions are in the result.
//
// Neighbouring pieces both produce the join region around their cut; the
// join is made there, where they differ least. A piece reads input only as
// far as the stretcher needs to have settled over its part of the result:
// its own stretch of input, the join regions, and settle samples on the far
// side of each join region (the stretcher's reach around a sample).
struct StretchJoin
{
    int lo = 0, hi = 0; // output range both neighbours produce
};

struct StretchPiece
{
    int inStart = 0, inEnd = 0;   // input the piece reads
    int outStart = 0, outEnd = 0; // where its output maps to in the result
    int needFrom = 0, needTo = 0; // output the result takes from it
};

struct StretchPlan
{
    std::vector<StretchPiece> pieces; // in order; one piece spans everything
    std::vector<StretchJoin> joins;   // joins[k] lies between pieces k and k + 1
};

// Plans up to wantedPieces pieces for inLen input samples stretched to
// outLen. joinRadius: input samples on either side of a cut over which the
// join may move; fade: output samples of a crossfade; settle: input samples
// the stretcher needs before and after the output it is trusted for. Fewer
// pieces are planned when they would be so short that their extra reading
// outweighs their own share; never fewer than one.
StretchPlan planStretch (int inLen, int outLen, int wantedPieces, int joinRadius, int fade, int settle);
