#include "StretchPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
StretchPlan plan (int inLen, int outLen, int pieces, int joinRadius, int fade, int settle)
{
    const double scale = (double) outLen / (double) inLen;
    auto toOutput = [scale] (std::int64_t in) { return (int) std::llround ((double) in * scale); };

    StretchPlan p;
    const int radiusOut = std::max (fade, toOutput (joinRadius));
    for (int k = 1; k < pieces; ++k)
    {
        const int centre = toOutput ((std::int64_t) inLen * k / pieces);
        p.joins.push_back ({ centre - radiusOut - fade, centre + radiusOut + fade });
    }
    for (int k = 0; k < pieces; ++k)
    {
        StretchPiece s;
        const bool first = k == 0, last = k == pieces - 1;
        s.needFrom = first ? 0 : p.joins[(size_t) k - 1].lo;
        s.needTo = last ? outLen : p.joins[(size_t) k].hi;
        s.inStart = first ? 0 : std::max (0, (int) std::floor ((double) s.needFrom / scale) - settle);
        s.inEnd = last ? inLen : std::min (inLen, (int) std::ceil ((double) s.needTo / scale) + settle);
        s.outStart = first ? 0 : toOutput (s.inStart);
        s.outEnd = last ? outLen : toOutput (s.inEnd);
        p.pieces.push_back (s);
    }
    return p;
}

// Each join region lies inside the result and before the next one, with
// some of each piece's own output between them, and every piece's output
// covers what the result takes from it.
bool fits (const StretchPlan& p, int outLen)
{
    int previousHi = 0;
    for (const auto& j : p.joins)
    {
        if (j.lo < previousHi + (j.hi - j.lo) || j.hi > outLen)
            return false;
        previousHi = j.hi;
    }
    if (! p.joins.empty() && p.joins.back().hi + (p.joins.back().hi - p.joins.back().lo) > outLen)
        return false;
    for (const auto& s : p.pieces)
        if (s.needFrom < s.outStart || s.needTo > s.outEnd || s.inEnd <= s.inStart)
            return false;
    return true;
}
} // namespace

StretchPlan planStretch (int inLen, int outLen, int wantedPieces, int joinRadius, int fade, int settle)
{
    // A piece's extra reading is about twice (joinRadius + settle); beyond a
    // quarter of its own share the extra work eats what it saves.
    const double extra = 2.0 * (joinRadius + settle) + 1.0;
    int pieces = std::max (1, std::min (wantedPieces, (int) std::floor ((double) inLen / (4.0 * extra))));
    for (; pieces > 1; --pieces)
    {
        auto p = plan (inLen, outLen, pieces, joinRadius, fade, settle);
        if (fits (p, outLen))
            return p;
    }
    return plan (std::max (1, inLen), outLen, 1, joinRadius, fade, settle);
}
