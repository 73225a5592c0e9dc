/*
 * Keeps the union of added rectangles as one bit per cell in 32 x 32 blocks, found through a hash
 * of their block coordinates, and reads it back lazily as disjoint rectangles. AddRect widens the
 * bounding box and paints bits with Paint; once the blocks would pass kMaxBlocks it drops them for
 * the bounding box alone. Any change marks the cached pieces stale. GetNumRects and GetRect then
 * run ReadStrips, which sorts the blocks, turns each changed cell row into runs joined across
 * block edges, and lets StripWalk keep a run as one rectangle while it stays the same.
 */
#include "graphics/DirtyRectSet.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace GAME {

namespace {

// Columns left to right - 1 of the rows below a top.
struct Strip {
    std::int64_t left;
    std::int64_t right;
    // Row where the strip began; the runs handed to Row leave it 0.
    std::int64_t top;
};

// Appends the rectangle, in parts where it is wider or taller than an int can say.
void AppendPieces(std::vector<DirtyRect>& pieces, std::int64_t left, std::int64_t top, std::int64_t right,
                  std::int64_t bottom)
{
    // An empty span adds nothing. A width of 3,000,000,000 from x = 0 gives pieces 2,147,483,647
    // and 852,516,353 wide.
    for (std::int64_t y = top; y < bottom; y += INT_MAX) {
        for (std::int64_t x = left; x < right; x += INT_MAX)
            pieces.emplace_back(int(x), int(y), int(std::min<std::int64_t>(right - x, INT_MAX)),
                                int(std::min<std::int64_t>(bottom - y, INT_MAX)));
    }
}

// The bits from `from` to `to` - 1 of a 32-bit word.
std::uint32_t BitRange(int from, int to)
{
    // The guard keeps the shift below 32. From 3 to 7 gives 0x7F & ~0x7 = 0x78, bits 3 to 6.
    const std::uint32_t below = to >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << to) - 1;
    return below & (~std::uint32_t(0) << from);
}

// Follows the rows one at a time, keeping the runs of the row as open strips: a strip whose run
// is gone from a row ends above it, and a new run opens a strip.
class StripWalk {
public:
    explicit StripWalk(std::vector<DirtyRect>& pieces) : pieces_(pieces) {}

    // The runs of the row, by left column.
    void Row(std::int64_t y, const std::vector<Strip>& runs)
    {
        // Both open_ and runs are sorted by left column and do not overlap, so one merge pass
        // pairs them. A run equal to an open strip keeps it with its old top, an open strip
        // without an equal run ends at y, and any other run opens a strip at y.
        next_.clear();
        std::size_t a = 0;
        std::size_t b = 0;
        while (a < open_.size() || b < runs.size()) {
            if (a < open_.size() && b < runs.size() && open_[a].left == runs[b].left && open_[a].right == runs[b].right) {
                next_.push_back(open_[a++]);
                ++b;
            } else if (b == runs.size() || (a < open_.size() && open_[a].left <= runs[b].left)) {
                // With equal left columns but different right ones, the old strip closes here
                // first and the run opens on a later turn.
                const Strip& strip = open_[a++];
                AppendPieces(pieces_, strip.left, strip.top, strip.right, y);
            } else {
                next_.push_back({runs[b].left, runs[b].right, y});
                ++b;
            }
        }
        open_.swap(next_);
    }
    // Ends every open strip above the row.
    void End(std::int64_t y)
    {
        for (const Strip& strip : open_)
            AppendPieces(pieces_, strip.left, strip.top, strip.right, y);
        open_.clear();
    }
    bool IsOpen() const { return !open_.empty(); }

private:
    std::vector<DirtyRect>& pieces_;
    std::vector<Strip> open_;
    std::vector<Strip> next_;
};

std::uint64_t BlockKey(std::int64_t column, std::int64_t row)
{
    // Row goes in the high 32 bits and column in the low, each cut to its two's-complement low 32
    // bits, so negative blocks get distinct keys too.
    return (std::uint64_t(std::uint32_t(row)) << 32) | std::uint32_t(column);
}

} // namespace

void DirtyRectSet::AddRect(const DirtyRect& rect)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // Summed in 64 bits, so x = INT_MAX with width 10 gives a right edge past int's range without
    // overflow.
    const std::int64_t right = std::int64_t(rect.x) + rect.width;
    const std::int64_t bottom = std::int64_t(rect.y) + rect.height;
    if (empty_) {
        left_ = rect.x;
        top_ = rect.y;
        right_ = right;
        bottom_ = bottom;
        empty_ = false;
    } else {
        left_ = std::min<std::int64_t>(left_, rect.x);
        top_ = std::min<std::int64_t>(top_, rect.y);
        right_ = std::max(right_, right);
        bottom_ = std::max(bottom_, bottom);
    }
    piecesValid_ = false;
    // Once coarse, later rects only widen the bounding box. A failed Paint may leave blocks half
    // painted, and MakeCoarse drops them all.
    if (!coarse_ && !Paint(rect.x, rect.y, right, bottom))
        MakeCoarse();
}

DirtyRectSet::Block& DirtyRectSet::GetBlock(std::int64_t column, std::int64_t row)
{
    // A new key maps to the index the block is about to get, and only then is the block appended,
    // so index and vector stay in step. The returned reference is invalid after the next append.
    const auto [at, made] = blockIndex_.try_emplace(BlockKey(column, row), std::uint32_t(blocks_.size()));
    if (made) {
        blocks_.emplace_back();
        blocks_.back().column = column;
        blocks_.back().row = row;
    }
    return blocks_[at->second];
}

bool DirtyRectSet::Paint(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    // Arithmetic shifts round toward minus infinity, so cells left of 0 find their blocks too.
    const std::int64_t column0 = left >> kBlockShift;
    // right - 1 and bottom - 1 are the last cells covered. A rect from 0 to 100 by 0 to 40 spans
    // block columns 0 to 3 and rows 0 to 1: 8 blocks.
    const std::int64_t column1 = (right - 1) >> kBlockShift;
    const std::int64_t row0 = top >> kBlockShift;
    const std::int64_t row1 = (bottom - 1) >> kBlockShift;
    // Counts only this rect's blocks; the check after GetBlock catches the whole set passing the
    // limit.
    if ((column1 - column0 + 1) * (row1 - row0 + 1) > std::int64_t(kMaxBlocks))
        return false;
    for (std::int64_t row = row0; row <= row1; ++row) {
        // Cell rows inside this block. Top 40 and bottom 41 in block row 1 (base 32) give y0 = 8
        // and y1 = 9, one row.
        const int y0 = int(std::max(top - (row << kBlockShift), std::int64_t(0)));
        const int y1 = int(std::min(bottom - (row << kBlockShift), std::int64_t(kBlockSide)));
        for (std::int64_t column = column0; column <= column1; ++column) {
            const int x0 = int(std::max(left - (column << kBlockShift), std::int64_t(0)));
            const int x1 = int(std::min(right - (column << kBlockShift), std::int64_t(kBlockSide)));
            const std::uint32_t cells = BitRange(x0, x1);
            Block& block = GetBlock(column, row);
            if (blocks_.size() > kMaxBlocks)
                return false;
            for (int y = y0; y < y1; ++y)
                block.rows[y] |= cells;
        }
    }
    return true;
}

void DirtyRectSet::MakeCoarse()
{
    coarse_ = true;
    blocks_ = {};
    blockIndex_ = {};
}

void DirtyRectSet::Clear()
{
    blocks_.clear();
    blockIndex_.clear();
    coarse_ = false;
    empty_ = true;
    pieces_.clear();
    piecesValid_ = true;
}

void DirtyRectSet::ReadStrips() const
{
    if (piecesValid_)
        return;
    piecesValid_ = true;
    pieces_.clear();
    if (empty_)
        return;
    // The coarse form is the bounding box, split only where it passes INT_MAX.
    if (coarse_) {
        AppendPieces(pieces_, left_, top_, right_, bottom_);
        return;
    }

    std::vector<const Block*> order;
    order.reserve(blocks_.size());
    for (const Block& block : blocks_)
        order.push_back(&block);
    // Row-major order groups each block row and lists its blocks left to right. This keeps every
    // run list sorted by left column, as Row needs.
    std::sort(order.begin(), order.end(), [](const Block* a, const Block* b) {
        return a->row != b->row ? a->row < b->row : a->column < b->column;
    });

    StripWalk walk(pieces_);
    std::vector<Strip> runs;
    for (std::size_t first = 0; first < order.size();) {
        const std::int64_t blockRow = order[first]->row;
        // A gap of block rows with no blocks ends the open strips at the bottom of the last row
        // seen; rows 2 then 5 close them at 96. IsOpen is tested first, so order[first - 1] is
        // never read at first = 0.
        if (walk.IsOpen() && order[first - 1]->row != blockRow - 1)
            walk.End((order[first - 1]->row + 1) << kBlockShift);
        // Only rows that differ from the row above can change the runs: the first row of the
        // blocks, and the rows where some block's word changes.
        std::uint32_t changed = 1;
        // Bit 0 is always set, so the first row of each block row is read, catching strips that
        // end or begin where the blocks above differ.
        std::size_t last = first;
        for (; last < order.size() && order[last]->row == blockRow; ++last) {
            const std::uint32_t* rows = order[last]->rows;
            for (int y = 1; y < kBlockSide; ++y)
                changed |= rows[y] != rows[y - 1] ? std::uint32_t(1) << y : 0;
        }
        const std::int64_t top = blockRow << kBlockShift;
        for (; changed != 0; changed &= changed - 1) {
            const int y = std::countr_zero(changed);
            runs.clear();
            for (std::size_t i = first; i < last; ++i) {
                std::uint32_t word = order[i]->rows[y];
                const std::int64_t base = order[i]->column << kBlockShift;
                while (word != 0) {
                    const int start = std::countr_zero(word);
                    // These are the zeros at or above start; the lowest one marks the run's end.
                    // Word 0x76 gives runs [1, 3) then [4, 7).
                    const std::uint32_t gaps = ~word & (~std::uint32_t(0) << start);
                    const int end = gaps != 0 ? std::countr_zero(gaps) : kBlockSide;
                    // Clears the run just read. An end of 32 clears everything without shifting by
                    // 32.
                    word &= end < kBlockSide ? ~std::uint32_t(0) << end : 0;
                    // A run reaching the block's right edge goes on in the next block.
                    if (!runs.empty() && runs.back().right == base + start)
                        runs.back().right = base + end;
                    else
                        runs.push_back({base + start, base + end, 0});
                }
            }
            // Rows between two changed rows equal the row above them, so their runs need no call.
            walk.Row(top + y, runs);
        }
        first = last;
    }
    if (walk.IsOpen())
        walk.End((order.back()->row + 1) << kBlockShift);
    // Strips are emitted as they close, not as they begin, hence this final sort.
    std::sort(pieces_.begin(), pieces_.end(),
              [](const DirtyRect& a, const DirtyRect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

int DirtyRectSet::GetNumRects() const
{
    // Rebuilds only after an AddRect; later calls reuse pieces_.
    ReadStrips();
    return static_cast<int>(pieces_.size());
}

const DirtyRect& DirtyRectSet::GetRect(int index) const
{
    ReadStrips();
    return pieces_[static_cast<std::size_t>(index)];
}

DirtyRect DirtyRectSet::GetBoundingRect() const
{
    if (empty_)
        return DirtyRect(INT_MAX, INT_MAX, 1, 1);
    // left_ and top_ come from int rect corners, so they fit. Widths and heights above INT_MAX are
    // cut to it.
    return DirtyRect(int(left_), int(top_), int(std::min<std::int64_t>(right_ - left_, INT_MAX)),
                     int(std::min<std::int64_t>(bottom_ - top_, INT_MAX)));
}

} // namespace GAME
