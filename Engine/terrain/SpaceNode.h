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
// index order: most nodes have one child or none, and a small tree is mostly nodes. Never owns
// elements.
//
// A node's loose box is twice its quadrant, so an element sinks into the quadrant that holds its
// centre for as long as it is no wider than that quadrant: its depth follows its size alone, and
// no element is held up near the top because it straddles a centre line. A node's box over X and
// Z is fixed when the node is made (only its height range widens), so each child stays exactly
// the quadrant it was made for: an element beyond the root makes the root's quadrant grow
// upwards instead (WidenRoot), and no node is made finer than the tree's finest cell, which bounds
// how deep an element of no size sinks.
template <class T>
class SpaceNode {
public:
    static constexpr float kLooseness = 2.0f;
    static constexpr float kChildHalfFactor = 0.5f;

    using Pool = SpaceNodePool<SpaceNode>;

    SpaceNode(SpaceNode* parent, const Vec3& center, const Vec3& half, int index = 0)
        : parent_(parent), center_(center), half_(half), index_(static_cast<std::uint8_t>(index))
    {
    }
    SpaceNode(const SpaceNode&) = delete;
    SpaceNode& operator=(const SpaceNode&) = delete;

    const Vec3& GetCenter() const { return center_; }
    const Vec3& GetHalfExtents() const { return half_; }
    ABBox GetBox() const { return ABBox(center_, half_); }
    // 0 at the root; counted up the parents, as widening the root moves every node one level down.
    int GetDepth() const
    {
        int depth = 0;
        for (const SpaceNode* up = parent_; up != nullptr; up = up->parent_)
            ++depth;
        return depth;
    }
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

    // Whether the tree files an element of this box by it: a box that is not finite on every axis
    // stays in the root, outside every node's box, and widens nothing.
    static bool IsFileable(const ABBox& box) { return IsBoxFinite(box.center, box.extents); }

    // Links the element here and lets it sink as far as it goes, into children no finer than
    // `finest` (a loose half extent); new children come from the pool. The element lies inside
    // this node's box over X and Z, or is not fileable.
    static void AddObject(Pool& pool, SpaceNode* node, T* element, float finest)
    {
        node->Link(element);
        if (!IsFileable(SpaceTraits<T>::GetBox(*element)))
            return;
        while (SpaceNode* child = node->PushDownOnce(pool, element, finest)) {
            child->Link(element);
            node = child;
        }
    }

    // Lets a fileable element of this node sink into the child quadrant that holds it, as far as
    // it goes.
    static void PushDown(Pool& pool, SpaceNode* node, T* element, float finest)
    {
        if (SpaceNode* child = node->PushDownOnce(pool, element, finest))
            AddObject(pool, child, element, finest);
    }

    // Doubles the root's quadrant towards `toward` (over X and Z), so that the old quadrant becomes
    // the child on the far side: a new node takes the root's box, its children and the elements it
    // files, and the root's box covers twice the width with the children's boxes unchanged.
    // False, with nothing changed, when the doubled box would not be finite.
    static bool WidenRoot(Pool& pool, SpaceNode* root, const Vec3& toward)
    {
        const float stepX = root->half_.x / kLooseness;
        const float stepZ = root->half_.z / kLooseness;
        const bool highX = toward.x > root->center_.x;
        const bool highZ = toward.z > root->center_.z;
        const Vec3 center(root->center_.x + (highX ? stepX : -stepX), root->center_.y,
                          root->center_.z + (highZ ? stepZ : -stepZ));
        const Vec3 half(2.0f * root->half_.x, root->half_.y, 2.0f * root->half_.z);
        if (!IsBoxFinite(center, half))
            return false;
        SpaceNode* old = pool.Make(root, root->center_, root->half_, (highX ? 0 : 1) + (highZ ? 0 : 2));
        old->firstChild_ = root->firstChild_;
        for (SpaceNode* child = old->firstChild_; child != nullptr; child = child->nextSibling_)
            child->parent_ = old;
        root->firstChild_ = old;
        root->center_ = center;
        root->half_ = half;
        // The fileable elements go along, oldest first, so that the list keeps its order.
        T* element = root->objects_;
        while (element != nullptr && element->spaceNext_ != nullptr)
            element = element->spaceNext_;
        while (element != nullptr) {
            T* const newer = element->spacePrevious_;
            if (IsFileable(SpaceTraits<T>::GetBox(*element))) {
                root->Unlink(element);
                old->Link(element);
            }
            element = newer;
        }
        if (old->objects_ == nullptr && !old->HasChildren()) {
            root->firstChild_ = nullptr;
            pool.Release(old);
        }
        return true;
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
    // One step down: moves the element into its child quadrant when it fits that child's box and
    // the child is or may be made (not finer than `finest`), and returns that child; otherwise it
    // stays here, the height range widens, and the result is null. An existing child's own box
    // decides, which is the box the quadrant gives unless the root has widened since.
    SpaceNode* PushDownOnce(Pool& pool, T* element, float finest)
    {
        const ABBox& box = SpaceTraits<T>::GetBox(*element);
        const int quadrant = GetQuadrant(box.center);
        SpaceNode** link = &firstChild_;
        while (*link != nullptr && (*link)->index_ < quadrant)
            link = &(*link)->nextSibling_;
        SpaceNode* child = *link != nullptr && (*link)->index_ == quadrant ? *link : nullptr;
        const ABBox cell = child != nullptr ? child->GetBox() : GetChildBox(quadrant);
        const bool worthACell = child != nullptr || std::max(cell.extents.x, cell.extents.z) >= finest;
        if (worthACell && IsBoxInsideBoxXZ(box.center, box.extents, cell.center, cell.extents)) {
            if (child == nullptr) {
                child = pool.Make(this, cell.center, cell.extents, quadrant);
                child->nextSibling_ = *link;
                *link = child;
            }
            Unlink(element);
            return child;
        }
        ExpandHeightRange(this, box.center.y - box.extents.y, box.center.y + box.extents.y);
        return nullptr;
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
    std::uint8_t index_; // the quadrant of the parent this node covers
};

} // namespace GAME
