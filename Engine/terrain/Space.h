#pragma once

#include "core/collision/Intersection.h"
#include "core/collision/PhysicsSurface.h"
#include "core/math/ABBox.h"
#include "core/math/Frustum.h"
#include "core/math/MathUtil.h"
#include "core/math/Ray.h"
#include "core/math/Sphere.h"
#include "core/math/Vec2.h"
#include "terrain/SpaceElement.h"
#include "terrain/SpaceGeometry.h"
#include "terrain/SpaceNode.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace GAME {

// A loose quad tree over X and Z (Y is up) that files placed things of one kind by their boxes
// and finds them by box, frustum, sphere or ray. Elements keep their own links
// (SpaceElement<T>), so filing allocates nothing but nodes, which come from the tree's own pool;
// the tree never owns elements.
//
// The root's quadrant starts as the owner's box and doubles towards an element beyond it, so that
// the element sinks into a quadrant of its own size wherever it stands. Elements whose boxes are
// not finite stay in the root, and every query tests the root's own elements whatever the root's
// box.
//
// Every walk visits a node's own elements first, newest first, then its children in index order,
// depth first; callers may rely on that order. Queries append to the caller's vector.
//
// One thread at a time, no locks: the main thread, or a level's loading thread while that level
// loads.
template <class T>
class Space {
public:
    using Node = SpaceNode<T>;

    // Nodes are no finer than the root's first quadrant halved this many times (a cell of one
    // unit for a region of 2,048): finer cells would part only elements of no size, at the cost
    // of a node a level for each.
    static constexpr int kFinestLevel = 11;

    // A root box around (center.x, 0, center.y) of the given half size over X and Z, made loose;
    // a half size that is not a positive number counts as 1, as the root must have a width to
    // double.
    Space(const Vec2& center, const Vec2& halfSize)
        : root_(pool_.Make(nullptr, Vec3(center.x, 0.0f, center.y),
                           Vec3(Node::kLooseness * UsableHalf(halfSize.x), 0.0f,
                                Node::kLooseness * UsableHalf(halfSize.y)))),
          finest_(std::max(root_->GetHalfExtents().x, root_->GetHalfExtents().z) / float(1 << kFinestLevel))
    {
    }
    virtual ~Space() = default;
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;

    const Node& GetRoot() const { return *root_; }

    // Files the element; the root's quadrant first doubles until it holds the element's centre
    // and the root's loose box the element's box, which lets the element sink as far as its size
    // allows.
    void AddObject(T* element)
    {
        const ABBox& box = SpaceTraits<T>::GetBox(*element);
        if (Node::IsFileable(box)) {
            while (!RootHolds(box) && Node::WidenRoot(pool_, root_, box.center)) {
            }
        }
        Node::AddObject(pool_, root_, element, finest_);
    }

    // The loose half extent of the finest node the tree makes.
    float GetFinestHalfExtent() const { return finest_; }

    // Nothing for an element that is in no tree.
    void RemoveObject(T* element)
    {
        if (Node* node = element->spaceNode_)
            Node::RemoveObject(pool_, node, element);
    }

    // Re-files an element whose box has changed: deeper from its node while it still fits there
    // (the root: while it holds the element as AddObject requires), else again from the root.
    void UpdateObject(T* element)
    {
        Node* node = element->spaceNode_;
        if (node == nullptr)
            return;
        const ABBox& box = SpaceTraits<T>::GetBox(*element);
        const bool staysBelow = node == root_ ? RootHolds(box)
                                              : IsBoxInsideBoxXZ(box.center, box.extents, node->GetCenter(),
                                                                 node->GetHalfExtents());
        if (Node::IsFileable(box) && staysBelow) {
            // The node and its ancestors must cover the new height before it may sink, or a query
            // would prune the branch that holds it.
            Node::ExpandHeightRange(node, box.center.y - box.extents.y, box.center.y + box.extents.y);
            Node::PushDown(pool_, node, element, finest_);
            return;
        }
        Node::RemoveObject(pool_, node, element);
        AddObject(element);
    }

    // The element a walk meets first, null when the tree is empty. It takes one step a level, as
    // every node but the root holds an element or has a child, so emptying a tree by removing
    // this element again and again costs no more than filling it did.
    T* GetFirstObject() const
    {
        const Node* node = root_;
        while (node->GetFirstObject() == nullptr) {
            node = node->GetFirstChild();
            if (node == nullptr)
                return nullptr;
        }
        return node->GetFirstObject();
    }

    // Empties the tree at once, appending every element to `result` in no particular order:
    // cheaper than removing them one by one when the whole tree is going, and than a walk down a
    // large tree. The root keeps its box.
    void TakeAllObjects(std::vector<T*>& result) { Node::TakeAll(pool_, root_, result); }

    void GetAllObjects(std::vector<T*>& result) const
    {
        Walk([&](const Node&) { return true; }, [&](T* element) { result.push_back(element); });
    }

    // The elements whose boxes overlap the box (faces touching count).
    void GetObjectsInBox(std::vector<T*>& result, const ABBox& box) const
    {
        Walk([&](const Node& node) { return DoBoxesOverlapXZ(node.GetCenter(), node.GetHalfExtents(), box.center, box.extents); },
             [&](T* element) {
                 if (SpaceTraits<T>::GetBox(*element).Intersects(box))
                     result.push_back(element);
             });
    }

    // The elements nearer the sphere's centre than its radius.
    void GetObjectsInSphere(std::vector<T*>& result, const Sphere& sphere) const
    {
        Walk([&](const Node& node) { return IsBoxIntersectingSphere(node.GetCenter(), node.GetHalfExtents(), sphere); },
             [&](T* element) {
                 if (SpaceTraits<T>::IntersectsSphere(*element, sphere))
                     result.push_back(element);
             });
    }

    // The elements seen by any of the frusta, each once (sorted by address when there are
    // several frusta); `exact` adds the face-clipping test. firstFlags, when given, says for each
    // result whether the first frustum saw it. A frustum without planes sees nothing.
    void GetObjectsInFrustum(std::vector<T*>& result, const Frustum* frusta, unsigned count, bool exact,
                             std::vector<bool>* firstFlags) const
    {
        if (count == 0)
            return;
        if (count == 1) {
            if (frusta[0].planes.empty())
                return;
            result.reserve(result.size() + 200);
            WalkFrustum(result, frusta[0], exact);
            if (firstFlags != nullptr)
                firstFlags->assign(result.size(), true);
            return;
        }
        std::vector<T*> scratch;
        scratch.reserve(std::size_t(count) * 200);
        std::vector<T*> first;
        for (unsigned i = 0; i < count; ++i) {
            if (frusta[i].planes.empty())
                continue;
            WalkFrustum(scratch, frusta[i], exact);
            if (i == 0 && firstFlags != nullptr)
                first = scratch;
        }
        std::sort(scratch.begin(), scratch.end());
        scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
        result.insert(result.end(), scratch.begin(), scratch.end());
        if (firstFlags == nullptr)
            return;
        firstFlags->assign(result.size(), false);
        std::sort(first.begin(), first.end());
        std::size_t next = 0;
        for (std::size_t i = 0; i < result.size() && next < first.size(); ++i) {
            if (result[i] == first[next]) {
                (*firstFlags)[i] = true;
                ++next;
            }
        }
    }

    // The element the ray meets first, closer than best's preset distance; best then holds its
    // hit. Null, with best untouched, when there is none. Equal distances keep the first found.
    T* GetIntersection(const Ray& ray, Intersection& best, PhysicsSurface surface) const
    {
        return GetIntersection(ray, best, surface, [](const T&) { return true; });
    }

    // The same among the elements that `accept` (a predicate on const T&) lets through.
    template <class Accept>
    T* GetIntersection(const Ray& ray, Intersection& best, PhysicsSurface surface, Accept accept) const
    {
        T* answer = nullptr;
        std::vector<const Node*> stack{root_};
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            if (node != root_ && !(node->GetBox().GetIntersection(ray) < best.distance))
                continue;
            for (T* element = node->GetFirstObject(); element != nullptr; element = Node::GetNextObject(element)) {
                if (!(SpaceTraits<T>::GetBox(*element).GetIntersection(ray) < best.distance) || !accept(*element))
                    continue;
                Intersection hit;
                element->GetIntersection(ray, hit, surface);
                if (hit.distance < best.distance) {
                    best = hit;
                    answer = element;
                }
            }
            PushChildren(stack, *node);
        }
        return answer;
    }

private:
    // Children go on the stack last first, so that they come off in index order.
    static void PushChildren(std::vector<const Node*>& stack, const Node& node)
    {
        const std::size_t first = stack.size();
        for (const Node* child = node.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            stack.push_back(child);
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
    }

    static float UsableHalf(float half) { return half > 0.0f && half < Infinity ? half : 1.0f; }

    // Whether the root's quadrant holds the box's centre and its loose box the box (over X and Z).
    bool RootHolds(const ABBox& box) const
    {
        const Vec3& center = root_->GetCenter();
        const Vec3& half = root_->GetHalfExtents();
        return IsBoxInsideBoxXZ(box.center, Vec3(), center, half / Node::kLooseness) &&
               IsBoxInsideBoxXZ(box.center, box.extents, center, half);
    }

    // Depth-first walk in the tree's order over the root and the nodes below it that `enter`
    // accepts.
    template <class Enter, class Visit>
    void Walk(Enter enter, Visit visit) const
    {
        std::vector<const Node*> stack{root_};
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            if (node != root_ && !enter(*node))
                continue;
            for (T* element = node->GetFirstObject(); element != nullptr; element = Node::GetNextObject(element))
                visit(element);
            PushChildren(stack, *node);
        }
    }

    void WalkFrustum(std::vector<T*>& result, const Frustum& frustum, bool exact) const
    {
        struct Entry {
            const Node* node;
            std::uint64_t mask;
            bool inside;
        };
        const std::size_t planeCount = frustum.planes.size();
        std::vector<Entry> stack{{root_, ~std::uint64_t(0), false}};
        while (!stack.empty()) {
            Entry entry = stack.back();
            stack.pop_back();
            // The root's box need not hold the root's elements: they are tested one by one.
            if (!entry.inside && entry.node != root_) {
                const int where = ClassifyBoxAgainstPlanes(entry.node->GetCenter(), entry.node->GetHalfExtents(),
                                                           frustum.planes.data(), planeCount, entry.mask);
                if (where == SPACE_OUTSIDE)
                    continue;
                entry.inside = where == SPACE_INSIDE;
            }
            for (T* element = entry.node->GetFirstObject(); element != nullptr; element = Node::GetNextObject(element)) {
                if (entry.inside || Sees(frustum, SpaceTraits<T>::GetBox(*element), exact))
                    result.push_back(element);
            }
            const std::size_t first = stack.size();
            for (const Node* child = entry.node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
                stack.push_back({child, entry.mask, entry.inside});
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
        }
    }

    static bool Sees(const Frustum& frustum, const ABBox& box, bool exact)
    {
        return box.IntersectsFrustum(frustum) && (!exact || box.IntersectsFrustumExact(frustum));
    }

    typename Node::Pool pool_;
    Node* root_;         // the pool's first node, which emptying the tree keeps
    const float finest_; // the loose half extent of the finest node
};

} // namespace GAME
