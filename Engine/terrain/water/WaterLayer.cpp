/*
 * Keeps a layer's sparse block grid, block count and column and row extent in step with the
 * water's quad tree; only AddBlock, RemoveBlock and DestroyBlocks file or unfile blocks.
 * Initialize sizes the grid, and until it runs every block lookup finds no block. Brush work goes
 * from UpdateArea through TestBlockArea and AddBlock to Paint and UpdateGeometry, and RemoveBlock
 * drops a block left dry. Mirroring goes through one wet map of the whole layer: SaveToMap, a
 * rearrangement, then ConstructFromMap. Load rebuilds blocks from records through AddBlock, and
 * Save writes the count followed by one record per block.
 */
#include "terrain/water/WaterLayer.h"

#include "core/math/MathUtil.h"
#include "core/math/Plane.h"
#include "core/system/Log.h"
#include "data/streams/BinaryReader.h"
#include "data/streams/BinaryWriter.h"
#include "terrain/water/WaterRecordText.h"
#include "terrain/water/WaterType.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Cells per block edge in the layer's map: the last sample of a block is the first of the next.
constexpr unsigned int kMapCells = WaterBlock::kSamples - 1;
// A block record is its 4-byte grid index followed by its map bytes. Load uses this size to check
// the count against the bytes left.
constexpr std::size_t kBlockRecordBytes = 4 + WaterBlock::kMapBytes;

// A size held to 0..limit; anything not a number gives the limit.
float HoldSize(float size, float limit)
{
    // Negative values and NaN both fail this test; NaN then takes the limit and a negative size
    // becomes 0. With a limit of 64: -3 gives 0, 100 gives 64, 20 stays 20.
    if (!(size >= 0.0f))
        return std::isnan(size) ? limit : 0.0f;
    return std::min(size, limit);
}

// The block under a coordinate, held to the grid.
unsigned int BlockAt(float coordinate, float inverseBlockSize, unsigned int blocks)
{
    // Example with a block size of 8 and 4 blocks: 20 gives 2.5, truncated to block 2; -5 clamps
    // to 0; 100 gives 12.5, clamped to 3. Zero blocks must not reach here, since blocks - 1 would
    // wrap.
    const float block = std::clamp(coordinate * inverseBlockSize, 0.0f, float(blocks - 1));
    return static_cast<unsigned int>(TruncateToInt32(block));
}

} // namespace

WaterLayer::WaterLayer(unsigned int index, unsigned int blocksX, unsigned int blocksZ, float blockSize,
                       Space<WaterElement>& space, RenderDevice& device, Water* water)
    : WaterObject(index, space, device, water), blocksX_(blocksX), blocksZ_(blocksZ), blockSize_(blockSize)
{
    extent_.Reset(blocksX_, blocksZ_);
}

WaterLayer::~WaterLayer()
{
    // Each block is unfiled from the quad tree before it is freed, so the space keeps no pointer
    // to it.
    DestroyBlocks();
}

bool WaterLayer::Initialize(const char* typeName, float height, const Vec2& size)
{
    // Initializing again drops any existing blocks first, then resizes the grid with every slot
    // empty.
    DestroyBlocks();
    blocks_.resize(std::size_t(blocksX_) * blocksZ_);
    height_ = height;
    // The size decides how large a map mirroring allocates: it never passes the block grid.
    size_ = Vec2(HoldSize(size.x, float(blocksX_) * blockSize_), HoldSize(size.y, float(blocksZ_) * blockSize_));
    // The plane is set even when the type lookup below fails, so the layer works without a type.
    UpdateReflectionPlane();
    const std::string name = typeName != nullptr ? typeName : "";
    if (!AcquireWaterType(name)) {
        LogMessage(LOG_ERROR, "Failed to load water type '%s' for water layer.", name.c_str());
        return false;
    }
    return true;
}

WaterBlock* WaterLayer::GetBlock(unsigned int x, unsigned int z) const
{
    if (x >= blocksX_ || z >= blocksZ_ || blocks_.empty())
        return nullptr;
    return blocks_[std::size_t(z) * blocksX_ + x].get();
}

ABBox WaterLayer::CalculateBlockBounds(unsigned int x, unsigned int z) const
{
    const float x0 = float(x) * blockSize_;
    const float z0 = float(z) * blockSize_;
    // A layer smaller than the grid leaves its far blocks flat rather than inside out.
    const float xMax = std::max(std::min(x0 + blockSize_, size_.x), x0);
    const float zMax = std::max(std::min(z0 + blockSize_, size_.y), z0);
    return ABBox(Vec3((x0 + xMax) * 0.5f, height_, (z0 + zMax) * 0.5f),
                 Vec3((xMax - x0) * 0.5f, 1.0f, (zMax - z0) * 0.5f));
}

WaterBlock* WaterLayer::AddBlock(unsigned int x, unsigned int z)
{
    if (x >= blocksX_ || z >= blocksZ_ || blocks_.empty())
        return nullptr;
    std::unique_ptr<WaterBlock>& entry = blocks_[std::size_t(z) * blocksX_ + x];
    // A block that already exists is returned as is, without counting it twice or filing it again.
    if (entry != nullptr)
        return entry.get();
    entry = std::make_unique<WaterBlock>(GetDevice(), GetWaterType(), &GetReflectionPlane(), x, z);
    ++numBlocks_;
    extent_.Add(x, z);
    // Bounds are set before the block is filed, so the quad tree places it by its real box.
    entry->SetBounds(CalculateBlockBounds(x, z));
    GetSpace().AddObject(entry.get());
    return entry.get();
}

void WaterLayer::RemoveBlock(unsigned int x, unsigned int z)
{
    if (x >= blocksX_ || z >= blocksZ_ || blocks_.empty())
        return;
    std::unique_ptr<WaterBlock>& entry = blocks_[std::size_t(z) * blocksX_ + x];
    if (entry == nullptr)
        return;
    // The block is unfiled before the reset so the quad tree never holds a freed block.
    GetSpace().RemoveObject(entry.get());
    entry.reset();
    if (numBlocks_ > 0)
        --numBlocks_;
    extent_.Remove(x, z);
}

void WaterLayer::DestroyBlocks()
{
    for (std::unique_ptr<WaterBlock>& block : blocks_) {
        if (block != nullptr)
            GetSpace().RemoveObject(block.get());
        block.reset();
    }
    numBlocks_ = 0;
    extent_.Reset(blocksX_, blocksZ_);
}

bool WaterLayer::TestBlockArea(unsigned int x, unsigned int z) const
{
    const WaterGround ground = GetGround();
    const float x0 = float(x) * blockSize_;
    const float z0 = float(z) * blockSize_;
    for (unsigned int j = 0; j < WaterBlock::kSamples; ++j) {
        for (unsigned int i = 0; i < WaterBlock::kSamples; ++i) {
            // Samples step one unit from the block's corner. One sample with ground at or below
            // the surface is enough.
            if (ground.GetHeight(x0 + float(i), z0 + float(j)) <= height_)
                return true;
        }
    }
    return false;
}

void WaterLayer::Update()
{
    const WaterGround ground = GetGround();
    // The result of UpdateGeometry is ignored here, so a dry block stays until Cleanup or a brush
    // removes it.
    for (const std::unique_ptr<WaterBlock>& block : blocks_) {
        if (block != nullptr)
            block->UpdateGeometry(ground);
    }
}

void WaterLayer::Cleanup()
{
    const WaterGround ground = GetGround();
    for (const std::unique_ptr<WaterBlock>& block : blocks_) {
        // RemoveBlock empties the entry this loop is on. The loop reads nothing more from that
        // entry and moves on to the next one.
        if (block != nullptr && !block->UpdateGeometry(ground))
            RemoveBlock(block->GetBlockX(), block->GetBlockZ());
    }
}

void WaterLayer::UpdateArea(const Vec3& centre, float radius, bool add)
{
    if (blocksX_ == 0 || blocksZ_ == 0 || blocks_.empty())
        return;
    const float inverse = 1.0f / blockSize_;
    // The square around the disc, held to the grid, picks which blocks to visit.
    const unsigned int firstX = BlockAt(centre.x - radius, inverse, blocksX_);
    const unsigned int lastX = BlockAt(centre.x + radius, inverse, blocksX_);
    const unsigned int firstZ = BlockAt(centre.z - radius, inverse, blocksZ_);
    const unsigned int lastZ = BlockAt(centre.z + radius, inverse, blocksZ_);
    const WaterGround ground = GetGround();
    for (unsigned int x = firstX; x <= lastX; ++x) {
        for (unsigned int z = firstZ; z <= lastZ; ++z) {
            WaterBlock* block = GetBlock(x, z);
            // When painting is asked but the ground is above the surface at every sample of the
            // block, the branch below erases instead, as if add were false.
            if (add && TestBlockArea(x, z)) {
                if (block == nullptr) {
                    block = AddBlock(x, z);
                    if (block == nullptr)
                        continue;
                    block->BuildGeometry(ground);
                }
                Paint(*block, centre, radius, true);
            } else if (block != nullptr) {
                Paint(*block, centre, radius, false);
            }
        }
    }
    // The reflection bounds follow the extent, which AddBlock and RemoveBlock have already kept
    // current.
    UpdateReflectionPlane();
}

void WaterLayer::Paint(WaterBlock& block, const Vec3& centre, float radius, bool add)
{
    const float x0 = float(block.GetBlockX()) * blockSize_;
    const float z0 = float(block.GetBlockZ()) * blockSize_;
    const float radiusSquared = radius * radius;
    WaterBlock::Map& map = block.GetMap();
    for (unsigned int j = 0; j < WaterBlock::kSamples; ++j) {
        for (unsigned int i = 0; i < WaterBlock::kSamples; ++i) {
            const float dx = x0 + float(i) - centre.x;
            const float dz = z0 + float(j) - centre.z;
            // Only samples strictly inside the disc change. With radius 2 about (10, 10), the
            // sample at (12, 10) has distance squared 4, which is not below 4, so it keeps its
            // value.
            if (dx * dx + dz * dz < radiusSquared)
                map[j * WaterBlock::kSamples + i] = add ? WaterBlock::kWet : 0;
        }
    }
    // The block may be freed by this call, so the caller must not use it afterwards.
    if (!block.UpdateGeometry(GetGround()))
        RemoveBlock(block.GetBlockX(), block.GetBlockZ());
}

bool WaterLayer::IsPointInLayer(const Vec3& p) const
{
    if (p.x < 0.0f || p.x >= float(blocksX_) * blockSize_ || p.z < 0.0f || p.z >= float(blocksZ_) * blockSize_)
        return false;
    const float bx = p.x / blockSize_;
    const float bz = p.z / blockSize_;
    const WaterBlock* block = GetBlock(static_cast<unsigned int>(bx), static_cast<unsigned int>(bz));
    if (block == nullptr)
        return false;
    const float fx = bx - std::trunc(bx);
    const float fz = bz - std::trunc(bz);
    const int i = ClampInt(TruncateToInt32(fx * 10.0f), 0, 9);
    const int j = ClampInt(TruncateToInt32(fz * 10.0f), 0, 9);
    return block->GetMap()[std::size_t(j) * WaterBlock::kSamples + std::size_t(i)] != 0;
}

float WaterLayer::RayIntersection(const Ray& ray, float maxDistance) const
{
    // The plane's normal faces against the ray: up for a ray heading down, down otherwise. This
    // way the surface at y = height is met from either side.
    const Plane surface = ray.direction.y < 0.0f ? Plane(Vec3(0.0f, 1.0f, 0.0f), -height_)
                                                 : Plane(Vec3(0.0f, -1.0f, 0.0f), height_);
    const float distance = surface.RayIntersection(ray);
    // A hit counts only where the layer is wet at that X and Z.
    if (distance < maxDistance && IsPointInLayer(ray.GetPoint(distance)))
        return distance;
    return Infinity;
}

void WaterLayer::CalcSurfaceVelocity(Vec3& velocity) const
{
    if (const WaterType* type = GetWaterType()) {
        const Vec2 flow = type->CalculateVelocity();
        // The second component of the type's 2D flow becomes Z, and Y stays 0.
        velocity = Vec3(flow.x, 0.0f, flow.y);
    }
}

void WaterLayer::UpdateReflectionPlane()
{
    // The blocks' extent, kept as blocks come and go: a brush dab costs the blocks it touches,
    // not a walk over the layer. Without blocks the bounds are turned inside out.
    float minX = float(blocksX_) * blockSize_, maxX = 0.0f;
    float minZ = float(blocksZ_) * blockSize_, maxZ = 0.0f;
    if (!extent_.IsEmpty()) {
        minX = float(extent_.GetFirstX()) * blockSize_;
        // Adding 1 to the last index closes the bounds at the far edge of the last block: with
        // block size 8, blocks 2 to 4 give 16 to 40.
        maxX = float(extent_.GetLastX() + 1) * blockSize_;
        minZ = float(extent_.GetFirstZ()) * blockSize_;
        maxZ = float(extent_.GetLastZ() + 1) * blockSize_;
    }
    GraphicsReflectionPlane& plane = GetReflectionPlane();
    plane.plane = Plane(Vec3(0.0f, 1.0f, 0.0f), -height_);
    plane.bounds = ABBox(Vec3((minX + maxX) * 0.5f, height_, (minZ + maxZ) * 0.5f),
                         Vec3((maxX - minX) * 0.5f, 0.0f, (maxZ - minZ) * 0.5f));
}

void WaterLayer::DestroyBlockGeometry()
{
    for (const std::unique_ptr<WaterBlock>& block : blocks_) {
        if (block != nullptr)
            block->DestroyGeometry();
    }
}

void WaterLayer::ConstructBlockGeometry()
{
    const WaterGround ground = GetGround();
    for (const std::unique_ptr<WaterBlock>& block : blocks_) {
        if (block == nullptr)
            continue;
        // Bounds are recomputed and filed again before the geometry is built, so the quad tree box
        // matches the current height and size.
        block->SetBounds(CalculateBlockBounds(block->GetBlockX(), block->GetBlockZ()));
        GetSpace().UpdateObject(block.get());
        block->BuildGeometry(ground);
    }
}

unsigned int WaterLayer::MapWidth() const
{
    // The size is truncated: 20.7 gives a map 20 samples wide.
    return static_cast<unsigned int>(size_.x);
}

unsigned int WaterLayer::MapHeight() const
{
    return static_cast<unsigned int>(size_.y);
}

void WaterLayer::SaveToMap(std::vector<std::uint8_t>& map) const
{
    const unsigned int width = MapWidth();
    const unsigned int height = MapHeight();
    map.assign(std::size_t(width) * height, 0);
    for (const std::unique_ptr<WaterBlock>& block : blocks_) {
        if (block == nullptr)
            continue;
        // Neighbouring blocks overlap by one sample in the map: block x starts at x * kMapCells,
        // so its last sample lands on the next block's first.
        const unsigned int column0 = block->GetBlockX() * kMapCells;
        const unsigned int row0 = block->GetBlockZ() * kMapCells;
        // The ranges are clipped to the map, so blocks past the layer's size write nothing beyond
        // it.
        const unsigned int columnEnd = std::min(column0 + WaterBlock::kSamples, width);
        const unsigned int rowEnd = std::min(row0 + WaterBlock::kSamples, height);
        for (unsigned int row = row0; row < rowEnd; ++row) {
            for (unsigned int column = column0; column < columnEnd; ++column)
                map[std::size_t(row) * width + column] =
                    block->GetMap()[(row - row0) * WaterBlock::kSamples + (column - column0)];
        }
    }
}

void WaterLayer::ConstructFromMap(const std::vector<std::uint8_t>& map)
{
    // Old blocks go first, so a map shorter than width times height leaves the layer empty.
    DestroyBlocks();
    const unsigned int width = MapWidth();
    const unsigned int height = MapHeight();
    if (map.size() < std::size_t(width) * height)
        return;
    const WaterGround ground = GetGround();
    for (unsigned int z = 0; z < blocksZ_; ++z) {
        for (unsigned int x = 0; x < blocksX_; ++x) {
            const unsigned int column0 = x * kMapCells;
            const unsigned int row0 = z * kMapCells;
            const unsigned int columnEnd = std::min(column0 + WaterBlock::kSamples, width);
            const unsigned int rowEnd = std::min(row0 + WaterBlock::kSamples, height);
            WaterBlock* block = nullptr;
            for (unsigned int row = row0; row < rowEnd; ++row) {
                for (unsigned int column = column0; column < columnEnd; ++column) {
                    const std::uint8_t wet = map[std::size_t(row) * width + column];
                    if (wet == 0)
                        continue;
                    // A block is made only at its first wet sample, so dry parts of the map make
                    // no block. A wet shared edge sample makes both blocks that hold it.
                    if (block == nullptr) {
                        block = AddBlock(x, z);
                        if (block == nullptr)
                            return;
                        block->BuildGeometry(ground);
                    }
                    block->GetMap()[(row - row0) * WaterBlock::kSamples + (column - column0)] = wet;
                }
            }
            // The geometry was built while the map was still empty, so it is refreshed now that
            // the samples are in.
            if (block != nullptr)
                block->UpdateGeometry(ground);
        }
    }
}

void WaterLayer::MirrorX(float)
{
    std::vector<std::uint8_t> map;
    SaveToMap(map);
    const unsigned int width = MapWidth();
    if (width >= 2) {
        // Each row is reversed in place: column c moves to width - 1 - c.
        for (std::size_t row = 0; row < MapHeight(); ++row)
            std::reverse(map.begin() + std::ptrdiff_t(row * width), map.begin() + std::ptrdiff_t((row + 1) * width));
    }
    ConstructFromMap(map);
    UpdateReflectionPlane();
}

void WaterLayer::MirrorZ(float)
{
    std::vector<std::uint8_t> map;
    SaveToMap(map);
    const std::size_t width = MapWidth();
    const std::size_t height = MapHeight();
    // Row r trades places with row height - 1 - r for the first half of the rows. With 5 rows, 0
    // swaps with 4 and 1 with 3, and row 2 stays.
    for (std::size_t row = 0; row < height / 2; ++row)
        std::swap_ranges(map.begin() + std::ptrdiff_t(row * width), map.begin() + std::ptrdiff_t((row + 1) * width),
                         map.begin() + std::ptrdiff_t((height - 1 - row) * width));
    ConstructFromMap(map);
    UpdateReflectionPlane();
}

void WaterLayer::MirrorXZ()
{
    if (!CanSwapXZ(blocksX_, blocksZ_))
        return;
    std::vector<std::uint8_t> map;
    SaveToMap(map);
    const std::size_t width = MapWidth();
    const std::size_t height = MapHeight();
    std::vector<std::uint8_t> swapped(map.size(), 0);
    // This is a transpose: sample (x, z) becomes row x, column z of a map that is height samples
    // wide. A size of 20 by 12 gives a new map of 20 rows of 12.
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t z = 0; z < height; ++z)
            swapped[x * height + z] = map[z * width + x];
    }
    // Size and grid are swapped before ConstructFromMap, because it reads the map's width and
    // height from them.
    std::swap(size_.x, size_.y);
    std::swap(blocksX_, blocksZ_);
    ConstructFromMap(swapped);
    UpdateReflectionPlane();
}

bool WaterLayer::Load(BinaryReader& reader, unsigned int)
{
    std::string typeName;
    // A record written with an empty type name counts as untyped. Only then is a failed type
    // lookup not a failure of the load.
    const bool savedUntyped = ReadWaterRecordText(reader, typeName) && typeName.empty();
    const float height = reader.ReadFloat();
    Vec2 size;
    size.x = reader.ReadFloat();
    size.y = reader.ReadFloat();
    if (reader.HasFailed())
        return false;
    // The layer is built even when no type is found; that outcome only enters the return value at
    // the end.
    const bool typed = Initialize(typeName.c_str(), height, size);

    const std::uint32_t count = reader.ReadUInt32();
    // The check is done in 64 bits so a huge count cannot wrap the product below the bytes left.
    if (reader.HasFailed() || std::uint64_t(count) * kBlockRecordBytes > reader.GetRemaining()) {
        LogMessage(LOG_ERROR, "Water layer %u: the data ends before its %u blocks", GetIndex(), count);
        // Marked as any read past the end is: the record is damaged, not merely without a type.
        reader.ReadBytes(nullptr, reader.GetRemaining() + 1);
        return false;
    }
    // With 4 by 3 blocks, indices 0 to 11 lie inside the grid, and index 7 is block (3, 1).
    const std::uint64_t cells = std::uint64_t(blocksX_) * blocksZ_;
    // Saved over a water of this size (the record's size fits it), every block lies inside the
    // grid and comes once: any other was damaged. Over a water that has shrunk since, the blocks
    // past its edge are dropped.
    const bool sameGrid = size.x <= float(blocksX_) * blockSize_ && size.y <= float(blocksZ_) * blockSize_;
    const WaterGround ground = GetGround();
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t index = reader.ReadUInt32();
        WaterBlock::Map map;
        // The map is read before the index is checked, so the bytes of a dropped block are
        // consumed too.
        reader.ReadBytes(map.data(), map.size());
        const bool outside = index >= cells;
        if ((outside && sameGrid) || (!outside && GetBlock(index % blocksX_, index / blocksX_) != nullptr)) {
            LogMessage(LOG_ERROR, "Water layer %u: block %u is outside the layer or given twice", GetIndex(), index);
            reader.ReadBytes(nullptr, reader.GetRemaining() + 1); // damaged, as a read past the end is
            return false;
        }
        if (outside)
            continue;
        WaterBlock* block = AddBlock(index % blocksX_, index / blocksX_);
        // AddBlock returns a block here, because the index is inside the grid and its slot was
        // found empty above.
        block->GetMap() = map;
        block->BuildGeometry(ground);
    }
    UpdateReflectionPlane();
    // The load succeeds only with a type, or with a record saved without one, and with no read
    // past the end.
    return (typed || savedUntyped) && !reader.HasFailed();
}

void WaterLayer::Save(BinaryWriter& writer) const
{
    const char* typeName = GetWaterTypeName();
    writer.WriteString(typeName != nullptr ? typeName : "");
    writer.WriteFloat(height_);
    writer.WriteFloat(size_.x);
    writer.WriteFloat(size_.y);
    // This count matches the entries written below, because AddBlock, RemoveBlock and
    // DestroyBlocks keep it in step with the grid.
    writer.WriteUInt32(numBlocks_);
    for (std::size_t index = 0; index < blocks_.size(); ++index) {
        if (blocks_[index] == nullptr)
            continue;
        // The index is z * blocksX + x, which Load splits back using its own grid width.
        writer.WriteUInt32(static_cast<std::uint32_t>(index));
        writer.WriteBytes(blocks_[index]->GetMap().data(), WaterBlock::kMapBytes);
    }
}

} // namespace GAME
