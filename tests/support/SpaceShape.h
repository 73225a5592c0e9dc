/*
 * Counts a space's tree nodes and finds the largest depth any node reports, walking from the root
 * with an explicit stack instead of recursion.
 */
#pragma once

#include "terrain/Space.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace GAME::TestSupport {

// The nodes of a space's tree and the depth of the deepest.
struct SpaceShape {
    std::size_t nodes = 0;
    int deepest = 0;
};

template <class T>
SpaceShape ShapeOf(const Space<T>& space)
{
    SpaceShape shape;
    std::vector<const SpaceNode<T>*> stack{&space.GetRoot()};
    while (!stack.empty()) {
        const SpaceNode<T>* node = stack.back();
        stack.pop_back();
        ++shape.nodes;
        shape.deepest = std::max(shape.deepest, node->GetDepth());
        // Children come through first-child and next-sibling links; the visit order changes
        // neither result.
        for (const SpaceNode<T>* child = node->GetFirstChild(); child != nullptr; child = child->GetNextSibling())
            stack.push_back(child);
    }
    return shape;
}

} // namespace GAME::TestSupport
