#pragma once

#include "core/math/ABBox.h"
#include "core/math/Vec3.h"
#include "terrain/SpaceElement.h"
#include "terrain/SpaceGeometry.h"
#include "terrain/SpaceNodePool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace GAME {

// One quadrant of a Space<T>: a loose box, the elements filed here (an intrusive list, newest
// first) and up to four children (index bit 0: high X, bit 1: high Z). The space's node pool
// holds every node; a node links its parent, its first child and its next sibling, children in
// index order: most nodes have one child or none, and a small tree is mostly nodes. Boxes only
// grow. Never owns elements.
//
// A node's loose box is twice its quadrant, so an element sinks into the quadrant that holds its
// centre for as long as it is no wider than that quadrant: its depth follows its size alone, and
// no element is held up near the top because it straddles a centre line.
template <class T>
class SpaceNode {
public:
    static constexpr float kLooseness = 2.0f;
    static constexpr int kDepthLimit = 1000;
    static constexpr float kChildHalfFactor = 0.5f;

    using Pool = SpaceNodePool<SpaceNode>;

    SpaceNode(SpaceNode* parent, const Vec3& center, const Vec3& half, int depth, int index = 0)
        : parent_(parent), center_(center), half_(half), depth_(depth), index_(static_cast<std::uint8_t>(index))
    {
    }
    SpaceNode(const SpaceNode&) = delete;
    SpaceNode& operator=(const SpaceNode&) = delete;

    const Vec3& GetCenter() const { return center_; }
    const Vec3& GetHalfExtents() const { return half_; }
    ABBox GetBox() const { return ABBox(center_, half_); }
    int GetDepth() const { return depth_; }
    SpaceNode* GetParent() const { return parent_; }
    // The child in that quadrant, or null.
    SpaceNode* GetChild(int index) const
    {
        SpaceNode* child = firstChild_;
        while (child != nullptr && child->index_ < index)
            child = child->nextSibling_;
        return child != nullptr && child->index_ == index ? child : nullptr;
    }
    // The children in index order: the first, then each one's next sibling.
    SpaceNode* GetFirstChild() const { return firstChild_; }
    SpaceNode* GetNextSibling() const { return nextSibling_; }
    T* GetFirstObject() const { return objects_; }
    static T* GetNextObject(const T* element) { return element->spaceNext_; }
    bool HasChildren() const { return firstChild_ != nullptr; }

    // Grows the box over the element, links it at the head of the list and lets it sink; new
    // children come from the pool.
    static void AddObject(Pool& pool, SpaceNode* node, T* element)
    {
        for (;;) {
            node->GrowOver(SpaceTraits<T>::GetBox(*element));
            node->Link(element);
            SpaceNode* child = node->PushDownOnce(pool, element);
            if (child == nullptr)
                return;
            node = child;
        }
    }

    // Lets an element of this node sink into the child quadrant that holds it, as far as it goes.
    static void PushDown(Pool& pool, SpaceNode* node, T* element)
    {
        SpaceNode* child = node->PushDownOnce(pool, element);
        if (child != nullptr)
            AddObject(pool, child, element);
    }

    // Unlinks the element; a node left with nothing below it is pruned, up to the first node that
    // still holds something (never the root); the pool keeps pruned nodes.
    static void RemoveObject(Pool& pool, SpaceNode* node, T* element)
    {
        node->Unlink(element);
        if (node->objects_ == nullptr && !node->HasChildren() && node->parent_ != nullptr)
            PruneEmptyChild(pool, node->parent_, node);
    }

    // Unlinks every element of the tree, appending them to `taken`, and gives every node but the
    // root back to the pool: the root is left empty and childless, with its box. The nodes are
    // met in the order of the pool's storage, not of the tree, so the elements come out in no
    // particular order. Each element and node is met once, and no list is mended on the way, as
    // none of them survives. `root` is the first node the pool made.
    static void TakeAll(Pool& pool, SpaceNode* root, std::vector<T*>& taken)
    {
        // A node's list is walked a few nodes after the node is met, its first element fetched
        // meanwhile: most lists are short, and the walk then waits on many elements at once
        // instead of on one after another.
        constexpr std::size_t kAhead = 16;
        T* heads[kAhead];
        std::size_t met = 0;
        std::size_t walked = 0;
        const auto takeList = [&taken](T* element) {
            while (element != nullptr) {
                T* const next = element->spaceNext_;
                element->spaceNode_ = nullptr;
                element->spaceNext_ = nullptr;
                element->spacePrevious_ = nullptr;
                taken.push_back(element);
                element = next;
            }
        };
        pool.ReleaseAllButFirst([&](SpaceNode* node) {
            T* const head = node->objects_;
            if (head == nullptr)
                return;
            __builtin_prefetch(&head->spaceNext_, 1);
            if (met - walked == kAhead)
                takeList(heads[walked++ % kAhead]);
            heads[met++ % kAhead] = head;
        });
        while (walked != met)
            takeList(heads[walked++ % kAhead]);
        root->objects_ = nullptr;
        root->firstChild_ = nullptr;
    }

    // Widens the height range of the node and its ancestors to cover [minY, maxY]. Every ancestor
    // is looked at: a child starts at height 0, so its range need not lie inside its parent's,
    // and a node that already covers the range says nothing about the nodes above it.
    static void ExpandHeightRange(SpaceNode* node, float minY, float maxY)
    {
        for (; node != nullptr; node = node->parent_) {
            float low = node->center_.y - node->half_.y;
            float high = node->center_.y + node->half_.y;
            bool changed = false;
            if (maxY > high) {
                high = maxY;
                changed = true;
            }
            if (minY < low) {
                low = minY;
                changed = true;
            }
            if (!changed)
                continue;
            node->center_.y = (high + low) * 0.5f;
            node->half_.y = (high - low) * 0.5f;
        }
    }

    // Gives an empty, childless child back to the pool, then every ancestor left the same way.
    static void PruneEmptyChild(Pool& pool, SpaceNode* parent, SpaceNode* child)
    {
        while (parent != nullptr) {
            for (SpaceNode** link = &parent->firstChild_; *link != nullptr; link = &(*link)->nextSibling_) {
                if (*link == child) {
                    *link = child->nextSibling_;
                    pool.Release(child);
                    break;
                }
            }
            if (parent->objects_ != nullptr || parent->parent_ == nullptr || parent->HasChildren())
                return;
            child = parent;
            parent = parent->parent_;
        }
    }

    // The quadrant of a point: bit 0 set above the centre in X, bit 1 above it in Z.
    int GetQuadrant(const Vec3& point) const
    {
        return (point.x > center_.x ? 1 : 0) + (point.z > center_.z ? 2 : 0);
    }

    // The loose box a child in that quadrant starts with: half this box, around the centre of
    // the quadrant, so that neighbouring children overlap by half their width.
    ABBox GetChildBox(int quadrant) const
    {
        const float k = 1.0f / (kLooseness + kLooseness);
        const float dx = (quadrant & 1) != 0 ? k * half_.x : -k * half_.x;
        const float dz = (quadrant & 2) != 0 ? k * half_.z : -k * half_.z;
        return ABBox(Vec3(center_.x + dx, 0.0f, center_.z + dz), half_ * kChildHalfFactor);
    }

private:
    // One step down: moves the element into its child quadrant when it fits there and returns
    // that child (whose box the caller grows); otherwise it stays here, the height range widens,
    // and the result is null.
    SpaceNode* PushDownOnce(Pool& pool, T* element)
    {
        const ABBox& box = SpaceTraits<T>::GetBox(*element);
        if (depth_ < kDepthLimit) {
            const int quadrant = GetQuadrant(box.center);
            const ABBox candidate = GetChildBox(quadrant);
            if (IsBoxInsideBoxXZ(box.center, box.extents, candidate.center, candidate.extents)) {
                SpaceNode* child = GetOrMakeChild(pool, quadrant, candidate);
                Unlink(element);
                return child;
            }
        }
        ExpandHeightRange(this, box.center.y - box.extents.y, box.center.y + box.extents.y);
        return nullptr;
    }

    // The child in the quadrant, made with the given box and linked in index order when absent.
    SpaceNode* GetOrMakeChild(Pool& pool, int quadrant, const ABBox& box)
    {
        SpaceNode** link = &firstChild_;
        while (*link != nullptr && (*link)->index_ < quadrant)
            link = &(*link)->nextSibling_;
        if (*link != nullptr && (*link)->index_ == quadrant)
            return *link;
        SpaceNode* child = pool.Make(this, box.center, box.extents, depth_ + 1, quadrant);
        child->nextSibling_ = *link;
        *link = child;
        return child;
    }

    void GrowOver(const ABBox& box)
    {
        const Vec3 low = Min(center_ - half_, box.center - box.extents);
        const Vec3 high = Max(center_ + half_, box.center + box.extents);
        center_ = (low + high) * 0.5f;
        half_ = (high - low) * 0.5f;
    }

    void Link(T* element)
    {
        element->spaceNode_ = this;
        element->spacePrevious_ = nullptr;
        element->spaceNext_ = objects_;
        if (objects_ != nullptr)
            objects_->spacePrevious_ = element;
        objects_ = element;
    }

    void Unlink(T* element)
    {
        if (element->spacePrevious_ != nullptr)
            element->spacePrevious_->spaceNext_ = element->spaceNext_;
        else
            objects_ = element->spaceNext_;
        if (element->spaceNext_ != nullptr)
            element->spaceNext_->spacePrevious_ = element->spacePrevious_;
        element->spaceNode_ = nullptr;
        element->spaceNext_ = nullptr;
        element->spacePrevious_ = nullptr;
    }

    SpaceNode* parent_;
    SpaceNode* firstChild_ = nullptr;
    SpaceNode* nextSibling_ = nullptr;
    T* objects_ = nullptr;
    Vec3 center_;
    Vec3 half_;
    int depth_;
    std::uint8_t index_; // the quadrant of the parent this node covers
};

} // namespace GAME
