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
// Every walk visits a node's own elements first, newest first, then its children in index order,
// depth first; callers may rely on that order. Queries append to the caller's vector.
//
// One thread at a time, no locks: the main thread, or a level's loading thread while that level
// loads.
template <class T>
class Space {
public:
    using Node = SpaceNode<T>;

    // A root box around (center.x, 0, center.y) of the given half size over X and Z, made loose.
    Space(const Vec2& center, const Vec2& halfSize)
        : root_(pool_.Make(nullptr, Vec3(center.x, 0.0f, center.y),
                           Vec3(Node::kLooseness * halfSize.x, 0.0f, Node::kLooseness * halfSize.y), 0))
    {
    }
    virtual ~Space() = default;
    Space(const Space&) = delete;
    Space& operator=(const Space&) = delete;

    const Node& GetRoot() const { return *root_; }

    void AddObject(T* element) { Node::AddObject(pool_, root_, element); }

    // Nothing for an element that is in no tree.
    void RemoveObject(T* element)
    {
        if (Node* node = element->spaceNode_)
            Node::RemoveObject(pool_, node, element);
    }

    // Re-files an element whose box has changed: deeper from its node while it still fits there,
    // else again from the root.
    void UpdateObject(T* element)
    {
        Node* node = element->spaceNode_;
        if (node == nullptr)
            return;
        const ABBox& box = SpaceTraits<T>::GetBox(*element);
        if (IsBoxInsideBoxXZ(box.center, box.extents, node->GetCenter(), node->GetHalfExtents())) {
            // The node and its ancestors must cover the new height before it may sink, or a query
            // would prune the branch that holds it.
            Node::ExpandHeightRange(node, box.center.y - box.extents.y, box.center.y + box.extents.y);
            Node::PushDown(pool_, node, element);
            return;
        }
        Node::RemoveObject(pool_, node, element);
        Node::AddObject(pool_, root_, element);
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
        bool atRoot = true;
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            if (!atRoot && !(node->GetBox().GetIntersection(ray) < best.distance))
                continue;
            atRoot = false;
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

    // Depth-first walk in the tree's order over the nodes that `enter` accepts.
    template <class Enter, class Visit>
    void Walk(Enter enter, Visit visit) const
    {
        std::vector<const Node*> stack{root_};
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            if (!enter(*node))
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
            if (!entry.inside) {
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
    Node* root_; // the pool's first node, which emptying the tree keeps
};

} // namespace GAME
