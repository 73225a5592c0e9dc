#pragma once

#include "core/math/ABBox.h"
#include "core/math/Sphere.h"
#include "terrain/SpaceGeometry.h"

namespace GAME {

template <class T>
class Space;
template <class T>
class SpaceNode;

// The links an element of a Space<T> carries: the node that holds it (null while it is in no
// tree) and its neighbours in that node's list. Only the tree writes them. T derives from
// SpaceElement<T> and answers GetSpaceBox() (its box, in the owner's coordinates); the ray query
// also needs GetIntersection(const Ray&, Intersection&, PhysicsSurface) const.
template <class T>
class SpaceElement {
public:
    bool IsInSpace() const { return spaceNode_ != nullptr; }
    const SpaceNode<T>* GetSpaceNode() const { return spaceNode_; }

protected:
    SpaceElement() = default;
    ~SpaceElement() = default;
    // A copy is a new element, in no tree.
    SpaceElement(const SpaceElement&) {}
    SpaceElement& operator=(const SpaceElement&) { return *this; }

private:
    friend class Space<T>;
    friend class SpaceNode<T>;

    SpaceNode<T>* spaceNode_ = nullptr;
    T* spaceNext_ = nullptr;
    T* spacePrevious_ = nullptr;
};

// How the tree reads an element: its box, and whether it meets a sphere (the box test, unless an
// element type says otherwise by specialising this).
template <class T>
struct SpaceTraits {
    static const ABBox& GetBox(const T& element) { return element.GetSpaceBox(); }
    static bool IntersectsSphere(const T& element, const Sphere& sphere)
    {
        const ABBox& box = GetBox(element);
        return IsBoxIntersectingSphere(box.center, box.extents, sphere);
    }
};

} // namespace GAME
